// Pictures of a generated 1000 x 1000 map with open boundaries (one image
// pixel per cell, 1,000,000 pixels): the whole picture job (detection at 3
// and 0 degrees, IPF-Z colours with every boundary, PNG encoding and the
// atomic write of the file), and its parts: drawing the rows alone and
// encoding rows drawn beforehand. BM_Detect/side:1000/close_deg:0
// (bench_detect.cpp) is the detection part on the same map.
#include <benchmark/benchmark.h>
#include <unistd.h>

#include <cstdio>
#include <memory>
#include <string>
#include <vector>

#include "grains/detection.h"
#include "io/png/png_writer.h"
#include "jobs/picture_job.h"
#include "synthetic_map.h"

using namespace tavrel;

namespace {

const TEBSDMap& Map1M() {
  static const std::unique_ptr<TEBSDMap> map = [] {
    auto m = std::make_unique<TEBSDMap>();
    bench::FillMap(*m, bench::MakeSyntheticMap(1000, 1000, bench::WithOpenBoundaries()));
    return m;
  }();
  return *map;
}

std::string TempPng(const char* name) {
  return "/tmp/tavrel_bench_" + std::to_string(::getpid()) + "_" + name + ".png";
}

// range(0): the colouring (Coloring), boundaries all.
void BM_PictureJob(benchmark::State& state) {
  const TEBSDMap& map = Map1M();
  PictureJob job;
  job.style.coloring = static_cast<Coloring>(state.range(0));
  job.boundaries = BoundaryMode::kAll;
  job.output = TempPng("job");
  for (auto _ : state) {
    const PictureOutcome outcome = RunPicture(map, job, 0);
    benchmark::DoNotOptimize(outcome.grains);
  }
  state.SetLabel(std::string(ColoringName(job.style.coloring)));
  state.SetItemsProcessed(state.iterations() * map.Cells());
  std::remove(job.output.c_str());
}
BENCHMARK(BM_PictureJob)
    ->Arg(static_cast<int>(Coloring::kIpfZ))
    ->Arg(static_cast<int>(Coloring::kGrains))
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime();

struct Layers {
  BoundaryLayer layer{Map1M(), BoundaryMode::kAll};
  TGrainID ids;
  Layers() { grains::RunGrainDetection(Map1M(), 0.05235987755982989, 0, ids, layer, layer, 0); }
};
const Layers& Layers1M() {
  static const Layers layers;
  return layers;
}

// Drawing the IPF-Z picture with its boundaries row by row, no encoding.
void BM_PictureRender(benchmark::State& state) {
  const MapPicture picture(Map1M(), {Coloring::kIpfZ, 1, false}, &Layers1M().layer.classes());
  std::vector<uint8_t> row(static_cast<size_t>(picture.width()) * 3);
  for (auto _ : state) {
    RenderCache cache;
    for (int32_t y = 0; y < picture.height(); ++y)
      picture.Render({row.data(), picture.width(), 1, row.size(), y, 0}, cache);
    benchmark::DoNotOptimize(row.data());
  }
  state.SetItemsProcessed(state.iterations() * picture.width() * int64_t{picture.height()});
}
BENCHMARK(BM_PictureRender)->Unit(benchmark::kMillisecond)->UseRealTime();

// Encoding that picture, drawn beforehand, into a PNG file.
void BM_PictureEncode(benchmark::State& state) {
  const RgbImage image =
      MapPicture(Map1M(), {Coloring::kIpfZ, 1, false}, &Layers1M().layer.classes()).RenderAll();
  const std::string path = TempPng("encode");
  for (auto _ : state) WriteImagePng(image, path);
  FILE* f = std::fopen(path.c_str(), "rb");
  std::fseek(f, 0, SEEK_END);
  state.counters["png_bytes"] = static_cast<double>(std::ftell(f));
  std::fclose(f);
  std::remove(path.c_str());
  state.SetItemsProcessed(state.iterations() * image.width * int64_t{image.height});
}
BENCHMARK(BM_PictureEncode)->Unit(benchmark::kMillisecond)->UseRealTime();

}  // namespace
