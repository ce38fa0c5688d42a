// tavrel-cli report MAP -o REPORT.html [--angle DEG] [--close DEG]
//                   [cleanup options]
//
// One self-contained HTML page about the map: its orientation map and key,
// grains and boundaries, the misorientation and grain-size distributions,
// the grain statistics and the settings they came from.
#include <string>

#include "cli/cli.h"
#include "jobs/report_job.h"

namespace tavrel::cli {
namespace {

int RunReport(const Args& args) {
  if (args.positional.size() != 1) throw UsageError("expected one MAP");
  ReportJob job;
  job.mapFile = args.positional[0];
  job.settings.angleDeg = args.Number("--angle", 3);
  const TConnectivity connectivity = ConnectivityFromArgs(args, job.settings.angleDeg);
  job.settings.closeDeg = connectivity.closeDeg;
  job.settings.options.connectivity = connectivity.neighbours;
  job.settings.cleanup = CleanupFromArgs(args);
  const std::string output = InOutDir(args, *args.Value("-o"));
  RefuseOutputsOntoInputs({output}, MapInputs(job.mapFile));

  TEBSDMap map;
  job.pixelsThresholded = LoadCleanMap(map, job.mapFile, job.settings.cleanup);
  CheckConnectivity(map, connectivity, "report");
  const std::optional<ReportData> data = ComputeReport(map, job, ProgressHandle());
  Console().FinishProgress();
  if (!data) throw Failed();
  WriteOutput(output, BuildReport(*data));
  Summary(std::to_string(data->stats->Grains()) + " grains");
  if (output != "-") Summary("wrote " + output);
  return 0;
}

const Register reg{
    {"report", "MAP",
     "one self-contained HTML page about the map: orientation map and key, grains and "
     "boundaries, misorientation and grain-size distributions, grain statistics, settings",
     WithCleanupOptions({AngleOption(),
                         CloseOption(),
                         ConnectivityOption(),
                         {"-o", "REPORT.html",
                          "the page ('-' is standard output); it loads nothing from elsewhere", "",
                          "-o report.html", true},
                         OutDirOption()}),
     RunReport}};

}  // namespace
}  // namespace tavrel::cli
