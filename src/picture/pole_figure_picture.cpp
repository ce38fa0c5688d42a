/*
 * Draws pole figures and inverse pole figure densities and writes them through WriteDrawing. Each
 * kind has a size function that works out the figure's extent from the style and a draw function
 * that lays it out from the same constants (kMargin, kGap, multiples of the font), so the two must
 * change together. A density is an image coloured by DensityColor and scaled to the largest
 * maximum, with contour lines every ContourStep traced by marching squares over its grid and a
 * colour bar marking the same levels; without a density a pole figure plots its poles as small
 * squares. The IPF density borrows the IPF key's layout for its outline, labels and projection.
 */
#include "picture/pole_figure_picture.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <stdexcept>
#include <vector>

#include "picture/cairo_text.h"
#include "picture/ipf_key.h"

namespace tavrel {

using analysis::DensityGrid;
using analysis::IpfDensity;
using analysis::PoleFigure;

namespace {

constexpr double kPi = 3.141592653589793;

std::string Fixed(double v, int decimals) {
  char buf[64];
  std::snprintf(buf, sizeof buf, "%.*f", decimals, v);
  return buf;
}

// 1234567 as "1,234,567".
std::string Grouped(int64_t v) {
  // A comma goes before each digit that has a multiple of three digits after it: in 1234567,
  // before k = 1 (six digits after it) and k = 4 (three after it).
  std::string digits = std::to_string(v), out;
  for (size_t k = 0; k < digits.size(); ++k) {
    if (k > 0 && (digits.size() - k) % 3 == 0) out += ',';
    out += digits[k];
  }
  return out;
}

// The contour step: 1 MUD up to a maximum of 8, else a round step giving
// about eight levels.
double ContourStep(double max) {
  // The negated comparison sends NaN to a step of 1 too.
  if (!(max > 8)) return 1;
  const double raw = max / 8;
  // p is the power of ten at or below max / 8, and the step is the first of 1, 2 and 5 times p
  // that reaches it: max 30 gives raw 3.75, p 1 and step 5.
  const double p = std::pow(10.0, std::floor(std::log10(raw)));
  for (double m : {1.0, 2.0, 5.0, 10.0})
    if (m * p >= raw) return m * p;
  return 10 * p;
}

void SetColor(cairo_t* cr, Rgb c) {
  cairo_set_source_rgb(cr, c.r / 255.0, c.g / 255.0, c.b / 255.0);
}

// Fills an image surface `w` x `h` with the colours of `value(px, py)` (NaN:
// transparent), scaled by 1 / top.
template <typename V>
cairo_surface_t* DensityImage(int w, int h, double top, V&& value) {
  // ARGB32, so pixels outside the plotted region can stay transparent.
  cairo_surface_t* s = cairo_image_surface_create(CAIRO_FORMAT_ARGB32, w, h);
  if (cairo_surface_status(s) != CAIRO_STATUS_SUCCESS)
    throw std::runtime_error("no memory for a picture");
  cairo_surface_flush(s);
  unsigned char* data = cairo_image_surface_get_data(s);
  const int stride = cairo_image_surface_get_stride(s);
  for (int y = 0; y < h; ++y) {
    auto* row = reinterpret_cast<uint32_t*>(data + static_cast<ptrdiff_t>(y) * stride);
    for (int x = 0; x < w; ++x) {
      const double v = value(x + 0.5, y + 0.5);
      if (!std::isfinite(v)) {
        row[x] = 0;
        continue;
      }
      // With top 0 or less every value takes the colour of 0, white.
      const Rgb c = DensityColor(top > 0 ? v / top : 0);
      // Cairo's alpha is premultiplied: opaque pixels keep their colour as is, and a transparent
      // one must be all zero, as the 0 above is.
      row[x] =
          0xff000000u | static_cast<uint32_t>(c.r) << 16 | static_cast<uint32_t>(c.g) << 8 | c.b;
    }
  }
  cairo_surface_mark_dirty(s);
  return s;
}

// Contour lines of the grid at `level`, each segment through `toPixel`
// (grid plane point to drawing coordinates), as one path.
template <typename T>
void ContourPath(cairo_t* cr, const DensityGrid& g, double level, T&& toPixel) {
  // Marching squares: each square between four neighbouring grid nodes is handled alone, and
  // squares with any non-finite corner are skipped.
  for (int32_t j = 0; j + 1 < g.size; ++j)
    for (int32_t i = 0; i + 1 < g.size; ++i) {
      // Corners counter-clockwise from (i, j), matching the unit coordinates in px and py.
      const double v[4] = {g.At(i, j), g.At(i + 1, j), g.At(i + 1, j + 1), g.At(i, j + 1)};
      if (!(std::isfinite(v[0]) && std::isfinite(v[1]) && std::isfinite(v[2]) &&
            std::isfinite(v[3])))
        continue;
      const double px[4] = {0, 1, 1, 0}, py[4] = {0, 0, 1, 1};
      double cx[4], cy[4];
      int n = 0;
      for (int e = 0; e < 4; ++e) {
        const int a = e, b = (e + 1) % 4;
        // An edge is crossed when exactly one end is at or above the level; t is the linear
        // fraction along it: ends 1 and 3 at level 2 give t = 0.5.
        if ((v[a] >= level) == (v[b] >= level)) continue;
        const double t = (level - v[a]) / (v[b] - v[a]);
        cx[n] = px[a] + t * (px[b] - px[a]);
        cy[n] = py[a] + t * (py[b] - py[a]);
        ++n;
      }
      // Crossings are joined in pairs in edge order, so a square with four crossings gives two
      // segments.
      for (int s = 0; s + 1 < n; s += 2) {
        double x0, y0, x1, y1;
        // Grid node i lies at plane coordinate -1 + i * spacing, so the grid starts at -1.
        toPixel(-1 + (i + cx[s]) * g.spacing, -1 + (j + cy[s]) * g.spacing, x0, y0);
        toPixel(-1 + (i + cx[s + 1]) * g.spacing, -1 + (j + cy[s + 1]) * g.spacing, x1, y1);
        cairo_move_to(cr, x0, y0);
        cairo_line_to(cr, x1, y1);
      }
    }
}

// The vertical colour scale from 0 to `top` at (x, y), `height` high, with
// the contour levels marked and labelled.
void ColourBar(cairo_t* cr, double x, double y, double height, double top, double font) {
  // A bar 16 pixels wide in 256 bands; each band is half a pixel taller than its share so that no
  // seams show between the fills.
  const double w = 16;
  const int steps = 256;
  for (int k = 0; k < steps; ++k) {
    SetColor(cr, DensityColor((k + 0.5) / steps));
    cairo_rectangle(cr, x, y + height - (k + 1) * height / steps, w, height / steps + 0.5);
    cairo_fill(cr);
  }
  cairo_set_source_rgb(cr, 0, 0, 0);
  cairo_set_line_width(cr, 1);
  cairo_rectangle(cr, x, y, w, height);
  cairo_stroke(cr);
  SetLabelFont(cr, font * 0.85);
  const double step = ContourStep(top);
  const int decimals = step < 1 ? 1 : 0;
  // The 1e-9 keeps a top that is a multiple of the step as a level despite rounding in the sum.
  for (double level = 0; level <= top + 1e-9; level += step) {
    // The floor of 1e-12 keeps a top of 0 from dividing by zero.
    const double ly = y + height - level / std::max(top, 1e-12) * height;
    cairo_move_to(cr, x, ly);
    cairo_line_to(cr, x + w + 3, ly);
    cairo_stroke(cr);
    DrawLabel(cr, x + w + 6, ly + font * 0.3, Fixed(level, decimals));
  }
  // The maximum is labelled at the bar's top unless it lies within 0.3 step of the last level: top
  // 7.2 with step 1 gets no label there, top 7.5 gets one.
  if (top - std::floor(top / step + 1e-9) * step > 0.3 * step) {  // the maximum, unless a level
    cairo_move_to(cr, x, y);
    cairo_line_to(cr, x + w + 3, y);
    cairo_stroke(cr);
    DrawLabel(cr, x + w + 6, y + font * 0.3, Fixed(top, step < 1 ? 2 : 1));
  }
  DrawLabel(cr, x, y + height + font * 1.3, "MUD");
}

constexpr double kMargin = 16;

// The width of plain text at `size` pixels.
double TextWidth(const std::string& text, double size) {
  // A scratch 1 x 1 surface, used only to measure the text.
  cairo_surface_t* s = cairo_image_surface_create(CAIRO_FORMAT_RGB24, 1, 1);
  cairo_t* cr = cairo_create(s);
  SetLabelFont(cr, size);
  const double w = LabelWidth(cr, text);
  cairo_destroy(cr);
  cairo_surface_destroy(s);
  return w;
}

std::string IpfHeader(const IpfDensity& d) {
  // The axis is the first component of the direction above 0.5: x, then y, else z.
  const char* axis = d.direction[0] > 0.5 ? "x" : (d.direction[1] > 0.5 ? "y" : "z");
  return (d.phaseName.empty() ? std::string("phase") : d.phaseName) +
         ": inverse pole figure density of sample " + axis + ", " + Grouped(d.orientations) +
         " pixels, half-width " + Fixed(d.halfwidth / kPi * 180, 1) + "\u00b0";
}
constexpr double kGap = 36;

}  // namespace

Rgb DensityColor(double t) {
  // Each stop gives a position in 0..1, then red, green and blue.
  static constexpr double stop[6][4] = {{0.0, 255, 255, 255}, {0.15, 170, 205, 240},
                                        {0.4, 50, 110, 210},  {0.6, 50, 170, 90},
                                        {0.8, 245, 205, 40},  {1.0, 200, 25, 25}};
  // NaN counts as 0; values outside 0..1 are clamped.
  t = std::clamp(std::isfinite(t) ? t : 0.0, 0.0, 1.0);
  int k = 0;
  while (k < 4 && t > stop[k + 1][0]) ++k;
  const double f = (t - stop[k][0]) / (stop[k + 1][0] - stop[k][0]);
  auto mix = [&](int c) {
    return static_cast<uint8_t>(std::lround(stop[k][c] + f * (stop[k + 1][c] - stop[k][c])));
  };
  return {mix(1), mix(2), mix(3)};
}

namespace {
bool ShowsDensity(const PoleFigure& f, const PoleFigureStyle& s) {
  // The first family's grid decides whether the densities of all families are shown.
  return s.density && !f.families.empty() && f.families[0].density.size > 0;
}

std::string PoleHeader(const PoleFigure& figure, bool density) {
  std::string header = figure.phaseName.empty() ? std::string("phase") : figure.phaseName;
  header += ": " + Grouped(figure.orientations) + (figure.perGrain ? " grains" : " pixels") +
            ", equal-area, upper hemisphere";
  if (density) header += ", half-width " + Fixed(figure.halfwidth / kPi * 180, 1) + "\u00b0";
  return header;
}
}  // namespace

void PoleFigureSize(const PoleFigure& figure, const PoleFigureStyle& style, double& width,
                    double& height) {
  // At least one family is counted, so a figure without families still has room for one disc.
  const double n = static_cast<double>(std::max<size_t>(1, figure.families.size()));
  const double f = style.fontSize;
  // Each disc takes 2R plus 2f for its X label, discs are kGap apart, and 80 pixels are kept for
  // the colour bar and its labels.
  width = 2 * kMargin + n * (2 * style.radius + 2 * f) + (n - 1) * kGap +
          (ShowsDensity(figure, style) ? 80 : 0);
  width =
      std::max(width, 2 * kMargin + TextWidth(PoleHeader(figure, ShowsDensity(figure, style)), f));
  // Must match DrawPoleFigure: 3.4 f for the header and titles above the discs, 4.2 f for the Y
  // label and the note below them.
  height = 2 * kMargin + 1.6 * f + 1.8 * f + 2 * style.radius + 2.8 * f + 1.4 * f;
}

void DrawPoleFigure(cairo_t* cr, const PoleFigure& figure, const PoleFigureStyle& style) {
  cairo_save(cr);
  const double f = style.fontSize, R = style.radius;
  const bool density = ShowsDensity(figure, style);
  double top = 0;
  // One top for all families, so equal colours mean equal densities across discs; no positive
  // maximum gives 1.
  for (const auto& fam : figure.families) top = std::max(top, fam.density.max);
  if (!(top > 0)) top = 1;

  cairo_set_source_rgb(cr, 0, 0, 0);
  SetLabelFont(cr, f);
  DrawLabel(cr, kMargin, kMargin + f, PoleHeader(figure, density));

  const double discTop = kMargin + 1.6 * f + 1.8 * f;
  for (size_t k = 0; k < figure.families.size(); ++k) {
    const analysis::PoleFigureFamily& fam = figure.families[k];
    // Discs are spaced 2R + 2f + kGap apart, the spacing PoleFigureSize assumes.
    const double cx = kMargin + R + static_cast<double>(k) * (2 * R + 2 * f + kGap);
    const double cy = discTop + R;
    // Title.
    SetLabelFont(cr, f * 1.15);
    cairo_set_source_rgb(cr, 0, 0, 0);
    const std::string title = "{" + fam.family.Indices() + "}";
    DrawIndexLabel(cr, cx - IndexLabelWidth(cr, title) / 2, discTop - 0.6 * f, title);

    cairo_save(cr);
    cairo_arc(cr, cx, cy, R, 0, 2 * kPi);
    cairo_clip(cr);
    if (density) {
      const DensityGrid& g = fam.density;
      // A square image covering the disc; points up to sqrt(1.02) radii from the centre are
      // interpolated so that the rim is coloured, the rest transparent, and the clip trims the
      // excess.
      const int size = static_cast<int>(std::ceil(2 * R));
      cairo_surface_t* img = DensityImage(size, size, top, [&](double px, double py) {
        const double X = (px - R) / R, Y = (py - R) / R;
        return X * X + Y * Y <= 1.02 ? g.Interpolate(X, Y) : std::nan("");
      });
      cairo_set_source_surface(cr, img, cx - R, cy - R);
      cairo_paint(cr);
      cairo_surface_destroy(img);
      // Contours.
      cairo_set_source_rgb(cr, 0.1, 0.1, 0.1);
      cairo_set_line_width(cr, 0.8);
      const double step = ContourStep(top);
      // Levels run from one step up to below this family's own maximum; level 0 gets no line.
      for (double level = step; level < g.max; level += step)
        ContourPath(cr, g, level, [&](double X, double Y, double& x, double& y) {
          x = cx + X * R;
          y = cy + Y * R;
        });
      cairo_stroke(cr);
    } else {
      const size_t n = fam.points.size() / 2;
      // More poles give smaller, fainter squares, so dense figures stay readable.
      const double dot = n > 5000 ? 0.6 : (n > 500 ? 1.0 : 1.6);  // half the square's side
      cairo_set_source_rgba(cr, 0.05, 0.1, 0.35, n > 5000 ? 0.45 : 0.8);
      // Points come as x, y pairs in units of the radius.
      for (size_t p = 0; p < n; ++p) {
        const double x = cx + fam.points[2 * p] * R, y = cy + fam.points[2 * p + 1] * R;
        cairo_rectangle(cr, x - dot, y - dot, 2 * dot, 2 * dot);
      }
      cairo_fill(cr);
    }
    // Restoring drops the disc's clip before the rim is stroked.
    cairo_restore(cr);
    // Rim and axes.
    cairo_set_source_rgb(cr, 0, 0, 0);
    cairo_set_line_width(cr, 1.2);
    cairo_arc(cr, cx, cy, R, 0, 2 * kPi);
    cairo_stroke(cr);
    cairo_set_line_width(cr, 1);
    // Ticks at 0, 90, 180 and 270 degrees; y runs down, so pi / 2 is at the bottom.
    for (double a : {0.0, kPi / 2, kPi, 1.5 * kPi}) {
      cairo_move_to(cr, cx + R * std::cos(a), cy + R * std::sin(a));
      cairo_line_to(cr, cx + (R + 5) * std::cos(a), cy + (R + 5) * std::sin(a));
    }
    cairo_move_to(cr, cx - 4, cy);
    cairo_line_to(cr, cx + 4, cy);
    cairo_move_to(cr, cx, cy - 4);
    cairo_line_to(cr, cx, cy + 4);
    cairo_stroke(cr);
    SetLabelFont(cr, f);
    DrawLabel(cr, cx + R + 8, cy + 0.35 * f, "X");
    DrawLabel(cr, cx - LabelWidth(cr, "Y") / 2, cy + R + 6 + f, "Y");
    // What it shows.
    std::string note;
    if (density) {
      note = "max " + Fixed(fam.density.max, 2) + " MUD";
    } else {
      const int64_t shown = static_cast<int64_t>(fam.points.size() / 2);
      // When fewer poles are plotted than counted, the note says how many of them are shown.
      note = shown < fam.poles ? Grouped(shown) + " of " + Grouped(fam.poles) + " poles"
                               : Grouped(fam.poles) + " poles";
    }
    SetLabelFont(cr, f * 0.9);
    DrawLabel(cr, cx - LabelWidth(cr, note) / 2, cy + R + 2.6 * f, note);
  }
  if (density) {
    const double n = static_cast<double>(figure.families.size());
    // The bar starts 8 pixels after the last disc's label room, inside the 80 pixels
    // PoleFigureSize adds.
    const double x = kMargin + n * (2 * R + 2 * f) + (n - 1) * kGap + 8;
    ColourBar(cr, x, discTop, 2 * R, top, f);
  }
  cairo_restore(cr);
}

void WritePoleFigure(const std::string& path, FigureFormat format, const PoleFigure& figure,
                     const PoleFigureStyle& style) {
  double w, h;
  PoleFigureSize(figure, style, w, h);
  // The size is rounded up to whole pixels, so the drawing is never cut off.
  WriteDrawing(path, format, std::ceil(w), std::ceil(h),
               [&](cairo_t* cr) { DrawPoleFigure(cr, figure, style); });
}

// ---------------------------------------------------------------------------

void IpfDensitySize(const IpfDensity& d, const IpfDensityStyle& style, double& width,
                    double& height) {
  IpfKeyLayout key;
  // A group without a key still gets a square of sectorSize in the size, though DrawIpfDensity
  // then draws nothing for it.
  if (!LayOutIpfKey(d.laueGroup, style.sectorSize, key)) key.width = key.height = style.sectorSize;
  const double f = style.fontSize;
  width = std::max(2 * kMargin + key.width + 90, 2 * kMargin + TextWidth(IpfHeader(d), f));
  // The plot is at least 160 high, so the colour bar beside it fits.
  height = 2 * kMargin + 2.2 * f + std::max(key.height, 160.0) + 2.4 * f;
}

void DrawIpfDensity(cairo_t* cr, const IpfDensity& d, const IpfDensityStyle& style) {
  IpfKeyLayout key;
  if (!LayOutIpfKey(d.laueGroup, style.sectorSize, key)) return;
  IpfSector sector;
  // Cannot fail here, since LayOutIpfKey has just accepted the same group.
  IpfSectorOf(d.laueGroup, sector);
  cairo_save(cr);
  const double f = style.fontSize;
  const double top = d.max > 0 ? d.max : 1;
  cairo_set_source_rgb(cr, 0, 0, 0);
  SetLabelFont(cr, f);
  const std::string header = IpfHeader(d);
  DrawLabel(cr, kMargin, kMargin + f, header);
  const double ox = kMargin, oy = kMargin + 2.2 * f;
  // The key's plane has the green edge along +x; rotating by etaGreen turns key coordinates into
  // the crystal frame's stereographic plane, where the density grid lies.
  const double ce = std::cos(sector.etaGreen), se = std::sin(sector.etaGreen);
  // Key pixel -> stereographic plane of the crystal frame, and back.
  auto toPlane = [&](double px, double py, double& u, double& v) {
    // The same step from pixel to plane as in DrawIpfKey, before the rotation.
    const double kx = (px + key.left) / key.radius, ky = (key.top - py) / key.radius;
    u = kx * ce - ky * se;
    v = kx * se + ky * ce;
  };
  auto toPixel = [&](double u, double v, double& x, double& y) {
    const double kx = u * ce + v * se, ky = -u * se + v * ce;
    x = ox + kx * key.radius - key.left;
    y = oy + key.top - ky * key.radius;
  };
  cairo_save(cr);
  cairo_translate(cr, ox, oy);
  for (size_t k = 0; k < key.outline.size(); ++k)
    (k ? cairo_line_to : cairo_move_to)(cr, key.outline[k].x, key.outline[k].y);
  cairo_close_path(cr);
  cairo_clip(cr);
  cairo_surface_t* img =
      DensityImage(static_cast<int>(std::ceil(key.width)), static_cast<int>(std::ceil(key.height)),
                   top, [&](double px, double py) {
                     double u, v;
                     toPlane(px, py, u, v);
                     // The grid covers [-1, 1] on both axes; points outside it stay transparent.
                     if (u < -1 || u > 1 || v < -1 || v > 1) return std::nan("");
                     return d.density.Interpolate(u, v);
                   });
  cairo_set_source_surface(cr, img, 0, 0);
  cairo_paint(cr);
  cairo_surface_destroy(img);
  cairo_restore(cr);
  // Contours, clipped to the sector.
  cairo_save(cr);
  for (size_t k = 0; k < key.outline.size(); ++k)
    (k ? cairo_line_to : cairo_move_to)(cr, ox + key.outline[k].x, oy + key.outline[k].y);
  cairo_close_path(cr);
  cairo_clip(cr);
  cairo_set_source_rgb(cr, 0.1, 0.1, 0.1);
  cairo_set_line_width(cr, 0.8);
  const double step = ContourStep(top);
  // Contours are drawn at every step from one step up to below the density's maximum, clipped to
  // the sector.
  for (double level = step; level < d.max; level += step)
    ContourPath(cr, d.density, level, toPixel);
  cairo_stroke(cr);
  cairo_restore(cr);
  // Outline and corner labels.
  cairo_set_source_rgb(cr, 0, 0, 0);
  cairo_set_line_width(cr, key.lineWidth);
  for (size_t k = 0; k < key.outline.size(); ++k)
    (k ? cairo_line_to : cairo_move_to)(cr, ox + key.outline[k].x, oy + key.outline[k].y);
  cairo_close_path(cr);
  cairo_stroke(cr);
  SetLabelFont(cr, key.fontSize);
  for (const auto& l : key.labels) DrawIndexLabel(cr, ox + l.x, oy + l.y, l.text);
  SetLabelFont(cr, f * 0.9);
  // The note sits below the plot, whose height is counted as at least 160, as in IpfDensitySize.
  DrawLabel(cr, ox, oy + std::max(key.height, 160.0) + 1.6 * f, "max " + Fixed(d.max, 2) + " MUD");
  // The bar is as high as the key, kept between 160 and 260 pixels.
  ColourBar(cr, ox + key.width + 20, oy, std::max(std::min(key.height, 260.0), 160.0), top, f);
  cairo_restore(cr);
}

void WriteIpfDensity(const std::string& path, FigureFormat format, const IpfDensity& density,
                     const IpfDensityStyle& style) {
  double w, h;
  IpfDensitySize(density, style, w, h);
  WriteDrawing(path, format, std::ceil(w), std::ceil(h),
               [&](cairo_t* cr) { DrawIpfDensity(cr, density, style); });
}

}  // namespace tavrel
