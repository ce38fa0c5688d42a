/*
 * Computes a map's misorientation and grain-size distributions from its grain statistics. They are
 * written as two TSV tables and two plots, all named from the job's prefix. If RunGrainStatistics
 * gives no result, ComputeDistributions returns an outcome with done false, and RunDistributions
 * then writes nothing.
 */
#include "jobs/distributions_job.h"

#include <optional>

#include "base/atomic_file.h"
#include "jobs/grain_stats_job.h"
#include "picture/distribution_plots.h"

namespace tavrel {

namespace {

// Any format other than SVG or PDF gets ".png".
const char* Extension(FigureFormat format) {
  switch (format) {
    case FigureFormat::kSvg:
      return ".svg";
    case FigureFormat::kPdf:
      return ".pdf";
    default:
      return ".png";
  }
}

class FileSink final : public TTextSink {
 public:
  explicit FileSink(AtomicFile& file) : file_(file) {}
  void Write(std::string_view text) override { file_.Write(text); }

 private:
  AtomicFile& file_;
};

}  // namespace

// RunDistributions uses these paths by index, so the order matters: tables at 0 and 1, plots at 2
// and 3.
std::vector<std::string> DistributionsOutputs(const DistributionsJob& job) {
  const std::string ext = Extension(job.format);
  return {job.prefix + "_misorientation.tsv", job.prefix + "_grain_size.tsv",
          job.prefix + "_misorientation" + ext, job.prefix + "_grain_size" + ext};
}

DistributionsOutcome ComputeDistributions(const TEBSDMap& map,
                                          const analysis::TSummarySettings& settings,
                                          const TProgress& progress) {
  DistributionsOutcome outcome;
  const std::optional<analysis::TGrainStatistics> stats =
      RunGrainStatistics(map, settings, {}, progress);
  if (!stats) return outcome;
  outcome.grains = stats->Grains();
  outcome.misorientation = analysis::MisorientationDistributions(map, *stats);
  outcome.grainSize = analysis::GrainSizeDistributions(map, *stats);
  outcome.done = true;
  return outcome;
}

DistributionsOutcome RunDistributions(const TEBSDMap& map, const DistributionsJob& job,
                                      const TProgress& progress) {
  DistributionsOutcome outcome = ComputeDistributions(map, job.settings, progress);
  if (!outcome.done) return outcome;
  const std::vector<std::string> paths = DistributionsOutputs(job);
  // Both tables are finished before either is committed. An exception from writing or finishing
  // either table therefore comes before any commit. The plots are written only after both tables
  // are committed.
  AtomicFile misTable(paths[0]), sizeTable(paths[1]);
  FileSink misSink(misTable), sizeSink(sizeTable);
  analysis::WriteMisorientationTsv(outcome.misorientation, misSink);
  analysis::WriteGrainSizeTsv(outcome.grainSize, sizeSink);
  misTable.Finish();
  sizeTable.Finish();
  misTable.Commit();
  sizeTable.Commit();
  WriteMisorientationPlot(paths[2], job.format, outcome.misorientation);
  WriteGrainSizePlot(paths[3], job.format, outcome.grainSize);
  return outcome;
}

}  // namespace tavrel
