// Saving real maps and reading them back: ANG files rewritten from their own
// file, a project saved as a new project, a project saved as CTF next to the
// CTF file the acquisition software wrote, and the command-line tool.
#include <gtest/gtest.h>
#include <sys/wait.h>

#include <cmath>
#include <cstdio>
#include <filesystem>

#include "base/text.h"
#include "base/words.h"
#include "io/ang/ang_format.h"
#include "map/ebsd_map.h"
#include "orientation/misorientation.h"
#include "recording_platform.h"
#include "test_support.h"

using namespace tavrel;
namespace fs = std::filesystem;
using tavrel::testing::Cli;
using tavrel::testing::CliRun;
using tavrel::testing::ScratchDir;
using tavrel::testing::Slurp;
using tavrel::testing::Spit;

namespace {

const std::string kData = TAVREL_TEST_DATA;

std::string Replaced(std::string text, const std::string& from, const std::string& to) {
  const size_t at = text.find(from);
  EXPECT_NE(at, std::string::npos) << from;
  if (at != std::string::npos) text.replace(at, from.size(), to);
  return text;
}

// Lines with their line ends.
std::vector<std::string> Lines(const std::string& text) {
  std::vector<std::string> lines;
  size_t start = 0;
  while (start < text.size()) {
    size_t nl = text.find('\n', start);
    nl = nl == std::string::npos ? text.size() : nl + 1;
    lines.push_back(text.substr(start, nl - start));
    start = nl;
  }
  return lines;
}

std::vector<std::string> Words(const std::string& line) {
  std::vector<std::string> w;
  SplitDelimited(' ', line, w);
  return w;
}

// Rotation angle between the orientations of two Euler triples (radians).
double AngleBetween(const TEulAng& a, const TEulAng& b) {
  TQuat qa, qb;
  EulerToQuat(a, qa, false);
  EulerToQuat(b, qb, false);
  const double dot = std::fabs(qa[0] * qb[0] + qa[1] * qb[1] + qa[2] * qb[2] + qa[3] * qb[3]);
  return 2 * std::acos(std::min(1.0, dot));
}

// A fresh folder per test, removed afterwards.
class RoundTrip : public ::testing::Test {
 protected:
  std::string Path(const std::string& name) const { return dir / name; }

  ScratchDir dir{"tavrel-roundtrip-"};
  RecordingPlatform rec;
  ScopedPlatform scope{rec};
};

// Checks an ANG file written from `templ` for `map`: the header byte for byte,
// unindexed pixels' lines byte for byte, and for indexed pixels the template's
// words and the same orientation (the third angle pi/3 larger for 6/mmm).
void ExpectRewrittenAng(const TEBSDMap& map, const std::string& templ, const std::string& out) {
  const auto src = Lines(templ);
  const auto dst = Lines(out);
  size_t header = 0;
  while (header < src.size() && src[header][0] == '#') ++header;
  ASSERT_EQ(dst.size(), src.size());
  for (size_t i = 0; i < header; ++i) ASSERT_EQ(dst[i], src[i]) << "header line " << i + 1;
  const double third = 1.0471975511965976;
  size_t line = header;
  double worst = 0;
  for (int64_t s = 0; s < map.Cells(); ++s) {
    const auto x = static_cast<int32_t>(s % map.XCells), y = static_cast<int32_t>(s / map.XCells);
    if (AngCellHasNoLine(map.square, map.ncol_odd, map.ncol_even, map.XCells, x, y)) continue;
    ASSERT_LT(line, dst.size());
    const int32_t p = map.PhaseID[static_cast<size_t>(s)];
    const size_t at = line++;
    if (p == 0) {
      ASSERT_EQ(dst[at], src[at]) << "line " << at + 1;
      continue;
    }
    const auto a = Words(src[at]), b = Words(dst[at]);
    ASSERT_EQ(b.size(), 10u) << dst[at];
    for (size_t k : {3, 4, 5, 6, 8, 9}) ASSERT_EQ(b[k], a[k]) << "line " << at + 1;
    ASSERT_EQ(StrToInt(b[7]), p);
    TEulAng e{StrToFloat(a[0]), StrToFloat(a[1]), StrToFloat(a[2])};
    if (map.LaueOf(p) == 9) e[2] += third;
    const TEulAng o{StrToFloat(b[0]), StrToFloat(b[1]), StrToFloat(b[2])};
    worst = std::max(worst, AngleBetween(e, o));
  }
  EXPECT_EQ(line, dst.size());
  // Five decimals per angle, twice rounded.
  EXPECT_LT(worst, 5e-5);
}

void ExpectSamePixels(const TEBSDMap& a, const TEBSDMap& b, double tolerance) {
  ASSERT_EQ(a.XCells, b.XCells);
  ASSERT_EQ(a.YCells, b.YCells);
  ASSERT_EQ(a.PhaseID, b.PhaseID);
  ASSERT_EQ(a.BC, b.BC);
  double worst = 0;
  for (int64_t s = 0; s < a.Cells(); ++s) {
    const int32_t p = a.PhaseID[static_cast<size_t>(s)];
    if (p == 0) continue;
    worst = std::max(worst, MisorientationAngle(a.G[static_cast<size_t>(s)],
                                                b.G[static_cast<size_t>(s)], a.LaueOf(p)));
  }
  EXPECT_LT(worst, tolerance);
}

}  // namespace

TEST_F(RoundTrip, AngHexagonalMapRewrittenFromItsOwnFile) {
  const std::string source = kData + "/mtexws_scan3.ang";
  TEBSDMap map;
  ASSERT_TRUE(map.Read(source, 0, true, false));
  ASSERT_TRUE(map.SaveAs(Path("a.ang"), 0));
  ASSERT_TRUE(map.SaveAs(Path("b.ang"), 0));
  const std::string a = Slurp(Path("a.ang"));
  EXPECT_EQ(Slurp(Path("b.ang")), a);  // saving twice gives the same file
  EXPECT_EQ(map.filename, source);
  ExpectRewrittenAng(map, Slurp(source), a);

  // Read back: the same pixels; 6/mmm orientations differ by a symmetry.
  TEBSDMap back;
  ASSERT_TRUE(back.Read(Path("a.ang"), 0, true, false));
  ExpectSamePixels(map, back, 5e-5);

  // Onto its own template: the same bytes as a save elsewhere.
  fs::copy_file(source, Path("own.ang"));
  TEBSDMap own;
  ASSERT_TRUE(own.Read(Path("own.ang"), 0, true, false));
  ASSERT_TRUE(own.SaveAs(Path("own.ang"), 0));
  EXPECT_EQ(Slurp(Path("own.ang")), a);
}

TEST_F(RoundTrip, AngSquareMapWithUnindexedPoints) {
  // The real file's header names a grid larger than its data; with the
  // header made to fit (35 x 40 at 0.4), it loads.
  std::string text = Slurp(kData + "/mtex_S00.ANG");
  text = Replaced(text, "# XSTEP: 0.1\n", "# XSTEP: 0.4\n");
  text = Replaced(text, "# YSTEP: 0.1\n", "# YSTEP: 0.4\n");
  text = Replaced(text, "# NCOLS_ODD: 140\n", "# NCOLS_ODD: 35\n");
  text = Replaced(text, "# NCOLS_EVEN: 140\n", "# NCOLS_EVEN: 35\n");
  text = Replaced(text, "# NROWS: 160\n", "# NROWS: 40\n");
  Spit(Path("S00.ANG"), text);
  TEBSDMap map;
  ASSERT_TRUE(map.Read(Path("S00.ANG"), 0, true, false));
  int64_t unindexed = 0;
  for (int32_t p : map.PhaseID) unindexed += p == 0;
  EXPECT_GT(unindexed, 0);

  ASSERT_TRUE(map.SaveAs(Path("out.ang"), 0));
  ExpectRewrittenAng(map, text, Slurp(Path("out.ang")));
  TEBSDMap back;
  ASSERT_TRUE(back.Read(Path("out.ang"), 0, true, false));
  ExpectSamePixels(map, back, 5e-5);
}

TEST_F(RoundTrip, AngWithoutIndexedPointsComesOutUnchanged) {
  const std::string source = kData + "/ebsdlib_Test_1.ang";
  TEBSDMap map;
  ASSERT_TRUE(map.Read(source, 0, true, false));
  ASSERT_TRUE(map.SaveAs(Path("out.ang"), 0));
  EXPECT_EQ(Slurp(Path("out.ang")), Slurp(source));
}

TEST_F(RoundTrip, ProjectSavedAsANewProject) {
  fs::copy_file(kData + "/defdap-io_testDataEBSD.cpr", Path("src.cpr"));
  fs::copy_file(kData + "/defdap-io_testDataEBSD.crc", Path("src.crc"));
  const std::string cpr = Slurp(Path("src.cpr")), crc = Slurp(Path("src.crc"));
  TEBSDMap map;
  ASSERT_TRUE(map.Read(Path("src.cpr"), 0, true, false));
  // Changes to carry over: an unindexed pixel, a turned pixel, a band
  // contrast, and a phase the project does not have.
  map.PhaseID[3] = 0;
  EulerToQuat({0.1, 0.2, 0.3}, map.G[3], false);
  EulerToQuat({1.0, 0.5, 2.0}, map.G[7], false);
  map.BC[11] = 250;
  map.AddPhase("Titanium", "", 2.95f, 2.95f, 4.68f, 90, 90, 120, 9, 194);
  map.PhaseID[12] = 2;

  ASSERT_TRUE(map.SaveAs(Path("new.cpr"), 5));
  EXPECT_FALSE(rec.Positions(5).empty());
  EXPECT_EQ(map.filename, Path("src.cpr"));
  EXPECT_EQ(Slurp(Path("src.cpr")), cpr);  // the source is untouched
  EXPECT_EQ(Slurp(Path("src.crc")), crc);

  TEBSDMap back;
  ASSERT_TRUE(back.Read(Path("new.cpr"), 0, true, false));
  ASSERT_EQ(back.ListPhase.size(), 2u);
  EXPECT_EQ(back.ListPhase[0].Name, map.ListPhase[0].Name);
  const TPhase& ti = back.ListPhase[1];
  EXPECT_EQ(ti.Name, "Titanium");
  EXPECT_EQ(ti.a, 2.95f);
  EXPECT_EQ(ti.c, 4.68f);
  EXPECT_EQ(ti.gamma, 120.0f);
  EXPECT_EQ(ti.LaueGroup, 9);
  EXPECT_EQ(ti.Spacegroup, 194);
  // A project holds no orientation for an unindexed pixel: it reads as 0, 0, 0.
  map.G[3] = {1, 0, 0, 0};
  ExpectSamePixels(map, back, 1e-6);
  EXPECT_EQ(back.G[3], (TQuat{1, 0, 0, 0}));
}

TEST_F(RoundTrip, ProjectAsCtfMatchesTheAcquisitionSoftwaresCtf) {
  TEBSDMap map;
  ASSERT_TRUE(map.Read(kData + "/defdap-io_testDataEBSD.cpr", 0, true, false));
  ASSERT_TRUE(map.SaveAs(Path("out.ctf"), 0));
  // Phase, X, Y, the Euler angles and BC agree row for row with the file the
  // acquisition software wrote for the same region.
  auto rows = [](const std::string& text) {
    std::vector<std::string> out;
    for (std::string line : Lines(text)) {
      while (!line.empty() && (line.back() == '\n' || line.back() == '\r')) line.pop_back();
      std::vector<std::string> f;
      size_t start = 0;
      for (size_t tab; (tab = line.find('\t', start)) != line.npos; start = tab + 1)
        f.push_back(line.substr(start, tab - start));
      f.push_back(line.substr(start));
      if (f.size() == 11 && f[0] != "Phase")
        out.push_back(f[0] + " " + f[1] + " " + f[2] + " " + f[5] + " " + f[6] + " " + f[7] + " " +
                      f[9]);
    }
    return out;
  };
  const auto ours = rows(Slurp(Path("out.ctf")));
  ASSERT_EQ(ours.size(), 625u);
  EXPECT_EQ(ours, rows(Slurp(kData + "/defdap-io_testDataEBSD.ctf")));
}

// ------------------------------------------------------------------- CLI

TEST_F(RoundTrip, CliConvertAndAddPhase) {
  const std::string cpr = kData + "/defdap-io_testDataEBSD.cpr";
  const std::string ang = kData + "/mtexws_scan3.ang";
  struct Case {
    std::string args;
    int status;
    std::string outFile;  // must exist afterwards when not empty
    std::string errPart;  // part of stderr
  } cases[] = {
      // A CTF file knows square grids only: the hexagonal map is resampled
      // on request only.
      {ang + " " + Path("h.ctf"), 1, "", "--to-square"},
      {ang + " " + Path("a.ctf") + " --to-square", 0, "a.ctf", "resampled, not measured"},
      {ang + " " + Path("a.ang"), 0, "a.ang", ""},
      {ang + " " + Path("a.bmp"), 1, "", "This file formatbmpis not supported!"},
      {ang + " " + Path("a.cpr"), 1, "", "Impossible to convert a ang file in a CPR"},
      {cpr + " " + Path("p.ang"), 1, "", "--template FILE"},
      {cpr + " " + Path("p.ang") + " --template " + ang, 0, "p.ang", ""},
      {cpr + " " + Path("p.cpr"), 0, "p.cpr", ""},
      {ang, 2, "", "expected MAP and -o OUT"},
  };
  for (const auto& c : cases) {
    const CliRun r = Cli("convert " + c.args, dir);
    EXPECT_EQ(r.status, c.status) << c.args << "\n" << r.err;
    if (!c.outFile.empty()) {
      EXPECT_TRUE(fs::exists(Path(c.outFile))) << c.args;
      EXPECT_NE(r.out.find("written: " + Path(c.outFile)), std::string::npos) << r.out;
    }
    EXPECT_NE(r.err.find(c.errPart), std::string::npos) << c.args << "\n" << r.err;
  }
  EXPECT_FALSE(fs::exists(Path("a.bmp")));
  EXPECT_FALSE(fs::exists(Path("h.ctf")));
  // The project map written through the ANG template has the template's
  // header and one line per pixel of the project.
  const auto lines = Lines(Slurp(Path("p.ang")));
  EXPECT_EQ(lines[0], Lines(Slurp(ang))[0]);

  Spit(Path("ti.cry"),
       "[Crystal]\nStructureName=Titanium\na=2.95\nb=2.95\nc=4.68\nalpha=90\nbeta=90\n"
       "gamma=120\nLaueGroup=9\nSpaceGroup=194\n");
  const CliRun r = Cli("add-phase " + cpr + " " + Path("ti.cry") + " -o " + Path("ti.ctf"), dir);
  ASSERT_EQ(r.status, 0) << r.err;
  EXPECT_NE(r.out.find("phase 2: Titanium, Laue group 9, space group 194"), std::string::npos)
      << r.out;
  const std::string ctf = Slurp(Path("ti.ctf"));
  EXPECT_NE(ctf.find("Phases\t2\r\n"), std::string::npos);
  EXPECT_NE(ctf.find("\r\n2.95;2.95;4.68\t 90; 90;1.2E002\tTitanium\t 9\t194\t????\t????\r\n"),
            std::string::npos);
  EXPECT_EQ(Cli("add-phase " + cpr + " " + Path("none.cry") + " -o " + Path("x.ctf"), dir).status,
            1);
}

TEST_F(RoundTrip, AddPhaseFromACrystalFile) {
  TEBSDMap map;
  ASSERT_TRUE(map.Read(kData + "/defdap-io_testDataEBSD.cpr", 0, true, false));
  map.AddPhase("Second", "", 4, 5, 6, 90, 90, 90, 3, 62);
  Spit(Path("q.cry"),
       "[Crystal]\nStructureName=Quartz\na=4.913\nb=4.913\nc=5.405\nalpha=90\nbeta=90\n"
       "gamma=120\nSpaceGroup=154\n");
  // The file names no Laue group: the user is asked for it.
  rec.dialogAnswers.push_back(Path("q.cry"));
  rec.inputAnswers.push_back("7");
  map.AddPhase();
  ASSERT_EQ(map.ListPhase.size(), 3u);
  const TPhase& q = map.ListPhase[2];
  EXPECT_EQ(q.Name, "Quartz");
  EXPECT_EQ(q.a, 4.913f);
  EXPECT_EQ(q.gamma, 120.0f);
  EXPECT_EQ(q.LaueGroup, 7);
  EXPECT_EQ(q.Spacegroup, 154);
  EXPECT_EQ(q.Sym.size(), 6u);
  EXPECT_EQ(rec.queries.size(), 1u);

  // A Laue group answer that is not a number leaves the phases as they were.
  rec.dialogAnswers.push_back(Path("q.cry"));
  rec.inputAnswers.push_back("seven");
  EXPECT_THROW(map.AddPhase(), ConvertError);
  EXPECT_EQ(map.ListPhase.size(), 3u);
}
