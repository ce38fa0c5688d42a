/*
 * Completes the two-pass mean orientation: ending a pass normalises its sum into the next
 * reference. The array helpers run both mean passes in the order given, or average misorientations
 * to the mean for the spread.
 */
#include "orientation/mean_orientation.h"

namespace tavrel {

namespace {

bool Normalised(const TQuat& s, TQuat& out) {
  const double n2 = s[0] * s[0] + s[1] * s[1] + s[2] * s[2] + s[3] * s[3];
  // Also false when n2 is NaN.
  if (!(n2 > 0)) return false;
  const double n = std::sqrt(n2);
  out = {s[0] / n, s[1] / n, s[2] / n, s[3] / n};
  return true;
}

}  // namespace

void TMeanOrientationSum::NextPass() {
  // A sum that cancels zeroes ref, so the second pass starts again from its first orientation.
  if (!Normalised(sum, ref)) ref = {};
  sum = {};
}

bool TMeanOrientationSum::Mean(TQuat& Mean) const { return Normalised(sum, Mean); }

bool MeanOrientation(const TQuat* q, size_t n, int32_t LaueGroup, TQuat& Mean) {
  TMeanOrientationSum acc;
  for (size_t i = 0; i < n; ++i) acc.Add(q[i], LaueGroup);
  acc.NextPass();
  for (size_t i = 0; i < n; ++i) acc.Add(q[i], LaueGroup);
  return acc.Mean(Mean);
}

double OrientationSpread(const TQuat* q, size_t n, const TQuat& Mean, int32_t LaueGroup) {
  TOrientationSpreadSum s;
  for (size_t i = 0; i < n; ++i) s.Add(q[i], Mean, LaueGroup);
  return s.Value();
}

}  // namespace tavrel
