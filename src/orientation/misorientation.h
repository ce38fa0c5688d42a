// The disorientation angle of two orientations of one phase: the smallest
// rotation between them over the symmetry of its Laue group, by closed forms.
#pragma once

#include <cmath>
#include <cstdint>

#include "orientation/quat.h"

namespace tavrel {

// Largest |scalar part| over the symmetric equivalents of the misorientation
// quaternion with absolute components w, x, y, z (closed forms per group).
// Groups outside 1..11 are treated as group 1: the plain rotation angle.
inline double LaueMaxScalar(double w, double x, double y, double z, int32_t laue) {
  constexpr double c = kSqrtHalf;
  constexpr double h = kSqrt3Half;
  auto mx = [](double p, double q) { return p > q ? p : q; };
  switch (laue) {
    case 2:
      return mx(w, y);
    case 3:
      return mx(mx(w, x), mx(y, z));
    case 4:
      return mx(mx(w, z), c * (w + z));
    case 5:
      return mx(mx(mx(w, x), mx(y, z)), mx(c * (x + y), c * (w + z)));
    case 6:
      return mx(w, h * z + w / 2);
    case 7:
      return mx(mx(w, y), mx(h * z + w / 2, h * x + y / 2));
    case 8:
      return w >= z ? mx(w, h * w + z / 2) : mx(z, h * z + w / 2);
    case 9: {
      const double p = mx(w, z), r = w < z ? w : z;
      const double s = mx(x, y), t = x < y ? x : y;
      return mx(mx(p, s), mx(h * p + r / 2, h * s + t / 2));
    }
    case 10:
      return mx(mx(mx(w, x), mx(y, z)), (w + x + y + z) / 2);
    case 11: {
      // The two largest of w, x, y, z.
      double m1 = mx(w, x), m2 = w > x ? x : w;
      double m3 = mx(y, z), m4 = y > z ? z : y;
      const double top = mx(m1, m3);
      const double second = m1 >= m3 ? mx(m2, m3) : mx(m1, m4);
      return mx(mx(top, c * (top + second)), (w + x + y + z) / 2);
    }
    default:
      return w;
  }
}

// Disorientation angle in radians, in [0, pi], of two orientations of one
// phase. Rotations below 2*arccos(0.9999999) give exactly 0.
inline double MisorientationAngle(TQuat Q1, TQuat Q2, int32_t laue) {
  TQuat inv = Q2;
  QuatInverse(inv);
  TQuat d;
  QuatMultiply(inv, Q1, d);
  const double a =
      LaueMaxScalar(std::fabs(d[0]), std::fabs(d[1]), std::fabs(d[2]), std::fabs(d[3]), laue);
  return a < 0.9999999 ? 2 * std::acos(a) : 0.0;
}

}  // namespace tavrel
