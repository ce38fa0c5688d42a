// Grain detection: provisional segmentation, closing of open boundaries and
// final segmentation.
//
// When the second angle is below the detection angle, a provisional
// segmentation at the detection angle flags every edge between two regions
// as closed; then every open boundary (an edge of at least the detection
// angle inside one region), the most misoriented first, is extended at both
// ends along minimum-cost paths until it meets existing boundaries
// (closing.cpp); finally the grains grow across edges that are not flagged
// closed. Otherwise the grains grow across every edge below the detection
// angle.
#include <algorithm>
#include <atomic>
#include <cstdint>
#include <limits>
#include <new>
#include <stdexcept>
#include <string>
#include <vector>

#include "base/messages.h"
#include "base/platform.h"
#include "base/thread_team.h"
#include "grains/band_fill.h"
#include "grains/closing.h"
#include "grains/detection.h"
#include "grains/flood_fill.h"
#include "grains/hex_fill.h"
#include "map/ebsd_map.h"

namespace tavrel {

namespace grains {

namespace {

struct TDetectCall {
  const TEBSDMap& map;
  TGrainID& GrainID;
  TDoOnGrain& DoOnGrains;
  TDoAtBoundary& DoAtBoundary;
  const TProgress& progress;
  const TDetectOptions& options;
  TDetectStats& stats;
};

// Map edge: the left and top edges of the map and the bottom-edge nodes are
// closed / boundary nodes from the start (the right map edge is the left
// edge of the next row's first pixel, and its nodes are numbered like the
// next row's left-edge nodes).
void SetUpBoundaries(TDetectionState& s) {
  const int32_t X = s.XCells, Y = s.YCells, N = s.N;
  s.MisLeft.assign(static_cast<size_t>(N) + 1, 0);
  s.MisTop.assign(static_cast<size_t>(N) + X, 0);
  s.NodeState.assign(static_cast<size_t>(s.Nodes()), kBoundaryNode);
  std::fill(s.NodeState.begin(), s.NodeState.begin() + N, kFreeNode);
  for (int32_t y = 0; y <= Y; ++y) {
    s.NodeState[static_cast<size_t>(y) * X] = kBoundaryNode;
    s.MisLeft[static_cast<size_t>(y) * X] = kClosed;
  }
  for (int32_t x = 0; x < X; ++x) {
    s.NodeState[x] = kBoundaryNode;
    s.NodeState[N + x] = kBoundaryNode;
    s.MisTop[x] = kClosed;
    s.MisTop[N + x] = kClosed;
  }
  s.NodeState[N + X] = kBoundaryNode;
}

// Every pixel seeds a provisional region, whatever its phase; the edges
// between two regions are closed and their end nodes become boundary nodes.
void ProvisionalSegmentation(TDetectionState& s, TFillQueue& queue, uint32_t handle,
                             const std::atomic<bool>* cancel) {
  const int32_t X = s.XCells, Y = s.YCells;
  uint8_t* const misLeft = s.MisLeft.data();
  uint8_t* const misTop = s.MisTop.data();
  uint8_t* const node = s.NodeState.data();
  auto noPixel = [](int32_t, int32_t) {};
  auto closeEdge = [=](int32_t p, int32_t, int32_t, int32_t, int32_t, int32_t kind) {
    switch (kind) {
      case 1:
        misTop[p] |= kClosed;
        node[p] = node[p + 1] = kBoundaryNode;
        break;
      case 2:
        misLeft[p + 1] |= kClosed;
        node[p + 1] = node[p + X + 1] = kBoundaryNode;
        break;
      case 3:
        misTop[p + X] |= kClosed;
        node[p + X] = node[p + X + 1] = kBoundaryNode;
        break;
      default:
        misLeft[p] |= kClosed;
        node[p] = node[p + X] = kBoundaryNode;
        break;
    }
  };
  ProgressTicker progress(handle, Y, 10, 0, 1);
  int32_t i = 0;
  for (int32_t y = 0; y < Y; ++y) {
    progress.At(y + 1);
    PumpMessages();
    CheckCancel(cancel);
    for (int32_t x = 0; x < X; ++x, ++i) {
      if (s.GrainID[i] != 0) continue;
      s.seedPhase = s.PhaseID[i];
      ++s.counter;
      FloodFill<false>(s, queue, x, y, noPixel, closeEdge);
    }
  }
}

// ProvisionalSegmentation on the team's threads: the regions are labelled in
// bands (band_fill.h), numbered as the sequential fill numbers them, and the
// edges between two regions closed with their end nodes, which is what the
// sequential fill's boundary calls do, in another order.
void ProvisionalSegmentationInBands(TDetectionState& s, ThreadTeam& team, uint32_t handle,
                                    const std::atomic<bool>* cancel) {
  const int32_t X = s.XCells, Y = s.YCells;
  const int32_t* const phase = s.PhaseID;
  const double* const misL = s.MisL;
  const double* const misT = s.MisT;
  const double angle = s.MisAngle;
  int32_t* const id = s.GrainID;
  s.counter = LabelRegionsInBands(
      team, X, Y, id, [](int32_t) { return true; },
      [=](int32_t i) { return phase[i - 1] == phase[i] && misL[i] < angle; },
      [=](int32_t i) { return phase[i - X] == phase[i] && misT[i] < angle; },
      [=](int32_t) { CheckCancel(cancel); });
  uint8_t* const misLeft = s.MisLeft.data();
  uint8_t* const misTop = s.MisTop.data();
  uint8_t* const node = s.NodeState.data();
  // Each pixel writes only its own entries: its left and top edge and the
  // node at its top-left corner, which ends a closed edge unless the four
  // pixels around it lie in one region.
  ForRanges(team, Y, 4 * team.Size(), [=](int64_t y0, int64_t y1) {
    for (auto y = static_cast<int32_t>(y0); y < y1; ++y) {
      CheckCancel(cancel);
      int32_t i = y * X;
      for (int32_t x = 0; x < X; ++x, ++i) {
        const int32_t g = id[i];
        const bool left = x > 0 && id[i - 1] != g;
        const bool top = y > 0 && id[i - X] != g;
        if (left) misLeft[i] |= kClosed;
        if (top) misTop[i] |= kClosed;
        if (x > 0 && y > 0 && (left || top || id[i - X - 1] != g)) node[i] = kBoundaryNode;
      }
    }
  });
  ProgressTicker progress(handle, Y, 10, 0, 1);
  for (int32_t y = 0; y < Y; ++y) progress.At(y + 1);
}

// Drops the provisional numbering, frees the corners of unindexed areas that
// touch a single region, and lists the open boundaries in pixel order (left
// edge before top edge).
std::vector<TOpenBoundary> CollectOpenBoundaries(TDetectionState& s,
                                                 const std::atomic<bool>* cancel) {
  const int32_t X = s.XCells, Y = s.YCells;
  int32_t* const grainID = s.GrainID;
  const int32_t* const phaseID = s.PhaseID;

  // Only "does region g have exactly one distinct neighbour region?" is ever
  // asked of the neighbour lists, so one entry per region replaces its list:
  // 0 while no neighbour is known, the one neighbour, or -1 once a second
  // distinct neighbour appears. Every answer is the same as the lists'.
  std::vector<int32_t> single(static_cast<size_t>(s.counter) + 1, 0);
  auto note = [&](int32_t g, int32_t h) {
    int32_t& e = single[g];
    if (e == 0) {
      e = h;
    } else if (e != h) {
      e = -1;
    }
  };
  int32_t i = 0;
  for (int32_t y = 0; y < Y; ++y) {
    CheckCancel(cancel);
    for (int32_t x = 0; x < X; ++x, ++i) {
      const int32_t g = grainID[i];
      if (x < X - 1 && grainID[i + 1] != g) note(g, grainID[i + 1]), note(grainID[i + 1], g);
      if (y < Y - 1 && grainID[i + X] != g) note(g, grainID[i + X]), note(grainID[i + X], g);
    }
  }

  std::vector<TOpenBoundary> list;
  uint8_t* const misLeft = s.MisLeft.data();
  uint8_t* const misTop = s.MisTop.data();
  uint8_t* const node = s.NodeState.data();
  i = 0;
  for (int32_t y = 0; y < Y; ++y) {
    CheckCancel(cancel);
    for (int32_t x = 0; x < X; ++x, ++i) {
      const int32_t p = phaseID[i];
      // An unindexed area enclosed by a single region is no boundary for the
      // closing search: its corners away from the map edge become free.
      if (p == 0 && single[grainID[i]] > 0) {
        if (x > 0 && y > 0) node[i] = kFreeNode;
        if (x < X - 1 && y > 0) node[i + 1] = kFreeNode;
        if (x > 0 && y < Y - 1) node[i + X] = kFreeNode;
        if (x < X - 1 && y < Y - 1) node[i + X + 1] = kFreeNode;
      }
      grainID[i] = 0;
      if (p == 0) continue;
      // An edge of at least the detection angle between two pixels of one
      // phase that ended in one region. Map-edge edges are closed already, so
      // the neighbour looked at is inside the map.
      if (!(misLeft[i] & kClosed) && s.MisL[i] >= s.MisAngle && phaseID[i - 1] == p) {
        list.emplace_back(i + X, i, s.MisL[i]);
        misLeft[i] |= kListed;
      }
      if (!(misTop[i] & kClosed) && s.MisT[i] >= s.MisAngle && phaseID[i - X] == p) {
        list.emplace_back(i + 1, i, s.MisT[i]);
        misTop[i] |= kListed;
      }
    }
  }
  return list;
}

void ClosingStage(TDetectionState& s, const std::vector<TOpenBoundary>& list,
                  const TDetectCall& call) {
  TClosingSearch search(s, list, call.options.freshSearchState);
  const int64_t count = static_cast<int64_t>(list.size());
  ProgressTicker progress(call.progress.handle, count, 80, 10, 1);
  for (int64_t k = 0; k < count; ++k) {
    progress.At(k + 1);
    PumpMessages();
    CheckCancel(call.progress.cancel);
    const TOpenBoundary& ob = list[k];
    uint8_t& flag = ob.IsTopEdge() ? s.MisTop[ob.ID] : s.MisLeft[ob.ID];
    if (flag & kClosed) continue;  // closed by an earlier path or fallback
    flag |= kClosed;
    search.SparseDijkstra(static_cast<size_t>(k));
  }
  call.stats.searches = search.searches;
  call.stats.fallbacks = search.fallbacks;
  call.stats.nodesSettled = search.nodesSettled;
  call.stats.nodesTouched = search.nodesTouched;
  call.stats.peakHeapEntries = search.peakHeap;
  call.stats.nodeRecordBytes = search.NodeBytes();
}

template <bool kEdgeFlagTest>
void FinalSegmentation(TDetectionState& s, TFillQueue& queue, const TDetectCall& call) {
  const int32_t X = s.XCells, Y = s.YCells;
  TDoOnGrain& onGrain = call.DoOnGrains;
  TDoAtBoundary& atBoundary = call.DoAtBoundary;
  auto onPixel = [&](int32_t x, int32_t y) { onGrain.OnGrain(x, y, s.counter); };
  auto onEdge = [&](int32_t, int32_t x, int32_t y, int32_t nx, int32_t ny, int32_t kind) {
    atBoundary.AtBoundary(x, y, nx, ny, kind, s.counter);
  };
  ProgressTicker progress(call.progress.handle, Y, 10, 90, 1);
  int32_t i = 0;
  for (int32_t y = 0; y < Y; ++y) {
    progress.At(y + 1);
    PumpMessages();
    CheckCancel(call.progress.cancel);
    for (int32_t x = 0; x < X; ++x, ++i) {
      // A pixel of phase 0 or a negative phase number never starts or joins
      // a grain.
      if (s.GrainID[i] != 0 || s.PhaseID[i] <= 0) continue;
      s.seedPhase = s.PhaseID[i];
      ++s.counter;
      FloodFill<kEdgeFlagTest>(s, queue, x, y, onPixel, onEdge);
    }
  }
}

// FinalSegmentation on the team's threads: the grains are labelled in bands
// (band_fill.h) with the numbers the sequential fill gives, then the
// callbacks are made in row order: OnGrain for every pixel in a grain, and
// AtBoundary once for every edge between two grains, from the side of the
// later grain, as the fill makes them. The calls are the same, in another
// order.
template <bool kEdgeFlagTest>
void FinalSegmentationInBands(TDetectionState& s, ThreadTeam& team, const TDetectCall& call) {
  const int32_t X = s.XCells, Y = s.YCells;
  const int32_t* const phase = s.PhaseID;
  const double* const misL = s.MisL;
  const double* const misT = s.MisT;
  const double angle = s.MisAngle;
  const uint8_t* const closedL = s.MisLeft.data();
  const uint8_t* const closedT = s.MisTop.data();
  const std::atomic<bool>* cancel = call.progress.cancel;
  int32_t* const id = s.GrainID;
  auto edgeJoins = [=](int32_t i, bool leftEdge) {
    if constexpr (kEdgeFlagTest) {
      return ((leftEdge ? closedL[i] : closedT[i]) & kClosed) == 0;
    } else {
      return (leftEdge ? misL[i] : misT[i]) < angle;
    }
  };
  s.counter = LabelRegionsInBands(
      team, X, Y, id, [=](int32_t i) { return phase[i] > 0; },
      [=](int32_t i) { return phase[i - 1] == phase[i] && edgeJoins(i, true); },
      [=](int32_t i) { return phase[i - X] == phase[i] && edgeJoins(i, false); },
      [=](int32_t) { CheckCancel(cancel); });

  TDoOnGrain& onGrain = call.DoOnGrains;
  TDoAtBoundary& atBoundary = call.DoAtBoundary;
  ProgressTicker progress(call.progress.handle, Y, 10, 90, 1);
  int32_t i = 0;
  for (int32_t y = 0; y < Y; ++y) {
    progress.At(y + 1);
    PumpMessages();
    CheckCancel(cancel);
    for (int32_t x = 0; x < X; ++x, ++i) {
      const int32_t g = id[i];
      if (g == 0) continue;
      onGrain.OnGrain(x, y, g);
      if (x + 1 < X) {
        const int32_t h = id[i + 1];
        if (h != 0 && h != g) {
          if (g > h) {
            atBoundary.AtBoundary(x, y, x + 1, y, 2, g);
          } else {
            atBoundary.AtBoundary(x + 1, y, x, y, 4, h);
          }
        }
      }
      if (y + 1 < Y) {
        const int32_t h = id[i + X];
        if (h != 0 && h != g) {
          if (g > h) {
            atBoundary.AtBoundary(x, y, x, y + 1, 3, g);
          } else {
            atBoundary.AtBoundary(x, y + 1, x, y, 1, h);
          }
        }
      }
    }
  }
}

void Detect(TDetectionState& s, double MisAngle, double MisComplAngle, const TDetectCall& call) {
  const TEBSDMap& map = call.map;
  const int64_t X = map.XCells, Y = map.YCells;
  if (X <= 0 || Y <= 0) {
    call.GrainID.clear();
    return;
  }
  const int64_t n = X * Y;
  if (n + X + 1 > std::numeric_limits<int32_t>::max())
    throw std::length_error("map too large for grain detection");
  if (static_cast<int64_t>(map.PhaseID.size()) < n ||
      static_cast<int64_t>(map.MisL.size()) < n + 1 ||
      static_cast<int64_t>(map.MisT.size()) < n + X)
    throw std::invalid_argument("map arrays do not match its grid");

  s.XCells = static_cast<int32_t>(X);
  s.YCells = static_cast<int32_t>(Y);
  s.N = static_cast<int32_t>(n);
  s.PhaseID = map.PhaseID.data();
  s.MisL = map.MisL.data();
  s.MisT = map.MisT.data();
  s.MisAngle = MisAngle;
  s.MisComplAngle = MisComplAngle;
  // More than one thread labels the fills in bands; the fill that makes the
  // callbacks only when they may come in row order.
  ThreadTeam team(ThreadsFor(call.options.threads, n, int64_t{1} << 16));
  const bool closing = !(MisComplAngle >= MisAngle);
  // The six-neighbour fill runs on one thread, from zeros.
  const bool bands = team.Size() > 1 && call.options.connectivity != 6;
  const bool finalInBands = bands && call.options.callbacksInAnyOrder;
  // The sequential fill needs zeros to start from; the fill in bands writes
  // every entry (and CollectOpenBoundaries clears the provisional numbers).
  if (finalInBands || (bands && closing)) {
    call.GrainID.resize(static_cast<size_t>(n));
  } else {
    call.GrainID.assign(static_cast<size_t>(n), 0);
  }
  CheckCancel(call.progress.cancel);
  s.GrainID = call.GrainID.data();
  s.counter = 0;
  s.boundariesClosed = false;
  TFillQueue queue(static_cast<size_t>(X + Y + 1));

  const std::atomic<bool>* cancel = call.progress.cancel;
  s.cancel = cancel;
  if (call.options.connectivity == 6) {
    HexSegmentation(map, s, queue, call.DoOnGrains, call.DoAtBoundary, call.progress);
    call.stats.grains = s.counter;
    call.stats.peakFillQueue = queue.Slots();
    return;
  }
  if (closing) {
    SetUpBoundaries(s);
    CheckCancel(cancel);
    if (bands) {
      ProvisionalSegmentationInBands(s, team, call.progress.handle, cancel);
    } else {
      ProvisionalSegmentation(s, queue, call.progress.handle, cancel);
    }
    call.stats.provisionalRegions = s.counter;
    CheckCancel(cancel);
    std::vector<TOpenBoundary> list = CollectOpenBoundaries(s, cancel);
    s.counter = 0;
    CheckCancel(cancel);
    std::stable_sort(list.begin(), list.end(), [](const TOpenBoundary& a, const TOpenBoundary& b) {
      return a.angle > b.angle;
    });
    call.stats.openBoundaries = static_cast<int64_t>(list.size());
    CheckCancel(cancel);
    ClosingStage(s, list, call);
    s.counter = 0;
    s.boundariesClosed = true;
  }
  CheckCancel(cancel);

  if (finalInBands) {
    if (s.boundariesClosed) {
      FinalSegmentationInBands<true>(s, team, call);
    } else {
      FinalSegmentationInBands<false>(s, team, call);
    }
  } else if (s.boundariesClosed) {
    FinalSegmentation<true>(s, queue, call);
  } else {
    FinalSegmentation<false>(s, queue, call);
  }
  call.stats.grains = s.counter;
  call.stats.peakFillQueue = queue.Slots();
}

}  // namespace

void CheckConnectivity(const TEBSDMap& map, double MisAngle, double MisComplAngle,
                       int32_t connectivity) {
  if (connectivity == 4) return;
  if (connectivity != 6)
    throw std::invalid_argument("connectivity " + std::to_string(connectivity) +
                                ": grain detection follows 4 or 6 neighbours");
  if (map.grid != GridType::kHexagonal)
    throw std::invalid_argument(
        "connectivity 6 follows the six neighbours of a hexagonal grid; this map's grid is square");
  if (!(MisComplAngle >= MisAngle))
    throw std::invalid_argument(
        "connectivity 6 has no closing stage (closing follows the four-neighbour rule): the "
        "closing angle must be at least the detection angle");
}

bool RunGrainDetection(const TEBSDMap& map, double MisAngle, double MisComplAngle,
                       TGrainID& GrainID, TDoOnGrain& DoOnGrains, TDoAtBoundary& DoAtBoundary,
                       const TProgress& progress, const TDetectOptions& options,
                       TDetectStats* stats) {
  CheckConnectivity(map, MisAngle, MisComplAngle, options.connectivity);
  TDetectStats local;
  TDetectStats& st = stats ? *stats : local;
  st = TDetectStats{};
  TDetectionState s;
  // One guard around the whole detection: whatever fails inside (memory,
  // a callback) ends it with a message naming the region being filled (0
  // during the closing stage); what was done so far stays.
  try {
    Detect(s, MisAngle, MisComplAngle,
           TDetectCall{map, GrainID, DoOnGrains, DoAtBoundary, progress, options, st});
    return true;
  } catch (const TCancelled&) {
    st.cancelled = true;
    return false;
  } catch (const std::bad_alloc&) {
    st.failure = "out of memory";  // short enough to need no allocation
  } catch (const std::exception& e) {
    try {
      st.failure = e.what();
    } catch (...) {
    }
  } catch (...) {
    st.failure = "an unknown error";
  }
  ShowMessage(messages::DetectionError(s.counter));
  return false;
}

}  // namespace grains

// Algo has no meaning and is accepted as it comes.
void TEBSDMap::DetectGrain(double MisAngle, double MisComplAngle, TGrainID& GrainID, int32_t,
                           TDoOnGrain& DoOnGrains, TDoAtBoundary& DoAtBoundary, uint32_t handle) {
  grains::RunGrainDetection(*this, MisAngle, MisComplAngle, GrainID, DoOnGrains, DoAtBoundary,
                            handle);
}

}  // namespace tavrel
