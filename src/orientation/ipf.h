// Inverse pole figure (IPF) colours: the crystal direction parallel to a
// sample direction, reduced into the fundamental sector of the phase's Laue
// group and coloured with the usual red-green-blue key.
//
// The sector of each group is bounded by azimuths eta (from the x axis of the
// crystal frame towards y) running from the green corner to the blue one, and
// by the polar angle chi from [001] (the red corner):
//
//   group            eta green -> blue   green      blue
//   1  -1            0 -> 180 (|eta|)    [100]      [-100]
//   2  2/m           0 -> 180            [100]      [-100]
//   3  mmm           0 -> 90             [100]      [010]
//   4  4/m           0 -> 90             [100]      [010]
//   5  4/mmm         0 -> 45             [100]      [110]
//   6  -3            -150 -> -30         [-1-120]   [2-1-10]
//   7  -3m           -120 -> -60         [0-110]    [1-100]
//   8  6/m           -30 -> 30           [2-1-10]   [11-20]
//   9  6/mmm         -30 -> 0            [2-1-10]   [10-10]
//   10 m-3           0 -> 90             [101]      [011]
//   11 m-3m          0 -> 45             [101]      [111]
//
// chi runs up to 90 degrees, except for the cubic groups, whose sector ends at
// the great circle z = max(x, y). The hexagonal and trigonal sectors are
// placed for the crystal frame of G after loading, in which the a axes
// <2-1-10> lie at -30, 30, 90, ... degrees from x (x is along [10-10]).
//
// A direction is reduced by trying the group's operators S in the order of
// BuildSymQuat: p = R(S) h, negated when p_z < 0; the first p inside the
// sector, within 1e-9 of its bounding great circles, is taken. Then
//   u = chi / chi_max, t = (eta - eta_green) / (eta_blue - eta_green),
//   both clamped to [0, 1]; r = sqrt(1 - u), g = sqrt((1 - t) u),
//   b = sqrt(t u); each divided by the largest, times 255, truncated.
//
// The angles come from an atan2 within about 2e-16 of the C library's, so a
// channel can differ by one from the same formula evaluated with the
// library where the exact value lies within rounding of an integer.
//
// All functions are pure and allocate nothing; the per-group operator
// matrices are built once, on first use.
#pragma once

#include <array>
#include <cstdint>

#include "orientation/quat.h"

namespace tavrel {

// An 8-bit RGB colour: what IpfColor gives, and what pictures are made of.
struct Rgb {
  uint8_t r = 0, g = 0, b = 0;
  friend bool operator==(const Rgb&, const Rgb&) = default;
};

inline constexpr Rgb kBlack{0, 0, 0};
inline constexpr Rgb kWhite{255, 255, 255};

using TVec3 = std::array<double, 3>;

// The sector of a Laue group: azimuths of its green and blue corners
// (radians) and whether chi is bounded by z = max(x, y) (the cubic groups).
struct IpfSector {
  double etaGreen = 0;
  double etaBlue = 0;
  bool cubic = false;
};

// False (and `s` untouched) for a group outside 1..11.
bool IpfSectorOf(int32_t laueGroup, IpfSector& s);

// The largest chi (radians) of the sector at azimuth eta (radians): pi/2,
// or for the cubic groups acos(sqrt(1 / (2 + tan^2 eta'))) with eta' = eta
// up to 45 degrees and 90 degrees - eta beyond.
double IpfChiMax(double eta, int32_t laueGroup);

// The unit crystal direction h = G^T d / |G^T d| parallel to the sample
// direction d in the orientation q (G = QuatToMatrix(q) maps crystal to
// sample coordinates).
TVec3 IpfCrystalDirection(const TQuat& q, const TVec3& d);

// Whether the unit vector p lies in the group's sector (within 1e-9 of its
// bounding great circles; p_z is expected to be >= 0). Every p with
// p_z >= 0 lies in the sector of group 1.
bool IpfInSector(const TVec3& p, int32_t laueGroup);

// Reduces the unit crystal direction h into the sector (rule above) and
// returns true, or returns false for a group outside 1..11 or an h that is
// not finite. A direction on the equator whose equivalents inside the sector
// are reached only through the inversion (-p with p_z = 0) gets that one.
bool IpfReduce(const TVec3& h, int32_t laueGroup, TVec3& p);

// eta, chi and chi_max (radians) of a direction p in the sector. eta is
// atan2(p_y, p_x), folded to |eta| for group 1 and taken on the branch that
// holds the sector's middle (group 2 has its blue edge at 180 degrees).
struct IpfAngles {
  double eta = 0;
  double chi = 0;
  double chiMax = 0;
};
IpfAngles IpfAnglesOf(const TVec3& p, int32_t laueGroup);

// The key colour at a point of the sector (black for a group outside 1..11).
Rgb IpfKeyColor(const IpfAngles& a, int32_t laueGroup);

// The colour of the unit crystal direction h (black when it cannot be
// reduced).
Rgb IpfColorOfDirection(const TVec3& h, int32_t laueGroup);

// The IPF colour of orientation q for the sample direction d (any length but
// zero): black for a group outside 1..11 or a q or d that is not finite.
Rgb IpfColor(const TQuat& q, int32_t laueGroup, const TVec3& sampleDirection);

}  // namespace tavrel
