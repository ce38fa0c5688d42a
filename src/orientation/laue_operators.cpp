/*
 * Builds every group's operator table once, on first call, in a function-local static. Slot 0
 * copies group 1, so any number outside 1..11 gets the identity alone.
 */
#include "orientation/laue_operators.h"

#include <algorithm>
#include <array>

namespace tavrel {

const TLaueOperators& LaueOperators(int32_t LaueGroup) {
  static const std::array<TLaueOperators, 12> tables = [] {
    std::array<TLaueOperators, 12> t{};
    TSymQuat s;
    for (int32_t g = 1; g <= 11; ++g) {
      BuildSymQuat(s, g);
      t[g].n = static_cast<int32_t>(s.size());
      std::copy(s.begin(), s.end(), t[g].op);
    }
    t[0] = t[1];
    return t;
  }();
  return tables[LaueGroup >= 1 && LaueGroup <= 11 ? LaueGroup : 0];
}

}  // namespace tavrel
