// H5OINA files: "Format Version" and "Manufacturer" at the root, one group
// per slice ("1") holding EBSD/Data (a row per pixel) and EBSD/Header (grid,
// steps, Phases/<n>).
#include "io/h5oina/h5oina_reader.h"

#include <cmath>
#include <cstdlib>
#include <limits>
#include <vector>

#include "base/platform.h"
#include "base/thread_team.h"
#include "io/hdf5/hdf5_file.h"
#include "orientation/laue_group.h"
#include "orientation/quat.h"

namespace tavrel {

namespace {

// Degrees per radian (180 / pi), used to convert the stored lattice angles.
constexpr double kRadToDeg = 57.29577951308232;

// The major number of a version text such as "5.0" (-1 when there is none).
int MajorVersion(const std::string& v) {
  // Leading blanks are skipped, and a text not starting with a digit gives -1. "5.0" gives 5,
  // while "v5" gives -1.
  size_t i = 0;
  while (i < v.size() && v[i] == ' ') ++i;
  if (i == v.size() || v[i] < '0' || v[i] > '9') return -1;
  int major = 0;
  // Accumulation stops once major reaches 100000, so a long digit run cannot overflow. "1234567"
  // stops at 123456.
  for (; i < v.size() && v[i] >= '0' && v[i] <= '9' && major < 100000; ++i)
    major = major * 10 + (v[i] - '0');
  return major;
}

void CheckMaker(const hdf5::File& file) {
  // Unlike the EDAX check, the version dataset is required.
  if (!file.Has("Format Version"))
    file.Fail("no \"Format Version\" dataset at the root: not an H5OINA file");
  const std::string version = file.String("Format Version");
  const int major = MajorVersion(version);
  // Both 0 and the -1 of a non-numeric text are refused.
  if (major < 1) file.Fail("\"Format Version\" is \"" + version + "\", not a version number");
  if (major > kH5oinaNewestMajor)
    file.Fail("H5OINA format version " + version + " is newer than the versions read (1 to " +
              std::to_string(kH5oinaNewestMajor) + ".x)");
  if (file.Has("Manufacturer")) {
    const std::string maker = file.String("Manufacturer");
    // An empty maker passes. Any other maker must contain "Oxford", matched case-sensitively by
    // find.
    if (!maker.empty() && maker.find("Oxford") == std::string::npos)
      file.Fail("the file names its maker \"" + maker +
                "\"; H5OINA files are written by Oxford Instruments");
  }
}

void ReadGrid(const hdf5::File& file, const std::string& header, TEBSDMap& map) {
  const double nx = file.Number(header + "/X Cells");
  const double ny = file.Number(header + "/Y Cells");
  // The 1e10 bound refuses infinities and keeps the int64 casts below defined. NaN fails the
  // equality with its floor.
  const auto whole = [](double v) { return v == std::floor(v) && std::fabs(v) < 1e10; };
  if (!whole(nx) || !whole(ny) || nx < 0 || ny < 0)
    file.Fail("\"" + header + "/X Cells\" and \"Y Cells\" give a grid of " + std::to_string(nx) +
              " x " + std::to_string(ny) + " cells: not whole, non-negative numbers");
  const int64_t n = static_cast<int64_t>(nx) * static_cast<int64_t>(ny);
  // Each side must fit int32, and n + nx must as well, the same headroom the EDAX reader keeps.
  if (nx > std::numeric_limits<int32_t>::max() || ny > std::numeric_limits<int32_t>::max() ||
      n + static_cast<int64_t>(nx) > std::numeric_limits<int32_t>::max())
    file.Fail("\"" + header + "\" gives a grid of " + std::to_string(static_cast<int64_t>(nx)) +
              " x " + std::to_string(static_cast<int64_t>(ny)) + " cells, more than the " +
              std::to_string(std::numeric_limits<int32_t>::max()) + " a map can hold");
  map.XCells = static_cast<int32_t>(nx);
  map.YCells = static_cast<int32_t>(ny);
  map.stepX = file.Number(header + "/X Step");
  map.stepY = file.Number(header + "/Y Step");
}

// Phases/1, Phases/2, ...: phase number k is the group named k.
void ReadPhases(const hdf5::File& file, const std::string& header, TEBSDMap& map) {
  const std::string group = header + "/Phases";
  map.ListPhase.clear();
  // Unlike the EDAX reader, a header without a Phases group fails.
  if (!file.IsGroup(group)) file.Fail("no group \"" + group + "\"");
  const size_t count = file.Children(group).size();
  for (size_t k = 1; k <= count; ++k) {
    const std::string at = group + "/" + std::to_string(k);
    if (!file.IsGroup(at))
      file.Fail("group \"" + group + "\" holds " + std::to_string(count) +
                " entries but no phase group \"" + std::to_string(k) + "\"");
    TPhase p;
    p.Name = file.Has(at + "/Phase Name") ? file.String(at + "/Phase Name") : std::string();
    // Three values are requested from each dataset, which the indexing below relies on.
    const std::vector<double> dims = file.Numbers(at + "/Lattice Dimensions", 3);
    const std::vector<double> angles = file.Numbers(at + "/Lattice Angles", 3);
    p.a = static_cast<float>(dims[0]);
    p.b = static_cast<float>(dims[1]);
    p.c = static_cast<float>(dims[2]);
    // The angles are stored in radians.
    p.alpha = static_cast<float>(angles[0] * kRadToDeg);
    p.beta = static_cast<float>(angles[1] * kRadToDeg);
    p.gamma = static_cast<float>(angles[2] * kRadToDeg);
    // A missing Laue Group reads as 0 and goes through the same IsLaueGroup test as stored values.
    const double laue = file.Has(at + "/Laue Group") ? file.Number(at + "/Laue Group") : 0;
    if (laue == std::floor(laue) && IsLaueGroup(static_cast<int32_t>(laue)))
      p.LaueGroup = static_cast<int32_t>(laue);
    else
      p.LaueGroup = -1;  // asked once the whole header has been read
    if (file.Has(at + "/Space Group")) {
      const double sg = file.Number(at + "/Space Group");
      // A space group that is not whole or not below 1e9 leaves the TPhase default in place.
      if (sg == std::floor(sg) && std::fabs(sg) < 1e9) p.Spacegroup = static_cast<int32_t>(sg);
    }
    map.ListPhase.push_back(std::move(p));
  }
}

}  // namespace

std::vector<MapScan> H5oinaScans(const std::string& path) {
  hdf5::File file(path);
  CheckMaker(file);
  std::vector<MapScan> scans;
  for (const std::string& s : hdf5::ScanGroups(file, "EBSD"))
    scans.push_back({s, file.IsGroup(s + "/Data Processing/Data")});
  return scans;
}

void ReadH5oinaFile(TEBSDMap& map, const LoadOptions& options) {
  hdf5::File file(map.filename);
  CheckMaker(file);
  const std::string scan =
      hdf5::ChooseScan(file, hdf5::ScanGroups(file, "EBSD"), options.scan, "EBSD");
  std::string technique = scan + "/EBSD";
  if (options.processed) {
    technique = scan + "/Data Processing";
    if (!file.IsGroup(technique + "/Data"))
      file.Fail("scan \"" + scan + "\" has no \"Data Processing\" group with data");
  }
  // The header is always the EBSD one, so grid and phases come from it even when processed data is
  // read.
  const std::string header = scan + "/EBSD/Header";
  const std::string data = technique + "/Data";
  ReadGrid(file, header, map);
  ReadPhases(file, header, map);

  // This relies on ReadGrid having set XCells and YCells above.
  const int64_t n = map.Cells();
  const hdf5::Column phase = file.OpenColumn(data + "/Phase", n, 1);
  const hdf5::Column euler = file.OpenColumn(data + "/Euler", n, 3);
  // Each optional column is read only when the option asks for it and the dataset exists. Bands
  // and Error share one option.
  const bool readBC = options.bandContrast && file.Has(data + "/Band Contrast");
  const bool readBS = options.bandSlope && file.Has(data + "/Band Slope");
  const bool readMAD = options.meanAngularDeviation && file.Has(data + "/Mean Angular Deviation");
  const bool readBands = options.bandsAndError && file.Has(data + "/Bands");
  const bool readError = options.bandsAndError && file.Has(data + "/Error");
  hdf5::Column bc, bs, mad, bands, error;
  if (readBC) bc = file.OpenColumn(data + "/Band Contrast", n, 1);
  if (readBS) bs = file.OpenColumn(data + "/Band Slope", n, 1);
  if (readMAD) mad = file.OpenColumn(data + "/Mean Angular Deviation", n, 1);
  if (readBands) bands = file.OpenColumn(data + "/Bands", n, 1);
  if (readError) error = file.OpenColumn(data + "/Error", n, 1);
  // The per-point columns of the scan, by their CTF names.
  map.SourceColumns.clear();
  // The list records what the scan holds, whatever the options asked.
  for (auto [dataset, name] : {std::pair{"Bands", "Bands"},
                               {"Error", "Error"},
                               {"Mean Angular Deviation", "MAD"},
                               {"Band Contrast", "BC"},
                               {"Band Slope", "BS"},
                               {"Pattern Quality", "Pattern Quality"}})
    if (file.Has(data + "/" + dataset)) map.SourceColumns.emplace_back(name);

  // The Laue groups the file does not give are asked only of a file whose
  // header and data passed every check.
  for (TPhase& p : map.ListPhase) {
    if (p.LaueGroup < 0) p.LaueGroup = options.resolveLaue(p.Name);
    // Symmetry is built for every phase, including those whose Laue group came from the file.
    BuildSymQuat(p.Sym, p.LaueGroup);
  }
  map.PrjID = 0;
  map.grid = GridType::kSquare;
  map.square = true;
  map.ncol_odd = map.ncol_even = map.XCells;
  map.SizePixelArrays(readBC, readBS, options.threads);
  // SizePixelArrays may size BC or BS when asked, so they are emptied again when the dataset was
  // missing. For example, band contrast asked for a scan without it ends up empty.
  if (!readBC) map.BC.clear();
  if (!readBS) map.BS.clear();
  map.MAD.assign(readMAD ? static_cast<size_t>(n) : 0, 0.f);
  map.Bands.assign(readBands ? static_cast<size_t>(n) : 0, 0);
  map.Error.assign(readError ? static_cast<size_t>(n) : 0, 0);

  ThreadTeam team(ThreadsFor(options.threads, n, 16384));
  ProgressTicker progress(options.handle, n, 50, 0);
  // Blocks of a few chunks per thread, so that every thread has chunks to
  // inflate.
  const int64_t block =
      std::min<int64_t>(hdf5::kBlockRows * 2 * team.Size(), std::max<int64_t>(n, 1));
  // Only the buffer matching the stored phase type is sized; the other stays empty.
  std::vector<int32_t> phases(phase.uint8() ? 0 : static_cast<size_t>(block));
  std::vector<uint8_t> phaseBytes(phase.uint8() ? static_cast<size_t>(block) : 0);
  // Three Euler angles per row.
  std::vector<float> angles(static_cast<size_t>(block) * 3);
  for (int64_t from = 0; from < n; from += block) {
    PumpMessages();
    const int64_t count = std::min(block, n - from);
    std::vector<hdf5::ColumnRead> reads;
    if (phase.uint8())
      reads.push_back({&phase, H5T_NATIVE_UINT8, phaseBytes.data()});
    else
      reads.push_back({&phase, H5T_NATIVE_INT32, phases.data()});
    reads.push_back({&euler, H5T_NATIVE_FLOAT, angles.data()});
    // Optional columns are read straight into the map arrays at offset `from`, with no
    // intermediate buffer.
    if (readBC) reads.push_back({&bc, H5T_NATIVE_UINT8, map.BC.data() + from});
    if (readBS) reads.push_back({&bs, H5T_NATIVE_UINT8, map.BS.data() + from});
    if (readMAD) reads.push_back({&mad, H5T_NATIVE_FLOAT, map.MAD.data() + from});
    if (readBands) reads.push_back({&bands, H5T_NATIVE_UINT8, map.Bands.data() + from});
    if (readError) reads.push_back({&error, H5T_NATIVE_UINT8, map.Error.data() + from});
    hdf5::ReadColumns(reads, from, count, team);
    ForRanges(team, count, team.Size(), [&](int64_t b, int64_t e) {
      for (int64_t k = b; k < e; ++k) {
        const float* a = angles.data() + 3 * k;
        int32_t p =
            phase.uint8() ? phaseBytes[static_cast<size_t>(k)] : phases[static_cast<size_t>(k)];
        // Pixels outside an irregular acquisition area have no angles (NaN).
        if (!std::isfinite(a[0] + a[1] + a[2])) p = 0;
        TEulAng angle{0.0, 0.0, 0.0};
        // Unindexed pixels get zero angles whatever the file stores.
        if (p != 0) angle = {a[0], a[1], a[2]};
        map.PhaseID[from + k] = p;
        // No frame quaternion is applied, unlike the EDAX reader.
        EulerToQuat(angle, map.G[from + k], false);
      }
    });
    for (int64_t i = from; i < from + count; ++i) progress.At(i);
  }
  // This runs once every block has filled G and PhaseID.
  map.ComputeNeighbourMisorientations(options.handle, options.threads);
}

}  // namespace tavrel
