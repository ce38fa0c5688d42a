// Unit quaternions, Bunge Euler angles and rotation matrices.
//
// Conventions used everywhere in Tavrel:
//  * TQuat holds (q0, q1, q2, q3), scalar first; a rotation by w about the unit
//    axis n is (cos(w/2), n sin(w/2)); q and -q are the same rotation.
//  * Euler triples are (phi1, Phi, phi2), Bunge: phi1 about z, Phi about the
//    new x, phi2 about the new z; q = Qz(phi1) * Qx(Phi) * Qz(phi2).
//  * Matrices are stored row by row; the matrix of q is Rz(phi1) Rx(Phi) Rz(phi2),
//    whose columns are the crystal axes in sample coordinates.
//  * EulerToQuat and MatrixToQuat return the representative with q3 >= 0.
//
// Every function is pure and allocation-free.
#pragma once

#include <array>
#include <cmath>
#include <vector>

namespace tavrel {

using TQuat = std::array<double, 4>;
using TSymQuat = std::vector<TQuat>;
using TEulAng = std::array<double, 3>;
using TOM3x3 = std::array<std::array<double, 3>, 3>;  // [row][column]

inline constexpr double kDegToRad = 0.017453292519943295;
inline constexpr double kRadToDeg = 57.29577951308232;
inline constexpr double kTwoPi = 6.283185307179586;
inline constexpr double kSqrtHalf = 0.7071067811865476;   // sqrt(2)/2
inline constexpr double kSqrt3Half = 0.8660254037844386;  // sqrt(3)/2

inline void SetQuat(TQuat& q, double q0, double q1, double q2, double q3) {
  q[0] = q0;
  q[1] = q1;
  q[2] = q2;
  q[3] = q3;
}

// R := A * B (Hamilton product, i*j = k). R may alias A or B.
inline void QuatMultiply(TQuat A, TQuat B, TQuat& R) {
  const double r0 = A[0] * B[0] - A[1] * B[1] - A[2] * B[2] - A[3] * B[3];
  const double r1 = A[0] * B[1] + A[1] * B[0] + A[2] * B[3] - A[3] * B[2];
  const double r2 = A[0] * B[2] + A[2] * B[0] + A[3] * B[1] - A[1] * B[3];
  const double r3 = A[0] * B[3] + A[3] * B[0] + A[1] * B[2] - A[2] * B[1];
  R[0] = r0;
  R[1] = r1;
  R[2] = r2;
  R[3] = r3;
}

// Replaces q by a quaternion of the inverse rotation: the conjugate when the
// scalar part is tiny, otherwise the negated conjugate (only q0 changes sign).
inline void QuatInverse(TQuat& q) {
  if (q[0] * q[0] < 0.001) {
    q[1] = -q[1];
    q[2] = -q[2];
    q[3] = -q[3];
  } else {
    q[0] = -q[0];
  }
}

inline void EulerToQuat(const TEulAng& Euler, TQuat& q, bool degrees) {
  double phi1 = Euler[0], Phi = Euler[1], phi2 = Euler[2];
  if (degrees) {
    phi1 *= kDegToRad;
    Phi *= kDegToRad;
    phi2 *= kDegToRad;
  }
  const double H = Phi / 2;
  const double S = (phi1 + phi2) / 2;
  const double D = (phi1 - phi2) / 2;
  double sH, cH, sS, cS, sD, cD;
  ::sincos(H, &sH, &cH);
  ::sincos(S, &sS, &cS);
  ::sincos(D, &sD, &cD);
  q[0] = cH * cS;
  q[1] = sH * cD;
  q[2] = sH * sD;
  q[3] = cH * sS;
  if (!(q[3] >= 0)) {
    q[0] = -q[0];
    q[1] = -q[1];
    q[2] = -q[2];
    q[3] = -q[3];
  }
}

void QuatToMatrix(const TQuat& q, TOM3x3& M);
void MatrixToEuler(TOM3x3 M, TEulAng& Euler, bool degrees);
void QuatToEuler(const TQuat& q, TEulAng& Euler, bool degrees);
void MatrixToQuat(const TOM3x3& M, TQuat& q);

}  // namespace tavrel
