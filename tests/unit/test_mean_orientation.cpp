#include <gtest/gtest.h>

#include <cmath>
#include <random>
#include <vector>

#include "orientation/laue_group.h"
#include "orientation/mean_orientation.h"
#include "orientation/misorientation.h"
#include "test_crystals.h"
#include "test_support.h"

using namespace tavrel;
using tavrel::testing::Mul;
using tavrel::testing::RandomQuat;

namespace {

TQuat AboutZ(double deg) {
  const double h = deg * kDegToRad / 2;
  return {std::cos(h), 0, 0, std::sin(h)};
}

TQuat Negated(const TQuat& q) { return {-q[0], -q[1], -q[2], -q[3]}; }

double DegBetween(const TQuat& a, const TQuat& b, int32_t laue) {
  return MisorientationAngle(a, b, laue) * kRadToDeg;
}

// A grain: orientations within a few degrees of a random one.
std::vector<TQuat> RandomGrain(std::mt19937_64& rng, size_t n) {
  const TQuat c = RandomQuat(rng);
  std::normal_distribution<double> small(0, 0.02);
  std::vector<TQuat> g(n);
  for (TQuat& q : g) {
    TQuat d{1, small(rng), small(rng), small(rng)};
    const double dn = std::sqrt(d[0] * d[0] + d[1] * d[1] + d[2] * d[2] + d[3] * d[3]);
    for (double& v : d) v /= dn;
    q = Mul(c, d);
  }
  return g;
}

}  // namespace

// Rotations about c on both sides of the edge of the fundamental zone, each
// stored as its representative inside the zone (46° about z of a cubic
// crystal as -44°): the mean is taken across the edge, not through the
// middle of the zone.
TEST(MeanOrientation, GrainAcrossTheFundamentalZoneEdge) {
  struct Case {
    int32_t laue;
    double edge;  // degrees about z
  } cases[] = {{11, 45}, {9, 30}, {5, 45}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.laue);
    const double e = c.edge;
    const std::vector<TQuat> grain = {AboutZ(e - 1), AboutZ(e + 1 - 2 * e), AboutZ(e - 0.5),
                                      AboutZ(e + 0.5 - 2 * e)};
    TQuat mean;
    ASSERT_TRUE(MeanOrientation(grain.data(), grain.size(), c.laue, mean));
    EXPECT_EQ(DegBetween(mean, AboutZ(e), c.laue), 0);
    EXPECT_NEAR(OrientationSpread(grain.data(), grain.size(), mean, c.laue) * kRadToDeg, 0.75,
                1e-6);
  }
}

TEST(MeanOrientation, SignAndRepresentativeOfLaterPixelsDoNotMatter) {
  std::mt19937_64 rng(5);
  TSymQuat sym;
  BuildSymQuat(sym, 11);
  std::uniform_int_distribution<size_t> pick(0, sym.size() - 1);
  std::bernoulli_distribution coin;
  for (int trial = 0; trial < 20; ++trial) {
    const std::vector<TQuat> grain = RandomGrain(rng, 50);
    TQuat mean;
    ASSERT_TRUE(MeanOrientation(grain.data(), grain.size(), 11, mean));

    // Signs: bit for bit the same result.
    std::vector<TQuat> flipped = grain;
    for (TQuat& q : flipped)
      if (coin(rng)) q = Negated(q);
    TQuat m;
    ASSERT_TRUE(MeanOrientation(flipped.data(), flipped.size(), 11, m));
    if (m[0] * mean[0] < 0) m = Negated(m);  // the first pixel's sign sets the mean's
    EXPECT_EQ(m, mean) << trial;

    // Other symmetric representatives (operator on the right) after the first.
    std::vector<TQuat> moved = grain;
    for (size_t i = 1; i < moved.size(); ++i) moved[i] = Mul(moved[i], sym[pick(rng)]);
    ASSERT_TRUE(MeanOrientation(moved.data(), moved.size(), 11, m));
    for (int k = 0; k < 4; ++k) EXPECT_NEAR(m[k], mean[k], 1e-13) << trial;

    // Another representative of the first pixel: an equivalent mean.
    moved[0] = Mul(grain[0], sym[1 + trial % 23]);
    ASSERT_TRUE(MeanOrientation(moved.data(), moved.size(), 11, m));
    EXPECT_EQ(DegBetween(m, mean, 11), 0) << trial;
  }
}

TEST(MeanOrientation, FirstOperatorWinsATie) {
  // Half-way between two equivalents about the reference, on the edge of the
  // cubic zone about it: 45° about z or x (ties the identity with a 90°
  // operator), 60° about [111] (the identity with 120°), 135° about z (180°
  // about z, operator 1, with -90°, operator 15). The first in table order is
  // taken whatever the rounding and the reference.
  const double h = 0.5 / std::sqrt(3.0);
  const double c = std::cos(kDegToRad * 22.5), s = std::sin(kDegToRad * 22.5);
  const struct {
    TQuat half;
    int32_t op;
  } cases[] = {
      {AboutZ(45), 0}, {{c, s, 0, 0}, 0}, {{std::sqrt(0.75), h, h, h}, 0}, {AboutZ(135), 1}};
  TSymQuat sym;
  BuildSymQuat(sym, 11);
  std::mt19937_64 rng(3);
  for (const auto& t : cases) {
    for (int i = 0; i < 50; ++i) {
      const TQuat ref = RandomGrain(rng, 1)[0];
      const TQuat q = Negated(Mul(ref, t.half));
      TQuat expected = t.op == 0 ? q : Mul(q, sym[t.op]);
      if (expected[0] * ref[0] + expected[1] * ref[1] + expected[2] * ref[2] +
              expected[3] * ref[3] <
          0)
        expected = Negated(expected);
      TQuat out;
      NearestEquivalent(ref, q, 11, out);
      EXPECT_EQ(out, expected) << t.op << " " << i;
    }
  }
}

// A grain wider than the zone about its first pixel (a bent crystal, 0° to
// 60° about z): the first pass puts 60° on the far side, at -30°; the
// second, about the first mean, brings it back.
TEST(MeanOrientation, SecondPassGathersWhatTheFirstReferenceSplit) {
  const double angles[] = {0, 20, 40, 40, 40, 60};
  std::vector<TQuat> grain;
  double c = 0, s = 0;
  for (double a : angles) {
    grain.push_back(AboutZ(a));
    c += std::cos(a * kDegToRad / 2);
    s += std::sin(a * kDegToRad / 2);
  }
  TQuat mean;
  ASSERT_TRUE(MeanOrientation(grain.data(), grain.size(), 11, mean));
  const double n = std::hypot(c, s);
  const TQuat expected{c / n, 0, 0, s / n};
  for (int k = 0; k < 4; ++k) EXPECT_NEAR(mean[k], expected[k], 1e-15);
}

TEST(OrientationSpread, ZeroForOneOrientation) {
  std::mt19937_64 rng(9);
  for (int32_t laue : {1, 5, 9, 11}) {
    SCOPED_TRACE(laue);
    TSymQuat sym;
    BuildSymQuat(sym, laue);
    const TQuat q = RandomGrain(rng, 1)[0];
    // The same orientation, stored in several ways.
    std::vector<TQuat> grain;
    for (size_t k = 0; k < 2 * sym.size() + 3; ++k) {
      const TQuat r = Mul(q, sym[k % sym.size()]);
      grain.push_back(k % 2 ? Negated(r) : r);
    }
    TQuat mean;
    ASSERT_TRUE(MeanOrientation(grain.data(), grain.size(), laue, mean));
    EXPECT_EQ(OrientationSpread(grain.data(), grain.size(), mean, laue), 0);
    EXPECT_EQ(DegBetween(mean, q, laue), 0);
  }
  TQuat untouched{2, 2, 2, 2};
  TMeanOrientationSum empty;
  empty.NextPass();
  EXPECT_FALSE(empty.Mean(untouched));
  EXPECT_EQ(untouched, (TQuat{2, 2, 2, 2}));
  EXPECT_EQ(TOrientationSpreadSum{}.Value(), 0);
}
