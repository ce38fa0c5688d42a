// Grain detection on real and generated maps: invariants of the result, the
// plain threshold against an independent connected-component labelling, the
// economical closing search against fresh per-search state, and the
// command-line tool against the library.
#include <gtest/gtest.h>
#include <sys/wait.h>

#include <algorithm>
#include <atomic>
#include <cstdio>
#include <filesystem>
#include <map>
#include <random>
#include <set>

#include "base/number_format.h"
#include "base/version.h"
#include "recording_platform.h"
#include "synthetic_map.h"
#include "test_detect_support.h"
#include "test_support.h"

using namespace tavrel;
using tavrel::detect_test::Detect;
using tavrel::detect_test::Detection;
using tavrel::detect_test::ThresholdComponents;
using tavrel::testing::RunCli;
using tavrel::testing::Slurp;

namespace {

const std::string kData = TAVREL_TEST_DATA;

struct MapSource {
  const char* name;
  std::string path;  // empty: the generated map
};

const MapSource kMaps[] = {
    {"generated", ""},
    {"nickel project", std::string(TAVREL_EXAMPLES) + "/nickel.cpr"},
    {"project crop", kData + "/defdap-io_testDataEBSD.cpr"},
    {"hexagonal ang", kData + "/mtexws_scan3.ang"},
};

const TEBSDMap& Load(const MapSource& source) {
  static std::map<std::string, TEBSDMap> cache;
  auto it = cache.find(source.name);
  if (it != cache.end()) return it->second;
  TEBSDMap& map = cache[source.name];
  if (source.path.empty()) {
    bench::FillMap(map, bench::MakeSyntheticMap(240, 160, bench::WithOpenBoundaries()));
  } else {
    EXPECT_TRUE(map.Read(source.path, 0, true, false)) << source.path;
  }
  return map;
}

// Angle pairs in degrees: the defaults, the plain threshold, and second
// angles high enough to wall in many open-boundary ends (fallbacks).
const std::pair<double, double> kAngles[] = {{3, 0}, {3, 3}, {2, 1}, {10, 2}, {15, 5}};

void CheckInvariants(const TEBSDMap& map, const Detection& d) {
  const int X = map.XCells, Y = map.YCells, n = X * Y;
  ASSERT_TRUE(d.ok);
  ASSERT_EQ(static_cast<int>(d.ids.size()), n);

  // Pixels in a grain are exactly the indexed ones; numbers follow the row
  // order of the seeds; one phase per grain.
  int next = 1;
  std::vector<int> phaseOf(1, 0);
  for (int i = 0; i < n; ++i) {
    const int g = d.ids[i];
    ASSERT_EQ(g > 0, map.PhaseID[i] > 0) << "pixel " << i;
    if (g == next) {
      ++next;
      phaseOf.push_back(map.PhaseID[i]);
    }
    ASSERT_LT(g, next) << "pixel " << i;
    if (g > 0) {
      ASSERT_EQ(map.PhaseID[i], phaseOf[g]) << "pixel " << i;
    }
  }
  EXPECT_EQ(next - 1, d.stats.grains);

  // One pixel call per grain pixel, grain by grain, the seed first.
  ASSERT_EQ(static_cast<int>(d.rec.pixels.size()),
            static_cast<int>(std::count_if(d.ids.begin(), d.ids.end(), [](int g) { return g; })));
  int current = 0;
  for (const auto& [x, y, g] : d.rec.pixels) {
    ASSERT_EQ(d.ids[x + y * X], g);
    if (g != current) {
      ASSERT_EQ(g, current + 1);
      current = g;
      const int seed = x + y * X;
      ASSERT_TRUE(std::find(d.ids.begin(), d.ids.begin() + seed, g) == d.ids.begin() + seed);
    }
  }

  // Every edge between two grains is reported once, from the larger number.
  const int dx[] = {0, 0, 1, 0, -1}, dy[] = {0, -1, 0, 1, 0};
  std::set<std::pair<int, int>> reported;  // (pixel, 0 right / 1 below)
  for (const auto& [x1, y1, x2, y2, kind, g] : d.rec.edges) {
    ASSERT_TRUE(kind >= 1 && kind <= 4);
    ASSERT_EQ(x2, x1 + dx[kind]);
    ASSERT_EQ(y2, y1 + dy[kind]);
    ASSERT_TRUE(x2 >= 0 && x2 < X && y2 >= 0 && y2 < Y);
    const int a = x1 + y1 * X, b = x2 + y2 * X;
    ASSERT_EQ(d.ids[a], g);
    ASSERT_GT(d.ids[b], 0);
    ASSERT_LT(d.ids[b], g);
    ASSERT_TRUE(reported.emplace(std::min(a, b), kind % 2 == 0 ? 0 : 1).second)
        << "edge reported twice at " << x1 << "," << y1;
  }
  size_t between = 0;
  for (int i = 0; i < n; ++i) {
    const int g = d.ids[i];
    if (g == 0) continue;
    if (i % X < X - 1 && d.ids[i + 1] > 0 && d.ids[i + 1] != g) ++between;
    if (i / X < Y - 1 && d.ids[i + X] > 0 && d.ids[i + X] != g) ++between;
  }
  EXPECT_EQ(reported.size(), between);
}

}  // namespace

TEST(DetectGrainMaps, InvariantsOnRealAndGeneratedMaps) {
  for (const MapSource& source : kMaps) {
    const TEBSDMap& map = Load(source);
    ASSERT_TRUE(map.Complete) << source.name;
    for (const auto& [angle, closeAngle] : kAngles) {
      SCOPED_TRACE(std::string(source.name) + " " + std::to_string(angle) + "/" +
                   std::to_string(closeAngle));
      const Detection closed = Detect(map, angle, closeAngle);
      CheckInvariants(map, closed);

      // The plain threshold gives the connected components of its join
      // rule; closing only ever splits them.
      const Detection plain = Detect(map, angle, angle);
      EXPECT_EQ(plain.ids, ThresholdComponents(map, angle * kDegToRad));
      std::vector<int> plainOf(closed.stats.grains + 1, 0);
      for (size_t i = 0; i < closed.ids.size(); ++i) {
        int& p = plainOf[closed.ids[i]];
        if (closed.ids[i] == 0) continue;
        if (p == 0) p = plain.ids[i];
        ASSERT_EQ(p, plain.ids[i]) << "closing merged two threshold grains at " << i;
      }
    }
  }
}

// The generated map really has open boundaries, and closing them splits grains.
TEST(DetectGrainMaps, GeneratedMapHasOpenBoundaries) {
  const TEBSDMap& map = Load(kMaps[0]);
  const Detection closed = Detect(map, 3, 0);
  const Detection plain = Detect(map, 3, 3);
  EXPECT_GT(closed.stats.openBoundaries, 100);
  EXPECT_GT(closed.stats.searches, 10);
  EXPECT_GT(closed.stats.grains, plain.stats.grains);
}

// Resetting only what a search touched, and finding the fallback's open
// boundaries from the touched nodes, gives exactly what fresh arrays per
// search and a walk over the list give.
TEST(DetectGrainMaps, TouchedResetMatchesFreshSearchState) {
  int64_t searches = 0, fallbacks = 0;
  for (const MapSource& source : kMaps) {
    const TEBSDMap& map = Load(source);
    for (const auto& [angle, closeAngle] : kAngles) {
      if (closeAngle >= angle) continue;
      SCOPED_TRACE(std::string(source.name) + " " + std::to_string(angle) + "/" +
                   std::to_string(closeAngle));
      const Detection fast = Detect(map, angle, closeAngle);
      const Detection fresh = Detect(map, angle, closeAngle, {.freshSearchState = true});
      EXPECT_EQ(fast.ids, fresh.ids);
      EXPECT_EQ(fast.rec.edges, fresh.rec.edges);
      EXPECT_EQ(fast.stats.searches, fresh.stats.searches);
      EXPECT_EQ(fast.stats.fallbacks, fresh.stats.fallbacks);
      searches += fast.stats.searches;
      fallbacks += fast.stats.fallbacks;
    }
  }
  // The comparison covered both kinds of search outcome.
  EXPECT_GT(searches - fallbacks, 100);
  EXPECT_GT(fallbacks, 100);
}

// The cancel flag: unset it changes nothing; set before detection or while
// the final segmentation runs, detection stops at its next check (within a
// row of the map) and returns false with no message; also when the fills run
// in bands on threads (an early flag is then seen by the threads labelling
// the bands).
TEST(DetectGrainMaps, CancelFlag) {
  struct CancelAt : detect_test::Recorder {
    std::atomic<bool>* flag = nullptr;
    int32_t atGrain = 0;
    void OnGrain(int32_t X, int32_t Y, int32_t Grain) override {
      detect_test::Recorder::OnGrain(X, Y, Grain);
      if (Grain == atGrain) flag->store(true);
    }
  };
  const TEBSDMap& map = Load(kMaps[0]);
  for (const int threads : {1, 3})
    for (const auto& [angle, closeAngle] : {std::pair{3.0, 0.0}, std::pair{3.0, 3.0}}) {
      SCOPED_TRACE(std::to_string(closeAngle) + " on " + std::to_string(threads) + " threads");
      grains::TDetectOptions options;
      options.threads = threads;
      options.callbacksInAnyOrder = threads > 1;
      std::atomic<bool> flag{false};
      const Detection plain = Detect(map, angle, closeAngle);
      const Detection unset = Detect(map, angle, closeAngle, options, TProgress(0, &flag));
      ASSERT_TRUE(unset.ok);
      EXPECT_EQ(unset.ids, plain.ids);
      if (threads == 1) {
        EXPECT_EQ(unset.rec.edges, plain.rec.edges);
      }
      EXPECT_EQ(unset.rec.edges.size(), plain.rec.edges.size());
      EXPECT_FALSE(unset.stats.cancelled);

      RecordingPlatform platform;
      ScopedPlatform scope(platform);
      flag = true;
      const Detection early = Detect(map, angle, closeAngle, options, TProgress(0, &flag));
      EXPECT_FALSE(early.ok);
      EXPECT_TRUE(early.stats.cancelled);
      EXPECT_TRUE(early.rec.pixels.empty());

      flag = false;
      CancelAt late;
      late.flag = &flag;
      late.atGrain = plain.stats.grains / 2;
      TGrainID ids;
      grains::TDetectStats stats;
      EXPECT_FALSE(grains::RunGrainDetection(map, angle * kDegToRad, closeAngle * kDegToRad, ids,
                                             late, late, TProgress(0, &flag), options, &stats));
      EXPECT_TRUE(stats.cancelled);
      EXPECT_TRUE(stats.failure.empty());
      EXPECT_LT(late.pixels.size(), plain.rec.pixels.size());
      // Stopped within a row of where the flag was set.
      const auto firstOfLate =
          std::find_if(late.pixels.begin(), late.pixels.end(),
                       [&](const std::array<int, 3>& p) { return p[2] == late.atGrain; });
      ASSERT_NE(firstOfLate, late.pixels.end());
      EXPECT_LE(late.pixels.back()[2] - late.atGrain, map.XCells);
      EXPECT_TRUE(platform.messages.empty());
    }

  // One grain covering the whole map: the flag set early in its flood fill
  // stops it within a few thousand pixels, long before the fill ends.
  const TEBSDMap uniform = detect_test::TinyMap(300, 300).Map(1);
  std::atomic<bool> flag{false};
  struct CancelAfter : TDoOnGrain, TDoAtBoundary {
    std::atomic<bool>* flag = nullptr;
    int64_t pixels = 0;
    void OnGrain(int32_t, int32_t, int32_t) override {
      if (++pixels == 1000) flag->store(true);
    }
    void AtBoundary(int32_t, int32_t, int32_t, int32_t, int32_t, int32_t) override {}
  } counter;
  counter.flag = &flag;
  TGrainID ids;
  grains::TDetectStats stats;
  EXPECT_FALSE(grains::RunGrainDetection(uniform, 3 * kDegToRad, 3 * kDegToRad, ids, counter,
                                         counter, TProgress(0, &flag), {}, &stats));
  EXPECT_TRUE(stats.cancelled);
  EXPECT_LT(counter.pixels, 1000 + 3 * 4096);
}

// Small random maps full of the cases that matter: edges of exactly the
// detection angle, impassable edges, unindexed pixels and a second phase,
// many open boundaries per region, walled-in ends.
TEST(DetectGrainMaps, RandomSmallMaps) {
  std::mt19937 rng(11);
  const double degrees[] = {0, 0, 0.5, 1, 1, 2, 3, 3, 5, 10, 20};
  std::uniform_int_distribution<int> pickDeg(0, std::size(degrees) - 1), percent(0, 99);
  int64_t searches = 0, fallbacks = 0;
  for (int round = 0; round < 300; ++round) {
    const int X = 3 + round % 11, Y = 3 + (round / 11) % 9;
    detect_test::TinyMap tiny(X, Y);
    for (int y = 0; y < Y; ++y) {
      for (int x = 0; x < X; ++x) {
        tiny.Left(x, y, degrees[pickDeg(rng)]).Top(x, y, degrees[pickDeg(rng)]);
        const int r = percent(rng);
        if (r < 8) tiny.Phase(x, y, 0);
        if (r >= 95) tiny.Phase(x, y, 2);
      }
    }
    const TEBSDMap map = tiny.Map();
    const double closeDeg = round % 3 == 0 ? 0.0 : round % 3 == 1 ? 1.0 : 2.0;
    SCOPED_TRACE("round " + std::to_string(round));
    const Detection fast = Detect(map, 3, closeDeg);
    CheckInvariants(map, fast);
    const Detection fresh = Detect(map, 3, closeDeg, {.freshSearchState = true});
    ASSERT_EQ(fast.ids, fresh.ids);
    ASSERT_EQ(fast.rec.edges, fresh.rec.edges);
    searches += fast.stats.searches;
    fallbacks += fast.stats.fallbacks;
  }
  EXPECT_GT(searches - fallbacks, 100);
  EXPECT_GT(fallbacks, 100);
}

// ------------------------------------------------------------------- CLI

// The tool's JSON, edge list and grain numbers are those of the library with
// the same angles.
TEST(DetectGrainMaps, CommandLineTool) {
  const tavrel::testing::ScratchDir scratch("tavrel-detect-");
  const std::filesystem::path dir = scratch.path();
  const std::string ang = kData + "/mtexws_scan3.ang";
  const TEBSDMap& map = Load(kMaps[3]);
  struct Case {
    std::string options;
    double angle, closeAngle;
  } cases[] = {{"", 3, 0}, {"--angle 10 --close 2", 10, 2}, {"--angle=5 --close=5", 5, 5}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.options);
    ASSERT_EQ(
        RunCli("detect " + ang + " " + c.options + " -o " + (dir / "r.json").string() +
                   " --edges " + (dir / "edges.txt").string() + " --grain-ids " +
                   (dir / "ids.txt").string() + " --grain-map " + (dir / "grains.tsv").string(),
               dir),
        0)
        << Slurp(dir / "stderr.txt");
    const Detection d = Detect(map, c.angle, c.closeAngle);

    std::string laue;
    for (const TPhase& p : map.ListPhase)
      laue += (laue.empty() ? "" : ", ") + std::to_string(p.LaueGroup);
    std::string expected =
        "{\n  \"file\": \"" + ang + "\",\n  \"version\": \"" + ProgramVersion() +
        "\",\n  \"angle_deg\": " + FormatStep(c.angle) +
        ",\n  \"close_deg\": " + FormatStep(c.closeAngle) + ",\n  \"laue_groups\": [" + laue +
        "],\n  \"xcells\": " + std::to_string(map.XCells) +
        ",\n  \"ycells\": " + std::to_string(map.YCells) +
        ",\n  \"grains\": " + std::to_string(d.stats.grains) +
        ",\n  \"boundary_edges\": " + std::to_string(d.rec.edges.size()) + ",\n  \"gb_pixels\": [";
    std::set<int> gb;
    for (const auto& e : d.rec.edges)
      gb.insert({e[0] + e[1] * map.XCells, e[2] + e[3] * map.XCells});
    // Sixteen to a line.
    size_t listed = 0;
    for (const int i : gb)
      expected += (listed == 0        ? "\n    "
                   : listed % 16 == 0 ? ",\n    "
                                      : ", ") +
                  std::to_string(i),
          ++listed;
    // No cleanup asked for: its settings off, nothing done.
    expected +=
        "\n  ],\n  \"cleanup\": {\n    \"min_ci\": null,\n    \"max_mad_deg\": null,\n    "
        "\"min_quality\": null,\n    \"fill\": false,\n    \"min_grain\": null,\n    "
        "\"merge_twins\": false,\n    \"pixels_thresholded\": 0,\n    \"pixels_filled\": 0,\n    "
        "\"grains_merged_small\": 0,\n    \"grains_before_cleanup\": " +
        std::to_string(d.stats.grains) + "\n  }\n}\n";
    EXPECT_EQ(Slurp(dir / "r.json"), expected);

    std::string edges = "X1 Y1 X2 Y2 Kind Grain\n";
    for (const auto& e : d.rec.edges) {
      for (int k = 0; k < 6; ++k) edges += std::to_string(e[k]) + (k < 5 ? " " : "\n");
    }
    EXPECT_EQ(Slurp(dir / "edges.txt"), edges);
    std::string ids, grainMap = "x\ty\tgrain\n";
    for (size_t i = 0; i < d.ids.size(); ++i) {
      ids += std::to_string(d.ids[i]) + "\n";
      grainMap += std::to_string(i % map.XCells) + "\t" + std::to_string(i / map.XCells) + "\t" +
                  std::to_string(d.ids[i]) + "\n";
    }
    EXPECT_EQ(Slurp(dir / "ids.txt"), ids);
    EXPECT_EQ(Slurp(dir / "grains.tsv"), grainMap);
  }
  // Standard output by default; usage errors.
  EXPECT_EQ(RunCli("detect " + ang, dir), 0);
  EXPECT_EQ(Slurp(dir / "stdout.txt").rfind("{\n  \"file\": \"" + ang + "\",", 0), 0u);
  EXPECT_NE(Slurp(dir / "stdout.txt").find("\n  \"xcells\": 125,"), std::string::npos);
  EXPECT_EQ(RunCli("detect", dir), 2);
  EXPECT_EQ(RunCli("detect " + ang + " --angle x", dir), 2);
  EXPECT_EQ(RunCli("detect " + kData + "/missing.ang", dir), 1);
}
