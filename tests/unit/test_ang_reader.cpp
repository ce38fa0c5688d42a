// The TSL .ang reader: header rules, grids, the not-indexed test, band
// contrast, orientations, progress, errors, and real maps end to end.
#include <gtest/gtest.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <random>
#include <string>
#include <vector>

#include "base/decimal.h"
#include "base/text.h"
#include "base/words.h"
#include "io/ang/ang_format.h"
#include "io/ang/ang_reader.h"
#include "io/formats.h"
#include "map/ebsd_map.h"
#include "orientation/misorientation.h"
#include "recording_platform.h"
#include "synthetic_ang.h"
#include "synthetic_map.h"
#include "text_map_texts.h"

using namespace tavrel;
using namespace ang_text;

namespace {

std::string DataFile(const std::string& name) { return std::string(TAVREL_TEST_DATA) + "/" + name; }

// Writes `text` to a file of that name in the test's temporary folder.
std::string TempFile(const std::string& name, const std::string& text) {
  const std::string path =
      testing::TempDir() + "tavrel_ang_" + std::to_string(::getpid()) + "_" + name;
  std::ofstream(path, std::ios::binary) << text;
  return path;
}

// The orientation the reader gives to the angles of a data line.
TQuat Expected(double e1, double e2, double e3) {
  TQuat q, r;
  EulerToQuat({e1, e2, e3}, q, false);
  QuatMultiply(AngFrameQuat(), q, r);
  return r;
}

struct Loaded {
  TEBSDMap map;
  bool ok = false;
};

Loaded Load(const std::string& path, bool GetBC = true, uint32_t handle = 0) {
  Loaded l;
  l.ok = l.map.Read(path, handle, GetBC, false);
  return l;
}

}  // namespace

TEST(AngReader, FrameQuaternionOfTheFormat) {
  const TQuat R = AngFrameQuat();
  EXPECT_NEAR(R[0], -std::sqrt(0.5), 1e-15);
  EXPECT_NEAR(R[1], 0.0, 1e-15);
  EXPECT_NEAR(R[2], 0.0, 1e-15);
  EXPECT_NEAR(R[3], std::sqrt(0.5), 1e-15);
}

// Two phase blocks in reverse order, the not-indexed rules, band contrast and
// the hexagonal shift, on one hand-made 4 x 3 map.
TEST(AngReader, TwoPhasesNotIndexedBandContrastAndShift) {
  RecordingPlatform rec;
  ScopedPlatform scope(rec);
  auto l = Load(DataFile("ang/two_phases.ang"));
  ASSERT_TRUE(l.ok);
  const TEBSDMap& m = l.map;
  EXPECT_TRUE(m.Complete);
  EXPECT_TRUE(rec.messages.empty());
  EXPECT_TRUE(m.square);
  EXPECT_EQ(m.XCells, 4);
  EXPECT_EQ(m.YCells, 3);
  EXPECT_EQ(m.stepX, 0.5);
  EXPECT_EQ(m.stepY, 0.25);
  EXPECT_EQ(m.PrjID, 0);
  EXPECT_TRUE(m.directory.empty());

  // The first block of the file is the last phase.
  ASSERT_EQ(m.ListPhase.size(), 2u);
  EXPECT_EQ(m.ListPhase[0].Name, "Iron (Alpha)");
  EXPECT_EQ(m.ListPhase[0].LaueGroup, 11);
  EXPECT_EQ(m.ListPhase[0].a, 2.87f);
  EXPECT_EQ(m.ListPhase[1].Name, "Titanium (Alpha)");
  EXPECT_EQ(m.ListPhase[1].LaueGroup, 9);
  EXPECT_EQ(m.ListPhase[1].c, 4.68f);
  EXPECT_EQ(m.ListPhase[1].gamma, 120.0f);

  // 4: 4*pi angles; 5: CI -1; 6: negative IQ; 7: phase -1. A phase number
  // naming no phase (5, -3) is kept as it is.
  const std::vector<int32_t> phases{1, 1, 2, 2, 0, 0, 0, 0, 2, 2, 5, -3};
  EXPECT_EQ(m.PhaseID, phases);
  // IQ 2000, 3992, 4000, 1000, 500, 800, -15.625, 800, 7.8125, 23.4375,
  // 39.0625, 100: scaled by 256/4000, halves to even, low eight bits.
  const std::vector<uint8_t> bc{128, 255, 0, 64, 32, 51, 255, 51, 0, 2, 2, 6};
  EXPECT_EQ(m.BC, bc);
  EXPECT_TRUE(m.BS.empty());

  // All angles 0 give the frame quaternion itself.
  EXPECT_EQ(m.G[0], AngFrameQuat());
  EXPECT_EQ(m.G[1], Expected(0.1, 0.2, 0.3));
  // Indexed points of the 6/mmm phase have phi2 + pi/6; the same angles of a
  // cubic point, of an unindexed point or of a phase number naming no phase
  // do not.
  for (int i : {2, 3, 8, 9}) EXPECT_EQ(m.G[i], Expected(0.1, 0.2, 0.3 + kAngHexShift)) << i;
  for (int i : {10, 11}) EXPECT_EQ(m.G[i], Expected(0.1, 0.2, 0.3)) << i;
  EXPECT_EQ(m.G[4], Expected(12.56637, 12.56637, 12.56637));
  for (int i : {5, 6, 7}) EXPECT_EQ(m.G[i], Expected(0.5, 0.5, 0.5)) << i;

  // Neighbours: equal orientations of one phase give 0, different phases,
  // unindexed pixels and unknown phase numbers give -1.
  EXPECT_EQ(m.MisL[1], MisorientationAngle(m.G[1], m.G[0], 11));
  EXPECT_GT(m.MisL[1], 0.1);
  EXPECT_EQ(m.MisL[2], -1.0);
  EXPECT_EQ(m.MisL[3], 0.0);
  EXPECT_EQ(m.MisL[9], 0.0);
  EXPECT_EQ(m.MisL[10], -1.0);
  EXPECT_EQ(m.MisL[11], -1.0);
  EXPECT_EQ(m.MisT[8], -1.0);
  EXPECT_EQ(m.MisT[10], -1.0);
  ASSERT_EQ(m.MisL.size(), 13u);
  ASSERT_EQ(m.MisT.size(), 16u);
  EXPECT_EQ(m.MisL[12], -1.0);
  for (int i = 12; i < 16; ++i) EXPECT_EQ(m.MisT[i], -1.0);
}

TEST(AngReader, WithoutBandContrastBCStaysEmpty) {
  auto l = Load(DataFile("ang/two_phases.ang"), false);
  ASSERT_TRUE(l.ok);
  EXPECT_TRUE(l.map.BC.empty());
  EXPECT_TRUE(l.map.IQ.empty());
  EXPECT_EQ(l.map.PhaseID.size(), 12u);
}

// The image quality is kept as the file gives it, beside the band contrast
// byte and also without it, for indexed and not-indexed points alike; the
// plain load (the tool's) keeps none.
TEST(AngReader, ImageQualityIsKeptWhenAsked) {
  const std::string path =
      TempFile("iq.ang", Square2x2({Point("0.1 0.2 0.3", "0 0 17000000.0 0.5 1 1 0.5"),
                                    Point("12.56637 12.56637 12.56637", "0 0 5.5 0.5 1 1 0.5"),
                                    Point("0.1 0.2 0.3", "0 0 7.0 0.5 -1 1 0.5"),
                                    Point("0.1 0.2 0.3", "0 0 -3.0 -1 1 1 0.5")}));
  for (const bool bc : {true, false}) {
    TEBSDMap map;
    LoadOptions options;
    options.bandContrast = bc;
    options.imageQuality = true;
    LoadMapFile(map, path, options);
    EXPECT_EQ(map.IQ, (std::vector<float>{1.7e7f, 5.5f, 7.0f, -3.0f}));
    EXPECT_EQ(map.PhaseID, (std::vector<int32_t>{1, 0, 0, 0}));
    EXPECT_EQ(map.BC.size(), bc ? 4u : 0u);
    if (bc) {
      EXPECT_EQ(map.BC[0], 0);  // 1.7e7 * 256 / 4000 = 4250 * 256: its low byte
    }
  }
  TEBSDMap plain;
  LoadMapFile(plain, path, LoadOptions{});
  EXPECT_TRUE(plain.IQ.empty());
  EXPECT_EQ(plain.BC.size(), 4u);
}

// Hexagonal grids both ways round: the shorter rows have no line for their
// last cell, which repeats its left neighbour and has band contrast 0.
TEST(AngReader, HexagonalRowsFillTheirLastCell) {
  struct Case {
    const char* file;
    int odd, even;
    std::vector<int> filled;  // cells without a line of their own
  } cases[] = {
      {"ang/hex_odd5_even4.ang", 5, 4, {9}},
      {"ang/hex_odd4_even5.ang", 4, 5, {4, 14}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.file);
    auto l = Load(DataFile(c.file));
    ASSERT_TRUE(l.ok);
    const TEBSDMap& m = l.map;
    EXPECT_FALSE(m.square);
    EXPECT_EQ(m.ncol_odd, c.odd);
    EXPECT_EQ(m.ncol_even, c.even);
    EXPECT_EQ(m.XCells, 5);
    EXPECT_EQ(m.YCells, 3);
    ASSERT_EQ(m.G.size(), 15u);
    // Line k (from 1) holds the angles 0.01k, 0.02k, 0.03k and IQ 1000 + 100k.
    int k = 0;
    for (int s = 0; s < 15; ++s) {
      if (std::find(c.filled.begin(), c.filled.end(), s) != c.filled.end()) {
        EXPECT_EQ(m.G[s], m.G[s - 1]) << s;
        EXPECT_EQ(m.PhaseID[s], m.PhaseID[s - 1]) << s;
        EXPECT_EQ(m.BC[s], 0) << s;
        EXPECT_EQ(m.IQ[s], m.IQ[s - 1]) << s;
        continue;
      }
      ++k;
      const double f[3] = {0.01, 0.02, 0.03};
      double e[3];
      for (int j = 0; j < 3; ++j) {
        char buf[32];
        std::snprintf(buf, sizeof buf, "%.5f", f[j] * k);
        e[j] = StrToFloat(buf);
      }
      EXPECT_EQ(m.G[s], Expected(e[0], e[1], e[2])) << s;
      EXPECT_EQ(m.PhaseID[s], 1) << s;
      EXPECT_EQ(m.BC[s], static_cast<uint8_t>(std::nearbyint((1000 + 100 * k) * 256.0 / 4000)))
          << s;
      EXPECT_EQ(m.IQ[s], 1000 + 100 * k) << s;
    }
    EXPECT_EQ(k, c.odd == 5 ? 14 : 13);
    // Neighbours are taken as on a square grid; the filled cell equals its
    // left neighbour.
    EXPECT_EQ(m.MisL[c.filled[0]], 0.0);
  }
}

TEST(AngReader, UnknownGridTypeReturnsFalseSilently) {
  RecordingPlatform rec;
  ScopedPlatform scope(rec);
  auto l = Load(DataFile("ang/bad_grid.ang"));
  EXPECT_FALSE(l.ok);
  EXPECT_FALSE(l.map.Complete);
  EXPECT_TRUE(rec.messages.empty());
  EXPECT_EQ(l.map.ListPhase.size(), 2u);  // the phases read so far stay
  EXPECT_TRUE(l.map.PhaseID.empty());
  EXPECT_TRUE(l.map.G.empty());
  EXPECT_TRUE(l.map.BC.empty());
  EXPECT_EQ(l.map.filename, DataFile("ang/bad_grid.ang"));

  // Without any grid line the same.
  auto none = Load(TempFile("nogrid.ang", std::string(kNickel) + Point()));
  EXPECT_FALSE(none.ok);
  EXPECT_TRUE(none.map.PhaseID.empty());
}

// The header is read by position as much as by tag: steps X and Y are the two
// lines after the grid line and NCOLS_EVEN / NROWS the two after NCOLS_ODD,
// whatever they say; tags are compared in any case; further '#' lines are
// skipped, and lines after the last needed one are never read.
TEST(AngReader, HeaderRules) {
  const std::string text =
      "# header line, then lower-case tags\n# phase 1\n"
      "# materialname \t Cobalt \t\r\n"
      "# Formula Co\n"
      "# latticeconstants\t2.507 2.507 4.070 90 90 120 extra words\n"
      "# grid: hexgrid\n"
      "# YSTEP: 0.3\n"
      "# XSTEP: 0.2\n"
      "# something else\n"
      "# ncols_odd: 2\n"
      "# NCOLS_EVEN: 2\n"
      "# NROWS: 1\n"
      "# comment\n#\n" +
      Point("0.1 0.2 0.3") + Point("0.1 0.2 0.3") + "not a data line at all\n";
  auto l = Load(TempFile("header.ang", text));
  ASSERT_TRUE(l.ok);
  EXPECT_FALSE(l.map.square);
  EXPECT_EQ(l.map.stepX, 0.3);
  EXPECT_EQ(l.map.stepY, 0.2);
  ASSERT_EQ(l.map.ListPhase.size(), 1u);
  EXPECT_EQ(l.map.ListPhase[0].Name, "Cobalt");
  EXPECT_EQ(l.map.ListPhase[0].LaueGroup, 9);
  EXPECT_EQ(l.map.XCells, 2);
  EXPECT_EQ(l.map.YCells, 1);
  EXPECT_EQ(l.map.G[0], Expected(0.1, 0.2, 0.3 + kAngHexShift));
}

// Phase blocks that count up from "# Phase 1" are each read under their own
// number (as several writers number them); a single block gives phase 1 to
// every indexed point whatever its phase column says.
TEST(AngReader, PhaseBlocksCountingUpKeepTheirNumbers) {
  const std::string up =
      "# Phase 1\n# MaterialName Iron\n# LatticeConstants 2.87 2.87 2.87 90 90 90\n"
      "# Phase 2\n# MaterialName Magnesium\n# LatticeConstants 3.2 3.2 5.2 90 90 120\n";
  std::vector<std::string> warnings;
  LoadOptions options;
  options.warn = [&](const std::string& w) { warnings.push_back(w); };
  TEBSDMap m;
  LoadMapFile(
      m,
      TempFile("phasecount.ang", up + Grid(2, 2, 1) + Point("0.1 0.2 0.3", "0 0 100 0.5 1 1 1") +
                                     Point("0.1 0.2 0.3", "0 0 100 0.5 2 1 1")),
      options);
  ASSERT_EQ(m.ListPhase.size(), 2u);
  EXPECT_EQ(m.ListPhase[0].Name, "Iron");
  EXPECT_EQ(m.ListPhase[1].Name, "Magnesium");
  EXPECT_EQ(m.PhaseID, (std::vector<int32_t>{1, 2}));
  EXPECT_EQ(m.G[1], Expected(0.1, 0.2, 0.3 + kAngHexShift));  // Magnesium's frame
  EXPECT_TRUE(warnings.empty());

  const std::string one =
      "# Phase 1\n# MaterialName Iron\n# LatticeConstants 2.87 2.87 2.87 90 90 90\n";
  auto single = Load(TempFile("phaseone.ang", one + Grid(2, 2, 1) +
                                                  Point("0.1 0.2 0.3", "0 0 100 0.5 0 1 1") +
                                                  Point("0.1 0.2 0.3", "0 0 100 0.5 7 1 1")));
  ASSERT_TRUE(single.ok);
  EXPECT_EQ(single.map.PhaseID, (std::vector<int32_t>{1, 1}));
  EXPECT_EQ(single.map.MisL[1], 0.0);
}

// A grid without rows is an empty map: no pixel, MisT of XCells entries -1.
TEST(AngReader, GridWithoutRowsIsAnEmptyMap) {
  auto l = Load(TempFile("norows.ang", std::string(kNickel) + Grid(3, 3, 0)));
  ASSERT_TRUE(l.ok);
  EXPECT_TRUE(l.map.PhaseID.empty());
  EXPECT_EQ(l.map.MisL, std::vector<double>(1, -1.0));
  EXPECT_EQ(l.map.MisT, std::vector<double>(3, -1.0));
}

// A square grid reads XCells lines per row whatever the two counts say.
TEST(AngReader, SquareGridUsesTheLargerCountForEveryRow) {
  std::string text = std::string(kNickel) + Grid(2, 3, 2);
  for (int k = 1; k <= 6; ++k) text += Point(("0." + std::to_string(k) + " 0 0").c_str());
  auto l = Load(TempFile("square23.ang", text));
  ASSERT_TRUE(l.ok);
  EXPECT_EQ(l.map.XCells, 3);
  for (int k = 1; k <= 6; ++k) EXPECT_EQ(l.map.G[k - 1], Expected(0.1 * k, 0, 0)) << k;
}

// The not-indexed test: all three angles within 0.1 of 4*pi, else phase -1,
// else IQ < 0, else CI == -1; words are read only as far as the test needs
// them (and word 5 again for band contrast).
TEST(AngReader, NotIndexedTestReadsOnlyWhatItNeeds) {
  struct Case {
    const char* line;
    bool GetBC;
    int32_t phase;
  } cases[] = {
      {"12.56637 12.56637 12.56637 0 0 junk junk junk", false, 0},
      {"12.5 12.6 12.56637 0 0 10 0.9 1", true, 0},
      {"12.56637 12.56637 12.56637 0 0", false, 0},
      {"12.4 12.56637 12.56637 0 0 10 0.9 1", true, 1},
      {"12.56637 12.56637 0.5 0 0 10 0.9 1", true, 1},
      {"0.1 0.2 0.3 0 0 junk junk -1", false, 0},
      {"0.1 0.2 0.3 0 0 -0.5 junk 1", true, 0},
      {"0.1 0.2 0.3 0 0 10 -1 1", true, 0},
      {"0.1 0.2 0.3 0 0 10 -1.0 1", true, 0},
      {"0.1 0.2 0.3 0 0 10 -0.99 1", true, 1},
      {"0.1 0.2 0.3 0 0 -0.0 0.5 1", true, 1},
      {"0.1 0.2 0.3 0 0 0 0 0", true, 1},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.line);
    const std::string line = std::string(c.line) + "\n";
    auto l = Load(TempFile("notindexed.ang", Square2x2({line, line, line, line})), c.GetBC);
    ASSERT_TRUE(l.ok);
    EXPECT_EQ(l.map.PhaseID, std::vector<int32_t>(4, c.phase));
  }
}

// Band contrast for image qualities around the rounding and wrapping points.
TEST(AngReader, BandContrastRoundsHalfToEvenAndKeepsTheLowByte) {
  struct Case {
    const char* iq;
    int bc;
  } cases[] = {
      {"2000", 128},  {"3992", 255},  {"4000", 0},     {"4015.625", 1},  {"7.8125", 0},
      {"23.4375", 2}, {"39.0625", 2}, {"-7.8125", 0},  {"-15.625", 255}, {"-23.4375", 254},
      {"1e30", 0},    {"-1e300", 0},  {"1.5e5", 0x80}, {"0", 0},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.iq);
    const std::string line = "12.56637 12.56637 12.56637 0 0 " + std::string(c.iq) + "\n";
    auto l = Load(TempFile("bc.ang", Square2x2({line, line, line, line})));
    ASSERT_TRUE(l.ok);
    EXPECT_EQ(l.map.BC, std::vector<uint8_t>(4, static_cast<uint8_t>(c.bc)));
  }
}

// Line ends LF and CR LF, no line end after the last line, tabs and runs of
// blanks, quoted words, and every spelling of a number: the same values.
TEST(AngReader, SpellingsOfTheSameLineGiveTheSameBits) {
  // Nine words each: every data line has as many as the first.
  const char* const lines[] = {
      "0.5 0.25 1.75 0 0 100 0.5 1 0",
      "  +0.50000\t0.250\t\t1.7500  0.0 0.0 100.0 0.500 1 9\r",
      ".5 .25 1.75 0. 0e0 1e2 5e-1 +1 x",
      "5E-1 2.5e-1 175e-2 -0 -0.0 0100 0.5000000000000000000000 1 \"\"",
      "\"0.5\" 0.25 \"1.75\" 0 0 100 0.5 \"1\" 0",
      "0.50000000000000000000000001 0.25 1.75 0 0 100 0.5 1 0",
      "0.5 0.25 1.75 0 0 100 0.5 1 \"unclosed quote",
  };
  const TQuat want = Expected(0.5, 0.25, 1.75);
  for (const char* crlf : {"\n", "\r\n"}) {
    std::string text;
    for (char c : std::string(kNickel) + Grid(7, 7, 1))
      text += c == '\n' ? std::string(crlf) : std::string(1, c);
    for (const char* l : lines) text += std::string(l) + crlf;
    text.resize(text.size() - std::strlen(crlf));  // no line end after the last line
    auto l = Load(TempFile("spellings.ang", text));
    ASSERT_TRUE(l.ok);
    for (int i = 0; i < 7; ++i) {
      EXPECT_EQ(l.map.G[i], want) << lines[i];
      EXPECT_EQ(l.map.PhaseID[i], 1) << lines[i];
      EXPECT_EQ(l.map.BC[i], 6) << lines[i];
    }
  }
}

// The shortest data lines that load (eight one-character words) pass the
// check of the grid against the file size, on both grid types.
TEST(AngReader, ShortestLoadableFilesPassTheSizeCheck) {
  const std::string line = "0 0 0 0 0 0 0 1";  // 15 characters
  struct Case {
    std::string grid;
    int lines, cells;
  } cases[] = {
      {Grid(2, 2, 2), 4, 4}, {Grid(2, 1, 3, "HexGrid"), 5, 6}, {Grid(1, 2, 3, "HexGrid"), 4, 6}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.grid);
    std::string data;
    for (int k = 0; k < c.lines; ++k) data += line + (k + 1 < c.lines ? "\n" : "");
    ASSERT_EQ(data.size(), 16u * c.lines - 1);
    auto l = Load(TempFile("tight.ang", std::string(kNickel) + c.grid + data));
    ASSERT_TRUE(l.ok);
    EXPECT_EQ(l.map.PhaseID, std::vector<int32_t>(c.cells, 1));
  }
}

TEST(AngReader, ProgressOverAllCellsIncludingFilledOnes) {
  RecordingPlatform rec;
  ScopedPlatform scope(rec);
  SetPumpInterval(std::chrono::milliseconds(0));

  std::string text = std::string(kNickel) + Grid(10, 10, 10);
  for (int k = 0; k < 100; ++k) text += Point();
  ASSERT_TRUE(Load(TempFile("p100.ang", text), true, 7).ok);
  std::vector<int> all(100);
  for (int i = 0; i < 100; ++i) all[i] = i;
  EXPECT_EQ(rec.Positions(7), all);

  text = std::string(kNickel) + Grid(53, 53, 1);
  for (int k = 0; k < 53; ++k) text += Point();
  rec.posted.clear();
  ASSERT_TRUE(Load(TempFile("p53.ang", text), true, 7).ok);
  EXPECT_EQ(rec.Positions(7), (std::vector<int>{0, 50}));

  // 15 cells, one without a line: every third cell posts.
  rec.posted.clear();
  ASSERT_TRUE(Load(DataFile("ang/hex_odd5_even4.ang"), true, 7).ok);
  EXPECT_EQ(rec.Positions(7), (std::vector<int>{0, 10, 20, 30, 40, 50, 60, 70, 80, 90}));

  // Without a handle nothing is posted, but pending messages still run.
  rec.posted.clear();
  rec.processCount = 0;
  SetPumpInterval(std::chrono::milliseconds(0));
  ASSERT_TRUE(
      Load(TempFile("p100.ang", std::string(kNickel) + Grid(1, 1, 1) + Point()), true, 0).ok);
  EXPECT_TRUE(rec.posted.empty());
  EXPECT_GT(rec.processCount, 0);
  SetPumpInterval(std::chrono::milliseconds(25));
}

// Every malformed file raises an error naming the file, the line and what was
// wrong; the map is never complete afterwards.
TEST(AngReader, MalformedFilesRaiseClearErrors) {
  const std::string good = Point();
  const std::string head = std::string(kNickel) + Grid(2, 2, 2);
  const int d = kSquare2x2FirstDataLine;
  struct Case {
    const char* name;
    std::string text;
    bool GetBC;
    int64_t line;  // 0: the file as a whole
    std::string message;
  } cases[] = {
      {"bad x", Square2x2({good, good, Point("0.1 0.2 0.3", "1.2.3 0 1000 0.5 1"), good}), true,
       d + 2, "x: '1.2.3' is not a valid floating point value"},
      {"seven words", Square2x2({"0.1 0.2 0.3 0 0 100 0.5\n", good, good, good}), true, d,
       "data line has 7 words, 8 needed"},
      {"4pi, five words, band contrast",
       Square2x2({good, good, good, "12.56637 12.56637 12.56637 0 0\n"}), true, d + 3,
       "data line has 5 words, 6 needed"},
      {"blank line", Square2x2({good, " \t \r\n", good, good}), true, d + 1,
       "data line has 0 words, 5 needed"},
      {"image quality", Square2x2({good, Point("0 0 0", "0 0 high 0.5 1"), good, good}), true,
       d + 1, "image quality: 'high' is not a valid floating point value"},
      {"confidence index", Square2x2({good, Point("0 0 0", "0 0 100 x 1"), good, good}), true,
       d + 1, "confidence index: 'x' is not a valid floating point value"},
      {"a column missing", Square2x2({good, "0 0 0 0 0 100 0.5 0 1\n", good, good}), true, d + 1,
       "data line has 9 words, but the first data line (line 11) has 10"},
      {"a column added", Square2x2({good, good, good, "0 0 0 0 0 100 0.5 0 1 1 7\n"}), true, d + 3,
       "data line has 11 words"},
      {"no data", head, true, 0, "needs 4 data lines from line 11 on, but the 0 bytes"},
      {"step X", std::string(kNickel) + "# GRID: SqrGrid\n# XSTEP: abc\n", true, 5,
       "step X: ' abc' is not a valid floating point value"},
      {"ends before step Y", std::string(kNickel) + "# GRID: SqrGrid\n# XSTEP: 1\n", true, 0,
       "the file ends at line 5, before its step Y line"},
      {"NCOLS_ODD trailing blank",
       std::string(kNickel) + "# GRID: SqrGrid\n# XSTEP: 1\n# YSTEP: 1\n# NCOLS_ODD: 2 \n", true, 7,
       "NCOLS_ODD: ' 2 ' is not a valid integer value"},
      {"no NCOLS_ODD line",
       std::string(kNickel) + "# GRID: SqrGrid\n# XSTEP: 1\n# YSTEP: 1\n" + good + good, true, 8,
       "no \"# NCOLS_ODD:\" line before the end of the file (the last line read stands for it): "
       "NCOLS_ODD"},
      {"negative rows", std::string(kNickel) + Grid(2, 2, -2) + good, true, 0,
       "grid of 2 x -2 cells"},
      {"cells and a row of top neighbours past 2^31 - 1",
       std::string(kNickel) + Grid(46341, 5, 46340) + good, true, 0,
       "46341 x 46340 cells, more than the 2147483647 a map can hold"},
      {"no columns, absurd height", std::string(kNickel) + Grid(0, 0, 2000000000), true, 0,
       "grid of 0 x 2000000000 cells is larger than the"},
      {"one-column hexagonal grid without a first line",
       std::string(kNickel) + Grid(0, 1, 2, "HexGrid") + good + good, true, 0, "one column wide"},
      {"phase count", "# Phase one\n", true, 1, "phase count: 'one' is not a valid integer value"},
      {"negative phase count", "# Phase -1\n", true, 1, "phase count -1 is negative"},
      {"no header", good + good, true, 2, "no \"# Phase\" line"},
      {"short lattice line", "# Phase 1\n# MaterialName X\n# LatticeConstants 1 1 1 90 90\n", true,
       3, "lattice constants: the line has 7 words, 8 needed"},
      {"bad lattice constant", "# Phase 1\n# MaterialName X\n# LatticeConstants 1 1x 1 90 90 90\n",
       true, 3, "lattice constant b: '1x' is not a valid floating point value"},
      {"phase blocks run out",
       "# Phase 2000000000\n# MaterialName X\n# LatticeConstants 1 1 1 90 90 90\n", true, 0,
       "the file ends at line 3, before its lattice constants line"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const std::string path = TempFile("bad.ang", c.text);
    TEBSDMap map;
    try {
      map.Read(path, 0, c.GetBC, false);
      ADD_FAILURE() << "no error";
    } catch (const AngFormatError& e) {
      const std::string what = e.what();
      EXPECT_EQ(what.rfind("\"" + path + "\"", 0), 0u) << what;
      EXPECT_NE(what.find(c.message), std::string::npos) << what;
      EXPECT_EQ(e.line, c.line) << what;
      if (c.line > 0) {
        EXPECT_NE(what.find(", line " + std::to_string(c.line) + ": "), std::string::npos) << what;
      }
    }
    EXPECT_FALSE(map.Complete);
  }
}

// A phase number beyond the phase list (or below -1) never indexes it.
TEST(AngReader, UnknownPhaseNumbersAreKeptButCompareWithNothing) {
  const std::string text =
      "# Phase 2\n# MaterialName A\n# LatticeConstants 3 3 5 90 90 120\n"
      "# MaterialName B\n# LatticeConstants 3 3 3 90 90 90\n" +
      Grid(3, 3, 2) + Point("0.1 0.2 0.3", "0 0 100 0.5 2147483647 1 1") +
      Point("0.1 0.2 0.3", "0 0 100 0.5 2147483647 1 1") +
      Point("0.1 0.2 0.3", "0 0 100 0.5 -2147483648 1 1") +
      Point("0.1 0.2 0.3", "0 0 100 0.5 3 1 1") + Point("0.1 0.2 0.3", "0 0 100 0.5 2 1 1") +
      Point("0.1 0.2 0.3", "0 0 100 0.5 2 1 1");
  auto l = Load(TempFile("unknown.ang", text));
  ASSERT_TRUE(l.ok);
  EXPECT_EQ(l.map.PhaseID, (std::vector<int32_t>{2147483647, 2147483647, INT32_MIN, 3, 2, 2}));
  for (int i = 0; i < 4; ++i) {
    EXPECT_EQ(l.map.MisL[i], -1.0) << i;
    EXPECT_EQ(l.map.MisT[i], -1.0) << i;
    EXPECT_EQ(l.map.G[i], Expected(0.1, 0.2, 0.3)) << i;
  }
  EXPECT_EQ(l.map.MisL[5], 0.0);
  EXPECT_EQ(l.map.MisT[4], -1.0);
}

// Real maps from other programs, end to end.
TEST(AngReader, RealHexagonalMagnesiumMap) {
  auto l = Load(DataFile("mtexws_scan3.ang"));
  ASSERT_TRUE(l.ok);
  const TEBSDMap& m = l.map;
  EXPECT_FALSE(m.square);
  EXPECT_EQ(m.ncol_odd, 125);
  EXPECT_EQ(m.ncol_even, 124);
  EXPECT_EQ(m.XCells, 125);
  EXPECT_EQ(m.YCells, 143);
  EXPECT_EQ(m.stepX, 10.0);
  EXPECT_EQ(m.stepY, 8.660254);
  ASSERT_EQ(m.ListPhase.size(), 1u);
  EXPECT_EQ(m.ListPhase[0].Name, "Magnesium");
  EXPECT_EQ(m.ListPhase[0].LaueGroup, 9);
  EXPECT_EQ(m.ListPhase[0].a, 3.2f);
  EXPECT_EQ(m.ListPhase[0].c, 5.2f);
  EXPECT_EQ(m.ListPhase[0].gamma, 120.0f);
  const size_t n = 125 * 143;
  ASSERT_EQ(m.PhaseID.size(), n);
  EXPECT_EQ(std::count(m.PhaseID.begin(), m.PhaseID.end(), 1), static_cast<long>(n));
  // First line: 4.98618 2.88063 4.10830 ... IQ 1758.5.
  EXPECT_EQ(m.G[0], Expected(4.98618, 2.88063, 4.10830 + kAngHexShift));
  EXPECT_EQ(m.BC[0], 113);
  // Odd rows have 124 lines: their last cell repeats the one to its left.
  for (int y = 1; y < 143; y += 2) {
    const int s = m.GetIndex(124, y);
    ASSERT_EQ(m.G[s], m.G[s - 1]) << y;
    ASSERT_EQ(m.BC[s], 0) << y;
    ASSERT_EQ(m.MisL[s], 0.0) << y;
  }
  EXPECT_NE(m.BC[m.GetIndex(124, 2)], 0);
  // Borders and the extra entries.
  for (int y = 0; y < 143; ++y) ASSERT_EQ(m.MisL[m.GetIndex(0, y)], -1.0);
  for (int x = 0; x < 125; ++x) ASSERT_EQ(m.MisT[x], -1.0);
  EXPECT_EQ(m.MisL[n], -1.0);
  for (size_t i = n; i < n + 125; ++i) ASSERT_EQ(m.MisT[i], -1.0);
  for (size_t i = 0; i < n; ++i) {
    ASSERT_LE(m.MisL[i], 3.1416);
    ASSERT_LE(m.MisT[i], 3.1416);
  }
}

TEST(AngReader, RealMapWithEveryPointUnindexed) {
  auto l = Load(DataFile("ebsdlib_Test_1.ang"));
  ASSERT_TRUE(l.ok);
  EXPECT_EQ(l.map.XCells, 40);
  EXPECT_EQ(l.map.YCells, 4);
  ASSERT_EQ(l.map.ListPhase.size(), 1u);
  EXPECT_EQ(l.map.ListPhase[0].Name, "Nickel");
  EXPECT_EQ(l.map.ListPhase[0].LaueGroup, 11);
  EXPECT_EQ(l.map.PhaseID, std::vector<int32_t>(160, 0));
  EXPECT_EQ(l.map.BC, std::vector<uint8_t>(160, 0));
  for (double v : l.map.MisL) ASSERT_EQ(v, -1.0);
  for (double v : l.map.MisT) ASSERT_EQ(v, -1.0);
}

TEST(AngReader, RealMalformedMapsAreRefused) {
  struct Case {
    const char* file;
    int64_t line;
    const char* message;
  } cases[] = {
      // Truncated after 88 of 160 points; its last line holds one blank.
      {"ebsdlib_ShortFile.ang", 121, "data line has 0 words, 5 needed"},
      // The header claims 140 x 160 points at 0.1, the file holds 35 x 40.
      {"mtex_S00.ANG", 0, "grid of 140 x 160 cells needs 22400 data lines from line 33 on"},
      // No "# Phase" line at all: the last line (no line end) stands for it.
      {"mtex_ACOM.ang", 240, "no \"# Phase\" line before the end of the file"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.file);
    TEBSDMap map;
    try {
      map.Read(DataFile(c.file), 0, true, false);
      ADD_FAILURE() << "no error";
    } catch (const AngFormatError& e) {
      EXPECT_NE(std::string(e.what()).find(c.message), std::string::npos) << e.what();
      EXPECT_EQ(e.line, c.line) << e.what();
    }
    EXPECT_FALSE(map.Complete);
  }
}

// A synthetic map written as an .ang file loads back as the map itself: same
// phases, the same pairs without a misorientation, and angles equal up to the
// five decimals of the file.
TEST(AngReader, SyntheticMapRoundTrip) {
  const auto s = bench::MakeSyntheticMap(48, 36, bench::WithOpenBoundaries());
  const std::string path = TempFile("synthetic.ang", bench::SyntheticAngText(s));
  auto l = Load(path);
  ASSERT_TRUE(l.ok);
  TEBSDMap ref;
  bench::FillMap(ref, s);
  EXPECT_EQ(l.map.PhaseID, ref.PhaseID);
  ASSERT_EQ(l.map.MisL.size(), ref.MisL.size());
  ASSERT_EQ(l.map.MisT.size(), ref.MisT.size());
  int compared = 0;
  for (size_t i = 0; i < ref.MisL.size(); ++i) {
    ASSERT_EQ(l.map.MisL[i] == -1.0, ref.MisL[i] == -1.0) << i;
    ASSERT_NEAR(l.map.MisL[i], ref.MisL[i], 1e-3) << i;
    compared += ref.MisL[i] > 0.1 ? 1 : 0;
  }
  for (size_t i = 0; i < ref.MisT.size(); ++i) {
    ASSERT_EQ(l.map.MisT[i] == -1.0, ref.MisT[i] == -1.0) << i;
    ASSERT_NEAR(l.map.MisT[i], ref.MisT[i], 1e-3) << i;
  }
  EXPECT_GT(compared, 50);  // grain boundaries are among the compared pairs
  for (size_t i = 0; i < ref.BC.size(); ++i) ASSERT_NEAR(l.map.BC[i], ref.BC[i], 1) << i;
}

// The data-line splitter gives exactly the words of SplitDelimited.
TEST(AngReader, SplitWordsMatchesSplitDelimited) {
  const std::string lines[] = {
      "",
      "   ",
      "a",
      " 1 2\t3  4\r",
      "1 2 3 4 5 6 7 8 9 10 11",
      "\x01x\x1fy\x7fz \xe9t\xff",
      "\"quoted word\" 2 3",
      "1 \"a \"\"b\"\" c\" 3 \"\" 5",
      "1 2\"x y\" 3",
      "1 2 \"unclosed 3 4",
      "1\"\"2 3",
      std::string("1 2\0 3 4", 8),
      std::string("1 2 3 4 5 6 7 8 9\0", 18),
      "\"a\"\"b\"c d",
  };
  std::vector<std::string> scratch;
  for (const auto& line : lines) {
    std::vector<std::string> want;
    SplitDelimited(' ', line, want);
    for (int max : {3, 8}) {
      std::string_view words[8];
      const int n = SplitWords(line, words, max, scratch);
      ASSERT_EQ(n, std::min<int>(max, static_cast<int>(want.size()))) << line;
      for (int k = 0; k < n; ++k) EXPECT_EQ(words[k], want[k]) << line << " word " << k;
    }
  }
}

// The fast number path accepts the same words as ParseFloat and gives the
// same bits.
TEST(AngReader, ParseDecimalMatchesParseFloat) {
  std::vector<std::string> words = {
      "0",
      "-0",
      "+0",
      "0.0",
      "-0.00000",
      "1",
      "12.56637",
      "-1.000",
      "1.",
      ".5",
      "-.5",
      "+.5",
      ".",
      "-",
      "+",
      "",
      "1e5",
      "1E-5",
      "1e",
      "1.5.2",
      "0x10",
      "inf",
      "nan",
      "1,5",
      " 1",
      "1 ",
      "--1",
      "+-1",
      "9007199254740992",
      "9007199254740993",
      "9007199254740993.0",
      "1234567890123456789",
      "12345678901234567890",
      "0.1234567890123456789",
      "0.12345678901234567890",
      "0000000000000000000001.5",
      "99999999999999999.99",
      "1e400",
      "1e-400",
      "4.9e-324",
      "1.7976931348623157e308",
      "0.3",
      "2.675",
      "1.0000000000000002",
  };
  std::mt19937_64 rng(7);
  for (int i = 0; i < 20000; ++i) {
    std::string w;
    if (rng() % 4 == 0) w += rng() % 2 ? '-' : '+';
    const int intDigits = static_cast<int>(rng() % 12), fracDigits = static_cast<int>(rng() % 14);
    for (int k = 0; k < intDigits; ++k) w += static_cast<char>('0' + rng() % 10);
    if (fracDigits > 0 || rng() % 8 == 0) w += '.';
    for (int k = 0; k < fracDigits; ++k) w += static_cast<char>('0' + rng() % 10);
    words.push_back(w);
  }
  for (const auto& w : words) {
    double a = 42, b = 42;
    const bool okA = ParseDecimal(w, a), okB = ParseFloat(w, b);
    ASSERT_EQ(okA, okB) << "'" << w << "'";
    if (okA) {
      ASSERT_EQ(std::memcmp(&a, &b, sizeof a), 0) << "'" << w << "' " << a << " " << b;
    }
  }
}
