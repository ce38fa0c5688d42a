// tavrel-cli grains MAP [--angle DEG] [--close DEG] [-o GRAINS.csv]
//                       [--boundaries BOUNDARIES.csv] [--summary SUMMARY.json]
//                       [--kam KAM.tsv] [--kam-max DEG] [--min-pixels N]
//                       [--exclude-edge]
//
// Grain and boundary statistics of the grains "GO" detects. Each table goes
// to its file ("-": standard output); with none asked for, the grain table
// goes to standard output; no two tables share a destination. Files replace
// their targets only once every table has been written.
#include <cmath>
#include <cstdio>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "base/atomic_file.h"
#include "cli/cli.h"
#include "jobs/grain_stats_job.h"

namespace tavrel::cli {
namespace {

// One table's destination: a file written atomically, or standard output.
class Output final : public TTextSink {
 public:
  // A path of "-" leaves file_ empty, which sends every write to standard output; any other path
  // gets an AtomicFile, which replaces its target only on Commit.
  explicit Output(const std::string& path) {
    if (path != "-") file_ = std::make_unique<AtomicFile>(path);
  }
  // A short fwrite throws, so a closed or full standard output ends the run rather than leaving a
  // table cut short.
  void Write(std::string_view text) override {
    if (file_) {
      file_->Write(text);
    } else if (std::fwrite(text.data(), 1, text.size(), stdout) != text.size()) {
      throw std::runtime_error("cannot write to standard output");
    }
  }
  // Finish is called on every output before any Commit, so a failure while finishing one file
  // throws before any target is replaced.
  void Finish() {
    if (file_) {
      file_->Finish();
    } else {
      std::fflush(stdout);
    }
  }
  // Standard output has nothing to commit: its text went out as it was written.
  void Commit() {
    if (file_) file_->Commit();
  }

 private:
  // Null exactly when the destination is standard output.
  std::unique_ptr<AtomicFile> file_;
};

int RunGrains(const Args& args) {
  if (args.positional.size() != 1) throw UsageError("expected one MAP");
  analysis::TSummarySettings settings;
  settings.angleDeg = args.Number("--angle", 3);
  const TConnectivity connectivity = ConnectivityFromArgs(args, settings.angleDeg);
  settings.closeDeg = connectivity.closeDeg;
  settings.options.connectivity = connectivity.neighbours;
  settings.options.kamMaxDeg = args.Number("--kam-max", 5);
  const double minPixels = args.Number("--min-pixels", 1);
  // Read as a double so that 2.5, -1, values past the int32 range and NaN (which fails every
  // comparison) are all refused; the default 1 passes, so the message runs only when the option
  // was given and Value holds it.
  if (!(minPixels >= 0 && minPixels <= 2147483647.0 && std::floor(minPixels) == minPixels))
    throw UsageError("option --min-pixels needs a whole number of pixels, not '" +
                     *args.Value("--min-pixels") + "'");
  settings.options.minPixels = static_cast<int64_t>(minPixels);
  settings.options.excludeEdge = args.Has("--exclude-edge");
  settings.cleanup = CleanupFromArgs(args);

  std::optional<std::string> grainsPath = args.Value("-o");
  auto boundariesPath = args.Value("--boundaries");
  auto summaryPath = args.Value("--summary");
  auto kamPath = args.Value("--kam");
  auto parentsPath = args.Value("--parents");
  // Parent grains come only from merged twins, so --parents without --merge-twins is refused
  // before anything is loaded.
  if (parentsPath && !settings.cleanup.mergeTwins)
    throw UsageError("--parents writes the parent grains of --merge-twins: give both");
  // With no table named at all, the grain table goes to standard output.
  if (!grainsPath && !boundariesPath && !summaryPath && !kamPath && !parentsPath) grainsPath = "-";
  for (std::optional<std::string>* path :
       {&grainsPath, &boundariesPath, &summaryPath, &kamPath, &parentsPath})
    if (*path) **path = InOutDir(args, **path);
  std::vector<std::string> paths;
  // Every destination taken, "-" included, is checked against the map's inputs before the map is
  // loaded.
  for (const auto& path : {grainsPath, boundariesPath, summaryPath, kamPath, parentsPath})
    if (path) paths.push_back(*path);
  RefuseOutputsOntoInputs(paths, MapInputs(args.positional[0]));

  TEBSDMap map;
  LoadCleanMap(map, args.positional[0], settings.cleanup);
  CheckConnectivity(map, connectivity, "grains");

  // outputs owns the sinks for the whole run; open gives a null sink for a table that was not
  // asked for.
  std::vector<std::unique_ptr<Output>> outputs;
  auto open = [&](const std::optional<std::string>& path) -> TTextSink* {
    if (!path) return nullptr;
    outputs.push_back(std::make_unique<Output>(*path));
    return outputs.back().get();
  };
  TGrainStatsOutputs sinks;
  sinks.grains = open(grainsPath);
  sinks.boundaries = open(boundariesPath);
  sinks.summary = open(summaryPath);
  sinks.kam = open(kamPath);
  sinks.parents = open(parentsPath);

  // An empty result means the statistics failed; its message is already on stderr, and no output
  // is finished or committed.
  const bool done = RunGrainStatistics(map, settings, sinks, ProgressHandle()).has_value();
  Console().FinishProgress();
  if (!done) throw Failed();  // the message is on stderr
  // All outputs are finished before any is committed, so files replace their targets only once
  // every table has been written; a throw while finishing leaves all targets as they were.
  for (auto& o : outputs) o->Finish();
  for (auto& o : outputs) o->Commit();
  return 0;
}

const Register reg{
    {"grains", "MAP...",
     "grain and boundary statistics of the grains \"GO\" detects: grain table, boundary "
     "segments, summary, KAM; with no table asked for, the grain table goes to standard output",
     WithCleanupOptions(
         {AngleOption(),
          CloseOption(),
          ConnectivityOption(),
          {"-o", "GRAINS.csv", "the grain table (CSV, one row per grain); '-' is standard output",
           "", "-o grains.csv"},
          {"--boundaries", "BOUNDARIES.csv", "the boundary segments (CSV, one row per pixel pair)",
           "", "--boundaries boundaries.csv"},
          {"--summary", "SUMMARY.json", "the summary per phase and in total (JSON)", "",
           "--summary summary.json"},
          {"--kam", "KAM.tsv", "the kernel average misorientation of each pixel (TSV)", "",
           "--kam kam.tsv"},
          {"--kam-max", "DEG", "misorientations above it are left out of the KAM", "5",
           "--kam-max 2"},
          {"--min-pixels", "N",
           "grains with fewer pixels are left out of the summary's size figures", "1",
           "--min-pixels 10"},
          {"--exclude-edge", "", "grains touching the map's edge are left out of them too", "",
           "--exclude-edge"},
          {"--parents", "FILE.csv",
           "the parent grains of --merge-twins (CSV, one row per parent; the grain table then ends "
           "in a parent column, the summary gives the parents' figures)",
           "", "--parents parents.csv"},
          OutDirOption()}),
     RunGrains}};

}  // namespace
}  // namespace tavrel::cli
