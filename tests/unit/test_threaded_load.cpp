// Loading on several threads gives the map of one thread, bit for bit, and
// the first error of a malformed file with the message of one thread: real
// maps, generated maps of all three formats, and windows small enough that
// every seam between windows and chunks is crossed many times. Grain
// detection in bands of rows gives the grain numbers, closed edges and
// callbacks of one thread, and the commands' results and pictures are the
// same on every thread count.
#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cmath>
#include <cstring>
#include <filesystem>
#include <limits>
#include <stdexcept>
#include <string>
#include <string_view>
#include <thread>
#include <utility>
#include <vector>

#include "base/thread_team.h"
#include "grains/detection.h"
#include "io/formats.h"
#include "png_test_decode.h"
#include "synthetic_ang.h"
#include "synthetic_map.h"
#include "test_detect_support.h"
#include "test_project_fixture.h"
#include "test_support.h"

namespace tavrel {
namespace {

using testing::ProjectDir;
using testing::Replaced;
using testing::RunCli;
using testing::Slurp;
using testing::Spit;

struct Loaded {
  TEBSDMap map;
  std::string error;  // what() of the load's exception, empty when it loaded
};

Loaded Load(const std::string& path, int threads, size_t window = 0) {
  Loaded out;
  LoadOptions options;
  options.threads = threads;
  options.window = window;
  options.imageQuality = true;
  options.bandSlope = true;
  options.resolveLaue = [](const std::string&) { return 1; };
  try {
    LoadMapFile(out.map, path, options);
  } catch (const MapRefused& e) {
    out.error = std::string(e.what()) + " / " + e.reason;
  } catch (const std::exception& e) {
    out.error = e.what();
  }
  return out;
}

template <typename T>
bool SameBits(const std::vector<T>& a, const std::vector<T>& b) {
  return a.size() == b.size() &&
         (a.empty() || std::memcmp(a.data(), b.data(), a.size() * sizeof(T)) == 0);
}

void ExpectSameMap(const TEBSDMap& a, const TEBSDMap& b, const std::string& what) {
  EXPECT_EQ(a.XCells, b.XCells) << what;
  EXPECT_EQ(a.YCells, b.YCells) << what;
  EXPECT_EQ(a.ListPhase.size(), b.ListPhase.size()) << what;
  EXPECT_TRUE(SameBits(a.PhaseID, b.PhaseID)) << what;
  EXPECT_TRUE(SameBits(a.G, b.G)) << what;
  EXPECT_TRUE(SameBits(a.MisL, b.MisL)) << what;
  EXPECT_TRUE(SameBits(a.MisT, b.MisT)) << what;
  EXPECT_TRUE(SameBits(a.BC, b.BC)) << what;
  EXPECT_TRUE(SameBits(a.BS, b.BS)) << what;
  EXPECT_TRUE(SameBits(a.IQ, b.IQ)) << what;
  EXPECT_EQ(a.Complete, b.Complete) << what;
}

// Every thread count and window size against one thread with the default
// window; returns the one-thread load.
Loaded ExpectSameOnAllThreads(const std::string& path) {
  Loaded one = Load(path, 1);
  for (const int threads : {1, 2, 3, 8}) {
    for (const size_t window : {size_t{0}, size_t{1000}, size_t{65536}}) {
      const std::string what =
          path + " on " + std::to_string(threads) + " threads, window " + std::to_string(window);
      const Loaded other = Load(path, threads, window);
      EXPECT_EQ(other.error, one.error) << what;
      if (one.error.empty() && other.error.empty()) ExpectSameMap(one.map, other.map, what);
    }
  }
  return one;
}

// The synthetic map as a hexagonal grid whose odd rows are one point short.
std::string HexText(const std::string& square, int32_t nx) {
  std::string text = Replaced(square, "# GRID: SqrGrid", "# GRID: HexGrid");
  text = Replaced(text, "# NCOLS_EVEN: " + std::to_string(nx),
                  "# NCOLS_EVEN: " + std::to_string(nx - 1));
  std::string out;
  size_t at = 0;
  int64_t data = 0;
  while (at < text.size()) {
    const size_t nl = text.find('\n', at);
    const std::string_view line(text.data() + at, nl - at + 1);
    at = nl + 1;
    if (line[0] == '#') {
      out += line;
      continue;
    }
    const int64_t y = data / nx, x = data % nx;
    ++data;
    if (y % 2 == 1 && x == nx - 1) continue;
    out += line;
  }
  return out;
}

// The line (from 1) where data line k (from 0) of an ANG text is.
int64_t AngLineOf(const std::string& text, int64_t k) {
  int64_t header = 0;
  for (size_t at = 0; text[at] == '#'; at = text.find('\n', at) + 1) ++header;
  return header + 1 + k;
}

// The offset of data line k of an ANG text.
size_t LineStart(const std::string& text, int64_t k) {
  size_t at = 0;
  for (int64_t line = 1; line < AngLineOf(text, k); ++line) at = text.find('\n', at) + 1;
  return at;
}

// Replaces the first word of data line k of an ANG text with `word`.
std::string WithBadWord(std::string text, int64_t k, const std::string& word) {
  size_t at = text.find_first_not_of(' ', LineStart(text, k));
  text.replace(at, text.find(' ', at) - at, word);
  return text;
}

// Replaces data line k of an ANG text with `line`.
std::string WithLine(std::string text, int64_t k, const std::string& line) {
  const size_t at = LineStart(text, k);
  text.replace(at, text.find('\n', at) - at, line);
  return text;
}

// The team raises the exception of the lowest failing task, even when later
// tasks fail first, and runs every task exactly once otherwise; a team of one
// runs them in order on the caller.
TEST(ThreadTeam, RaisesTheLowestFailingTaskAndRunsEachTaskOnce) {
  for (const int threads : {1, 2, 3, 8}) {
    ThreadTeam team(threads);
    std::vector<std::atomic<int>> runs(1000);
    team.Run(1000, [&](int64_t k) { ++runs[static_cast<size_t>(k)]; });
    for (const auto& r : runs) EXPECT_EQ(r.load(), 1) << threads;
    for (int round = 0; round < 3; ++round) {
      try {
        team.Run(64, [&](int64_t k) {
          if (k == 3) std::this_thread::sleep_for(std::chrono::milliseconds(20));
          if (k >= 3) throw std::runtime_error(std::to_string(k));
        });
        ADD_FAILURE() << "nothing raised";
      } catch (const std::runtime_error& e) {
        EXPECT_STREQ(e.what(), "3") << threads;
      }
    }
  }
}

// Every map file of the test data and the examples, where they are.
std::vector<std::string> RealMapFiles() {
  std::vector<std::string> files;
  // The shared real maps beside the checkout, where they are.
  for (const char* folder : {TAVREL_TEST_DATA, TAVREL_TEST_DATA "/ang", TAVREL_TEST_DATA "/ctf",
                             TAVREL_EXAMPLES, TAVREL_TEST_DATA "/../../../shared/data"}) {
    if (!std::filesystem::is_directory(folder)) continue;
    for (const auto& e : std::filesystem::directory_iterator(folder)) {
      const std::string ext = e.path().extension().string();
      if (ext == ".ang" || ext == ".ANG" || ext == ".ctf" || ext == ".cpr")
        files.push_back(e.path().string());
    }
  }
  return files;
}

// Detection on 2, 3 and 8 threads against one thread: the same grain
// numbers and counters, the same calls in the same order when the callbacks
// must come in fill order, and the same calls in row order otherwise. At
// closing angles below, at and above the detection angle. Returns the number
// of grains of the first case.
int32_t ExpectSameDetectionOnAllThreads(const TEBSDMap& map, const std::string& what) {
  int32_t grains = -1;
  for (const auto& [angle, close] : {std::pair{3.0, 0.0}, {3.0, 3.0}, {5.0, 2.0}, {1.0, 20.0}}) {
    const detect_test::Detection one = detect_test::Detect(map, angle, close);
    if (!one.ok) {
      ADD_FAILURE() << what << ": detection failed";
      continue;
    }
    if (grains < 0) grains = one.stats.grains;
    auto sorted = [](auto v) {
      std::sort(v.begin(), v.end());
      return v;
    };
    const auto pixels = sorted(one.rec.pixels);
    const auto edges = sorted(one.rec.edges);
    for (const int threads : {2, 3, 8}) {
      for (const bool anyOrder : {false, true}) {
        grains::TDetectOptions options;
        options.threads = threads;
        options.callbacksInAnyOrder = anyOrder;
        const detect_test::Detection other = detect_test::Detect(map, angle, close, options);
        const std::string at = what + " at " + std::to_string(angle) + "/" + std::to_string(close) +
                               " on " + std::to_string(threads) + " threads" +
                               (anyOrder ? ", calls in any order" : "");
        EXPECT_TRUE(other.ok) << at;
        EXPECT_TRUE(SameBits(other.ids, one.ids)) << at;
        EXPECT_EQ(other.stats.grains, one.stats.grains) << at;
        EXPECT_EQ(other.stats.provisionalRegions, one.stats.provisionalRegions) << at;
        EXPECT_EQ(other.stats.openBoundaries, one.stats.openBoundaries) << at;
        EXPECT_EQ(other.stats.searches, one.stats.searches) << at;
        EXPECT_EQ(other.stats.nodesSettled, one.stats.nodesSettled) << at;
        if (anyOrder) {
          EXPECT_EQ(sorted(other.rec.pixels), pixels) << at;
          EXPECT_EQ(sorted(other.rec.edges), edges) << at;
        } else {
          EXPECT_EQ(other.rec.pixels, one.rec.pixels) << at;
          EXPECT_EQ(other.rec.edges, one.rec.edges) << at;
        }
      }
    }
  }
  return grains;
}

class ThreadedLoad : public ::testing::Test {
 protected:
  static void SetUpTestSuite() {
    const bench::SyntheticMap m = bench::MakeSyntheticMap(157, 131, bench::WithOpenBoundaries());
    square_ = new std::string(bench::SyntheticAngText(m, 0.5));
  }
  static void TearDownTestSuite() { delete square_; }
  static const std::string& Square() { return *square_; }

  ProjectDir dir_;
  static std::string* square_;
};
std::string* ThreadedLoad::square_ = nullptr;

TEST_F(ThreadedLoad, RealMapsAreTheSameOnEveryThreadCount) {
  const std::vector<std::string> files = RealMapFiles();
  ASSERT_GE(files.size(), 12u);
  int loaded = 0;
  for (const std::string& f : files) loaded += ExpectSameOnAllThreads(f).error.empty() ? 1 : 0;
  EXPECT_GE(loaded, 10);
}

// ReadMap gives the map LoadMapFile loads, and refuses as it does.
TEST_F(ThreadedLoad, ReadMapGivesTheLoadedMap) {
  for (const std::string& path : {std::string(TAVREL_EXAMPLES "/nickel.cpr"),
                                  std::string(TAVREL_TEST_DATA "/mtexws_scan3.ang"),
                                  std::string(TAVREL_TEST_DATA "/defdap-io_testDataEBSD.ctf")}) {
    const Loaded loaded = Load(path, 2);
    ASSERT_TRUE(loaded.error.empty()) << loaded.error;
    LoadOptions options;
    options.threads = 2;
    options.imageQuality = true;
    options.bandSlope = true;
    options.resolveLaue = [](const std::string&) { return 1; };
    const TEBSDMap map = ReadMap(path, options);
    ExpectSameMap(map, loaded.map, path);
    EXPECT_EQ(map.filename, path);
    EXPECT_TRUE(map.Complete);
  }
  const std::string missing = TAVREL_TEST_DATA "/no such map.ang";
  const Loaded refused = Load(missing, 1);
  try {
    ReadMap(missing);
    ADD_FAILURE() << "no error";
  } catch (const MapRefused& e) {
    EXPECT_EQ(std::string(e.what()) + " / " + e.reason, refused.error);
  }
}

TEST_F(ThreadedLoad, GeneratedMapsOfAllFormatsAreTheSame) {
  // Square and hexagonal ANG grids (with cells that repeat their left
  // neighbour), the same map as CTF, and the sample project tiled three times
  // (large enough for its records to be decoded on several threads).
  const std::string sqr = dir_ / "sqr.ang", hex = dir_ / "hex.ang", ctf = dir_ / "sqr.ctf";
  Spit(sqr, Square());
  Spit(hex, HexText(Square(), 157));
  Loaded a = ExpectSameOnAllThreads(sqr);
  ASSERT_EQ(a.error, "");
  EXPECT_EQ(a.map.Cells(), 157 * 131);
  // A header longer than the first window the reader tries (1 MiB): it is
  // read again from larger ones, and the map is the same.
  const std::string longHeader = dir_ / "long.ang";
  Spit(longHeader, "# " + std::string(3 << 19, 'x') + "\n" + Square());
  const Loaded l = ExpectSameOnAllThreads(longHeader);
  ASSERT_EQ(l.error, "");
  ExpectSameMap(a.map, l.map, "a long header");
  const Loaded h = ExpectSameOnAllThreads(hex);
  ASSERT_EQ(h.error, "");
  // A repeated cell is its left neighbour.
  EXPECT_EQ(std::memcmp(&h.map.G[157 + 156], &h.map.G[157 + 155], sizeof(TQuat)), 0);
  SaveMapFile(a.map, ctf, {});
  ASSERT_GT(std::filesystem::file_size(ctf), size_t{1} << 20);  // read block by block
  const Loaded c = ExpectSameOnAllThreads(ctf);
  ASSERT_EQ(c.error, "");
  EXPECT_TRUE(SameBits(c.map.PhaseID, a.map.PhaseID));

  std::string cpr = Slurp(testing::kNickelCpr);
  cpr = Replaced(cpr, "yCells=243", "yCells=729");
  const std::string crc = Slurp(TAVREL_EXAMPLES "/nickel.crc");
  const Loaded p = ExpectSameOnAllThreads(dir_.Project("tiled", cpr, crc + crc + crc));
  ASSERT_EQ(p.error, "");
  EXPECT_EQ(p.map.Cells(), 359 * 729);
}

TEST_F(ThreadedLoad, TheFirstErrorOfTheFileIsReported) {
  const int64_t rows = 131, nx = 157;
  struct Case {
    std::string name, text;
    int64_t line;  // the line the message must name
  };
  const int64_t early = nx * 40 + 3, late = nx * 100 + 7;
  std::string truncated = Square();
  truncated.resize(truncated.size() - 79 * 500);
  truncated.resize(truncated.rfind('\n') + 1);
  const std::vector<Case> cases = {
      {"two bad numbers", WithBadWord(WithBadWord(Square(), late, "x1"), early, "y2"),
       AngLineOf(Square(), early)},
      {"bad number then short line", WithLine(WithBadWord(Square(), early, "1.5e"), late, "1 2"),
       AngLineOf(Square(), early)},
      {"a line without words in the last window", WithLine(Square(), rows * nx - 2, "   "),
       AngLineOf(Square(), rows * nx - 2)},
      {"the file ends early", truncated, 0},
  };
  for (const Case& c : cases) {
    const std::string path = dir_ / "bad.ang";
    Spit(path, c.text);
    const Loaded one = ExpectSameOnAllThreads(path);
    ASSERT_NE(one.error, "") << c.name;
    if (c.line > 0)
      EXPECT_NE(one.error.find("line " + std::to_string(c.line) + ":"), std::string::npos)
          << c.name << ": " << one.error;
    else
      EXPECT_NE(one.error.find("the file ends after"), std::string::npos) << one.error;
  }

  // CTF: two bad rows, the earlier one is reported.
  Spit(dir_ / "ok.ang", Square());
  Loaded a = Load(dir_ / "ok.ang", 1);
  ASSERT_EQ(a.error, "");
  const std::string ctfPath = dir_ / "ok.ctf";
  SaveMapFile(a.map, ctfPath, {});
  std::string ctf = Slurp(ctfPath);
  const auto rowStart = [&](int64_t row) {
    size_t at = ctf.find("\nPhase\t") + 1;
    for (int64_t k = 0; k <= row; ++k) at = ctf.find('\n', at) + 1;
    return at;
  };
  ctf.insert(rowStart(15000), "z");
  ctf.insert(rowStart(9000), "q");
  Spit(dir_ / "bad.ctf", ctf);
  const Loaded bad = ExpectSameOnAllThreads(dir_ / "bad.ctf");
  EXPECT_NE(bad.error.find("'q"), std::string::npos) << bad.error;

  // A project with angles that are not finite at two points.
  std::string crc = Slurp(TAVREL_EXAMPLES "/nickel.crc");
  std::string cpr = Slurp(testing::kNickelCpr);
  const float nan = std::numeric_limits<float>::quiet_NaN();
  for (const int64_t point : {80000, 30001}) {
    // Records of 25 bytes: the phase, then Euler1..3 as floats.
    std::memcpy(&crc[static_cast<size_t>(point * 25 + 1)], &nan, 4);
    std::memcpy(&crc[static_cast<size_t>(point * 25 + 5)], &nan, 4);
    std::memcpy(&crc[static_cast<size_t>(point * 25 + 9)], &nan, 4);
    crc[static_cast<size_t>(point * 25)] = 1;
  }
  const Loaded p = ExpectSameOnAllThreads(dir_.Project("nan", cpr, crc));
  EXPECT_NE(p.error.find("point 30001 "), std::string::npos) << p.error;
}

TEST_F(ThreadedLoad, DetectionIsTheSameOnEveryThreadCount) {
  int detected = 0;
  for (const std::string& f : RealMapFiles()) {
    const Loaded one = Load(f, 1);
    if (!one.error.empty() || one.map.Cells() == 0) continue;
    ExpectSameDetectionOnAllThreads(one.map, f);
    ++detected;
  }
  EXPECT_GE(detected, 10);
  // Generated square and hexagonal maps with open boundaries and unindexed
  // points, and small grids: fewer rows than bands, one row, one column.
  const std::string sqr = dir_ / "sqr.ang", hex = dir_ / "hex.ang";
  Spit(sqr, Square());
  Spit(hex, HexText(Square(), 157));
  for (const std::string& path : {sqr, hex}) {
    const Loaded l = Load(path, 1);
    ASSERT_EQ(l.error, "");
    EXPECT_GT(ExpectSameDetectionOnAllThreads(l.map, path), 20);
  }
  const TEBSDMap tiny = detect_test::TinyMap(6, 5)
                            .LeftColumn(3, 0, 4, 10)
                            .Top(1, 2, 10)
                            .Top(4, 3, 10)
                            .Phase(0, 4, 0)
                            .Phase(5, 0, 2)
                            .Map();
  ExpectSameDetectionOnAllThreads(tiny, "tiny");
  ExpectSameDetectionOnAllThreads(detect_test::TinyMap(7, 1).Left(2, 0, 10).Map(), "one row");
  ExpectSameDetectionOnAllThreads(detect_test::TinyMap(1, 9).Top(0, 4, 10).Map(), "one column");
}

// The commands that detect grains write the same results and pictures on
// every thread count.
TEST_F(ThreadedLoad, CommandResultsAndPicturesAreTheSameOnEveryThreadCount) {
  const std::string sqr = dir_ / "sqr.ang", hex = dir_ / "hex.ang";
  Spit(sqr, Square());
  Spit(hex, HexText(Square(), 157));
  for (const std::string& map : {sqr, hex, std::string(TAVREL_TEST_DATA "/mtexws_scan3.ang")}) {
    auto run = [&](int threads) {
      const std::string t = std::to_string(threads), d = dir_ / ("t" + t);
      std::filesystem::create_directories(d);
      for (const std::string_view command :
           {"detect {map} -o {d}d.json --grain-ids {d}ids.txt --edges {d}e.txt",
            "detect {map} --close 3 -o {d}p.json --grain-ids {d}pids.txt",
            "picture {map} -o {d}a.png --boundaries angle",
            "picture {map} -o {d}g.png --color grains --boundaries all",
            "grains {map} -o {d}g.csv --boundaries {d}b.csv --summary {d}s.json"}) {
        std::string args;
        for (size_t at = 0; at < command.size();) {
          if (command.compare(at, 5, "{map}") == 0) {
            args += map, at += 5;
          } else if (command.compare(at, 3, "{d}") == 0) {
            args += d + "/", at += 3;
          } else {
            args += command[at++];
          }
        }
        args += " --threads " + t;
        EXPECT_EQ(RunCli(args, dir_.path()), 0) << args << ": " << Slurp(dir_ / "stderr.txt");
      }
      return d;
    };
    const std::string one = run(1);
    for (const int threads : {2, 3, 8}) {
      const std::string other = run(threads);
      const std::string what = map + " on " + std::to_string(threads) + " threads: ";
      for (const char* file :
           {"d.json", "ids.txt", "e.txt", "p.json", "pids.txt", "g.csv", "b.csv", "s.json"})
        EXPECT_EQ(Slurp(other + "/" + file), Slurp(one + "/" + file)) << what << file;
      for (const char* file : {"a.png", "g.png"}) {
        const pngtest::DecodedPng a = pngtest::DecodePng(one + "/" + file);
        const pngtest::DecodedPng b = pngtest::DecodePng(other + "/" + file);
        ASSERT_TRUE(a.ok && b.ok) << what << file;
        EXPECT_EQ(b.width, a.width) << what << file;
        EXPECT_EQ(b.height, a.height) << what << file;
        EXPECT_TRUE(b.pixels == a.pixels) << what << file;
      }
    }
  }
}

TEST_F(ThreadedLoad, CommandLineThreadsAndOutDir) {
  const std::string map = dir_ / "m.ang";
  Spit(map, Square());
  // --threads takes a whole number from 1 to 4096, on every command that loads a map.
  for (const char* bad : {"0", "4097", "-1", "two", "1.5", ""})
    EXPECT_EQ(RunCli("info " + map + " --threads '" + std::string(bad) + "'", dir_.path()), 2)
        << bad;
  for (const char* command :
       {"info M", "misorientations M -o D/m.tsv", "detect M", "go M --out-dir D/o", "grains M",
        "picture M -o D/p.png", "convert M D/c.ctf"}) {
    std::string args = Replaced(command, "M", map) + " --threads 3";
    if (const size_t d = args.find("D/"); d != std::string::npos) args.replace(d, 1, dir_.path());
    EXPECT_EQ(RunCli(args, dir_.path()), 0) << args << ": " << Slurp(dir_ / "stderr.txt");
  }
  // Relative outputs go into --out-dir (made when missing), absolute ones and
  // standard output stay where they are.
  const std::string out = dir_ / "out";
  ASSERT_EQ(RunCli("detect " + map + " --threads 2 --out-dir " + out +
                       " -o r.json --grain-ids ids.txt --edges " + (dir_ / "e.txt"),
                   dir_.path()),
            0);
  EXPECT_TRUE(std::filesystem::exists(dir_ / "out/r.json"));
  EXPECT_TRUE(std::filesystem::exists(dir_ / "out/ids.txt"));
  EXPECT_TRUE(std::filesystem::exists(dir_ / "e.txt"));
  ASSERT_EQ(RunCli("grains " + map + " --threads 1 --out-dir " + out + " -o g.csv --summary s.json",
                   dir_.path()),
            0);
  EXPECT_TRUE(std::filesystem::exists(dir_ / "out/g.csv"));
  EXPECT_TRUE(std::filesystem::exists(dir_ / "out/s.json"));
  ASSERT_EQ(RunCli("go " + map + " --out-dir " + out, dir_.path()), 0);
  EXPECT_TRUE(std::filesystem::exists(dir_ / "out/m.ang_GB.png"));
  EXPECT_FALSE(std::filesystem::exists(dir_ / "m.ang_GB.png"));
  // One result, whatever the thread count.
  ASSERT_EQ(RunCli("detect " + map + " --threads 1 -o " + (dir_ / "r1.json"), dir_.path()), 0);
  EXPECT_EQ(Slurp(dir_ / "r1.json"), Slurp(dir_ / "out/r.json"));
}

}  // namespace
}  // namespace tavrel
