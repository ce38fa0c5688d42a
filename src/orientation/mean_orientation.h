// Mean orientation of a grain and the spread of its orientations about it,
// accumulated pixel by pixel with no allocation.
//
// The mean takes two passes over the grain's orientations, in the same order
// (row order for a map). In a pass every orientation q is replaced by its
// equivalent q ⊗ S (operator of the phase on the right) nearest to the pass's
// reference, that is with the largest |dot product| with it — the first
// operator in table order among equally near ones — and with the sign that
// makes the dot product positive; the equivalents are summed and the
// normalised sum is the pass's result. The first pass takes the first
// orientation added as its reference, the second the result of the first,
// so the result lies next to the first orientation and does not depend on the
// sign or on the symmetric representative of any later one.
//
// A whole map, in row order, with one flat array of 64 bytes per grain:
//
//   std::vector<TMeanOrientationSum> acc(grainCount + 1);   // zeroed = empty
//   for (int pass = 0; pass < 2; ++pass) {
//     for (int64_t i = 0; i < n; ++i)
//       if (GrainID[i] > 0 && PhaseID[i] > 0)
//         acc[GrainID[i]].Add(G[i], LaueOf(PhaseID[i]));
//     if (pass == 0)
//       for (auto& a : acc) a.NextPass();
//   }
//   TQuat mean;
//   bool any = acc[g].Mean(mean);            // false: no indexed pixel
//
// and a third pass for the spread, with a TOrientationSpreadSum per grain
// (or the means kept in a TQuat array and the sums in flat arrays):
//   spread[GrainID[i]].Add(G[i], mean[GrainID[i]], laue);
//
// The reference of the first pass is the first orientation added, so the
// first pass must meet each grain's pixels in the order the mean is defined
// on (the first indexed pixel in row order first).
#pragma once

#include <cstddef>
#include <cstdint>

#include "orientation/laue_group.h"
#include "orientation/misorientation.h"
#include "orientation/quat.h"

namespace tavrel {

// An operator whose |dot product| comes within this of the largest counts
// as equally near, so that an orientation exactly half-way between two
// equivalents takes the first operator whatever the rounding.
inline constexpr double kEquivalentTie = 1e-12;

// Out := q ⊗ S for the first operator S of the Laue group (table order) with
// |ref · q ⊗ S| within kEquivalentTie of the largest, negated when its dot
// product with ref is negative. Groups outside 1..11 act as group 1. Out may
// alias q but not ref.
inline void NearestEquivalent(const TQuat& ref, const TQuat& q, int32_t LaueGroup, TQuat& Out) {
  // ref · (q ⊗ S) is the scalar part of conj(ref) ⊗ q ⊗ S = d ⊗ S, whose
  // largest absolute value over the group has a closed form.
  TQuat d;
  QuatMultiply({ref[0], -ref[1], -ref[2], -ref[3]}, q, d);
  const double top =
      LaueMaxScalar(std::fabs(d[0]), std::fabs(d[1]), std::fabs(d[2]), std::fabs(d[3]), LaueGroup) -
      kEquivalentTie;
  const TLaueOperators& ops = LaueOperators(LaueGroup);
  int32_t k = 0;
  // Usually the identity: the orientations of a grain are mostly stored as
  // the same representative.
  while (k < ops.n) {
    const TQuat& S = ops.op[k];
    if (std::fabs(d[0] * S[0] - d[1] * S[1] - d[2] * S[2] - d[3] * S[3]) >= top) break;
    ++k;
  }
  if (k == 0) {
    Out = q;
  } else {
    QuatMultiply(q, ops.op[k < ops.n ? k : 0], Out);
  }
  const double dot = ref[0] * Out[0] + ref[1] * Out[1] + ref[2] * Out[2] + ref[3] * Out[3];
  if (dot < 0) {
    for (double& c : Out) c = -c;
  }
}

// Running state of one grain's mean orientation. Zero-initialised it is
// empty; Add the grain's orientations, NextPass, Add the same orientations
// again in the same order, then Mean.
struct TMeanOrientationSum {
  TQuat ref{};  // reference of the current pass; all zero until the first Add
  TQuat sum{};  // sum of the nearest equivalents added in this pass

  bool Empty() const { return ref[0] == 0 && ref[1] == 0 && ref[2] == 0 && ref[3] == 0; }

  // Adds orientation q of a phase of this Laue group.
  void Add(const TQuat& q, int32_t LaueGroup) {
    if (Empty()) ref = q;
    TQuat e;
    NearestEquivalent(ref, q, LaueGroup, e);
    sum[0] += e[0];
    sum[1] += e[1];
    sum[2] += e[2];
    sum[3] += e[3];
  }

  // Ends the first pass: its normalised sum becomes the reference.
  void NextPass();

  // The normalised sum of this pass; false (Mean untouched) when nothing was
  // added or the equivalents cancel out.
  bool Mean(TQuat& Mean) const;
};

// Mean orientation of q[0], ..., q[n-1] under the Laue group, both passes in
// the order given; false when n is 0.
bool MeanOrientation(const TQuat* q, size_t n, int32_t LaueGroup, TQuat& Mean);

// Running sum of the misorientation angles of a grain's orientations to its
// mean orientation.
struct TOrientationSpreadSum {
  double sum = 0;  // radians
  int64_t count = 0;

  void Add(const TQuat& q, const TQuat& Mean, int32_t LaueGroup) {
    sum += MisorientationAngle(q, Mean, LaueGroup);
    ++count;
  }
  // Mean misorientation angle in radians (the grain orientation spread);
  // 0 when nothing was added.
  double Value() const { return count > 0 ? sum / static_cast<double>(count) : 0.0; }
};

// Grain orientation spread of q[0], ..., q[n-1] about Mean under the Laue
// group: the mean of MisorientationAngle(q[i], Mean) in radians; 0 when n is 0.
double OrientationSpread(const TQuat* q, size_t n, const TQuat& Mean, int32_t LaueGroup);

}  // namespace tavrel
