// The class of a pair of neighbouring pixels: low- or high-angle, one of the
// twin and coincidence high-angle relations, between two phases, or next to an unindexed
// pixel. Pictures colour boundaries by it; the grain statistics sum boundary
// lengths by it.
#pragma once

#include <cstdint>
#include <vector>

#include "map/ebsd_map.h"
#include "orientation/boundary_relations.h"

namespace tavrel::analysis {

// kHigh and the twin and coincidence classes follow the relations of
// orientation/boundary_relations.h in their order: the class of a high-angle
// pair is 1 + its TBoundaryRelation.
enum class TBoundaryClass : uint8_t {
  kLow = 0,        // same phase, below 15°
  kHigh = 1,       // same phase, from 15°, of no twin or coincidence relation
  kSigma3 = 2,     // cubic, Σ3 by the Brandon criterion
  kSigma9 = 3,     // cubic, Σ9 by the Brandon criterion
  kTwin1012 = 4,   // 6/mmm, {10-12} tension twin
  kPhase = 5,      // two indexed pixels of different phases
  kUnindexed = 6,  // at least one pixel with no phase of the map
};
static_assert(
    static_cast<int>(TBoundaryClass::kHigh) == 1 + static_cast<int>(TBoundaryRelation::None) &&
    static_cast<int>(TBoundaryClass::kSigma3) == 1 + static_cast<int>(TBoundaryRelation::Sigma3) &&
    static_cast<int>(TBoundaryClass::kSigma9) == 1 + static_cast<int>(TBoundaryRelation::Sigma9) &&
    static_cast<int>(TBoundaryClass::kTwin1012) ==
        1 + static_cast<int>(TBoundaryRelation::Twin1012));
inline constexpr int32_t kBoundaryClassCount = 7;

// "low", "high", "sigma3", "sigma9", "twin-10-12", "phase", "unindexed".
const char* BoundaryClassName(TBoundaryClass c);

// The twin and coincidence relations are high-angle classes.
inline bool IsTwinOrCoincidence(TBoundaryClass c) {
  return c == TBoundaryClass::kSigma3 || c == TBoundaryClass::kSigma9 ||
         c == TBoundaryClass::kTwin1012;
}

// Low-angle boundaries lie strictly below this misorientation (radians).
inline constexpr double kHighAngle = 15 * kDegToRad;

// Classifies pixel pairs of one map. Set up once per map (the twin and
// coincidence tests of each phase, about 1.6 KB per cubic or hexagonal phase); classifying
// allocates nothing. The map must stay alive and unchanged.
class TBoundaryClassifier {
 public:
  explicit TBoundaryClassifier(const TEBSDMap& map);

  // The pair of pixels i and j, whose misorientation is `angle` (radians, the
  // stored MisL / MisT of the pair): kUnindexed when a pixel's phase names no
  // phase of the map, kPhase for two phases, else by the angle; the twin
  // and coincidence relations are tested only from 15° on, and only for cubic (Laue 10, 11)
  // and hexagonal 6/mmm (Laue 9) phases.
  TBoundaryClass Classify(int64_t i, int64_t j, double angle) const {
    const int32_t p = phase_[i];
    const int32_t q = phase_[j];
    if (!Indexed(p) || !Indexed(q)) return TBoundaryClass::kUnindexed;
    if (p != q) return TBoundaryClass::kPhase;
    if (!(angle >= kHighAngle)) return TBoundaryClass::kLow;
    const TBoundaryRelationTest& test = tests_[static_cast<size_t>(p - 1)];
    if (test.Empty()) return TBoundaryClass::kHigh;
    return ClassOf(test.Classify(G_[i], G_[j]));
  }

  // Two orientations of phase p (a phase of the map) by the same tests, as
  // if they were a pixel pair of that phase: low, high or a relation.
  TBoundaryClass ClassifyOrientations(int32_t p, const TQuat& a, const TQuat& b) const;

  // Pixel i and its right neighbour i + 1 (x < XCells - 1).
  TBoundaryClass Right(int64_t i) const { return Classify(i, i + 1, misL_[i + 1]); }
  // Pixel i and the one below it, i + XCells (y < YCells - 1).
  TBoundaryClass Below(int64_t i) const { return Classify(i, i + xcells_, misT_[i + xcells_]); }

  // True when p names a phase of the map (1 .. number of phases).
  bool Indexed(int32_t p) const { return p >= 1 && p <= phases_; }

 private:
  static TBoundaryClass ClassOf(TBoundaryRelation s) {
    return static_cast<TBoundaryClass>(1 + static_cast<int>(s));
  }

  const int32_t* phase_;
  const TQuat* G_;
  const double* misL_;
  const double* misT_;
  int64_t xcells_;
  int32_t phases_;
  std::vector<TBoundaryRelationTest> tests_;  // one per phase
  std::vector<int32_t> laue_;                 // one per phase
};

}  // namespace tavrel::analysis
