// Grain detection on hand-made maps: each fixture shows one rule, and its
// expected grains were worked out by hand from the rules of the fill and the
// closing search.
#include <gtest/gtest.h>

#include <algorithm>
#include <stdexcept>

#include "recording_platform.h"
#include "test_detect_support.h"

using namespace tavrel;
using tavrel::detect_test::Detect;
using tavrel::detect_test::Rows;
using tavrel::detect_test::TinyMap;
using Strings = std::vector<std::string>;
using Edge = std::array<int, 6>;

// A high-angle line from the top map edge that stops inside the map: the
// region leaks around its end, so the plain threshold gives one grain. The
// closing search runs down the line at no cost and on along the cheaper of
// the low-angle edges (1 degree below the line, 0.5 degree elsewhere) to the
// bottom edge, which splits the map. An edge of exactly the detection angle
// is an open boundary too; one just below it joins.
TEST(DetectGrain, OpenBoundaryIsClosedAlongTheCheapestPath) {
  struct Case {
    double lineDeg;
    Strings closed;  // 3 / 0 degrees
    int64_t openBoundaries;
  } cases[] = {
      {10.0, Strings(5, "111222"), 3},
      {3.0, Strings(5, "111222"), 3},
      {2.9, Strings(5, "111111"), 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.lineDeg);
    const TEBSDMap map =
        TinyMap(6, 5).LeftColumn(3, 0, 2, c.lineDeg).LeftColumn(3, 3, 4, 1.0).Map();
    const auto closed = Detect(map, 3, 0);
    ASSERT_TRUE(closed.ok);
    EXPECT_EQ(Rows(closed.ids, 6), c.closed);
    EXPECT_EQ(closed.stats.openBoundaries, c.openBoundaries);
    // The first search closes the whole line; the other two are skipped.
    EXPECT_EQ(closed.stats.searches, c.openBoundaries > 0 ? 1 : 0);
    if (c.openBoundaries > 0) {
      EXPECT_EQ(closed.rec.edges, (std::vector<Edge>{{3, 0, 2, 0, 4, 2},
                                                     {3, 1, 2, 1, 4, 2},
                                                     {3, 2, 2, 2, 4, 2},
                                                     {3, 3, 2, 3, 4, 2},
                                                     {3, 4, 2, 4, 4, 2}}));
    }
    const auto plain = Detect(map, 3, 3);
    EXPECT_EQ(Rows(plain.ids, 6), Strings(5, "111111"));
    EXPECT_TRUE(plain.rec.edges.empty());
    EXPECT_EQ(plain.stats.openBoundaries, 0);
  }
}

// One open edge in the middle of the map (left edge of pixel (3,2)). Free,
// both ends find the nearest map edge (up and down) and the column splits.
// Walled in by 0-degree edges (impassable with a second angle of 0), the
// lower end finds no boundary node: no path is flagged, only the edge itself
// stays closed, and the map stays one grain. A second, less misoriented open
// edge inside the walled area is closed by that fallback and never searched.
// Walled at the upper end instead, a second open edge from that end node is
// not closed by the fallback (the upper end node itself, taken into the heap,
// stays on neither side) and gets its own search, which falls back too.
TEST(DetectGrain, WalledInEndTakesTheFallback) {
  struct Case {
    const char* name;
    bool wall;
    bool secondEdge;
    bool upper;
    Strings grains;
    int64_t openBoundaries, searches, fallbacks;
  } cases[] = {
      {"free", false, false, false, Strings(5, "111222"), 1, 1, 0},
      {"walled", true, false, false, Strings(5, "111111"), 1, 1, 1},
      {"walled with a second open edge", true, true, false, Strings(5, "111111"), 2, 1, 1},
      {"upper end walled with a second open edge", true, true, true, Strings(5, "111111"), 2, 2, 2},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    TinyMap tiny(6, 5);
    tiny.Left(3, 2, 10.0);
    if (c.upper) {
      tiny.Top(3, 2, 5.0).Top(2, 2, 0).Left(3, 1, 0).Left(4, 1, 0).Top(4, 2, 0).Left(4, 2, 0);
    } else {
      if (c.wall) tiny.Top(2, 3, 0).Top(3, 3, 0).Left(3, 3, 0);
      if (c.secondEdge) tiny.Left(3, 3, 5.0).Top(2, 4, 0).Top(3, 4, 0).Left(3, 4, 0);
    }
    const auto d = Detect(tiny.Map(), 3, 0);
    ASSERT_TRUE(d.ok);
    EXPECT_EQ(Rows(d.ids, 6), c.grains);
    EXPECT_EQ(d.stats.openBoundaries, c.openBoundaries);
    EXPECT_EQ(d.stats.searches, c.searches);
    EXPECT_EQ(d.stats.fallbacks, c.fallbacks);
  }
}

// An open edge hangs from the top map edge into a map of 1-degree edges.
// Three boundary nodes lie two edges from its lower end, at equal mean cost:
// (0,1) on the left edge, (1,0) and (3,0) on the top edge. The search expands
// (1,1) first (heap tie order), which reaches (0,1) first (move order left,
// up, right, down), so that path is kept and cuts off pixels (0,0) and (1,0).
// Mirrored, rising from the bottom edge, the tie falls on the other side of
// the search: (0,3) on the left edge is reached before (1,4) on the bottom.
TEST(DetectGrain, EqualMeanCostsKeepTheFirstHit) {
  struct Case {
    const char* name;
    int lineRow;
    Strings grains;
    std::vector<Edge> edges;
  } cases[] = {
      {"from the top",
       0,
       {"11222", "22222", "22222", "22222"},
       {{2, 0, 1, 0, 4, 2}, {1, 1, 1, 0, 1, 2}, {0, 1, 0, 0, 1, 2}}},
      {"from the bottom",
       3,
       {"11111", "11111", "11111", "22111"},
       {{0, 3, 0, 2, 1, 2}, {1, 3, 1, 2, 1, 2}, {1, 3, 2, 3, 2, 2}}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const auto d = Detect(TinyMap(5, 4, 1.0).Left(2, c.lineRow, 20.0).Map(), 3, 0);
    ASSERT_TRUE(d.ok);
    EXPECT_EQ(Rows(d.ids, 5), c.grains);
    EXPECT_EQ(d.rec.edges, c.edges);
  }
}

// The search never moves right from the last pixel column, so the right map
// edge is never the end of a path: from the lower end of an open edge in the
// last column the path turns left to the top edge and cuts off (3,0), not
// (4,0).
TEST(DetectGrain, RightMapEdgeIsNeverReached) {
  const auto d = Detect(TinyMap(5, 4, 1.0).Left(4, 0, 20.0).Map(), 3, 0);
  ASSERT_TRUE(d.ok);
  EXPECT_EQ(Rows(d.ids, 5), (Strings{"11121", "11111", "11111", "11111"}));
}

// An unindexed pixel enclosed by one region does not count as a boundary: its
// inner corners are free and its edges cost nothing. Unindexed pixels that
// touch two regions keep their boundary nodes.
//  * "inside": the path from the open edge's lower end crosses the unindexed
//    pixel (3,1) to the top edge at (4,0) and cuts off (3,0) alone.
//  * "beside a line": (4,1) touches both sides of a full-height high-angle
//    line; the path ends on its corner (4,1) and cuts off (3,0) and (4,0).
//  * "beside another phase": (2,0) touches the region beside it and a
//    phase-2 pixel below it. Its corner (3,1), one edge from the open edge's
//    end, has mean cost w/2; over the free corners of the enclosed
//    unindexed pixel (4,1) the top edge at (5,0) costs w/3 (reached before
//    the phase-2 pixel's corner (3,2) at the same mean) and wins, cutting off
//    (4,0). (Were the corners of (2,0) free, the path would run on through
//    them at no cost to the top edge at (2,0), w/4, and cut off (3,0).)
TEST(DetectGrain, UnindexedIslandInsideOneRegionOrBetweenTwo) {
  struct Case {
    const char* name;
    TinyMap tiny;
    Strings grains;
  } cases[] = {
      {"inside",
       TinyMap(7, 5, 1.0).Left(3, 0, 20.0).Phase(3, 1, 0),
       {"1112111", "111.111", "1111111", "1111111", "1111111"}},
      {"beside a line",
       TinyMap(7, 5, 1.0).Left(3, 0, 20.0).LeftColumn(5, 0, 4, 20.0).Phase(4, 1, 0),
       {"1112233", "1111.33", "1111133", "1111133", "1111133"}},
      {"beside another phase",
       TinyMap(9, 6, 1.0).Left(4, 0, 20.0).Phase(2, 1, 2).Phase(2, 0, 0).Phase(4, 1, 0),
       {"11.121111", "1131.1111", "111111111", "111111111", "111111111", "111111111"}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const auto d = Detect(c.tiny.Map(), 3, 0);
    ASSERT_TRUE(d.ok);
    EXPECT_EQ(Rows(d.ids, c.tiny.X), c.grains);
  }
}

// Pixels of different phases never share a grain and every edge between two
// grains is reported once, from the later grain, in fill order. A phase
// number naming no phase (7) still forms a grain; a negative one, like 0,
// never does and is never reported.
TEST(DetectGrain, PhasesMeet) {
  TinyMap tiny(4, 3);
  for (int y = 0; y < 3; ++y) tiny.Phase(2, y, 2).Phase(3, y, 2);
  tiny.Phase(0, 2, -1).Phase(1, 2, 7);
  const TEBSDMap map = tiny.Map();
  for (const double closeDeg : {0.0, 3.0}) {
    const auto d = Detect(map, 3, closeDeg);
    ASSERT_TRUE(d.ok);
    EXPECT_EQ(Rows(d.ids, 4), (Strings{"1122", "1122", ".322"}));
    EXPECT_EQ(d.rec.edges,
              (std::vector<Edge>{
                  {2, 0, 1, 0, 4, 2}, {2, 1, 1, 1, 4, 2}, {1, 2, 1, 1, 1, 3}, {1, 2, 2, 2, 2, 3}}));
    EXPECT_EQ(d.rec.pixels.size(), 11u);
  }
}

// The pixel callback sees the seed, then its neighbours below, above, right
// and left that join, breadth first; a one-pixel grain reports its four
// neighbours in that order. An edge of exactly the detection angle separates.
TEST(DetectGrain, FillOrderAndOnePixelGrains) {
  const auto single = Detect(TinyMap(3, 3).Map(), 3, 3);
  EXPECT_EQ(single.rec.pixels, (std::vector<std::array<int, 3>>{{0, 0, 1},
                                                                {0, 1, 1},
                                                                {1, 0, 1},
                                                                {0, 2, 1},
                                                                {1, 1, 1},
                                                                {2, 0, 1},
                                                                {1, 2, 1},
                                                                {2, 1, 1},
                                                                {2, 2, 1}}));
  struct Case {
    double deg;
    Strings grains;
    size_t edges;
  } cases[] = {{10.0, {"111", "121", "111"}, 4},
               {3.0, {"111", "121", "111"}, 4},
               {2.99, {"111", "111", "111"}, 0}};
  for (const Case& c : cases) {
    const TEBSDMap map =
        TinyMap(3, 3).Left(1, 1, c.deg).Left(2, 1, c.deg).Top(1, 1, c.deg).Top(1, 2, c.deg).Map();
    for (const double closeDeg : {0.0, 3.0}) {
      SCOPED_TRACE(std::to_string(c.deg) + " / " + std::to_string(closeDeg));
      const auto d = Detect(map, 3, closeDeg);
      EXPECT_EQ(Rows(d.ids, 3), c.grains);
      ASSERT_EQ(d.rec.edges.size(), c.edges);
      if (c.edges) {
        EXPECT_EQ(
            d.rec.edges,
            (std::vector<Edge>{
                {1, 1, 1, 2, 3, 2}, {1, 1, 1, 0, 1, 2}, {1, 1, 2, 1, 2, 2}, {1, 1, 0, 1, 4, 2}}));
      }
    }
  }
}

TEST(DetectGrain, TinyAndUnindexedMaps) {
  struct Case {
    const char* name;
    TinyMap tiny;
    Strings grains;
    size_t pixels, edges;
  } cases[] = {
      {"1 x 1", TinyMap(1, 1), {"1"}, 1, 0},
      {"1 x 1 unindexed", TinyMap(1, 1).Phase(0, 0, 0), {"."}, 0, 0},
      {"all unindexed",
       TinyMap(3, 2)
           .Phase(0, 0, 0)
           .Phase(1, 0, 0)
           .Phase(2, 0, 0)
           .Phase(0, 1, 0)
           .Phase(1, 1, 0)
           .Phase(2, 1, 0),
       {"...", "..."},
       0,
       0},
      {"one column", TinyMap(1, 4).Top(0, 2, 10.0), {"1", "1", "2", "2"}, 4, 1},
  };
  for (const Case& c : cases) {
    for (const double closeDeg : {0.0, 3.0}) {
      SCOPED_TRACE(std::string(c.name) + " / " + std::to_string(closeDeg));
      const auto d = Detect(c.tiny.Map(), 3, closeDeg);
      ASSERT_TRUE(d.ok);
      EXPECT_EQ(Rows(d.ids, c.tiny.X), c.grains);
      EXPECT_EQ(d.rec.pixels.size(), c.pixels);
      EXPECT_EQ(d.rec.edges.size(), c.edges);
    }
  }
}

namespace {
// A line of five open edges down from the top of a 20-row map.
TEBSDMap ProgressMap() { return TinyMap(8, 20).LeftColumn(4, 0, 4, 10.0).Map(); }

std::vector<int> Range(int from, int to) {
  std::vector<int> v;
  for (int i = from; i <= to; ++i) v.push_back(i);
  return v;
}
}  // namespace

TEST(DetectGrain, ProgressPositionsAndMessages) {
  TEBSDMap map = ProgressMap();
  detect_test::Recorder rec;
  RecordingPlatform platform;
  ScopedPlatform scope(platform);
  SetPumpInterval(std::chrono::milliseconds(0));
  TGrainID ids;
  map.DetectGrain(3 * kDegToRad, 0, ids, 1, rec, rec, 42);
  std::vector<int> expected = Range(1, 10);
  for (const int p : {26, 42, 58, 74, 90}) expected.push_back(p);
  for (const int p : Range(91, 100)) expected.push_back(p);
  EXPECT_EQ(platform.Positions(42), expected);

  platform.posted.clear();
  map.DetectGrain(3 * kDegToRad, 3 * kDegToRad, ids, 1, rec, rec, 42);
  EXPECT_EQ(platform.Positions(42), Range(91, 100));

  // Without a handle nothing is posted, but messages still run (the pump
  // looks at the clock every few thousand pixels, hence a larger map).
  platform.posted.clear();
  platform.processCount = 0;
  TEBSDMap larger = TinyMap(64, 64).Map();
  larger.DetectGrain(3 * kDegToRad, 0, ids, 1, rec, rec, 0);
  EXPECT_TRUE(platform.posted.empty());
  EXPECT_GT(platform.processCount, 0);
  EXPECT_TRUE(platform.messages.empty());
  SetPumpInterval(std::chrono::milliseconds(25));
}

namespace {
struct ThrowOnGrain : detect_test::Recorder {
  int grain;
  explicit ThrowOnGrain(int g) : grain(g) {}
  void OnGrain(int32_t X, int32_t Y, int32_t Grain) override {
    if (Grain == grain) throw std::runtime_error("callback failed");
    Recorder::OnGrain(X, Y, Grain);
  }
};
struct ThrowingPlatform : RecordingPlatform {
  uint32_t at;
  explicit ThrowingPlatform(uint32_t position) : at(position) {}
  void PostMessage(uint32_t handle, uint32_t msg, uint32_t wParam, int32_t lParam) override {
    if (wParam == at) throw std::bad_alloc();
    RecordingPlatform::PostMessage(handle, msg, wParam, lParam);
  }
};
}  // namespace

// Whatever fails inside detection ends it with one message naming the region
// being filled (0 during the closing stage); the call returns normally and
// what was done so far stays.
TEST(DetectGrain, FailureGuard) {
  {
    TinyMap tiny(4, 3);
    for (int y = 0; y < 3; ++y) tiny.Phase(2, y, 2).Phase(3, y, 2);
    TEBSDMap map = tiny.Map();
    RecordingPlatform platform;
    ScopedPlatform scope(platform);
    ThrowOnGrain cb(2);
    TGrainID ids;
    EXPECT_NO_THROW(map.DetectGrain(3 * kDegToRad, 0, ids, 1, cb, cb, 0));
    EXPECT_EQ(platform.messages, Strings{"error in grain detection at grain ID2"});
    // Grain 1 is complete; the seed of grain 2 was numbered before it was
    // announced.
    EXPECT_EQ(Rows(ids, 4), (Strings{"112.", "11..", "11.."}));
  }
  {
    TEBSDMap map = ProgressMap();
    ThrowingPlatform platform(42);  // the second open boundary
    ScopedPlatform scope(platform);
    detect_test::Recorder rec;
    TGrainID ids;
    EXPECT_NO_THROW(map.DetectGrain(3 * kDegToRad, 0, ids, 1, rec, rec, 7));
    EXPECT_EQ(platform.messages, Strings{"error in grain detection at grain ID0"});
    EXPECT_TRUE(rec.pixels.empty());
  }
  {
    TEBSDMap map = ProgressMap();
    ThrowingPlatform platform(95);  // final segmentation, row 10
    ScopedPlatform scope(platform);
    detect_test::Recorder rec;
    TGrainID ids;
    map.DetectGrain(3 * kDegToRad, 0, ids, 1, rec, rec, 7);
    ASSERT_EQ(platform.messages.size(), 1u);
    const int counter = *std::max_element(ids.begin(), ids.end());
    EXPECT_GT(counter, 0);
    EXPECT_EQ(platform.messages[0],
              "error in grain detection at grain ID" + std::to_string(counter));
  }
  {
    // Arrays shorter than the grid: refused with the message, nothing read.
    TEBSDMap map = TinyMap(4, 3).Map();
    map.MisT.resize(5);
    RecordingPlatform platform;
    ScopedPlatform scope(platform);
    detect_test::Recorder rec;
    TGrainID ids;
    map.DetectGrain(3 * kDegToRad, 0, ids, 1, rec, rec, 0);
    EXPECT_EQ(platform.messages, Strings{"error in grain detection at grain ID0"});
    EXPECT_TRUE(rec.pixels.empty());
  }
}
