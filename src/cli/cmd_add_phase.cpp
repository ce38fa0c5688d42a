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

int RunAddPhase(const Args& args) {
  if (args.positional.size() != 2) throw UsageError("expected MAP and CRYFILE");
  const auto out = args.Value("-o");
  const std::string& cry = args.positional[1];
  std::vector<std::string> inputs = MapInputs(args.positional[0]);
  inputs.push_back(cry);
  RefuseOutputsOntoInputs(MapOutputs(*out), inputs);
  CheckCrystalFile(cry);  // before the map is loaded
  TEBSDMap map;
  LoadMap(map, args.positional[0]);
  AddPhaseFromCrystalFile(
      map, cry, [&cry](const std::string& phaseName) { return ResolveLaue(cry, phaseName); });
  const TPhase& phase = map.ListPhase.back();
  Summary("phase " + std::to_string(map.ListPhase.size()) + ": " + PrintableName(phase.Name) +
          ", Laue group " + std::to_string(phase.LaueGroup) + ", space group " +
          std::to_string(phase.Spacegroup));
  SaveOptions options;
  options.handle = ProgressHandle();
  SaveMap(map, *out, options);
  Summary("written: " + PrintableName(*out));
  return 0;
}

const Register reg{{"add-phase",
                    "MAP CRYFILE",
                    "appends the phase of a crystal file (.cry) to MAP and saves it as OUT "
                    "(.cpr, .ang or .ctf, as convert does)",
                    {{"-o", "OUT", "the map written", "", "-o with_phase.cpr", true}},
                    RunAddPhase}};

}  // namespace
}  // namespace tavrel::cli
