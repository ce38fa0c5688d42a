// The segmentation cleanup against detection, in the same run, on a generated
// map of 1000 x 1000 pixels with open boundaries (synthetic_map.h):
//
// BM_CleanupVsDetection/side: per iteration, on a fresh copy of the map,
// the quality threshold (--min-quality 106 on the band contrast, about 8 per cent
// of the pixels), detection at 3°/0°, then fill, small grains (--min-grain 5)
// and the parent grains (--merge-twins; from the statistics, which `grains`
// computes anyway and which are left out here). Counters: "cleanup_ratio" is
// the time of threshold + fill + small grains + parents over that of
// detection (target: at most 1); "cleanup_B_per_px" the most bytes the
// cleanup steps allocate through operator new at once (alloc_count.h), per
// pixel (target: at most 8).
#include <benchmark/benchmark.h>

#include <algorithm>
#include <chrono>

#include "alloc_count.h"
#include "analysis/grain_statistics.h"
#include "analysis/parent_grains.h"
#include "grains/boundary_marks.h"
#include "grains/cleanup.h"
#include "grains/detection.h"
#include "map/ebsd_map.h"
#include "synthetic_map.h"

using namespace tavrel;

namespace {

double Seconds(std::chrono::steady_clock::time_point a, std::chrono::steady_clock::time_point b) {
  return std::chrono::duration<double>(b - a).count();
}

void BM_CleanupVsDetection(benchmark::State& state) {
  const int side = static_cast<int>(state.range(0));
  static TEBSDMap base;
  if (base.Cells() != static_cast<int64_t>(side) * side)
    bench::FillMap(base, bench::MakeSyntheticMap(side, side, bench::WithOpenBoundaries()));
  const int64_t n = base.Cells();
  grains::TCleanupOptions options;
  options.minQuality = 106;
  options.fill = true;
  options.minGrain = 5;
  options.mergeTwins = true;
  double detectTime = 0, cleanupTime = 0;
  int64_t peak = 0;
  grains::TCleanupStats cleaned;
  int32_t parents = 0;
  for (auto _ : state) {
    state.PauseTiming();
    TEBSDMap map;
    map.assign(base);
    TGrainID ids;
    state.ResumeTiming();
    using Clock = std::chrono::steady_clock;
    int64_t before = bench::ResetPeak();
    const auto t0 = Clock::now();
    cleaned.pixelsThresholded = grains::ApplyQualityThresholds(map, options);
    const auto t1 = Clock::now();
    peak = std::max(peak, bench::PeakBytes() - before);
    TNoCallbacks none;
    grains::TDetectStats detected;
    grains::RunGrainDetection(map, 3 * kDegToRad, 0, ids, none, none, 0, {}, &detected);
    const auto t2 = Clock::now();
    before = bench::ResetPeak();
    grains::CleanSegmentation(map, ids, detected.grains, options, cleaned);
    const auto t3 = Clock::now();
    peak = std::max(peak, bench::PeakBytes() - before);
    state.PauseTiming();
    const analysis::TGrainStatistics stats(map, ids);
    state.ResumeTiming();
    before = bench::ResetPeak();
    const auto t4 = Clock::now();
    const analysis::TParentGrains merged(map, ids, stats);
    const auto t5 = Clock::now();
    peak = std::max(peak, bench::PeakBytes() - before);
    parents = merged.Parents();
    detectTime += Seconds(t1, t2);
    cleanupTime += Seconds(t0, t1) + Seconds(t2, t3) + Seconds(t4, t5);
  }
  state.SetItemsProcessed(state.iterations() * n);
  state.counters["cleanup_ratio"] = cleanupTime / detectTime;
  state.counters["cleanup_ms"] = cleanupTime * 1e3 / static_cast<double>(state.iterations());
  state.counters["detect_ms"] = detectTime * 1e3 / static_cast<double>(state.iterations());
  state.counters["cleanup_B_per_px"] = static_cast<double>(peak) / static_cast<double>(n);
  state.counters["thresholded"] = static_cast<double>(cleaned.pixelsThresholded);
  state.counters["filled"] = static_cast<double>(cleaned.pixelsFilled);
  state.counters["merged_small"] = cleaned.grainsMergedSmall;
  state.counters["grains"] = cleaned.grains;
  state.counters["parents"] = parents;
}
BENCHMARK(BM_CleanupVsDetection)->Arg(1000)->Unit(benchmark::kMillisecond)->Iterations(5);

}  // namespace
