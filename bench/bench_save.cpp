// Saving a 1000 x 1000 map: the CTF writer (target: under 0.5 s on one
// core) and the ANG writer on a template of the same size.
#include <benchmark/benchmark.h>
#include <unistd.h>

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <random>

#include "base/number_format.h"
#include "synthetic_map.h"

using namespace tavrel;

namespace {

// Built once, on the first call, as a function-local static, and shared by every benchmark of this
// file. The steps are both 0.25, the XSTEP and YSTEP that the ANG template of BM_SaveAng declares,
// so the template and the map describe the same grid.
const TEBSDMap& MillionPixelMap() {
  static const TEBSDMap map = [] {
    TEBSDMap m;
    bench::FillMap(m, bench::MakeSyntheticMap(1000, 1000, {}));
    m.stepX = m.stepY = 0.25;
    return m;
  }();
  return map;
}

// The process id in the name keeps runs started at the same time from writing over each other's
// files in the shared temporary folder.
std::string TempName(const char* name) {
  return (std::filesystem::temp_directory_path() /
          ("tavrel_bench_" + std::to_string(::getpid()) + "_" + name))
      .string();
}

void BM_SaveCtf(benchmark::State& state) {
  TEBSDMap map;
  // SaveAs is called on a non-const map, so each benchmark saves its own copy of the shared const
  // map.
  map.assign(MillionPixelMap());
  const std::string out = TempName("x.ctf");
  for (auto _ : state) {
    if (!map.SaveAs(out, 0)) state.SkipWithError("SaveAs failed");
  }
  // Only the file of the last iteration is left, so its size in millions of bytes is the size of
  // one save.
  state.counters["MB"] = static_cast<double>(std::filesystem::file_size(out)) / 1e6;
  std::filesystem::remove(out);
  state.SetItemsProcessed(state.iterations() * map.Cells());
}
// MinTime(2.0) makes a save of about half a second run several times, so the reported time is an
// average.
BENCHMARK(BM_SaveCtf)->Unit(benchmark::kMillisecond)->MinTime(2.0);

void BM_SaveAng(benchmark::State& state) {
  TEBSDMap map;
  map.assign(MillionPixelMap());
  // A template of the map's size: square grid, one line per cell.
  const std::string templ = TempName("template.ang");
  {
    std::ofstream t(templ, std::ios::binary);
    t << "# Phase 1\n# MaterialName  \tNickel\n"
         "# LatticeConstants      3.524 3.524 3.524  90.000  90.000  90.000\n"
         "# GRID: SqrGrid\n# XSTEP: 0.250000\n# YSTEP: 0.250000\n"
         "# NCOLS_ODD: 1000\n# NCOLS_EVEN: 1000\n# NROWS: 1000\n#\n";
    // Each formatted line is a fixed text plus two 12-character coordinates, well under 160 bytes,
    // so snprintf never cuts one short.
    char line[160];
    for (int y = 0; y < 1000; ++y)
      for (int x = 0; x < 1000; ++x) {
        // x runs fastest, so the 1,000,000 lines come row by row, with coordinates that step by
        // 0.25 as the header says.
        std::snprintf(
            line, sizeof line,
            "  1.00000   2.00000   3.00000 %12.5f %12.5f 1234.5  0.500  1   3000  0.800\n",
            x * 0.25, y * 0.25);
        t << line;
      }
  }
  // The save to an .ang name is measured with the map's filename naming the template just written.
  map.filename = templ;
  const std::string out = TempName("x.ang");
  for (auto _ : state) {
    if (!map.SaveAs(out, 0)) state.SkipWithError("SaveAs failed");
  }
  // Both scratch files are removed once the timing is done.
  std::filesystem::remove(out);
  std::filesystem::remove(templ);
  state.SetItemsProcessed(state.iterations() * map.Cells());
}
BENCHMARK(BM_SaveAng)->Unit(benchmark::kMillisecond)->MinTime(2.0);

// Formats 4096 random angles from 0 to 360 at width 6 into one reused buffer. The buffer has eight
// bytes beyond kMaxFixedChars, and DoNotOptimize keeps each call's result from being dropped.
void BM_FormatFixedWidth(benchmark::State& state) {
  std::mt19937_64 rng(3);
  std::uniform_real_distribution<double> u(0, 360);
  std::vector<double> v(4096);
  for (double& x : v) x = u(rng);
  char buf[kMaxFixedChars + 8];
  for (auto _ : state) {
    for (double x : v) benchmark::DoNotOptimize(AppendFixedWidth(buf, 6, x));
  }
  state.SetItemsProcessed(state.iterations() * static_cast<int64_t>(v.size()));
}
BENCHMARK(BM_FormatFixedWidth);

}  // namespace
