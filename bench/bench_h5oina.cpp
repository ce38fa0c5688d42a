// Loading an H5OINA file: the synthetic 1000 x 1000 map of bench_project.cpp
// written once as an H5OINA file (gzip-compressed datasets, chunks of 64 Ki
// rows, as the acquisition software writes them) and read with Read (band
// contrast on), neighbour misorientations included. Compare with
// BM_ProjectOpenAndLoadMap, the same map as a project, in the same run.
#include <benchmark/benchmark.h>
#include <hdf5.h>
#include <unistd.h>

#include <cmath>
#include <filesystem>
#include <stdexcept>
#include <string>
#include <vector>

#include "map/ebsd_map.h"
#include "synthetic_map.h"

using namespace tavrel;

namespace {

constexpr int32_t kSide = 1000;

// Creates and fills one dataset of the given rank and dimensions, throwing if creation or writing
// fails; only gzip datasets are chunked and deflated at level 4.
void Write(hid_t loc, const char* name, hid_t type, int rank, const hsize_t* dims, const void* data,
           bool gzip) {
  const hid_t space = H5Screate_simple(rank, dims, nullptr);
  const hid_t plist = H5Pcreate(H5P_DATASET_CREATE);
  if (gzip) {
    // For a million-row Euler column of width 3 this gives chunks of 65536 x 3; a rank-1 call
    // reads only the first entry.
    hsize_t chunk[2] = {std::min<hsize_t>(dims[0], 65536), rank > 1 ? dims[1] : 1};
    H5Pset_chunk(plist, rank, chunk);
    H5Pset_deflate(plist, 4);
  }
  const hid_t set = H5Dcreate2(loc, name, type, space, H5P_DEFAULT, plist, H5P_DEFAULT);
  if (set < 0 || H5Dwrite(set, type, H5S_ALL, H5S_ALL, H5P_DEFAULT, data) < 0)
    throw std::runtime_error(std::string("cannot write ") + name);
  H5Dclose(set);
  H5Pclose(plist);
  H5Sclose(space);
}

// The fixed-length string type is sized to hold the text plus its terminating null, stored as a 1
// x 1 dataset.
void WriteText(hid_t loc, const char* name, const std::string& text) {
  const hid_t type = H5Tcopy(H5T_C_S1);
  H5Tset_size(type, text.size() + 1);
  const hsize_t one[2] = {1, 1};
  Write(loc, name, type, 2, one, text.c_str(), false);
  H5Tclose(type);
}

// Stores v as a 1 x 1 dataset; T has to match the layout of the HDF5 type passed.
template <class T>
void WriteScalar(hid_t loc, const char* name, hid_t type, T v) {
  const hsize_t one[2] = {1, 1};
  Write(loc, name, type, 2, one, &v, false);
}

// Builds the whole file in its constructor, in the temporary directory under a name holding the
// process id, and deletes it in its destructor.
class SyntheticH5oina {
 public:
  SyntheticH5oina() {
    path_ = (std::filesystem::temp_directory_path() /
             ("tavrel-bench-" + std::to_string(::getpid()) + ".h5oina"))
                .string();
    const bench::SyntheticMap s = bench::MakeSyntheticMap(kSide, kSide, {});
    const size_t n = static_cast<size_t>(kSide) * kSide;
    std::vector<uint8_t> phase(n), bc(n), bs(n);
    std::vector<float> euler(3 * n);
    for (size_t i = 0; i < n; ++i) {
      const bool indexed = s.phase[i] > 0;
      phase[i] = static_cast<uint8_t>(s.phase[i]);
      for (int k = 0; k < 3; ++k)
        euler[3 * i + k] = indexed ? static_cast<float>(s.euler[i][k]) : 0.0f;
      // Band contrast is rescaled from quality 0..4000 to 0..255, e.g. quality 4000 becomes 255.
      bc[i] = static_cast<uint8_t>(std::lrint(s.iq[i] * 255 / 4000));
      // Indexed points get band slope 80, unindexed ones 20.
      bs[i] = indexed ? 80 : 20;
    }
    const hid_t f = H5Fcreate(path_.c_str(), H5F_ACC_TRUNC, H5P_DEFAULT, H5P_DEFAULT);
    WriteText(f, "Format Version", "5.0");
    WriteText(f, "Manufacturer", "Oxford Instruments");
    const hid_t lcpl = H5Pcreate(H5P_LINK_CREATE);
    // Lets one H5Gcreate2 call create the missing parent groups of a path such as "1/EBSD/Header".
    H5Pset_create_intermediate_group(lcpl, 1);
    const hid_t header = H5Gcreate2(f, "1/EBSD/Header", lcpl, H5P_DEFAULT, H5P_DEFAULT);
    const hid_t data = H5Gcreate2(f, "1/EBSD/Data", lcpl, H5P_DEFAULT, H5P_DEFAULT);
    const hid_t phase1 = H5Gcreate2(header, "Phases/1", lcpl, H5P_DEFAULT, H5P_DEFAULT);
    WriteScalar(header, "X Cells", H5T_NATIVE_INT32, kSide);
    WriteScalar(header, "Y Cells", H5T_NATIVE_INT32, kSide);
    WriteScalar(header, "X Step", H5T_NATIVE_FLOAT, 0.5f);
    WriteScalar(header, "Y Step", H5T_NATIVE_FLOAT, 0.5f);
    WriteText(phase1, "Phase Name", "Nickel");
    const float dims[3] = {3.524f, 3.524f, 3.524f};
    // Right angles, in radians, for the cubic cell.
    const float angles[3] = {1.5707964f, 1.5707964f, 1.5707964f};
    const hsize_t three[2] = {1, 3};
    Write(phase1, "Lattice Dimensions", H5T_NATIVE_FLOAT, 2, three, dims, false);
    Write(phase1, "Lattice Angles", H5T_NATIVE_FLOAT, 2, three, angles, false);
    WriteScalar(phase1, "Laue Group", H5T_NATIVE_INT32, 11);
    const hsize_t column[2] = {n, 1}, triple[2] = {n, 3};
    Write(data, "Phase", H5T_NATIVE_UINT8, 2, column, phase.data(), true);
    Write(data, "Euler", H5T_NATIVE_FLOAT, 2, triple, euler.data(), true);
    Write(data, "Band Contrast", H5T_NATIVE_UINT8, 2, column, bc.data(), true);
    Write(data, "Band Slope", H5T_NATIVE_UINT8, 2, column, bs.data(), true);
    H5Gclose(phase1);
    H5Gclose(data);
    H5Gclose(header);
    H5Pclose(lcpl);
    H5Fclose(f);
  }
  ~SyntheticH5oina() { std::filesystem::remove(path_); }
  const std::string& path() const { return path_; }

 private:
  std::string path_;
};

void BM_H5oinaLoad(benchmark::State& state) {
  // Static, so the file is written on first use, shared by all iterations, and removed at program
  // exit.
  static const SyntheticH5oina file;
  for (auto _ : state) {
    TEBSDMap map;
    if (!map.Read(file.path(), 0, true, false)) state.SkipWithError("the H5OINA did not load");
    benchmark::DoNotOptimize(map.MisT.data());
  }
  state.SetItemsProcessed(state.iterations() * kSide * kSide);
}
BENCHMARK(BM_H5oinaLoad)->Unit(benchmark::kMillisecond);

}  // namespace
