// tavrel-cli convert MAP -o OUT [--template FILE]   (or convert MAP OUT)
// Loads a map and saves it in the format that OUT's last three characters
// name: "cpr" (a project; the map must come from one), "ang" (rewriting an
// ANG template: the map's own file, or --template for a map from a project or
// a CTF file) or "ctf".
#include <cstdio>

#include "base/messages.h"
#include "base/platform.h"
#include "base/text.h"
#include "cli/cli.h"

namespace tavrel::cli {
namespace {

int RunConvert(const Args& args) {
  // OUT may be given as -o OUT or, as before, second.
  const auto dashO = args.Value("-o");
  if (args.positional.size() != (dashO ? 1u : 2u))
    throw UsageError(dashO ? "expected one MAP" : "expected MAP and -o OUT");
  const std::string out = dashO ? *dashO : args.positional[1];
  const auto templ = args.Value("--template");
  std::vector<std::string> inputs = MapInputs(args.positional[0]);
  if (templ) inputs.push_back(*templ);
  RefuseOutputsOntoInputs(MapOutputs(out), inputs);
  TEBSDMap map;
  LoadMap(map, args.positional[0]);
  const bool needsTemplate = NeedsAngTemplate(map);
  const bool toAng = SameText(LastThree(out), "ang");
  SaveOptions options;
  options.handle = ProgressHandle();
  if (templ) {
    if (!needsTemplate || !toAng)
      std::fprintf(stderr,
                   "tavrel-cli convert: --template is only used to write an ANG file from a "
                   "project or a CTF file; ignored\n");
    else
      options.angTemplate = *templ;
  } else if (needsTemplate && toAng) {
    ShowMessage(std::string(messages::kAngTemplateNeeded));
    std::fprintf(stderr, "tavrel-cli convert: give the ANG template with --template FILE\n");
    throw Failed();
  }
  SaveMap(map, out, options);
  Summary("written: " + PrintableName(out));
  return 0;
}

const Register reg{
    {"convert",
     "MAP",
     "saves MAP as OUT in the format of OUT's last three characters: a project (.cpr; the map "
     "must come from one), a TSL map (.ang, rewriting the map's own file or, for a project or "
     "a CTF map, the template FILE) or a CTF text file (.ctf); 'convert MAP OUT' also works",
     {{"-o", "OUT", "the map written (required; OUT given after MAP does the same)", "",
       "-o copy.ctf"},
      {"--template", "FILE",
       "the ANG file whose header and unindexed lines an ANG file of a project or CTF map takes "
       "over",
       "the map's own file", "--template scan.ang"}},
     RunConvert}};

}  // namespace
}  // namespace tavrel::cli
