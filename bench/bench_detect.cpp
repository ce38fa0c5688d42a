// Grain detection on generated maps with open boundaries and low-angle
// sub-boundaries (bench/synthetic_map.h), square maps of 500, 1000, 2000 and
// 4000 pixels a side, with the default angles (3 and 0 degrees: provisional
// segmentation, closing, final segmentation) and with the plain threshold
// (3 and 3 degrees). The callbacks only count. Each map is made once.
//
// Memory: "alloc_B_per_px" is the peak of bytes allocated through operator
// new during one detection (alloc_count.h), plus the closing search's per-node
// records, which come straight from mmap or calloc, divided by the pixel
// count: an upper bound of what the detection allocates at any one time
// beyond the map and the caller's grain array, which are made beforehand.
#include <benchmark/benchmark.h>

#include <map>
#include <memory>

#include "alloc_count.h"
#include "grains/detection.h"
#include "map/ebsd_map.h"
#include "synthetic_map.h"

using namespace tavrel;

namespace {

class Counter : public TDoOnGrain, public TDoAtBoundary {
 public:
  int64_t pixels = 0, edges = 0;
  void OnGrain(int32_t, int32_t, int32_t) override { ++pixels; }
  void AtBoundary(int32_t, int32_t, int32_t, int32_t, int32_t, int32_t) override { ++edges; }
};

const TEBSDMap& MapOfSide(int side) {
  static std::map<int, std::unique_ptr<TEBSDMap>> maps;
  auto& slot = maps[side];
  if (!slot) {
    slot = std::make_unique<TEBSDMap>();
    bench::FillMap(*slot, bench::MakeSyntheticMap(side, side, bench::WithOpenBoundaries()));
    // Detection reads phases and neighbour misorientations only.
    slot->G.clear();
    slot->G.shrink_to_fit();
    slot->BC.clear();
    slot->BC.shrink_to_fit();
  }
  return *slot;
}

// range(0): side in pixels; range(1): second angle in degrees (0 or 3).
void BM_Detect(benchmark::State& state) {
  const int side = static_cast<int>(state.range(0));
  const double closeDeg = static_cast<double>(state.range(1));
  const TEBSDMap& map = MapOfSide(side);
  const int64_t n = map.Cells();
  TGrainID ids(static_cast<size_t>(n), 0);
  grains::TDetectStats stats;
  int64_t extra = 0;
  for (auto _ : state) {
    Counter counter;
    const int64_t before = bench::ResetPeak();
    grains::RunGrainDetection(map, 3 * kDegToRad, closeDeg * kDegToRad, ids, counter, counter, 0,
                              {}, &stats);
    extra = std::max<int64_t>(
        extra, bench::PeakBytes() - before + static_cast<int64_t>(stats.nodeRecordBytes));
    benchmark::DoNotOptimize(counter.edges);
  }
  state.SetItemsProcessed(state.iterations() * n);
  state.counters["grains"] = stats.grains;
  state.counters["open_boundaries"] = static_cast<double>(stats.openBoundaries);
  state.counters["searches"] = static_cast<double>(stats.searches);
  state.counters["fallbacks"] = static_cast<double>(stats.fallbacks);
  state.counters["settled_per_search"] =
      stats.searches ? static_cast<double>(stats.nodesSettled) / stats.searches : 0.0;
  state.counters["alloc_B_per_px"] = static_cast<double>(extra) / static_cast<double>(n);
}
BENCHMARK(BM_Detect)
    ->ArgsProduct({{500, 1000, 2000, 4000}, {0, 3}})
    ->ArgNames({"side", "close_deg"})
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime();

}  // namespace
