// tavrel-make-map: writes a synthetic map as a TSL .ang file, for
// whole-program runs and load benchmarks.
//
//   tavrel-make-map [--size NX[xNY]] [--step S] [--seed N] [--open] OUT.ang
//
// Square grid, one cubic phase, Voronoi grains of about 330 pixels, small
// in-grain noise, 2% unindexed points; --open adds open boundaries and
// low-angle sub-boundaries. The default 1000 x 1000 map is about 78 MB.
#include <cstdio>
#include <cstdlib>
#include <exception>
#include <string>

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
    const SyntheticMap m =
        MakeSyntheticMap(static_cast<int32_t>(nx), static_cast<int32_t>(ny), options);
    const std::string text = SyntheticAngText(m, step);
    FILE* f = std::fopen(out.c_str(), "wb");
    if (!f || std::fwrite(text.data(), 1, text.size(), f) != text.size() || std::fclose(f) != 0) {
      std::fprintf(stderr, "tavrel-make-map: cannot write %s\n", out.c_str());
      return 1;
    }
    std::printf("%s: %ld x %ld points, %zu bytes\n", out.c_str(), nx, ny, text.size());
  } catch (const std::exception& e) {
    std::fprintf(stderr, "tavrel-make-map: %s\n", e.what());
    return 1;
  }
  return 0;
}
