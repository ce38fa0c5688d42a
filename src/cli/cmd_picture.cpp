// tavrel-cli picture MAP -o OUT.png [--color C] [--boundaries B] [--angle DEG]
//                    [--close DEG] [--scale N] [--scalebar] [--key KEY.png]
//
// A PNG picture of the map: orientation (IPF), quality, phase or grain
// colours, grain boundaries over them, a scale bar; the colour keys of its
// phases on request.
#include <cstdio>
#include <string>
#include <vector>

#include "base/text.h"
#include "cli/cli.h"
#include "jobs/picture_job.h"
#include "orientation/quat.h"

namespace tavrel::cli {
namespace {

constexpr int32_t kMaxScale = 256;

int RunPicture(const std::vector<std::string>& argv) {
  const Args args = Parse(
      argv,
      {"-o", "--color", "--boundaries", "--angle", "--close", "--scale", "--key", "--threads"},
      {"--scalebar"});
  ApplyThreads(args);
  if (args.positional.size() != 1) throw UsageError("expected one MAP");
  PictureJob job;
  job.output = args.Value("-o").value_or("");
  if (job.output.empty()) throw UsageError("-o OUT.png is required");
  const std::string color = args.Value("--color").value_or("ipf-z");
  if (!ColoringFromName(color, job.style.coloring))
    throw UsageError("--color takes ipf-x, ipf-y, ipf-z, quality, phase, grains or none, not '" +
                     color + "'");
  const std::string boundaries = args.Value("--boundaries").value_or("none");
  if (!BoundaryModeFromName(boundaries, job.boundaries))
    throw UsageError("--boundaries takes none, all or angle, not '" + boundaries + "'");
  job.MisAngle = args.Number("--angle", 3) * kDegToRad;
  job.MisComplAngle = args.Number("--close", 0) * kDegToRad;
  if (const auto scale = args.Value("--scale")) {
    int32_t n = 0;
    if (!ParseInt(*scale, n) || n < 1 || n > kMaxScale)
      throw UsageError("--scale needs a whole number of pixels per map pixel from 1 to " +
                       std::to_string(kMaxScale) + ", not '" + *scale + "'");
    job.style.cellWidth = n;
  }
  job.style.scaleBar = args.Has("--scalebar");
  job.keyOutput = args.Value("--key").value_or("");
  if (!job.keyOutput.empty() && !IsIpf(job.style.coloring))
    throw UsageError(
        "--key draws the key of the IPF colours: it needs --color ipf-x, ipf-y or ipf-z");

  std::vector<std::string> outputs{job.output};
  if (!job.keyOutput.empty()) outputs.push_back(job.keyOutput);
  RefuseOutputsOntoInputs(outputs, MapInputs(args.positional[0]));

  TEBSDMap map;
  LoadMap(map, args.positional[0], PictureLoadOptions(job, 0));
  const PictureOutcome outcome = RunPicture(map, job, ProgressHandle());
  Console().FinishProgress();
  if (!outcome.done) throw Failed();  // the refusal or detection's message is on stderr

  std::printf("file: %s\n", map.filename.c_str());
  if (outcome.detected) {
    std::printf("grains: %d\n", outcome.grains);
    std::printf("boundary pixels: %lld\n", static_cast<long long>(outcome.boundaryPixels));
  }
  std::printf("image: %s (%d x %d)\n", job.output.c_str(), outcome.width, outcome.height);
  if (!job.keyOutput.empty()) std::printf("key: %s\n", job.keyOutput.c_str());
  return 0;
}

const Register reg{{"picture",
                    "MAP -o OUT.png [--color ipf-x|ipf-y|ipf-z|quality|phase|grains|none] "
                    "[--boundaries none|all|angle] [--angle DEG] [--close DEG] [--scale N] "
                    "[--scalebar] [--key KEY.png]",
                    "draws the map as a PNG: IPF colours (default ipf-z), quality, phases or "
                    "grains, with grain boundaries (detected at --angle, default 3, and --close, "
                    "default 0) in black, or by angle (below 15 degrees white)",
                    RunPicture}};

}  // namespace
}  // namespace tavrel::cli
