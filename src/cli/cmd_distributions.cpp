// tavrel-cli distributions MAP [--angle DEG] [--close DEG] [-o PREFIX]
//                          [--format png|svg|pdf] [cleanup options]
//
// The boundary misorientation angle distribution of each phase against the
// random one of its Laue group, and the grain-size distribution: two TSV
// tables and two plots named after PREFIX.
#include <string>
#include <vector>

#include "cli/cli.h"
#include "jobs/distributions_job.h"

namespace tavrel::cli {
namespace {

// Takes what follows the last '/' and cuts it at its last '.', unless that dot is the first
// character: "data/steel.scan.ang" gives "steel.scan", while ".ang" stays ".ang". Only '/' counts
// as a separator here.
std::string StemOf(const std::string& map) {
  std::string name = map;
  const size_t slash = name.find_last_of('/');
  if (slash != std::string::npos) name = name.substr(slash + 1);
  const size_t dot = name.find_last_of('.');
  if (dot != std::string::npos && dot > 0) name = name.substr(0, dot);
  return name;
}

int RunDistributionsCommand(const Args& args) {
  if (args.positional.size() != 1) throw UsageError("expected one MAP");
  DistributionsJob job;
  job.settings.angleDeg = args.Number("--angle", 3);
  // The connectivity is derived with the angle already in hand, and the closing angle is taken
  // from its result rather than read separately.
  const TConnectivity connectivity = ConnectivityFromArgs(args, job.settings.angleDeg);
  job.settings.closeDeg = connectivity.closeDeg;
  job.settings.options.connectivity = connectivity.neighbours;
  job.settings.cleanup = CleanupFromArgs(args);
  const std::string format = args.Value("--format").value_or("png");
  // A value holding a dot is refused even where FigureFormatOf would take "." + value, so only a
  // bare png, svg or pdf gets through.
  if (!FigureFormatOf("." + format, job.format) || format.find('.') != std::string::npos)
    throw UsageError("--format takes png, svg or pdf, not '" + format + "'");
  // Without -o the prefix is the map's stem, so "data/steel.ang" gives files starting "steel_",
  // placed by InOutDir.
  job.prefix = InOutDir(args, args.Value("-o").value_or(StemOf(args.positional[0])));
  // Standard output cannot stand for four files, so "-" is refused as well as an empty prefix.
  if (job.prefix.empty() || job.prefix == "-")
    throw UsageError("-o needs a prefix for the four files");
  // The file names are checked against the map's inputs before the map is loaded, so a clash costs
  // no loading or detection.
  const std::vector<std::string> outputs = DistributionsOutputs(job);
  RefuseOutputsOntoInputs(outputs, MapInputs(args.positional[0]));

  TEBSDMap map;
  LoadCleanMap(map, args.positional[0], job.settings.cleanup);
  CheckConnectivity(map, connectivity, "distributions");
  const DistributionsOutcome outcome = RunDistributions(map, job, ProgressHandle());
  Console().FinishProgress();
  // The progress line is ended before any summary; a job that did not finish prints no summary and
  // fails the command.
  if (!outcome.done) throw Failed();
  Summary(std::to_string(outcome.grains) + " grains");
  for (const std::string& path : outputs) Summary("wrote " + path);
  return 0;
}

const Register reg{
    {"distributions", "MAP",
     "the misorientation angle distribution of the grain boundaries of each phase, against the "
     "random one of its Laue group, and the grain-size distribution: PREFIX_misorientation.tsv, "
     "PREFIX_grain_size.tsv and their plots",
     WithCleanupOptions(
         {AngleOption(),
          CloseOption(),
          ConnectivityOption(),
          {"-o", "PREFIX",
           "the start of the four files' names: PREFIX_misorientation.tsv, "
           "PREFIX_grain_size.tsv, PREFIX_misorientation.png, PREFIX_grain_size.png",
           "the map's name without its extension", "-o results/steel"},
          {"--format", "png|svg|pdf", "the format of the two plots", "png", "--format svg"},
          OutDirOption()}),
     RunDistributionsCommand}};

}  // namespace
}  // namespace tavrel::cli
