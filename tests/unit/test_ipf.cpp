#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <ostream>
#include <random>
#include <vector>

#include "orientation/ipf.h"
#include "orientation/laue_group.h"
#include "orientation/quat.h"
#include "test_support.h"

using namespace tavrel;
using tavrel::testing::RandomQuat;

namespace tavrel {
static void PrintTo(const Rgb& c, std::ostream* os) {
  *os << "(" << int(c.r) << "," << int(c.g) << "," << int(c.b) << ")";
}
}  // namespace tavrel

namespace {

// The sectors as azimuth ranges in degrees, green corner to blue corner, in
// the crystal frame of G.
struct SectorDeg {
  double green, blue;
};
constexpr SectorDeg kSector[12] = {{0, 0},      {0, 180},    {0, 180},  {0, 90},  {0, 90}, {0, 45},
                                   {-150, -30}, {-120, -60}, {-30, 30}, {-30, 0}, {0, 90}, {0, 45}};

bool IsCubic(int group) { return group == 10 || group == 11; }

// chi_max in degrees, written as the colour key defines it.
double ChiMaxDeg(int group, double etaDeg) {
  if (!IsCubic(group)) return 90;
  const double e = etaDeg <= 45 ? etaDeg : 90 - etaDeg;
  const double t = std::tan(e * kDegToRad);
  return std::acos(std::sqrt(1 / (2 + t * t))) * kRadToDeg;
}

// The key colour with t and u from the angles, clamped.
Rgb KeyColor(double etaDeg, double greenDeg, double blueDeg, double chiDeg, double chiMaxDeg) {
  const double u = std::clamp(chiDeg / chiMaxDeg, 0.0, 1.0);
  const double t = std::clamp((etaDeg - greenDeg) / (blueDeg - greenDeg), 0.0, 1.0);
  double c[3] = {std::sqrt(1 - u), std::sqrt((1 - t) * u), std::sqrt(t * u)};
  const double m = std::max({c[0], c[1], c[2]});
  return {static_cast<uint8_t>(c[0] / m * 255), static_cast<uint8_t>(c[1] / m * 255),
          static_cast<uint8_t>(c[2] / m * 255)};
}

TVec3 Normalized(TVec3 v) {
  const double n = std::sqrt(v[0] * v[0] + v[1] * v[1] + v[2] * v[2]);
  return {v[0] / n, v[1] / n, v[2] / n};
}

// h = M^T d, straight from QuatToMatrix.
TVec3 CrystalOf(const TQuat& q, const TVec3& d) {
  TOM3x3 M;
  QuatToMatrix(q, M);
  TVec3 h;
  for (int i = 0; i < 3; ++i) h[i] = M[0][i] * d[0] + M[1][i] * d[1] + M[2][i] * d[2];
  return Normalized(h);
}

// Brute force: every equivalent q * S of the orientation, both signs of the
// direction, the first one whose angles fall in the sector.
Rgb BruteForceColor(const TQuat& q, int group, const TVec3& d) {
  TSymQuat sym;
  BuildSymQuat(sym, group);
  const SectorDeg s = kSector[group];
  for (const TQuat& S : sym) {
    TQuat qs;
    QuatMultiply(q, S, qs);
    const TVec3 h = CrystalOf(qs, d);
    for (double sign : {1.0, -1.0}) {
      const TVec3 p{sign * h[0], sign * h[1], sign * h[2]};
      if (p[2] < 0) continue;
      double eta = std::atan2(p[1], p[0]) * kRadToDeg;
      const double chi = std::acos(std::min(1.0, p[2])) * kRadToDeg;
      if (group == 1) eta = std::fabs(eta);
      if (eta < s.green - 1e-7 || eta > s.blue + 1e-7) continue;
      const double chiMax = ChiMaxDeg(group, eta);
      if (chi > chiMax + 1e-7) continue;
      return KeyColor(eta, s.green, s.blue, chi, chiMax);
    }
  }
  ADD_FAILURE() << "no equivalent in the sector of group " << group;
  return {};
}

// A rotation whose matrix takes the unit vector `from` to the unit vector
// `to`: the crystal direction `from` lies along the sample direction `to`.
TQuat RotationTaking(const TVec3& from, const TVec3& to) {
  const TVec3 axis{from[1] * to[2] - from[2] * to[1], from[2] * to[0] - from[0] * to[2],
                   from[0] * to[1] - from[1] * to[0]};
  const double s = std::sqrt(axis[0] * axis[0] + axis[1] * axis[1] + axis[2] * axis[2]);
  const double c = from[0] * to[0] + from[1] * to[1] + from[2] * to[2];
  const double angle = std::atan2(s, c);
  if (s < 1e-12) {
    if (c > 0) return {1, 0, 0, 0};
    // Half turn about any axis perpendicular to `from`.
    TVec3 p = std::fabs(from[0]) < 0.9 ? TVec3{0, -from[2], from[1]} : TVec3{-from[1], from[0], 0};
    p = Normalized(p);
    return {0, p[0], p[1], p[2]};
  }
  const double h = std::sin(angle / 2) / s;
  return {std::cos(angle / 2), axis[0] * h, axis[1] * h, axis[2] * h};
}

// Within one unit per channel.
bool Near(Rgb a, Rgb b) {
  return std::abs(a.r - b.r) <= 1 && std::abs(a.g - b.g) <= 1 && std::abs(a.b - b.b) <= 1;
}

constexpr TVec3 kX{1, 0, 0}, kY{0, 1, 0}, kZ{0, 0, 1};

}  // namespace

// Corners, edge midpoints and inner points of every sector, each brought
// along a sample axis by a rotation and coloured through IpfColor. The
// points are given by t (share of the way from the green edge to the blue
// one) and u (chi / chi_max); u = 1 is taken just inside, since the equator
// of -1, 2/m and -3 holds two equivalent points with different colours.
TEST(Ipf, SectorCornersAndEdges) {
  struct Point {
    double t, u;
    Rgb want;
  } const points[] = {
      {0.3, 0, {255, 0, 0}},          // [001]
      {0, 1, {0, 255, 0}},            // green corner
      {1, 1, {0, 0, 255}},            // blue corner
      {0, 0.5, {255, 255, 0}},        // middle of the green edge
      {1, 0.5, {255, 0, 255}},        // middle of the blue edge
      {0.5, 1, {0, 255, 255}},        // middle of the outer edge
      {0.5, 0.5, {255, 180, 180}},    // centre
      {0.25, 0.75, {170, 255, 147}},  // off-centre: t and u not interchangeable
  };
  const TVec3 sampleAxes[] = {kZ, kX, kY, Normalized({1, -2, 2})};
  int n = 0;
  for (int group = 1; group <= 11; ++group) {
    const SectorDeg s = kSector[group];
    for (const Point& pt : points) {
      const double eta = s.green + pt.t * (s.blue - s.green);
      const double u = pt.u == 1 ? 1 - 1e-6 : pt.u;
      const double chi = u * ChiMaxDeg(group, eta) * kDegToRad;
      const TVec3 h{std::sin(chi) * std::cos(eta * kDegToRad),
                    std::sin(chi) * std::sin(eta * kDegToRad), std::cos(chi)};
      const TVec3 d = sampleAxes[n++ % 4];
      const Rgb got = IpfColor(RotationTaking(h, d), group, d);
      EXPECT_PRED2(Near, got, pt.want) << "group " << group << " t " << pt.t << " u " << pt.u;
    }
  }
}

// Named crystal directions of the sector corners, including the hexagonal
// frame: a axes <2-1-10> at -30, 90, 210 degrees from x, so [10-10] is x.
TEST(Ipf, NamedCorners) {
  const double c30 = std::sqrt(3.0) / 2;
  struct Case {
    int group;
    TVec3 h;
    Rgb want;
  } const cases[] = {
      {11, {0, 0, 1}, {255, 0, 0}},          {11, {1, 0, 1}, {0, 255, 0}},
      {11, {1, 1, 1}, {0, 0, 255}},          {11, {-1, 1, -1}, {0, 0, 255}},
      {11, {0, -1, 1}, {0, 255, 0}},         {10, {1, 0, 1}, {0, 255, 0}},
      {10, {0, 1, 1}, {0, 0, 255}},          {10, {1, 1, 1}, {0, 255, 255}},
      {10, {1, 1, 3}, {255, 166, 166}},      {5, {1, 0, 0}, {0, 255, 0}},
      {5, {1, 1, 0}, {0, 0, 255}},           {3, {0, 1, 0}, {0, 0, 255}},
      {9, {c30, -0.5, 0}, {0, 255, 0}},       // [2-1-10]
      {9, {1, 0, 0}, {0, 0, 255}},            // [10-10]
      {9, {0, 1, 0}, {0, 255, 0}},            // [-12-10], an a axis
      {8, {c30, 0.5, 0}, {0, 0, 255}},        // [11-20]
      {7, {-0.5, -c30, 0}, {0, 255, 0}},      // [0-110]
      {7, {0.5, -c30, 0}, {0, 0, 255}},       // [1-100]
      {6, {-c30, -0.5, 0.001}, {6, 255, 0}},  // near [-1-120]
  };
  for (const Case& c : cases) {
    EXPECT_PRED2(Near, IpfColorOfDirection(c.h, c.group), c.want)
        << "group " << c.group << " h " << c.h[0] << " " << c.h[1] << " " << c.h[2];
  }
}

// On an edge between two sectors related by a rotation (not a mirror) the
// colour is not continuous; the operators are tried in table order, and the
// identity comes first, so a direction on the sector's own edge keeps it.
TEST(Ipf, EdgeTakesFirstOperatorInTableOrder) {
  const TQuat identity{1, 0, 0, 0};
  EXPECT_EQ(IpfColor(identity, 4, kX), (Rgb{0, 255, 0}));  // [100], eta = 0
  EXPECT_EQ(IpfColor(identity, 4, kY), (Rgb{0, 0, 255}));  // [010], eta = 90
  // Just outside the blue edge, the 4-fold brings it to the green one.
  EXPECT_EQ(IpfColorOfDirection({-1e-6, 1, 0.2}, 4).g, 255);
  // Within the 1e-9 tolerance outside the edge counts as inside.
  EXPECT_EQ(IpfColorOfDirection({-1e-10, 1, 0.2}, 4).b, 255);
  for (int group = 1; group <= 11; ++group)
    EXPECT_EQ(IpfColor(identity, group, kZ), (Rgb{255, 0, 0})) << group;
}

TEST(Ipf, MatchesBruteForceOnRandomOrientations) {
  std::mt19937_64 rng(20240613);
  const TVec3 axes[] = {kX, kY, kZ, Normalized({0.3, -0.4, 0.87})};
  for (int group = 1; group <= 11; ++group) {
    int off = 0;
    for (int i = 0; i < 3000; ++i) {
      const TQuat q = RandomQuat(rng);
      const TVec3& d = axes[i % 4];
      const Rgb got = IpfColor(q, group, d);
      const Rgb want = BruteForceColor(q, group, d);
      EXPECT_PRED2(Near, got, want) << "group " << group << " sample " << i;
      off += !(got == want);
    }
    // Exact but for truncation right at an integer.
    EXPECT_LE(off, 3) << group;
  }
}

// Any operator S of the phase: q and q * S give the same colour.
TEST(Ipf, InvariantUnderSymmetryOperators) {
  std::mt19937_64 rng(77);
  for (int group = 1; group <= 11; ++group) {
    TSymQuat sym;
    BuildSymQuat(sym, group);
    for (int i = 0; i < 200; ++i) {
      const TQuat q = RandomQuat(rng);
      for (const TVec3& d : {kX, kY, kZ}) {
        const Rgb base = IpfColor(q, group, d);
        for (const TQuat& S : sym) {
          TQuat qs;
          QuatMultiply(q, S, qs);
          EXPECT_EQ(IpfColor(qs, group, d), base) << "group " << group << " sample " << i;
        }
      }
    }
  }
}

// The other common frame for hexagonal and trigonal phases puts crystal x
// along a1, which turns the crystal frame by 30 degrees about c: its key
// (sectors 0..30 for 6/mmm, 0..60 for 6/m, -90..-30 for -3m, -120..0 for -3,
// operators about a1-based axes) must give our colours for phi2 - 30.
TEST(Ipf, HexagonalFrameMatchesAOneAlongXWithPhi2Shift) {
  struct Frame {
    int group;
    double green, blue;
    int nz;          // rotations about z: 360 / nz apart
    double axes[6];  // in-plane two-fold axes (degrees)
    int naxes;
  } const frames[] = {
      {6, -120, 0, 3, {}, 0},
      {7, -90, -30, 3, {0, 60, 120}, 3},
      {8, 0, 60, 6, {}, 0},
      {9, 0, 30, 6, {0, 30, 60, 90, 120, 150}, 6},
  };
  // Passive (sample to crystal) matrix of Bunge angles, as the other frame's
  // code builds it.
  auto passive = [](double p1, double P, double p2) {
    const double c1 = std::cos(p1), s1 = std::sin(p1), c = std::cos(P), s = std::sin(P);
    const double c2 = std::cos(p2), s2 = std::sin(p2);
    return TOM3x3{{{c1 * c2 - s1 * s2 * c, s1 * c2 + c1 * s2 * c, s2 * s},
                   {-c1 * s2 - s1 * c2 * c, -s1 * s2 + c1 * c2 * c, c2 * s},
                   {s1 * s, -c1 * s, c}}};
  };
  std::mt19937_64 rng(5);
  std::uniform_real_distribution<double> U(0, 1);
  for (const Frame& f : frames) {
    std::vector<TOM3x3> ops;
    for (int k = 0; k < f.nz; ++k) {
      const double b = kTwoPi * k / f.nz;
      ops.push_back({{{std::cos(b), -std::sin(b), 0}, {std::sin(b), std::cos(b), 0}, {0, 0, 1}}});
    }
    for (int k = 0; k < f.naxes; ++k) {
      const double a = 2 * f.axes[k] * kDegToRad;
      ops.push_back({{{std::cos(a), std::sin(a), 0}, {std::sin(a), -std::cos(a), 0}, {0, 0, -1}}});
    }
    for (int i = 0; i < 3000; ++i) {
      const double p1 = U(rng) * kTwoPi, P = std::acos(2 * U(rng) - 1), p2 = U(rng) * kTwoPi;
      const TVec3 d = i % 3 == 0 ? kX : i % 3 == 1 ? kY : kZ;
      const TOM3x3 g = passive(p1, P, p2 - 30 * kDegToRad);
      TVec3 h;
      for (int r = 0; r < 3; ++r) h[r] = g[r][0] * d[0] + g[r][1] * d[1] + g[r][2] * d[2];
      Rgb want{};
      bool found = false;
      for (const TOM3x3& S : ops) {
        TVec3 p;
        for (int r = 0; r < 3; ++r) p[r] = S[r][0] * h[0] + S[r][1] * h[1] + S[r][2] * h[2];
        if (p[2] < 0) p = {-p[0], -p[1], -p[2]};
        const double eta = std::atan2(p[1], p[0]) * kRadToDeg;
        if (eta < f.green || eta > f.blue) continue;
        want = KeyColor(eta, f.green, f.blue, std::acos(p[2]) * kRadToDeg, 90);
        found = true;
        break;
      }
      ASSERT_TRUE(found);
      TQuat q;
      EulerToQuat({p1, P, p2}, q, false);
      EXPECT_PRED2(Near, IpfColor(q, f.group, d), want) << "group " << f.group << " sample " << i;
    }
  }
}

TEST(Ipf, AnglesOfReducedDirection) {
  // m-3m: [-1 -2 3] reduces to (2, 1, 3) / sqrt(14).
  TVec3 p;
  ASSERT_TRUE(IpfReduce(Normalized({-1, -2, 3}), 11, p));
  const double r = 1 / std::sqrt(14.0);
  EXPECT_NEAR(p[0], 2 * r, 1e-15);
  EXPECT_NEAR(p[1], 1 * r, 1e-15);
  EXPECT_NEAR(p[2], 3 * r, 1e-15);
  const IpfAngles a = IpfAnglesOf(p, 11);
  EXPECT_NEAR(a.eta, std::atan2(1.0, 2.0), 1e-15);
  EXPECT_NEAR(a.chi, std::acos(3 * r), 1e-15);
  EXPECT_NEAR(a.chiMax, ChiMaxDeg(11, std::atan2(1.0, 2.0) * kRadToDeg) * kDegToRad, 1e-15);
  EXPECT_TRUE(IpfInSector(p, 11));
  EXPECT_FALSE(IpfInSector(Normalized({1, 2, 3}), 11));

  // The angles agree with the C library's on random directions in every
  // sector, and group 1 folds eta.
  std::mt19937_64 rng(3);
  for (int group = 1; group <= 11; ++group) {
    for (int i = 0; i < 2000; ++i) {
      const TQuat q = RandomQuat(rng);
      ASSERT_TRUE(IpfReduce(IpfCrystalDirection(q, kZ), group, p));
      ASSERT_TRUE(IpfInSector(p, group));
      const IpfAngles b = IpfAnglesOf(p, group);
      double eta = std::atan2(p[1], p[0]);
      if (group == 1) eta = std::fabs(eta);
      EXPECT_NEAR(b.eta, eta, 1e-15);
      EXPECT_NEAR(b.chi, std::atan2(std::hypot(p[0], p[1]), p[2]), 1e-15);
      EXPECT_NEAR(b.chiMax, ChiMaxDeg(group, eta * kRadToDeg) * kDegToRad, 1e-14);
    }
  }
}

TEST(Ipf, EquatorDirectionReachedOnlyThroughInversion) {
  // 2/m: (1, -1, 0) turns by the two-fold about y into (-1, -1, 0), neither in
  // the sector y >= 0; its inverse (-1, 1, 0) is.
  TVec3 p;
  ASSERT_TRUE(IpfReduce(Normalized({1, -1, 0}), 2, p));
  EXPECT_NEAR(p[0], -kSqrtHalf, 1e-15);
  EXPECT_NEAR(p[1], kSqrtHalf, 1e-15);
  EXPECT_EQ(IpfColorOfDirection({1, -1, 0}, 2), (Rgb{0, 147, 255}));  // t = 3/4, u = 1
}

TEST(Ipf, BlackWhenNothingToColour) {
  const TQuat q{1, 0, 0, 0};
  for (int group : {0, -1, 12, 32}) EXPECT_EQ(IpfColor(q, group, kZ), kBlack) << group;
  const double nan = std::nan("");
  EXPECT_EQ(IpfColor({nan, 0, 0, 0}, 11, kZ), kBlack);
  EXPECT_EQ(IpfColor(q, 11, {0, 0, 0}), kBlack);
  EXPECT_EQ(IpfColorOfDirection({nan, 1, 0}, 9), kBlack);
  TVec3 p;
  EXPECT_FALSE(IpfReduce({0, 0, 1}, 0, p));
  // A sample direction of any length gives the colour of the unit one.
  EXPECT_EQ(IpfColor({0.8, 0.6, 0, 0}, 9, {0, 0, 7}), IpfColor({0.8, 0.6, 0, 0}, 9, kZ));
}
