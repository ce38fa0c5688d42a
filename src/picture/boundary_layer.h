// The grain boundaries of a picture: the edges between cells that detection's
// boundary callbacks name, each with the class it is drawn in, and the pixels
// on them (both pixels of every edge between two grains, the pixels "GO"
// marks).
#pragma once

#include <array>
#include <cstdint>
#include <optional>
#include <string_view>
#include <vector>

#include "analysis/boundary_class.h"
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

// What a cell of the layer is drawn with: nothing, the one colour of
// BoundaryMode::kAll, or one of the boundary classes (analysis::TBoundaryClass)
// a picture tells apart, two phases and unindexed cells drawn as high-angle.
// Where a cell lies on several boundaries the larger value wins, so the twin
// and coincidence relations show over the plain high-angle boundaries they
// meet.
enum class BoundaryStroke : uint8_t {
  kNone = 0,   // not on a boundary
  kPlain = 1,  // on a boundary (BoundaryMode::kAll)
  // The classes from kLow to kTwin1012, in their order: 2 + the class.
  kLowAngle = 2,  // misorientation below 15 degrees
  kHighAngle =
      3,          // 15 degrees and above, of no twin or coincidence relation, or between two phases
  kSigma3 = 4,    // cubic, Sigma 3 by the Brandon criterion
  kSigma9 = 5,    // cubic, Sigma 9
  kTwin1012 = 6,  // hexagonal 6/mmm, {10-12} tension twin
};
inline constexpr size_t kBoundaryStrokeCount = 7;

// The colour of each class, indexed by its value.
using BoundaryColors = std::array<Rgb, kBoundaryStrokeCount>;

// The callbacks of grain detection that build the layer: one class byte per
// cell, every other cell kNone.
// In kAngle an edge takes the class of its pair of cells (analysis/boundary_class.h):
// below 15 degrees low-angle, from 15 degrees high-angle or one of the twin and
// coincidence relations; an edge between two phases has no misorientation and counts as
// high-angle. kAll marks every edge kPlain.
class BoundaryLayer final : public TBoundaryMarks {
 public:
  BoundaryLayer(const TEBSDMap& map, BoundaryMode mode);

  void AtBoundary(int32_t X1, int32_t Y1, int32_t X2, int32_t Y2, int32_t Kind,
                  int32_t Grain) override;

  const std::vector<uint8_t>& classes() const { return classes_; }
  // The class of the edge between cell i and its left neighbour i - 1, and
  // between cell i and i - XCells (kNone where there is no boundary).
  const std::vector<uint8_t>& leftEdges() const { return left_; }
  const std::vector<uint8_t>& topEdges() const { return top_; }
  // Hexagonal grids: the class of the edge between cell i and its second
  // neighbour in the row above (the one detection does not compare: up-right
  // on odd rows, up-left on even ones); empty on square grids.
  const std::vector<uint8_t>& crossEdges() const { return cross_; }

  // After detection, on a hexagonal grid: marks the edges between a cell and
  // its second upper neighbour where the two lie in different grains (both
  // numbered: as detection, no line is drawn along a cell in no grain)
  // (`grainIDs`, a grain number per cell), so that the lines drawn close
  // around every grain. Does nothing on a square grid.
  void AddCrossEdges(const std::vector<int32_t>& grainIDs);
  // Cells on at least one boundary.
  int64_t MarkedPixels() const;

 protected:
  void Mark(int64_t index) override;

 private:
  const TEBSDMap& map_;
  BoundaryMode mode_;
  std::optional<analysis::TBoundaryClassifier> classifier_;  // kAngle only
  uint8_t current_ = 0;                                      // class of the edge being marked
  std::vector<uint8_t> classes_;
  std::vector<uint8_t> left_, top_, cross_;
};

}  // namespace tavrel
