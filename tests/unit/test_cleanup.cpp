// Cleaning a segmentation: quality thresholds, fill, small grains and parent
// grains (twin merge), on small hand-made maps, and the invariants of fill and
// small-grain merging on random segmentations.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <filesystem>
#include <random>
#include <sstream>
#include <string>
#include <vector>

#include "analysis/grain_statistics.h"
#include "analysis/parent_grains.h"
#include "grains/cleanup.h"
#include "orientation/boundary_relations.h"
#include "orientation/misorientation.h"
#include "test_crystals.h"
#include "test_support.h"

using namespace tavrel;
using tavrel::testing::AxisAngle;
using tavrel::testing::Cubic;
using tavrel::testing::Hexagonal;
using tavrel::testing::Mul;
using namespace tavrel::grains;
using tavrel::testing::RunCli;
using tavrel::testing::ScratchDir;
using tavrel::testing::Slurp;

namespace {

// Builds a complete map with unit steps. MisL gets one slot beyond the X*Y pixels and MisT one row
// beyond; both start at -1, the value the nickel test above reads as not comparable, and
// ComputeNeighbourMisorientations(0) then fills them from the given phases and orientations.
TEBSDMap MakeMap(int X, int Y, std::vector<TPhase> phases, std::vector<int32_t> phaseID,
                 std::vector<TQuat> G) {
  TEBSDMap m;
  m.XCells = X;
  m.YCells = Y;
  m.stepX = m.stepY = 1;
  m.ListPhase = std::move(phases);
  m.PhaseID = std::move(phaseID);
  m.G = std::move(G);
  m.MisL.assign(static_cast<size_t>(X * Y + 1), -1.0);
  m.MisT.assign(static_cast<size_t>(X * Y + X), -1.0);
  m.ComputeNeighbourMisorientations(0);
  m.Complete = true;
  return m;
}

// The grains of `ids` with the orientation of each grain on every pixel.
TEBSDMap GrainMap(int X, int Y, const TGrainID& ids, const std::vector<TQuat>& grainG,
                  const std::vector<int32_t>& grainPhase = {}, std::vector<TPhase> phases = {}) {
  // Grain 0 becomes an unindexed pixel (phase 0, identity). Any other grain g takes grainG[g-1]
  // and grainPhase[g-1], or phase 1 when no phases are given. For example, ids {2, 0, 1} with
  // grainG {A, B} give G {B, I, A} and phases {1, 0, 1}.
  std::vector<int32_t> phase(ids.size());
  std::vector<TQuat> G(ids.size());
  for (size_t i = 0; i < ids.size(); ++i) {
    const auto g = static_cast<size_t>(ids[i]);
    phase[i] = g == 0 ? 0 : grainPhase.empty() ? 1 : grainPhase[g - 1];
    G[i] = g == 0 ? TQuat{1, 0, 0, 0} : grainG[g - 1];
  }
  // With no phases given, a single cubic phase is used, so the phase number 1 set above refers to
  // it.
  if (phases.empty()) phases = {Cubic()};
  return MakeMap(X, Y, std::move(phases), phase, G);
}

// Builds the grain statistics first, because the parent grouping takes them, then reads the parent
// of each grain 1..Grains() in order. X and Y are cast to void only to keep the signature without
// unused-parameter warnings.
std::vector<int32_t> Parents(int X, int Y, const TGrainID& ids, const TEBSDMap& map) {
  const analysis::TGrainStatistics stats(map, ids);
  const analysis::TParentGrains parents(map, ids, stats);
  std::vector<int32_t> out;
  for (int32_t g = 1; g <= stats.Grains(); ++g) out.push_back(parents.ParentOf(g));
  (void)X, (void)Y;
  return out;
}

// The number after "key": in `json`, from `from` on.
double JsonValue(const std::string& json, const std::string& key, size_t from = 0) {
  // The pattern includes the closing quote, so "grains" never matches "grains_before_cleanup". The
  // number starts key.size() + 4 characters on: two quotes, a colon and a space. For "grains" that
  // is 6 + 4 = 10. A missing key gives NaN, so any comparison with it fails.
  const size_t at = json.find("\"" + key + "\": ", from);
  if (at == std::string::npos) return std::nan("");
  return std::strtod(json.c_str() + at + key.size() + 4, nullptr);
}

// Splits on newlines. A trailing newline adds no empty last line, so a CSV file gives its header
// plus one entry per row.
std::vector<std::string> Lines(const std::string& text) {
  std::vector<std::string> lines;
  std::istringstream in(text);
  for (std::string line; std::getline(in, line);) lines.push_back(line);
  return lines;
}

}  // namespace

// Each case lists its input, the expected ids and the count FillUnassigned returns. In the first
// case the middle pixel sees grain 2 and grain 1 once each and takes 1. In the hole case, all 9
// interior zeros become grain 1.
TEST(Cleanup, FillByRoundsOfDilation) {
  struct Case {
    const char* what;
    int X, Y;
    TGrainID in, out;
    int64_t filled;
  } cases[] = {
      {"a tie goes to the smaller number", 3, 1, {2, 0, 1}, {2, 1, 1}, 1},
      {"the most frequent neighbour",
       3,
       3,
       {0, 1, 0, 2, 0, 2, 0, 3, 0},
       {1, 1, 1, 2, 2, 2, 2, 3, 2},
       5},
      // A round's changes take effect together: the middle pixels take one
      // side each, not both the first side.
      {"rounds act at once", 4, 1, {1, 0, 0, 2}, {1, 1, 2, 2}, 2},
      {"a hole inside one grain",
       5,
       5,
       {1, 1, 1, 1, 1, 1, 0, 0, 0, 1, 1, 0, 0, 0, 1, 1, 0, 0, 0, 1, 1, 1, 1, 1, 1},
       TGrainID(25, 1),
       9},
      {"no grain anywhere", 2, 2, {0, 0, 0, 0}, {0, 0, 0, 0}, 0},
      {"rounds go on until nothing changes", 3, 3, {0, 0, 0, 0, 0, 0, 0, 0, 4}, TGrainID(9, 4), 8},
  };
  // Each case works on a copy, so both the returned count and the filled ids can be checked
  // against it.
  for (Case& c : cases) {
    SCOPED_TRACE(c.what);
    TGrainID ids = c.in;
    EXPECT_EQ(FillUnassigned(c.X, c.Y, ids), c.filled);
    EXPECT_EQ(ids, c.out);
  }
}

// Cases for MergeSmallGrains: the expected ids after merging and renumbering, and the returned
// number of merged grains. In the first case grain 2 (1 pixel) shares one pair each with grain 1
// (2 pixels) and grain 3 (3 pixels). It joins 3, and renumbering then gives {1, 1, 2, 2, 2, 2}.
TEST(Cleanup, SmallGrainsMergeByTheRules) {
  struct Case {
    const char* what;
    int X, Y, minGrain;
    TGrainID in, out;
    int32_t merged;
  } cases[] = {
      {"between two: to the neighbour with more pixels",
       6,
       1,
       2,
       {1, 1, 2, 3, 3, 3},
       {1, 1, 2, 2, 2, 2},
       1},
      {"between two of one size: to the smaller number",
       5,
       1,
       2,
       {1, 1, 2, 3, 3},
       {1, 1, 1, 2, 2},
       1},
      {"to the neighbour sharing the most pairs",
       3,
       3,
       2,
       {1, 1, 1, 1, 2, 1, 3, 3, 3},
       {1, 1, 1, 1, 1, 1, 2, 2, 2},
       1},
      // Grain 1 shares two pairs with grain 2 (4 pixels), one with grain 3 (6).
      {"shared pairs before size",
       3,
       4,
       3,
       {1, 2, 2, 1, 2, 2, 3, 3, 3, 3, 3, 3},
       {1, 1, 1, 1, 1, 1, 2, 2, 2, 2, 2, 2},
       1},
      {"an isolated small grain stays", 5, 1, 2, {1, 0, 2, 2, 2}, {1, 0, 2, 2, 2}, 0},
      // The fewest pixels first: grain 1 joins grain 2, which is then big
      // enough; grain 2 first would have gone to grain 3 and left 1 alone.
      {"the smallest first", 7, 1, 3, {1, 2, 2, 3, 3, 3, 3}, {1, 1, 1, 2, 2, 2, 2}, 1},
      {"a grown grain may merge again", 5, 1, 4, {1, 2, 3, 3, 3}, {1, 1, 1, 1, 1}, 2},
      {"renumbered in order", 6, 1, 2, {1, 1, 2, 3, 3, 4}, {1, 1, 1, 2, 2, 2}, 2},
      {"below 2: nothing, numbers kept", 3, 1, 1, {1, 2, 3}, {1, 2, 3}, 0},
  };
  for (Case& c : cases) {
    SCOPED_TRACE(c.what);
    TGrainID ids = c.in;
    int32_t grains = 0;
    EXPECT_EQ(MergeSmallGrains(c.X, c.Y, ids, c.minGrain, &grains), c.merged);
    EXPECT_EQ(ids, c.out);
    // The reported grain count must equal the highest id, which holds only if the ids run 1..n
    // without gaps.
    int32_t top = 0;
    for (const int32_t g : c.out) top = std::max(top, g);
    EXPECT_EQ(grains, top);
  }
}

// Random segmentations with holes: afterwards no grain below the minimum has
// a neighbour, the counts add up, and the numbers run 1..n.
TEST(Cleanup, FillAndSmallGrainsLeaveNoSmallGrainWithANeighbour) {
  // A fixed seed makes the 20 random maps the same on every run.
  std::mt19937 rng(7);
  for (int round = 0; round < 20; ++round) {
    const int X = 5 + static_cast<int>(rng() % 30), Y = 5 + static_cast<int>(rng() % 30);
    const int labels = 1 + static_cast<int>(rng() % 40);
    TGrainID ids(static_cast<size_t>(X * Y));
    // About one pixel in five is left unassigned. The others take random labels, so one label can
    // fall into several separate pieces.
    for (auto& g : ids) g = rng() % 5 == 0 ? 0 : 1 + static_cast<int32_t>(rng() % labels);
    // Make the grains connected: relabel the components of equal labels.
    TGrainID comp(ids.size(), 0);
    int32_t next = 0;
    // Flood fill with an explicit stack. It gives each 4-connected run of equal nonzero labels its
    // own number, so every input grain is connected, and next ends as the grain count.
    for (int s = 0; s < X * Y; ++s) {
      if (ids[s] == 0 || comp[s] != 0) continue;
      comp[s] = ++next;
      std::vector<int> stack{s};
      while (!stack.empty()) {
        const int i = stack.back();
        stack.pop_back();
        const int x = i % X, y = i / X;
        // -1 stands for a neighbour outside the grid, and the condition below skips it.
        for (const int j : {x > 0 ? i - 1 : -1, x + 1 < X ? i + 1 : -1, y > 0 ? i - X : -1,
                            y + 1 < Y ? i + X : -1})
          if (j >= 0 && comp[j] == 0 && ids[j] == ids[i]) comp[j] = next, stack.push_back(j);
      }
    }
    // The minimum grain size is drawn from 2..7.
    const int32_t minGrain = 2 + static_cast<int32_t>(rng() % 6);
    TGrainID out = comp;
    FillUnassigned(X, Y, out);
    int32_t grains = 0;
    const int32_t merged = MergeSmallGrains(X, Y, out, minGrain, &grains);
    // Only merging removes grain numbers, so the count left is the components less those merged.
    EXPECT_EQ(grains, next - merged);
    // Slot 0 counts pixels still unassigned; slots 1..grains count each grain's pixels.
    std::vector<int64_t> count(static_cast<size_t>(grains) + 1, 0);
    for (const int32_t g : out) {
      ASSERT_GE(g, 0);
      ASSERT_LE(g, grains);
      ++count[static_cast<size_t>(g)];
    }
    int64_t sum = 0;
    for (const int64_t c : count) sum += c;
    // Every pixel is counted exactly once, so the counts add up to the map size.
    EXPECT_EQ(sum, X * Y);
    for (int32_t g = 1; g <= grains; ++g) EXPECT_GT(count[static_cast<size_t>(g)], 0);
    // A grain below the minimum may survive only if none of its 4-neighbours belongs to another
    // grain.
    for (int i = 0; i < X * Y; ++i) {
      const int32_t g = out[i];
      if (g == 0 || count[static_cast<size_t>(g)] >= minGrain) continue;
      const int x = i % X, y = i / X;
      for (const int j :
           {x > 0 ? i - 1 : -1, x + 1 < X ? i + 1 : -1, y > 0 ? i - X : -1, y + 1 < Y ? i + X : -1})
        if (j >= 0) {
          EXPECT_TRUE(out[j] == 0 || out[j] == g) << "small grain " << g << " at " << i;
        }
    }
  }
}

// Pixel 4 has phase 0 from the start. CI and MAD give one value per pixel, in the same order as
// PhaseID.
TEST(Cleanup, ThresholdsMakePixelsUnindexedAndRefuseMissingFields) {
  const TQuat I{1, 0, 0, 0};
  const TQuat a = AxisAngle(1, 0, 0, 1);
  TEBSDMap map = MakeMap(3, 2, {Cubic()}, {1, 1, 1, 1, 0, 1}, {I, a, I, a, I, I});
  map.CI = {0.5f, 0.1f, 0.2f, 0.9f, 0.0f, 0.3f};
  map.MAD = {0.4f, 0.4f, 2.0f, 1.0f, 0.1f, 1.5f};
  struct Case {
    const char* what;
    TCleanupOptions options;
    std::vector<int32_t> phase;
    int64_t removed;
  } cases[] = {
      // A value equal to the threshold stays; pixel 4 was unindexed already.
      {"--min-ci", {0.2, {}, {}}, {1, 0, 1, 1, 0, 1}, 1},
      {"--max-mad", {{}, 1.0, {}}, {1, 1, 0, 1, 0, 0}, 2},
      {"both", {0.2, 1.0, {}}, {1, 0, 0, 1, 0, 0}, 3},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    TEBSDMap m;
    // Each case starts from a fresh copy of the original map, so earlier removals do not carry
    // over.
    m.assign(map);
    EXPECT_EQ(ApplyQualityThresholds(m, c.options), c.removed);
    EXPECT_EQ(m.PhaseID, c.phase);
    // The neighbour angles are those a load computes for the new phases.
    TEBSDMap fresh = MakeMap(3, 2, {Cubic()}, c.phase, map.G);
    EXPECT_EQ(m.MisL, fresh.MisL);
    EXPECT_EQ(m.MisT, fresh.MisT);
  }

  // The quality: IQ where the map holds it, else the band contrast.
  TEBSDMap q;
  q.assign(map);
  q.BC = {10, 20, 30, 40, 50, 60};
  TCleanupOptions minQ;
  minQ.minQuality = 30;
  // Band contrast alone: pixels 0 and 1 (10 and 20) fall below 30, so 2 are removed.
  EXPECT_EQ(ApplyQualityThresholds(q, minQ), 2);
  q.assign(map);
  q.BC = {10, 20, 30, 40, 50, 60};
  q.IQ = {100.f, 100.f, 100.f, 100.f, 100.f, 29.5f};
  // With IQ present it is used instead of band contrast. Only pixel 5 (29.5) falls below 30, even
  // though its band contrast is 60.
  EXPECT_EQ(ApplyQualityThresholds(q, minQ), 1);
  EXPECT_EQ(q.PhaseID[5], 0);

  // A field the map lacks: refused, naming those it has.
  TEBSDMap lacking;
  lacking.assign(map);
  lacking.MAD.clear();
  TCleanupOptions mad;
  mad.maxMadDeg = 1;
  // The call must throw TThresholdRefused. Its message names the missing field and the thresholds
  // the map does support.
  try {
    ApplyQualityThresholds(lacking, mad);
    ADD_FAILURE() << "not refused";
  } catch (const TThresholdRefused& e) {
    const std::string what = e.what();
    EXPECT_NE(what.find("mean angular deviation"), std::string::npos) << what;
    EXPECT_NE(what.find("confidence index (--min-ci)"), std::string::npos) << what;
  }
  // A refused threshold leaves the phases untouched.
  EXPECT_EQ(lacking.PhaseID, map.PhaseID);
  TEBSDMap bare;
  bare.assign(map);
  bare.CI.clear();
  bare.MAD.clear();
  EXPECT_EQ(QualityFieldsOf(bare), "none");
}

TEST(Cleanup, TwinRelatedGrainsFormParents) {
  const TQuat A = AxisAngle(20, 1, 2, 3);
  const TQuat S3 = Sigma3Rotation();
  const TQuat S3b = AxisAngle(60, 1, -1, 1);  // Σ3 about another <111>
  const TQuat far = AxisAngle(40, 1, 0, 0);
  // In degrees, because AxisAngle takes its angle in degrees, as the 20° and 60° rotations here
  // show.
  const double brandon = BrandonTolerance(3) * kRadToDeg;
  struct Case {
    const char* what;
    int X, Y;
    TGrainID ids;
    std::vector<TQuat> grainG;
    std::vector<int32_t> parents;
  } cases[] = {
      {"a chain of three", 3, 1, {1, 2, 3}, {A, Mul(A, S3), Mul(Mul(A, S3), S3b)}, {1, 1, 1}},
      // 2 and 3 touch and are Σ3 to 1, Σ9 to each other: one parent.
      {"two twins of one grain", 2, 2, {2, 1, 3, 1}, {A, Mul(A, S3), Mul(A, S3b)}, {1, 1, 1}},
      {"unrelated neighbours", 2, 1, {1, 2}, {A, Mul(A, far)}, {1, 2}},
      {"Σ3 at 0.9 of the Brandon limit",
       2,
       1,
       {1, 2},
       {A, Mul(Mul(A, S3), AxisAngle(0.9 * brandon, 1, 1, 1))},
       {1, 1}},
      {"Σ3 at 1.1 of the Brandon limit",
       2,
       1,
       {1, 2},
       {A, Mul(Mul(A, S3), AxisAngle(1.1 * brandon, 1, 1, 1))},
       {1, 2}},
      // Twin-related but not adjacent (grain 2 between, unrelated to both).
      {"not adjacent", 3, 1, {1, 2, 3}, {A, Mul(A, far), Mul(A, S3)}, {1, 2, 3}},
      // Numbered by the smallest grain: 1 and 3 form parent 1, 2 is 2.
      {"numbered by the smallest member",
       3,
       2,
       {1, 3, 2, 1, 3, 2},
       {A, Mul(A, far), Mul(A, S3)},
       {1, 2, 1}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    const TEBSDMap map = GrainMap(c.X, c.Y, c.ids, c.grainG);
    EXPECT_EQ(Parents(c.X, c.Y, c.ids, map), c.parents);
  }

  // Hexagonal {10-12} twins merge; Σ3 of a hexagonal phase, or of two
  // phases, does not.
  const TQuat twin = Twin1012Rotation(5.211 / 3.209);
  // Grains 1 and 2 are {10-12} twins and merge. Grain 3 is Σ3 to grain 2, a relation not tested
  // for a hexagonal phase, so it is its own parent 2.
  const TEBSDMap hex =
      GrainMap(3, 1, {1, 2, 3}, {A, Mul(A, twin), Mul(Mul(A, twin), S3)}, {1, 1, 1}, {Hexagonal()});
  EXPECT_EQ(Parents(3, 1, {1, 2, 3}, hex), (std::vector<int32_t>{1, 1, 2}));
  // The grains are Σ3-related but in phases 1 and 2, so they stay separate parents.
  const TEBSDMap two = GrainMap(2, 1, {1, 2}, {A, Mul(A, S3)}, {1, 2}, {Cubic(), Cubic()});
  EXPECT_EQ(Parents(2, 1, {1, 2}, two), (std::vector<int32_t>{1, 2}));
}

TEST(Cleanup, ParentRowsAndFigures) {
  // Grain 1 (4 pixels) with a twin 2 (2 pixels); grain 3 (2 pixels) alone.
  //   1 1 2 3
  //   1 1 2 3
  const TQuat A = AxisAngle(20, 1, 2, 3);
  const TGrainID ids = {1, 1, 2, 3, 1, 1, 2, 3};
  // Grain 3 is 45° about z from the identity and is checked for no relation to grain 1, so it
  // stays a parent of its own.
  const TEBSDMap map = GrainMap(4, 2, ids, {A, Mul(A, Sigma3Rotation()), AxisAngle(45, 0, 0, 1)});
  analysis::TGrainStatsOptions options;
  // With 3 as the minimum, parent 2 (2 pixels) is left out of the counted figures but still
  // appears as a row.
  options.minPixels = 3;
  const analysis::TGrainStatistics stats(map, ids, options);
  const analysis::TParentGrains parents(map, ids, stats);
  ASSERT_EQ(parents.Parents(), 2);
  const analysis::TParentRow& p1 = parents.Rows()[0];
  EXPECT_EQ(p1.grains, 2);
  EXPECT_EQ(p1.pixels, 6);
  EXPECT_EQ(p1.phase, 1);
  // Pixel x indices: grain 1 has 0 and 1 in both rows, grain 2 has 2 in both rows, so the mean is
  // 6/6 = 1. Rows 0 and 1 give a mean y of 0.5.
  EXPECT_DOUBLE_EQ(p1.xUm, (0 + 1 + 2) * 2.0 / 6);
  EXPECT_DOUBLE_EQ(p1.yUm, 0.5);
  EXPECT_TRUE(p1.touchesEdge);
  const analysis::TParentFigures f = parents.Figures();
  EXPECT_EQ(f.total.parents, 2);
  EXPECT_EQ(f.total.parentsCounted, 1);  // parent 2 has 2 pixels, below --min-pixels
  // 6 pixels of 1 µm² make an area of 6 µm². kTwoPi/2 is π, so the ECD is 2·sqrt(6/π).
  EXPECT_DOUBLE_EQ(f.total.meanParentEcdUm, 2 * std::sqrt(6 / (kTwoPi / 2)));
  // One of the two parents contains a twin, so the fraction is 0.5.
  EXPECT_DOUBLE_EQ(f.total.twinnedParentFraction, 0.5);
  // The twin's 2 pixels over the map's 8.
  EXPECT_DOUBLE_EQ(f.total.twinAreaFraction, 2.0 / 8);
  EXPECT_DOUBLE_EQ(f.phases[0].twinAreaFraction, 2.0 / 8);
  // The mean parent area of 6 µm² is 6e-6 mm², put into the grain size formula.
  EXPECT_NEAR(f.total.astmGParents, -3.3223 * std::log10(6e-6) - 2.955, 1e-12);
}

// The annealed nickel sample through the tool: far fewer parents than
// grains and a smaller G over them, the same files on one thread and two,
// the tables' columns, and the refusals.
TEST(CleanupCommands, NickelParentsThreadsAndRefusals) {
  const ScratchDir scratch("tavrel-cleanup-");
  const std::filesystem::path dir = scratch.path();
  const std::string map = std::string(TAVREL_EXAMPLES) + "/nickel.cpr";
  auto out = [&](const std::string& name) { return (dir / name).string(); };
  // Runs grains and detect with the same cleanup on one thread and on two. The loop below compares
  // the outputs.
  for (const char* threads : {"1", "2"}) {
    const std::string t = threads;
    ASSERT_EQ(
        RunCli("grains " + map + " --merge-twins --fill --min-grain 3 --threads " + t + " -o " +
                   out("g" + t + ".csv") + " --summary " + out("s" + t + ".json") + " --parents " +
                   out("p" + t + ".csv") + " --boundaries " + out("b" + t + ".csv"),
               dir),
        0)
        << Slurp(dir / "stderr.txt");
    ASSERT_EQ(RunCli("detect " + map + " --merge-twins --fill --min-grain 3 --threads " + t +
                         " -o " + out("d" + t + ".json") + " --parent-ids " +
                         out("pi" + t + ".txt") + " --grain-ids " + out("gi" + t + ".txt"),
                     dir),
              0)
        << Slurp(dir / "stderr.txt");
  }
  // '%' stands for the thread count. Each pair of files must be identical byte for byte.
  for (const char* f : {"g%.csv", "s%.json", "p%.csv", "b%.csv", "d%.json", "pi%.txt", "gi%.txt"}) {
    std::string one = f, two = f;
    one.replace(one.find('%'), 1, "1");
    two.replace(two.find('%'), 1, "2");
    EXPECT_EQ(Slurp(out(one)), Slurp(out(two))) << f;
  }

  const std::string summary = Slurp(out("s1.json"));
  // Searching from the "total" object picks its values rather than those appearing earlier in the
  // summary.
  const size_t total = summary.find("\"total\"");
  const double grains = JsonValue(summary, "grains", total);
  const double parents = JsonValue(summary, "parents", total);
  EXPECT_LT(parents, 0.5 * grains) << summary;
  EXPECT_LT(JsonValue(summary, "astm_g_parents", total), JsonValue(summary, "astm_g", total));
  EXPECT_GT(JsonValue(summary, "twinned_parent_fraction", total), 0);
  // The exact text checks that the cleanup options are recorded next to each other in the summary.
  EXPECT_NE(summary.find("\"min_grain\": 3,\n    \"merge_twins\": true"), std::string::npos);

  const std::vector<std::string> g = Lines(Slurp(out("g1.csv")));
  const std::vector<std::string> p = Lines(Slurp(out("p1.csv")));
  // One header line plus one row per grain and one row per parent.
  ASSERT_EQ(g.size(), static_cast<size_t>(grains) + 1);
  ASSERT_EQ(p.size(), static_cast<size_t>(parents) + 1);
  EXPECT_EQ(g[0].substr(g[0].size() - 7), ",parent");
  EXPECT_EQ(p[0], "parent,phase,grains,pixels,area_um2,ecd_um,x_um,y_um,touches_edge");
  // Every grain's parent, and each parent's member count.
  std::vector<int> members(p.size(), 0);
  // The last column of each grain row is its parent. members[k] tallies the grains of parent k,
  // which the loop below matches against row k of the parent table.
  for (size_t k = 1; k < g.size(); ++k) ++members[std::stoul(g[k].substr(g[k].rfind(',') + 1))];
  for (size_t k = 1; k < p.size(); ++k) {
    std::vector<std::string> f;
    std::istringstream row(p[k]);
    for (std::string cell; std::getline(row, cell, ',');) f.push_back(cell);
    // The third column of a parent row is its grain count.
    EXPECT_EQ(std::stoi(f[2]), members[k]) << p[k];
  }

  // detect: the cleanup object; grains after the cleanup; a parent per pixel.
  const std::string json = Slurp(out("d1.json"));
  const size_t cleanup = json.find("\"cleanup\": {");
  ASSERT_NE(cleanup, std::string::npos) << json;
  // Grains after cleanup equal grains before minus those merged as small. These must also agree
  // with the grains command's summary.
  EXPECT_EQ(JsonValue(json, "grains"), JsonValue(json, "grains_before_cleanup", cleanup) -
                                           JsonValue(json, "grains_merged_small", cleanup));
  EXPECT_EQ(JsonValue(json, "grains"), grains);
  EXPECT_EQ(JsonValue(json, "parents", cleanup), parents);
  // Both id files hold one line per pixel, so their line counts match.
  EXPECT_EQ(Lines(Slurp(out("pi1.txt"))).size(), Lines(Slurp(out("gi1.txt"))).size());

  // The project keeps its mean angular deviation for --max-mad.
  ASSERT_EQ(RunCli("detect " + map + " --max-mad 0.5 -o " + out("mad.json"), dir), 0);
  EXPECT_GT(JsonValue(Slurp(out("mad.json")), "pixels_thresholded"), 0);

  // Every refused command must exit with status 2. Its message must contain the text given, and it
  // must not create the output file.
  const std::string never = out("never.csv");
  struct Case {
    std::string args;
    std::string says;  // in the message
  } cases[] = {
      {"grains " + map + " --min-ci 0.1 -o " + never, "band contrast (--min-quality)"},
      {"detect " + std::string(TAVREL_TEST_DATA) + "/mtexws_scan3.ang --max-mad 1 -o " + never,
       "confidence index (--min-ci), image quality (--min-quality)"},
      {"grains " + map + " --parents " + never, "--merge-twins"},
      {"detect " + map + " --parent-ids " + never, "--merge-twins"},
      {"grains " + map + " --min-grain 1 -o " + never, "--min-grain"},
      {"picture " + map + " --min-grain x -o " + never, "--min-grain"},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(RunCli(c.args, dir), 2) << c.args;
    EXPECT_NE(Slurp(dir / "stderr.txt").find(c.says), std::string::npos) << c.args;
    EXPECT_FALSE(std::filesystem::exists(never)) << c.args;
  }
}
