#include "picture/boundary_layer.h"

#include <algorithm>

namespace tavrel {

namespace {
constexpr std::array<std::string_view, 3> kModeNames = {"none", "all", "angle"};
}  // namespace

std::string_view BoundaryModeName(BoundaryMode mode) {
  return kModeNames[static_cast<size_t>(mode)];
}

bool BoundaryModeFromName(std::string_view name, BoundaryMode& mode) {
  for (size_t k = 0; k < kModeNames.size(); ++k)
    if (kModeNames[k] == name) {
      mode = static_cast<BoundaryMode>(k);
      return true;
    }
  return false;
}

BoundaryClass ClassifyBoundary(BoundaryMode mode, double angle, double highAngle) {
  switch (mode) {
    case BoundaryMode::kNone:
      return BoundaryClass::kNone;
    case BoundaryMode::kAll:
      return BoundaryClass::kPlain;
    case BoundaryMode::kAngle:
      break;
  }
  return angle >= 0 && angle < highAngle ? BoundaryClass::kLowAngle : BoundaryClass::kHighAngle;
}

BoundaryLayer::BoundaryLayer(const TEBSDMap& map, BoundaryMode mode, double highAngle)
    : TBoundaryMarks(map.XCells),
      map_(map),
      mode_(mode),
      highAngle_(highAngle),
      classes_(static_cast<size_t>(map.Cells()), 0) {}

void BoundaryLayer::AtBoundary(int32_t X1, int32_t Y1, int32_t X2, int32_t Y2, int32_t Kind,
                               int32_t Grain) {
  // The edge's misorientation is the stored angle of its right or lower cell
  // to that cell's left or top neighbour.
  double angle = -1;
  if (mode_ == BoundaryMode::kAngle) {
    const int64_t right = std::max(X1, X2) + int64_t{std::max(Y1, Y2)} * map_.XCells;
    const std::vector<double>& stored = Y1 == Y2 ? map_.MisL : map_.MisT;
    if (right >= 0 && right < static_cast<int64_t>(stored.size())) angle = stored[right];
  }
  current_ = static_cast<uint8_t>(ClassifyBoundary(mode_, angle, highAngle_));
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
