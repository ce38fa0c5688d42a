#include "analysis/boundary_class.h"

#include "orientation/misorientation.h"

namespace tavrel::analysis {

const char* BoundaryClassName(TBoundaryClass c) {
  switch (c) {
    case TBoundaryClass::kLow:
      return "low";
    case TBoundaryClass::kHigh:
      return "high";
    case TBoundaryClass::kSigma3:
      return "sigma3";
    case TBoundaryClass::kSigma9:
      return "sigma9";
    case TBoundaryClass::kTwin1012:
      return "twin-10-12";
    case TBoundaryClass::kPhase:
      return "phase";
    case TBoundaryClass::kUnindexed:
      return "unindexed";
  }
  return "";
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
    const double cOverA = phase.a > 0 ? static_cast<double>(phase.c) / phase.a : 0.0;
    tests_.emplace_back(phase.LaueGroup, cOverA);
    laue_.push_back(phase.LaueGroup);
  }
}

TBoundaryClass TBoundaryClassifier::ClassifyOrientations(int32_t p, const TQuat& a,
                                                         const TQuat& b) const {
  const TBoundaryRelationTest& test = tests_[static_cast<size_t>(p - 1)];
  if (!(MisorientationAngle(a, b, laue_[static_cast<size_t>(p - 1)]) >= kHighAngle))
    return TBoundaryClass::kLow;
  if (test.Empty()) return TBoundaryClass::kHigh;
  return ClassOf(test.Classify(a, b));
}

TBoundaryClass TBoundaryClassifier::ClassOf(TBoundaryRelation s) {
  switch (s) {
    case TBoundaryRelation::Sigma3:
      return TBoundaryClass::kSigma3;
    case TBoundaryRelation::Sigma9:
      return TBoundaryClass::kSigma9;
    case TBoundaryRelation::Twin1012:
      return TBoundaryClass::kTwin1012;
    default:
      return TBoundaryClass::kHigh;
  }
}

}  // namespace tavrel::analysis
