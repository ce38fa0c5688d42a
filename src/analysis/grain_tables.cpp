#include "analysis/grain_tables.h"

#include <charconv>
#include <cmath>
#include <string>
#include <utility>

#include "base/number_format.h"

namespace tavrel::analysis {

namespace {

// The shortest text that reads back as v; nothing for a value that is not
// finite.
char* PutNumber(char* p, char* end, double v) {
  return std::isfinite(v) ? std::to_chars(p, end, v).ptr : p;
}
char* PutInt(char* p, char* end, int64_t v) { return std::to_chars(p, end, v).ptr; }

// "key": value lines of one object, at two-space indentation steps.
class TJsonObject {
 public:
  TJsonObject(std::string& out, int depth) : out_(out), depth_(depth) { out_ += "{"; }
  void Key(const char* key) {
    out_ += first_ ? "\n" : ",\n";
    first_ = false;
    out_.append(2 * static_cast<size_t>(depth_ + 1), ' ');
    out_ += '"';
    out_ += key;
    out_ += "\": ";
  }
  void Number(const char* key, double v) {
    Key(key);
    AppendJsonNumber(out_, v);
  }
  void Int(const char* key, int64_t v) {
    Key(key);
    AppendInt(out_, v);
  }
  void Close() {
    out_ += '\n';
    out_.append(2 * static_cast<size_t>(depth_), ' ');
    out_ += '}';
  }

 private:
  std::string& out_;
  int depth_;
  bool first_ = true;
};

void PhaseObject(std::string& out, const TPhaseSummary& s, const TGrainSummary* total,
                 const TParentSummary* parents) {
  TJsonObject o(out, 1);
  o.Int("grains", s.grains);
  o.Int("grains_counted", s.grainsCounted);
  o.Number("mean_ecd_um", s.meanEcdUm);
  o.Number("median_ecd_um", s.medianEcdUm);
  o.Number("area_weighted_mean_ecd_um", s.areaWeightedMeanEcdUm);
  o.Number("mean_area_um2", s.meanAreaUm2);
  o.Number("astm_g", s.astmG);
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
  if (total) {
    o.Int("grains_without_phase", total->grainsWithoutPhase);
    o.Int("unassigned_pixels", total->unassignedPixels);
  }
  o.Close();
}

}  // namespace

void WriteGrainTable(const TGrainStatistics& stats, TTextSink& sink, const TParentGrains* parents) {
  TTextBuffer out(sink);
  out.Write(
      "grain,phase,pixels,indexed_pixels,area_um2,ecd_um,x_um,y_um,touches_edge,phi1,Phi,phi2,"
      "gos_deg,neighbours,kam_deg");
  out.Write(parents ? ",parent\n" : "\n");
  constexpr size_t kRow = 6 * 21 + 9 * 25 + 16;
  for (int32_t g = 1; g <= stats.Grains(); ++g) {
    const TGrainRow r = stats.Row(g);
    char* const start = out.Reserve(kRow);
    char* const end = start + kRow;
    char* p = PutInt(start, end, r.grain);
    *p++ = ',';
    p = PutInt(p, end, r.phase);
    *p++ = ',';
    p = PutInt(p, end, r.pixels);
    *p++ = ',';
    p = PutInt(p, end, r.indexedPixels);
    *p++ = ',';
    p = PutNumber(p, end, r.areaUm2);
    *p++ = ',';
    p = PutNumber(p, end, r.ecdUm);
    *p++ = ',';
    if (r.pixels > 0) p = PutNumber(p, end, r.xUm);
    *p++ = ',';
    if (r.pixels > 0) p = PutNumber(p, end, r.yUm);
    *p++ = ',';
    *p++ = r.touchesEdge ? '1' : '0';
    for (const double v : {r.eulerDeg[0], r.eulerDeg[1], r.eulerDeg[2], r.gosDeg}) {
      *p++ = ',';
      if (r.hasMean) p = PutNumber(p, end, v);
    }
    *p++ = ',';
    p = PutInt(p, end, r.neighbours);
    *p++ = ',';
    if (r.hasKam) p = PutNumber(p, end, r.kamDeg);
    if (parents) {
      *p++ = ',';
      p = PutInt(p, end, parents->ParentOf(g));
    }
    *p++ = '\n';
    out.Advance(p);
  }
  out.Flush();
}

void AppendCleanupSettings(std::string& out, const grains::TCleanupOptions& c, int depth,
                           bool first) {
  auto key = [&](const char* k) {
    out += first ? "\n" : ",\n";
    first = false;
    out.append(2 * static_cast<size_t>(depth), ' ');
    out += '"';
    out += k;
    out += "\": ";
  };
  for (const auto& [k, v] : {std::pair{"min_ci", c.minCi}, std::pair{"max_mad_deg", c.maxMadDeg},
                             std::pair{"min_quality", c.minQuality}}) {
    key(k);
    if (v) {
      AppendJsonNumber(out, *v);
    } else {
      out += "null";
    }
  }
  key("fill");
  out += c.fill ? "true" : "false";
  key("min_grain");
  if (c.minGrain >= 2) {
    AppendInt(out, c.minGrain);
  } else {
    out += "null";
  }
  key("merge_twins");
  out += c.mergeTwins ? "true" : "false";
}

void WriteSummaryJson(const TGrainSummary& summary, const TSummarySettings& settings,
                      TTextSink& sink, const TParentFigures* parents) {
  std::string out;
  TJsonObject top(out, 0);
  for (size_t k = 0; k < summary.phases.size(); ++k) {
    top.Key(std::to_string(k + 1).c_str());
    PhaseObject(out, summary.phases[k], nullptr,
                parents && k < parents->phases.size() ? &parents->phases[k] : nullptr);
  }
  top.Key("total");
  PhaseObject(out, summary.total, &summary, parents ? &parents->total : nullptr);
  top.Key("settings");
  TJsonObject s(out, 1);
  s.Number("angle_deg", settings.angleDeg);
  s.Number("close_deg", settings.closeDeg);
  s.Number("kam_max_deg", settings.options.kamMaxDeg);
  s.Int("min_pixels", settings.options.minPixels);
  s.Key("exclude_edge");
  out += settings.options.excludeEdge ? "true" : "false";
  AppendCleanupSettings(out, settings.cleanup, 2, false);
  s.Close();
  top.Close();
  out += '\n';
  sink.Write(out);
}

}  // namespace tavrel::analysis
