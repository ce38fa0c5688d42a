#include "orientation/quat.h"

namespace tavrel {

void QuatToMatrix(const TQuat& q, TOM3x3& M) {
  const double q0 = q[0], q1 = q[1], q2 = q[2], q3 = q[3];
  M[0][0] = 2 * (q0 * q0 + q1 * q1) - 1;
  M[0][1] = 2 * (q1 * q2 - q0 * q3);
  M[0][2] = 2 * (q1 * q3 + q0 * q2);
  M[1][0] = 2 * (q1 * q2 + q0 * q3);
  M[1][1] = 2 * (q0 * q0 + q2 * q2) - 1;
  M[1][2] = 2 * (q2 * q3 - q0 * q1);
  M[2][0] = 2 * (q1 * q3 - q0 * q2);
  M[2][1] = 2 * (q2 * q3 + q0 * q1);
  M[2][2] = 2 * (q0 * q0 + q3 * q3) - 1;
}

namespace {

// Into [-1, 1]; anything not >= -1 (NaN included) becomes -1.
inline double Clamp1(double v) {
  if (!(v >= -1)) return -1;
  if (v > 1) return 1;
  return v;
}

}  // namespace

void MatrixToEuler(TOM3x3 M, TEulAng& Euler, bool degrees) {
  for (auto& row : M)
    for (double& e : row) e = Clamp1(e);
  double phi1, phi2;
  const double Phi = std::acos(M[2][2]);
  const double s = std::sin(Phi);
  if (s <= 1e-6) {
    // Phi at 0 or pi: the whole z rotation goes into phi2. Off by at most
    // 2 s from the orientation (and what the not-indexed points of TSL maps,
    // at angles of 4 pi, come out as).
    phi1 = 0;
    phi2 = std::acos(M[0][0]);
    if (-M[0][1] < 0) phi2 = kTwoPi - phi2;
  } else if (s <= 0.001) {
    // Near the poles the shortcut above would be off by up to 2 Phi (or
    // 2 (pi - Phi)), and the divisions below lose their accuracy: the same
    // angles from the signs and sizes of the elements directly.
    phi1 = std::atan2(M[0][2], -M[1][2]);
    if (phi1 < 0) phi1 += kTwoPi;
    phi2 = std::atan2(M[2][0], M[2][1]);
    if (phi2 < 0) phi2 += kTwoPi;
  } else {
    phi1 = std::acos(Clamp1(-M[1][2] / s));
    if (M[0][2] / s < 0) phi1 = kTwoPi - phi1;
    phi2 = std::acos(Clamp1(M[2][1] / s));
    if (M[2][0] / s < 0) phi2 = kTwoPi - phi2;
  }
  if (degrees) {
    Euler[0] = phi1 * kRadToDeg;
    Euler[1] = Phi * kRadToDeg;
    Euler[2] = phi2 * kRadToDeg;
  } else {
    Euler[0] = phi1;
    Euler[1] = Phi;
    Euler[2] = phi2;
  }
}

void QuatToEuler(const TQuat& q, TEulAng& Euler, bool degrees) {
  TOM3x3 M;
  QuatToMatrix(q, M);
  MatrixToEuler(M, Euler, degrees);
}

void MatrixToQuat(const TOM3x3& M, TQuat& q) {
  // M(r, c) with r, c counted from 1, as the formulas are written.
  auto m = [&M](int r, int c) { return M[r - 1][c - 1]; };
  const double t = 1 + m(1, 1) + m(2, 2) + m(3, 3);
  if (std::fabs(t) > 0.1) {
    const double q0 = std::sqrt(t) / 2;
    q[0] = q0;
    q[1] = (m(3, 2) - m(2, 3)) / (4 * q0);
    q[2] = (m(1, 3) - m(3, 1)) / (4 * q0);
    q[3] = (m(2, 1) - m(1, 2)) / (4 * q0);
  } else {
    int i, j, k;
    if (m(2, 2) >= m(1, 1) && m(2, 2) >= m(3, 3)) {
      i = 2, j = 3, k = 1;
    } else if (m(3, 3) >= m(1, 1) && m(3, 3) >= m(2, 2)) {
      i = 3, j = 1, k = 2;
    } else {
      i = 1, j = 2, k = 3;
    }
    const double s = std::sqrt(1 + m(i, i) - m(j, j) - m(k, k));
    q[0] = (m(k, j) - m(j, k)) / (2 * s);
    q[i] = s / 2;
    q[j] = (m(i, j) + m(j, i)) / (2 * s);
    q[k] = (m(k, i) + m(i, k)) / (2 * s);
  }
  if (!(q[3] >= 0)) {
    for (double& c : q) c = -c;
  }
}

}  // namespace tavrel
