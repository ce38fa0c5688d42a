// tavrel-cli picture MAP -o OUT.png|.svg|.pdf [--color C] [--boundaries B]
//                    [--angle DEG] [--close DEG] [--scale N] [--line-width PX]
//                    [--scalebar] [--no-legend] [--key KEY.png]
//
// A picture of the map: orientation (IPF), quality, phase or grain colours,
// grain boundaries as lines over them, the keys and legends beside it, a
// scale bar under it; the colour keys of its phases on request.
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "base/text.h"
#include "cli/cli.h"
#include "jobs/picture_job.h"
#include "orientation/quat.h"

namespace tavrel::cli {
namespace {

// The largest --scale accepted, in image pixels per map pixel.
constexpr int32_t kMaxScale = 256;

int RunPicture(const Args& args) {
  if (args.positional.size() != 1) throw UsageError("expected one MAP");
  PictureJob job;
  job.output = *args.Value("-o");
  FigureFormat format = FigureFormat::kPng;
  // Each of -o and --key, when given, must name a .png, .svg or .pdf file.
  for (const char* option : {"-o", "--key"})
    if (const auto path = args.Value(option); path && !FigureFormatOf(*path, format))
      throw UsageError(std::string(option) + " names a .png, .svg or .pdf file, not '" + *path +
                       "'");
  const std::string color = args.Value("--color").value_or("ipf-z");
  // "parents" is not a colouring name of its own: it is drawn as grains, with twins merged below.
  job.colorParents = color == "parents";
  if (!ColoringFromName(job.colorParents ? "grains" : color, job.style.coloring))
    throw UsageError(
        "--color takes ipf-x, ipf-y, ipf-z, quality, phase, grains, parents or none, not '" +
        color + "'");
  job.cleanup = CleanupFromArgs(args);
  // Parent grains need twins merged; the OR keeps a --merge-twins the user already asked for.
  job.cleanup.mergeTwins = job.cleanup.mergeTwins || job.colorParents;
  const std::string boundaries = args.Value("--boundaries").value_or("none");
  if (!BoundaryModeFromName(boundaries, job.boundaries))
    throw UsageError("--boundaries takes none, all or angle, not '" + boundaries + "'");
  // --angle defaults to 3 degrees; the same degree value also goes to ConnectivityFromArgs, which
  // returns the closing angle and the neighbour rule.
  job.MisAngle = args.Number("--angle", 3) * kDegToRad;
  const TConnectivity connectivity = ConnectivityFromArgs(args, args.Number("--angle", 3));
  job.MisComplAngle = connectivity.closeDeg * kDegToRad;
  job.connectivity = connectivity.neighbours;
  // --scale must be a whole number from 1 to kMaxScale; with no --scale, cellWidth keeps the value
  // PictureJob starts with.
  if (const auto scale = args.Value("--scale")) {
    int32_t n = 0;
    if (!ParseInt(*scale, n) || n < 1 || n > kMaxScale)
      throw UsageError("--scale needs a whole number of pixels per map pixel from 1 to " +
                       std::to_string(kMaxScale) + ", not '" + *scale + "'");
    job.style.cellWidth = n;
  }
  if (const auto width = args.Value("--line-width")) {
    char* end = nullptr;
    const double px = std::strtod(width->c_str(), &end);
    // strtod must use the whole string, so "2px" fails; the negated comparisons also reject NaN,
    // so only 0 < px <= 64 passes.
    if (width->empty() || *end != '\0' || !(px > 0) || !(px <= 64))
      throw UsageError("--line-width needs a number of pixels above 0 and at most 64, not '" +
                       *width + "'");
    job.lineWidth = px;
  }
  job.style.scaleBar = args.Has("--scalebar");
  job.legends = !args.Has("--no-legend");
  job.keyOutput = args.Value("--key").value_or("");
  // The key is only drawn for IPF colours.
  if (!job.keyOutput.empty() && !IsIpf(job.style.coloring))
    throw UsageError(
        "--key draws the key of the IPF colours: it needs --color ipf-x, ipf-y or ipf-z");

  std::vector<std::string> outputs{job.output};
  if (!job.keyOutput.empty()) outputs.push_back(job.keyOutput);
  // The picture and the key are both checked against the map's input files.
  RefuseOutputsOntoInputs(outputs, MapInputs(args.positional[0]));

  TEBSDMap map;
  LoadCleanMap(map, args.positional[0], job.cleanup, PictureLoadOptions(job, 0));
  // Connectivity is checked only when grains are detected, for grain colours or boundaries.
  if (job.style.coloring == Coloring::kGrains || job.boundaries != BoundaryMode::kNone)
    CheckConnectivity(map, connectivity, "picture");
  const PictureOutcome outcome = RunPicture(map, job, ProgressHandle());
  Console().FinishProgress();
  // A failed job has already printed its reason on stderr, so Failed carries no message.
  if (!outcome.done) throw Failed();  // the refusal or detection's message is on stderr

  Summary("file: " + PrintableName(map.filename));
  // Grain, parent and boundary counts exist only when grains were detected.
  if (outcome.detected) {
    Summary("grains: " + std::to_string(outcome.grains));
    if (job.colorParents) Summary("parents: " + std::to_string(outcome.parents));
    Summary("boundary pixels: " + std::to_string(outcome.boundaryPixels));
  }
  Summary("image: " + PrintableName(job.output) + " (" + std::to_string(outcome.width) + " x " +
          std::to_string(outcome.height) + ")");
  if (!job.keyOutput.empty()) Summary("key: " + PrintableName(job.keyOutput));
  return 0;
}

const Register reg{
    {"picture", "MAP...",
     "draws the map as PNG, SVG or PDF: orientation (IPF), quality, phase or grain colours, with "
     "grain boundaries as lines over them, its keys and legends beside it and a scale bar on "
     "request",
     WithCleanupOptions(
         {{"-o", "OUT.png", "the picture; its extension (.png, .svg or .pdf) chooses the format",
           "", "-o map.pdf", true},
          {"--color", "ipf-x|ipf-y|ipf-z|quality|phase|grains|parents|none",
           "the colouring: the crystal direction along a sample axis (IPF), the pattern quality in "
           "grey, one colour per phase, one per grain, one per parent grain (twins merged, as "
           "--merge-twins), or black",
           "ipf-z", "--color quality"},
          {"--boundaries", "none|all|angle",
           "grain boundaries drawn as lines between the cells: none, all in black, or by class "
           "(below 15 degrees white, 15 and above black, Sigma 3 red, Sigma 9 blue, {10-12} twin "
           "yellow; the light and coloured lines on a black casing)",
           "none", "--boundaries all"},
          AngleOption(),
          CloseOption(),
          ConnectivityOption(),
          {"--scale", "N", "image pixels per map pixel across, 1 to 256",
           "the smallest N, at most 16, that makes the picture 1000 pixels wide (at least 2 on a "
           "hexagonal grid)",
           "--scale 4"},
          {"--line-width", "PX", "the width of boundary lines in image pixels, whatever the scale",
           "1", "--line-width 2"},
          {"--scalebar", "", "adds a scale bar and its length under the map", "", "--scalebar"},
          {"--no-legend", "",
           "draws the map alone: no IPF key, phase legend or boundary legend beside it", "",
           "--no-legend"},
          {"--key", "KEY.png",
           "also writes the IPF colour key of each Laue group of the map's phases (.png, .svg or "
           ".pdf)",
           "", "--key key.svg"}}),
     RunPicture}};

}  // namespace
}  // namespace tavrel::cli
