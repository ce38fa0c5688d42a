/*
 * Builds a single self-contained HTML report of an EBSD map. ComputeReport runs detection into a
 * BoundaryLayer, cleans the grain numbers, adds the cross edges and computes the statistics and
 * both distributions, keeping them in a ReportData that points back at the map. Each
 * Report…Section function reads only that ReportData and returns an HTML fragment; ReportPage
 * wraps the fragments in the header, stylesheet and footer, and BuildReport assembles the five
 * sections in a fixed order. Every image is a PNG embedded through ReportFigure as a base64 data
 * URI, and map text is passed through HtmlEscape before it reaches the page.
 */
#include "jobs/report_job.h"

#include <algorithm>
#include <cmath>
#include <cstdio>

#include "analysis/boundary_class.h"
#include "analysis/pole_figure.h"
#include "base/messages.h"
#include "base/platform.h"
#include "base/version.h"
#include "grains/cleanup.h"
#include "grains/detection.h"
#include "orientation/laue_group.h"
#include "picture/distribution_plots.h"
#include "picture/figure.h"
#include "picture/pole_figure_picture.h"

namespace tavrel {

namespace {

// The maps are drawn about this many pixels across (whole pixels per cell
// for small maps, less than one for very wide ones).
constexpr double kMapPixelsMin = 560, kMapPixelsMax = 1600;
// Plots are drawn at twice their size, for sharp text on dense screens.
constexpr double kPlotScale = 2;

// snprintf into a fixed buffer, so a result is at most 63 characters, cut short beyond that.
std::string Fmt(const char* format, double v) {
  char buf[64];
  std::snprintf(buf, sizeof buf, format, v);
  return buf;
}

// A figure, "–" when it is not a number.
std::string Num(double v, int decimals) {
  // Infinite and NaN values, such as a mean over no grains, print as a dash.
  if (!std::isfinite(v)) return "–";
  // Decimals above 3 are treated as 3, and 0 or below as none.
  const char* f = decimals <= 0 ? "%.0f" : decimals == 1 ? "%.1f" : decimals == 2 ? "%.2f" : "%.3f";
  std::string s = Fmt(f, v);
  // Thousands apart by thin spaces.
  const size_t dot = s.find('.');
  // Grouping works on the integer part only: up to the dot, or the whole string when there is
  // none.
  size_t end = dot == std::string::npos ? s.size() : dot;
  // A leading minus sign is not counted as a digit, so -123 gets no separator.
  const size_t begin = s[0] == '-' ? 1 : 0;
  // Example: 1234567.5 with one decimal has its dot at 7; end goes to 4, then to 1, giving
  // 1&#8201;234&#8201;567.5; at end 1 the loop stops.
  while (end > begin + 3) {
    end -= 3;
    s.insert(end, "&#8201;");
  }
  return s;
}

// The fraction is scaled to a percentage with one decimal, so 0.1234 becomes 12.3 followed by a
// thin space and a percent sign.
std::string Percent(double fraction) {
  return std::isfinite(fraction) ? Num(100 * fraction, 1) + "&#8201;%" : "–";
}

// A hexagonal grid is half a cell wider because its odd rows are shifted.
double ReportCellWidth(const TEBSDMap& map) {
  const double across = map.grid == GridType::kHexagonal ? map.XCells + 0.5 : map.XCells;
  // Example: 200 square cells give ceil(560 / 200) = 3 pixels each, 600 across, under the 1600
  // cap. 2000 hexagonal cells give 1, but 2000.5 exceeds 1600, so the width becomes 1600 / 2000.5,
  // about 0.8.
  double w = std::max(1.0, std::ceil(kMapPixelsMin / across));
  if (across * w > kMapPixelsMax) w = kMapPixelsMax / across;
  return w;
}

// Draws one map figure of the report. With boundaries it dereferences data.layer, which
// ComputeReport always fills; grain numbers are passed only for grain colouring.
std::string MapFigure(const ReportData& data, Coloring coloring, bool boundaries,
                      const std::string& caption) {
  const TEBSDMap& map = *data.map;
  FigureStyle style;
  style.map.coloring = coloring;
  style.map.cellWidth = ReportCellWidth(map);
  // A scale bar only when the map has a positive step.
  style.map.scaleBar = map.stepX > 0;
  style.legends = true;
  // Thicker lines once cells are drawn three pixels or more wide.
  style.lineWidth = style.map.cellWidth >= 3 ? 1.5 : 1;
  style.boundaries = boundaries ? BoundaryMode::kAngle : BoundaryMode::kNone;
  const Figure figure(map, style, boundaries ? &*data.layer : nullptr,
                      coloring == Coloring::kGrains ? &data.grainIDs : nullptr);
  // The figure's own width is the CSS width, and the map class makes the browser scale it without
  // smoothing.
  return ReportFigure(ImagePng(figure.Render()), figure.width(),
                      coloring == Coloring::kGrains ? "grains and boundaries" : "orientation map",
                      caption, true);
}

// The page's embedded stylesheet; the classes it names (kicker, facts, lead, figures, map, group,
// settings) are the ones the section builders emit.
const char* kStyle = R"(
:root { --ink:#1d2330; --muted:#5d6675; --line:#e3e6eb; --panel:#f6f7f9; --accent:#3c6ea8; }
* { box-sizing: border-box; }
body { margin: 0; background: #fff; color: var(--ink);
  font: 15px/1.55 "DejaVu Sans", "Segoe UI", "Helvetica Neue", Helvetica, Arial, sans-serif; }
main { max-width: 1180px; margin: 0 auto; padding: 32px 40px 56px; }
header { border-bottom: 3px solid var(--accent); padding-bottom: 14px; margin-bottom: 8px; }
header .kicker { text-transform: uppercase; letter-spacing: .12em; font-size: 12px;
  color: var(--accent); font-weight: 700; }
h1 { font-size: 28px; line-height: 1.25; margin: 4px 0 6px; word-break: break-all; }
header .facts { color: var(--muted); font-size: 14px; }
header .facts span + span::before { content: "·"; margin: 0 .55em; color: #b3b9c3; }
h2 { font-size: 19px; margin: 38px 0 4px; padding-bottom: 6px; border-bottom: 1px solid var(--line); }
section > p.lead { color: var(--muted); margin: 6px 0 14px; font-size: 14px; }
.figures { display: flex; flex-wrap: wrap; gap: 22px; align-items: flex-start; }
figure { margin: 0; background: var(--panel); border: 1px solid var(--line); border-radius: 8px;
  padding: 14px; max-width: 100%; }
figure img { display: block; max-width: 100%; height: auto; image-rendering: auto;
  background: #fff; }
figure.map img { image-rendering: pixelated; }
figcaption { font-size: 13px; color: var(--muted); margin-top: 10px; max-width: 680px; }
figcaption b { color: var(--ink); }
table { border-collapse: collapse; font-size: 14px; margin: 8px 0 4px; }
th, td { padding: 6px 14px; border-bottom: 1px solid var(--line); text-align: right;
  font-variant-numeric: tabular-nums; }
th:first-child, td:first-child { text-align: left; }
thead th { background: var(--panel); font-weight: 600; border-bottom: 2px solid #cfd4db; }
tbody tr.group td { background: #fbfbfc; font-weight: 600; color: var(--muted); font-size: 12px;
  text-transform: uppercase; letter-spacing: .06em; padding-top: 10px; }
dl.settings { display: grid; grid-template-columns: max-content 1fr; gap: 6px 22px; font-size: 14px;
  margin: 10px 0; }
dl.settings dt { color: var(--muted); }
dl.settings dd { margin: 0; }
footer { margin-top: 44px; padding-top: 12px; border-top: 1px solid var(--line); color: var(--muted);
  font-size: 12.5px; }
@media print { main { padding: 0; } figure { break-inside: avoid; } }
)";

// Only '/' is taken as a separator; the page title and header use this name.
std::string BaseName(const std::string& path) {
  const size_t slash = path.find_last_of('/');
  return slash == std::string::npos ? path : path.substr(slash + 1);
}

// Each lattice constant and angle is printed with four significant digits.
std::string Lattice(const TPhase& p) {
  return Fmt("%.4g", p.a) + ", " + Fmt("%.4g", p.b) + ", " + Fmt("%.4g", p.c) + " Å; " +
         Fmt("%.4g", p.alpha) + "°, " + Fmt("%.4g", p.beta) + "°, " + Fmt("%.4g", p.gamma) + "°";
}

}  // namespace

// Covers the five characters that matter in element text and in double-quoted attributes, where
// ReportFigure places the alt text.
std::string HtmlEscape(std::string_view text) {
  std::string out;
  out.reserve(text.size());
  for (const char c : text) {
    switch (c) {
      case '&':
        out += "&amp;";
        break;
      case '<':
        out += "&lt;";
        break;
      case '>':
        out += "&gt;";
        break;
      case '"':
        out += "&quot;";
        break;
      case '\'':
        out += "&#39;";
        break;
      default:
        out += c;
    }
  }
  return out;
}

// Standard base64 with padding, used for the data URIs of ReportFigure.
std::string Base64(std::string_view bytes) {
  static const char* const digits =
      "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
  std::string out;
  // Four characters for each started group of three bytes: 4 bytes give 8 characters.
  out.reserve((bytes.size() + 2) / 3 * 4);
  size_t i = 0;
  // Each full group of three bytes becomes a 24-bit value split into four 6-bit digits.
  for (; i + 3 <= bytes.size(); i += 3) {
    const uint32_t v = uint32_t{static_cast<uint8_t>(bytes[i])} << 16 |
                       uint32_t{static_cast<uint8_t>(bytes[i + 1])} << 8 |
                       static_cast<uint8_t>(bytes[i + 2]);
    out += digits[v >> 18];
    out += digits[(v >> 12) & 63];
    out += digits[(v >> 6) & 63];
    out += digits[v & 63];
  }
  // One leftover byte gives two digits and "=="; two give three digits and "=".
  if (i < bytes.size()) {
    uint32_t v = uint32_t{static_cast<uint8_t>(bytes[i])} << 16;
    if (i + 1 < bytes.size()) v |= uint32_t{static_cast<uint8_t>(bytes[i + 1])} << 8;
    out += digits[v >> 18];
    out += digits[(v >> 12) & 63];
    out += i + 1 < bytes.size() ? digits[(v >> 6) & 63] : '=';
    out += '=';
  }
  return out;
}

// The caption is inserted as HTML unescaped, so callers escape any map text in it; only the alt
// text is escaped here.
std::string ReportFigure(const std::string& png, double cssWidth, const std::string& alt,
                         const std::string& captionHtml, bool map) {
  return std::string(map ? "<figure class=\"map\">" : "<figure>") +
         "<img src=\"data:image/png;base64," + Base64(png) + "\" alt=\"" + HtmlEscape(alt) +
         "\" style=\"width:" + Fmt("%.0f", cssWidth) + "px\"><figcaption>" + captionHtml +
         "</figcaption></figure>\n";
}

// Refuses an incomplete map as the other jobs do, and returns nullopt when detection fails, so a
// ReportData always holds the layer, the cleaned grain numbers, the statistics and the
// distributions.
std::optional<ReportData> ComputeReport(const TEBSDMap& map, const ReportJob& job,
                                        const TProgress& progress) {
  if (!map.Complete) {
    ShowMessage(std::string(messages::kNoCompleteMap));
    return std::nullopt;
  }
  ReportData data;
  // Only a pointer is kept: the map must outlive the ReportData and every section built from it.
  data.map = &map;
  data.job = job;
  // The layer classifies boundaries by angle and serves detection as both callbacks.
  data.layer.emplace(map, BoundaryMode::kAngle);
  grains::TDetectStats detected;
  // The layer keeps the strongest class of each cell and edge: the order of
  // the calls does not matter, and the fills may run on the threads.
  grains::TDetectOptions detection;
  detection.threads = 0;
  detection.callbacksInAnyOrder = true;
  detection.connectivity = job.settings.options.connectivity;
  if (!grains::RunGrainDetection(map, job.settings.angleDeg * kDegToRad,
                                 job.settings.closeDeg * kDegToRad, data.grainIDs, *data.layer,
                                 *data.layer, progress, detection, &detected))
    return std::nullopt;
  // Cleanup starts from detection's grain count and rewrites data.grainIDs in place.
  grains::TCleanupStats cleaned;
  grains::CleanSegmentation(map, data.grainIDs, detected.grains, job.settings.cleanup, cleaned,
                            job.settings.options.connectivity);
  // The cross edges follow the cleaned grain numbers, so merged grains show no boundary between
  // them.
  data.layer->AddCrossEdges(data.grainIDs);
  // Statistics, and the distributions derived from them, are computed on the cleaned grains.
  data.stats.emplace(map, data.grainIDs, job.settings.options);
  data.misorientation = analysis::MisorientationDistributions(map, *data.stats);
  data.grainSize = analysis::GrainSizeDistributions(map, *data.stats);
  return data;
}

// Emits the orientation map and the grain map side by side; the grain count is that of the cleaned
// statistics.
std::string ReportMapsSection(const ReportData& data) {
  const TEBSDMap& map = *data.map;
  std::string s = "<section id=\"maps\">\n<h2>Maps</h2>\n";
  s += "<p class=\"lead\">Each pixel of the map, " + std::to_string(map.XCells) + " × " +
       std::to_string(map.YCells) + " points, drawn as measured.</p>\n<div class=\"figures\">\n";
  s += MapFigure(data, Coloring::kIpfZ, false,
                 "<b>Orientation map.</b> Inverse pole figure colours of the sample z axis "
                 "(normal to the map), with the colour key of each phase; unindexed points white.");
  s += MapFigure(data, Coloring::kGrains, true,
                 "<b>Grains and boundaries.</b> " + Num(data.stats->Grains(), 0) +
                     " grains, each in a colour of its own, detected at " +
                     Num(data.job.settings.angleDeg, 1) +
                     "°; boundaries drawn by class (low-angle below 15°, high-angle, and the twin "
                     "and coincidence relations).");
  s += "</div>\n</section>\n";
  return s;
}

// For each phase with indexed pixels and a valid Laue group, emits its pole figures and the z-axis
// IPF density, each drawn through cairo into a PNG.
std::string ReportTextureSection(const ReportData& data) {
  const TEBSDMap& map = *data.map;
  std::string s = "<section id=\"texture\">\n<h2>Texture</h2>\n";
  s += "<p class=\"lead\">Pole figures (equal-area, upper hemisphere, X to the right and Y "
       "down as in the maps) and the inverse pole figure of the sample's z axis, as densities "
       "in multiples of a uniform distribution (MUD), every indexed pixel counted, 5° "
       "half-width.</p>\n<div class=\"figures\">\n";
  // Counts indexed pixels by phase number; slot 0 and any number outside the phase list are not
  // counted.
  std::vector<int64_t> indexed(map.ListPhase.size() + 1, 0);
  for (int64_t i = 0; i < map.Cells(); ++i) {
    const int32_t p = map.PhaseID[static_cast<size_t>(i)];
    if (p > 0 && p < static_cast<int32_t>(indexed.size())) ++indexed[static_cast<size_t>(p)];
  }
  bool any = false;
  for (int32_t phase = 1; phase < static_cast<int32_t>(indexed.size()); ++phase) {
    // Phase number n is ListPhase[n - 1]; phases without pixels or without a Laue group are
    // skipped.
    const TPhase& p = map.ListPhase[static_cast<size_t>(phase - 1)];
    if (indexed[static_cast<size_t>(phase)] == 0 || !IsLaueGroup(p.LaueGroup)) continue;
    any = true;
    const analysis::OrientationSource source{map.G.data(), map.PhaseID.data(), map.Cells(), phase};
    analysis::PoleFigureOptions options;
    options.density = true;
    const analysis::PoleFigure figure = analysis::ComputePoleFigure(source, p, options);
    const PoleFigureStyle style;
    double w = 0, h = 0;
    PoleFigureSize(figure, style, w, h);
    std::string families;
    // The families are listed in braces, separated by commas, for the caption.
    for (const auto& f : figure.families)
      families += (families.empty() ? "{" : ", {") + f.family.Indices() + "}";
    s += ReportFigure(
        DrawingPng(w, h, kPlotScale, [&](cairo_t* cr) { DrawPoleFigure(cr, figure, style); }), w,
        "pole figures of " + p.Name,
        "<b>Pole figures of " + HtmlEscape(p.Name) + ".</b> " + HtmlEscape(families) + " of " +
            std::to_string(figure.orientations) + " pixels.");
    const analysis::IpfDensity ipf =
        analysis::ComputeIpfDensity(source, p, TVec3{0, 0, 1}, 5 * kDegToRad);
    const IpfDensityStyle ipfStyle;
    IpfDensitySize(ipf, ipfStyle, w, h);
    s += ReportFigure(
        DrawingPng(w, h, kPlotScale, [&](cairo_t* cr) { DrawIpfDensity(cr, ipf, ipfStyle); }), w,
        "inverse pole figure density of " + p.Name,
        "<b>Inverse pole figure, z, of " + HtmlEscape(p.Name) +
            ".</b> The crystal directions along the sample's z axis, in the sector of the "
            "phase's IPF key.");
  }
  // Said once when every phase was skipped, so the section is never left bare.
  if (!any) s += "<p>No phase with indexed pixels and a Laue group.</p>\n";
  s += "</div>\n</section>\n";
  return s;
}

// Emits the misorientation and grain-size plots from the distributions ComputeReport computed;
// each plot's size is measured before it is drawn.
std::string ReportDistributionsSection(const ReportData& data) {
  std::string s = "<section id=\"distributions\">\n<h2>Distributions</h2>\n";
  s += "<p class=\"lead\">Boundary misorientation angles weighted by boundary length, against "
       "the distribution of randomly oriented neighbours of the same Laue group; grain sizes "
       "as equivalent circle diameters.</p>\n<div class=\"figures\">\n";
  const PlotSize mis = MisorientationPlotSize(data.misorientation);
  s += ReportFigure(
      DrawingPng(mis.width, mis.height, kPlotScale,
                 [&](cairo_t* cr) { DrawMisorientationPlot(cr, data.misorientation); }),
      mis.width, "misorientation angle distribution",
      "<b>Misorientation angle distribution.</b> Bars: fraction of the boundary length between "
      "pixels of one phase in each 1° bin. Line: the random (uncorrelated) distribution of the "
      "phase's Laue group.");
  const PlotSize size = GrainSizePlotSize(data.grainSize);
  s += ReportFigure(DrawingPng(size.width, size.height, kPlotScale,
                               [&](cairo_t* cr) { DrawGrainSizePlot(cr, data.grainSize); }),
                    size.width, "grain size distribution",
                    "<b>Grain-size distribution.</b> Bars: fraction of the grains; line: fraction "
                    "of the grains' area, in bins of a tenth of a decade of the equivalent circle "
                    "diameter.");
  s += "</div>\n</section>\n";
  return s;
}

// Builds the statistics table: one column per entry of summary.phases, headed by the name of the
// map phase at the same index, plus an "All" column only when there is more than one.
std::string ReportSummarySection(const ReportData& data) {
  const TEBSDMap& map = *data.map;
  const analysis::TGrainSummary summary = data.stats->Summary();
  std::vector<std::string> heads;
  std::vector<const analysis::TPhaseSummary*> cols;
  for (size_t p = 0; p < summary.phases.size(); ++p) {
    heads.push_back(HtmlEscape(map.ListPhase[p].Name));
    cols.push_back(&summary.phases[p]);
  }
  if (cols.size() > 1) {
    heads.push_back("All");
    cols.push_back(&summary.total);
  }
  std::string s =
      "<section id=\"summary\">\n<h2>Grain statistics</h2>\n<table>\n<thead><tr><th></th>";
  for (const std::string& h : heads) s += "<th>" + h + "</th>";
  s += "</tr></thead>\n<tbody>\n";
  const size_t n = cols.size();
  // Group rows span the label column and every value column.
  auto group = [&](const char* title) {
    s += "<tr class=\"group\"><td colspan=\"" + std::to_string(n + 1) + "\">" + title +
         "</td></tr>\n";
  };
  // Each value lambda is called once per column, in the order of the heads.
  auto row = [&](const std::string& label, auto value) {
    s += "<tr><td>" + label + "</td>";
    for (const analysis::TPhaseSummary* c : cols) s += "<td>" + value(*c) + "</td>";
    s += "</tr>\n";
  };
  using S = analysis::TPhaseSummary;
  group("Grains");
  row("grains", [](const S& c) { return Num(static_cast<double>(c.grains), 0); });
  row("counted in the figures below",
      [](const S& c) { return Num(static_cast<double>(c.grainsCounted), 0); });
  row("mean ECD (µm)", [](const S& c) { return Num(c.meanEcdUm, 2); });
  row("median ECD (µm)", [](const S& c) { return Num(c.medianEcdUm, 2); });
  row("area-weighted mean ECD (µm)", [](const S& c) { return Num(c.areaWeightedMeanEcdUm, 2); });
  row("mean area (µm²)", [](const S& c) { return Num(c.meanAreaUm2, 2); });
  row("ASTM grain size number G", [](const S& c) { return Num(c.astmG, 1); });
  group("Boundaries");
  row("total length (µm)", [](const S& c) { return Num(c.BoundaryLength(), 0); });
  // The labels array is indexed by class number; the static_assert keeps its seven entries tied to
  // kBoundaryClassCount.
  for (int32_t k = 0; k < analysis::kBoundaryClassCount; ++k) {
    const auto cls = static_cast<analysis::TBoundaryClass>(k);
    // Classes no column has are left out.
    bool any = false;
    // A class is shown if any column, the total included, has some length of it.
    for (const S* c : cols) any = any || c->boundaryLengthUm[k] > 0;
    if (!any) continue;
    static_assert(analysis::kBoundaryClassCount == 7);
    static const char* const labels[] = {
        "low-angle (below 15°)", "high-angle",         "Σ3", "Σ9", "{10-12} twin",
        "between phases",        "to unindexed points"};
    row(labels[k], [&](const S& c) { return Percent(c.BoundaryFraction(cls)); });
  }
  row("twins and coincidence among high-angle",
      [](const S& c) { return Percent(c.TwinFraction()); });
  s += "</tbody>\n</table>\n";
  // The footnote on unassigned pixels and phaseless grains is shown only when there are grains at
  // all.
  if (summary.total.grains > 0)
    s += "<p class=\"lead\">" + Num(static_cast<double>(summary.unassignedPixels), 0) +
         " pixels in no grain; " + Num(static_cast<double>(summary.grainsWithoutPhase), 0) +
         " grains without an indexed pixel.</p>\n";
  s += "</section>\n";
  return s;
}

// Lists the map's grid and phases and the settings of the run, with the program version and the
// time of the call.
std::string ReportSettingsSection(const ReportData& data) {
  const TEBSDMap& map = *data.map;
  const analysis::TSummarySettings& st = data.job.settings;
  std::string s = "<section id=\"settings\">\n<h2>Map and settings</h2>\n<dl class=\"settings\">\n";
  auto item = [&](const std::string& term, const std::string& value) {
    s += "<dt>" + term + "</dt><dd>" + value + "</dd>\n";
  };
  item("file", HtmlEscape(data.job.mapFile));
  item("grid", std::to_string(map.XCells) + " × " + std::to_string(map.YCells) + " points, " +
                   (map.grid == GridType::kHexagonal ? "hexagonal" : "square") + ", step " +
                   Fmt("%g", map.stepX) +
                   (map.stepY != map.stepX ? " × " + Fmt("%g", map.stepY) : "") + " µm");
  for (size_t p = 0; p < map.ListPhase.size(); ++p) {
    const TPhase& ph = map.ListPhase[p];
    item("phase " + std::to_string(p + 1), HtmlEscape(ph.Name) + " — Laue group " +
                                               HtmlEscape(LaueSymbol(ph.LaueGroup)) + "; " +
                                               Lattice(ph));
  }
  // Connectivity 6 is described without a closing angle; otherwise the closing angle appears only
  // when positive.
  if (st.options.connectivity == 6)
    item("grain detection", "misorientation " + Fmt("%g", st.angleDeg) +
                                "°, all six neighbours of the hexagonal grid, no closing");
  else
    item("grain detection",
         "misorientation " + Fmt("%g", st.angleDeg) + "°" +
             (st.closeDeg > 0 ? ", closing " + Fmt("%g", st.closeDeg) + "°" : ""));
  const grains::TCleanupOptions& c = st.cleanup;
  std::string cleanup;
  // Parts are joined by semicolons; when none applies the item reads none.
  auto add = [&](const std::string& part) { cleanup += (cleanup.empty() ? "" : "; ") + part; };
  if (c.minCi) add("confidence index ≥ " + Fmt("%g", *c.minCi));
  if (c.maxMadDeg) add("MAD ≤ " + Fmt("%g", *c.maxMadDeg) + "°");
  if (c.minQuality) add("quality ≥ " + Fmt("%g", *c.minQuality));
  // The count of removed pixels is taken from the job, since thresholds act on the map before this
  // code.
  if (c.AnyThreshold())
    add(Num(static_cast<double>(data.job.pixelsThresholded), 0) + " pixels removed");
  if (c.fill) add("pixels in no grain filled");
  // A minimum grain below 2 pixels merges nothing and is not listed.
  if (c.minGrain >= 2) add("grains below " + std::to_string(c.minGrain) + " pixels merged");
  if (c.mergeTwins) add("twins merged into parents");
  item("cleanup", cleanup.empty() ? "none" : cleanup);
  item("KAM", "neighbours below " + Fmt("%g", st.options.kamMaxDeg) + "°");
  item("program", std::string("Tavrel ") + ProgramVersion());
  item("made", UtcTimestamp());
  s += "</dl>\n</section>\n";
  return s;
}

// Wraps the sections, in the given order, in the page head, the header facts and the footer.
std::string ReportPage(const ReportData& data, const std::vector<std::string>& sections) {
  const TEBSDMap& map = *data.map;
  const std::string name = HtmlEscape(BaseName(data.job.mapFile));
  std::string s =
      "<!DOCTYPE html>\n<html lang=\"en\">\n<head>\n<meta charset=\"utf-8\">\n"
      "<meta name=\"viewport\" content=\"width=device-width, initial-scale=1\">\n"
      "<meta name=\"generator\" content=\"Tavrel " +
      std::string(ProgramVersion()) + "\">\n<title>" + name +
      " — EBSD map report</title>\n<style>" + kStyle +
      "</style>\n</head>\n<body>\n<main>\n<header>\n<div class=\"kicker\">EBSD map "
      "report</div>\n<h1>" +
      name + "</h1>\n<div class=\"facts\">";
  std::string phases;
  for (const TPhase& p : map.ListPhase) phases += (phases.empty() ? "" : ", ") + HtmlEscape(p.Name);
  int64_t indexed = 0;
  // Cells are counted as indexed through map.Indexed, not by phase number alone.
  for (int64_t i = 0; i < map.Cells(); ++i)
    if (map.Indexed(map.PhaseID[static_cast<size_t>(i)])) ++indexed;
  const double cells = static_cast<double>(map.Cells());
  s +=
      "<span>" + std::to_string(map.XCells) + " × " + std::to_string(map.YCells) + " points</span>";
  s += "<span>step " + Fmt("%g", map.stepX) + " µm</span>";
  s += "<span>" + phases + "</span>";
  // An empty map gives NaN, which Percent shows as a dash.
  s += "<span>" + Percent(cells > 0 ? static_cast<double>(indexed) / cells : NAN) +
       " indexed</span>";
  s += "<span>" + Num(data.stats->Grains(), 0) + " grains</span>";
  s += "</div>\n</header>\n";
  for (const std::string& section : sections) s += section;
  s += "<footer>Made by Tavrel " + std::string(ProgramVersion()) + " on " + UtcTimestamp() +
       ". Lengths in the map's step unit, taken as µm.</footer>\n</main>\n</body>\n</html>\n";
  return s;
}

// The sections are built in this order and placed on the page as listed.
std::string BuildReport(const ReportData& data) {
  return ReportPage(
      data, {ReportMapsSection(data), ReportTextureSection(data), ReportDistributionsSection(data),
             ReportSummarySection(data), ReportSettingsSection(data)});
}

}  // namespace tavrel
