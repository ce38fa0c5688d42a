// tavrel-cli convert MAP OUT [--template FILE]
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

int RunConvert(const std::vector<std::string>& argv) {
  const Args args = Parse(argv, {"--template", "--threads"});
  ApplyThreads(args);
  if (args.positional.size() != 2) throw UsageError("expected MAP and OUT");
  const std::string& out = args.positional[1];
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
  std::printf("written: %s\n", Printable(out).c_str());
  return 0;
}

const Register reg{{"convert", "MAP OUT [--template FILE]",
                    "save MAP as OUT: a project (.cpr), a TSL map (.ang, rewriting the map's own "
                    "file or, for a project or a CTF map, the template FILE) or a CTF text file "
                    "(.ctf)",
                    RunConvert}};

}  // namespace
}  // namespace tavrel::cli
