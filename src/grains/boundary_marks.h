// The callbacks that "GO" and the tools give grain detection: both pixels of
// every reported boundary edge are marked, (X1, Y1) first, always both, also
// when a pixel was marked before.
#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

#include "map/grain_callbacks.h"

namespace tavrel {

// Callbacks that do nothing, for a detection whose grain numbers alone are
// wanted.
class TNoCallbacks final : public TDoOnGrain, public TDoAtBoundary {
 public:
  void OnGrain(int32_t, int32_t, int32_t) override {}
  void AtBoundary(int32_t, int32_t, int32_t, int32_t, int32_t, int32_t) override {}
};

class TBoundaryMarks : public TDoOnGrain, public TDoAtBoundary {
 public:
  explicit TBoundaryMarks(int32_t XCells) : XCells_(XCells) {}

  // Keeps the highest grain number; nothing else.
  void OnGrain(int32_t, int32_t, int32_t Grain) override {
    if (Grain > grains_) grains_ = Grain;
  }
  void AtBoundary(int32_t X1, int32_t Y1, int32_t X2, int32_t Y2, int32_t, int32_t) override {
    ++edges_;
    Mark(X1 + static_cast<int64_t>(Y1) * XCells_);
    Mark(X2 + static_cast<int64_t>(Y2) * XCells_);
  }

  int64_t edges() const { return edges_; }    // boundary edges reported
  int32_t grains() const { return grains_; }  // highest grain number met

 protected:
  // Marks one pixel by its index.
  virtual void Mark(int64_t index) = 0;

 private:
  int32_t XCells_;
  int64_t edges_ = 0;
  int32_t grains_ = 0;
};

// Marks in a byte per pixel: 1 on a boundary, else 0.
class TBoundaryMask : public TBoundaryMarks {
 public:
  TBoundaryMask(int32_t XCells, int64_t cells)
      : TBoundaryMarks(XCells), mask_(static_cast<size_t>(cells), 0) {}

  const std::vector<uint8_t>& mask() const { return mask_; }
  // Pixels marked at least once.
  int64_t MarkedPixels() const {
    int64_t n = 0;
    for (const uint8_t m : mask_) n += m;
    return n;
  }

 protected:
  void Mark(int64_t index) override { mask_[static_cast<size_t>(index)] = 1; }

 private:
  std::vector<uint8_t> mask_;
};

}  // namespace tavrel
