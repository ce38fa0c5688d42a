#include "jobs/grain_stats_job.h"

#include "base/messages.h"
#include "base/platform.h"
#include "grains/boundary_marks.h"
#include "grains/detection.h"

namespace tavrel {

std::optional<analysis::TGrainStatistics> RunGrainStatistics(
    const TEBSDMap& map, const analysis::TSummarySettings& settings,
    const TGrainStatsOutputs& outputs, const TProgress& progress) {
  if (!map.Complete) {
    ShowMessage(std::string(messages::kNoCompleteMap));
    return std::nullopt;
  }
  TGrainID grainID;
  TNoCallbacks none;
  if (!grains::RunGrainDetection(map, settings.angleDeg * kDegToRad, settings.closeDeg * kDegToRad,
                                 grainID, none, none, progress))
    return std::nullopt;

  std::optional<analysis::TGrainStatistics> stats;
  stats.emplace(map, grainID, settings.options,
                analysis::TStatsStreams{outputs.boundaries, outputs.kam});
  if (outputs.grains) analysis::WriteGrainTable(*stats, *outputs.grains);
  if (outputs.summary) analysis::WriteSummaryJson(stats->Summary(), settings, *outputs.summary);
  return stats;
}

}  // namespace tavrel
