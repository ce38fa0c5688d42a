// Fixed facts of the TSL .ang text format shared by its reader and writer.
#pragma once

#include <cmath>
#include <cstdint>

#include "orientation/quat.h"

namespace tavrel {

// Constants of the not-indexed test and of the hexagonal 6/mmm shift.
inline constexpr double kAngFourPi = 12.566370614359172;
inline constexpr double kAngHexShift = 0.5235987755982989;  // pi/6

// The ANG frame quaternion: MatrixToQuat of the rows (0 1 0), (-1 0 0), (0 0 1).
inline TQuat AngFrameQuat() {
  TQuat R;
  MatrixToQuat({{{0, 1, 0}, {-1, 0, 0}, {0, 0, 1}}}, R);
  return R;
}

// The band-contrast byte of an image quality: iq * 256 / 4000 rounded to the
// nearest integer, halves to even, and its low eight bits. A rounded value of
// 2^63 or more in magnitude is a multiple of 2^11 (doubles that large have no
// lower bits), so its low eight bits are 0.
inline uint8_t AngBandContrastByte(double iq) {
  const double r = std::nearbyint(iq * 256 / 4000);
  if (!(std::fabs(r) < 9223372036854775808.0)) return 0;
  return static_cast<uint8_t>(static_cast<uint64_t>(static_cast<int64_t>(r)) & 0xffu);
}

// The phase number a TSL point is given (its ANG data line, or its record in
// an EDAX HDF5 or OSC file): 0, not indexed, when all three angles lie at 4 pi,
// its phase is -1, its image quality negative or its confidence index -1;
// else 1 in a file of one phase, or the phase it gives.
inline int32_t AngPointPhase(double e1, double e2, double e3, int32_t phase, double iq, double ci,
                             int32_t phaseCount) {
  const double d1 = e1 - kAngFourPi, d2 = e2 - kAngFourPi, d3 = e3 - kAngFourPi;
  if (d1 * d1 < 0.01 && d2 * d2 < 0.01 && d3 * d3 < 0.01) return 0;
  if (phase == -1 || iq < 0 || ci == -1) return 0;
  return phaseCount == 1 ? 1 : phase;
}

// On a hexagonal grid a row one point shorter than XCells has no data line
// for its last cell; that cell repeats the cell to its left.
inline bool AngCellHasNoLine(bool square, int32_t ncol_odd, int32_t ncol_even, int32_t XCells,
                             int32_t x, int32_t y) {
  if (square || x != XCells - 1) return false;
  return (y % 2 == 1 && ncol_even < ncol_odd) || (y % 2 == 0 && ncol_even > ncol_odd);
}

}  // namespace tavrel
