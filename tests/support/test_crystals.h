// Rotations and phases for maps made by hand in tests.
#pragma once

#include <cmath>

#include "map/phase.h"
#include "orientation/quat.h"

namespace tavrel::testing {

inline TQuat Mul(const TQuat& a, const TQuat& b) {
  TQuat r;
  QuatMultiply(a, b, r);
  return r;
}

// The rotation by `deg` degrees about the axis (x, y, z).
inline TQuat AxisAngle(double deg, double x, double y, double z) {
  const double n = std::sqrt(x * x + y * y + z * z);
  const double h = deg * kDegToRad / 2;
  return {std::cos(h), std::sin(h) * x / n, std::sin(h) * y / n, std::sin(h) * z / n};
}

inline TPhase Cubic() { return TPhase("Nickel", 3.524f, 3.524f, 3.524f, 90.f, 90.f, 90.f); }
inline TPhase Hexagonal() { return TPhase("Magnesium", 3.209f, 3.209f, 5.211f, 90.f, 90.f, 120.f); }

}  // namespace tavrel::testing
