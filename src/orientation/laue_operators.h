// The proper rotations of each Laue group in fixed-size blocks, built once,
// for loops over operators that must not allocate.
#pragma once

#include <cstdint>

#include "orientation/quat.h"

namespace tavrel {

struct TLaueOperators {
  int32_t n = 0;
  TQuat op[24];  // op[0..n-1]: BuildSymQuat's operators in its order
};

// The operators of Laue group 1..11; any other number gets those of group 1
// (the identity alone), as LaueMaxScalar treats it. Thread-safe.
const TLaueOperators& LaueOperators(int32_t LaueGroup);

}  // namespace tavrel
