// EDAX HDF5 files: " Manufacturer" and " Version" at the root (names written
// with and without the leading blank), one group per scan ("Scan 1",
// "Scan_1") holding EBSD/Data (a row per data line of the .ang file) and
// EBSD/Header (grid, steps, Phase/<n>). Header scalars come in either byte
// order; HDF5 converts them.
#include "io/edax_h5/edax_h5_reader.h"

#include <cmath>
#include <limits>
#include <vector>

#include "base/platform.h"
#include "base/text.h"
#include "base/thread_team.h"
#include "io/ang/ang_format.h"
#include "io/hdf5/hdf5_file.h"
#include "orientation/laue_group.h"
#include "orientation/quat.h"

namespace tavrel {

namespace {

// A root dataset named with or without a leading blank; empty when neither.
std::string RootName(const hdf5::File& file, const std::string& name) {
  // The blank-prefixed name is tried first, so a file holding both spellings is read from the one
  // with the blank.
  if (file.Has(" " + name)) return " " + name;
  if (file.Has(name)) return name;
  return {};
}

// A file with no Manufacturer dataset passes unchecked. Otherwise the trimmed maker must be
// "EDAX", start with "EDAX " or start with "TSL", as SameText and StartsWithText compare;
// "EDAXinc", for example, is refused.
void CheckMaker(const hdf5::File& file) {
  const std::string at = RootName(file, "Manufacturer");
  if (at.empty()) return;
  const std::string maker(Trim(file.String(at)));
  if (!SameText(maker, "EDAX") && !StartsWithText(maker, "EDAX ") && !StartsWithText(maker, "TSL"))
    file.Fail("the file names its maker \"" + maker +
              "\"; .h5, .oh5 and .edaxh5 files are read as EDAX (TSL) map files");
}

// Grid sizes arrive as floating values, since HDF5 converts the stored scalar.
int32_t WholeNumber(const hdf5::File& file, const std::string& path) {
  const double v = file.Number(path);
  // The negated equality also refuses NaN, because NaN compares unequal to its floor. +inf fails
  // the upper bound and -inf fails the sign test.
  if (!(v == std::floor(v)) || v < 0 || v > std::numeric_limits<int32_t>::max())
    file.Fail("dataset \"" + path + "\" is " + std::to_string(v) +
              ", not a whole, non-negative number");
  // The range test above makes this cast exact.
  return static_cast<int32_t>(v);
}

// Phase/1, Phase/2, ...: phase number k is the group named k, its Laue group
// following from the lattice as for an .ang file.
void ReadPhases(const hdf5::File& file, const std::string& header, TEBSDMap& map) {
  // A header with no Phase group leaves the map with no phases rather than failing.
  const std::string group = header + "/Phase";
  map.ListPhase.clear();
  if (!file.IsGroup(group)) return;
  const size_t count = file.Children(group).size();
  static constexpr const char* kLattice[6] = {"a", "b", "c", "alpha", "beta", "gamma"};
  // Phase numbers run 1..count, with count taken from the number of children. Any child set not
  // named exactly "1".."count" fails at the first missing number.
  for (size_t k = 1; k <= count; ++k) {
    const std::string at = group + "/" + std::to_string(k);
    if (!file.IsGroup(at))
      file.Fail("group \"" + group + "\" holds " + std::to_string(count) +
                " entries but no phase group \"" + std::to_string(k) + "\"");
    float v[6];
    for (int i = 0; i < 6; ++i) {
      const std::string path = at + "/Lattice Constant " + kLattice[i];
      const double d = file.Number(path);
      // A lattice value beyond float range fails here instead of turning into an infinite float.
      if (std::fabs(d) > std::numeric_limits<float>::max())
        file.Fail("dataset \"" + path + "\" is out of the single precision range");
      v[i] = static_cast<float>(d);
    }
    // MaterialName is optional, so a phase without one gets an empty name.
    const std::string name =
        file.Has(at + "/MaterialName") ? file.String(at + "/MaterialName") : std::string();
    map.ListPhase.emplace_back(std::string(Trim(name)), v[0], v[1], v[2], v[3], v[4], v[5]);
  }
}

}  // namespace

// Each scan's second member is false here, whereas the H5OINA listing sets it from a Data
// Processing/Data group.
std::vector<MapScan> EdaxH5Scans(const std::string& path) {
  hdf5::File file(path);
  CheckMaker(file);
  std::vector<MapScan> scans;
  for (const std::string& s : hdf5::ScanGroups(file, "EBSD")) scans.push_back({s, false});
  return scans;
}

void ReadEdaxH5File(TEBSDMap& map, const LoadOptions& options) {
  hdf5::File file(map.filename);
  CheckMaker(file);
  const std::string scan =
      hdf5::ChooseScan(file, hdf5::ScanGroups(file, "EBSD"), options.scan, "EBSD");
  // An EDAX scan has no processed data to offer, so asking for it fails after the scan is chosen.
  if (options.processed)
    file.Fail("scan \"" + scan + "\": an EDAX file has no \"Data Processing\" results");
  const std::string header = scan + "/EBSD/Header";
  const std::string data = scan + "/EBSD/Data";

  const std::string gridType(Trim(file.String(header + "/Grid Type")));
  if (SameText(gridType, "SqrGrid"))
    map.square = true;
  else if (SameText(gridType, "HexGrid"))
    map.square = false;
  else
    file.Fail("dataset \"" + header + "/Grid Type\" is \"" + gridType +
              "\", neither SqrGrid nor HexGrid");
  // The boolean `square` and the `grid` enum are both kept, and they must agree.
  map.grid = map.square ? GridType::kSquare : GridType::kHexagonal;
  const int32_t nx = WholeNumber(file, header + "/nColumns");
  const int32_t ny = WholeNumber(file, header + "/nRows");
  map.stepX = file.Number(header + "/Step X");
  map.stepY = file.Number(header + "/Step Y");
  const int64_t n = static_cast<int64_t>(nx) * ny;
  // The bound leaves room for one more row beyond the grid. For example, nx 50000 and ny 42949
  // give n 2,147,450,000, which fits, but n + nx is 2,147,500,000, which exceeds 2,147,483,647 and
  // fails.
  if (n + nx > std::numeric_limits<int32_t>::max())
    file.Fail("\"" + header + "\" gives a grid of " + std::to_string(nx) + " x " +
              std::to_string(ny) + " cells, more than the " +
              std::to_string(std::numeric_limits<int32_t>::max()) + " a map can hold");
  map.XCells = nx;
  map.YCells = ny;
  ReadPhases(file, header, map);

  // The rows of a hexagonal grid alternate between nColumns points and one
  // fewer, as the lines of its .ang file do; a grid whose data has a point
  // for every cell has rows of equal length.
  const hdf5::File& f = file;
  int64_t lines = n;
  map.ncol_odd = map.ncol_even = nx;
  if (!map.square && nx > 0) {
    // One short row for each pair of rows. For nx 5 and ny 3, n is 15 and ny/2 is 1, so 14 lines
    // give rows of 5, 4 and 5 points.
    const int64_t shortLines = n - ny / 2;
    // The Phi1 row count alone picks the layout; any other count keeps `lines` at n.
    if (f.Rows(data + "/Phi1") == shortLines) {
      lines = shortLines;
      map.ncol_even = nx - 1;
    }
  }
  // Every data column is opened for the same `lines` rows of one value each.
  const hdf5::Column phi1 = f.OpenColumn(data + "/Phi1", lines, 1);
  const hdf5::Column phi = f.OpenColumn(data + "/Phi", lines, 1);
  const hdf5::Column phi2 = f.OpenColumn(data + "/Phi2", lines, 1);
  const hdf5::Column phase = f.OpenColumn(data + "/Phase", lines, 1);
  const hdf5::Column iqs = f.OpenColumn(data + "/IQ", lines, 1);
  const hdf5::Column cis = f.OpenColumn(data + "/CI", lines, 1);

  const bool getBC = options.bandContrast;
  const bool keepIq = options.imageQuality;
  map.PrjID = 0;
  // IQ and CI are always listed; SEM Signal and Fit are listed only when their datasets exist.
  map.SourceColumns = {"IQ", "CI"};
  for (auto [dataset, name] : {std::pair{"SEM Signal", "SEM signal"}, {"Fit", "Fit"}})
    if (f.Has(data + "/" + dataset)) map.SourceColumns.emplace_back(name);
  // Band slope is never sized, because an EDAX scan has no column for it.
  map.SizePixelArrays(getBC, false, options.threads);
  if (keepIq) map.SizeImageQuality(options.threads);

  const int32_t nph = static_cast<int32_t>(map.ListPhase.size());
  const TQuat R = AngFrameQuat();
  const int32_t hexLaue = LaueNumber(LaueGroup::kHexagonalHigh);
  ThreadTeam team(ThreadsFor(options.threads, lines, 16384));
  ProgressTicker progress(options.handle, lines, 50, 0);
  // The block is several HDF5 chunks per thread, capped at `lines` but never below 1. An empty
  // grid therefore still gets non-empty buffers, and the loop below simply never runs.
  const int64_t block =
      std::min<int64_t>(hdf5::kBlockRows * 2 * team.Size(), std::max<int64_t>(lines, 1));
  std::vector<float> e1(static_cast<size_t>(block)), e2(e1.size()), e3(e1.size()), iq(e1.size()),
      ci(e1.size());
  std::vector<int32_t> p7(e1.size());
  std::vector<int64_t> cellOf(e1.size());
  // The cell of every data line: rows of a hexagonal grid one point short
  // leave their last cell without a line.
  const auto rowLines = [&](int64_t y) {
    // A row loses its last point exactly when AngCellHasNoLine reports cell nx-1 of that row as
    // having no line.
    return nx - (AngCellHasNoLine(map.square, map.ncol_odd, map.ncol_even, nx, nx - 1,
                                  static_cast<int32_t>(y))
                     ? 1
                     : 0);
  };
  // The cursor persists across blocks, so each block continues the cell numbering where the last
  // one stopped.
  int64_t y = 0, x = 0;
  for (int64_t from = 0; from < lines; from += block) {
    PumpMessages();
    const int64_t count = std::min(block, lines - from);
    hdf5::ReadColumns({{&phi1, H5T_NATIVE_FLOAT, e1.data()},
                       {&phi, H5T_NATIVE_FLOAT, e2.data()},
                       {&phi2, H5T_NATIVE_FLOAT, e3.data()},
                       {&phase, H5T_NATIVE_INT32, p7.data()},
                       {&iqs, H5T_NATIVE_FLOAT, iq.data()},
                       {&cis, H5T_NATIVE_FLOAT, ci.data()}},
                      from, count, team);
    for (int64_t k = 0; k < count; ++k) {
      while (x >= rowLines(y)) x = 0, ++y;
      cellOf[static_cast<size_t>(k)] = y * nx + x++;
    }
    // Every k maps to a distinct cell, so threads never write the same map element.
    ForRanges(team, count, team.Size(), [&](int64_t b, int64_t e) {
      for (int64_t k = b; k < e; ++k) {
        const size_t j = static_cast<size_t>(k);
        const int64_t s = cellOf[j];
        const double a1 = e1[j], a2 = e2[j];
        // The third angle stays mutable so that the hexagonal shift can be added.
        double a3 = e3[j];
        const int32_t ph = AngPointPhase(a1, a2, a3, p7[j], iq[j], ci[j], nph);
        map.PhaseID[s] = ph;
        if (getBC) map.BC[s] = AngBandContrastByte(iq[j]);
        if (keepIq) map.IQ[s] = iq[j];
        // The shift applies only to indexed points (phase above 0) whose phase has the high
        // hexagonal Laue group.
        if (ph > 0 && map.LaueOf(ph) == hexLaue) a3 += kAngHexShift;
        TQuat q;
        EulerToQuat({a1, a2, a3}, q, false);
        // Every orientation is stored as R times the file's orientation, putting it in the ANG
        // frame.
        QuatMultiply(R, q, map.G[s]);
      }
    });
    for (int64_t i = from; i < from + count; ++i) progress.At(i);
  }
  // A cell with no data line repeats its left neighbour; BC stays 0.
  if (!map.square && map.ncol_even != map.ncol_odd)
    for (int32_t row = 0; row < ny; ++row)
      if (nx > 1 && rowLines(row) < nx) {
        // The nx > 1 guard keeps s - 1 inside the row; with nx 1, row 0 would otherwise index cell
        // -1.
        const int64_t s = static_cast<int64_t>(row) * nx + nx - 1;
        map.G[s] = map.G[s - 1];
        map.PhaseID[s] = map.PhaseID[s - 1];
        if (keepIq) map.IQ[s] = map.IQ[s - 1];
      }
  // This runs only after the gap cells are filled, so their copied orientations and phases enter
  // the neighbour misorientations.
  map.ComputeNeighbourMisorientations(options.handle, options.threads);
}

}  // namespace tavrel
