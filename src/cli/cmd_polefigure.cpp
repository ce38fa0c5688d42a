// tavrel-cli polefigure MAP [--phase N|NAME] [--hkl LIST] [--per-grain
//                       [--angle DEG --close DEG]] [--density] [--halfwidth DEG]
//                       [-o FILE] [--data FILE.tsv]
//
// Pole figures of one phase: the poles of each family of planes as points,
// or their density in MUD, drawn as PNG, SVG or PDF; the density grid as a
// table on request.
#include <stdexcept>
#include <string>
#include <vector>

#include "analysis/pole_figure.h"
#include "base/text.h"
#include "cli/cli.h"
#include "picture/pole_figure_picture.h"

namespace tavrel::cli {

// Loads the map of a figure (orientations and phases only) and chooses its
// phase by --phase; shared with ipf-density.
int32_t LoadFigureMap(const Args& args, TEBSDMap& map) {
  // Only orientations and phases are loaded; band contrast is switched off.
  LoadOptions load;
  load.bandContrast = false;  // orientations and phases are all a figure needs
  LoadMap(map, args.positional[0], load);
  // A --phase that names no phase becomes a usage error rather than a runtime error.
  try {
    return analysis::ChoosePhase(map, args.Value("--phase").value_or(""));
  } catch (const std::invalid_argument& e) {
    throw UsageError(e.what());
  }
}

// --halfwidth DEG, shared with ipf-density (radians).
double HalfwidthFromArgs(const Args& args) {
  // The default is 5 degrees; the negated comparisons also reject NaN, so 0.4 fails while 5
  // returns about 0.0873 radians.
  const double deg = args.Number("--halfwidth", 5);
  if (!(deg >= 0.5) || !(deg <= 90))
    throw UsageError("--halfwidth takes degrees from 0.5 to 90, not '" +
                     args.Value("--halfwidth").value_or("") + "'");
  return deg * kDegToRad;
}

// The same --halfwidth description is listed by both figure commands.
Option HalfwidthOption() {
  return {"--halfwidth", "DEG",
          "the half-width of the kernel each pole spreads as, exp(-ln 2 (w / h)^2), in degrees "
          "(0.5 to 90)",
          "5", "--halfwidth 10"};
}

// Shared by both figure commands; with no --phase the phase with the most indexed pixels is used.
Option PhaseOption() {
  return {"--phase", "N|NAME", "the phase shown: its number (from 1) or its name",
          "the phase with the most indexed pixels", "--phase 1"};
}

namespace {

int RunPoleFigure(const Args& args) {
  if (args.positional.size() != 1) throw UsageError("expected one MAP");
  const std::string output = args.Value("-o").value_or("polefigure.png");
  FigureFormat format = FigureFormat::kPng;
  if (!FigureFormatOf(output, format))
    throw UsageError("-o names a .png, .svg or .pdf file, not '" + output + "'");
  analysis::PoleFigureOptions options;
  // A malformed --hkl list becomes a usage error prefixed with the option name.
  if (const auto hkl = args.Value("--hkl")) {
    try {
      options.families = analysis::ParseFamilies(*hkl);
    } catch (const std::invalid_argument& e) {
      throw UsageError(std::string("--hkl: ") + e.what());
    }
  }
  // --data also switches on the density, since the table is the density grid.
  options.density = args.Has("--density") || args.Has("--data");
  options.halfwidth = HalfwidthFromArgs(args);
  const bool perGrain = args.Has("--per-grain");
  // --angle and --close only set grain detection, so without --per-grain they are refused rather
  // than ignored.
  if (!perGrain && (args.Has("--angle") || args.Has("--close")))
    throw UsageError("--angle and --close set the grain detection of --per-grain");
  const double angle = args.Number("--angle", 3) * kDegToRad;
  // The closing angle defaults to 0 degrees, the detection angle to 3.
  const double close = args.Number("--close", 0) * kDegToRad;
  const std::string data = args.Value("--data").value_or("");
  std::vector<std::string> outputs{output};
  if (!data.empty()) outputs.push_back(data);
  RefuseOutputsOntoInputs(outputs, MapInputs(args.positional[0]));

  TEBSDMap map;
  const int32_t phase = LoadFigureMap(args, map);
  const TPhase& p = map.ListPhase[static_cast<size_t>(phase - 1)];
  std::vector<TQuat> means;
  // Starts with one orientation per cell of the chosen phase; --per-grain replaces it below.
  analysis::OrientationSource source{map.G.data(), map.PhaseID.data(), map.Cells(), phase};
  if (perGrain) {
    means = analysis::DetectGrainMeans(map, angle, close, phase);
    // The grain means live in the vector means, declared outside the if, so the pointer stays
    // valid through ComputePoleFigure.
    source = {means.data(), nullptr, static_cast<int64_t>(means.size()), phase};
  }
  analysis::PoleFigure figure;
  try {
    figure = analysis::ComputePoleFigure(source, p, options);
  } catch (const std::invalid_argument& e) {
    throw UsageError(e.what());
  }
  // The figure is told it holds grain means, not pixels.
  figure.perGrain = perGrain;
  if (figure.orientations == 0)
    throw std::runtime_error(PrintableName(map.filename) + ": phase " + p.Name +
                             " has no indexed pixel");
  PoleFigureStyle style;
  style.density = options.density;
  WritePoleFigure(output, format, figure, style);
  if (!data.empty()) WriteOutput(data, analysis::DensityTable(figure));

  Summary("file: " + PrintableName(map.filename));
  Summary("phase: " + std::to_string(phase) + " " + p.Name);
  Summary(std::string(perGrain ? "grains: " : "pixels: ") + std::to_string(figure.orientations));
  for (const auto& f : figure.families) {
    std::string line = "{" + f.family.Indices() + "}: " + std::to_string(f.poles) + " poles";
    if (options.density) {
      char buf[64];
      std::snprintf(buf, sizeof buf, ", max %.2f MUD", f.density.max);
      line += buf;
    } else if (static_cast<int64_t>(f.points.size() / 2) < f.poles) {
      line += ", " + std::to_string(f.points.size() / 2) + " drawn";
    }
    Summary(line);
  }
  Summary("image: " + PrintableName(output));
  if (!data.empty() && data != "-") Summary("data: " + PrintableName(data));
  return 0;
}

const Register reg{
    {"polefigure",
     "MAP",
     "draws pole figures of one phase (equal-area, upper hemisphere): the plane normals of each "
     "family as points, or their density in multiples of a uniform distribution (MUD) with "
     "contour lines; PNG, SVG or PDF, and the density grid as a table",
     {PhaseOption(),
      {"--hkl", "LIST",
       "the families of planes, separated by commas: three indices, or four {hkil} for "
       "hexagonal and trigonal phases, written together, '-' before a negative one, braces "
       "optional",
       "100,110,111 (cubic); 0001,10-10,11-20 (hexagonal, trigonal); 100,010,001 (others)",
       "--hkl \"{0001},10-10,10-12\""},
      {"--per-grain", "", "one orientation per grain (its mean) instead of one per pixel", "",
       "--per-grain"},
      AngleOption(),
      CloseOption(),
      {"--density", "", "draws the density of the poles in MUD instead of the poles", "",
       "--density"},
      HalfwidthOption(),
      {"-o", "FILE.png", "the picture; its extension (.png, .svg or .pdf) chooses the format",
       "polefigure.png", "-o pf.pdf"},
      {"--data", "FILE.tsv",
       "also writes the density as a table: hkl, X, Y (the projection in the sample frame of "
       "the IPF colourings, on a grid of spacing 0.02 inside the unit disc) and mud",
       "", "--data pf.tsv"}},
     RunPoleFigure}};

}  // namespace
}  // namespace tavrel::cli
