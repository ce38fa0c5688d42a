// tavrel-cli misorientations MAP -o FILE
//
// One tab-separated row per pixel: index, phase number, and the misorientation
// angles to the left and top neighbours in radians ("%.17g"; -1 where there is
// no comparable pair).
#include <charconv>
#include <string>

#include "base/number_format.h"
#include "cli/cli.h"

namespace tavrel::cli {
namespace {

std::string MisorientationTable(const TEBSDMap& map) {
  const int64_t n = map.Cells();
  std::string out = "index\tphase\tmisL\tmisT\n";
  out.reserve(out.size() + static_cast<size_t>(n) * 56);  // rows are mostly shorter
  // A row takes at most 11 + 12 + 2 * 25 characters.
  char row[96];
  char* const end = row + sizeof row;
  for (int64_t i = 0; i < n; ++i) {
    char* p = std::to_chars(row, end, i).ptr;
    *p++ = '\t';
    p = std::to_chars(p, end, map.PhaseID[i]).ptr;
    *p++ = '\t';
    p = AppendG17(p, map.MisL[i]);
    *p++ = '\t';
    p = AppendG17(p, map.MisT[i]);
    *p++ = '\n';
    out.append(row, static_cast<size_t>(p - row));
  }
  return out;
}

int RunMisorientations(const std::vector<std::string>& argv) {
  const Args args = Parse(argv, {"-o", "--threads"});
  ApplyThreads(args);
  if (args.positional.size() != 1) throw UsageError("expected one MAP");
  const auto output = args.Value("-o");
  if (!output) throw UsageError("-o FILE is required ('-o -' writes to standard output)");
  RefuseOutputsOntoInputs({*output}, MapInputs(args.positional[0]));
  TEBSDMap map;
  LoadMap(map, args.positional[0]);
  WriteOutput(*output, MisorientationTable(map));
  return 0;
}

const Register reg{{"misorientations", "MAP -o FILE",
                    "per-pixel phase and left/top neighbour misorientations (radians, TSV)",
                    RunMisorientations}};

}  // namespace
}  // namespace tavrel::cli
