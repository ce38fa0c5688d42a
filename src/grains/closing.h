// Closing of open boundaries: a shortest-path search over the node grid from
// both end nodes of an open edge at once, which flags the cheapest ways (by
// mean cost per node) from each end to an existing boundary as closed.
#pragma once

#include <cstdint>
#include <vector>

#include "base/zeroed_block.h"
#include "grains/binary_heap.h"
#include "grains/detection_state.h"

namespace tavrel::grains {

// An entry of the search's priority queue.
struct TVertice {
  int32_t ID = 0;          // node
  double dist = 0;         // the node's cost when it was pushed
  bool direction = false;  // true: the path starts at the open edge's ID node
};

struct TVerticeCmp {
  bool operator()(const TVertice& A, const TVertice& B) const { return A.dist < B.dist; }
};
struct TVerticeEqul {
  bool operator()(const TVertice& A, const TVertice& B) const { return A.ID == B.ID; }
};

using TVertexHeap = TBinaryHeap<TVertice, TVerticeCmp, TVerticeEqul>;

// Cost of a node that no path has reached.
inline constexpr double kUnreached = 1.7e308;

class TClosingSearch {
 public:
  // The per-node arrays and the heap are allocated once here and serve every
  // search; after a search only the entries it touched are reset, which gives
  // exactly the state of fresh arrays. With freshPerSearch every search
  // instead starts from newly initialised arrays and a new heap and its
  // fallback walks the open-boundary list: the plain form, kept to check the
  // economical one against.
  TClosingSearch(TDetectionState& s, const std::vector<TOpenBoundary>& list,
                 bool freshPerSearch = false);

  // Closes list[k] (the driver has already flagged its own edge): searches
  // from both of its end nodes, then flags the best path of each side, or,
  // when a side found no boundary node, closes the later open boundaries
  // that lie wholly in that side's part of the search.
  void SparseDijkstra(size_t k);

  // Counters for benchmarks and diagnostics.
  int64_t searches = 0;
  int64_t fallbacks = 0;
  int64_t nodesSettled = 0;  // heap entries expanded (not stale)
  int64_t nodesTouched = 0;  // per-node entries reset after the searches
  size_t peakHeap = 0;       // most entries waiting in the heap at once
  size_t NodeBytes() const { return nodes_ * sizeof(TNodeRec); }

 private:
  void Reset();
  // Offers `node` the path through `pred` with one more edge of `weight`.
  void Relax(int32_t node, int32_t pred, double weight, bool idSide);
  void FlagPath(int32_t from, int32_t stop);
  void Fallback(size_t k, bool trueFound, bool falseFound);
  bool FallbackCloses(int32_t id, int32_t origin, bool trueFound, bool falseFound) const;

  TDetectionState& s_;
  const std::vector<TOpenBoundary>& list_;
  const bool fresh_;
  double invRange_;  // 1 / (MisAngle - MisComplAngle)

  // Per-node state of the search, one 16-byte record per node (one memory
  // access per node) whose all-zero bytes mean "not reached": the cost of
  // the best path found so far (valid once reached), its previous node plus
  // one (0: none), and its number of nodes (start and node included) minus
  // one with the side in the top bit (set: the path starts at the ID node).
  // The records are one zeroed block (see zeroed_block.h); a search puts back
  // zeros where it wrote.
  struct TNodeRec {
    double cost;
    int32_t predPlus1;
    uint32_t countSide;
  };
  static constexpr uint32_t kSideBit = 0x80000000u;
  static bool Reached(const TNodeRec& r) { return r.predPlus1 != 0; }
  static double Cost(const TNodeRec& r) { return Reached(r) ? r.cost : kUnreached; }
  static int32_t Pred(const TNodeRec& r) { return r.predPlus1 - 1; }
  static int32_t Count(const TNodeRec& r) {
    return static_cast<int32_t>(r.countSide & ~kSideBit) + 1;
  }
  static bool Side(const TNodeRec& r) { return (r.countSide & kSideBit) != 0; }
  size_t nodes_;
  TZeroedBlock nodeBlock_;
  TNodeRec* const node_;
  std::vector<int32_t> touched_;  // nodes reached (records to put back to zero)
  std::vector<int32_t> hits_;
  TVertexHeap heap_;
};

}  // namespace tavrel::grains
