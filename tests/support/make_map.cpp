// tavrel-make-map: writes a synthetic map as a TSL .ang file, for
// whole-program runs and load benchmarks.
//
//   tavrel-make-map [--size NX[xNY]] [--step S] [--seed N] [--open] OUT.ang
//
// Square grid, one cubic phase, Voronoi grains of about 330 pixels, small
// in-grain noise, 2% unindexed points; --open adds open boundaries and
// low-angle sub-boundaries. The default 1000 x 1000 map is about 78 MB. The
// file is written row by row, so any size takes a few megabytes of memory.
#include <cstdio>
#include <cstdlib>
#include <exception>
#include <string>
#include <vector>

#include "synthetic_ang.h"
#include "synthetic_map.h"

namespace {

int Usage(int status) {
  std::fprintf(status == 0 ? stdout : stderr,
               "Usage: tavrel-make-map [--size NX[xNY]] [--step S] [--seed N] [--open] OUT.ang\n"
               "Writes a synthetic EBSD map (default 1000x1000, step 0.5) as a TSL .ang file.\n");
  return status;
}

bool ParseCount(const std::string& s, long& v) {
  char* end = nullptr;
  v = std::strtol(s.c_str(), &end, 10);
  return !s.empty() && end && *end == '\0' && v > 0 && v <= 100000;
}

}  // namespace

int main(int argc, char** argv) {
  using namespace tavrel::bench;
  long nx = 1000, ny = 1000;
  double step = 0.5;
  SyntheticOptions options;
  std::string out;
  for (int i = 1; i < argc; ++i) {
    const std::string a = argv[i];
    auto value = [&]() -> std::string {
      if (i + 1 >= argc) std::exit(Usage(2));
      return argv[++i];
    };
    if (a == "--help" || a == "-h") return Usage(0);
    if (a == "--size") {
      const std::string v = value();
      const size_t x = v.find('x');
      if (!ParseCount(v.substr(0, x), nx)) return Usage(2);
      ny = nx;
      if (x != std::string::npos && !ParseCount(v.substr(x + 1), ny)) return Usage(2);
    } else if (a == "--step") {
      step = std::atof(value().c_str());
      if (!(step > 0)) return Usage(2);
    } else if (a == "--seed") {
      options.seed = std::strtoull(value().c_str(), nullptr, 10);
    } else if (a == "--open") {
      options = WithOpenBoundaries(options);
    } else if (!a.empty() && a[0] == '-') {
      return Usage(2);
    } else if (out.empty()) {
      out = a;
    } else {
      return Usage(2);
    }
  }
  if (out.empty()) return Usage(2);
  try {
    // Row by row: a map of 10^8 points (7.8 GB of text) is never held.
    FILE* f = std::fopen(out.c_str(), "wb");
    const auto fail = [&] {
      std::fprintf(stderr, "tavrel-make-map: cannot write %s\n", out.c_str());
      if (f) std::fclose(f);
      return 1;
    };
    if (!f) return fail();
    std::string text = SyntheticAngHeader(static_cast<int32_t>(nx), static_cast<int32_t>(ny), step);
    size_t bytes = 0;
    const auto flush = [&] {
      bytes += text.size();
      const bool ok = std::fwrite(text.data(), 1, text.size(), f) == text.size();
      text.clear();
      return ok;
    };
    SyntheticRows rows(static_cast<int32_t>(nx), static_cast<int32_t>(ny), options);
    std::vector<int32_t> phase(static_cast<size_t>(nx));
    std::vector<tavrel::TEulAng> euler(static_cast<size_t>(nx));
    std::vector<float> iq(static_cast<size_t>(nx));
    uint64_t h = kAngRowSeed;
    for (int32_t y = 0; y < ny; ++y) {
      rows.Row(y, phase.data(), euler.data(), iq.data());
      AppendAngRow(text, y, static_cast<int32_t>(nx), phase.data(), euler.data(), iq.data(), step,
                   h);
      if (text.size() >= (size_t{1} << 20) && !flush()) return fail();
    }
    if (!flush() || std::fclose(f) != 0) {
      f = nullptr;
      return fail();
    }
    std::printf("%s: %ld x %ld points, %zu bytes\n", out.c_str(), nx, ny, bytes);
  } catch (const std::exception& e) {
    std::fprintf(stderr, "tavrel-make-map: %s\n", e.what());
    return 1;
  }
  return 0;
}
