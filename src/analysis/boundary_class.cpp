/*
 * Names boundary classes and sets up the classifier for one map: raw pointers into the map's
 * phase, orientation and misorientation arrays, plus one relation test and one Laue group for each
 * phase in map order, both indexed by phase number minus one.
 */
#include "analysis/boundary_class.h"

#include "orientation/misorientation.h"

namespace tavrel::analysis {

const char* BoundaryClassName(TBoundaryClass c) {
  // "sigma3", "sigma9" and "twin-10-12" are the names of the relations.
  static constexpr const char* kNames[kBoundaryClassCount] = {"low",   "high",  nullptr,    nullptr,
                                                              nullptr, "phase", "unindexed"};
  const auto k = static_cast<size_t>(c);
  if (k >= static_cast<size_t>(kBoundaryClassCount)) return "";
  // Classes 2 to 4 take the name of relation k - 1, as the header's static_assert ties them;
  // values out of range give an empty string.
  return kNames[k] ? kNames[k] : BoundaryRelationName(static_cast<TBoundaryRelation>(k - 1));
}

TBoundaryClassifier::TBoundaryClassifier(const TEBSDMap& map)
    : phase_(map.PhaseID.data()),
      G_(map.G.data()),
      misL_(map.MisL.data()),
      misT_(map.MisT.data()),
      xcells_(map.XCells),
      phases_(static_cast<int32_t>(map.ListPhase.size())) {
  tests_.reserve(map.ListPhase.size());
  for (const TPhase& phase : map.ListPhase) {
    // A non-positive a gives a c/a of 0 instead of dividing by zero.
    const double cOverA = phase.a > 0 ? static_cast<double>(phase.c) / phase.a : 0.0;
    tests_.emplace_back(phase.LaueGroup, cOverA);
    laue_.push_back(phase.LaueGroup);
  }
}

TBoundaryClass TBoundaryClassifier::ClassifyOrientations(int32_t p, const TQuat& a,
                                                         const TQuat& b) const {
  const TBoundaryRelationTest& test = tests_[static_cast<size_t>(p - 1)];
  // Unlike Classify, this computes the angle from the orientations; a NaN angle fails the test and
  // counts as low.
  if (!(MisorientationAngle(a, b, laue_[static_cast<size_t>(p - 1)]) >= kHighAngle))
    return TBoundaryClass::kLow;
  if (test.Empty()) return TBoundaryClass::kHigh;
  return ClassOf(test.Classify(a, b));
}

}  // namespace tavrel::analysis
