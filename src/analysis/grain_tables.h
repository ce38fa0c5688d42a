// The grain table (CSV) and the summary (JSON) of grain statistics. Numbers
// are written in the shortest form that reads back as the same double;
// undefined figures are empty fields in the table and null in the summary.
#pragma once

#include <cstdint>
#include <string>

#include "analysis/grain_statistics.h"
#include "analysis/parent_grains.h"
#include "base/json.h"
#include "base/text_sink.h"
#include "grains/cleanup.h"

namespace tavrel::analysis {

// "grain,phase,pixels,indexed_pixels,area_um2,ecd_um,x_um,y_um,touches_edge,
// phi1,Phi,phi2,gos_deg,neighbours,kam_deg", one row per grain number; with
// `parents`, a last column "parent".
void WriteGrainTable(const TGrainStatistics& stats, TTextSink& sink,
                     const TParentGrains* parents = nullptr);

// The KAM table, "index\tkam_deg" and a row per pixel (kam_deg as %.17g
// prints it, empty for none), written as the statistics walk the pixels.
class TKamTableWriter {
 public:
  explicit TKamTableWriter(TTextSink& sink);
  // Pixel i; kamDeg below 0 for none.
  void Row(int64_t i, double kamDeg);
  void Flush() { out_.Flush(); }

 private:
  TTextBuffer out_;
};

// The boundary segment table, "x1,y1,x2,y2,grain1,grain2,angle_deg,class,
// length_um" and a row per segment between pixel (x, y) in grain g and its
// right neighbour (below 0) or the pixel under it (below 1) in grain h;
// angle in radians, -1 where there is no comparable pair.
class TSegmentTableWriter {
 public:
  TSegmentTableWriter(TTextSink& sink, double stepX, double stepY);
  void Row(int32_t x, int32_t y, int32_t g, int32_t h, int below, double angle, TBoundaryClass c);
  // The segment between (x1, y1) in grain g and (x2, y2) in grain h; its
  // length is the right pair's (stepY). A hexagonal grid's writer is made
  // with both steps the hexagon side, stepX / sqrt(3).
  void Pair(int32_t x1, int32_t y1, int32_t x2, int32_t y2, int32_t g, int32_t h, double angle,
            TBoundaryClass c);
  void Flush() { out_.Flush(); }

 private:
  TTextBuffer out_;
  char lengthText_[2][32];  // the two segment lengths, right pair first
  size_t lengthSize_[2];
};

// What the summary reports of how the grains were made and counted.
struct TSummarySettings {
  double angleDeg = 3;  // detection angle
  double closeDeg = 0;  // closing angle
  TGrainStatsOptions options;
  grains::TCleanupOptions cleanup;  // min_ci ... merge_twins
};

// The cleanup settings as members of `object`: min_ci, max_mad_deg,
// min_quality (null when not given), fill, min_grain (null), merge_twins.
void AddCleanupSettings(TJsonObject& object, const grains::TCleanupOptions& cleanup);

// {"1": {...}, ..., "total": {...}, "settings": {...}}; with `parents`, each
// phase and the total also give parents, mean_parent_ecd_um, astm_g_parents,
// twinned_parent_fraction and twin_area_fraction.
void WriteSummaryJson(const TGrainSummary& summary, const TSummarySettings& settings,
                      TTextSink& sink, const TParentFigures* parents = nullptr);

}  // namespace tavrel::analysis
