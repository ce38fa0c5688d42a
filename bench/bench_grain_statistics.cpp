// Grain statistics of generated maps with open boundaries (synthetic_map.h),
// square maps of 500, 1000 and 2000 pixels a side, detected once at 3°/0°.
//
// BM_GrainStatistics/side/tables: the four walks of TGrainStatistics, with
// (1) or without (0) the boundary-segment and KAM tables formatted into a
// sink that only counts, then the grain table and the summary. Memory:
// "alloc_B_per_px" and "alloc_B_per_grain" are the peak of bytes allocated
// through operator new while it runs (alloc_count.h), beyond the map and the
// grain numbers.
// BM_BoundaryClassesOfSegments/side: the classifier alone on every segment
// between two grains, to weigh the twin and coincidence tests ("sigma_tests":
// the high-angle segments between two cubic pixels, the only ones tested).
// BM_NeighbourMisorientations/side: reference in the same run, the last step
// of every load (two disorientation angles per pixel).
#include <benchmark/benchmark.h>

#include <algorithm>
#include <map>
#include <memory>

#include "alloc_count.h"
#include "analysis/boundary_class.h"
#include "analysis/grain_statistics.h"
#include "analysis/grain_tables.h"
#include "grains/boundary_marks.h"
#include "grains/detection.h"
#include "map/ebsd_map.h"
#include "synthetic_map.h"

using namespace tavrel;
using namespace tavrel::analysis;

namespace {

class CountingSink final : public TTextSink {
 public:
  int64_t bytes = 0;
  void Write(std::string_view text) override { bytes += static_cast<int64_t>(text.size()); }
};

struct Segmented {
  TEBSDMap map;
  TGrainID ids;
};

const Segmented& MapOfSide(int side) {
  static std::map<int, std::unique_ptr<Segmented>> maps;
  auto& slot = maps[side];
  if (!slot) {
    slot = std::make_unique<Segmented>();
    bench::FillMap(slot->map, bench::MakeSyntheticMap(side, side, bench::WithOpenBoundaries()));
    TNoCallbacks none;
    grains::RunGrainDetection(slot->map, 3 * kDegToRad, 0, slot->ids, none, none, 0);
  }
  return *slot;
}

// range(0): side in pixels; range(1): 1 to format the segment and KAM tables.
void BM_GrainStatistics(benchmark::State& state) {
  const Segmented& s = MapOfSide(static_cast<int>(state.range(0)));
  const bool tables = state.range(1) != 0;
  const int64_t n = s.map.Cells();
  int64_t extra = 0, bytes = 0, grains = 0;
  for (auto _ : state) {
    CountingSink sink;
    const int64_t before = bench::ResetPeak();
    {
      const TGrainStatistics stats(s.map, s.ids, {},
                                   tables ? TStatsStreams{&sink, &sink} : TStatsStreams{});
      WriteGrainTable(stats, sink);
      WriteSummaryJson(stats.Summary(), {}, sink);
      grains = stats.Grains();
    }
    extra = std::max(extra, bench::PeakBytes() - before);
    bytes = sink.bytes;
  }
  state.SetItemsProcessed(state.iterations() * n);
  state.counters["grains"] = static_cast<double>(grains);
  state.counters["output_MB"] = static_cast<double>(bytes) / 1e6;
  state.counters["alloc_B_per_px"] = static_cast<double>(extra) / static_cast<double>(n);
  state.counters["alloc_B_per_grain"] = static_cast<double>(extra) / static_cast<double>(grains);
}
BENCHMARK(BM_GrainStatistics)
    ->ArgsProduct({{500, 1000, 2000}, {0, 1}})
    ->ArgNames({"side", "tables"})
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime();

void BM_BoundaryClassesOfSegments(benchmark::State& state) {
  const Segmented& s = MapOfSide(static_cast<int>(state.range(0)));
  const TEBSDMap& map = s.map;
  const TBoundaryClassifier classifier(map);
  const int32_t X = map.XCells, Y = map.YCells;
  const int32_t* g = s.ids.data();
  int64_t segments = 0, tested = 0, related = 0;
  for (auto _ : state) {
    segments = tested = related = 0;
    int64_t i = 0;
    for (int32_t y = 0; y < Y; ++y) {
      for (int32_t x = 0; x < X; ++x, ++i) {
        if (g[i] <= 0) continue;
        for (const bool below : {false, true}) {
          if (below ? y + 1 >= Y : x + 1 >= X) continue;
          const int64_t j = below ? i + X : i + 1;
          if (g[j] <= 0 || g[j] == g[i]) continue;
          const TBoundaryClass c = below ? classifier.Below(i) : classifier.Right(i);
          ++segments;
          tested += c == TBoundaryClass::kHigh || IsTwinOrCoincidence(c);
          related += IsTwinOrCoincidence(c);
        }
      }
    }
    benchmark::DoNotOptimize(related);
  }
  state.SetItemsProcessed(state.iterations() * segments);
  state.counters["segments"] = static_cast<double>(segments);
  state.counters["sigma_tests"] = static_cast<double>(tested);
  state.counters["related"] = static_cast<double>(related);
}
BENCHMARK(BM_BoundaryClassesOfSegments)
    ->Arg(500)
    ->Arg(1000)
    ->Arg(2000)
    ->ArgName("side")
    ->Unit(benchmark::kMillisecond);

void BM_NeighbourMisorientations(benchmark::State& state) {
  TEBSDMap map;
  map.assign(MapOfSide(static_cast<int>(state.range(0))).map);
  for (auto _ : state) {
    map.ComputeNeighbourMisorientations(0);
    benchmark::DoNotOptimize(map.MisL.data());
  }
  state.SetItemsProcessed(state.iterations() * map.Cells());
}
BENCHMARK(BM_NeighbourMisorientations)
    ->Arg(500)
    ->Arg(1000)
    ->Arg(2000)
    ->ArgName("side")
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime();

}  // namespace
