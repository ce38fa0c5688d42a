// Projects: opening a 1,000,000-point project (header + records into
// columns), and loading it into a map (the library's getters per pixel,
// orientations and neighbour misorientations).
#include <benchmark/benchmark.h>
#include <unistd.h>

#include <cmath>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <string>

#include "io/project/project_library.h"
#include "map/ebsd_map.h"
#include "synthetic_map.h"

using namespace tavrel;

namespace {

constexpr int32_t kSide = 1000;

// A synthetic 1000 x 1000 project written once to a scratch folder, with the
// header and the 25-byte records of the acquisition software's usual layout.
class SyntheticProject {
 public:
  SyntheticProject() {
    dir_ = std::filesystem::temp_directory_path() /
           ("tavrel-bench-project-" + std::to_string(::getpid()));
    std::filesystem::create_directories(dir_);
    path_ = (dir_ / "synthetic.cpr").string();
    const bench::SyntheticMap s = bench::MakeSyntheticMap(kSide, kSide, {});
    std::ofstream(path_, std::ios::binary)
        << "[General]\r\nVersion=5.0\r\nJobMode=RegularGrid\r\n[Job]\r\nGridDistX=0.5\r\n"
           "GridDistY=0.5\r\nxCells="
        << kSide << "\r\nyCells=" << kSide
        << "\r\n[Fields]\r\nCount=9\r\nField1=3\r\nField2=4\r\nField3=5\r\nField4=6\r\n"
           "Field5=7\r\nField6=8\r\nField7=10\r\nField8=11\r\nField9=12\r\n[Phases]\r\n"
           "Count=1\r\n[Phase1]\r\nStructureName=Nickel\r\nReference=\r\nEnabled=True\r\n"
           "a=3.524\r\nb=3.524\r\nc=3.524\r\nalpha=90\r\nbeta=90\r\ngamma=90\r\n"
           "LaueGroup=11\r\nSpaceGroup=225\r\n";
    const size_t n = static_cast<size_t>(kSide) * kSide;
    std::string records(n * 25, '\0');
    for (size_t i = 0; i < n; ++i) {
      char* r = records.data() + i * 25;
      const bool indexed = s.phase[i] > 0;
      r[0] = static_cast<char>(s.phase[i]);
      const float values[4] = {indexed ? static_cast<float>(s.euler[i][0]) : 0.0f,
                               indexed ? static_cast<float>(s.euler[i][1]) : 0.0f,
                               indexed ? static_cast<float>(s.euler[i][2]) : 0.0f,
                               indexed ? 0.4f : 0.0f};
      std::memcpy(r + 1, values, sizeof values);
      r[17] = static_cast<char>(std::lrint(s.iq[i] * 255 / 4000));  // BC
      r[18] = static_cast<char>(indexed ? 80 : 20);                 // BS
      r[19] = static_cast<char>(indexed ? 9 : 0);                   // bands
      r[20] = static_cast<char>(indexed ? 0 : 3);                   // error
    }
    std::ofstream((dir_ / "synthetic.crc").string(), std::ios::binary) << records;
  }
  ~SyntheticProject() {
    std::error_code ec;
    std::filesystem::remove_all(dir_, ec);
  }
  const std::string& path() const { return path_; }

 private:
  std::filesystem::path dir_;
  std::string path_;
};

const SyntheticProject& Project() {
  static const SyntheticProject project;
  return project;
}

void BM_ProjectOpen(benchmark::State& state) {
  const std::string& path = Project().path();
  for (auto _ : state) {
    const int32_t id = PrjOpen(path, 0);
    benchmark::DoNotOptimize(id);
    PrjClose(id);
  }
  state.SetItemsProcessed(state.iterations() * kSide * kSide);
}
BENCHMARK(BM_ProjectOpen)->Unit(benchmark::kMillisecond);

// What the program does with a dropped project: open it, read every pixel
// through the library, build the orientations and the neighbour
// misorientations.
void BM_ProjectOpenAndLoadMap(benchmark::State& state) {
  const std::string& path = Project().path();
  for (auto _ : state) {
    TEBSDMap map;
    if (!map.Read(path, 0, true, false)) state.SkipWithError("the project did not load");
    benchmark::DoNotOptimize(map.MisT.data());
    PrjClose(map.PrjID);
  }
  state.SetItemsProcessed(state.iterations() * kSide * kSide);
}
BENCHMARK(BM_ProjectOpenAndLoadMap)->Unit(benchmark::kMillisecond);

// A project's subsets file of 40,000 subsets (three runs each, with the
// records "GO" writes), read by the first use of the subsets after opening:
// the cost a command that needs them pays (opening alone reads none).
void BM_SubsetsRead40000(benchmark::State& state) {
  constexpr int32_t kSubsets = 40000;
  const std::string& path = Project().path();
  const std::string file = path.substr(0, path.size() - 4) + ".subsets";
  {
    std::string text =
        "[Tavrel Subsets]\nVersion=2\nPoints=" + std::to_string(kSide * kSide) + "\n";
    for (int32_t k = 1; k <= kSubsets; ++k) {
      const int64_t at = (int64_t{k} * 7919) % (int64_t{kSide} * kSide - 100);
      text += "\n[Subset" + std::to_string(k) +
              "]\nName=GB\nDetectionAngle=3\nClosingAngle=0\nProgram=Tavrel\n"
              "Created=2026-12-17T13:40:00Z\nCount=6\nRuns=3\n" +
              std::to_string(at) + " 1\n" + std::to_string(at + 10) + " 2\n" +
              std::to_string(at + 50) + " 3\n";
    }
    std::ofstream(file, std::ios::binary) << text;
  }
  for (auto _ : state) {
    const int32_t id = PrjOpen(path, 0);
    if (SubsetList(id).size() != kSubsets) state.SkipWithError("subsets not read");
    PrjClose(id);
  }
  state.SetItemsProcessed(state.iterations() * kSubsets);
  std::filesystem::remove(file);
}
BENCHMARK(BM_SubsetsRead40000)->Unit(benchmark::kMillisecond);

}  // namespace
