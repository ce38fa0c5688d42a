// tavrel-cli add-phase MAP CRYFILE -o OUT
// Loads a map, appends the phase that the crystal file describes and saves
// the map as OUT (any format of 'convert'; only a CTF file or a project shows
// the new phase, an ANG file keeps its template's header).
#include <cstdio>

#include "base/text.h"
#include "cli/cli.h"
#include "io/project/project_library.h"
#include "io/project/project_map.h"

namespace tavrel::cli {
namespace {

int RunAddPhase(const std::vector<std::string>& argv) {
  const Args args = Parse(argv, {"-o", "--threads"});
  ApplyThreads(args);
  if (args.positional.size() != 2) throw UsageError("expected MAP and CRYFILE");
  const auto out = args.Value("-o");
  if (!out) throw UsageError("expected -o OUT");
  const std::string& cry = args.positional[1];
  std::vector<std::string> inputs = MapInputs(args.positional[0]);
  inputs.push_back(cry);
  RefuseOutputsOntoInputs(MapOutputs(*out), inputs);
  CheckCrystalFile(cry);  // before the map is loaded
  TEBSDMap map;
  LoadMap(map, args.positional[0]);
  AddPhaseFromCrystalFile(map, cry, AskLaueGroup);
  const TPhase& phase = map.ListPhase.back();
  std::printf("phase %zu: %s, Laue group %d, space group %d\n", map.ListPhase.size(),
              Printable(phase.Name).c_str(), phase.LaueGroup, phase.Spacegroup);
  SaveOptions options;
  options.handle = ProgressHandle();
  SaveMap(map, *out, options);
  std::printf("written: %s\n", Printable(*out).c_str());
  return 0;
}

const Register reg{{"add-phase", "MAP CRYFILE -o OUT",
                    "append the phase of a crystal file (.cry) to MAP and save it as OUT "
                    "(.cpr, .ang or .ctf)",
                    RunAddPhase}};

}  // namespace
}  // namespace tavrel::cli
