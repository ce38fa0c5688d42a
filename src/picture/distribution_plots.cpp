/*
 * Draws misorientation-angle and grain-size distributions with cairo as stacked panels, one per
 * distribution with data, and writes them as figures or PNG. The size functions and the drawing
 * functions skip the same distributions through Shown, so the surface sized by SizeOf fits the
 * panels that DrawPanels stacks. With nothing shown, a message fills a 100-unit band. Each panel
 * draws its frame first, and that fixes the y scale the bars and lines then use through Frame::Y.
 */
#include "picture/distribution_plots.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <stdexcept>

#include "io/png/png_writer.h"
#include "picture/cairo_text.h"
#include "picture/ipf_key.h"

namespace tavrel {

using analysis::TGrainSizeDistribution;
using analysis::TMisorientationDistribution;

namespace {

// Panel sizes are in drawing units; DrawingPng multiplies them by its scale.
constexpr double kPanelWidth = 680, kPanelHeight = 350;
// The plot area inside a panel.
constexpr double kLeft = 64, kRight = 20, kTop = 80, kBottom = 50;
constexpr double kFont = 13, kTitleFont = 15;

const Rgb kBar{76, 120, 168};     // muted blue
const Rgb kLine{214, 96, 41};     // orange-red
const Rgb kGrid{226, 228, 232};   // light grey
const Rgb kAxis{60, 64, 72};      // near black
const Rgb kMuted{100, 106, 116};  // secondary text

void SetColor(cairo_t* cr, Rgb c) {
  cairo_set_source_rgb(cr, c.r / 255.0, c.g / 255.0, c.b / 255.0);
}

void SetBoldFont(cairo_t* cr, double size) {
  cairo_select_font_face(cr, "DejaVu Sans", CAIRO_FONT_SLANT_NORMAL, CAIRO_FONT_WEIGHT_BOLD);
  cairo_set_font_size(cr, size);
}

std::string Format(const char* format, double v) {
  char buf[64];
  std::snprintf(buf, sizeof buf, format, v);
  return buf;
}

// A number with thousands separated by thin spaces.
std::string Grouped(double v, int decimals) {
  // Thin spaces go every three digits to the left of the decimal point, after any minus sign;
  // 1234567.5 with one decimal becomes 1 234 567.5.
  std::string s = Format(decimals == 0 ? "%.0f" : decimals == 1 ? "%.1f" : "%.2f", v);
  const size_t dot = s.find('.');
  size_t end = dot == std::string::npos ? s.size() : dot;
  const size_t begin = s[0] == '-' ? 1 : 0;
  // end > begin + 3 leaves at least one digit before each separator, so 123 and -123 stay
  // unchanged.
  while (end > begin + 3) {
    end -= 3;
    s.insert(end, "\u2009");
  }
  return s;
}

// A step of 1, 2 or 5 times a power of ten giving about `ticks` ticks up to
// `top`.
double NiceStep(double top, int ticks) {
  // For example, top = 37 with 5 ticks gives raw 7.4 and p = 1; 1, 2 and 5 fall short, so the step
  // is 10.
  const double raw = top / ticks;
  const double p = std::pow(10.0, std::floor(std::log10(raw)));
  for (const double m : {1.0, 2.0, 5.0, 10.0})
    if (m * p >= raw) return m * p;
  return 10 * p;
}

// Decimals follow the step, so ticks 0.5 apart print one decimal and ticks 10 apart print none.
std::string TickText(double v, double step) {
  if (step >= 1) return Format("%.0f", v);
  if (step >= 0.1) return Format("%.1f", v);
  if (step >= 0.01) return Format("%.2f", v);
  return Format("%.3f", v);
}

// The frame of one panel: title, subtitle, axes with labels, horizontal grid
// lines of the y axis (0 .. yTop, in percent). Returns the y step used.
struct Frame {
  double x0, y0, w, h;  // the plot area
  double yTop;
  // Maps a percentage to device y: 0 at the bottom of the plot area and yTop at its top, since
  // device y grows downward.
  double Y(double v) const { return y0 + h - v / yTop * h; }
};

Frame DrawFrame(cairo_t* cr, double top, const std::string& title, const std::string& subtitle,
                const std::string& xLabel, const std::string& yLabel, double yMax) {
  // yTop is set just below, once the step is known.
  Frame f{kLeft, top + kTop, kPanelWidth - kLeft - kRight, kPanelHeight - kTop - kBottom, 0};
  const double step = NiceStep(yMax > 0 ? yMax : 1, 5);
  // The axis ends at the first step at or above 6% over the highest value, and spans at least one
  // step. For example, yMax 37 gives step 10 and 37 × 1.06 = 39.22, so yTop is 40. An empty
  // distribution is treated as yMax 1.
  f.yTop = std::max(step, std::ceil((yMax > 0 ? yMax : 1) * 1.06 / step) * step);

  SetBoldFont(cr, kTitleFont);
  SetColor(cr, kAxis);
  DrawLabel(cr, 16, top + 24, title);
  SetLabelFont(cr, kFont);
  SetColor(cr, kMuted);
  DrawLabel(cr, 16, top + 43, subtitle);

  cairo_set_line_width(cr, 1);
  SetLabelFont(cr, 11.5);
  // The extra half step keeps the top grid line even when repeated additions round just past yTop.
  for (double v = 0; v <= f.yTop + step / 2; v += step) {
    // Rounding and adding 0.5 puts the 1-unit line in the middle of a pixel row, so at scale 1 it
    // covers one row rather than two half-tone rows.
    const double y = std::round(f.Y(v)) + 0.5;
    SetColor(cr, kGrid);
    cairo_move_to(cr, f.x0, y);
    cairo_line_to(cr, f.x0 + f.w, y);
    cairo_stroke(cr);
    SetColor(cr, kMuted);
    const std::string t = TickText(v, step);
    DrawLabel(cr, f.x0 - 6 - LabelWidth(cr, t), y + 4, t);
  }
  SetLabelFont(cr, 12);
  SetColor(cr, kAxis);
  DrawLabel(cr, f.x0 + (f.w - LabelWidth(cr, xLabel)) / 2, f.y0 + f.h + 40, xLabel);
  cairo_save(cr);
  // After the quarter turn the text runs bottom to top. Starting it half its width below the plot
  // area's middle centres it.
  cairo_translate(cr, 18, f.y0 + f.h / 2 + LabelWidth(cr, yLabel) / 2);
  cairo_rotate(cr, -kTwoPi / 4);
  DrawLabel(cr, 0, 0, yLabel);
  cairo_restore(cr);
  return f;
}

void DrawXAxis(cairo_t* cr, const Frame& f) {
  SetColor(cr, kAxis);
  cairo_set_line_width(cr, 1);
  const double y = std::round(f.y0 + f.h) + 0.5;
  cairo_move_to(cr, f.x0, y);
  cairo_line_to(cr, f.x0 + f.w, y);
  cairo_stroke(cr);
}

void XTick(cairo_t* cr, const Frame& f, double x, const std::string& text) {
  const double y = std::round(f.y0 + f.h) + 0.5;
  SetColor(cr, kAxis);
  cairo_set_line_width(cr, 1);
  cairo_move_to(cr, std::round(x) + 0.5, y);
  cairo_line_to(cr, std::round(x) + 0.5, y + 5);
  cairo_stroke(cr);
  SetLabelFont(cr, 11.5);
  SetColor(cr, kMuted);
  DrawLabel(cr, x - LabelWidth(cr, text) / 2, y + 18, text);
}

// A legend in a row of its own above the plot area, at its right: a bar
// swatch and a line.
void DrawLegend(cairo_t* cr, const Frame& f, const std::string& bars, const std::string& line) {
  SetLabelFont(cr, 12);
  const double wBars = LabelWidth(cr, bars), wLine = line.empty() ? 0 : LabelWidth(cr, line);
  // The entries take wBars + wLine + 60 units (wBars + 20 without a line). Subtracting 2 more puts
  // the legend's end 2 units inside the plot area's right edge.
  double x = f.x0 + f.w - wBars - 22 - (line.empty() ? 0 : wLine + 22 + 18);
  // The legend's baseline is 14 units above the plot area, in the band between the subtitle and
  // the plot.
  const double y = f.y0 - 14;
  SetColor(cr, kBar);
  cairo_rectangle(cr, x, y - 9, 14, 10);
  cairo_fill(cr);
  SetColor(cr, kAxis);
  DrawLabel(cr, x + 20, y, bars);
  if (line.empty()) return;
  x += 20 + wBars + 18;
  SetColor(cr, kLine);
  cairo_set_line_width(cr, 2.25);
  cairo_move_to(cr, x, y - 4);
  cairo_line_to(cr, x + 16, y - 4);
  cairo_stroke(cr);
  SetColor(cr, kAxis);
  DrawLabel(cr, x + 22, y, line);
}

void DrawEmpty(cairo_t* cr, const std::string& text) {
  SetLabelFont(cr, 14);
  SetColor(cr, kMuted);
  DrawLabel(cr, (kPanelWidth - LabelWidth(cr, text)) / 2, 60, text);
}

constexpr double kEmptyHeight = 100;

// A misorientation panel needs some boundary length; a grain-size panel needs at least one bin.
bool Shown(const TMisorientationDistribution& d) { return d.totalUm > 0; }
bool Shown(const TGrainSizeDistribution& d) { return !d.bins.empty(); }

template <class D>
PlotSize SizeOf(const std::vector<D>& dists) {
  const auto n = std::count_if(dists.begin(), dists.end(), [](const D& d) { return Shown(d); });
  // With no panel shown, the picture is just tall enough for the message that DrawEmpty places at
  // y = 60.
  return {kPanelWidth, n == 0 ? kEmptyHeight : static_cast<double>(n) * kPanelHeight};
}

void MisorientationPanel(cairo_t* cr, const TMisorientationDistribution& d, double top) {
  const bool random = !d.random.empty();
  double yMax = 0;
  // yMax covers both the bars and the random curve, so neither rises above the axis.
  for (int32_t b = 0; b < d.bins; ++b) {
    yMax = std::max(yMax, 100 * d.Fraction(b));
    if (random) yMax = std::max(yMax, 100 * d.random[static_cast<size_t>(b)]);
  }
  const std::string title =
      d.name + (random ? std::string(" (") + LaueSymbol(d.laue) + ")" : std::string());
  const std::string subtitle =
      "misorientation angles of " + Grouped(d.totalUm, 0) + " µm of boundaries, 1° bins";
  const Frame f = DrawFrame(cr, top, title, subtitle, "misorientation angle (°)",
                            "fraction of boundary length (%)", yMax);
  // The angle axis to a round 10 degrees past the last bin shown.
  const double xMax = std::max(10.0, std::ceil(d.bins / 10.0) * 10);
  auto X = [&](double deg) { return f.x0 + deg / xMax * f.w; };
  SetColor(cr, kBar);
  // Bars get a 1-unit gap only when a degree is wider than 5 units. On the 596-unit plot area that
  // holds for xMax 70 and not for xMax 180.
  const double gap = f.w / xMax > 5 ? 1 : 0;
  for (int32_t b = 0; b < d.bins; ++b) {
    const double v = 100 * d.Fraction(b);
    // Bins at zero add no rectangle; all rectangles are then filled in one cairo_fill.
    if (v <= 0) continue;
    const double x1 = X(b), x2 = X(b + 1) - gap;
    cairo_rectangle(cr, x1, f.Y(v), x2 - x1, f.Y(0) - f.Y(v));
  }
  cairo_fill(cr);
  if (random) {
    // The random density as a smooth line through the bin centres, from 0
    // to where it ends.
    SetColor(cr, kLine);
    cairo_set_line_width(cr, 2.25);
    cairo_set_line_join(cr, CAIRO_LINE_JOIN_ROUND);
    cairo_move_to(cr, X(0), f.Y(0));
    // last is the highest bin with a positive random density, or 0 when there is none.
    int32_t last = 0;
    for (int32_t b = 0; b < d.bins; ++b)
      if (d.random[static_cast<size_t>(b)] > 0) last = b;
    // The line rises from (0, 0), passes through each bin centre up to last, and falls to 0 at the
    // end of that bin.
    for (int32_t b = 0; b <= last; ++b)
      cairo_line_to(cr, X(b + 0.5), f.Y(100 * d.random[static_cast<size_t>(b)]));
    cairo_line_to(cr, X(last + 1), f.Y(0));
    cairo_stroke(cr);
  }
  DrawXAxis(cr, f);
  // Past 100 degrees the ticks are 20 apart to keep their labels from crowding.
  const double tick = xMax > 100 ? 20 : 10;
  for (double deg = 0; deg <= xMax + 1e-9; deg += tick) XTick(cr, f, X(deg), Format("%.0f", deg));
  DrawLegend(cr, f, "boundaries", random ? std::string("random ") + LaueSymbol(d.laue) : "");
}

void GrainSizePanel(cairo_t* cr, const TGrainSizeDistribution& d, double top) {
  double yMax = 0;
  // Both number and area fractions count toward yMax, because both are drawn against the same y
  // axis.
  for (const analysis::TGrainSizeBin& b : d.bins)
    yMax = std::max({yMax, 100 * b.numberFraction, 100 * b.areaFraction});
  const analysis::TPhaseSummary& s = d.summary;
  std::string subtitle = Grouped(static_cast<double>(s.grainsCounted), 0) + " grains · mean ECD " +
                         Grouped(s.meanEcdUm, s.meanEcdUm < 10 ? 2 : 1) + " µm · area-weighted " +
                         Grouped(s.areaWeightedMeanEcdUm, s.areaWeightedMeanEcdUm < 10 ? 2 : 1) +
                         " µm";
  // The ASTM grain size number is added only when it is finite.
  if (std::isfinite(s.astmG)) subtitle += " · ASTM G " + Format("%.1f", s.astmG);
  const Frame f =
      DrawFrame(cr, top, d.name, subtitle, "equivalent circle diameter (µm)", "fraction (%)", yMax);
  // Logarithmic axis over the bins, half a bin of room at each end.
  const double lo = std::log10(d.bins.front().fromUm) - 0.05;
  const double hi = std::log10(d.bins.back().toUm) + 0.05;
  auto X = [&](double um) { return f.x0 + (std::log10(um) - lo) / (hi - lo) * f.w; };
  SetColor(cr, kBar);
  for (const analysis::TGrainSizeBin& b : d.bins) {
    const double v = 100 * b.numberFraction;
    if (v <= 0) continue;
    // Each bar stops 1 unit short of its upper bound, which leaves a gap between neighbouring
    // bars.
    const double x1 = X(b.fromUm), x2 = X(b.toUm) - 1;
    cairo_rectangle(cr, x1, f.Y(v), x2 - x1, f.Y(0) - f.Y(v));
  }
  cairo_fill(cr);
  // The area fraction as a stepped outline.
  SetColor(cr, kLine);
  cairo_set_line_width(cr, 2.25);
  cairo_set_line_join(cr, CAIRO_LINE_JOIN_MITER);
  cairo_move_to(cr, X(d.bins.front().fromUm), f.Y(0));
  // Each bin adds a horizontal run at its area fraction; the vertical joins between runs make the
  // steps.
  for (const analysis::TGrainSizeBin& b : d.bins) {
    cairo_line_to(cr, X(b.fromUm), f.Y(100 * b.areaFraction));
    cairo_line_to(cr, X(b.toUm), f.Y(100 * b.areaFraction));
  }
  cairo_line_to(cr, X(d.bins.back().toUm), f.Y(0));
  cairo_stroke(cr);
  DrawXAxis(cr, f);
  // Ticks at 1, 2 and 5 times the powers of ten (only the powers of ten
  // when the axis spans many decades).
  const bool fewDecades = hi - lo < 3;
  for (int e = static_cast<int>(std::floor(lo)); e <= static_cast<int>(std::ceil(hi)); ++e)
    for (const double m : {1.0, 2.0, 5.0}) {
      if (m != 1 && !fewDecades) continue;
      const double v = m * std::pow(10.0, e);
      const double l = std::log10(v);
      // Candidate ticks from the whole decades around lo and hi are dropped when they fall outside
      // the axis.
      if (l < lo || l > hi) continue;
      // Values below 1 use %g, so 0.2 prints as 0.2 rather than rounding to 0.
      XTick(cr, f, X(v), v >= 1 ? Grouped(v, 0) : Format("%g", v));
    }
  DrawLegend(cr, f, "number fraction", "area fraction");
}

template <class D, class Panel>
void DrawPanels(cairo_t* cr, const std::vector<D>& dists, const std::string& none, Panel panel) {
  double top = 0;
  for (const D& d : dists) {
    if (!Shown(d)) continue;
    // Each shown panel lies kPanelHeight below the previous one, matching the height SizeOf gave.
    panel(cr, d, top);
    top += kPanelHeight;
  }
  // top is still 0 only when no distribution was shown.
  if (top == 0) DrawEmpty(cr, none);
}

}  // namespace

const char* LaueSymbol(int32_t laue) {
  static const char* const symbols[] = {"-1",  "2/m", "mmm",   "4/m", "4/mmm", "-3",
                                        "-3m", "6/m", "6/mmm", "m-3", "m-3m"};
  // Laue group numbers 1 to 11 index the table in order; any other number shows "?".
  return laue >= 1 && laue <= 11 ? symbols[laue - 1] : "?";
}

PlotSize MisorientationPlotSize(const std::vector<TMisorientationDistribution>& d) {
  return SizeOf(d);
}

void DrawMisorientationPlot(cairo_t* cr, const std::vector<TMisorientationDistribution>& d) {
  DrawPanels(cr, d, "no boundaries between pixels of one phase", MisorientationPanel);
}

PlotSize GrainSizePlotSize(const std::vector<TGrainSizeDistribution>& d) { return SizeOf(d); }

void DrawGrainSizePlot(cairo_t* cr, const std::vector<TGrainSizeDistribution>& d) {
  DrawPanels(cr, d, "no grains with a phase", GrainSizePanel);
}

void WriteMisorientationPlot(const std::string& path, FigureFormat format,
                             const std::vector<TMisorientationDistribution>& d) {
  const PlotSize size = MisorientationPlotSize(d);
  WriteDrawing(path, format, size.width, size.height,
               [&](cairo_t* cr) { DrawMisorientationPlot(cr, d); });
}

void WriteGrainSizePlot(const std::string& path, FigureFormat format,
                        const std::vector<TGrainSizeDistribution>& d) {
  const PlotSize size = GrainSizePlotSize(d);
  WriteDrawing(path, format, size.width, size.height,
               [&](cairo_t* cr) { DrawGrainSizePlot(cr, d); });
}

std::string DrawingPng(double width, double height, double scale,
                       const std::function<void(cairo_t*)>& draw) {
  // The surface is the drawing's size times scale, rounded up to whole pixels. cairo_scale then
  // lets draw work in the unscaled units, so a 680-unit panel comes out 680 × scale pixels wide.
  cairo_surface_t* surface =
      cairo_image_surface_create(CAIRO_FORMAT_RGB24, static_cast<int>(std::ceil(width * scale)),
                                 static_cast<int>(std::ceil(height * scale)));
  // A surface that failed to be created is freed before throwing.
  if (cairo_surface_status(surface) != CAIRO_STATUS_SUCCESS) {
    cairo_surface_destroy(surface);
    throw std::runtime_error("no memory for a picture");
  }
  cairo_t* cr = cairo_create(surface);
  // The white background is painted first; RGB24 has no alpha, so it needs some defined content.
  cairo_set_source_rgb(cr, 1, 1, 1);
  cairo_paint(cr);
  cairo_scale(cr, scale, scale);
  draw(cr);
  cairo_destroy(cr);
  // The image is read out before the surface is destroyed.
  const RgbImage image = ImageOfSurface(surface);
  cairo_surface_destroy(surface);
  return ImagePng(image);
}

std::string ImagePng(const RgbImage& image) {
  return EncodePng(image.pixels.data(), image.width, image.height, PngPixels::kRgb8);
}

}  // namespace tavrel
