// Hexagonal grids: the six neighbours of a cell (both row parities, the map
// edges, the filled last cells of short rows), six-neighbour detection
// against a plain labelling over neighbours found from the cell centres,
// boundary segments as hexagonal pairs, cleanup over six neighbours, and the
// command-line option.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <filesystem>
#include <map>
#include <numeric>
#include <set>
#include <sstream>
#include <string>
#include <tuple>
#include <vector>

#include "analysis/grain_statistics.h"
#include "analysis/grain_tables.h"
#include "base/text_sink.h"
#include "grains/boundary_marks.h"
#include "grains/cleanup.h"
#include "map/hex_neighbours.h"
#include "orientation/misorientation.h"
#include "test_detect_support.h"
#include "test_support.h"

using namespace tavrel;
using tavrel::testing::Cli;
using tavrel::testing::ScratchDir;

namespace {

TPhase Magnesium() { return TPhase("Magnesium", 3.209f, 3.209f, 5.211f, 90.f, 90.f, 120.f); }

TQuat AboutZ(double deg) {
  const double h = deg * kDegToRad / 2;
  return {std::cos(h), 0, 0, std::sin(h)};
}

// A hexagonal map X x Y of one phase, step 1 (rows sqrt(3)/2 apart), with the
// given orientations; ncolOdd / ncolEven as an ANG header gives them (equal:
// no filled cells).
TEBSDMap HexMap(int X, int Y, std::vector<TQuat> G, int ncolOdd, int ncolEven,
                std::vector<int32_t> phase = {}) {
  TEBSDMap m;
  m.XCells = X;
  m.YCells = Y;
  m.stepX = 1;
  m.stepY = std::sqrt(3.0) / 2;
  m.grid = GridType::kHexagonal;
  m.ncol_odd = ncolOdd;
  m.ncol_even = ncolEven;
  m.ListPhase = {Magnesium()};
  m.PhaseID = phase.empty() ? std::vector<int32_t>(static_cast<size_t>(X * Y), 1) : phase;
  m.G = std::move(G);
  m.MisL.assign(static_cast<size_t>(X * Y + 1), -1.0);
  m.MisT.assign(static_cast<size_t>(X * Y + X), -1.0);
  m.ComputeNeighbourMisorientations(0);
  m.Complete = true;
  return m;
}

// Whether (x, y) was measured: a short row (ANG header counts) has no cell
// of its own in its last column.
bool Measured(const TEBSDMap& m, int x, int y) {
  if (m.ncol_odd == m.ncol_even) return true;
  return x < ((y % 2 == 0) ? m.ncol_odd : m.ncol_even);
}

// Neighbours found from the geometry alone: measured cells whose centres lie
// one step apart (odd rows shifted right by half a step).
std::set<std::pair<int, int>> GeometricNeighbours(const TEBSDMap& m, int x, int y) {
  std::set<std::pair<int, int>> out;
  if (!Measured(m, x, y)) return out;
  auto cx = [&](int xx, int yy) { return (xx + ((yy & 1) ? 0.5 : 0.0)) * m.stepX; };
  for (int ny = std::max(0, y - 1); ny <= std::min(m.YCells - 1, y + 1); ++ny)
    for (int nx = std::max(0, x - 2); nx <= std::min(m.XCells - 1, x + 2); ++nx) {
      if ((nx == x && ny == y) || !Measured(m, nx, ny)) continue;
      const double dx = cx(nx, ny) - cx(x, y), dy = (ny - y) * m.stepY;
      if (std::abs(std::hypot(dx, dy) - m.stepX) < 1e-4 * m.stepX) out.emplace(nx, ny);
    }
  return out;
}

}  // namespace

// Every cell of small maps of both kinds of short rows, and of none: the
// neighbours are the cells one step away, filled cells are nobody's, the
// later neighbours come right, lower left, lower right and give each pair once.
TEST(HexNeighbours, AreTheCellsOneStepAwayInBothRowParities) {
  struct Case {
    const char* name;
    int X, Y, ncolOdd, ncolEven;
  } cases[] = {
      {"even rows long, odd rows short", 5, 4, 5, 4},
      {"odd rows long, even rows short", 5, 5, 4, 5},
      {"all rows full", 4, 3, 4, 4},
      {"one column", 1, 4, 1, 1},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const TEBSDMap m =
        HexMap(c.X, c.Y, std::vector<TQuat>(c.X * c.Y, TQuat{1, 0, 0, 0}), c.ncolOdd, c.ncolEven);
    const THexGrid grid(m);
    std::set<std::pair<int, int>> pairs;  // of later neighbours, by index
    for (int y = 0; y < c.Y; ++y)
      for (int x = 0; x < c.X; ++x) {
        SCOPED_TRACE(std::to_string(x) + "," + std::to_string(y));
        EXPECT_EQ(grid.Filled(x, y), !Measured(m, x, y));
        std::set<std::pair<int, int>> seen;
        grid.ForEachNeighbour(x, y, [&](int nx, int ny, int kind) {
          EXPECT_TRUE(seen.emplace(nx, ny).second);
          // The kind names the side in the stored array.
          const int want = ny == y   ? (nx > x ? kHexRight : kHexLeft)
                           : nx == x ? (ny < y ? kHexAbove : kHexBelow)
                                     : (ny < y ? kHexAboveOther : kHexBelowOther);
          EXPECT_EQ(kind, want);
        });
        EXPECT_EQ(seen, GeometricNeighbours(m, x, y));
        std::vector<std::pair<int, int>> later;
        grid.ForEachLaterNeighbour(x, y, [&](int nx, int ny, int) {
          later.emplace_back(nx, ny);
          EXPECT_TRUE(pairs.emplace(x + y * c.X, nx + ny * c.X).second);
        });
        // Right, then lower left, then lower right.
        std::vector<std::pair<int, int>> want;
        for (const auto& n : seen)
          if (n.second == y && n.first > x) want.push_back(n);
        std::vector<std::pair<int, int>> below;
        for (const auto& n : seen)
          if (n.second == y + 1) below.push_back(n);
        std::sort(below.begin(), below.end());
        want.insert(want.end(), below.begin(), below.end());
        EXPECT_EQ(later, want);
      }
    // Each neighbour pair once.
    size_t all = 0;
    for (int y = 0; y < c.Y; ++y)
      for (int x = 0; x < c.X; ++x) all += GeometricNeighbours(m, x, y).size();
    EXPECT_EQ(pairs.size() * 2, all);
  }
}

// A 4 x 3 map whose cells are each a grain of their own (orientations 10°
// apart about c): the segment table lists every hexagonal pair once, in row
// order, right / lower left / lower right, a hexagon side long, the angle of
// the pair; the filled last cells of the short odd rows are in none.
TEST(HexStatistics, SegmentsAreHexagonalPairsInOrder) {
  const int X = 4, Y = 3;
  std::vector<TQuat> G;
  for (int i = 0; i < X * Y; ++i) G.push_back(AboutZ(i * 10 % 60 + 1));
  G[7] = G[6];  // the filled cell repeats its left neighbour
  const TEBSDMap m = HexMap(X, Y, G, 4, 3);
  TGrainID ids(X * Y);
  std::iota(ids.begin(), ids.end(), 1);
  ids[7] = ids[6];
  TStringSink table;
  const analysis::TGrainStatistics stats(m, ids, {}, {&table, nullptr});
  std::istringstream in(table.text());
  std::string line;
  std::getline(in, line);
  EXPECT_EQ(line, "x1,y1,x2,y2,grain1,grain2,angle_deg,class,length_um");
  std::vector<std::string> want = {
      // Row 0 (not shifted): lower left x - 1, lower right x.
      "0,0,1,0", "0,0,0,1", "1,0,2,0", "1,0,0,1", "1,0,1,1", "2,0,3,0", "2,0,1,1", "2,0,2,1",
      "3,0,2,1",  // (3, 1) is filled
      // Row 1 (shifted): lower left x, lower right x + 1.
      "0,1,1,1", "0,1,0,2", "0,1,1,2", "1,1,2,1", "1,1,1,2", "1,1,2,2", "2,1,2,2", "2,1,3,2",
      // Row 2.
      "0,2,1,2", "1,2,2,2", "2,2,3,2"};
  std::vector<std::string> got;
  const double side = 1 / std::sqrt(3.0);
  while (std::getline(in, line)) {
    std::vector<std::string> f;
    std::stringstream fields(line);
    for (std::string s; std::getline(fields, s, ',');) f.push_back(s);
    ASSERT_EQ(f.size(), 9u) << line;
    got.push_back(f[0] + "," + f[1] + "," + f[2] + "," + f[3]);
    const int a = std::stoi(f[0]) + std::stoi(f[1]) * X, b = std::stoi(f[2]) + std::stoi(f[3]) * X;
    EXPECT_EQ(std::stoi(f[4]), ids[a]);
    EXPECT_EQ(std::stoi(f[5]), ids[b]);
    EXPECT_NEAR(std::stod(f[6]), MisorientationAngle(G[a], G[b], 9) * kRadToDeg, 1e-9) << line;
    EXPECT_DOUBLE_EQ(std::stod(f[8]), side) << line;
  }
  EXPECT_EQ(got, want);
  // Lengths and neighbour counts follow the same pairs.
  const analysis::TGrainSummary s = stats.Summary();
  EXPECT_NEAR(s.total.BoundaryLength(), 20 * side, 1e-12);
  EXPECT_EQ(stats.Row(ids[5]).neighbours, 6);  // (1, 1): all six
  EXPECT_EQ(stats.Row(ids[6]).neighbours, 5);  // (2, 1): left, two above, two below; (3, 1) filled
  EXPECT_EQ(stats.Row(ids[0]).neighbours, 2);
}

// One orientation everywhere: one grain under either rule, no boundary.
TEST(HexStatistics, SingleOrientationHasNoBoundary) {
  const TEBSDMap m = HexMap(5, 4, std::vector<TQuat>(20, AboutZ(7)), 5, 4);
  for (const int connectivity : {4, 6}) {
    SCOPED_TRACE(connectivity);
    grains::TDetectOptions o;
    o.connectivity = connectivity;
    const detect_test::Detection d = detect_test::Detect(m, 3, 3, o);
    ASSERT_TRUE(d.ok);
    EXPECT_EQ(d.stats.grains, 1);
    EXPECT_EQ(std::count(d.ids.begin(), d.ids.end(), 1), 20);
    EXPECT_TRUE(d.rec.edges.empty());
    TStringSink table;
    analysis::TGrainStatsOptions so;
    so.connectivity = connectivity;
    const analysis::TGrainStatistics stats(m, d.ids, so, {&table, nullptr});
    EXPECT_EQ(table.text(), "x1,y1,x2,y2,grain1,grain2,angle_deg,class,length_um\n");
    EXPECT_EQ(stats.Summary().total.BoundaryLength(), 0);
    EXPECT_EQ(stats.Row(1).neighbours, 0);
  }
}

// Detection over six neighbours joins across the pair the stored grid never
// compares, reports the diagonal boundaries as kinds 5 and 6, gives the
// filled cell its left neighbour's grain without letting it bridge, and
// refuses what it cannot do.
TEST(HexDetection, JoinsDiagonalsAndKeepsFilledCellsWithTheirLeftNeighbour) {
  // 3 x 2, the odd row short ((2, 1) filled). (0, 1) is 1° from (1, 0), a
  // diagonal neighbour, and far from its stored-grid neighbours.
  const std::vector<TQuat> G = {AboutZ(0),  AboutZ(20), AboutZ(20),
                                AboutZ(21), AboutZ(40), AboutZ(40)};
  const TEBSDMap m = HexMap(3, 2, G, 3, 2);
  grains::TDetectOptions six;
  six.connectivity = 6;
  const detect_test::Detection d6 = detect_test::Detect(m, 3, 3, six);
  ASSERT_TRUE(d6.ok);
  EXPECT_EQ(detect_test::Rows(d6.ids, 3), (std::vector<std::string>{"122", "233"}));
  EXPECT_EQ(d6.stats.grains, 3);
  const detect_test::Detection d4 = detect_test::Detect(m, 3, 3);
  EXPECT_EQ(detect_test::Rows(d4.ids, 3), (std::vector<std::string>{"122", "344"}));
  const std::set<std::array<int, 6>> edges(d6.rec.edges.begin(), d6.rec.edges.end());
  const std::set<std::array<int, 6>> want = {
      {1, 0, 0, 0, kHexLeft, 2}, {0, 1, 0, 0, kHexAbove, 2},      {1, 1, 1, 0, kHexAbove, 3},
      {1, 1, 0, 1, kHexLeft, 3}, {1, 1, 2, 0, kHexAboveOther, 3},
  };
  EXPECT_EQ(edges, want);
  EXPECT_EQ(d6.rec.edges.size(), want.size());

  // Even rows short: (2, 0) is filled from (1, 0). (2, 1) touches only
  // (1, 1) of the measured cells; the stored-grid rule joins it to the
  // filled cell above it, six neighbours do not.
  const std::vector<TQuat> H = {AboutZ(0), AboutZ(0), AboutZ(0), AboutZ(30), AboutZ(30), AboutZ(0)};
  const TEBSDMap f = HexMap(3, 2, H, 2, 3);
  const detect_test::Detection f6 = detect_test::Detect(f, 3, 3, six);
  EXPECT_EQ(detect_test::Rows(f6.ids, 3), (std::vector<std::string>{"111", "223"}));
  for (const auto& e : f6.rec.edges) EXPECT_FALSE(e[2] == 2 && e[3] == 0) << "filled cell";
  EXPECT_EQ(detect_test::Rows(detect_test::Detect(f, 3, 3).ids, 3),
            (std::vector<std::string>{"111", "221"}));
  // Cleanup over six neighbours: small grains merge into the grain they
  // share the most pairs with; the filled cell goes with its left neighbour.
  TGrainID merged = f6.ids;
  grains::TCleanupStats cleaned;
  grains::CleanSegmentation(f, merged, 3, {.minGrain = 3}, cleaned, 6);
  EXPECT_EQ(detect_test::Rows(merged, 3), (std::vector<std::string>{"111", "222"}));
  EXPECT_EQ(cleaned.grainsMergedSmall, 1);

  TEBSDMap square = m;
  square.grid = GridType::kSquare;
  TGrainID ids;
  TNoCallbacks none;
  EXPECT_THROW(grains::RunGrainDetection(square, 0.05, 0.05, ids, none, none, {}, six),
               std::invalid_argument);
  EXPECT_THROW(grains::RunGrainDetection(m, 0.05, 0.01, ids, none, none, {}, six),
               std::invalid_argument);
}

// The magnesium map: six-neighbour detection gives the components of a plain
// labelling over the neighbours found from the cell centres (filled cells
// numbered as their left neighbour); the statistics' segments are the
// neighbour pairs in two grains, each a hexagon side long, and the neighbour
// counts the distinct grain pairs among them.
TEST(HexDetection, MagnesiumMapAgainstPlainSixNeighbourLabelling) {
  TEBSDMap map;
  ASSERT_TRUE(map.Read(std::string(TAVREL_TEST_DATA) + "/mtexws_scan3.ang", 0, false, false));
  ASSERT_EQ(map.grid, GridType::kHexagonal);
  const int X = map.XCells, Y = map.YCells, n = X * Y;
  std::vector<std::vector<int>> around(n);
  for (int y = 0; y < Y; ++y)
    for (int x = 0; x < X; ++x)
      for (const auto& [nx, ny] : GeometricNeighbours(map, x, y))
        around[x + y * X].push_back(nx + ny * X);

  std::vector<int> parent(n);
  std::iota(parent.begin(), parent.end(), 0);
  auto find = [&](int a) {
    while (parent[a] != a) a = parent[a] = parent[parent[a]];
    return a;
  };
  const double angle = 3 * kDegToRad;
  for (int i = 0; i < n; ++i)
    for (const int j : around[i]) {
      const int p = map.PhaseID[i];
      if (j < i || p <= 0 || map.PhaseID[j] != p) continue;
      if (MisorientationAngle(map.G[j], map.G[i], map.LaueOf(p)) < angle) parent[find(i)] = find(j);
    }
  TGrainID plain(n, 0);
  std::map<int, int> number;
  for (int i = 0; i < n; ++i) {
    if (!Measured(map, i % X, i / X)) {
      plain[i] = plain[i - 1];
      continue;
    }
    if (map.PhaseID[i] <= 0) continue;
    plain[i] = number.emplace(find(i), static_cast<int>(number.size()) + 1).first->second;
  }

  grains::TDetectOptions six;
  six.connectivity = 6;
  const detect_test::Detection d = detect_test::Detect(map, 3, 3, six);
  ASSERT_TRUE(d.ok);
  EXPECT_EQ(d.ids, plain);
  EXPECT_EQ(d.stats.grains, static_cast<int>(number.size()));
  EXPECT_GT(d.stats.grains, 1250);
  EXPECT_LT(d.stats.grains, 1350);
  // The stored-grid rule finds more grains.
  EXPECT_GT(detect_test::Detect(map, 3, 3).stats.grains, d.stats.grains + 40);
  // Every boundary callback names two neighbours in two grains.
  for (const auto& e : d.rec.edges) {
    const int a = e[0] + e[1] * X, b = e[2] + e[3] * X;
    ASSERT_NE(std::find(around[a].begin(), around[a].end(), b), around[a].end());
    ASSERT_NE(d.ids[a], d.ids[b]);
  }

  for (const int connectivity : {4, 6}) {
    SCOPED_TRACE(connectivity);
    grains::TDetectOptions o;
    o.connectivity = connectivity;
    const TGrainID ids = detect_test::Detect(map, 3, 3, o).ids;
    analysis::TGrainStatsOptions so;
    so.connectivity = connectivity;
    const analysis::TGrainStatistics stats(map, ids, so);
    int64_t segments = 0;
    std::set<std::pair<int, int>> pairs;
    for (int i = 0; i < n; ++i)
      for (const int j : around[i]) {
        if (j < i || std::max(ids[i], 0) == std::max(ids[j], 0)) continue;
        ++segments;
        if (ids[i] > 0 && ids[j] > 0)
          pairs.emplace(std::min(ids[i], ids[j]), std::max(ids[i], ids[j]));
      }
    std::vector<int> neighbours(static_cast<size_t>(stats.Grains()) + 1, 0);
    for (const auto& [a, b] : pairs) ++neighbours[a], ++neighbours[b];
    int64_t counted = 0;
    for (int c = 0; c < analysis::kBoundaryClassCount; ++c)
      counted += stats.Segments(0, static_cast<analysis::TBoundaryClass>(c));
    EXPECT_EQ(counted, segments);
    EXPECT_NEAR(stats.Summary().total.BoundaryLength(), segments * map.stepX / std::sqrt(3.0),
                1e-6 * segments);
    for (int32_t g = 1; g <= stats.Grains(); ++g)
      ASSERT_EQ(stats.Row(g).neighbours, neighbours[g]) << "grain " << g;
  }
}

// The command line: --connectivity 6 on a square grid and a closing angle
// below the detection angle are usage errors; a hexagonal map without the
// option gets one note, none with --quiet; with it, the JSON says so.
TEST(HexCommand, ConnectivityOption) {
  const std::string hex = std::string(TAVREL_TEST_DATA) + "/mtexws_scan3.ang";
  const std::string square = std::string(TAVREL_TEST_DATA) + "/pictures/square.ang";
  const ScratchDir dir("tavrel-hex-");
  auto q = [](const std::string& s) { return "'" + s + "'"; };
  struct Case {
    std::string args;
    int status;
    std::string inErr;
  } cases[] = {
      {"detect " + q(square) + " --connectivity 6", 2, "square grid"},
      {"grains " + q(hex) + " --connectivity 6 --close 1", 2, "--close may not be below --angle"},
      {"picture " + q(hex) + " -o " + q(dir.path() + "/p.png") + " --color grains --connectivity 5",
       2, "4 or 6"},
      {"detect " + q(hex) + " -o " + q(dir.path() + "/r.json"), 0,
       "hexagonal grid: detection follows the stored-grid rule"},
      {"report " + q(square) + " -o " + q(dir.path() + "/r.html") + " --connectivity 6", 2,
       "square grid"},
      // The report and the distributions detect as grains does: 1,300 grains.
      {"report " + q(hex) + " -o " + q(dir.path() + "/r.html") + " --connectivity 6", 0,
       "1300 grains"},
      {"distributions " + q(hex) + " -o " + q(dir.path() + "/d") + " --connectivity 6", 0,
       "1300 grains"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.args);
    const tavrel::testing::CliRun r = Cli(c.args, dir);
    EXPECT_EQ(r.status, c.status) << r.err;
    EXPECT_NE((r.err + r.out).find(c.inErr), std::string::npos) << r.err << r.out;
  }
  const tavrel::testing::CliRun quiet =
      Cli("detect " + q(hex) + " -o " + q(dir.path() + "/r.json") + " --quiet", dir);
  EXPECT_EQ(quiet.status, 0);
  EXPECT_EQ(quiet.err, "");
  const std::filesystem::path out = std::filesystem::path(dir.path()) / "r6.json";
  const tavrel::testing::CliRun six =
      Cli("detect " + q(hex) + " -o " + q(out.string()) + " --connectivity 6 --quiet", dir);
  EXPECT_EQ(six.status, 0) << six.err;
  const std::string json = tavrel::testing::Slurp(out);
  EXPECT_NE(json.find("\"close_deg\": 3,"), std::string::npos) << json.substr(0, 300);
  EXPECT_NE(json.find("\"connectivity\": 6,"), std::string::npos);
}
