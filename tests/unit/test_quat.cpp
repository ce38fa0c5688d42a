/*
 * Checks the orientation library against hand-worked cases and randomized sweeps. It covers
 * conversions among Euler angles, quaternions and rotation matrices, the quaternion inverse and
 * product, the Laue-group operator sets built by BuildSymQuat, and the misorientation angle.
 * Random cases draw from std::mt19937_64 with fixed seeds, so every run sees the same
 * orientations. The operator sets are first checked as closed groups of unit quaternions. They
 * then serve as the brute-force reference for the closed forms in LaueMaxScalar and for
 * MisorientationAngle.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <random>

#include "orientation/laue_group.h"
#include "orientation/misorientation.h"
#include "orientation/quat.h"
#include "test_crystals.h"
#include "test_support.h"

using namespace tavrel;
using tavrel::testing::AxisAngle;
using tavrel::testing::RandomQuat;

namespace {

// Pi to double precision, for Phi values and the pole tests; kTwoPi and kDegToRad come from the
// included headers.
constexpr double kPi = 3.141592653589793;

// Compares component by component with an absolute tolerance, so q and -q, which are the same
// rotation, do not match; each call therefore also pins which sign the code returns. A tolerance
// of 0 demands exact equality.
void ExpectQuat(const TQuat& q, double q0, double q1, double q2, double q3, double tol = 1e-6) {
  EXPECT_NEAR(q[0], q0, tol);
  EXPECT_NEAR(q[1], q1, tol);
  EXPECT_NEAR(q[2], q2, tol);
  EXPECT_NEAR(q[3], q3, tol);
}

}  // namespace

TEST(Quat, EulerToQuatCases) {
  TQuat q;
  // The flag is false for radians and true for degrees, as the next call shows: 90 with true gives
  // a quarter-turn about z, cos 45 and sin 45 degrees.
  EulerToQuat({0, 0, 0}, q, false);
  ExpectQuat(q, 1, 0, 0, 0, 0);
  EulerToQuat({90, 0, 0}, q, true);
  ExpectQuat(q, std::sqrt(0.5), 0, 0, std::sqrt(0.5), 1e-15);
  // q3 = sin 3.5 < 0: the whole quaternion is negated.
  EulerToQuat({4.0, 0, 3.0}, q, false);
  // With Phi = 0 both turns are about z and add up: the half-angle 3.5 gives cos 3.5 ≈ -0.936457
  // and sin 3.5 ≈ -0.350783, and the negation flips both.
  ExpectQuat(q, 0.936457, 0, 0, 0.350783);
  TEulAng e;
  QuatToEuler(q, e, false);
  EXPECT_NEAR(e[0], 0, 1e-12);
  EXPECT_NEAR(e[1], 0, 1e-6);
  // Phi = 0 sends the whole 7 rad turn to phi2, brought into [0, 2pi): 7 - 2pi ≈ 0.717, with phi1
  // left at 0.
  EXPECT_NEAR(e[2], 7.0 - kTwoPi, 1e-9);
  // At Phi = pi only phi2 - phi1 matters.
  EulerToQuat({0.3, kPi, 0.5}, q, false);
  QuatToEuler(q, e, false);
  EXPECT_NEAR(e[0], 0, 1e-12);
  EXPECT_NEAR(e[1], kPi, 1e-6);
  // phi1 is returned as 0, so phi2 carries the difference 0.5 - 0.3 = 0.2.
  EXPECT_NEAR(e[2], 0.2, 1e-9);
}

TEST(Quat, EulerSignTestKeepsNegativeZero) {
  // q3 of -0.0 passes q3 >= 0: nothing is negated.
  TQuat q;
  EulerToQuat({0, 1.0, 0}, q, false);
  EXPECT_GT(q[0], 0);
  // -0.0 compares equal to 0.0, so this line accepts either zero; the positive q[0] is what shows
  // that no negation happened.
  EXPECT_EQ(q[3], 0.0);
}

// Each case is a half-turn about x, y or z, and the true flag makes the output degrees.
TEST(Quat, QuatToEulerDegreesCases) {
  struct Case {
    TQuat q;
    TEulAng expected;
  } cases[] = {
      {{0, 1, 0, 0}, {0, 180, 0}},
      {{0, 0, 1, 0}, {0, 180, 180}},
      {{0, 0, 0, 1}, {0, 0, 180}},
  };
  for (const auto& c : cases) {
    TEulAng e;
    QuatToEuler(c.q, e, true);
    for (int k = 0; k < 3; ++k) EXPECT_NEAR(e[k], c.expected[k], 1e-9) << k;
  }
}

TEST(Quat, MatrixToQuatCases) {
  TQuat q;
  MatrixToQuat({{{0, 1, 0}, {-1, 0, 0}, {0, 0, 1}}}, q);
  // This is the transpose of the 90-degree z matrix checked further down, a -90 degree turn; it
  // comes back with q0 negative and q3 positive, not with q0 positive.
  ExpectQuat(q, -std::sqrt(0.5), 0, 0, std::sqrt(0.5), 1e-15);
  const double d = -1.0 / 3, o = 2.0 / 3;
  MatrixToQuat({{{d, o, o}, {o, d, o}, {o, o, d}}}, q);
  // Trace -1 means a half-turn, here about (1, 1, 1): q0 = 0 and each axis part is 1 / sqrt 3 ≈
  // 0.57735.
  ExpectQuat(q, 0, 0.57735, 0.57735, 0.57735);
  // Each 180-degree branch picks the axis of the largest diagonal element.
  MatrixToQuat({{{1, 0, 0}, {0, -1, 0}, {0, 0, -1}}}, q);
  ExpectQuat(q, 0, 1, 0, 0, 1e-15);
  MatrixToQuat({{{-1, 0, 0}, {0, 1, 0}, {0, 0, -1}}}, q);
  ExpectQuat(q, 0, 0, 1, 0, 1e-15);
  MatrixToQuat({{{-1, 0, 0}, {0, -1, 0}, {0, 0, 1}}}, q);
  ExpectQuat(q, 0, 0, 0, 1, 1e-15);
}

TEST(Quat, InverseCases) {
  TQuat q{0.5, 0.5, 0.5, 0.5};
  QuatInverse(q);
  ExpectQuat(q, -0.5, 0.5, 0.5, 0.5, 0);
  q = {0, 0.6, 0, 0.8};
  QuatInverse(q);
  ExpectQuat(q, 0, -0.6, 0, -0.8, 0);
  q = {0.03, 0.6, 0, 0.799437};
  QuatInverse(q);
  ExpectQuat(q, 0.03, -0.6, 0, -0.799437, 0);
}

TEST(Quat, MultiplyAliasesAndComposes) {
  // Two 90-degree turns about z make 180 about z; R may alias an operand.
  TQuat a = AxisAngle(90, 0, 0, 1);
  // The same object is passed as both operands and as the result.
  QuatMultiply(a, a, a);
  ExpectQuat(a, 0, 0, 0, 1, 1e-15);
  // i * j = k
  TQuat r;
  QuatMultiply({0, 1, 0, 0}, {0, 0, 1, 0}, r);
  ExpectQuat(r, 0, 0, 0, 1, 0);
}

TEST(Quat, MatrixMatchesRotationSense) {
  // Columns of the matrix are the crystal axes in sample coordinates:
  // a 90-degree turn about z carries x onto y.
  TOM3x3 m;
  QuatToMatrix(AxisAngle(90, 0, 0, 1), m);
  EXPECT_NEAR(m[1][0], 1, 1e-15);
  EXPECT_NEAR(m[0][1], -1, 1e-15);
}

// A diagonal element a hair above 1 would put an arc cosine out of range; the elements are clamped
// first, so the identity comes back as exact zeros.
TEST(Quat, MatrixToEulerClampsElements) {
  TOM3x3 m{{{1, 0, 0}, {0, 1, 0}, {0, 0, 1.0000000001}}};
  TEulAng e;
  MatrixToEuler(m, e, false);
  EXPECT_EQ(e[0], 0);
  EXPECT_EQ(e[1], 0);
  EXPECT_EQ(e[2], 0);
  m[2][2] = std::nan("");
  MatrixToEuler(m, e, false);
  // A NaN element does not reach Phi, which comes out as pi.
  EXPECT_NEAR(e[1], kPi, 1e-15);
}

// Within 1.2e-3 of Phi = 0 and of Phi = pi every orientation comes back
// within 1e-5 rad, and Phi = 0 exactly puts the whole z turn into phi2.
TEST(Quat, MatrixToEulerNearThePoles) {
  // Angle of the rotation between two Euler triples: 2 acos of the quaternions' absolute dot
  // product, so q and -q count as equal, with the dot capped at 1 so rounding cannot push acos out
  // of range.
  const auto rotationBetween = [](const TEulAng& a, const TEulAng& b) {
    TQuat qa, qb;
    EulerToQuat(a, qa, false);
    EulerToQuat(b, qb, false);
    const double dot = std::fabs(qa[0] * qb[0] + qa[1] * qb[1] + qa[2] * qb[2] + qa[3] * qb[3]);
    return 2 * std::acos(std::min(1.0, dot));
  };
  std::mt19937_64 rng(17);
  std::uniform_real_distribution<double> u(0, kTwoPi);
  // Distances from the poles are chosen on both sides of the two limits, sin Phi = 1e-6 and sin
  // Phi = 0.001, used below.
  for (const double d :
       {0.0, 2e-7, 9e-7, 1.1e-6, 3e-6, 1e-4, 5e-4, 9e-4, 1e-3, 1.0001e-3, 1.2e-3}) {
    for (const double Phi : {d, kPi - d}) {
      for (int i = 0; i < 200; ++i) {
        const TEulAng e{u(rng), Phi, u(rng)};
        TQuat q;
        EulerToQuat(e, q, false);
        TEulAng back;
        QuatToEuler(q, back, false);
        // The shortcut is off by up to 2 sin Phi; the arc cosines of the
        // general branch, just above sin Phi = 0.001, by a few 1e-6.
        const double s = std::sin(Phi);
        // Worked: d = 9e-7 gives s ≈ 9e-7 and limit 2.5e-6, above the shortcut's 1.8e-6; d = 1e-3
        // gives s just under 0.001 and limit 1e-7; d = 1.0001e-3 crosses into the general branch
        // and gets 5e-6.
        const double limit = s <= 1e-6 ? 2.5e-6 : s <= 0.001 ? 1e-7 : 5e-6;
        EXPECT_LE(rotationBetween(e, back), limit) << "Phi " << Phi << " i " << i;
        // Every returned angle, Phi included, must lie in [0, 2pi).
        for (const double a : back) EXPECT_TRUE(a >= 0 && a < kTwoPi) << a;
      }
    }
  }
  TOM3x3 m;
  QuatToMatrix(AxisAngle(30, 0, 0, 1), m);
  TEulAng e;
  // At Phi exactly 0 the 30-degree z turn is reported as phi1 = 0 and phi2 = 30, in degrees.
  MatrixToEuler(m, e, true);
  EXPECT_EQ(e[0], 0);
  EXPECT_NEAR(e[2], 30, 1e-12);
}

TEST(Quat, EulerRoundTrip) {
  std::mt19937_64 rng(7);
  std::uniform_real_distribution<double> u(0, 1);
  for (int i = 0; i < 5000; ++i) {
    TEulAng e{u(rng) * kTwoPi, u(rng) * kPi, u(rng) * kTwoPi};
    // Near Phi = 0 or pi only the sum or difference of phi1 and phi2 is well determined, so the
    // separate angles would not match to 1e-7.
    if (std::sin(e[1]) <= 0.002) continue;
    TQuat q;
    EulerToQuat(e, q, false);
    TEulAng back;
    QuatToEuler(q, back, false);
    for (int k = 0; k < 3; ++k) EXPECT_NEAR(back[k], e[k], 1e-7) << i;
    // MatrixToQuat inverts QuatToMatrix, sign representative included.
    TOM3x3 m;
    QuatToMatrix(q, m);
    TQuat q2;
    MatrixToQuat(m, q2);
    for (int k = 0; k < 4; ++k) EXPECT_NEAR(q2[k], q[k], 1e-12) << i;
  }
}

TEST(Symmetry, OperatorCountsAndOrder) {
  // Operator count for each group number 1 to 11; index 0 is a placeholder so that counts[g] lines
  // up.
  const int counts[] = {0, 1, 2, 4, 4, 8, 3, 6, 6, 12, 12, 24};
  TSymQuat s;
  for (int g = 1; g <= 11; ++g) {
    BuildSymQuat(s, g);
    ASSERT_EQ(static_cast<int>(s.size()), counts[g]);
    // The identity is first in each group.
    ExpectQuat(s[0], 1, 0, 0, 0, 0);
  }
  for (int g : {0, 12, -1, -100}) {
    // Prefilled, so the check shows that an out-of-range number empties the vector instead of
    // leaving it as it was.
    s.assign(3, TQuat{});
    BuildSymQuat(s, g);
    EXPECT_TRUE(s.empty()) << g;
  }
  BuildSymQuat(s, 11);
  // The order differs by group: group 11 starts with half-turns about z, y and x, group 3 with y,
  // z and x.
  ExpectQuat(s[1], 0, 0, 0, 1, 0);  // z, y, x first
  ExpectQuat(s[2], 0, 0, 1, 0, 0);
  ExpectQuat(s[3], 0, 1, 0, 0, 0);
  BuildSymQuat(s, 3);
  ExpectQuat(s[1], 0, 0, 1, 0, 0);  // y, z, x
  ExpectQuat(s[2], 0, 0, 0, 1, 0);
  ExpectQuat(s[3], 0, 1, 0, 0, 0);
}

// Each set must consist of unit quaternions, must hold no rotation twice (q and -q count as one),
// and must contain every product of two of its members.
TEST(Symmetry, SetsAreClosedGroups) {
  auto same = [](const TQuat& a, const TQuat& b, double sign) {
    for (int k = 0; k < 4; ++k)
      if (std::fabs(a[k] - sign * b[k]) > 1e-12) return false;
    return true;
  };
  for (int g = 1; g <= 11; ++g) {
    TSymQuat s;
    BuildSymQuat(s, g);
    for (size_t i = 0; i < s.size(); ++i) {
      EXPECT_NEAR(s[i][0] * s[i][0] + s[i][1] * s[i][1] + s[i][2] * s[i][2] + s[i][3] * s[i][3], 1,
                  1e-15);
      for (size_t j = 0; j < s.size(); ++j) {
        if (i != j) {
          EXPECT_FALSE(same(s[i], s[j], 1) || same(s[i], s[j], -1)) << g << " " << i << " " << j;
        }
        TQuat p;
        QuatMultiply(s[i], s[j], p);
        bool found = false;
        for (const TQuat& t : s) found = found || same(p, t, 1) || same(p, t, -1);
        EXPECT_TRUE(found) << "group " << g << ": " << i << " * " << j;
      }
    }
  }
}

TEST(Misorientation, ClosedFormsMatchOperatorMaximum) {
  std::mt19937_64 rng(2024);
  for (int g = 1; g <= 11; ++g) {
    TSymQuat sym;
    BuildSymQuat(sym, g);
    for (int i = 0; i < 20000; ++i) {
      // Mix uniform pairs with pairs near a symmetry operator, where ties and
      // branch changes of the closed forms lie.
      TQuat q1 = RandomQuat(rng), q2;
      // Odd pairs: q2 = q1 times an operator times a turn of up to 8 degrees, so q2 lies close to
      // a symmetric copy of q1; i % sym.size() cycles through the operators.
      if (i % 2) {
        TQuat small = AxisAngle(std::uniform_real_distribution<double>(0, 8)(rng),
                                RandomQuat(rng)[1], RandomQuat(rng)[2], RandomQuat(rng)[3]);
        TQuat t;
        QuatMultiply(q1, sym[i % sym.size()], t);
        QuatMultiply(t, small, q2);
      } else {
        q2 = RandomQuat(rng);
      }
      TQuat inv = q2;
      QuatInverse(inv);
      TQuat d;
      // d = q2^-1 q1, the rotation from q2 to q1.
      QuatMultiply(inv, q1, d);
      double brute = 0;
      // The scalar part of s d is s0 d0 minus the dot product of the vector parts; its largest
      // absolute value over the operators gives the smallest misorientation as 2 acos of it.
      for (const TQuat& s : sym)
        brute = std::max(brute, std::fabs(s[0] * d[0] - s[1] * d[1] - s[2] * d[2] - s[3] * d[3]));
      // The closed form receives only absolute components and must still agree with the
      // brute-force maximum to 1e-12.
      const double closed =
          LaueMaxScalar(std::fabs(d[0]), std::fabs(d[1]), std::fabs(d[2]), std::fabs(d[3]), g);
      ASSERT_NEAR(closed, brute, 1e-12) << "group " << g << " pair " << i;
      // Swapping or negating the orientations gives the same angle.
      const double angle = MisorientationAngle(q1, q2, g);
      TQuat neg{-q2[0], -q2[1], -q2[2], -q2[3]};
      // Swapping is held to 1e-9, negation to 1e-12.
      EXPECT_NEAR(MisorientationAngle(q2, q1, g), angle, 1e-9);
      EXPECT_NEAR(MisorientationAngle(q1, neg, g), angle, 1e-12);
    }
  }
}

TEST(Misorientation, Cases) {
  const TQuat id{1, 0, 0, 0};
  struct Case {
    int group;
    TQuat q1;
    double expectedDeg;
  } cases[] = {
      {1, {0, 1, 0, 0}, 180},
      {2, AxisAngle(180, 0, 1, 0), 0},
      {2, AxisAngle(180, 1, 0, 0), 180},
      {8, AxisAngle(180, 1, 0, 0), 180},
      {9, AxisAngle(180, 1, 0, 0), 0},
      {11, AxisAngle(45, 0, 0, 1), 45},
      {11, AxisAngle(50, 0, 0, 1), 40},
      {11, AxisAngle(90, 0, 0, 1), 0},
      {11, AxisAngle(60, 1, 1, 1), 60},
      {11, AxisAngle(0.05, 1, 2, 3), 0},
      {11, AxisAngle(0.06, 1, 2, 3), 0.06},
      {6, AxisAngle(120, 0, 0, 1), 0},
      {7, AxisAngle(180, 0, 1, 0), 0},
      {4, AxisAngle(90, 0, 0, 1), 0},
      {5, AxisAngle(180, 1, 1, 0), 0},
      {10, AxisAngle(120, 1, 1, 1), 0},
      {10, AxisAngle(90, 0, 0, 1), 90},
  };
  for (const auto& c : cases) {
    // Each case measures q1 against the identity. Under cubic symmetry a 50-degree z turn reads as
    // 90 - 50 = 40. A 0.05-degree turn comes back as 0 within 1e-7 rad, while 0.06 degrees
    // survives.
    EXPECT_NEAR(MisorientationAngle(c.q1, id, c.group), c.expectedDeg * kDegToRad, 1e-7)
        << "group " << c.group << " expected " << c.expectedDeg;
  }
  // Equal or opposite orientations give exactly 0 in every group, and so does
  // a group number outside 1..11 for equal ones; otherwise it is the plain angle.
  std::mt19937_64 rng(5);
  // -1, 0 and 12 lie outside the groups and are tried alongside 1 to 11.
  for (int g = -1; g <= 12; ++g) {
    const TQuat q = RandomQuat(rng);
    EXPECT_EQ(MisorientationAngle(q, q, g), 0.0) << g;
    EXPECT_EQ(MisorientationAngle(q, {-q[0], -q[1], -q[2], -q[3]}, g), 0.0) << g;
  }
  // With group 12 the 100-degree turn about x keeps its full angle.
  EXPECT_NEAR(MisorientationAngle(AxisAngle(100, 1, 0, 0), id, 12), 100 * kDegToRad, 1e-9);
}

TEST(Misorientation, CubicNeverExceedsItsMaximum) {
  std::mt19937_64 rng(11);
  double worst = 0;
  for (int i = 0; i < 200000; ++i)
    worst = std::max(worst, MisorientationAngle(RandomQuat(rng), RandomQuat(rng), 11));
  // The largest cubic misorientation is about 62.8 degrees; 200000 random pairs must stay under it
  // yet reach past 55, showing the sweep gets near the boundary.
  EXPECT_LE(worst, 62.8 * kDegToRad);
  EXPECT_GT(worst, 55 * kDegToRad);
}
