// Breadth-first flood fill of one region over 4-neighbours.
#pragma once

#include <cstdint>
#include <vector>

#include "base/platform.h"
#include "grains/detection_state.h"

namespace tavrel::grains {

// First-in first-out queue of pixel positions: a ring buffer that doubles when
// full, so a breadth-first front of any length fits and no waiting pixel is
// lost. One queue serves a whole detection; each fill starts by clearing it.
class TFillQueue {
 public:
  struct Pos {
    int32_t x, y;
  };

  explicit TFillQueue(size_t initialSlots = 64) {
    size_t slots = 16;
    while (slots < initialSlots) slots *= 2;
    buf_.resize(slots);
    mask_ = slots - 1;
  }

  bool Empty() const { return head_ == tail_; }
  size_t Size() const { return static_cast<size_t>(tail_ - head_); }
  size_t Slots() const { return buf_.size(); }
  void Clear() { head_ = tail_ = 0; }

  void Push(int32_t x, int32_t y) {
    if (tail_ - head_ == buf_.size()) Grow();
    buf_[tail_ & mask_] = {x, y};
    ++tail_;
  }

  Pos Pop() { return buf_[head_++ & mask_]; }

 private:
  void Grow() {
    std::vector<Pos> bigger(buf_.size() * 2);
    const size_t n = Size();
    for (size_t k = 0; k < n; ++k) bigger[k] = buf_[(head_ + k) & mask_];
    buf_.swap(bigger);
    mask_ = buf_.size() - 1;
    head_ = 0;
    tail_ = n;
  }

  std::vector<Pos> buf_;
  uint64_t mask_ = 0;
  uint64_t head_ = 0;  // next position to take out
  uint64_t tail_ = 0;  // next free slot
};

// Grows the region numbered s.counter from the seed (seedX, seedY), whose
// phase is s.seedPhase. Every pixel taken in gets the number and is announced
// with onPixel(x, y); every neighbour met that already belongs to another
// region is announced with onBoundary(p, x, y, nx, ny, Kind), p being the
// index of (x, y), Kind 1 above, 2 right, 3 below, 4 left.
//
// Neighbours are visited below, above, right, left. A neighbour with GrainID 0
// joins when it has the seed's phase and its shared edge passes the join
// test: with kEdgeFlagTest, the edge is not flagged closed; otherwise, its
// misorientation is strictly below MisAngle. Pending window messages run once
// per pixel taken out of the queue.
template <bool kEdgeFlagTest, class OnPixel, class OnBoundary>
void FloodFill(TDetectionState& s, TFillQueue& queue, int32_t seedX, int32_t seedY,
               OnPixel&& onPixel, OnBoundary&& onBoundary) {
  const int32_t X = s.XCells;
  const int32_t maxX = s.XCells - 1;
  const int32_t maxY = s.YCells - 1;
  const int32_t grain = s.counter;
  const int32_t phase = s.seedPhase;
  const double misAngle = s.MisAngle;
  int32_t* const grainID = s.GrainID;
  const int32_t* const phaseID = s.PhaseID;
  const double* const misL = s.MisL;
  const double* const misT = s.MisT;
  const uint8_t* const closedL = kEdgeFlagTest ? s.MisLeft.data() : nullptr;
  const uint8_t* const closedT = kEdgeFlagTest ? s.MisTop.data() : nullptr;

  auto takeIn = [&](int32_t x, int32_t y, int32_t idx) {
    queue.Push(x, y);
    grainID[idx] = grain;
    onPixel(x, y);
  };
  // edge: the index whose MisL/MisT (or MisLeft/MisTop) entry is the shared edge.
  auto visit = [&](int32_t p, int32_t x, int32_t y, int32_t n, int32_t nx, int32_t ny, int32_t kind,
                   bool leftEdge, int32_t edge) {
    const int32_t g = grainID[n];
    if (g == 0) {
      if (phaseID[n] != phase) return;
      if constexpr (kEdgeFlagTest) {
        if (((leftEdge ? closedL[edge] : closedT[edge]) & kClosed) != 0) return;
      } else {
        if (!((leftEdge ? misL[edge] : misT[edge]) < misAngle)) return;
      }
      takeIn(nx, ny, n);
    } else if (g != grain) {
      onBoundary(p, x, y, nx, ny, kind);
    }
  };

  queue.Clear();
  takeIn(seedX, seedY, seedX + seedY * X);
  uint32_t untilCancelCheck = 4096;
  while (!queue.Empty()) {
    PumpMessages();
    if (--untilCancelCheck == 0) {
      untilCancelCheck = 4096;
      CheckCancel(s.cancel);
    }
    const TFillQueue::Pos q = queue.Pop();
    const int32_t x = q.x, y = q.y;
    const int32_t p = x + y * X;
    if (y + 1 <= maxY) visit(p, x, y, p + X, x, y + 1, 3, false, p + X);
    if (y - 1 >= 0) visit(p, x, y, p - X, x, y - 1, 1, false, p);
    if (x + 1 <= maxX) visit(p, x, y, p + 1, x + 1, y, 2, true, p + 1);
    if (x - 1 >= 0) visit(p, x, y, p - 1, x - 1, y, 4, true, p);
  }
}

}  // namespace tavrel::grains
