// Conversions that keep what the target can hold: a project's MAD, Bands,
// Error, BC, BS and acquisition values in a CTF file, read back equal;
// maps on hexagonal grids refused by the square-grid formats and resampled
// onto a square grid on request; what a target cannot hold told on stderr.
#include <gtest/gtest.h>

#include <cmath>
#include <filesystem>
#include <limits>
#include <string>
#include <vector>

#include "io/formats.h"
#include "io/project/crc_records.h"
#include "io/project/project_library.h"
#include "map/ebsd_map.h"
#include "map/map_io.h"
#include "map/square_resample.h"
#include "orientation/misorientation.h"
#include "recording_platform.h"
#include "test_support.h"

using namespace tavrel;
namespace fs = std::filesystem;
using tavrel::testing::Cli;
using tavrel::testing::CliRun;
using tavrel::testing::ScratchDir;
using tavrel::testing::Slurp;

namespace {

const std::string kData = TAVREL_TEST_DATA;
const std::string kExamples = TAVREL_EXAMPLES;

// The rows of a CTF file from the column line on, split at tabs, without
// line ends; and its header lines before that.
struct CtfText {
  std::vector<std::string> header;
  std::vector<std::vector<std::string>> rows;  // rows[0]: the column names
};

CtfText SplitCtf(const std::string& text) {
  CtfText t;
  size_t start = 0;
  bool data = false;
  while (start < text.size()) {
    size_t nl = text.find('\n', start);
    if (nl == std::string::npos) nl = text.size();
    std::string line = text.substr(start, nl - start);
    start = nl + 1;
    if (!line.empty() && line.back() == '\r') line.pop_back();
    if (line.rfind("Phase\t", 0) == 0) data = true;
    if (!data) {
      t.header.push_back(line);
      continue;
    }
    std::vector<std::string> f;
    size_t s = 0;
    for (size_t tab; (tab = line.find('\t', s)) != std::string::npos; s = tab + 1)
      f.push_back(line.substr(s, tab - s));
    f.push_back(line.substr(s));
    t.rows.push_back(std::move(f));
  }
  return t;
}

// The value after `key` on the header line that holds it ("Mag" -> "800").
std::string HeaderValue(const CtfText& t, const std::string& key) {
  for (const std::string& line : t.header) {
    std::vector<std::string> f;
    size_t s = 0;
    for (size_t tab; (tab = line.find('\t', s)) != std::string::npos; s = tab + 1)
      f.push_back(line.substr(s, tab - s));
    f.push_back(line.substr(s));
    for (size_t k = 0; k + 1 < f.size(); ++k)
      if (f[k] == key) return f[k + 1];
  }
  return "(none)";
}

int Column(const CtfText& t, const std::string& name) {
  for (size_t k = 0; k < t.rows[0].size(); ++k)
    if (t.rows[0][k] == name) return static_cast<int>(k);
  ADD_FAILURE() << "no column " << name;
  return 0;
}

class Convert : public ::testing::Test {
 protected:
  std::string Path(const std::string& name) const { return dir / name; }
  ScratchDir dir{"tavrel-convert-"};
  RecordingPlatform rec;
  ScopedPlatform scope{rec};
};

LoadOptions CtfColumns() {
  LoadOptions o;
  RequestCtfColumns(o);
  o.threads = 1;
  return o;
}

}  // namespace

// The crop of the sample project next to the acquisition software's own CTF
// export of the same region: every column of every row agrees, to the
// precision that file prints (MAD to 1e-4, Euler angles to 0.005 degrees),
// and so do the acquisition values of the header.
TEST_F(Convert, ProjectAsCtfEqualsTheAcquisitionSoftwaresExportInEveryColumn) {
  const CliRun r =
      Cli("convert '" + kData + "/defdap-io_testDataEBSD.cpr' -o '" + Path("out.ctf") + "'", dir);
  ASSERT_EQ(r.status, 0) << r.err;
  const CtfText ours = SplitCtf(Slurp(Path("out.ctf")));
  const CtfText theirs = SplitCtf(Slurp(kData + "/defdap-io_testDataEBSD.ctf"));
  ASSERT_EQ(ours.rows.size(), 626u);
  ASSERT_EQ(ours.rows.size(), theirs.rows.size());
  EXPECT_EQ(ours.rows[0], theirs.rows[0]);
  for (size_t i = 1; i < ours.rows.size(); ++i) {
    ASSERT_EQ(ours.rows[i].size(), 11u) << "row " << i;
    for (size_t k = 0; k < 11; ++k) {
      const std::string& name = theirs.rows[0][k];
      const double tolerance = name == "MAD" ? 1e-4 : name.rfind("Euler", 0) == 0 ? 0.005 : 0;
      EXPECT_LE(std::fabs(std::stod(ours.rows[i][k]) - std::stod(theirs.rows[i][k])),
                tolerance + 1e-9)
          << name << " of row " << i << ": " << ours.rows[i][k] << " against " << theirs.rows[i][k];
    }
  }
  for (const char* key : {"Mag", "Coverage", "KV", "TiltAngle", "TiltAxis", "AcqE1", "AcqE2",
                          "AcqE3", "XCells", "YCells", "XStep", "YStep"})
    EXPECT_EQ(HeaderValue(ours, key), HeaderValue(theirs, key)) << key;
  // Everything a CTF file holds of a project is kept: nothing is told lost,
  // nothing is given a fixed value.
  EXPECT_EQ(r.err, "");
}

// The sample project converted to CTF carries its records' MAD, Bands,
// Error, BC and BS point by point (cleaned points keep their Error 3) and its
// header's acquisition values.
TEST_F(Convert, SampleProjectAsCtfCarriesItsRecords) {
  const std::string cpr = kExamples + "/nickel.cpr";
  const CliRun r = Cli("convert '" + cpr + "' -o '" + Path("nickel.ctf") + "'", dir);
  ASSERT_EQ(r.status, 0) << r.err;
  const CtfText ctf = SplitCtf(Slurp(Path("nickel.ctf")));

  ConnectCore(true);
  const int32_t prj = PrjOpen(cpr, 0);
  const int64_t n = static_cast<int64_t>(PrjGetXCells(prj)) * PrjGetYCells(prj);
  ASSERT_EQ(static_cast<int64_t>(ctf.rows.size()), n + 1);
  struct Field {
    const char* column;
    int32_t code;
    double tolerance;
  } const fields[] = {{"Phase", 0, 0},     {"Bands", kFieldBands, 0}, {"Error", kFieldError, 0},
                      {"BC", kFieldBC, 0}, {"BS", kFieldBS, 0},       {"MAD", kFieldMAD, 5.01e-5}};
  int64_t cleaned = 0;
  for (const Field& f : fields) {
    const int k = Column(ctf, f.column);
    int64_t wrong = 0;
    for (int32_t i = 0; i < n; ++i) {
      const double v = MeasGetField(prj, f.code, i);
      if (f.code == kFieldError && v == 3) ++cleaned;
      if (std::fabs(std::stod(ctf.rows[static_cast<size_t>(i) + 1][static_cast<size_t>(k)]) - v) >
          f.tolerance)
        ++wrong;
    }
    EXPECT_EQ(wrong, 0) << f.column;
  }
  EXPECT_GT(cleaned, 0);  // the sample holds cleaned points: Error 3 tells them apart
  for (auto [key, section, name] : {std::tuple{"Mag", "Job", "Magnification"},
                                    {"KV", "Job", "kV"},
                                    {"TiltAngle", "Job", "TiltAngle"},
                                    {"TiltAxis", "Job", "TiltAxis"},
                                    {"Coverage", "Job", "Coverage"}}) {
    const auto v = PrjGetHeaderValue(prj, section, name);
    ASSERT_TRUE(v) << name;
    EXPECT_DOUBLE_EQ(std::stod(HeaderValue(ctf, key)), std::stod(*v)) << key;
  }
  PrjClose(prj);
}

// Project -> CTF -> read: the same map on every column a CTF file holds;
// CTF -> CTF: the same file but for the "Prj" line, which names the source.
TEST_F(Convert, ProjectThroughCtfReadsBackTheSame) {
  for (const std::string& cpr :
       {kData + "/defdap-io_testDataEBSD.cpr", kExamples + "/nickel.cpr"}) {
    SCOPED_TRACE(cpr);
    const TEBSDMap project = ReadMap(cpr, CtfColumns());
    TEBSDMap map = ReadMap(cpr, CtfColumns());
    SaveMapFile(map, Path("a.ctf"), {});
    const TEBSDMap back = ReadMap(Path("a.ctf"), CtfColumns());
    ASSERT_EQ(back.XCells, project.XCells);
    ASSERT_EQ(back.YCells, project.YCells);
    EXPECT_EQ(back.stepX, project.stepX);
    EXPECT_EQ(back.PhaseID, project.PhaseID);
    EXPECT_EQ(back.BC, project.BC);
    EXPECT_EQ(back.BS, project.BS);
    EXPECT_EQ(back.Bands, project.Bands);
    EXPECT_EQ(back.Error, project.Error);
    ASSERT_EQ(back.MAD.size(), project.MAD.size());
    double madWorst = 0, angleWorst = 0;
    for (size_t s = 0; s < back.MAD.size(); ++s) {
      madWorst = std::max(madWorst, std::fabs(double{back.MAD[s]} - project.MAD[s]));
      const int32_t p = project.PhaseID[s];
      if (p > 0)
        angleWorst =
            std::max(angleWorst, MisorientationAngle(back.G[s], project.G[s], project.LaueOf(p)));
    }
    EXPECT_LE(madWorst, 5.01e-5);                    // four decimals
    EXPECT_LT(angleWorst * 180 / 3.14159265, 0.01);  // five significant digits per angle
    const TAcquisition& a = project.Acquisition;
    const TAcquisition& b = back.Acquisition;
    for (auto [x, y] : {std::pair{a.magnification, b.magnification},
                        {a.kV, b.kV},
                        {a.tiltAngle, b.tiltAngle},
                        {a.tiltAxis, b.tiltAxis},
                        {a.coverage, b.coverage},
                        {a.euler[0], b.euler[0]}})
      EXPECT_EQ(x, y);
    EXPECT_FALSE(std::isnan(b.magnification));

    TEBSDMap again = ReadMap(Path("a.ctf"), CtfColumns());
    SaveMapFile(again, Path("b.ctf"), {});
    CtfText first = SplitCtf(Slurp(Path("a.ctf"))), second = SplitCtf(Slurp(Path("b.ctf")));
    ASSERT_EQ(first.header.size(), second.header.size());
    EXPECT_EQ(second.header[1], "Prj\t" + Path("a.ctf"));
    first.header[1] = second.header[1];
    EXPECT_EQ(first.header, second.header);
    EXPECT_EQ(first.rows, second.rows);
  }
}

// A map without the columns (read without them, or from an ANG file) gets
// the fixed values in the columns and the header, as before.
TEST_F(Convert, MapWithoutTheColumnsGetsTheFixedValues) {
  TEBSDMap map;
  ASSERT_TRUE(map.Read(kData + "/defdap-io_testDataEBSD.cpr", 0, true, false));
  map.Acquisition = TAcquisition();
  ASSERT_TRUE(map.SaveAs(Path("plain.ctf"), 0));
  const CtfText t = SplitCtf(Slurp(Path("plain.ctf")));
  EXPECT_EQ(t.header[11],
            "Euler angles refer to Sample Coordinate system (CS0)!\tMag\t100\tCoverage\t100\tDevice"
            "\t0\tKV\t15\tTiltAngle\t70\tTiltAxis\t0");
  EXPECT_EQ(t.header[8], "AcqE1\t0");
  for (size_t i = 1; i < t.rows.size(); ++i) {
    const auto& r = t.rows[i];
    ASSERT_EQ(r.size(), 11u);
    EXPECT_EQ(r[3] + " " + r[4] + " " + r[8] + " " + r[10], "8 0 0.0001 0") << "row " << i;
  }
}

// ------------------------------------------------------ hexagonal grids

namespace {

bool Measured(const TEBSDMap& m, int32_t x, int32_t y) {
  if (x != m.XCells - 1) return true;
  return !((y % 2 == 1 && m.ncol_even < m.ncol_odd) || (y % 2 == 0 && m.ncol_even > m.ncol_odd));
}

// The nearest measured hexagonal centre to every square cell, by trying them
// all (ties: the lower index); every k-th square cell.
void ExpectNearestCells(const TEBSDMap& hex, const TEBSDMap& sq, int every) {
  const double h = hex.stepY / hex.stepX;
  int64_t checked = 0;
  for (int64_t s = 0; s < sq.Cells(); s += every) {
    const double X = static_cast<double>(s % sq.XCells), Y = static_cast<double>(s / sq.XCells);
    double best = std::numeric_limits<double>::infinity();
    int64_t at = -1;
    for (int32_t y = 0; y < hex.YCells; ++y)
      for (int32_t x = 0; x < hex.XCells; ++x) {
        if (!Measured(hex, x, y)) continue;
        const double dx = X - (x + (y % 2 == 1 ? 0.5 : 0.0)), dy = Y - y * h;
        const double d = dx * dx + dy * dy;
        if (d < best) best = d, at = hex.GetIndex(x, y);
      }
    ASSERT_GE(at, 0);
    ASSERT_EQ(sq.PhaseID[static_cast<size_t>(s)], hex.PhaseID[static_cast<size_t>(at)]) << s;
    ASSERT_EQ(sq.G[static_cast<size_t>(s)], hex.G[static_cast<size_t>(at)]) << "square cell " << s;
    if (!hex.IQ.empty()) {
      ASSERT_EQ(sq.IQ[static_cast<size_t>(s)], hex.IQ[static_cast<size_t>(at)]);
    }
    ++checked;
  }
  EXPECT_GT(checked, 0);
}

}  // namespace

// Resampling onto a square grid: the grid's size from the extent of the
// measured centres, every square cell the pixel of the nearest measured
// centre (against trying every centre), for both row parities of the short
// rows, the magnesium map and a grid whose rows are as far apart as the
// cells are (many ties).
TEST_F(Convert, HexagonalMapsResampleOntoTheNearestMeasuredCells) {
  LoadOptions withIq;
  withIq.imageQuality = true;
  struct Case {
    std::string file;
    int32_t xCells, yCells;
    int every;
  } const cases[] = {
      // 4 and 5 points: the longest row (odd rows, from 0.5 to 4.5) gives 6 columns.
      {kData + "/ang/hex_odd4_even5.ang", 6, 0, 1},
      {kData + "/ang/hex_odd5_even4.ang", 5, 0, 1},
      // 125 / 124 points at 10 µm, 143 rows at 8.660254 µm: 1230 µm high.
      {kData + "/mtexws_scan3.ang", 125, 124, 7},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.file);
    const TEBSDMap hex = ReadMap(c.file, withIq);
    ASSERT_EQ(hex.grid, GridType::kHexagonal);
    const TEBSDMap sq = ResampledToSquare(hex, 2);
    EXPECT_EQ(sq.grid, GridType::kSquare);
    EXPECT_TRUE(sq.square);
    EXPECT_TRUE(sq.Complete);
    EXPECT_EQ(sq.stepX, hex.stepX);
    EXPECT_EQ(sq.stepY, hex.stepX);
    EXPECT_EQ(sq.XCells, c.xCells);
    const int32_t rows =
        c.yCells ? c.yCells
                 : static_cast<int32_t>(std::lround((hex.YCells - 1) * hex.stepY / hex.stepX)) + 1;
    EXPECT_EQ(sq.YCells, rows);
    EXPECT_EQ(sq.MisL.size(), static_cast<size_t>(sq.Cells()) + 1);
    ExpectNearestCells(hex, sq, c.every);
  }

  // Rows one step apart: a square cell halfway between two centres of a
  // shifted row, and between rows, takes the lower index.
  TEBSDMap hex;
  hex.grid = GridType::kHexagonal;
  hex.XCells = hex.ncol_odd = 4;
  hex.ncol_even = 3;
  hex.YCells = 5;
  hex.stepX = hex.stepY = 2;
  hex.AddPhase("Nickel", "", 3.52f, 3.52f, 3.52f, 90, 90, 90, 11, 225);
  hex.SizePixelArrays(false, false);
  for (int32_t s = 0; s < 20; ++s) {
    hex.PhaseID[static_cast<size_t>(s)] = 1;
    EulerToQuat({0.1 * s, 0.2, 0.3}, hex.G[static_cast<size_t>(s)], false);
  }
  const TEBSDMap sq = ResampledToSquare(hex, 1);
  EXPECT_EQ(sq.XCells, 4);
  EXPECT_EQ(sq.YCells, 5);
  ExpectNearestCells(hex, sq, 1);
  // Square cell (1, 1) lies between the centres 0.5 and 1.5 of row 1.
  EXPECT_EQ(sq.G[5], hex.G[4]);
}

// CTF files and projects know square grids only: a map on a hexagonal grid
// is refused with a message naming --to-square, and written after it; the
// commands tell what was done, unless --quiet.
TEST_F(Convert, HexagonalMapToCtfNeedsToSquare) {
  const std::string ang = kData + "/mtexws_scan3.ang";
  TEBSDMap map = ReadMap(ang);
  try {
    SaveMapFile(map, Path("x.ctf"), {});
    ADD_FAILURE() << "a hexagonal map was written as CTF";
  } catch (const MapRefused& e) {
    EXPECT_NE(std::string(e.what()).find("--to-square"), std::string::npos) << e.what();
    EXPECT_NE(std::string(e.what()).find("hexagonal grid"), std::string::npos) << e.what();
  }
  EXPECT_FALSE(fs::exists(Path("x.ctf")));

  CliRun r = Cli("convert '" + ang + "' -o '" + Path("h.ctf") + "'", dir);
  EXPECT_EQ(r.status, 1);
  EXPECT_NE(r.err.find("--to-square"), std::string::npos) << r.err;
  EXPECT_FALSE(fs::exists(Path("h.ctf")));

  r = Cli("convert '" + ang + "' -o '" + Path("h.ctf") + "' --to-square", dir);
  ASSERT_EQ(r.status, 0) << r.err;
  EXPECT_NE(r.err.find("resampled onto a square grid of 125 x 124 cells at step 10"),
            std::string::npos)
      << r.err;
  EXPECT_NE(r.err.find("resampled, not measured"), std::string::npos) << r.err;
  EXPECT_NE(r.err.find("IQ, CI, SEM signal and Fit are not kept in a CTF file"), std::string::npos)
      << r.err;
  EXPECT_NE(r.err.find("Bands 8, Error 0, MAD 0.0001 and BS 0"), std::string::npos) << r.err;
  const TEBSDMap back = ReadMap(Path("h.ctf"));
  EXPECT_EQ(back.XCells, 125);
  EXPECT_EQ(back.YCells, 124);
  EXPECT_EQ(back.stepY, 10);

  r = Cli("convert '" + ang + "' -o '" + Path("q.ctf") + "' --to-square --quiet", dir);
  ASSERT_EQ(r.status, 0) << r.err;
  EXPECT_EQ(r.err, "");
  EXPECT_EQ(Slurp(Path("q.ctf")), Slurp(Path("h.ctf")));

  // A square map: --to-square changes nothing, and says so.
  r = Cli(
      "convert '" + kData + "/defdap-io_testDataEBSD.ctf' -o '" + Path("s.ctf") + "' --to-square",
      dir);
  ASSERT_EQ(r.status, 0) << r.err;
  EXPECT_NE(r.err.find("on a square grid already"), std::string::npos) << r.err;
}
