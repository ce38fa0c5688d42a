// Working state of one grain detection, shared by the driver (detect.cpp), the
// flood fill (flood_fill.h) and the closing search (closing.h).
//
// Nodes are the pixel corners on which boundaries run. The node at the
// top-left corner of pixel (x, y) has the pixel's index x + y * XCells; the
// bottom map edge holds the nodes N + x and the bottom-right corner N + XCells.
// The corner (XCells, y) on the right map edge is numbered like (0, y + 1).
// The left edge of pixel i joins nodes i and i + XCells, its top edge nodes
// i and i + 1.
#pragma once

#include <atomic>
#include <cstdint>
#include <vector>

#include "map/grain_callbacks.h"

namespace tavrel::grains {

// Bits of the per-edge flags MisLeft and MisTop.
inline constexpr uint8_t kClosed = 1;  // the edge is a closed boundary
inline constexpr uint8_t kListed = 2;  // the edge is in the open-boundary list

// Node states.
inline constexpr uint8_t kBoundaryNode = 0;  // end of a closed edge, or on the map edge
inline constexpr uint8_t kFreeNode = 2;

// One open edge of pixel ID, given by its two end nodes: for the left edge
// Origin = ID + XCells, for the top edge Origin = ID + 1. angle is the edge's
// misorientation.
class TOpenBoundary {
 public:
  int32_t Origin;
  int32_t ID;
  double angle;

  TOpenBoundary(int32_t MyOrigin, int32_t myID, double myAngle)
      : Origin(MyOrigin), ID(myID), angle(myAngle) {}

  // The two kinds differ by Origin - ID: 1 for a top edge, XCells for a left
  // edge. (A map one pixel wide has no open left edges: they lie on the map
  // edge, so the test is never ambiguous.)
  bool IsTopEdge() const { return Origin - ID == 1; }
};

// Thrown at a check of the cancel flag once it is set; caught by
// RunGrainDetection, which then returns quietly.
struct TCancelled {};

inline void CheckCancel(const std::atomic<bool>* cancel) {
  if (cancel && cancel->load(std::memory_order_relaxed)) throw TCancelled{};
}

struct TDetectionState {
  // The map, read only.
  int32_t XCells = 0;
  int32_t YCells = 0;
  int32_t N = 0;  // XCells * YCells
  const int32_t* PhaseID = nullptr;
  const double* MisL = nullptr;  // N + 1 entries
  const double* MisT = nullptr;  // N + XCells entries
  double MisAngle = 0;
  double MisComplAngle = 0;

  // Closed-boundary flags (kClosed, kListed) and node states; sized only when
  // the closing stage runs (the plain threshold never reads them).
  std::vector<uint8_t> MisLeft;    // N + 1
  std::vector<uint8_t> MisTop;     // N + XCells
  std::vector<uint8_t> NodeState;  // N + XCells + 1

  bool boundariesClosed = false;  // selects the edge-flag join test
  int32_t seedPhase = 0;          // PhaseID of the pixel that started the fill
  int32_t counter = 0;            // number of the region being filled
  int32_t* GrainID = nullptr;     // the caller's array, N entries

  // The caller's cancel flag (TProgress::cancel), or null; a flood fill
  // looks at it every few thousand pixels, since one region can cover most
  // of the map.
  const std::atomic<bool>* cancel = nullptr;

  int32_t Nodes() const { return N + XCells + 1; }
};

}  // namespace tavrel::grains
