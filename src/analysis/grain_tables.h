// The grain table (CSV) and the summary (JSON) of grain statistics. Numbers
// are written in the shortest form that reads back as the same double;
// undefined figures are empty fields in the table and null in the summary.
#pragma once

#include <cstdint>

#include "analysis/grain_statistics.h"
#include "base/text_sink.h"

namespace tavrel::analysis {

// "grain,phase,pixels,indexed_pixels,area_um2,ecd_um,x_um,y_um,touches_edge,
// phi1,Phi,phi2,gos_deg,neighbours,kam_deg", one row per grain number.
void WriteGrainTable(const TGrainStatistics& stats, TTextSink& sink);

// What the summary reports of how the grains were made and counted.
struct TSummarySettings {
  double angleDeg = 3;  // detection angle
  double closeDeg = 0;  // closing angle
  TGrainStatsOptions options;
};

// {"1": {...}, ..., "total": {...}, "settings": {...}}.
void WriteSummaryJson(const TGrainSummary& summary, const TSummarySettings& settings,
                      TTextSink& sink);

}  // namespace tavrel::analysis
