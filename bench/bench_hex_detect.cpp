// Grain detection on a hexagonal grid of 1000 x 1000 cells (the generated
// map of bench/synthetic_map.h with open boundaries, its odd rows taken as
// shifted and one cell short): the stored-grid rule with the default angles
// (3 and 0 degrees) and with the plain threshold (3 and 3), and the
// six-neighbour fill (connectivity 6, 3 degrees), which computes the
// misorientation of the pairs with no stored angle as it meets them.
#include <benchmark/benchmark.h>

#include <memory>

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

const TEBSDMap& HexMap() {
  static std::unique_ptr<TEBSDMap> map;
  if (!map) {
    map = std::make_unique<TEBSDMap>();
    bench::FillMap(*map, bench::MakeSyntheticMap(1000, 1000, bench::WithOpenBoundaries()));
    map->grid = GridType::kHexagonal;
    map->ncol_odd = 1000;
    map->ncol_even = 999;
    // The filled last cell of the short rows repeats its left neighbour.
    for (int64_t y = 1; y < map->YCells; y += 2) {
      const int64_t i = y * map->XCells + map->XCells - 1;
      map->PhaseID[static_cast<size_t>(i)] = map->PhaseID[static_cast<size_t>(i - 1)];
      map->G[static_cast<size_t>(i)] = map->G[static_cast<size_t>(i - 1)];
    }
    map->ComputeNeighbourMisorientations(0);
  }
  return *map;
}

// range(0): connectivity; range(1): second angle in degrees.
void BM_DetectHexagonal(benchmark::State& state) {
  const TEBSDMap& map = HexMap();
  grains::TDetectOptions options;
  options.connectivity = static_cast<int32_t>(state.range(0));
  const double closeDeg = static_cast<double>(state.range(1));
  TGrainID ids(static_cast<size_t>(map.Cells()), 0);
  grains::TDetectStats stats;
  for (auto _ : state) {
    Counter counter;
    grains::RunGrainDetection(map, 3 * kDegToRad, closeDeg * kDegToRad, ids, counter, counter, 0,
                              options, &stats);
    benchmark::DoNotOptimize(counter.edges);
  }
  state.SetItemsProcessed(state.iterations() * map.Cells());
  state.counters["grains"] = stats.grains;
}
BENCHMARK(BM_DetectHexagonal)
    ->Args({4, 0})
    ->Args({4, 3})
    ->Args({6, 3})
    ->ArgNames({"connectivity", "close_deg"})
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime();

}  // namespace
