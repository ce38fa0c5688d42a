// The grain boundaries of a picture: the pixels that detection's boundary
// callbacks name (both pixels of every edge between two grains, the pixels
// "GO" marks), each with the class it is drawn in.
#pragma once

#include <array>
#include <cstdint>
#include <string_view>
#include <vector>

#include "grains/boundary_marks.h"
#include "map/ebsd_map.h"
#include "orientation/ipf.h"

namespace tavrel {

enum class BoundaryMode {
  kNone,   // no boundaries
  kAll,    // every boundary in one colour
  kAngle,  // by misorientation class
};

// "none", "all", "angle".
std::string_view BoundaryModeName(BoundaryMode mode);
// False (and `mode` untouched) for any other name.
bool BoundaryModeFromName(std::string_view name, BoundaryMode& mode);

// What a cell of the layer shows; where a cell lies on several boundaries the
// larger value wins.
enum class BoundaryClass : uint8_t {
  kNone = 0,   // not on a boundary
  kPlain,      // on a boundary (BoundaryMode::kAll)
  kLowAngle,   // misorientation below the high-angle limit
  kHighAngle,  // at or above it, or between two phases
};
inline constexpr size_t kBoundaryClassCount = 4;

// The colour of each class, indexed by its value.
using BoundaryColors = std::array<Rgb, kBoundaryClassCount>;

// The class of the edge between the neighbouring cells a and b (indices, in
// either order) in `mode`; kAll gives kPlain. In kAngle an edge is low-angle
// when the stored misorientation between the two cells is below `highAngle`
// (radians); an edge between two phases has none and counts as high-angle.
// Classes that need more than the angle (of the two orientations, say) are
// decided here too, under a mode of their own.
BoundaryClass ClassifyBoundary(const TEBSDMap& map, int64_t a, int64_t b, BoundaryMode mode,
                               double highAngle);

// The callbacks of grain detection that build the layer: one class byte per
// cell, every other cell kNone.
class BoundaryLayer final : public TBoundaryMarks {
 public:
  // 15 degrees, the usual limit between low- and high-angle boundaries.
  static constexpr double kDefaultHighAngle = 0.2617993877991494;

  BoundaryLayer(const TEBSDMap& map, BoundaryMode mode, double highAngle = kDefaultHighAngle);

  void AtBoundary(int32_t X1, int32_t Y1, int32_t X2, int32_t Y2, int32_t Kind,
                  int32_t Grain) override;

  const std::vector<uint8_t>& classes() const { return classes_; }
  // Cells on at least one boundary.
  int64_t MarkedPixels() const;

 protected:
  void Mark(int64_t index) override;

 private:
  const TEBSDMap& map_;
  BoundaryMode mode_;
  double highAngle_;
  uint8_t current_ = 0;  // class of the edge being marked
  std::vector<uint8_t> classes_;
};

}  // namespace tavrel
