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

int RunGoCommand(const std::vector<std::string>& argv) {
  const Args args = Parse(argv, {"--angle", "--close", "--threads", "--out-dir"});
  ApplyThreads(args);
  if (args.positional.size() != 1) throw UsageError("expected one MAP");
  const double MisAngle = args.Number("--angle", 3.0) * kDegToRad;
  const double MisComplAngle = args.Number("--close", 0.0) * kDegToRad;

  TEBSDMap map;
  LoadOptions options;
  options.imageQuality = true;  // the grey of the picture of a map with no project
  LoadMap(map, args.positional[0], options);
  // With --out-dir the image of a map with no project goes there.
  const std::string png =
      args.Has("--out-dir")
          ? InOutDir(args, std::filesystem::path(GBImagePath(map)).filename().string())
          : std::string();
  const GoOutcome outcome = RunGo(map, MisAngle, MisComplAngle, ProgressHandle(), png);
  Console().FinishProgress();
  if (!outcome.done) {  // the refusal's or detection's message is on stderr
    if (outcome.detectionFailed)
      std::fprintf(stderr, "tavrel-cli go: %s: grain detection failed: %s; nothing was written\n",
                   Printable(map.filename).c_str(), Printable(outcome.failure).c_str());
    throw Failed();
  }

  std::printf("file: %s\n", Printable(map.filename).c_str());
  std::printf("grains: %d\n", outcome.grains);
  std::printf("boundary edges: %lld\n", static_cast<long long>(outcome.edges));
  if (outcome.PrjID != 0) {
    const size_t points = SubsetPoints(outcome.PrjID, outcome.GBSubsetID).size();
    std::printf("subset: %d \"GB\" in the project\n", outcome.GBSubsetID);
    std::printf("gb_pixels: %zu\n", points);
  } else {
    std::printf("image: %s\n", Printable(outcome.pngPath).c_str());
    std::printf("gb_pixels: %lld\n", static_cast<long long>(outcome.markedPixels));
  }
  return 0;
}

const Register reg{{"go", "MAP [--angle DEG] [--close DEG]",
                    "detect grains and mark their boundary pixels in a new \"GB\" subset of the "
                    "project (a map with no project: in MAP_GB.png); angles default to 3 and 0",
                    RunGoCommand}};

}  // namespace
}  // namespace tavrel::cli
