#include <gtest/gtest.h>

#include <cmath>
#include <random>
#include <string>

#include "map/ebsd_map.h"
#include "orientation/boundary_relations.h"
#include "orientation/laue_group.h"
#include "orientation/misorientation.h"
#include "test_crystals.h"
#include "test_support.h"

using namespace tavrel;
using tavrel::testing::Mul;
using tavrel::testing::RandomQuat;

namespace {

// Rotation by `angle` about a uniformly random axis.
TQuat RandomRotationBy(double angle, std::mt19937_64& rng) {
  std::normal_distribution<double> nd;
  double a[3] = {nd(rng), nd(rng), nd(rng)};
  const double n = std::sqrt(a[0] * a[0] + a[1] * a[1] + a[2] * a[2]);
  const double s = std::sin(angle / 2) / n;
  return {std::cos(angle / 2), s * a[0], s * a[1], s * a[2]};
}

TQuat Conj(const TQuat& q) { return {q[0], -q[1], -q[2], -q[3]}; }

// The definition, literally: smallest rotation angle of R⁻¹·S1·Δ·S2 over all
// operator pairs, Δ = Q2⁻¹ ⊗ Q1.
double BruteForceDeviation(const TQuat& Q1, const TQuat& Q2, const TQuat& R, int32_t laue) {
  TSymQuat sym;
  BuildSymQuat(sym, laue);
  TQuat inv = Q2;
  QuatInverse(inv);
  const TQuat delta = Mul(inv, Q1);
  double best = 0;
  for (const TQuat& s1 : sym)
    for (const TQuat& s2 : sym)
      best = std::max(best, std::fabs(Mul(Mul(Mul(Conj(R), s1), delta), s2)[0]));
  return 2 * std::acos(std::min(best, 1.0));
}

struct RelationCase {
  const char* name;
  int32_t laue;
  double cOverA;
  TQuat R;
  double tolerance;
  TBoundaryRelation kind;
};

std::vector<RelationCase> Relations() {
  return {
      {"sigma3/m-3m", 11, 0, Sigma3Rotation(), BrandonTolerance(3), TBoundaryRelation::Sigma3},
      {"sigma9/m-3m", 11, 0, Sigma9Rotation(), BrandonTolerance(9), TBoundaryRelation::Sigma9},
      {"sigma3/m-3", 10, 0, Sigma3Rotation(), BrandonTolerance(3), TBoundaryRelation::Sigma3},
      {"sigma9/m-3", 10, 0, Sigma9Rotation(), BrandonTolerance(9), TBoundaryRelation::Sigma9},
      {"twin Mg", 9, 1.624, Twin1012Rotation(1.624), kTwin1012Tolerance,
       TBoundaryRelation::Twin1012},
      {"twin Ti", 9, 1.587, Twin1012Rotation(1.587), kTwin1012Tolerance,
       TBoundaryRelation::Twin1012},
  };
}

}  // namespace

TEST(BoundaryRelation, RelationsAndTolerances) {
  EXPECT_NEAR(BrandonTolerance(3) * kRadToDeg, 8.660254, 1e-6);
  EXPECT_NEAR(BrandonTolerance(9) * kRadToDeg, 5.0, 1e-12);
  EXPECT_NEAR(Twin1012Angle(1.624) * kRadToDeg, 86.3, 0.05);  // magnesium
  EXPECT_NEAR(Twin1012Angle(1.587) * kRadToDeg, 85.0, 0.05);  // titanium
  EXPECT_NEAR(2 * std::acos(Sigma3Rotation()[0]) * kRadToDeg, 60, 1e-12);
  EXPECT_NEAR(2 * std::acos(Sigma9Rotation()[0]) * kRadToDeg, 38.94, 0.005);
  EXPECT_STREQ(BoundaryRelationName(TBoundaryRelation::Twin1012), "twin-10-12");
}

// Pairs made from the relation by a random operator on either side and a
// rotation of 0.9 or 1.1 times the tolerance about a random axis, and
// unrelated pairs: the fast test agrees with the definition on every one.
TEST(BoundaryRelation, AgreesWithBruteForceNearAndFar) {
  std::mt19937_64 rng(14);
  for (const RelationCase& c : Relations()) {
    SCOPED_TRACE(c.name);
    const TBoundaryRelationTest test(c.laue, c.cOverA);
    TSymQuat sym;
    BuildSymQuat(sym, c.laue);
    std::uniform_int_distribution<size_t> pick(0, sym.size() - 1);
    for (double factor : {0.9, 1.1}) {
      int outside = 0;
      for (int i = 0; i < 200; ++i) {
        const TQuat delta =
            Mul(Mul(Mul(sym[pick(rng)], c.R), RandomRotationBy(factor * c.tolerance, rng)),
                sym[pick(rng)]);
        const TQuat Q1 = RandomQuat(rng);
        const TQuat Q2 = Mul(Q1, Conj(delta));  // Q2⁻¹ ⊗ Q1 = delta
        const double brute = BruteForceDeviation(Q1, Q2, c.R, c.laue);
        // Another equivalent of the relation may lie nearer (the twin's lie
        // about 7° apart), never farther.
        ASSERT_LE(brute, factor * c.tolerance + 1e-9) << factor << " " << i;
        EXPECT_NEAR(RelationDeviation(Q1, Q2, c.R, c.laue), brute, 1e-9);
        const TBoundaryRelation expected = brute <= c.tolerance ? c.kind : TBoundaryRelation::None;
        EXPECT_EQ(test.Classify(Q1, Q2), expected) << factor << " " << i;
        EXPECT_EQ(test.Classify(Q2, Q1), expected) << factor << " " << i;
        outside += expected == TBoundaryRelation::None;
      }
      if (factor > 1) {
        EXPECT_GT(outside, 150);
      }
    }
    int within = 0;
    for (int i = 0; i < 2000; ++i) {
      const TQuat Q1 = RandomQuat(rng), Q2 = RandomQuat(rng);
      const double brute = BruteForceDeviation(Q1, Q2, c.R, c.laue);
      EXPECT_NEAR(RelationDeviation(Q1, Q2, c.R, c.laue), brute, 1e-9);
      const bool is = test.Classify(Q1, Q2) == c.kind;
      EXPECT_EQ(is, brute <= c.tolerance) << i << " " << brute * kRadToDeg;
      within += is;
    }
    EXPECT_LT(within, 100);
  }
}

TEST(BoundaryRelation, OnlyCubicAndHexagonalPhasesAreTested) {
  const TQuat Q1{1, 0, 0, 0};
  const TQuat sigma3 = Sigma3Rotation();
  EXPECT_EQ(TBoundaryRelationTest(11, 0).Classify(Q1, sigma3), TBoundaryRelation::Sigma3);
  for (const auto& [laue, cOverA] : std::vector<std::pair<int32_t, double>>{
           {0, 0}, {1, 0}, {5, 0}, {8, 1.624}, {9, 0}, {9, NAN}, {12, 0}}) {
    const TBoundaryRelationTest test(laue, cOverA);
    EXPECT_TRUE(test.Empty()) << laue;
    EXPECT_EQ(test.Classify(Q1, sigma3), TBoundaryRelation::None) << laue;
  }
  // A hexagonal phase does not take a cubic relation for its own.
  EXPECT_EQ(TBoundaryRelationTest(9, 1.624).Classify(Q1, sigma3), TBoundaryRelation::None);
  EXPECT_EQ(TBoundaryRelationTest(9, 1.624).Classify(Q1, Twin1012Rotation(1.624)),
            TBoundaryRelation::Twin1012);
}

// Left-right neighbour pairs of real maps, in row order. The annealed nickel
// sample: 368 of its first 600 high-angle pairs (61.3 %) are Σ3.
TEST(BoundaryRelationOnRealMaps, NickelIsMostlySigma3) {
  TEBSDMap map;
  ASSERT_TRUE(map.Read(std::string(TAVREL_EXAMPLES) + "/nickel.cpr", 0, false, false));
  ASSERT_EQ(map.LaueOf(1), 11);
  const TBoundaryRelationTest test(11, 0);
  int pairs = 0, sigma3 = 0;
  for (int32_t y = 0; y < map.YCells && pairs < 600; ++y) {
    for (int32_t x = 0; x + 1 < map.XCells && pairs < 600; ++x) {
      const int32_t i = map.GetIndex(x, y);
      if (map.MisL[i + 1] < 15 * kDegToRad) continue;  // -1 when not comparable
      ++pairs;
      sigma3 += test.Classify(map.G[i], map.G[i + 1]) == TBoundaryRelation::Sigma3;
    }
  }
  ASSERT_EQ(pairs, 600);
  EXPECT_NEAR(sigma3 / 600.0, 0.61, 0.02) << sigma3;
}

// Magnesium (c/a 1.625, TSL file, so the φ2 shift of 6/mmm applies): of its
// 230 left-right pairs between 78° and 94°, 93 are the twin about crystal y,
// with deviations of 0-4°, and 9 would be a twin about crystal x.
TEST(BoundaryRelationOnRealMaps, MagnesiumTwinAxisAlongCrystalY) {
  TEBSDMap map;
  ASSERT_TRUE(map.Read(std::string(TAVREL_TEST_DATA) + "/mtexws_scan3.ang", 0, false, false));
  ASSERT_EQ(map.LaueOf(1), 9);
  const double cOverA = double(map.ListPhase[0].c) / map.ListPhase[0].a;
  const TBoundaryRelationTest test(9, cOverA);
  const double angle = Twin1012Angle(cOverA);
  const TQuat aboutX{std::cos(angle / 2), std::sin(angle / 2), 0, 0};
  int pairs = 0, alongY = 0, alongX = 0;
  for (int32_t y = 0; y < map.YCells; ++y) {
    for (int32_t x = 0; x + 1 < map.XCells; ++x) {
      const int32_t i = map.GetIndex(x, y);
      const double mis = map.MisL[i + 1] * kRadToDeg;
      if (mis < 78 || mis > 94) continue;
      ++pairs;
      alongY += test.Classify(map.G[i], map.G[i + 1]) == TBoundaryRelation::Twin1012;
      alongX += RelationDeviation(map.G[i], map.G[i + 1], aboutX, 9) <= kTwin1012Tolerance;
    }
  }
  EXPECT_GT(pairs, 200);
  EXPECT_GT(alongY, pairs * 35 / 100) << alongY << " of " << pairs;
  EXPECT_LT(alongX * 5, alongY) << alongX << " of " << pairs;
}
