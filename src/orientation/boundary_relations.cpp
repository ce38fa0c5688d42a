#include "orientation/boundary_relations.h"

#include <algorithm>

#include "orientation/laue_group.h"
#include "orientation/misorientation.h"

namespace tavrel {

namespace {

inline TQuat Conjugate(const TQuat& q) { return {q[0], -q[1], -q[2], -q[3]}; }

inline double MaxScalar(const TQuat& q, int32_t LaueGroup) {
  return LaueMaxScalar(std::fabs(q[0]), std::fabs(q[1]), std::fabs(q[2]), std::fabs(q[3]),
                       LaueGroup);
}

// Δ = Q2⁻¹ ⊗ Q1, exactly as MisorientationAngle forms it.
inline TQuat PairMisorientation(const TQuat& Q1, const TQuat& Q2) {
  TQuat inv = Q2;
  QuatInverse(inv);
  TQuat d;
  QuatMultiply(inv, Q1, d);
  return d;
}

TQuat AxisAngle(double angle, double x, double y, double z) {
  const double n = std::sqrt(x * x + y * y + z * z);
  const double s = std::sin(angle / 2) / n;
  return {std::cos(angle / 2), s * x, s * y, s * z};
}

// Index of the operator equal to q up to sign, or -1.
int32_t FindOperator(const TLaueOperators& t, const TQuat& q) {
  for (int32_t k = 0; k < t.n; ++k) {
    const TQuat& s = t.op[k];
    if (std::fabs(s[0] * q[0] + s[1] * q[1] + s[2] * q[2] + s[3] * q[3]) > 1 - 1e-9) return k;
  }
  return -1;
}

}  // namespace

const char* BoundaryRelationName(TBoundaryRelation Kind) {
  switch (Kind) {
    case TBoundaryRelation::Sigma3:
      return "sigma3";
    case TBoundaryRelation::Sigma9:
      return "sigma9";
    case TBoundaryRelation::Twin1012:
      return "twin-10-12";
    default:
      return "";
  }
}

TQuat Sigma3Rotation() { return AxisAngle(60 * kDegToRad, 1, 1, 1); }

TQuat Sigma9Rotation() { return AxisAngle(std::acos(7.0 / 9.0), 1, 1, 0); }

double Twin1012Angle(double cOverA) { return 2 * std::atan(cOverA / std::sqrt(3.0)); }

TQuat Twin1012Rotation(double cOverA) { return AxisAngle(Twin1012Angle(cOverA), 0, 1, 0); }

double BrandonTolerance(int32_t Sigma) { return 15 * kDegToRad / std::sqrt(double(Sigma)); }

double RelationDeviation(const TQuat& Q1, const TQuat& Q2, const TQuat& R, int32_t LaueGroup) {
  const TLaueOperators& t = LaueOperators(LaueGroup);
  const TQuat d = PairMisorientation(Q1, Q2);
  const TQuat rinv = Conjugate(R);
  double best = 0;
  for (int32_t k = 0; k < t.n; ++k) {
    // The closed form maximises over S2 of R⁻¹ ⊗ S1 ⊗ Δ ⊗ S2.
    TQuat x;
    QuatMultiply(rinv, t.op[k], x);
    QuatMultiply(x, d, x);
    best = std::max(best, MaxScalar(x, LaueGroup));
  }
  return 2 * std::acos(std::min(best, 1.0));
}

TBoundaryRelationTest::TBoundaryRelationTest(int32_t LaueGroup, double cOverA) {
  if (LaueGroup == 10 || LaueGroup == 11) {
    laue_ = LaueGroup;
    AddRelation(TBoundaryRelation::Sigma3, Sigma3Rotation(), BrandonTolerance(3));
    AddRelation(TBoundaryRelation::Sigma9, Sigma9Rotation(), BrandonTolerance(9));
  } else if (LaueGroup == 9 && cOverA > 0 && std::isfinite(cOverA)) {
    laue_ = LaueGroup;
    AddRelation(TBoundaryRelation::Twin1012, Twin1012Rotation(cOverA), kTwin1012Tolerance);
  }
}

void TBoundaryRelationTest::AddRelation(TBoundaryRelation Kind, const TQuat& R, double Tolerance) {
  const TLaueOperators& t = LaueOperators(laue_);
  Relation& r = rel_[count_++];
  r.kind = Kind;
  r.cosHalfTol = std::cos(Tolerance / 2);
  // Margins keep rounding from rejecting a pair the full test would accept.
  const double theta = 2 * std::acos(std::min(MaxScalar(R, laue_), 1.0));
  r.scalarLo = std::cos(std::min(theta + Tolerance, kTwoPi / 2) / 2) - 1e-9;
  r.scalarHi = std::cos(std::max(theta - Tolerance, 0.0) / 2) + 1e-9;

  // K: the operators H with R⁻¹ ⊗ H ⊗ R in the group. For S1 = H ⊗ S,
  // R⁻¹ ⊗ S1 ⊗ Δ ⊗ S2 = H' ⊗ (R⁻¹ ⊗ S ⊗ Δ ⊗ S2) with H' in the group, whose
  // rotation angle is that of R⁻¹ ⊗ S ⊗ Δ ⊗ (S2 ⊗ H'): one S per coset K ⊗ S
  // gives the same minimum.
  const TQuat rinv = Conjugate(R);
  bool inK[24] = {};
  for (int32_t k = 0; k < t.n; ++k) {
    TQuat x;
    QuatMultiply(rinv, t.op[k], x);
    QuatMultiply(x, R, x);
    inK[k] = FindOperator(t, x) >= 0;
  }
  bool covered[24] = {};
  r.nLeft = 0;
  for (int32_t k = 0; k < t.n; ++k) {
    if (covered[k]) continue;
    QuatMultiply(rinv, t.op[k], r.left[r.nLeft++]);
    for (int32_t h = 0; h < t.n; ++h) {
      if (!inK[h]) continue;
      TQuat hs;
      QuatMultiply(t.op[h], t.op[k], hs);
      const int32_t j = FindOperator(t, hs);
      if (j >= 0) covered[j] = true;
    }
  }
}

TBoundaryRelation TBoundaryRelationTest::Classify(const TQuat& Q1, const TQuat& Q2) const {
  if (count_ == 0) return TBoundaryRelation::None;
  const TQuat d = PairMisorientation(Q1, Q2);
  const double m = MaxScalar(d, laue_);
  for (int32_t i = 0; i < count_; ++i) {
    const Relation& r = rel_[i];
    if (m < r.scalarLo || m > r.scalarHi) continue;
    for (int32_t k = 0; k < r.nLeft; ++k) {
      TQuat x;
      QuatMultiply(r.left[k], d, x);
      if (MaxScalar(x, laue_) >= r.cosHalfTol) return r.kind;
    }
  }
  return TBoundaryRelation::None;
}

}  // namespace tavrel
