// tavrel-cli go MAP [--angle DEG] [--close DEG]
// The job of the desktop program's "GO" without windows: load, detect, and
// mark the boundary pixels in a new "GB" subset of the project, or, for a map
// with no project, in an image saved next to the map.
#include <cstdio>
#include <filesystem>

#include "base/text.h"
#include "cli/cli.h"
#include "io/project/project_library.h"
#include "jobs/go_job.h"
#include "orientation/quat.h"

namespace tavrel::cli {
namespace {

// Says which "GB" subsets the project has already and the number the new one
// is to get (another process adding one first may change it; the summary
// gives the final number).
void NoteEarlierGB(int32_t PrjID) {
  const std::vector<SubsetInfo> list = SubsetList(PrjID);
  std::string numbers;
  int32_t count = 0;
  for (const SubsetInfo& s : list) {
    if (s.name != "GB") continue;
    numbers += (numbers.empty() ? "" : ", ") + std::to_string(s.number);
    ++count;
  }
  if (count == 0) return;
  const int64_t next = int64_t{list.back().number} + 1;
  Note("go", std::string("the project has ") + (count == 1 ? "a \"GB\" subset" : "\"GB\" subsets") +
                 " already (number " + numbers + "); the new one is number " +
                 std::to_string(next) + " ('tavrel-cli subsets PROJECT --remove N' removes one)");
}

int RunGoCommand(const Args& args) {
  if (args.positional.size() != 1) throw UsageError("expected one MAP");
  const double MisAngle = args.Number("--angle", 3.0) * kDegToRad;
  const double MisComplAngle = args.Number("--close", 0.0) * kDegToRad;

  std::string image = args.Value("-o").value_or("");
  if (image == "-") throw UsageError("-o takes a file name: the image is a PNG");
  // With --out-dir the image of a map with no project goes there, under its
  // own name or that of -o.
  if (args.Has("--out-dir") && !SameText(LastThree(args.positional[0]), "cpr"))
    image = InOutDir(
        args, image.empty()
                  ? GBImagePath(std::filesystem::path(args.positional[0]).filename().string())
                  : image);
  if (!image.empty()) {
    if (SameText(LastThree(args.positional[0]), "cpr"))
      throw UsageError(
          "-o names the image of a map with no project; a project's \"GB\" subset "
          "goes to its subsets file");
    RefuseOutputsOntoInputs({image}, MapInputs(args.positional[0]));
  }

  TEBSDMap map;
  LoadOptions options;
  options.imageQuality = true;  // the grey of the picture of a map with no project
  LoadMap(map, args.positional[0], options);
  if (map.PrjID != 0) NoteEarlierGB(map.PrjID);
  const GoOutcome outcome = RunGo(map, MisAngle, MisComplAngle, ProgressHandle(), image);
  Console().FinishProgress();
  if (!outcome.done) {  // the refusal's or detection's message is on stderr
    if (outcome.detectionFailed)
      std::fprintf(stderr, "tavrel-cli go: %s: grain detection failed: %s; nothing was written\n",
                   Printable(map.filename).c_str(), Printable(outcome.failure).c_str());
    throw Failed();
  }

  Summary("file: " + PrintableName(map.filename));
  Summary("grains: " + std::to_string(outcome.grains));
  Summary("boundary edges: " + std::to_string(outcome.edges));
  if (outcome.PrjID != 0) {
    const size_t points = SubsetPoints(outcome.PrjID, outcome.GBSubsetID).size();
    Summary("subset: " + std::to_string(outcome.GBSubsetID) + " \"GB\" in the project");
    Summary("gb_pixels: " + std::to_string(points));
    Summary("written: " + PrintableName(PrjFileNames(map.filename).back()));
  } else {
    Summary("image: " + PrintableName(outcome.pngPath));
    Summary("gb_pixels: " + std::to_string(outcome.markedPixels));
    Summary("written: " + PrintableName(outcome.pngPath));
  }
  return 0;
}

const Register reg{{"go",
                    "MAP...",
                    "detects grains and marks both pixels of every boundary in a new \"GB\" "
                    "subset of the project, with the angles, program version and time it was "
                    "made with; a map with no project gets MAP_GB.png instead (boundaries white "
                    "over the pattern quality); prints every file it wrote",
                    {AngleOption(),
                     CloseOption(),
                     {"-o", "FILE.png",
                      "where the image of a map with no project goes (a project's subset goes "
                      "to its subsets file)",
                      "MAP_GB.png, next to MAP", "-o boundaries.png"},
                     OutDirOption()},
                    RunGoCommand}};

}  // namespace
}  // namespace tavrel::cli
