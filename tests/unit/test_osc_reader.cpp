// The EDAX .osc reader: the real scan against its .ang export, and the
// header variants it refuses.
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>

#include "io/formats.h"
#include "io/osc/osc_reader.h"
#include "test_detect_support.h"

using namespace tavrel;
namespace fs = std::filesystem;

namespace {

const std::string kData = TAVREL_TEST_DATA;

// Looks for the shared data directory three and then four levels above the test data directory,
// and returns an empty string when neither holds the file, which the tests below turn into a skip.
std::string SharedData(const std::string& name) {
  for (const char* up : {"/../../../shared/data/", "/../../../../shared/data/"})
    if (fs::exists(kData + up + name)) return kData + up + name;
  return {};
}

std::string Slurp(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  return std::string((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
}

// Parses the bytes as if read from "x.osc" and returns the exception's message, or an empty string
// when the reader accepts them; the fixed name is why every refusal must begin with "x.osc: ".
std::string Refusal(const std::string& bytes) {
  TEBSDMap m;
  m.filename = "x.osc";
  try {
    ReadOscBytes(m, bytes, LoadOptions{});
  } catch (const std::exception& e) {
    return e.what();
  }
  return "";
}

}  // namespace

TEST(OscReader, SameMapAsTheAngOfTheSameScan) {
  const std::string osc = SharedData("mtexws_scan3.osc");
  if (osc.empty()) GTEST_SKIP() << "no mtexws_scan3.osc beside the checkout";
  LoadOptions o;
  o.imageQuality = true;
  TEBSDMap a, b;
  LoadMapFile(a, osc, o);
  LoadMapFile(b, kData + "/mtexws_scan3.ang", o);
  ASSERT_EQ(a.XCells, b.XCells);
  ASSERT_EQ(a.YCells, b.YCells);
  EXPECT_EQ(a.grid, GridType::kHexagonal);
  EXPECT_EQ(a.square, b.square);
  EXPECT_EQ(a.ncol_odd, b.ncol_odd);
  EXPECT_EQ(a.ncol_even, b.ncol_even);
  EXPECT_NEAR(a.stepX, b.stepX, 1e-6);
  EXPECT_NEAR(a.stepY, b.stepY, 1e-6);
  ASSERT_EQ(a.ListPhase.size(), 1u);
  EXPECT_EQ(a.ListPhase[0].Name, b.ListPhase[0].Name);
  EXPECT_EQ(a.ListPhase[0].LaueGroup, 9);
  EXPECT_EQ(a.PhaseID, b.PhaseID);
  // The .ang rounds angles to 5 decimals, IQ to 1 and CI to 3.
  double worst = 0;
  // Both loops run over a's sizes and index b alike, relying on the cell counts asserted equal
  // above.
  for (size_t i = 0; i < a.MisL.size(); ++i)
    worst = std::max(worst, std::fabs(a.MisL[i] - b.MisL[i]));
  for (size_t i = 0; i < a.MisT.size(); ++i)
    worst = std::max(worst, std::fabs(a.MisT[i] - b.MisT[i]));
  EXPECT_LE(worst, 2e-5);
  // 0.051 allows the 0.05 rounding of a one-decimal IQ plus a little float slack.
  for (size_t i = 0; i < a.IQ.size(); ++i) EXPECT_NEAR(a.IQ[i], b.IQ[i], 0.051) << i;
  using detect_test::Detect;
  // Grain detection on both maps must give identical grain ids, so the small orientation
  // differences never move a boundary.
  const detect_test::Detection ga = Detect(a, 5, 5), gb = Detect(b, 5, 5);
  ASSERT_TRUE(ga.ok && gb.ok);
  EXPECT_EQ(ga.ids, gb.ids);
}

TEST(OscReader, RefusesHeadersItDoesNotKnow) {
  const std::string osc = SharedData("mtexws_scan3.osc");
  if (osc.empty()) GTEST_SKIP() << "no mtexws_scan3.osc beside the checkout";
  const std::string good = Slurp(osc);
  // The untouched file must load, so each refusal below comes from its own change alone.
  ASSERT_EQ(Refusal(good), "");
  // `s` is taken by value, so each case patches a fresh copy of `good`; `memcpy` writes `v` in
  // host byte order.
  auto put32 = [](std::string s, size_t at, uint32_t v) {
    std::memcpy(&s[at], &v, 4);
    return s;
  };
  // Each case pairs damaged bytes with a fragment its refusal message must contain.
  struct Case {
    std::string bytes;
    const char* says;
  } cases[] = {
      {good.substr(0, 20), "too short for an .osc file"},
      {put32(good, 1992, 0), "no phase block marker"},
      {put32(good, 6312, 0), "no data block marker"},
      {put32(good, 2000, 6000), "gives the data block at byte 6000"},
      {put32(good, 2008, 2), "2 phases in a phase block of 4300 bytes"},
      {put32(good, 24, 17803), "is not a whole number of records for 17803 points"},
      {put32(good, 20, 150), "151 rows of at most 125"},
      {put32(good, 16, 200), "rows of 125 and 124 points by their positions"},
      {good.substr(0, 700000), "is not a whole number of records"},
  };
  for (const auto& c : cases) {
    const std::string what = Refusal(c.bytes);
    // `rfind` from position 0 matches only a prefix, so this checks that the message starts with
    // the file name.
    EXPECT_EQ(what.rfind("x.osc: ", 0), 0u) << what;
    EXPECT_NE(what.find(c.says), std::string::npos) << c.says << " | " << what;
  }
}
