// Grain and boundary statistics: hand-computed small maps (sizes, centroids,
// edge flags, summary figures, segment order and classes, KAM, mean
// orientation and spread), and real and generated maps against detection and
// a plain labelling.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <filesystem>
#include <set>
#include <sstream>
#include <stdexcept>
#include <string>
#include <vector>

#include "analysis/boundary_class.h"
#include "analysis/grain_statistics.h"
#include "analysis/grain_tables.h"
#include "jobs/grain_stats_job.h"
#include "map/hex_neighbours.h"
#include "orientation/boundary_relations.h"
#include "orientation/laue_group.h"
#include "orientation/misorientation.h"
#include "synthetic_map.h"
#include "test_crystals.h"
#include "test_detect_support.h"
#include "test_support.h"

using namespace tavrel;
using tavrel::testing::AxisAngle;
using tavrel::testing::Cubic;
using tavrel::testing::Hexagonal;
using tavrel::testing::Mul;
using namespace tavrel::analysis;
using tavrel::detect_test::ThresholdComponents;
using tavrel::detect_test::TinyMap;
using tavrel::testing::RunCli;
using tavrel::testing::ScratchDir;
using tavrel::testing::Slurp;

namespace {

constexpr double kPi = 3.141592653589793;

TPhase Tetragonal() { return TPhase("Tin", 5.83f, 5.83f, 3.18f, 90.f, 90.f, 90.f); }

// A map of the given phases, orientations and phase numbers (row by row),
// with its neighbour misorientations computed as a load does.
TEBSDMap MakeMap(int X, int Y, std::vector<TPhase> phases, std::vector<int32_t> phaseID,
                 std::vector<TQuat> G, double stepX = 1, double stepY = 1,
                 GridType grid = GridType::kSquare) {
  TEBSDMap m;
  m.XCells = X;
  m.YCells = Y;
  m.stepX = stepX;
  m.stepY = stepY;
  m.grid = grid;
  m.ListPhase = std::move(phases);
  m.PhaseID = std::move(phaseID);
  m.G = std::move(G);
  m.MisL.assign(static_cast<size_t>(X * Y + 1), -1.0);
  m.MisT.assign(static_cast<size_t>(X * Y + X), -1.0);
  m.ComputeNeighbourMisorientations(0);
  m.Complete = true;
  return m;
}

std::vector<std::string> Lines(const std::string& text) {
  std::vector<std::string> lines;
  std::istringstream in(text);
  for (std::string line; std::getline(in, line);) lines.push_back(line);
  return lines;
}

std::vector<std::string> Fields(const std::string& line, char sep) {
  std::vector<std::string> f;
  std::string cur;
  for (const char c : line) {
    if (c == sep) {
      f.push_back(cur);
      cur.clear();
    } else {
      cur += c;
    }
  }
  f.push_back(cur);
  return f;
}

double Ecd(double area) { return 2 * std::sqrt(area / kPi); }

// The hand map, 5 x 4, grain numbers:
//   1 1 1 2 2
//   1 3 3 2 2
//   1 3 3 0 2      (0: an unindexed pixel in no grain)
//   1 1 1 2 2
// Grain 1: 8 pixels, grain 2: 7, grain 3: 4 (the only one off the edge).
// Cells 10 x 2.5 µm: 25 µm² each.
const TGrainID kHandGrains = {1, 1, 1, 2, 2, 1, 3, 3, 2, 2, 1, 3, 3, 0, 2, 1, 1, 1, 2, 2};

TEBSDMap HandMap(GridType grid) {
  std::vector<int32_t> phase(20, 1);
  phase[13] = 0;
  return MakeMap(5, 4, {Cubic()}, phase, std::vector<TQuat>(20, TQuat{1, 0, 0, 0}), 10, 2.5, grid);
}

}  // namespace

TEST(GrainStatistics, HandMapSizesCentroidsAndEdges) {
  struct Case {
    GridType grid;
    double x1, x3;  // centroid x of grains 1 and 3, µm
  } cases[] = {
      // Grain 1 columns 0,1,2,0,0,0,1,2 (mean 0.75 cells); grain 3 mean 1.5.
      {GridType::kSquare, 7.5, 15},
      // Rows 1 and 3 half a cell to the right: grain 1 has 4 pixels there
      // (+0.25 cells on average), grain 3 two (+0.25).
      {GridType::kHexagonal, 10, 17.5},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.grid == GridType::kSquare ? "square" : "hexagonal");
    const TEBSDMap map = HandMap(c.grid);
    const TGrainStatistics stats(map, kHandGrains);
    ASSERT_EQ(stats.Grains(), 3);
    const TGrainRow g1 = stats.Row(1), g2 = stats.Row(2), g3 = stats.Row(3);
    EXPECT_EQ(g1.pixels, 8);
    EXPECT_EQ(g2.pixels, 7);
    EXPECT_EQ(g3.pixels, 4);
    EXPECT_EQ(g3.indexedPixels, 4);
    EXPECT_DOUBLE_EQ(g3.areaUm2, 100);
    EXPECT_DOUBLE_EQ(g3.ecdUm, 20 / std::sqrt(kPi));
    EXPECT_DOUBLE_EQ(g1.areaUm2, 200);
    EXPECT_DOUBLE_EQ(g1.xUm, c.x1);
    EXPECT_DOUBLE_EQ(g1.yUm, 1.5 * 2.5);  // rows 0,0,0,1,2,3,3,3
    EXPECT_DOUBLE_EQ(g3.xUm, c.x3);
    EXPECT_DOUBLE_EQ(g3.yUm, 1.5 * 2.5);
    EXPECT_TRUE(g1.touchesEdge);
    EXPECT_TRUE(g2.touchesEdge);
    EXPECT_FALSE(g3.touchesEdge);
    // The unassigned pixel is no neighbour.
    EXPECT_EQ(g1.neighbours, 2);
    EXPECT_EQ(g2.neighbours, 2);
    EXPECT_EQ(g3.neighbours, 2);
    EXPECT_EQ(g1.phase, 1);
    const TGrainSummary s = stats.Summary();
    EXPECT_EQ(s.unassignedPixels, 1);
    EXPECT_EQ(g1.pixels + g2.pixels + g3.pixels + s.unassignedPixels, map.Cells());
  }
  // Grain numbers that do not fit the map.
  const TEBSDMap map = HandMap(GridType::kSquare);
  TGrainID tooMany = kHandGrains;
  tooMany[0] = 21;
  EXPECT_THROW(TGrainStatistics(map, tooMany), std::invalid_argument);
  EXPECT_THROW(TGrainStatistics(map, TGrainID(19, 1)), std::invalid_argument);
}

// Summary figures under the counting options, from the hand map's grain
// areas 200, 175 and 100 µm².
TEST(GrainStatistics, HandMapSummaryAndAstmG) {
  const double nan = std::nan("");
  struct Case {
    const char* name;
    TGrainStatsOptions options;
    int64_t counted;
    double meanArea, medianEcd, astmG;
  } cases[] = {
      {"all", {}, 3, 475.0 / 3, Ecd(175), nan},
      // A mean area of 1e-4 mm²: G = 4 * 3.3223 - 2.955.
      {"exclude edge", {5, 1, true}, 1, 100, Ecd(100), 10.3342},
      {"min 5 pixels", {5, 5, false}, 2, 187.5, (Ecd(200) + Ecd(175)) / 2, nan},
      {"min 9 pixels", {5, 9, false}, 0, nan, nan, nan},
  };
  const TEBSDMap map = HandMap(GridType::kSquare);
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const TGrainSummary s = TGrainStatistics(map, kHandGrains, c.options).Summary();
    ASSERT_EQ(s.phases.size(), 1u);
    for (const TPhaseSummary* p : {&s.phases[0], &s.total}) {
      EXPECT_EQ(p->grains, 3);
      EXPECT_EQ(p->grainsCounted, c.counted);
      if (c.counted == 0) {
        EXPECT_TRUE(std::isnan(p->meanEcdUm) && std::isnan(p->medianEcdUm) &&
                    std::isnan(p->areaWeightedMeanEcdUm) && std::isnan(p->meanAreaUm2) &&
                    std::isnan(p->astmG));
        continue;
      }
      EXPECT_DOUBLE_EQ(p->meanAreaUm2, c.meanArea);
      EXPECT_DOUBLE_EQ(p->medianEcdUm, c.medianEcd);
      if (!std::isnan(c.astmG)) {
        EXPECT_NEAR(p->astmG, c.astmG, 1e-12);
      }
    }
  }
  const TGrainSummary all = TGrainStatistics(map, kHandGrains).Summary();
  EXPECT_DOUBLE_EQ(all.total.meanEcdUm, (Ecd(200) + Ecd(175) + Ecd(100)) / 3);
  EXPECT_DOUBLE_EQ(all.total.areaWeightedMeanEcdUm,
                   (200 * Ecd(200) + 175 * Ecd(175) + 100 * Ecd(100)) / 475);
  // All orientations equal: every segment is low-angle. Horizontal segments
  // (top-bottom pairs) are 10 µm long, vertical ones 2.5 µm: grains 1|2 meet
  // along 2 vertical edges, 1|3 along 2 vertical and 4 horizontal ones, 2|3
  // along 1 vertical one.
  EXPECT_DOUBLE_EQ(all.total.boundaryLengthUm[0], 5 * 2.5 + 4 * 10);
  // The pixel in no grain: its 2 vertical and 2 horizontal edges against
  // grains are unindexed segments.
  const double unindexed = 2 * 2.5 + 2 * 10;
  EXPECT_DOUBLE_EQ(all.total.boundaryLengthUm[static_cast<int>(TBoundaryClass::kUnindexed)],
                   unindexed);
  EXPECT_DOUBLE_EQ(all.total.BoundaryFraction(TBoundaryClass::kLow),
                   (5 * 2.5 + 4 * 10) / (5 * 2.5 + 4 * 10 + unindexed));
  EXPECT_DOUBLE_EQ(all.phases[0].boundaryLengthUm[static_cast<int>(TBoundaryClass::kUnindexed)], 0);
  EXPECT_TRUE(std::isnan(all.total.TwinFraction()));  // no high-angle boundary
  EXPECT_EQ(all.grainsWithoutPhase, 0);
}

// A pixel in no grain: each of its pairs with a pixel in a grain is a
// segment of class unindexed, in row order, grain 0 on its side, the angle
// as stored; pairs of two pixels in no grain are none.
TEST(GrainStatistics, EdgesOfPixelsInNoGrain) {
  const TEBSDMap map = HandMap(GridType::kSquare);
  TStringSink sink;
  const TGrainStatistics stats(map, kHandGrains, {}, {&sink, nullptr});
  std::vector<std::string> rows;
  for (const std::string& line : Lines(sink.text()))
    if (line.find("unindexed") != std::string::npos) rows.push_back(line);
  EXPECT_EQ(rows, (std::vector<std::string>{
                      "3,1,3,2,2,0,-1,unindexed,10", "2,2,3,2,3,0,-1,unindexed,2.5",
                      "3,2,4,2,0,2,-1,unindexed,2.5", "3,2,3,3,0,2,-1,unindexed,10"}));
  EXPECT_EQ(stats.Segments(0, TBoundaryClass::kUnindexed), 4);
  EXPECT_EQ(stats.Segments(1, TBoundaryClass::kUnindexed), 0);
  EXPECT_EQ(stats.Row(2).neighbours, 2);  // grain 0 is nobody's neighbour

  // Two pixels in no grain side by side make no segment.
  TGrainID ids = kHandGrains;
  ids[12] = 0;
  const TGrainStatistics two(map, ids);
  EXPECT_EQ(two.Segments(0, TBoundaryClass::kUnindexed), 6);
}

// The summary's keys, in order, and null for what is undefined.
TEST(GrainStatistics, SummaryJsonKeys) {
  const TEBSDMap map = HandMap(GridType::kSquare);
  TSummarySettings settings;
  settings.options.minPixels = 9;  // no grain counted
  TStringSink sink;
  WriteSummaryJson(TGrainStatistics(map, kHandGrains, settings.options).Summary(), settings, sink);
  std::vector<std::string> keys;
  std::string nulls;
  for (const std::string& line : Lines(sink.text())) {
    const size_t q = line.find('"');
    if (q == std::string::npos) continue;
    const std::string key = line.substr(q + 1, line.find('"', q + 1) - q - 1);
    keys.push_back(key);
    if (line.find(": null") != std::string::npos) nulls += key + " ";
  }
  const std::string classes = "low high sigma3 sigma9 twin-10-12 phase unindexed ";
  const std::string phase =
      "grains grains_counted mean_ecd_um median_ecd_um area_weighted_mean_ecd_um mean_area_um2 "
      "astm_g boundary_length_um " +
      classes + "boundary_fraction " + classes + "twin_fraction ";
  std::string joined;
  for (const std::string& k : keys) joined += k + " ";
  EXPECT_EQ(joined, "1 " + phase + "total " + phase +
                        "grains_without_phase unassigned_pixels settings angle_deg close_deg "
                        "kam_max_deg min_pixels exclude_edge min_ci max_mad_deg min_quality fill "
                        "min_grain merge_twins ");
  const std::string undefined =
      "mean_ecd_um median_ecd_um area_weighted_mean_ecd_um mean_area_um2 astm_g twin_fraction ";
  EXPECT_EQ(nulls, undefined + undefined + "min_ci max_mad_deg min_quality min_grain ");
  EXPECT_NE(sink.text().find("\"min_pixels\": 9,\n    \"exclude_edge\": false,\n    \"min_ci\": "
                             "null,\n    \"max_mad_deg\": null,\n    \"min_quality\": null,\n    "
                             "\"fill\": false,\n    \"min_grain\": null,\n    \"merge_twins\": "
                             "false\n  }\n}\n"),
            std::string::npos)
      << sink.text();
}

// Every pixel its own grain, so that every pair is a segment: the classes of
// the classifier, the order of the rows, the stored angles and the lengths.
TEST(GrainStatistics, BoundarySegmentsOrderAnglesAndClasses) {
  const TQuat I{1, 0, 0, 0};
  const TQuat low = AxisAngle(10, 0, 0, 1);
  const TQuat s3 = Mul(low, Sigma3Rotation());
  const TQuat s9 = Mul(s3, Sigma9Rotation());
  const TQuat high = Mul(s9, AxisAngle(25, 1, 0, 0));     // 25° about <100>: no Σ9
  const TQuat high2 = Mul(high, AxisAngle(30, 1, 0, 0));  // 30°
  const TQuat twin = Twin1012Rotation(5.211 / 3.209);
  // Row 0: cubic; row 1: hexagonal pair, tetragonal pair, unindexed, phase 9.
  const TEBSDMap map =
      MakeMap(6, 2, {Cubic(), Hexagonal(), Tetragonal()}, {1, 1, 1, 1, 1, 1, 2, 2, 3, 3, 0, 9},
              {I, low, s3, s9, high, high2, I, twin, I, Sigma3Rotation(), I, I}, 2, 3);
  TGrainID ids(12);
  for (int i = 0; i < 12; ++i) ids[i] = i + 1;

  using C = TBoundaryClass;
  struct Pair {
    int x1, y1, x2, y2;
    C cls;
  };
  // Row order, right neighbour before the one below.
  const std::vector<Pair> expected = {
      {0, 0, 1, 0, C::kLow},       {0, 0, 0, 1, C::kPhase},     {1, 0, 2, 0, C::kSigma3},
      {1, 0, 1, 1, C::kPhase},     {2, 0, 3, 0, C::kSigma9},    {2, 0, 2, 1, C::kPhase},
      {3, 0, 4, 0, C::kHigh},      {3, 0, 3, 1, C::kPhase},     {4, 0, 5, 0, C::kHigh},
      {4, 0, 4, 1, C::kUnindexed}, {5, 0, 5, 1, C::kUnindexed}, {0, 1, 1, 1, C::kTwin1012},
      {1, 1, 2, 1, C::kPhase},     {2, 1, 3, 1, C::kHigh},  // Σ3 on a tetragonal phase
      {3, 1, 4, 1, C::kUnindexed}, {4, 1, 5, 1, C::kUnindexed},
  };
  TStringSink sink;
  const TGrainStatistics stats(map, ids, {}, {&sink, nullptr});
  const std::vector<std::string> lines = Lines(sink.text());
  ASSERT_EQ(lines.size(), expected.size() + 1);
  EXPECT_EQ(lines[0], "x1,y1,x2,y2,grain1,grain2,angle_deg,class,length_um");
  EXPECT_EQ(lines[2], "0,0,0,1,1,7,-1,phase,2");
  const TBoundaryClassifier classifier(map);
  for (size_t k = 0; k < expected.size(); ++k) {
    const Pair& e = expected[k];
    SCOPED_TRACE(lines[k + 1]);
    const std::vector<std::string> f = Fields(lines[k + 1], ',');
    ASSERT_EQ(f.size(), 9u);
    EXPECT_EQ(std::stoi(f[0]), e.x1);
    EXPECT_EQ(std::stoi(f[1]), e.y1);
    EXPECT_EQ(std::stoi(f[2]), e.x2);
    EXPECT_EQ(std::stoi(f[3]), e.y2);
    const int i = e.x1 + 6 * e.y1, j = e.x2 + 6 * e.y2;
    EXPECT_EQ(std::stoi(f[4]), i + 1);
    EXPECT_EQ(std::stoi(f[5]), j + 1);
    const bool below = e.y2 > e.y1;
    const double stored = below ? map.MisT[j] : map.MisL[j];
    EXPECT_EQ(std::strtod(f[6].c_str(), nullptr), stored < 0 ? -1 : stored * kRadToDeg);
    EXPECT_EQ(f[7], BoundaryClassName(e.cls));
    EXPECT_EQ(f[8], below ? "2" : "3");  // stepX for top-bottom, stepY for left-right pairs
    EXPECT_EQ(below ? classifier.Below(i) : classifier.Right(i), e.cls);
  }
  // A phase's figures count the segments between two of its own pixels.
  EXPECT_EQ(stats.Segments(0, C::kPhase), 5);
  EXPECT_EQ(stats.Segments(0, C::kHigh), 3);
  EXPECT_EQ(stats.Segments(1, C::kHigh), 2);
  EXPECT_EQ(stats.Segments(1, C::kPhase), 0);
  EXPECT_EQ(stats.Segments(2, C::kTwin1012), 1);
  EXPECT_EQ(stats.Segments(3, C::kHigh), 1);
  const TGrainSummary s = stats.Summary();
  EXPECT_DOUBLE_EQ(s.phases[0].boundaryLengthUm[static_cast<int>(C::kSigma3)], 3);
  EXPECT_DOUBLE_EQ(s.phases[0].TwinFraction(), 2.0 / 4);  // Σ3, Σ9 of Σ3, Σ9, 2 high
  EXPECT_DOUBLE_EQ(s.phases[1].TwinFraction(), 1);
  EXPECT_DOUBLE_EQ(s.phases[2].TwinFraction(), 0);
  EXPECT_DOUBLE_EQ(s.total.boundaryLengthUm[static_cast<int>(C::kUnindexed)], 2 * 3 + 2 * 2);
  EXPECT_EQ(s.total.grains, 12);
  EXPECT_EQ(s.grainsWithoutPhase, 2);  // the unindexed pixel and phase 9
}

// 15° is high-angle, anything below it low.
TEST(GrainStatistics, HighAngleFromFifteenDegrees) {
  TEBSDMap map = TinyMap(3, 1).Map(1);
  map.G.assign(3, TQuat{1, 0, 0, 0});
  map.MisL[1] = 15 * kDegToRad;
  map.MisL[2] = std::nextafter(15 * kDegToRad, 0.0);
  const TBoundaryClassifier c(map);
  EXPECT_EQ(c.Right(0), TBoundaryClass::kHigh);
  EXPECT_EQ(c.Right(1), TBoundaryClass::kLow);
}

// KAM from the stored angles: neighbours of the same phase, strictly below
// the limit; nothing for an unindexed pixel or one without such neighbours.
TEST(GrainStatistics, KamPerPixelAndPerGrain) {
  //   row 0:  a  |1°  b  |9°  c        ('|d': left edge angle)
  //   row 1:  d  |2°  e  |3°  f        top edges of row 1: 6°, 4°, 9°
  //   row 2:  g       h       0        (0: unindexed)
  TinyMap tiny(3, 3, 0.5);
  tiny.Left(1, 0, 1).Left(2, 0, 9).Left(1, 1, 2).Left(2, 1, 3);
  tiny.Top(0, 1, 6).Top(1, 1, 4).Top(2, 1, 9).Top(1, 2, 7).Phase(2, 2, 0);
  TEBSDMap map = tiny.Map(1);
  map.G.assign(9, TQuat{1, 0, 0, 0});
  const TGrainID ids = {1, 1, 1, 1, 1, 1, 1, 1, 0};
  struct Case {
    double kamMax;
    std::vector<double> kam;  // per pixel, -1: empty
  } cases[] = {
      {5, {1, (1 + 4) / 2.0, -1, (2 + 0.5) / 2, (2 + 3 + 4) / 3.0, 3, 0.5, 0.5, -1}},
      {10,
       {(1 + 6) / 2.0, (1 + 9 + 4) / 3.0, (9 + 9) / 2.0, (6 + 2 + 0.5) / 3, (2 + 3 + 4 + 7) / 4.0,
        (3 + 9) / 2.0, 0.5, (0.5 + 7) / 2, -1}},
      {0.5, {-1, -1, -1, -1, -1, -1, -1, -1, -1}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.kamMax);
    TStringSink sink;
    TGrainStatsOptions options;
    options.kamMaxDeg = c.kamMax;
    const TGrainStatistics stats(map, ids, options, {nullptr, &sink});
    const std::vector<std::string> lines = Lines(sink.text());
    ASSERT_EQ(lines.size(), 10u);
    EXPECT_EQ(lines[0], "index\tkam_deg");
    double sum = 0;
    int count = 0;
    for (int i = 0; i < 9; ++i) {
      const std::vector<std::string> f = Fields(lines[i + 1], '\t');
      ASSERT_EQ(f.size(), 2u);
      EXPECT_EQ(f[0], std::to_string(i));
      if (c.kam[i] < 0) {
        EXPECT_EQ(f[1], "") << i;
        continue;
      }
      EXPECT_NEAR(std::strtod(f[1].c_str(), nullptr), c.kam[i], 1e-12) << i;
      sum += c.kam[i];
      ++count;
    }
    const TGrainRow g = stats.Row(1);
    EXPECT_EQ(g.hasKam, count > 0);
    if (count > 0) {
      EXPECT_NEAR(g.kamDeg, sum / count, 1e-12);
    }
  }
}

// Mean orientation and spread: a grain across the edge of the fundamental
// zone, a grain of one orientation stored as different equivalents, and a
// grain of two phases.
TEST(GrainStatistics, MeanOrientationSpreadAndPhase) {
  TSymQuat sym;
  BuildSymQuat(sym, 11);
  const TQuat q = AxisAngle(33, 1, 2, 3);
  const TQuat minusQ{-q[0], -q[1], -q[2], -q[3]};
  // Pixels 0-1: grain 1, 44° and -44° (= 46°) about z. Pixels 2-4: grain 2,
  // one orientation. Pixels 5-6: grain 3, phases 2 and 1 (a tie). Pixels
  // 7-9: grain 4, phases 2, 2, 1.
  const std::vector<TQuat> G = {AxisAngle(44, 0, 0, 1),
                                AxisAngle(-44, 0, 0, 1),
                                q,
                                Mul(q, sym[7]),
                                Mul(minusQ, sym[19]),
                                AxisAngle(20, 0, 1, 0),
                                q,
                                AxisAngle(20, 0, 1, 0),
                                AxisAngle(22, 0, 1, 0),
                                q};
  const TEBSDMap map = MakeMap(10, 1, {Cubic(), Cubic()}, {1, 1, 1, 1, 1, 2, 1, 2, 2, 1}, G);
  const TGrainStatistics stats(map, {1, 1, 2, 2, 2, 3, 3, 4, 4, 4});

  const TGrainRow straddle = stats.Row(1);
  ASSERT_TRUE(straddle.hasMean);
  EXPECT_EQ(MisorientationAngle(straddle.mean, AxisAngle(45, 0, 0, 1), 11), 0);
  EXPECT_NEAR(straddle.gosDeg, 1, 1e-9);

  const TGrainRow one = stats.Row(2);
  ASSERT_TRUE(one.hasMean);
  EXPECT_EQ(one.gosDeg, 0);
  EXPECT_EQ(MisorientationAngle(one.mean, q, 11), 0);
  TEulAng euler;
  QuatToEuler(one.mean, euler, true);
  EXPECT_EQ(one.eulerDeg, euler);

  const TGrainRow tie = stats.Row(3);
  EXPECT_EQ(tie.phase, 1);
  EXPECT_EQ(tie.indexedPixels, 2);
  EXPECT_EQ(MisorientationAngle(tie.mean, q, 11), 0);  // its phase-1 pixel only
  EXPECT_EQ(tie.gosDeg, 0);

  const TGrainRow two = stats.Row(4);
  EXPECT_EQ(two.phase, 2);
  EXPECT_EQ(MisorientationAngle(two.mean, AxisAngle(21, 0, 1, 0), 11), 0);
  EXPECT_NEAR(two.gosDeg, 1, 1e-9);
}

namespace {

struct MapSource {
  const char* name;
  std::string path;  // empty: the generated map
};

TEBSDMap Load(const MapSource& source) {
  TEBSDMap map;
  if (source.path.empty()) {
    bench::FillMap(map, bench::MakeSyntheticMap(240, 160, bench::WithOpenBoundaries()));
  } else {
    EXPECT_TRUE(map.Read(source.path, 0, false, false)) << source.path;
  }
  return map;
}

}  // namespace

// On real and generated maps: the pixel counts add up to the map with the
// unassigned pixels, the segments are detection's boundary edges, the
// neighbour counts are the distinct adjacent grain pairs; at 3°/3° the grain
// sizes are those of a plain 4-connected labelling.
TEST(GrainStatisticsOnMaps, AgreesWithDetectionAndPlainLabelling) {
  const MapSource maps[] = {
      {"generated", ""},
      {"nickel project", std::string(TAVREL_EXAMPLES) + "/nickel.cpr"},
      {"hexagonal ang", std::string(TAVREL_TEST_DATA) + "/mtexws_scan3.ang"},
      // Two phases and a phase number that names none.
      {"two phases", std::string(TAVREL_TEST_DATA) + "/ang/two_phases.ang"},
  };
  for (const MapSource& source : maps) {
    SCOPED_TRACE(source.name);
    const TEBSDMap map = Load(source);
    const int X = map.XCells, n = static_cast<int>(map.Cells());
    for (const double close : {0.0, 3.0}) {
      SCOPED_TRACE(close);
      const detect_test::Detection d = detect_test::Detect(map, 3, close);
      ASSERT_TRUE(d.ok);
      const TGrainStatistics stats(map, d.ids);
      ASSERT_EQ(stats.Grains(), d.stats.grains);
      const TGrainID plain = ThresholdComponents(map, 3 * kDegToRad);
      const TGrainID& reference = close == 3 ? plain : d.ids;
      ASSERT_EQ(*std::max_element(reference.begin(), reference.end()), stats.Grains());
      std::vector<int64_t> pixels(static_cast<size_t>(stats.Grains()) + 1, 0);
      for (const int32_t g : reference) ++pixels[static_cast<size_t>(g)];
      // The later neighbours of pixel i: right and below on a square grid;
      // on a hexagonal one the hexagonal pairs (test_hex_grid.cpp checks
      // them against the cell centres).
      const bool hexagonal = map.grid == GridType::kHexagonal;
      const THexGrid grid(map);
      auto later = [&](int i) {
        std::vector<int> out;
        if (hexagonal) {
          grid.ForEachLaterNeighbour(i % X, i / X,
                                     [&](int nx, int ny, int) { out.push_back(nx + ny * X); });
        } else {
          if (i % X + 1 < X) out.push_back(i + 1);
          if (i + X < n) out.push_back(i + X);
        }
        return out;
      };
      std::set<std::pair<int, int>> pairs;
      for (int i = 0; i < n; ++i) {
        const int g = d.ids[i];
        for (const int j : later(i))
          if (g > 0 && d.ids[j] > 0 && d.ids[j] != g)
            pairs.emplace(std::min(g, d.ids[j]), std::max(g, d.ids[j]));
      }
      std::vector<int> neighbours(pixels.size(), 0);
      for (const auto& [a, b] : pairs) ++neighbours[a], ++neighbours[b];

      int64_t sum = 0;
      for (int32_t g = 1; g <= stats.Grains(); ++g) {
        const TGrainRow r = stats.Row(g);
        ASSERT_EQ(r.pixels, pixels[g]) << "grain " << g;
        ASSERT_EQ(r.indexedPixels, r.phase > 0 ? r.pixels : 0) << "grain " << g;
        ASSERT_EQ(r.neighbours, neighbours[g]) << "grain " << g;
        sum += r.pixels;
      }
      const TGrainSummary s = stats.Summary();
      EXPECT_EQ(sum + s.unassignedPixels, n);
      EXPECT_EQ(s.unassignedPixels, pixels[0]);
      int64_t segments = 0;
      for (int c = 0; c < kBoundaryClassCount; ++c)
        segments += stats.Segments(0, static_cast<TBoundaryClass>(c));
      // Detection's boundary edges, and the pairs of which one pixel only
      // is in a grain; on a hexagonal grid, every hexagonal pair in two
      // grains.
      int64_t edgesOfNoGrain = 0, hexagonalPairs = 0;
      for (int i = 0; i < n; ++i)
        for (const int j : later(i)) {
          if ((d.ids[i] > 0) != (d.ids[j] > 0)) ++edgesOfNoGrain;
          if (std::max(d.ids[i], 0) != std::max(d.ids[j], 0)) ++hexagonalPairs;
        }
      if (hexagonal) {
        EXPECT_EQ(segments, hexagonalPairs);
      } else {
        EXPECT_EQ(segments, static_cast<int64_t>(d.rec.edges.size()) + edgesOfNoGrain);
      }

      // The phases' figures add up to the total's.
      int64_t grains = s.grainsWithoutPhase;
      for (const TPhaseSummary& p : s.phases) grains += p.grains;
      EXPECT_EQ(grains, s.total.grains);
      for (int c = 0; c < kBoundaryClassCount; ++c) {
        const auto cls = static_cast<TBoundaryClass>(c);
        int64_t inPhases = 0;
        for (int32_t p = 1; p <= static_cast<int32_t>(s.phases.size()); ++p)
          inPhases += stats.Segments(p, cls);
        const bool mixed = cls == TBoundaryClass::kPhase || cls == TBoundaryClass::kUnindexed;
        EXPECT_EQ(inPhases, mixed ? 0 : stats.Segments(0, cls)) << BoundaryClassName(cls);
      }
    }
  }
}

// The annealed nickel sample: more than half of the high-angle boundary
// length is Σ3; the magnesium map has {10-12} twins (2.3 % of it).
TEST(GrainStatisticsOnMaps, TwinAndCoincidenceBoundariesOfRealMaps) {
  struct Case {
    std::string path;
    TBoundaryClass relation;
    double least;  // of the high-angle length
  } cases[] = {
      {std::string(TAVREL_EXAMPLES) + "/nickel.cpr", TBoundaryClass::kSigma3, 0.5},
      {std::string(TAVREL_TEST_DATA) + "/mtexws_scan3.ang", TBoundaryClass::kTwin1012, 0.02},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.path);
    TEBSDMap map;
    ASSERT_TRUE(map.Read(c.path, 0, false, false));
    TStringSink summary;
    const auto stats = RunGrainStatistics(map, {}, {nullptr, nullptr, &summary, nullptr}, 0);
    ASSERT_TRUE(stats.has_value());
    const TPhaseSummary s = stats->Summary().phases[0];
    const double related = s.boundaryLengthUm[static_cast<int>(c.relation)];
    const double high = related + s.boundaryLengthUm[static_cast<int>(TBoundaryClass::kHigh)] +
                        s.boundaryLengthUm[static_cast<int>(TBoundaryClass::kSigma9)];
    EXPECT_GT(related, c.least * high) << related << " of " << high;
    EXPECT_NE(summary.text().find("\"total\""), std::string::npos);
  }
}

// ------------------------------------------------------------------- CLI

// The tool writes what the job writes; its pixel counts are those of
// `detect --grain-ids`, its segments detection's boundary edges.
TEST(GrainsCommand, WritesTheJobsTablesAndAgreesWithDetect) {
  const ScratchDir scratch("tavrel-grains-");
  const std::filesystem::path dir = scratch.path();
  const std::string map = std::string(TAVREL_EXAMPLES) + "/nickel.cpr";
  auto out = [&](const char* name) { return (dir / name).string(); };
  TEBSDMap loaded;
  ASSERT_TRUE(loaded.Read(map, 0, false, false));
  struct Case {
    std::string options;
    TSummarySettings settings;
  } cases[] = {
      {"", {}},
      {"--angle 5 --close=2 --kam-max 2 --min-pixels 3 --exclude-edge", {5, 2, {2, 3, true}}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.options);
    ASSERT_EQ(RunCli("grains " + map + " " + c.options + " -o " + out("g.csv") + " --boundaries " +
                         out("b.csv") + " --summary " + out("s.json") + " --kam " + out("k.tsv"),
                     dir),
              0)
        << Slurp(dir / "stderr.txt");
    TStringSink grains, boundaries, summary, kam;
    ASSERT_TRUE(RunGrainStatistics(loaded, c.settings, {&grains, &boundaries, &summary, &kam}, 0));
    EXPECT_EQ(Slurp(out("g.csv")), grains.text());
    EXPECT_EQ(Slurp(out("b.csv")), boundaries.text());
    EXPECT_EQ(Slurp(out("s.json")), summary.text());
    EXPECT_EQ(Slurp(out("k.tsv")), kam.text());
    EXPECT_EQ(Slurp(dir / "stdout.txt"), "");
  }

  // Against detect with the defaults.
  ASSERT_EQ(
      RunCli("detect " + map + " -o " + out("d.json") + " --grain-ids " + out("ids.txt"), dir), 0);
  ASSERT_EQ(RunCli("grains " + map + " -o " + out("g.csv") + " --boundaries " + out("b.csv") +
                       " --summary " + out("s.json"),
                   dir),
            0);
  std::vector<int64_t> count;
  for (const std::string& line : Lines(Slurp(out("ids.txt")))) {
    const size_t g = std::stoul(line);
    if (g >= count.size()) count.resize(g + 1, 0);
    ++count[g];
  }
  const std::vector<std::string> rows = Lines(Slurp(out("g.csv")));
  ASSERT_EQ(rows.size(), count.size());  // the header, then grains 1 ..
  for (size_t g = 1; g < rows.size(); ++g)
    ASSERT_EQ(std::stoll(Fields(rows[g], ',')[2]), count[g]) << rows[g];
  const std::string json = Slurp(out("s.json"));
  EXPECT_NE(json.find("\"unassigned_pixels\": " + std::to_string(count[0]) + "\n"),
            std::string::npos);
  const std::string detect = Slurp(out("d.json"));
  const size_t at = detect.find("\"boundary_edges\": ") + 18;
  EXPECT_EQ(Lines(Slurp(out("b.csv"))).size() - 1, std::stoul(detect.substr(at)));
}

TEST(GrainsCommand, StandardOutputAndRefusals) {
  const ScratchDir scratch("tavrel-grains-");
  const std::filesystem::path dir = scratch.path();
  const std::string map = std::string(TAVREL_TEST_DATA) + "/mtexws_scan3.ang";
  // No table asked for: the grain table on standard output.
  ASSERT_EQ(RunCli("grains " + map, dir), 0);
  EXPECT_EQ(Slurp(dir / "stdout.txt").rfind("grain,phase,pixels,", 0), 0u);
  ASSERT_EQ(RunCli("grains " + map + " --summary -", dir), 0);
  EXPECT_EQ(Slurp(dir / "stdout.txt").rfind("{\n  \"1\": {\n    \"grains\": ", 0), 0u);

  const std::string never = (dir / "never.csv").string();
  struct Case {
    std::string args;
    int status;
  } cases[] = {
      {"grains", 2},
      {"grains " + map + " --min-pixels 2.5 -o " + never, 2},
      {"grains " + map + " --min-pixels -1 -o " + never, 2},
      {"grains " + map + " --kam-max x -o " + never, 2},
      {"grains " + map + " --exclude-edge=1 -o " + never, 2},
      {"grains " + map + " --summary - --kam -", 2},
      {"grains " + map + " -o " + never + " --boundaries " + never, 2},
      {"grains " + std::string(TAVREL_TEST_DATA) + "/missing.ang -o " + never, 1},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(RunCli(c.args, dir), c.status) << c.args;
    EXPECT_FALSE(std::filesystem::exists(never)) << c.args;
  }
}
