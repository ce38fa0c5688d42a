// tavrel-cli ipf-density MAP --dir x|y|z [--phase N|NAME] [--halfwidth DEG]
//                        [-o FILE] [--data FILE.tsv]
//
// The density of the crystal directions along one sample axis, in MUD, drawn
// in the fundamental sector of the phase's IPF key.
#include <stdexcept>
#include <string>

#include "analysis/pole_figure.h"
#include "base/text.h"
#include "cli/cli.h"
#include "picture/pole_figure_picture.h"

namespace tavrel::cli {

// These four are defined in cmd_polefigure.cpp and shared by both figure commands.
double HalfwidthFromArgs(const Args& args);
int32_t LoadFigureMap(const Args& args, TEBSDMap& map);
Option HalfwidthOption();
Option PhaseOption();

namespace {

int RunIpfDensity(const Args& args) {
  if (args.positional.size() != 1) throw UsageError("expected one MAP");
  // With no --dir the z axis is used; only x, y and z map to a unit sample axis, and anything else
  // is a usage error.
  const std::string dir = args.Value("--dir").value_or("z");
  TVec3 d;
  if (dir == "x") {
    d = {1, 0, 0};
  } else if (dir == "y") {
    d = {0, 1, 0};
  } else if (dir == "z") {
    d = {0, 0, 1};
  } else {
    throw UsageError("--dir takes x, y or z, not '" + dir + "'");
  }
  const std::string output = args.Value("-o").value_or("ipf-density.png");
  FigureFormat format = FigureFormat::kPng;
  // The format comes from the extension of -o and is checked before the map is loaded.
  if (!FigureFormatOf(output, format))
    throw UsageError("-o names a .png, .svg or .pdf file, not '" + output + "'");
  const double halfwidth = HalfwidthFromArgs(args);
  const std::string data = args.Value("--data").value_or("");
  std::vector<std::string> outputs{output};
  // --data is optional; when given it is checked against the inputs together with the image.
  if (!data.empty()) outputs.push_back(data);
  RefuseOutputsOntoInputs(outputs, MapInputs(args.positional[0]));

  TEBSDMap map;
  const int32_t phase = LoadFigureMap(args, map);
  // Phases are numbered from 1, so phase N is ListPhase[N - 1].
  const TPhase& p = map.ListPhase[static_cast<size_t>(phase - 1)];
  // Every cell of the map is offered, with the chosen phase number passed along beside the phase
  // IDs.
  const analysis::OrientationSource source{map.G.data(), map.PhaseID.data(), map.Cells(), phase};
  const analysis::IpfDensity density = analysis::ComputeIpfDensity(source, p, d, halfwidth);
  // A phase with no indexed pixel gives no density, so this fails before any file is written.
  if (density.orientations == 0)
    throw std::runtime_error(PrintableName(map.filename) + ": phase " + p.Name +
                             " has no indexed pixel");
  WriteIpfDensity(output, format, density);
  if (!data.empty()) WriteOutput(data, analysis::IpfDensityTable(density));
  char max[64];
  // The maximum density is shown with two decimals, in MUD.
  std::snprintf(max, sizeof max, "%.2f", density.max);
  Summary("file: " + PrintableName(map.filename));
  Summary("phase: " + std::to_string(phase) + " " + p.Name);
  Summary("pixels: " + std::to_string(density.orientations));
  Summary("max: " + std::string(max) + " MUD");
  Summary("image: " + PrintableName(output));
  // A data path of "-" is standard output, so no file name is reported for it.
  if (!data.empty() && data != "-") Summary("data: " + PrintableName(data));
  return 0;
}

const Register reg{
    {"ipf-density",
     "MAP",
     "draws the inverse pole figure density of one sample axis: the crystal directions along "
     "it, in multiples of a uniform distribution (MUD), in the fundamental sector of the "
     "phase's IPF key, with contour lines; PNG, SVG or PDF, and the grid as a table",
     {{"--dir", "x|y|z", "the sample axis, as the ipf-x, ipf-y and ipf-z colourings take it", "z",
       "--dir x"},
      PhaseOption(),
      HalfwidthOption(),
      {"-o", "FILE.png", "the picture; its extension (.png, .svg or .pdf) chooses the format",
       "ipf-density.png", "-o ipf.svg"},
      {"--data", "FILE.tsv",
       "also writes the density as a table: h, k, l (the unit crystal direction in the "
       "Cartesian crystal frame) and mud, at the nodes of a grid of spacing 0.01 of the "
       "stereographic plane inside the sector",
       "", "--data ipf.tsv"}},
     RunIpfDensity}};

}  // namespace
}  // namespace tavrel::cli
