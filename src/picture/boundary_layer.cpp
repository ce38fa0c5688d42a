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

BoundaryClass ClassifyBoundary(const TEBSDMap& map, int64_t a, int64_t b, BoundaryMode mode,
                               double highAngle) {
  switch (mode) {
    case BoundaryMode::kNone:
      return BoundaryClass::kNone;
    case BoundaryMode::kAll:
      return BoundaryClass::kPlain;
    case BoundaryMode::kAngle:
      break;
  }
  // The edge's misorientation is the stored angle of its right or lower cell
  // to that cell's left or top neighbour (cells one apart lie side by side,
  // except in a map one cell wide).
  const int64_t later = std::max(a, b);
  const bool across = later - std::min(a, b) == 1 && map.XCells != 1;
  const std::vector<double>& stored = across ? map.MisL : map.MisT;
  const double angle =
      later >= 0 && later < static_cast<int64_t>(stored.size()) ? stored[later] : -1.0;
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
  const int64_t a = X1 + int64_t{Y1} * map_.XCells, b = X2 + int64_t{Y2} * map_.XCells;
  current_ = static_cast<uint8_t>(ClassifyBoundary(map_, a, b, mode_, highAngle_));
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
