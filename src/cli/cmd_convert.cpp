// tavrel-cli convert MAP -o OUT [--template FILE] [--to-square]   (or convert MAP OUT)
// Loads a map and saves it in the format that OUT's last three characters
// name: "cpr" (a project; the map must come from one), "ang" (rewriting an
// ANG template: the map's own file, or --template for a map from a project or
// a CTF file) or "ctf". A map on a hexagonal grid goes to a CTF file or a
// project only resampled onto a square grid (--to-square). What the target
// cannot hold of the map, and the fixed values it gets in place of columns
// the map lacks, are told on stderr.
#include <cstdio>
#include <string>
#include <vector>

#include "base/messages.h"
#include "base/number_format.h"
#include "base/platform.h"
#include "base/text.h"
#include "cli/cli.h"
#include "map/square_resample.h"

namespace tavrel::cli {
namespace {

// "A", "A and B", "A, B and C".
std::string Listed(const std::vector<std::string>& names) {
  std::string text;
  for (size_t k = 0; k < names.size(); ++k)
    text += (k == 0 ? "" : k + 1 == names.size() ? " and " : ", ") + names[k];
  return text;
}

bool Among(const std::string& name, std::initializer_list<const char*> names) {
  for (const char* n : names)
    if (SameText(name, n)) return true;
  return false;
}

// One line per kind of what the target does not carry of the map: its
// per-point columns that the format has no place for, and the columns the
// format has that the map does not hold, written as fixed values.
void TellWhatIsLost(const TEBSDMap& map, const std::string& out, bool toCtf, bool toAng,
                    bool fromTemplate) {
  std::vector<std::string> lost;
  std::string where;
  if (toCtf) {
    where = "a CTF file";
    for (const std::string& c : map.SourceColumns)
      if (!Among(c, {"MAD", "BC", "BS", "Bands", "Error"})) lost.push_back(c);
  } else if (toAng && fromTemplate) {
    where =
        "an ANG file written from a template (its IQ, CI, SEM signal and Fit are the "
        "template's)";
    lost = map.SourceColumns;
  }
  if (!lost.empty())
    Note("convert", Listed(lost) + (lost.size() == 1 ? " is" : " are") + " not kept in " + where);
  if (!toCtf) return;
  const int64_t n = map.Cells();
  std::vector<std::string> fixed;
  auto check = [&](const auto& column, const char* name) {
    if (static_cast<int64_t>(column.size()) < n) fixed.emplace_back(name);
  };
  check(map.Bands, "Bands 8");
  check(map.Error, "Error 0");
  check(map.MAD, "MAD 0.0001");
  check(map.BC, "BC 0");
  check(map.BS, "BS 0");
  if (n > 0 && !fixed.empty())
    Note("convert",
         PrintableName(out) + " gets fixed values where the map holds none: " + Listed(fixed));
}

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
  const bool toAng = SameText(LastThree(out), "ang");
  const bool toCtf = SameText(LastThree(out), "ctf");
  const bool toProject = SameText(LastThree(out), "cpr");
  // A CTF file carries MAD, Bands, Error, BC and BS: they are read only for
  // one. (A project is written over the records of the project it came
  // from, which keep theirs.)
  LoadOptions load;
  if (toCtf) RequestCtfColumns(load);
  TEBSDMap map;
  LoadMap(map, args.positional[0], load);
  if (args.Has("--to-square")) {
    if (map.grid != GridType::kHexagonal) {
      Note("convert", PrintableName(args.positional[0]) +
                          " is on a square grid already: --to-square changes nothing");
    } else if (!toCtf && !toProject) {
      Note("convert",
           "--to-square is for CTF files and projects (an ANG file keeps the "
           "grid of its template); ignored");
    } else {
      const int32_t hx = map.XCells, hy = map.YCells;
      map = ResampledToSquare(map);
      Note("convert",
           PrintableName(args.positional[0]) + ": the hexagonal grid of " + std::to_string(hx) +
               " x " + std::to_string(hy) + " cells is resampled onto a square grid of " +
               std::to_string(map.XCells) + " x " + std::to_string(map.YCells) + " cells at step " +
               FormatStep(map.stepX) +
               ": each square cell takes the values of the nearest measured hexagonal cell, so "
               "the square map is resampled, not measured (boundaries move by up to half a "
               "step, some cells are repeated and others left out)");
    }
  }
  const bool needsTemplate = NeedsAngTemplate(map);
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
  if (map.grid != GridType::kHexagonal || !(toCtf || toProject))
    TellWhatIsLost(map, out, toCtf, toAng, !options.angTemplate.empty());
  SaveMap(map, out, options);
  Summary("written: " + PrintableName(out));
  return 0;
}

const Register reg{
    {"convert",
     "MAP",
     "saves MAP as OUT in the format of OUT's last three characters: a project (.cpr; the map "
     "must come from one), a TSL map (.ang, rewriting the map's own file or, for a project or "
     "a CTF map, the template FILE) or a CTF text file (.ctf); 'convert MAP OUT' also works. "
     "A CTF file carries the map's MAD, Bands, Error, BC and BS and its acquisition values "
     "where the source holds them; what the target cannot hold is told on stderr",
     {{"-o", "OUT", "the map written (required; OUT given after MAP does the same)", "",
       "-o copy.ctf"},
      {"--template", "FILE",
       "the ANG file whose header and unindexed lines an ANG file of a project or CTF map takes "
       "over",
       "the map's own file", "--template scan.ang"},
      {"--to-square", "",
       "resample a map on a hexagonal grid onto a square grid of step stepX, for a CTF file or "
       "a project (which know square grids only): each square cell takes the values of the "
       "nearest measured hexagonal cell (the first cell centre is the origin), so the result "
       "is resampled, not measured",
       "", "--to-square"}},
     RunConvert}};

}  // namespace
}  // namespace tavrel::cli
