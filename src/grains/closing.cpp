#include "grains/closing.h"

#include <algorithm>
#include <cstring>
#include <stdexcept>

namespace tavrel::grains {

namespace {

// The heap starts small and grows with the search front; a search is bounded
// by the free area around its open boundary, not by the map.
constexpr uint32_t kInitialHeapSlots = 4096;

}  // namespace

TClosingSearch::TClosingSearch(TDetectionState& s, const std::vector<TOpenBoundary>& list,
                               bool freshPerSearch)
    : s_(s),
      list_(list),
      fresh_(freshPerSearch),
      invRange_(1.0 / (s.MisAngle - s.MisComplAngle)),
      nodes_(static_cast<size_t>(s.Nodes())),
      nodeBlock_(nodes_ * sizeof(TNodeRec)),
      node_(static_cast<TNodeRec*>(nodeBlock_.data())) {
  heap_.Create(fresh_ ? static_cast<uint32_t>(s.N)
                      : std::min<uint32_t>(kInitialHeapSlots, static_cast<uint32_t>(s.N)));
}

void TClosingSearch::Reset() {
  if (fresh_) {
    std::memset(static_cast<void*>(node_), 0, NodeBytes());
    heap_ = TVertexHeap(static_cast<uint32_t>(s_.N));
  } else {
    for (const int32_t t : touched_) node_[t] = TNodeRec{};
    nodesTouched += static_cast<int64_t>(touched_.size());
  }
  touched_.clear();
  hits_.clear();
  heap_.Clear();
}

inline void TClosingSearch::Relax(int32_t node, int32_t pred, double weight, bool idSide) {
  const TNodeRec& from = node_[pred];
  TNodeRec& to = node_[node];
  const double cost = from.cost + weight;
  if (!(cost < Cost(to))) return;
  if (!Reached(to)) touched_.push_back(node);
  to.cost = cost;
  to.predPlus1 = pred + 1;
  // The path's node count, less one: the predecessor's count.
  to.countSide = static_cast<uint32_t>(Count(from)) | (idSide ? kSideBit : 0u);
  if (s_.NodeState[node] == kBoundaryNode) {
    hits_.push_back(node);
  } else {
    heap_.Push({node, cost, idSide});
  }
}

void TClosingSearch::SparseDijkstra(size_t k) {
  const int32_t A = list_[k].ID;
  const int32_t B = list_[k].Origin;
  const int32_t X = s_.XCells;
  const int32_t Y = s_.YCells;
  const double* const misL = s_.MisL;
  const double* const misT = s_.MisT;
  const double secondAngle = s_.MisComplAngle;
  const double detectionAngle = s_.MisAngle;
  const uint8_t* const nodeState = s_.NodeState.data();
  ++searches;

  // Start nodes.
  touched_.push_back(A);
  touched_.push_back(B);
  node_[A] = {0.0, B + 1, 0};  // cost 0, predecessor B, count 1
  node_[B] = {0.0, A + 1, 0};
  if (nodeState[A] == kBoundaryNode) {
    hits_.push_back(A);
    node_[A].countSide |= kSideBit;
  } else {
    heap_.Push({A, 0.0, true});
  }
  if (nodeState[B] == kBoundaryNode) {
    hits_.push_back(B);
  } else {
    heap_.Push({B, 0.0, false});
  }

  // An edge of misorientation a is passable when a > MisComplAngle or a = -1;
  // it is free when a >= MisAngle or a = -1, else 1/(a - c) - 1/(MisAngle - c).
  auto step = [&](int32_t from, int32_t to, double a, bool idSide) {
    if (!(a > secondAngle || a == -1.0)) return;
    const double weight =
        (a > detectionAngle || a == -1.0) ? 0.0 : 1.0 / (a - secondAngle) - invRange_;
    Relax(to, from, weight, idSide);
  };

  // Only free nodes are expanded, and boundary nodes are never pushed.
  while (!heap_.IsEmpty()) {
    peakHeap = std::max<size_t>(peakHeap, heap_.Count());
    const TVertice e = heap_.Pop();
    const int32_t v = e.ID;
    if (e.dist > node_[v].cost) continue;  // stale
    ++nodesSettled;
    const int32_t col = v % X;
    const int32_t row = v / X;
    if (col != 0) step(v, v - 1, misT[v - 1], e.direction);
    if (row != 0) step(v, v - X, misL[v - X], e.direction);
    if (col != X - 1) step(v, v + 1, misT[v], e.direction);
    if (row != Y) step(v, v + X, misL[v], e.direction);
  }

  // Best hit of each side: lowest mean cost per node; the first of equals.
  int32_t bestTrue = -1, bestFalse = -1;
  double boundTrue = kUnreached, boundFalse = kUnreached;
  for (const int32_t h : hits_) {
    const double mean = node_[h].cost / static_cast<double>(Count(node_[h]));
    if (Side(node_[h])) {
      if (mean < boundTrue) boundTrue = mean, bestTrue = h;
    } else {
      if (mean < boundFalse) boundFalse = mean, bestFalse = h;
    }
  }

  if (bestTrue >= 0 && bestFalse >= 0) {
    FlagPath(bestTrue, B);
    FlagPath(bestFalse, A);
  } else {
    ++fallbacks;
    Fallback(k, bestTrue >= 0, bestFalse >= 0);
  }
  Reset();
}

// Walks from `from` along the predecessors until `stop`, making every node on
// the way a boundary node and closing the edge to its predecessor.
void TClosingSearch::FlagPath(int32_t from, int32_t stop) {
  const int32_t X = s_.XCells;
  uint8_t* const nodeState = s_.NodeState.data();
  uint8_t* const misLeft = s_.MisLeft.data();
  uint8_t* const misTop = s_.MisTop.data();
  int64_t guard = static_cast<int64_t>(s_.Nodes());
  for (int32_t v = from; v != stop;) {
    if (--guard < 0) throw std::logic_error("closing path does not end");
    nodeState[v] = kBoundaryNode;
    const int32_t p = Pred(node_[v]);
    if (p == v - 1) {
      misTop[v - 1] |= kClosed;
    } else if (p == v + 1) {
      misTop[v] |= kClosed;
    } else if (p == v - X) {
      misLeft[v - X] |= kClosed;
    } else if (p == v + X) {
      misLeft[v] |= kClosed;
    } else {
      throw std::logic_error("closing path leaves the node grid");
    }
    v = p;
  }
}

bool TClosingSearch::FallbackCloses(int32_t id, int32_t origin, bool trueFound,
                                    bool falseFound) const {
  const TNodeRec& a = node_[id];
  const TNodeRec& b = node_[origin];
  if (!Reached(a) || !Reached(b)) return false;
  return (!trueFound && Side(a) && Side(b)) || (!falseFound && !Side(a) && !Side(b));
}

// One side found no boundary node: close every later open boundary whose two
// end nodes this search reached (or started from) on the side that found
// nothing. No path is flagged and no node changes its state.
void TClosingSearch::Fallback(size_t k, bool trueFound, bool falseFound) {
  uint8_t* const misLeft = s_.MisLeft.data();
  uint8_t* const misTop = s_.MisTop.data();
  if (fresh_) {
    for (size_t j = k + 1; j < list_.size(); ++j) {
      const TOpenBoundary& E = list_[j];
      if (FallbackCloses(E.ID, E.Origin, trueFound, falseFound))
        (E.IsTopEdge() ? misTop : misLeft)[E.ID] |= kClosed;
    }
    return;
  }
  // Equivalent, at the cost of the search instead of the list: an open
  // boundary whose ends were both reached has its ID node among the touched
  // nodes. Entries up to and including the current one need no test of
  // their place in the list: the driver has closed each of them already
  // (before its own search, or found it closed and skipped it), so closing
  // them again changes nothing.
  const int32_t X = s_.XCells;
  for (const int32_t t : touched_) {
    if (t >= s_.N) continue;  // bottom map edge: no pixel there
    if ((misLeft[t] & kListed) && FallbackCloses(t, t + X, trueFound, falseFound))
      misLeft[t] |= kClosed;
    if ((misTop[t] & kListed) && FallbackCloses(t, t + 1, trueFound, falseFound))
      misTop[t] |= kClosed;
  }
}

}  // namespace tavrel::grains
