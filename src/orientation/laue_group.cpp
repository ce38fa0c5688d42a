/*
 * Builds the rotation operators of the eleven Laue groups as unit quaternions and serves them in
 * two forms: a vector refilled on each call, and fixed tables built once and shared.
 * SymOperatorCount sizes the vector, and BuildSymQuat writes the operators in a fixed order that
 * callers rely on. The IPF reduction, for one, takes the first match in that order. LaueOperators
 * copies the same order into its static tables. A rejected group number gets group 1's lone
 * identity there, while BuildSymQuat leaves the vector empty.
 */
#include "orientation/laue_group.h"

#include <algorithm>
#include <array>

namespace tavrel {

int32_t SymOperatorCount(int32_t laue) {
  // Indexed by group number, with entry 0 as a placeholder. Each count must equal the number of
  // put calls in the matching case of BuildSymQuat, or put writes past the vector's end.
  static constexpr int32_t kCounts[12] = {0, 1, 2, 4, 4, 8, 3, 6, 6, 12, 12, 24};
  return IsLaueGroup(laue) ? kCounts[laue] : 0;
}

void BuildSymQuat(TSymQuat& Sym, int32_t laue) {
  constexpr double r = kSqrtHalf;
  constexpr double h = kSqrt3Half;
  // Sizing first lets put write by index. A group that IsLaueGroup rejects gets count 0 and an
  // empty vector, and the default case adds nothing.
  Sym.assign(static_cast<size_t>(SymOperatorCount(laue)), TQuat{});
  int n = 0;
  auto put = [&Sym, &n](double q0, double q1, double q2, double q3) {
    SetQuat(Sym[n++], q0, q1, q2, q3);
  };
  switch (laue) {
    case 1:
      // The identity comes first in every case.
      put(1, 0, 0, 0);
      break;
    case 2:
      put(1, 0, 0, 0);
      put(0, 0, 1, 0);
      break;
    case 3:
      put(1, 0, 0, 0);
      put(0, 0, 1, 0);
      put(0, 0, 0, 1);
      put(0, 1, 0, 0);
      break;
    case 4:
      put(1, 0, 0, 0);
      put(0, 0, 0, 1);
      put(r, 0, 0, r);
      put(-r, 0, 0, r);
      break;
    case 5:
      put(1, 0, 0, 0);
      put(0, 0, 1, 0);
      put(0, 0, 0, 1);
      put(0, 1, 0, 0);
      put(r, 0, 0, r);
      put(-r, 0, 0, r);
      put(0, r, r, 0);
      put(0, -r, r, 0);
      break;
    case 6:
      put(1, 0, 0, 0);
      put(-0.5, 0, 0, h);
      put(0.5, 0, 0, h);
      break;
    case 7:
      put(1, 0, 0, 0);
      put(0, 0, 1, 0);
      put(-0.5, 0, 0, h);
      put(0.5, 0, 0, h);
      put(0, h, -0.5, 0);
      put(0, -h, -0.5, 0);
      break;
    case 8:
      put(1, 0, 0, 0);
      put(0, 0, 0, 1);
      put(-0.5, 0, 0, h);
      put(0.5, 0, 0, h);
      put(-h, 0, 0, 0.5);
      put(h, 0, 0, 0.5);
      break;
    case 9:
      put(1, 0, 0, 0);
      put(0, 0, 1, 0);
      put(0, 0, 0, 1);
      put(0, 1, 0, 0);
      put(-0.5, 0, 0, h);
      put(0.5, 0, 0, h);
      put(-h, 0, 0, 0.5);
      put(h, 0, 0, 0.5);
      put(0, h, -0.5, 0);
      put(0, -h, -0.5, 0);
      put(0, 0.5, -h, 0);
      put(0, -0.5, -h, 0);
      break;
    case 10:
      put(1, 0, 0, 0);
      put(0, 0, 1, 0);
      put(0, 0, 0, 1);
      put(0, 1, 0, 0);
      put(-0.5, 0.5, 0.5, 0.5);
      put(0.5, 0.5, 0.5, 0.5);
      put(-0.5, -0.5, -0.5, 0.5);
      put(0.5, -0.5, -0.5, 0.5);
      put(0.5, -0.5, 0.5, 0.5);
      put(-0.5, -0.5, 0.5, 0.5);
      put(0.5, 0.5, -0.5, 0.5);
      put(-0.5, 0.5, -0.5, 0.5);
      break;
    case 11:
      put(1, 0, 0, 0);
      put(0, 0, 0, 1);
      put(0, 0, 1, 0);
      put(0, 1, 0, 0);
      put(-r, r, 0, 0);
      put(0, 0, r, r);
      put(r, r, 0, 0);
      put(0, 0, -r, r);
      put(-r, 0, r, 0);
      put(0, -r, 0, r);
      put(-r, 0, -r, 0);
      put(0, r, 0, r);
      put(0, r, r, 0);
      put(0, -r, r, 0);
      put(r, 0, 0, r);
      put(-r, 0, 0, r);
      put(-0.5, -0.5, -0.5, 0.5);
      put(0.5, 0.5, -0.5, 0.5);
      put(-0.5, 0.5, 0.5, 0.5);
      put(0.5, -0.5, 0.5, 0.5);
      put(0.5, 0.5, 0.5, 0.5);
      put(-0.5, 0.5, -0.5, 0.5);
      put(0.5, -0.5, -0.5, 0.5);
      put(-0.5, -0.5, 0.5, 0.5);
      break;
    default:
      break;
  }
}

const TLaueOperators& LaueOperators(int32_t laue) {
  // Filled on the first call, from BuildSymQuat, so each table keeps the same operator order.
  static const std::array<TLaueOperators, 12> tables = [] {
    std::array<TLaueOperators, 12> t{};
    TSymQuat s;
    for (int32_t g = 1; g <= 11; ++g) {
      BuildSymQuat(s, g);
      t[g].n = static_cast<int32_t>(s.size());
      std::copy(s.begin(), s.end(), t[g].op);
    }
    // Slot 0 answers rejected group numbers with group 1's identity, so they act as group 1 for
    // callers such as RelationDeviation.
    t[0] = t[1];
    return t;
  }();
  return tables[IsLaueGroup(laue) ? laue : 0];
}

}  // namespace tavrel
