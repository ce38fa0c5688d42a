// Loading text maps: a synthetic 1000 x 1000 map (a few thousand grains,
// small in-grain noise, 2% unindexed points) is written once to a temporary
// .ang file (about 78 MB) and, converted by the CTF writer, to a .ctf file
// (about 55 MB); each is then read with Read (band contrast on, no progress
// handle), neighbour misorientations included. Bytes per second are those of
// the file, so the two formats compare per byte. The *Threads variants load
// on one and on two threads.
#include <benchmark/benchmark.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <map>
#include <stdexcept>
#include <string>
#include <utility>

#include "io/formats.h"
#include "map/ebsd_map.h"
#include "map/map_io.h"
#include "synthetic_ang.h"
#include "synthetic_map.h"

using namespace tavrel;

namespace {

// Files written by this run, removed at exit.
struct TempMaps {
  std::map<std::pair<int, std::string>, std::string> paths;
  ~TempMaps() {
    for (const auto& [key, p] : paths) std::remove(p.c_str());
  }
  // The n x n map as an .ang file, or as a .ctf file saved from it.
  const std::string& Get(int n, const std::string& ext = "ang") {
    auto it = paths.find({n, ext});
    if (it != paths.end()) return it->second;
    const char* dir = std::getenv("TMPDIR");
    const std::string path = std::string(dir && *dir ? dir : "/tmp") + "/tavrel-bench-" +
                             std::to_string(::getpid()) + "-" + std::to_string(n) + "." + ext;
    if (ext == "ctf") {
      TEBSDMap map;
      if (!map.Read(Get(n), 0, true, false) || !map.SaveAs(path, 0))
        throw std::runtime_error("cannot write " + path);
    } else {
      const std::string text = bench::SyntheticAngText(bench::MakeSyntheticMap(n, n, {}));
      FILE* f = std::fopen(path.c_str(), "wb");
      if (!f || std::fwrite(text.data(), 1, text.size(), f) != text.size() || std::fclose(f) != 0)
        throw std::runtime_error("cannot write " + path);
    }
    return paths[{n, ext}] = path;
  }
};

TempMaps& Temp() {
  static TempMaps t;
  return t;
}

void Load(benchmark::State& state, const std::string& ext) {
  const std::string& path = Temp().Get(static_cast<int>(state.range(0)), ext);
  const auto bytes = static_cast<int64_t>(std::filesystem::file_size(path));
  for (auto _ : state) {
    TEBSDMap map;
    if (!map.Read(path, 0, true, false)) state.SkipWithError("Read failed");
    benchmark::DoNotOptimize(map.MisT.data());
  }
  state.SetBytesProcessed(state.iterations() * bytes);
  state.SetItemsProcessed(state.iterations() * state.range(0) * state.range(0));
}

// On a given number of threads (range 1), the map bit for bit the same.
void LoadOn(benchmark::State& state, const std::string& ext) {
  const std::string& path = Temp().Get(static_cast<int>(state.range(0)), ext);
  const auto bytes = static_cast<int64_t>(std::filesystem::file_size(path));
  LoadOptions options;
  options.threads = static_cast<int>(state.range(1));
  for (auto _ : state) {
    TEBSDMap map;
    LoadMapFile(map, path, options);
    benchmark::DoNotOptimize(map.MisT.data());
  }
  state.SetBytesProcessed(state.iterations() * bytes);
  state.SetItemsProcessed(state.iterations() * state.range(0) * state.range(0));
}

void BM_AngLoad(benchmark::State& state) { Load(state, "ang"); }
BENCHMARK(BM_AngLoad)->Arg(250)->Arg(1000)->Unit(benchmark::kMillisecond)->UseRealTime();

// The same map as a CTF file.
void BM_CtfLoad(benchmark::State& state) { Load(state, "ctf"); }
BENCHMARK(BM_CtfLoad)->Arg(250)->Arg(1000)->Unit(benchmark::kMillisecond)->UseRealTime();

void BM_AngLoadThreads(benchmark::State& state) { LoadOn(state, "ang"); }
BENCHMARK(BM_AngLoadThreads)
    ->Args({1000, 1})
    ->Args({1000, 2})
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime();

void BM_CtfLoadThreads(benchmark::State& state) { LoadOn(state, "ctf"); }
BENCHMARK(BM_CtfLoadThreads)
    ->Args({1000, 1})
    ->Args({1000, 2})
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime();

// The neighbour step alone, on the same map once loaded.
void BM_AngNeighbourStep(benchmark::State& state) {
  TEBSDMap map;
  if (!map.Read(Temp().Get(static_cast<int>(state.range(0))), 0, true, false))
    state.SkipWithError("Read failed");
  for (auto _ : state) {
    map.ComputeNeighbourMisorientations(0, static_cast<int>(state.range(1)));
    benchmark::DoNotOptimize(map.MisT.data());
  }
  state.SetItemsProcessed(state.iterations() * state.range(0) * state.range(0));
}
BENCHMARK(BM_AngNeighbourStep)
    ->Args({1000, 1})
    ->Args({1000, 2})
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime();

}  // namespace
