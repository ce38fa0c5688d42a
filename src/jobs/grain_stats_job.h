// The grain-statistics job, shared by `tavrel-cli grains` and the desktop
// program's export: detect the grains of a loaded map as "GO" does, then
// write the grain table, the boundary segments, the summary and the KAM
// table to whichever destinations are given.
#pragma once

#include <cstdint>
#include <optional>

#include "analysis/grain_statistics.h"
#include "analysis/grain_tables.h"
#include "base/progress.h"
#include "base/text_sink.h"
#include "map/ebsd_map.h"

namespace tavrel {

struct TGrainStatsOutputs {
  TTextSink* grains = nullptr;      // the grain table (CSV)
  TTextSink* boundaries = nullptr;  // the boundary segments (CSV)
  TTextSink* summary = nullptr;     // the summary (JSON)
  TTextSink* kam = nullptr;         // KAM per pixel (TSV)
  TTextSink* parents = nullptr;     // the parent grains (CSV), with cleanup.mergeTwins
};

// Detects with settings.angleDeg and settings.closeDeg (degrees) and
// settings.options.connectivity (which the cleanup and the KAM follow too), detection's
// progress and cancellation through `progress`, and computes the statistics with
// settings.options, writing each table to its destination. Between the two,
// settings.cleanup's fill and small-grain merging run on the grain numbers,
// and with its mergeTwins the parent grains are found: the grain table then
// ends in a parent column, the summary gives the parents' figures. (Quality
// thresholds act on the map before: grains::ApplyQualityThresholds.) A map that is not
// Complete is refused: messages::kNoCompleteMap is shown and nullopt
// returned; nullopt too when detection failed (its message has been shown,
// nothing has been written). Errors of the destinations pass.
std::optional<analysis::TGrainStatistics> RunGrainStatistics(
    const TEBSDMap& map, const analysis::TSummarySettings& settings,
    const TGrainStatsOutputs& outputs, const TProgress& progress);

}  // namespace tavrel
