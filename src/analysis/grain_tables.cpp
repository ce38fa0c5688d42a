/*
 * Writes grain statistics as text: a CSV row per grain, a tab-separated KAM row per pixel, a CSV
 * row per boundary segment, and a JSON summary of the phases, the total and the settings. Each row
 * writer reserves a fixed upper size in a TTextBuffer, formats the fields straight into that space
 * with the Append helpers, and hands the end pointer back through Advance, so a row must never
 * outgrow its reservation. Undefined figures become empty CSV fields, and PutNumber writes nothing
 * for a non-finite value. WriteGrainTable flushes at its end, while the two writer classes leave
 * their final Flush to the caller.
 */
#include "analysis/grain_tables.h"

#include <algorithm>
#include <cmath>
#include <string>
#include <utility>

#include "base/json.h"
#include "base/number_format.h"

namespace tavrel::analysis {

namespace {

// The shortest text that reads back as v; nothing for a value that is not
// finite.
char* PutNumber(char* p, double v) { return std::isfinite(v) ? AppendShortest(p, v) : p; }

// Appends one JSON object for a phase or the total: counts, size figures, boundary length and
// fraction per class, and twin fraction. Parent figures follow only when parents is given, and the
// unassigned counts only when total is given.
void PhaseObject(std::string& out, const TPhaseSummary& s, const TGrainSummary* total,
                 const TParentSummary* parents) {
  TJsonObject o(out, 1);
  o.Int("grains", s.grains);
  o.Int("grains_counted", s.grainsCounted);
  for (const auto& [key, v] : {std::pair{"mean_ecd_um", s.meanEcdUm},
                               {"median_ecd_um", s.medianEcdUm},
                               {"area_weighted_mean_ecd_um", s.areaWeightedMeanEcdUm},
                               {"mean_area_um2", s.meanAreaUm2},
                               {"astm_g", s.astmG}})
    o.Number(key, v);
  // Two passes over one class loop write the boundary_length_um object and then the
  // boundary_fraction object, so both list the classes in the same order.
  for (const bool fraction : {false, true}) {
    o.Key(fraction ? "boundary_fraction" : "boundary_length_um");
    TJsonObject classes(out, 2);
    for (int32_t c = 0; c < kBoundaryClassCount; ++c) {
      const auto cls = static_cast<TBoundaryClass>(c);
      classes.Number(BoundaryClassName(cls),
                     fraction ? s.BoundaryFraction(cls) : s.boundaryLengthUm[c]);
    }
    classes.Close();
  }
  o.Number("twin_fraction", s.TwinFraction());
  if (parents) {
    o.Int("parents", parents->parents);
    o.Number("mean_parent_ecd_um", parents->meanParentEcdUm);
    o.Number("astm_g_parents", parents->astmGParents);
    o.Number("twinned_parent_fraction", parents->twinnedParentFraction);
    o.Number("twin_area_fraction", parents->twinAreaFraction);
  }
  // Only the call for "total" passes its TGrainSummary, so grains_without_phase and
  // unassigned_pixels appear there alone.
  if (total) {
    o.Int("grains_without_phase", total->grainsWithoutPhase);
    o.Int("unassigned_pixels", total->unassignedPixels);
  }
  o.Close();
}

}  // namespace

// Rows run over grain numbers 1..Grains(). The parent column is added to the header and to every
// row only when parents is given.
void WriteGrainTable(const TGrainStatistics& stats, TTextSink& sink, const TParentGrains* parents) {
  TTextBuffer out(sink);
  out.Write(
      "grain,phase,pixels,indexed_pixels,area_um2,ecd_um,x_um,y_um,touches_edge,phi1,Phi,phi2,"
      "gos_deg,neighbours,kam_deg");
  out.Write(parents ? ",parent\n" : "\n");
  // The reservation allows 21 characters for each of six integer fields, 25 for each of nine
  // numbers, and 16 for separators and the edge flag, because the row is formatted in place.
  constexpr size_t kRow = 6 * 21 + 9 * 25 + 16;
  for (int32_t g = 1; g <= stats.Grains(); ++g) {
    const TGrainRow r = stats.Row(g);
    char* const start = out.Reserve(kRow);
    char* p = AppendInt(start, r.grain);
    *p++ = ',';
    p = AppendInt(p, r.phase);
    *p++ = ',';
    p = AppendInt(p, r.pixels);
    *p++ = ',';
    p = AppendInt(p, r.indexedPixels);
    *p++ = ',';
    p = PutNumber(p, r.areaUm2);
    *p++ = ',';
    p = PutNumber(p, r.ecdUm);
    *p++ = ',';
    // A grain with no pixels has no centroid, so x_um and y_um stay empty while their commas are
    // still written.
    if (r.pixels > 0) p = PutNumber(p, r.xUm);
    *p++ = ',';
    if (r.pixels > 0) p = PutNumber(p, r.yUm);
    *p++ = ',';
    *p++ = r.touchesEdge ? '1' : '0';
    // The three Euler angles and GOS are empty together unless the grain has a mean orientation.
    for (const double v : {r.eulerDeg[0], r.eulerDeg[1], r.eulerDeg[2], r.gosDeg}) {
      *p++ = ',';
      if (r.hasMean) p = PutNumber(p, v);
    }
    *p++ = ',';
    p = AppendInt(p, r.neighbours);
    *p++ = ',';
    // KAM is empty for a grain without one, and the column count stays fixed.
    if (r.hasKam) p = PutNumber(p, r.kamDeg);
    if (parents) {
      *p++ = ',';
      p = AppendInt(p, parents->ParentOf(g));
    }
    *p++ = '\n';
    out.Advance(p);
  }
  out.Flush();
}

// Each of the three thresholds is optional and is written as its value, or as null when unset. A
// min_grain below 2 is also written as null.
void AddCleanupSettings(TJsonObject& o, const grains::TCleanupOptions& c) {
  for (const auto& [k, v] : {std::pair{"min_ci", c.minCi}, std::pair{"max_mad_deg", c.maxMadDeg},
                             std::pair{"min_quality", c.minQuality}}) {
    if (v) {
      o.Number(k, *v);
    } else {
      o.Null(k);
    }
  }
  o.Bool("fill", c.fill);
  if (c.minGrain >= 2) {
    o.Int("min_grain", c.minGrain);
  } else {
    o.Null("min_grain");
  }
  o.Bool("merge_twins", c.mergeTwins);
}

// The header goes out at construction, so it always precedes the first Row.
TKamTableWriter::TKamTableWriter(TTextSink& sink) : out_(sink) { out_.Write("index\tkam_deg\n"); }

void TKamTableWriter::Row(int64_t i, double kamDeg) {
  char* q = AppendInt(out_.Reserve(48), i);
  *q++ = '\t';
  // A negative kamDeg marks a pixel without KAM and leaves the field empty.
  if (kamDeg >= 0) q = AppendG17(q, kamDeg);
  *q++ = '\n';
  out_.Advance(q);
}

// lengthText_[0] holds stepY, the length of a segment between right-hand neighbours.
// lengthText_[1] holds stepX, for pixels one above the other. Both are formatted once here and
// copied into every row.
TSegmentTableWriter::TSegmentTableWriter(TTextSink& sink, double stepX, double stepY) : out_(sink) {
  out_.Write("x1,y1,x2,y2,grain1,grain2,angle_deg,class,length_um\n");
  for (int k = 0; k < 2; ++k) {
    char* e = AppendShortest(lengthText_[k], k == 0 ? stepY : stepX);
    lengthSize_[k] = static_cast<size_t>(e - lengthText_[k]);
  }
}

// Pair always writes the right-pair length, lengthText_[0].
void TSegmentTableWriter::Pair(int32_t x1, int32_t y1, int32_t x2, int32_t y2, int32_t g, int32_t h,
                               double angle, TBoundaryClass c) {
  // Room for six integers, the angle and a length of up to 25 characters each, 16 for commas and
  // newline, and 32 for the class name.
  constexpr size_t kRow = 6 * 12 + 2 * 25 + 16 + 32;
  char* q = AppendInt(out_.Reserve(kRow), x1);
  *q++ = ',';
  q = AppendInt(q, y1);
  *q++ = ',';
  q = AppendInt(q, x2);
  *q++ = ',';
  q = AppendInt(q, y2);
  *q++ = ',';
  q = AppendInt(q, g);
  *q++ = ',';
  q = AppendInt(q, h);
  *q++ = ',';
  // Angles arrive in radians and are written in degrees. A negative angle means there is no
  // comparable pair and is written as -1.
  q = angle >= 0 ? AppendShortest(q, angle * kRadToDeg) : AppendInt(q, -1);
  *q++ = ',';
  for (const char* s = BoundaryClassName(c); *s; ++s) *q++ = *s;
  *q++ = ',';
  q = std::copy_n(lengthText_[0], lengthSize_[0], q);
  *q++ = '\n';
  out_.Advance(q);
}

// below selects the second pixel. A value of 0 gives (x + 1, y) and the length stepY, and 1 gives
// (x, y + 1) and stepX. For example, Row(3, 5, g, h, 1, ...) writes 3,5,3,6 with stepX as its
// length.
void TSegmentTableWriter::Row(int32_t x, int32_t y, int32_t g, int32_t h, int below, double angle,
                              TBoundaryClass c) {
  constexpr size_t kRow = 6 * 12 + 2 * 25 + 16 + 32;
  char* q = AppendInt(out_.Reserve(kRow), x);
  *q++ = ',';
  q = AppendInt(q, y);
  *q++ = ',';
  q = AppendInt(q, below ? x : x + 1);
  *q++ = ',';
  q = AppendInt(q, below ? y + 1 : y);
  *q++ = ',';
  q = AppendInt(q, g);
  *q++ = ',';
  q = AppendInt(q, h);
  *q++ = ',';
  q = angle >= 0 ? AppendShortest(q, angle * kRadToDeg) : AppendInt(q, -1);
  *q++ = ',';
  for (const char* s = BoundaryClassName(c); *s; ++s) *q++ = *s;
  *q++ = ',';
  q = std::copy_n(lengthText_[below], lengthSize_[below], q);
  *q++ = '\n';
  out_.Advance(q);
}

void WriteSummaryJson(const TGrainSummary& summary, const TSummarySettings& settings,
                      TTextSink& sink, const TParentFigures* parents) {
  // The whole document is built in memory and handed to the sink in one Write.
  std::string out;
  TJsonObject top(out, 0);
  for (size_t k = 0; k < summary.phases.size(); ++k) {
    // Phases are keyed "1", "2", ... by index + 1. Parent figures are attached only when parents
    // has an entry at that index.
    top.Key(std::to_string(k + 1));
    PhaseObject(out, summary.phases[k], nullptr,
                parents && k < parents->phases.size() ? &parents->phases[k] : nullptr);
  }
  top.Key("total");
  PhaseObject(out, summary.total, &summary, parents ? &parents->total : nullptr);
  top.Key("settings");
  TJsonObject s(out, 1);
  s.Number("angle_deg", settings.angleDeg);
  s.Number("close_deg", settings.closeDeg);
  // The connectivity member is written only for 6. Any other value leaves it out.
  if (settings.options.connectivity == 6) s.Int("connectivity", 6);
  s.Number("kam_max_deg", settings.options.kamMaxDeg);
  s.Int("min_pixels", settings.options.minPixels);
  s.Bool("exclude_edge", settings.options.excludeEdge);
  AddCleanupSettings(s, settings.cleanup);
  s.Close();
  top.Close();
  out += '\n';
  sink.Write(out);
}

}  // namespace tavrel::analysis
