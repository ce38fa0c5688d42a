// The CTF reader: a real export against its project, what the CTF writer
// emits, phases and Laue groups, decimal commas, line ends, columns by name,
// errors, the field scanners, reading in blocks, and round trips and "GO"
// through the command-line tool.
#include <gtest/gtest.h>
#include <sys/wait.h>

#include <algorithm>
#include <bit>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <random>
#include <string>
#include <vector>

#include "base/text.h"
#include "io/ctf/ctf_fields.h"
#include "io/ctf/ctf_parser.h"
#include "io/ctf/ctf_reader.h"
#include "map/ebsd_map.h"
#include "map/square_resample.h"
#include "orientation/laue_group.h"
#include "orientation/misorientation.h"
#include "png_test_decode.h"
#include "recording_platform.h"
#include "synthetic_ang.h"
#include "synthetic_map.h"
#include "test_detect_support.h"
#include "test_support.h"
#include "text_map_texts.h"

using namespace tavrel;
using namespace ctf_text;
namespace fs = std::filesystem;
using tavrel::testing::Cli;
using tavrel::testing::CliRun;
using tavrel::testing::ScratchDir;
using tavrel::testing::Slurp;
using tavrel::testing::Spit;

namespace {

const std::string kData = TAVREL_TEST_DATA;

TQuat FromDegrees(double e1, double e2, double e3) {
  TQuat q;
  EulerToQuat({e1, e2, e3}, q, true);
  return q;
}

// ---- texts ------------------------------------------------------------------

LoadOptions Options(bool bandContrast = true) {
  LoadOptions o;
  o.bandContrast = bandContrast;
  o.resolveLaue = [](const std::string& name) -> int32_t {
    ADD_FAILURE() << "Laue group asked for " << name;
    return 11;
  };
  return o;
}

TEBSDMap FromText(const std::string& text, const LoadOptions& options = Options()) {
  TEBSDMap map;
  map.filename = "text.ctf";
  ReadCtfText(map, text, options);
  return map;
}

TEBSDMap FromFile(const std::string& path, bool bandContrast = true) {
  TEBSDMap map;
  EXPECT_TRUE(map.Read(path, 0, bandContrast, false)) << path;
  EXPECT_TRUE(map.Complete) << path;
  return map;
}

// Everything a load fills in, bit for bit.
void ExpectSameMap(const TEBSDMap& a, const TEBSDMap& b) {
  EXPECT_EQ(a.XCells, b.XCells);
  EXPECT_EQ(a.YCells, b.YCells);
  EXPECT_EQ(a.stepX, b.stepX);
  EXPECT_EQ(a.stepY, b.stepY);
  ASSERT_EQ(a.ListPhase.size(), b.ListPhase.size());
  for (size_t k = 0; k < a.ListPhase.size(); ++k) {
    const TPhase &p = a.ListPhase[k], &q = b.ListPhase[k];
    EXPECT_EQ(p.Name, q.Name);
    EXPECT_EQ(std::vector<float>({p.a, p.b, p.c, p.alpha, p.beta, p.gamma}),
              std::vector<float>({q.a, q.b, q.c, q.alpha, q.beta, q.gamma}));
    EXPECT_EQ(p.LaueGroup, q.LaueGroup);
    EXPECT_EQ(p.Spacegroup, q.Spacegroup);
    EXPECT_EQ(p.Sym, q.Sym);
  }
  EXPECT_EQ(a.PhaseID, b.PhaseID);
  EXPECT_EQ(a.G, b.G);
  EXPECT_EQ(a.BC, b.BC);
  EXPECT_EQ(a.BS, b.BS);
  EXPECT_EQ(a.MisL, b.MisL);
  EXPECT_EQ(a.MisT, b.MisT);
}

struct Differences {
  double worst = 0;   // the largest difference of two neighbour misorientations
  int64_t pairs = 0;  // neighbour pairs with a misorientation
  int64_t over = 0;   // of which differ by more than 2e-4 rad
};

// Phases by name and group, pixels by phase and band contrast, neighbour
// misorientations within `bound` (and -1 at the same places).
// MisorientationAngle gives exactly 0 below 2 acos(0.9999999) (8.9e-4 rad),
// so a pair on either side of that cut may differ by it: there one value
// must be 0 and the other below the cut plus the bound.
Differences ExpectSameMeasurement(const TEBSDMap& a, const TEBSDMap& b, double bound) {
  EXPECT_EQ(a.XCells, b.XCells);
  EXPECT_EQ(a.YCells, b.YCells);
  EXPECT_EQ(a.ListPhase.size(), b.ListPhase.size());
  for (size_t k = 0; k < std::min(a.ListPhase.size(), b.ListPhase.size()); ++k) {
    EXPECT_EQ(a.ListPhase[k].Name, b.ListPhase[k].Name);
    EXPECT_EQ(a.ListPhase[k].LaueGroup, b.ListPhase[k].LaueGroup);
    EXPECT_NEAR(a.ListPhase[k].a, b.ListPhase[k].a, 0.005);
    EXPECT_NEAR(a.ListPhase[k].c, b.ListPhase[k].c, 0.005);
    EXPECT_NEAR(a.ListPhase[k].gamma, b.ListPhase[k].gamma, 0.5);
  }
  EXPECT_EQ(a.PhaseID, b.PhaseID);
  EXPECT_EQ(a.BC, b.BC);
  Differences d;
  auto compare = [&](const std::vector<double>& x, const std::vector<double>& y) {
    EXPECT_EQ(x.size(), y.size());
    const double cut = 2 * std::acos(0.9999999);
    for (size_t i = 0; i < std::min(x.size(), y.size()); ++i) {
      EXPECT_EQ(x[i] == -1.0, y[i] == -1.0) << i;
      if (x[i] == -1.0) continue;
      ++d.pairs;
      if ((x[i] == 0) != (y[i] == 0)) {
        EXPECT_LT(std::max(x[i], y[i]), cut + bound) << i;
        continue;
      }
      d.worst = std::max(d.worst, std::fabs(x[i] - y[i]));
      d.over += std::fabs(x[i] - y[i]) > 2e-4;
    }
  };
  compare(a.MisL, b.MisL);
  compare(a.MisT, b.MisT);
  EXPECT_LT(d.worst, bound);
  return d;
}

// ---- the command-line tool --------------------------------------------------

// The lines of a text, line ends kept.
std::vector<std::string> Lines(const std::string& text) {
  std::vector<std::string> lines;
  for (size_t start = 0; start < text.size();) {
    size_t nl = text.find('\n', start);
    nl = nl == std::string::npos ? text.size() : nl + 1;
    lines.push_back(text.substr(start, nl - start));
    start = nl;
  }
  return lines;
}

}  // namespace

// The acquisition software's CTF export of a region and the project it was
// exported from: the same phases and band contrast, misorientations equal up
// to the five significant digits of the CTF's angles, and the same grains and
// boundaries at three pairs of angles.
TEST(CtfReader, RealExportMatchesItsProject) {
  const TEBSDMap ctf = FromFile(kData + "/defdap-io_testDataEBSD.ctf");
  const TEBSDMap prj = FromFile(kData + "/defdap-io_testDataEBSD.cpr");
  EXPECT_EQ(ctf.XCells, 25);
  EXPECT_EQ(ctf.YCells, 25);
  EXPECT_EQ(ctf.stepX, prj.stepX);
  EXPECT_EQ(ctf.stepY, prj.stepY);
  EXPECT_EQ(ctf.PrjID, 0);
  EXPECT_EQ(ctf.grid, GridType::kSquare);
  EXPECT_TRUE(ctf.square);
  ASSERT_EQ(ctf.ListPhase.size(), 1u);
  const TPhase &c = ctf.ListPhase[0], &p = prj.ListPhase[0];
  EXPECT_EQ(c.Name, "Ni-superalloy");
  EXPECT_EQ(c.Name, p.Name);
  EXPECT_EQ(std::vector<float>({c.a, c.b, c.c, c.alpha, c.beta, c.gamma}),
            std::vector<float>({p.a, p.b, p.c, p.alpha, p.beta, p.gamma}));
  EXPECT_EQ(c.LaueGroup, 11);
  EXPECT_EQ(c.Spacegroup, p.Spacegroup);
  EXPECT_EQ(c.Sym, p.Sym);
  ASSERT_EQ(ctf.BC.size(), 625u);
  EXPECT_TRUE(ctf.BS.empty());

  const Differences d = ExpectSameMeasurement(ctf, prj, 2e-4);
  EXPECT_GT(d.worst, 1e-5);  // the rounding of the angles shows
  EXPECT_GT(d.pairs, 1000);

  for (auto [angle, close] : {std::pair{3.0, 0.0}, {10.0, 2.0}, {1.0, 0.0}}) {
    SCOPED_TRACE(std::to_string(angle) + " / " + std::to_string(close));
    const auto a = detect_test::Detect(ctf, angle, close);
    const auto b = detect_test::Detect(prj, angle, close);
    ASSERT_TRUE(a.ok);
    ASSERT_TRUE(b.ok);
    EXPECT_EQ(a.ids, b.ids);
    EXPECT_EQ(a.rec.edges, b.rec.edges);
    EXPECT_EQ(a.rec.pixels, b.rec.pixels);
    EXPECT_GT(a.rec.edges.size(), 10u);
  }
}

// The CTF writer's own output: padded Laue groups, lattice angles written
// "1.2E002", a not-indexed row, CR LF line ends.
TEST(CtfReader, WhatTheWriterWritesReadsBack) {
  const TEBSDMap m = FromFile(kData + "/save/small.ctf");
  EXPECT_EQ(m.XCells, 3);
  EXPECT_EQ(m.YCells, 2);
  EXPECT_EQ(m.stepX, 0.5);
  EXPECT_EQ(m.stepY, 0.25);
  ASSERT_EQ(m.ListPhase.size(), 2u);
  EXPECT_EQ(m.ListPhase[0].Name, "Nickel");
  EXPECT_EQ(m.ListPhase[0].LaueGroup, 11);
  EXPECT_EQ(m.ListPhase[0].Spacegroup, 225);
  EXPECT_EQ(m.ListPhase[1].Name, "Magnesium");
  EXPECT_EQ(m.ListPhase[1].LaueGroup, 9);
  EXPECT_EQ(m.ListPhase[1].Spacegroup, 194);
  EXPECT_EQ(m.ListPhase[1].gamma, 120.0f);
  EXPECT_EQ(m.ListPhase[1].c, 5.21f);
  EXPECT_EQ(m.ListPhase[1].Sym.size(), 12u);
  EXPECT_EQ(m.PhaseID, (std::vector<int32_t>{1, 2, 0, 1, 1, 2}));
  EXPECT_EQ(m.BC, (std::vector<uint8_t>{10, 200, 0, 255, 128, 7}));
  const std::vector<TQuat> g{FromDegrees(10, 20, 30), FromDegrees(12.346, 45.5, 300.25),
                             FromDegrees(0, 0, 0),    FromDegrees(359.12, 90, 0.5),
                             FromDegrees(1, 2, 3),    FromDegrees(200, 170, 100)};
  EXPECT_EQ(m.G, g);
  EXPECT_EQ(m.MisL[4], MisorientationAngle(m.G[4], m.G[3], 11));
  EXPECT_EQ(m.MisT[5], -1.0);  // the pixel above is not indexed
}

// Laue groups come from the phase lines, whatever the lattice would imply;
// phase 0 has the angles 0, 0, 0; a phase number above "Phases" is kept and
// compares with nothing.
TEST(CtfReader, LaueGroupsFromThePhaseLines) {
  const TEBSDMap m = FromFile(kData + "/ctf/multiphase.ctf");
  ASSERT_EQ(m.ListPhase.size(), 4u);
  const int32_t laue[4] = {1, 2, 3, 3};
  const size_t ops[4] = {1, 2, 4, 4};
  for (size_t k = 0; k < 4; ++k) {
    EXPECT_EQ(m.ListPhase[k].LaueGroup, laue[k]) << k;
    EXPECT_EQ(m.ListPhase[k].Sym.size(), ops[k]) << k;
  }
  EXPECT_EQ(m.ListPhase[3].Name, "Cubic lattice, orthorhombic group");
  EXPECT_EQ(m.ListPhase[3].Spacegroup, 47);
  EXPECT_EQ(m.ListPhase[1].beta, 100.0f);
  EXPECT_EQ(m.PhaseID, (std::vector<int32_t>{1, 1, 2, 2, 3, 3, 4, 4, 0, 5, 4, 4}));
  EXPECT_EQ(m.BC, (std::vector<uint8_t>{10, 20, 30, 40, 50, 60, 70, 80, 0, 90, 255, 254}));

  const double deg = kDegToRad;
  EXPECT_NEAR(m.MisL[1], 10 * deg, 1e-9);  // triclinic: the 10 degrees as they are
  EXPECT_NEAR(m.MisL[3], 0, 1e-7);         // monoclinic: a two-fold about y
  EXPECT_NEAR(m.MisL[5], 0, 1e-7);         // orthorhombic: a two-fold about z
  EXPECT_NEAR(m.MisL[7], 90 * deg, 1e-9);  // a four-fold is no symmetry of mmm
  for (int i : {1, 3, 5, 7, 11})
    EXPECT_EQ(m.MisL[i], MisorientationAngle(m.G[i], m.G[i - 1], m.LaueOf(m.PhaseID[i]))) << i;
  EXPECT_EQ(m.MisT[11], 0.0);
  EXPECT_EQ(m.G[8], (TQuat{1, 0, 0, 0}));  // phase 0: its angles are not used
  EXPECT_EQ(m.G[9], FromDegrees(1, 2, 3));
  for (double v : {m.MisL[9], m.MisT[9], m.MisL[10], m.MisL[8], m.MisT[8]}) EXPECT_EQ(v, -1.0);
}

// A hexagonal phase: 60 degrees about c are a symmetry; the angles are taken
// as they are, in the program's own frame.
TEST(CtfReader, HexagonalPhase) {
  const TEBSDMap m = FromFile(kData + "/ctf/hexagonal.ctf");
  ASSERT_EQ(m.ListPhase.size(), 1u);
  EXPECT_EQ(m.ListPhase[0].LaueGroup, 9);
  EXPECT_EQ(m.ListPhase[0].Spacegroup, 194);
  EXPECT_EQ(m.G[2], FromDegrees(30, 0, 0));
  EXPECT_EQ(m.G[4], FromDegrees(10, 20, 90));
  EXPECT_NEAR(m.MisL[1], 0, 1e-7);
  EXPECT_NEAR(m.MisL[2], 30 * kDegToRad, 1e-9);
  EXPECT_NEAR(m.MisL[4], 0, 1e-7);
  EXPECT_NEAR(m.MisL[5], 30 * kDegToRad, 1e-9);
  EXPECT_EQ(m.BC, (std::vector<uint8_t>{100, 110, 120, 130, 140, 150}));
}

// A file written with decimal commas reads as the same file with points.
TEST(CtfReader, DecimalCommas) {
  const std::string text = Slurp(kData + "/ctf/comma.ctf");
  const TEBSDMap comma = FromFile(kData + "/ctf/comma.ctf");
  EXPECT_EQ(comma.stepX, 0.5);
  EXPECT_EQ(comma.stepY, 0.25);
  EXPECT_EQ(comma.ListPhase[0].a, 3.231f);
  EXPECT_EQ(comma.ListPhase[0].c, 5.148f);
  EXPECT_EQ(comma.G[0], FromDegrees(103.85, 45.5, 12.25));
  ExpectSameMap(comma, FromText(Replaced(text, ",", ".")));

  // One value with a comma and no point is enough; a point then is wrong.
  auto integerSteps = [](const std::string& t) {
    return Replaced(t, "XStep\t0.5\nYStep\t0.25", "XStep\t1\nYStep\t2");
  };
  const std::string rows = Row(1, "1,5\t2\t3") + Row(1, "1\t2\t3");
  const std::vector<std::string> commaLattice{"3,5;3,5;3,5\t90;90;90\tNi\t11\t225"};
  const TEBSDMap lattice = FromText(integerSteps(Ctf(2, 1, {rows}, commaLattice)));
  EXPECT_EQ(lattice.G[0], FromDegrees(1.5, 2, 3));
  EXPECT_EQ(lattice.ListPhase[0].a, 3.5f);
  EXPECT_EQ(lattice.stepY, 2.0);
  for (const auto& [file, message] :
       {std::pair{
            integerSteps(Ctf(1, 1, {Row(1, "1.5\t2\t3")}, commaLattice)),
            "line 11: Euler1: '1.5' is not a valid floating point value with a decimal comma"},
        {Ctf(1, 1, {Row(1)}, commaLattice),
         "line 6: XStep: '0.5' is not a valid floating point value with a decimal comma"}}) {
    try {
      FromText(file);
      ADD_FAILURE() << "no error";
    } catch (const CtfFormatError& e) {
      EXPECT_NE(std::string(e.what()).find(message), std::string::npos) << e.what();
    }
  }
}

// LF and CR LF, a last line without a line end, blanks and every spelling of
// a number ParseFloat accepts: the same bits.
TEST(CtfReader, LineEndsAndSpellings) {
  const std::string crlf = Slurp(kData + "/ctf/crlf.ctf");
  ASSERT_NE(crlf.find("\r\n"), std::string::npos);
  ASSERT_NE(crlf.back(), '\n');
  const TEBSDMap m = FromFile(kData + "/ctf/crlf.ctf");
  EXPECT_EQ(m.G[2], FromDegrees(200, 45, 10));
  EXPECT_EQ(m.BC, (std::vector<uint8_t>{11, 12, 13, 14}));
  ExpectSameMap(m, FromText(Replaced(crlf, "\r\n", "\n")));
  ExpectSameMap(m, FromText(crlf + "\r\n"));

  const char* const spellings[] = {
      "10.5\t20.25\t30.125",
      " 10.5 \t  20.25\t30.125  ",
      "+10.5\t20.250\t30.1250000000000000000000001",
      "1.05e1\t2025E-2\t0.30125e+2",
      "10.50000000000000000\t20.25\t30.125",
  };
  const TQuat want = FromDegrees(10.5, 20.25, 30.125);
  for (const char* end : {"\n", "\r\n"}) {
    std::string rows;
    for (const char* s : spellings) rows += Replaced(Row(1, s), "\n", end);
    const std::string phases[] = {" 1\t", "+1\t", "1 \t"};
    for (const std::string& p : phases) rows += Replaced(p + Row(1).substr(2), "\n", end);
    for (bool lastEnd : {true, false}) {
      std::string text = Ctf(8, 1, {rows});
      if (!lastEnd) text.resize(text.size() - std::strlen(end));
      const TEBSDMap s = FromText(text);
      for (int i = 0; i < 8; ++i) {
        EXPECT_EQ(s.G[i], want) << i;
        EXPECT_EQ(s.PhaseID[i], 1) << i;
        EXPECT_EQ(s.BC[i], 100) << i;
      }
    }
  }
}

// Columns are found by name in any order and case; other columns are never
// looked at; BC and BS are read when they exist and are asked for.
TEST(CtfReader, ColumnsByName) {
  const std::string columns = "euler3\tJunk\tBS\tEULER1\tphase\tBC\tEuler2\tMore";
  const std::string rows =
      "30\tx\t5\t10\t1\t200\t20\tnot read\n"
      "33\t\t6\t11\t2\t201\t22\t\n";
  const std::vector<std::string> two{kNickel, kNickel};
  const TEBSDMap m = FromText(Ctf(2, 1, {rows}, two, columns));
  EXPECT_EQ(m.PhaseID, (std::vector<int32_t>{1, 2}));
  EXPECT_EQ(m.G[0], FromDegrees(10, 20, 30));
  EXPECT_EQ(m.G[1], FromDegrees(11, 22, 33));
  EXPECT_EQ(m.BC, (std::vector<uint8_t>{200, 201}));
  EXPECT_TRUE(m.BS.empty());

  LoadOptions bs = Options();
  bs.bandSlope = true;
  EXPECT_EQ(FromText(Ctf(2, 1, {rows}, two, columns), bs).BS, (std::vector<uint8_t>{5, 6}));

  // Without a BC column, or without asking, the map has no band contrast;
  // a BC column that is not read may hold anything.
  const std::string noBc = "Phase\tEuler1\tEuler2\tEuler3";
  EXPECT_TRUE(FromText(Ctf(1, 1, {"1\t1\t2\t3\n"}, {kNickel}, noBc)).BC.empty());
  const TEBSDMap unread =
      FromText(Ctf(1, 1, {Replaced(Row(1, "1\t2\t3"), "\t100\t", "\tx\t")}), Options(false));
  EXPECT_TRUE(unread.BC.empty());
  EXPECT_EQ(unread.G[0], FromDegrees(1, 2, 3));
  // A band contrast beyond a byte keeps its low eight bits, as a project's.
  EXPECT_EQ(FromText(Ctf(2, 1, {Row(1, "1\t2\t3", 300), Row(1, "1\t2\t3", -1)})).BC,
            (std::vector<uint8_t>{44, 255}));
}

// A Laue group that is missing or not 1..11 is asked of the resolver, by the
// phase's name, once the file has passed its checks.
TEST(CtfReader, MissingLaueGroupsAreAsked) {
  struct Case {
    std::string tail;  // the phase line after its name
    bool asked;
  } cases[] = {{"\t11\t225", false}, {"\t 2\t10", false}, {"\t0\t1", true}, {"\t12\t1", true},
               {"\t\t1", true},      {"", true},          {"\tnone", true}, {"\t-3", true}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.tail);
    std::vector<std::string> asked;
    LoadOptions o;
    o.resolveLaue = [&](const std::string& name) {
      asked.push_back(name);
      return 7;
    };
    const TEBSDMap m = FromText(Ctf(1, 1, {Row(1)}, {"3;3;3\t90;90;90\tQuartz" + c.tail}), o);
    EXPECT_EQ(asked, c.asked ? std::vector<std::string>{"Quartz"} : std::vector<std::string>{});
    if (c.asked) {
      EXPECT_EQ(m.ListPhase[0].LaueGroup, 7);
      EXPECT_EQ(m.ListPhase[0].Sym.size(), static_cast<size_t>(SymOperatorCount(7)));
    }
  }

  // A refused file asks nothing; an answer that is not a number refuses the
  // file (the map is never complete).
  ScratchDir dir("tavrel-ctf-laue-");
  RecordingPlatform rec;
  ScopedPlatform scope(rec);
  Spit(dir / "big.ctf", Ctf(1000, 1000, {Row(1)}, {"3;3;3\t90;90;90\tQuartz\t0"}));
  TEBSDMap big;
  EXPECT_THROW(big.Read(dir / "big.ctf", 0, true, false), CtfFormatError);
  EXPECT_TRUE(rec.queries.empty());
  Spit(dir / "q.ctf", Ctf(1, 1, {Row(1)}, {"3;3;3\t90;90;90\tQuartz\t0"}));
  rec.inputAnswers.push_back("seven");
  TEBSDMap q;
  EXPECT_THROW(q.Read(dir / "q.ctf", 0, true, false), ConvertError);
  EXPECT_FALSE(q.Complete);
  ASSERT_EQ(rec.queries.size(), 1u);
  EXPECT_NE(rec.queries[0].prompt.find("Quartz"), std::string::npos);
}

// Every malformed file raises an error naming the file and the line at
// fault; the map is never complete afterwards.
TEST(CtfReader, MalformedFilesRaiseClearErrors) {
  const std::string one = Row(1);
  const std::string good = Ctf(1, 1, {one});
  const std::string twoRows = Ctf(1, 2, {one, one});
  struct Case {
    const char* name;
    std::string text;
    int64_t line;
    std::string message;
  } cases[] = {
      {"not a CTF file", "# Phase 1\n" + good, 1, "not a CTF file"},
      {"interactive job",
       Replaced(Replaced(good, "JobMode\tGrid", "JobMode\tInteractive"), "XCells\t1\nYCells\t1",
                "NoMeas\t1"),
       3, "JobMode is 'Interactive', not 'Grid'"},
      {"no XCells", Replaced(good, "XCells\t1\n", ""), 7,
       "no \"XCells\" line before the \"Phases\""},
      {"no YStep", Replaced(good, "YStep\t0.25\n", ""), 7, "no \"YStep\" line"},
      {"no Phases line", Replaced(good, "Phases\t1\n" + std::string(kNickel) + "\n" + kColumns, ""),
       9, "the file ends without a \"Phases\" line"},
      {"column names first", Replaced(good, "Phases\t1\n", ""), 9,
       "the column names come before a \"Phases\" line"},
      {"XCells not a number", Replaced(good, "XCells\t1", "XCells\tten"), 4,
       "XCells: 'ten' is not a valid integer value"},
      {"negative YCells", Replaced(good, "YCells\t1", "YCells\t-1"), 5, "YCells -1 is negative"},
      {"bad XStep", Replaced(good, "XStep\t0.5", "XStep\t0.5um"), 6,
       "XStep: '0.5um' is not a valid floating point value"},
      {"Phases not a number", Replaced(good, "Phases\t1", "Phases\tone"), 8,
       "Phases: 'one' is not a valid integer value"},
      {"negative Phases", Replaced(good, "Phases\t1", "Phases\t-1"), 8, "Phases -1 is negative"},
      {"more phase lines", Replaced(good, "Phases\t1", "Phases\t0"), 8,
       "\"Phases\" gives 0 phases but 1 phase line follows before the column names (line 10)"},
      {"fewer phase lines", Replaced(good, "Phases\t1", "Phases\t2000000000"), 8,
       "gives 2000000000 phases but 1 phase line follows"},
      {"no column names", Ctf(1, 1, {}, {kNickel}, "1\t0\t0"), 10,
       "no \"Phase\" column among the column names"},
      {"ends after the phase lines", good.substr(0, good.find(kColumns)), 9,
       "the file ends without the column-name line"},
      {"short phase line", Ctf(1, 1, {one}, {"3;3;3\t90;90;90"}), 9,
       "phase line has 2 fields, at least 3 needed"},
      {"two lattice lengths", Ctf(1, 1, {one}, {"3;3\t90;90;90\tX\t11"}), 9,
       "lattice lengths '3;3': 2 values, 3 needed"},
      {"bad lattice angle", Ctf(1, 1, {one}, {"3;3;3\t90;9O;90\tX\t11"}), 9,
       "lattice constant beta: '9O' is not a valid floating point value"},
      {"bad space group", Ctf(1, 1, {one}, {"3;3;3\t90;90;90\tX\t11\tFm-3m"}), 9,
       "space group: 'Fm-3m' is not a valid integer value"},
      {"no Euler2 column", Ctf(1, 1, {one}, {kNickel}, "Phase\tEuler1\tEuler3"), 10,
       "no \"Euler2\" column among the column names"},
      {"short row CR LF", Ctf(1, 2, {one, "1\t0\t0\t8\t0\t10\t20\t30\r\n"}), 12,
       "data row has 8 fields, 10 needed"},
      {"empty angle", Ctf(1, 1, {Row(1, "10\t\t30")}), 11, "Euler2: '' is not a valid"},
      {"too few rows, no line end", twoRows.substr(0, twoRows.size() - 1 - one.size()), 12,
       "the file ends at line 11 after 1 of its 2 data rows"},
  };
  ScratchDir dir("tavrel-ctf-bad-");
  RecordingPlatform rec;
  ScopedPlatform scope(rec);
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const std::string path = dir / "bad.ctf";
    Spit(path, c.text);
    TEBSDMap map;
    try {
      map.Read(path, 0, true, false);
      ADD_FAILURE() << "no error";
    } catch (const CtfFormatError& e) {
      const std::string what = e.what();
      EXPECT_EQ(what.rfind("\"" + path + "\", line " + std::to_string(c.line) + ": ", 0), 0u)
          << what;
      EXPECT_NE(what.find(c.message), std::string::npos) << what;
      EXPECT_EQ(e.line, c.line) << what;
    }
    EXPECT_FALSE(map.Complete);
  }
  EXPECT_TRUE(rec.messages.empty());
}

// The field scanners, eight bytes at a time and bytewise, give what
// ParseFloat / ParseInt give for the field's text, on plain and odd fields
// at every distance from the end of the row.
TEST(CtfReader, FieldScannersMatchTheGeneralParsers) {
  std::mt19937_64 rng(7);
  const std::string alphabet = "0123456789..,-+ eE\rx";
  std::vector<std::string> fields = {"0",
                                     "7",
                                     "10.5",
                                     "216.28",
                                     "0.0001",
                                     "359.99",
                                     "1234567",
                                     "12345678",
                                     "1.",
                                     ".5",
                                     "1.2.3",
                                     "-5",
                                     "+5",
                                     "1,5",
                                     "",
                                     " 3 ",
                                     "9007199254740993",
                                     "12345.6789012345678901"};
  for (int k = 0; k < 20000; ++k) {
    std::string f;
    const int n = static_cast<int>(rng() % 11);
    for (int i = 0; i < n; ++i)
      f += rng() % 3 ? alphabet[rng() % 10] : alphabet[rng() % alphabet.size()];
    fields.push_back(f);
  }
  for (const std::string& f : fields) {
    for (const char* end : {"\t", "\n", "\r\n"}) {
      for (char point : {'.', ','}) {
        // The row ends at its line feed; bytes after it are not the row's.
        const std::string row = f + end + "123\t456\n" + std::string(16, '7');
        const char* p = row.data();
        const std::string_view text = ctf::FieldText(p, ctf::FieldEnd(p));
        std::string general(text);
        double want = 0;
        bool ok;
        if (point == ',') {
          ok = general.find('.') == std::string::npos;
          std::replace(general.begin(), general.end(), ',', '.');
          ok = ok && ParseFloat(general, want);
        } else {
          ok = ParseFloat(general, want);
        }
        DecimalWord a, b;
        const char* ea = ctf::ScanReal8(p, point, a);
        const char* eb = ctf::ScanReal(p, point, b);
        ASSERT_EQ(a.fast, b.fast) << f;
        ASSERT_EQ(ea, eb) << f;
        if (a.fast) {
          ASSERT_TRUE(ok) << f;
          ASSERT_EQ(std::bit_cast<uint64_t>(a.Value()), std::bit_cast<uint64_t>(want)) << f;
          ASSERT_EQ(std::bit_cast<uint64_t>(b.Value()), std::bit_cast<uint64_t>(want)) << f;
        }
        ASSERT_TRUE(ctf::AtFieldEnd(ea) || *ea == '\t' || *ea == '\n') << f;

        int32_t ia = 0, ib = 0, iw = 0;
        bool fa, fb;
        const char* ja = ctf::ScanInt8(p, ia, fa);
        const char* jb = ctf::ScanInt(p, ib, fb);
        const bool iok = ParseInt(text, iw);
        ASSERT_EQ(ja, jb) << f;
        ASSERT_EQ(fa, fb) << f;
        if (fa) {
          ASSERT_TRUE(iok) << f;
          ASSERT_EQ(ia, iw) << f;
          ASSERT_EQ(ib, iw) << f;
        }
      }
      const std::string row = f + "\t" + f + end + "x\n" + std::string(16, '\t');
      ASSERT_EQ(ctf::FieldEnd8(row.data()), ctf::FieldEnd(row.data())) << f;
      ASSERT_EQ(ctf::LineEnd8(row.data()), ctf::LineEnd(row.data())) << f;
    }
  }
}

// A file larger than the reader's block is read in pieces: the same map as
// from the whole text, with rows across block ends, a header longer than a
// block, and a row longer than a block.
TEST(CtfReader, FilesReadInBlocksGiveTheWholeTextsMap) {
  ScratchDir dir("tavrel-ctf-blocks-");
  TEBSDMap source;
  bench::FillMap(source, bench::MakeSyntheticMap(210, 200, bench::WithOpenBoundaries()));
  source.filename = "synthetic";
  ASSERT_TRUE(source.SaveAs(dir / "big.ctf", 0));
  const std::string text = Slurp(dir / "big.ctf");
  ASSERT_GT(text.size(), 2 * kTextMapFirstWindow);

  const std::string longHeader =
      Replaced(text, "Author\t[Unknown]", "Author\t" + std::string(kTextMapFirstWindow + 5, 'a'));
  const size_t firstRow = text.find("\n", text.find("Phase\tX")) + 1;
  std::string longRow = text;
  longRow.insert(text.find("\r\n", firstRow), "\t" + std::string(3 * kTextMapFirstWindow, 'z'));
  for (const auto& [name, t] : {std::pair{"big.ctf", text},
                                {"header.ctf", longHeader},
                                {"row.ctf", longRow},
                                {"nolf.ctf", text.substr(0, text.size() - 2)}}) {
    SCOPED_TRACE(name);
    Spit(dir / name, t);
    const TEBSDMap file = FromFile(dir / name);
    ExpectSameMap(file, FromText(t));
    EXPECT_EQ(file.PhaseID, source.PhaseID);
    EXPECT_EQ(file.BC, source.BC);
  }
  // Cut short in a later block.
  Spit(dir / "cut.ctf", text.substr(0, text.size() - 1000));
  TEBSDMap cut;
  EXPECT_THROW(cut.Read(dir / "cut.ctf", 0, true, false), CtfFormatError);
  EXPECT_FALSE(cut.Complete);
}

// Progress: the rows post 0..49 and the neighbour step 50..99.
TEST(CtfReader, ProgressOverTheRows) {
  RecordingPlatform rec;
  ScopedPlatform scope(rec);
  std::vector<std::string> rows(100, Row(1));
  TEBSDMap m;
  m.filename = "p.ctf";
  LoadOptions o = Options();
  o.handle = 7;
  ReadCtfText(m, Ctf(10, 10, rows), o);
  std::vector<int> all(100);
  for (int i = 0; i < 100; ++i) all[i] = i;
  EXPECT_EQ(rec.Positions(7), all);
}

// Maps saved with "tavrel-cli convert MAP out.ctf" read back as the map: an
// ANG map (with phase numbers naming no phase), a hexagonal-grid ANG map, a
// project and a generated map. The file holds five significant digits of
// each angle in degrees (at worst 0.005 degrees off): an orientation is then
// at most 3 x 0.005 degrees off and a misorientation twice that, 5.3e-4 rad;
// almost every pair is within 2e-4. A second generation repeats the first
// byte for byte but for the "Prj" line.
TEST(CtfReader, RoundTripsThroughTheCommandLine) {
  ScratchDir dir("tavrel-ctf-roundtrip-");
  fs::copy_file(kData + "/defdap-io_testDataEBSD.cpr", dir / "prj.cpr");
  fs::copy_file(kData + "/defdap-io_testDataEBSD.crc", dir / "prj.crc");
  Spit(dir / "generated.ang",
       bench::SyntheticAngText(bench::MakeSyntheticMap(60, 45, bench::WithOpenBoundaries())));
  for (const std::string& source : {kData + "/ang/two_phases.ang", kData + "/mtexws_scan3.ang",
                                    dir / "prj.cpr", dir / "generated.ang"}) {
    SCOPED_TRACE(source);
    // A CTF file holds square grids only: the hexagonal map goes to it
    // resampled, and is compared with the map resampled here.
    const TEBSDMap map = ResampledToSquare(FromFile(source));
    const bool hex = source.find("scan3") != std::string::npos;
    ASSERT_EQ(
        Cli("convert " + source + " " + dir / "a.ctf" + (hex ? " --to-square" : ""), dir).status,
        0);
    const TEBSDMap a = FromFile(dir / "a.ctf");
    const Differences d = ExpectSameMeasurement(map, a, 5.3e-4);
    EXPECT_LE(d.over, d.pairs / 100);
    EXPECT_EQ(a.stepX, map.stepX);

    ASSERT_EQ(Cli("convert " + dir / "a.ctf " + dir / "b.ctf", dir).status, 0);
    ASSERT_EQ(Cli("convert " + dir / "b.ctf " + dir / "c.ctf", dir).status, 0);
    auto b = Lines(Slurp(dir / "b.ctf")), c = Lines(Slurp(dir / "c.ctf"));
    ASSERT_EQ(b.size(), c.size());
    ASSERT_GT(b.size(), 2u);
    EXPECT_EQ(b[1], "Prj\t" + dir / "a.ctf\r\n");
    EXPECT_EQ(c[1], "Prj\t" + dir / "b.ctf\r\n");
    b.erase(b.begin() + 1);
    c.erase(c.begin() + 1);
    EXPECT_TRUE(b == c);
  }
}

// "GO" on a CTF map writes "<file>_GB.png", marking the pixels the project
// gets in its "GB" subset.
TEST(CtfReader, GoWritesTheImageOfTheProjectsSubset) {
  ScratchDir dir("tavrel-ctf-go-");
  for (const char* ext : {".cpr", ".crc", ".ctf"})
    fs::copy_file(kData + "/defdap-io_testDataEBSD" + ext, dir / (std::string("m") + ext));
  const CliRun ctf = Cli("go " + dir / "m.ctf", dir);
  ASSERT_EQ(ctf.status, 0) << ctf.err;
  EXPECT_NE(ctf.out.find("image: " + dir / "m.ctf_GB.png"), std::string::npos) << ctf.out;
  ASSERT_EQ(Cli("go " + dir / "m.cpr", dir).status, 0);
  const CliRun points = Cli("subsets " + dir / "m.cpr --points GB", dir);
  ASSERT_EQ(points.status, 0) << points.err;

  const pngtest::DecodedPng png = pngtest::DecodePng(dir / "m.ctf_GB.png");
  ASSERT_EQ(png.width, 25);
  ASSERT_EQ(png.height, 25);
  const TEBSDMap map = FromFile(dir / "m.ctf");
  std::string white;
  for (size_t i = 0; i < png.pixels.size(); ++i) {
    if (png.pixels[i] == 255)
      white += std::to_string(i) + "\n";
    else
      EXPECT_EQ(png.pixels[i], map.BC[i]) << i;
  }
  EXPECT_EQ(white, points.out);
  EXPECT_GT(white.size(), 20u);
}

// A CTF map has no ANG file of its own: saving it as ANG needs a template,
// as for a project.
TEST(CtfReader, SavingAsAngNeedsATemplate) {
  ScratchDir dir("tavrel-ctf-ang-");
  const std::string ctf = kData + "/ctf/hexagonal.ctf";
  const CliRun none = Cli("convert " + ctf + " " + dir / "out.ang", dir);
  EXPECT_EQ(none.status, 1);
  EXPECT_NE(none.err.find("Please select an original ANG file"), std::string::npos) << none.err;
  EXPECT_NE(none.err.find("give the ANG template with --template FILE"), std::string::npos);
  EXPECT_FALSE(fs::exists(dir / "out.ang"));

  const std::string templ = kData + "/save/template_sqr.ang";
  const CliRun with = Cli("convert " + ctf + " " + dir / "out.ang --template " + templ, dir);
  ASSERT_EQ(with.status, 0) << with.err;
  const TEBSDMap back = FromFile(dir / "out.ang");
  EXPECT_EQ(back.XCells, 3);
  EXPECT_EQ(back.YCells, 2);
}
