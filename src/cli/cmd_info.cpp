// tavrel-cli info MAP
#include <cstdio>

#include "base/text.h"
#include "cli/cli.h"

namespace tavrel::cli {
namespace {

int RunInfo(const std::vector<std::string>& argv) {
  const Args args = Parse(argv, {"--threads"});
  ApplyThreads(args);
  if (args.positional.size() != 1) throw UsageError("expected one MAP");
  TEBSDMap map;
  LoadMap(map, args.positional[0]);
  const int64_t n = map.Cells();
  int64_t indexed = 0;
  for (int64_t i = 0; i < n; ++i) indexed += map.PhaseID[i] > 0 ? 1 : 0;
  const bool regular = map.grid == GridType::kSquare;
  std::printf("file: %s\n", Printable(map.filename).c_str());
  std::printf("grid: %d x %d (%lld pixels)\n", map.XCells, map.YCells, static_cast<long long>(n));
  std::printf("step: %g x %g\n", map.stepX, map.stepY);
  std::printf("grid type: %s\n", regular ? "square" : "hexagonal");
  if (!regular) std::printf("columns: odd rows %d, even rows %d\n", map.ncol_odd, map.ncol_even);
  std::printf("phases: %zu\n", map.ListPhase.size());
  for (size_t k = 0; k < map.ListPhase.size(); ++k) {
    const TPhase& p = map.ListPhase[k];
    std::printf("  %zu: %s  a=%g b=%g c=%g alpha=%g beta=%g gamma=%g  Laue group %d\n", k + 1,
                Printable(p.Name).c_str(), p.a, p.b, p.c, p.alpha, p.beta, p.gamma, p.LaueGroup);
  }
  std::printf("indexed: %lld of %lld (%.2f%%)\n", static_cast<long long>(indexed),
              static_cast<long long>(n), n > 0 ? 100.0 * static_cast<double>(indexed) / n : 0.0);
  return 0;
}

const Register reg{{"info", "MAP", "grid, steps, grid type, phases and indexed fraction", RunInfo}};

}  // namespace
}  // namespace tavrel::cli
