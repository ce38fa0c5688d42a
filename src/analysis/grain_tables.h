// The grain table (CSV) and the summary (JSON) of grain statistics. Numbers
// are written in the shortest form that reads back as the same double;
// undefined figures are empty fields in the table and null in the summary.
#pragma once

#include <cstdint>
#include <string>

#include "analysis/grain_statistics.h"
#include "analysis/parent_grains.h"
#include "base/text_sink.h"
#include "grains/cleanup.h"

namespace tavrel::analysis {

// "grain,phase,pixels,indexed_pixels,area_um2,ecd_um,x_um,y_um,touches_edge,
// phi1,Phi,phi2,gos_deg,neighbours,kam_deg", one row per grain number; with
// `parents`, a last column "parent".
void WriteGrainTable(const TGrainStatistics& stats, TTextSink& sink,
                     const TParentGrains* parents = nullptr);

// What the summary reports of how the grains were made and counted.
struct TSummarySettings {
  double angleDeg = 3;  // detection angle
  double closeDeg = 0;  // closing angle
  TGrainStatsOptions options;
  grains::TCleanupOptions cleanup;  // min_ci ... merge_twins
};

// The cleanup settings as keys of a JSON object at `depth` (two spaces a
// level), each after a line break (and a comma unless `first`): min_ci,
// max_mad_deg, min_quality (null when not given), fill, min_grain (null),
// merge_twins.
void AppendCleanupSettings(std::string& out, const grains::TCleanupOptions& cleanup, int depth,
                           bool first);

// {"1": {...}, ..., "total": {...}, "settings": {...}}; with `parents`, each
// phase and the total also give parents, mean_parent_ecd_um, astm_g_parents,
// twinned_parent_fraction and twin_area_fraction.
void WriteSummaryJson(const TGrainSummary& summary, const TSummarySettings& settings,
                      TTextSink& sink, const TParentFigures* parents = nullptr);

}  // namespace tavrel::analysis
