// Twin and coincidence high-angle grain boundaries: the coincidence-site relations Σ3 and
// Σ9 of cubic phases (Laue groups 10 and 11) by the Brandon criterion, and the
// {10-12} tension twin of hexagonal 6/mmm phases (Laue group 9).
//
// A pair of orientations Q1, Q2 of one phase has the misorientation
// Δ = Q2⁻¹ ⊗ Q1 (as MisorientationAngle forms it). Its deviation from a
// relation R is the smallest rotation angle of R⁻¹ ⊗ S1 ⊗ Δ ⊗ S2 over the
// operators S1, S2 of the Laue group; the pair is of that relation when the
// deviation is at most the relation's tolerance. Every relation here is
// equivalent to its inverse, so the order of Q1 and Q2 does not matter.
//
// Crystal frames are those of G after loading: the cubic axes, and for 6/mmm
// c along z with the ⟨1-210⟩ directions at 30°, 90° and 150° from x about c,
// so the twin axis is taken along y.
#pragma once

#include <cstdint>

#include "orientation/quat.h"

namespace tavrel {

enum class TBoundaryRelation : int32_t { None = 0, Sigma3 = 1, Sigma9 = 2, Twin1012 = 3 };

// "sigma3", "sigma9", "twin-10-12"; "" for None.
const char* BoundaryRelationName(TBoundaryRelation Kind);

// 60° about [111].
TQuat Sigma3Rotation();
// arccos(7/9) = 38.94° about [110].
TQuat Sigma9Rotation();
// 2·atan(c / (√3·a)) about [1-210], that is about crystal y: 86.3° for
// magnesium (c/a 1.624), 85.0° for titanium (1.587).
double Twin1012Angle(double cOverA);
TQuat Twin1012Rotation(double cOverA);

// Brandon tolerance 15°/√Σ in radians.
double BrandonTolerance(int32_t Sigma);
// Tolerance of the {10-12} twin, radians.
inline constexpr double kTwin1012Tolerance = 5 * kDegToRad;

// Deviation in radians, in [0, pi], of the pair's misorientation Q2⁻¹ ⊗ Q1
// from the relation R under the Laue group (1..11; any other number acts as
// group 1). Exact; one quaternion product and one closed form of
// LaueMaxScalar per operator of the group.
double RelationDeviation(const TQuat& Q1, const TQuat& Q2, const TQuat& R, int32_t LaueGroup);

// The twin and coincidence tests of one phase, set up once (no allocation, about
// 1.6 KB) and then used for every pair of its pixels.
class TBoundaryRelationTest {
 public:
  // Tests nothing.
  TBoundaryRelationTest() = default;
  // Σ3 and Σ9 for Laue groups 10 and 11; the {10-12} twin for Laue group 9
  // when cOverA is positive and finite; nothing otherwise.
  TBoundaryRelationTest(int32_t LaueGroup, double cOverA);

  bool Empty() const { return count_ == 0; }

  // The relation the pair Q1, Q2 of orientations of this phase is within
  // tolerance of, or None. Meant for high-angle pairs; the relations lie far
  // above 15° (Σ9, the lowest, from 33.9°).
  TBoundaryRelation Classify(const TQuat& Q1, const TQuat& Q2) const;

 private:
  struct Relation {
    TBoundaryRelation kind = TBoundaryRelation::None;
    double cosHalfTol = 1;  // deviation <= tolerance <=> max |scalar| >= this
    // The disorientation angle of a pair within tolerance lies within
    // tolerance of that of R: a window on LaueMaxScalar of Δ.
    double scalarLo = 1, scalarHi = 1;
    // R⁻¹ ⊗ S1 for one S1 per right coset K·S1 of the operators H with
    // R⁻¹ ⊗ H ⊗ R in the group: the other S1 of a coset give the same
    // deviation once minimised over S2.
    int32_t nLeft = 0;
    TQuat left[24];
  };
  void AddRelation(TBoundaryRelation Kind, const TQuat& R, double Tolerance);

  int32_t laue_ = 0;
  int32_t count_ = 0;
  Relation rel_[2];
};

}  // namespace tavrel
