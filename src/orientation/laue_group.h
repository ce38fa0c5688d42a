// The eleven Laue groups, numbered 1 to 11 everywhere in the program, and the
// proper rotations of each as quaternions, in their fixed order.
#pragma once

#include <cstdint>

#include "orientation/quat.h"

namespace tavrel {

enum class LaueGroup : int32_t {
  kTriclinic = 1,       // -1
  kMonoclinic = 2,      // 2/m, two-fold axis along y
  kOrthorhombic = 3,    // mmm
  kTetragonalLow = 4,   // 4/m
  kTetragonalHigh = 5,  // 4/mmm
  kTrigonalLow = 6,     // -3
  kTrigonalHigh = 7,    // -3m
  kHexagonalLow = 8,    // 6/m
  kHexagonalHigh = 9,   // 6/mmm
  kCubicLow = 10,       // m-3
  kCubicHigh = 11,      // m-3m
};

// The number of a Laue group, as phases and files hold it.
constexpr int32_t LaueNumber(LaueGroup g) { return static_cast<int32_t>(g); }

// The number a phase holds when its source gives no Laue group: the user is
// asked for one.
inline constexpr int32_t kNoLaueGroup = 12;

constexpr bool IsLaueGroup(int32_t n) { return n >= 1 && n <= 11; }

// Fills Sym with the proper rotations of Laue group 1..11 in their fixed
// order; any other number gives an empty array.
void BuildSymQuat(TSymQuat& Sym, int32_t laue);

// Number of proper rotations of a Laue group (0 outside 1..11).
int32_t SymOperatorCount(int32_t laue);

// The same operators in fixed-size blocks, built once, for loops over
// operators that must not allocate.
struct TLaueOperators {
  int32_t n = 0;
  TQuat op[24];  // op[0..n-1]: BuildSymQuat's operators in its order
};

// The operators of Laue group 1..11; any other number gets those of group 1
// (the identity alone), as LaueMaxScalar treats it. Thread-safe.
const TLaueOperators& LaueOperators(int32_t laue);

}  // namespace tavrel
