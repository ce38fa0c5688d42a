#include "picture/boundary_layer.h"

#include <algorithm>

#include "picture/names.h"

namespace tavrel {

namespace {
constexpr std::array<std::string_view, 3> kModeNames = {"none", "all", "angle"};
}  // namespace

std::string_view BoundaryModeName(BoundaryMode mode) {
  return kModeNames[static_cast<size_t>(mode)];
}

bool BoundaryModeFromName(std::string_view name, BoundaryMode& mode) {
  return FromName(kModeNames, name, mode);
}

namespace {

// A class from kLow to kTwin1012 is drawn as itself; two phases and an
// unindexed cell as high-angle.
BoundaryStroke StrokeOf(analysis::TBoundaryClass c) {
  using A = analysis::TBoundaryClass;
  static_assert(static_cast<int>(BoundaryStroke::kLowAngle) == 2 + static_cast<int>(A::kLow) &&
                static_cast<int>(BoundaryStroke::kHighAngle) == 2 + static_cast<int>(A::kHigh) &&
                static_cast<int>(BoundaryStroke::kSigma3) == 2 + static_cast<int>(A::kSigma3) &&
                static_cast<int>(BoundaryStroke::kSigma9) == 2 + static_cast<int>(A::kSigma9) &&
                static_cast<int>(BoundaryStroke::kTwin1012) == 2 + static_cast<int>(A::kTwin1012));
  return c <= A::kTwin1012 ? static_cast<BoundaryStroke>(2 + static_cast<int>(c))
                           : BoundaryStroke::kHighAngle;
}

}  // namespace

BoundaryLayer::BoundaryLayer(const TEBSDMap& map, BoundaryMode mode)
    : TBoundaryMarks(map.XCells),
      map_(map),
      mode_(mode),
      classes_(static_cast<size_t>(map.Cells()), 0) {
  if (mode == BoundaryMode::kAngle) classifier_.emplace(map);
}

void BoundaryLayer::AtBoundary(int32_t X1, int32_t Y1, int32_t X2, int32_t Y2, int32_t Kind,
                               int32_t Grain) {
  BoundaryStroke c = BoundaryStroke::kPlain;
  if (mode_ == BoundaryMode::kNone) {
    c = BoundaryStroke::kNone;
  } else if (classifier_) {
    // The edge's misorientation is the stored angle of its right or lower
    // cell to that cell's left or top neighbour.
    const int64_t a = X1 + int64_t{Y1} * map_.XCells, b = X2 + int64_t{Y2} * map_.XCells;
    const int64_t later = std::max(a, b);
    const double angle =
        Y1 == Y2 ? map_.MisL[static_cast<size_t>(later)] : map_.MisT[static_cast<size_t>(later)];
    c = StrokeOf(classifier_->Classify(a, b, angle));
  }
  current_ = static_cast<uint8_t>(c);
  TBoundaryMarks::AtBoundary(X1, Y1, X2, Y2, Kind, Grain);
}

void BoundaryLayer::Mark(int64_t index) {
  uint8_t& c = classes_[static_cast<size_t>(index)];
  c = std::max(c, current_);
}

int64_t BoundaryLayer::MarkedPixels() const {
  return std::count_if(classes_.begin(), classes_.end(), [](uint8_t c) { return c != 0; });
}

}  // namespace tavrel
