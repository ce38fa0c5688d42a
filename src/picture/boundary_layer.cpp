/*
 * Builds a picture's boundary layer during grain detection. Each boundary callback picks a stroke
 * for its edge from the mode and, in kAngle, the classifier. The callback records that stroke on
 * the edge arrays, sets current_ and hands on to TBoundaryMarks, and Mark raises each marked cell
 * to current_. Square edges read stored angles, while hexagonal pairs without one are compared
 * directly. AddCrossEdges fills the hexagonal cross edges that detection never compares.
 */
#include "picture/boundary_layer.h"

#include <algorithm>

#include "map/hex_neighbours.h"
#include "orientation/misorientation.h"
#include "picture/names.h"

namespace tavrel {

namespace {
// Indexed by BoundaryMode's value, so the order must match its enumerators: kNone, kAll, kAngle.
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
  // Pins the 2 + class mapping used below, so reordering either enum fails to compile; for example
  // kSigma3 is 4, so A::kSigma3 must be 2.
  static_assert(static_cast<int>(BoundaryStroke::kLowAngle) == 2 + static_cast<int>(A::kLow) &&
                static_cast<int>(BoundaryStroke::kHighAngle) == 2 + static_cast<int>(A::kHigh) &&
                static_cast<int>(BoundaryStroke::kSigma3) == 2 + static_cast<int>(A::kSigma3) &&
                static_cast<int>(BoundaryStroke::kSigma9) == 2 + static_cast<int>(A::kSigma9) &&
                static_cast<int>(BoundaryStroke::kTwin1012) == 2 + static_cast<int>(A::kTwin1012));
  return c <= A::kTwin1012 ? static_cast<BoundaryStroke>(2 + static_cast<int>(c))
                           : BoundaryStroke::kHighAngle;
}

}  // namespace

// left_ and top_ take classes_.size(), which works only because classes_ is declared before them
// and so is built first.
BoundaryLayer::BoundaryLayer(const TEBSDMap& map, BoundaryMode mode)
    : TBoundaryMarks(map.XCells),
      map_(map),
      mode_(mode),
      classes_(static_cast<size_t>(map.Cells()), 0),
      left_(classes_.size(), 0),
      top_(classes_.size(), 0) {
  if (mode == BoundaryMode::kAngle) classifier_.emplace(map);
  // An empty cross_ is the square-grid test in AtBoundary and AddCrossEdges.
  if (map.grid == GridType::kHexagonal) cross_.assign(classes_.size(), 0);
}

void BoundaryLayer::AtBoundary(int32_t X1, int32_t Y1, int32_t X2, int32_t Y2, int32_t Kind,
                               int32_t Grain) {
  BoundaryStroke c = BoundaryStroke::kPlain;
  if (Kind == kHexAboveOther || Kind == kHexBelowOther) {
    // Six-neighbour detection on a hexagonal grid: the pair with no stored
    // angle is the cross edge of its lower cell.
    const int64_t a = X1 + int64_t{Y1} * map_.XCells, b = X2 + int64_t{Y2} * map_.XCells;
    // The cross edge is kept on the later cell in row order, which is the one in the lower row.
    const int64_t lower = std::max(a, b);
    if (mode_ == BoundaryMode::kNone) {
      c = BoundaryStroke::kNone;
    } else if (classifier_) {
      c = StrokeOf(classifier_->Classify(a, b, PairMisorientation(map_, a, b)));
    }
    current_ = static_cast<uint8_t>(c);
    if (!cross_.empty()) {
      uint8_t& edge = cross_[static_cast<size_t>(lower)];
      edge = std::max(edge, current_);
    }
    TBoundaryMarks::AtBoundary(X1, Y1, X2, Y2, Kind, Grain);
    return;
  }
  if (mode_ == BoundaryMode::kNone) {
    c = BoundaryStroke::kNone;
  } else if (classifier_) {
    // The edge's misorientation is the stored angle of its right or lower
    // cell to that cell's left or top neighbour.
    const int64_t a = X1 + int64_t{Y1} * map_.XCells, b = X2 + int64_t{Y2} * map_.XCells;
    // Horizontal pairs read MisL of the later cell and vertical pairs read MisT: cells 32 and 33
    // on a 10-wide map give MisL[33].
    const int64_t later = std::max(a, b);
    const double angle =
        Y1 == Y2 ? map_.MisL[static_cast<size_t>(later)] : map_.MisT[static_cast<size_t>(later)];
    c = StrokeOf(classifier_->Classify(a, b, angle));
  }
  current_ = static_cast<uint8_t>(c);
  const int64_t later = std::max(X1 + int64_t{Y1} * map_.XCells, X2 + int64_t{Y2} * map_.XCells);
  uint8_t& edge = (Y1 == Y2 ? left_ : top_)[static_cast<size_t>(later)];
  // The max means an edge never drops to a weaker class. In kNone mode the value stays 0.
  edge = std::max(edge, current_);
  TBoundaryMarks::AtBoundary(X1, Y1, X2, Y2, Kind, Grain);
}

void BoundaryLayer::AddCrossEdges(const std::vector<int32_t>& grainIDs) {
  // Needs a hexagonal grid, a mode that draws, and a grain number for every cell.
  if (cross_.empty() || mode_ == BoundaryMode::kNone ||
      static_cast<int64_t>(grainIDs.size()) < map_.Cells())
    return;
  const int32_t X = map_.XCells;
  for (int32_t y = 1; y < map_.YCells; ++y) {
    // Odd rows pair with the cell up-right and even rows with the cell up-left. The bounds skip x
    // = 0 on even rows and x = X - 1 on odd rows, whose partners fall off the row.
    const int32_t d = y & 1 ? 1 : -1;
    for (int32_t x = std::max(0, -d); x < X && x + d < X; ++x) {
      const int64_t i = x + int64_t{y} * X, j = i - X + d;
      const int32_t a = grainIDs[static_cast<size_t>(i)], b = grainIDs[static_cast<size_t>(j)];
      if (a == b || a <= 0 || b <= 0) continue;  // as detection, which outlines no unindexed cell
      BoundaryStroke c = BoundaryStroke::kPlain;
      if (classifier_) {
        const int32_t p = map_.PhaseID[static_cast<size_t>(i)];
        // A pair of two phases, or a phase number outside ListPhase, passes -1 in place of an
        // angle.
        const bool same = p == map_.PhaseID[static_cast<size_t>(j)] && p >= 1 &&
                          p <= static_cast<int32_t>(map_.ListPhase.size());
        const double angle =
            same ? MisorientationAngle(map_.G[static_cast<size_t>(i)],
                                       map_.G[static_cast<size_t>(j)], map_.LaueOf(p))
                 : -1.0;
        c = StrokeOf(classifier_->Classify(i, j, angle));
      }
      cross_[static_cast<size_t>(i)] = static_cast<uint8_t>(c);
    }
  }
}

void BoundaryLayer::Mark(int64_t index) {
  uint8_t& c = classes_[static_cast<size_t>(index)];
  // Reads current_, which AtBoundary sets before calling the base. A cell marked more than once
  // keeps the largest stroke.
  c = std::max(c, current_);
}

int64_t BoundaryLayer::MarkedPixels() const {
  return std::count_if(classes_.begin(), classes_.end(), [](uint8_t c) { return c != 0; });
}

}  // namespace tavrel
