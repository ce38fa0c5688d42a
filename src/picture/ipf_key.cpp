/*
 * Lays out and draws the colour key of inverse pole figure colours for one Laue group, and the
 * keys of a map's phases side by side. LayOutIpfKey samples the sector's outer edge in the
 * stereographic plane, scales it to the size asked for, places the corner labels outside it and
 * moves everything into pixel coordinates with y down. DrawIpfKey then fills an image with the key
 * colour of each pixel's direction, clips it to that outline and strokes the outline and labels
 * over it. Columns gives each Laue group among the phases one key, and Arrange walks those columns
 * both to measure and to draw, so PhaseKeysSize and DrawPhaseKeys agree on every position.
 */
#include "picture/ipf_key.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <functional>
#include <vector>

#include "orientation/ipf.h"
#include "picture/cairo_text.h"

namespace tavrel {

namespace {

// Corner labels in the crystal frame of G (hexagonal: a axes at -30, 90 and
// 210 degrees from x), and one more label on the outer edge where it helps.
struct GroupLabels {
  const char* red;
  const char* green;
  const char* blue;
  double extraTheta;  // degrees from the green edge; < 0: none
  const char* extra;
};

// Indexed by the Laue group number; row 0 belongs to no group 1..11, and LayOutIpfKey reads the
// table only after IpfSectorOf has accepted the group.
constexpr GroupLabels kLabels[12] = {
    {"", "", "", -1, nullptr},
    {"[001]", "[100]", "[-100]", 90, "[010]"},         // -1
    {"[001]", "[100]", "[-100]", 90, "[010]"},         // 2/m
    {"[001]", "[100]", "[010]", -1, nullptr},          // mmm
    {"[001]", "[100]", "[010]", -1, nullptr},          // 4/m
    {"[001]", "[100]", "[110]", -1, nullptr},          // 4/mmm
    {"[0001]", "[-1-120]", "[2-1-10]", -1, nullptr},   // -3
    {"[0001]", "[0-110]", "[1-100]", -1, nullptr},     // -3m
    {"[0001]", "[2-1-10]", "[11-20]", 30, "[10-10]"},  // 6/m
    {"[0001]", "[2-1-10]", "[10-10]", -1, nullptr},    // 6/mmm
    {"[001]", "[101]", "[011]", 45, "[111]"},          // m-3
    {"[001]", "[101]", "[111]", -1, nullptr},          // m-3m
};

// Starts at the origin, not at infinity, so every box contains (0, 0); for the sector that point
// is the [001] corner, which the key contains in any case.
struct Box {
  double x0 = 0, y0 = 0, x1 = 0, y1 = 0;
  void Add(double x, double y) {
    x0 = std::min(x0, x), y0 = std::min(y0, y);
    x1 = std::max(x1, x), y1 = std::max(y1, y);
  }
};

// A scratch context for measuring text.
struct Measure {
  // A 1 x 1 surface is enough: only text extents are read from this context.
  cairo_surface_t* surface = cairo_image_surface_create(CAIRO_FORMAT_RGB24, 1, 1);
  cairo_t* cr = cairo_create(surface);
  ~Measure() {
    cairo_destroy(cr);
    cairo_surface_destroy(surface);
  }
};

// Cairo takes channels from 0 to 1, so each byte is divided by 255.
void Fill(cairo_t* cr, Rgb c) { cairo_set_source_rgb(cr, c.r / 255.0, c.g / 255.0, c.b / 255.0); }

}  // namespace

bool LayOutIpfKey(int32_t laueGroup, double sectorSize, IpfKeyLayout& key) {
  IpfSector sector;
  if (!IpfSectorOf(laueGroup, sector)) return false;
  key = IpfKeyLayout();
  key.laueGroup = laueGroup;
  sectorSize = std::max(sectorSize, 40.0);
  const double width = sector.etaBlue - sector.etaGreen;
  // A sector that spans the whole turn (2 pi, less a rounding tolerance) has no blue corner apart
  // from its green edge, so its blue label goes opposite, at (-radius, 0), and its outline does
  // not pass through the origin.
  const bool whole = width > 2 * M_PI - 1e-9;

  // The plane of the projection, y up, [001] at the origin and the green
  // edge along +x: the direction (eta, chi) lies at tan(chi / 2) (cos theta,
  // sin theta) times the radius of the equator, theta = eta - eta_green.
  auto edge = [&](double theta, double& x, double& y) {
    // IpfChiMax gives the polar angle of the sector's rim at that azimuth; tan(chi / 2) is its
    // stereographic distance from [001] when the equator has radius 1.
    const double rho = std::tan(IpfChiMax(sector.etaGreen + theta, laueGroup) / 2);
    x = rho * std::cos(theta), y = rho * std::sin(theta);
  };
  // The rim is sampled at 361 points from the green edge (theta 0) to the blue edge (theta =
  // width), both included; unit collects their bounding box in equator units.
  constexpr int kSamples = 360;
  std::vector<std::array<double, 2>> rim;
  Box unit;
  for (int k = 0; k <= kSamples; ++k) {
    double x, y;
    edge(width * k / kSamples, x, y);
    rim.push_back({x, y});
    unit.Add(x, y);
  }
  // Scales the larger side of that box to sectorSize pixels: a box 0.41 wide and 0.3 high, with
  // sectorSize 200, gives a radius of 200 / 0.41, about 488.
  const double radius = sectorSize / std::max(unit.x1 - unit.x0, unit.y1 - unit.y0);
  key.radius = radius;
  key.fontSize = std::max(9.0, sectorSize * 0.11);
  key.lineWidth = std::max(1.0, sectorSize / 200);

  const Measure m;
  SetLabelFont(m.cr, key.fontSize);
  cairo_text_extents_t digit;
  cairo_text_extents(m.cr, "0", &digit);
  // A glyph's y_bearing is negative above the baseline, hence the minus sign.
  const double textHeight = -digit.y_bearing * 1.35;  // digits and their bars
  // The space left between a corner and the near edge of its label.
  const double gap = 0.3 * key.fontSize + key.lineWidth;

  // Labels centred beyond their point along (dx, dy), in the scaled plane.
  struct Placed {
    const char* text;
    double cx, cy, w;
  };
  std::vector<Placed> placed;
  // reach moves the label's centre from its point by the gap plus half the label's extent along
  // (dx, dy): moving right by gap + w / 2, moving up by gap + textHeight / 2, so the label's near
  // side always stays a gap away from the point.
  auto place = [&](const char* text, double px, double py, double dx, double dy) {
    const double w = IndexLabelWidth(m.cr, text);
    const double reach = gap + std::fabs(dx) * w / 2 + std::fabs(dy) * textHeight / 2;
    placed.push_back({text, px + dx * reach, py + dy * reach, w});
  };
  const GroupLabels& names = kLabels[laueGroup];
  double gx, gy, bx, by;
  edge(0, gx, gy);
  edge(width, bx, by);
  gx *= radius, gy *= radius, bx *= radius, by *= radius;
  // [001] sits at the origin; its label is pushed out along the sector's bisector, away from the
  // sector's inside.
  place(names.red, 0, 0, -std::cos(width / 2), -std::sin(width / 2));
  place(names.green, gx, gy, 1, 0);
  // The blue label goes beyond its corner along the direction of the blue edge.
  if (!whole) place(names.blue, bx, by, std::cos(width), std::sin(width));
  if (names.extra) {
    const double theta = names.extraTheta * kDegToRad;
    double x, y;
    edge(theta, x, y);
    place(names.extra, x * radius, y * radius, std::cos(theta), std::sin(theta));
  }
  if (whole) place(names.blue, -radius, 0, -1, 0);

  // The rim's box in pixels, grown by each label's rectangle around its centre (cx, cy).
  Box all{unit.x0 * radius, unit.y0 * radius, unit.x1 * radius, unit.y1 * radius};
  for (const Placed& l : placed) {
    all.Add(l.cx - l.w / 2, l.cy - textHeight / 2);
    all.Add(l.cx + l.w / 2, l.cy + textHeight / 2);
  }
  const double margin = 0.2 * key.fontSize + key.lineWidth;
  // The plane's y runs up and the pixels' y runs down, so top is the plane's largest y and left
  // its smallest x; floor and ceil keep them on whole pixels. With all.y1 = 120.4 and margin 3,
  // top = 124, and plane y 120.4 falls on pixel row 3.6.
  key.left = std::floor(all.x0 - margin);
  key.top = std::ceil(all.y1 + margin);
  key.width = std::ceil(all.x1 + margin - key.left);
  key.height = std::ceil(key.top - (all.y0 - margin));
  auto toPixel = [&](double x, double y) { return KeyPoint{x - key.left, key.top - y}; };
  key.red = toPixel(0, 0);
  key.green = toPixel(gx, gy);
  key.blue = toPixel(bx, by);
  // A partial sector's outline starts at [001], so closing the path runs its two straight edges
  // back through the origin; the rim of a whole sector closes by itself.
  if (!whole) key.outline.push_back(key.red);
  for (const auto& p : rim) key.outline.push_back(toPixel(p[0] * radius, p[1] * radius));
  for (const Placed& l : placed)
    key.labels.push_back({l.text, l.cx - l.w / 2 - key.left, key.top - (l.cy - textHeight / 2)});
  return true;
}

void DrawIpfKey(cairo_t* cr, const IpfKeyLayout& key, double x, double y, double resolution) {
  IpfSector sector;
  // A group without a sector draws nothing.
  if (!IpfSectorOf(key.laueGroup, sector)) return;
  const int32_t laue = key.laueGroup;
  const double width = sector.etaBlue - sector.etaGreen;

  // The colours over the sector's box; a pixel beyond the edge takes the
  // colour of the edge, so that the clip's antialiased rim shows no white.
  double x0 = key.width, y0 = key.height, x1 = 0, y1 = 0;
  for (const KeyPoint& p : key.outline)
    x0 = std::min(x0, p.x), y0 = std::min(y0, p.y), x1 = std::max(x1, p.x), y1 = std::max(y1, p.y);
  // The outline's pixel box, rounded outward and widened by one more pixel on each side so that
  // the antialiased edge of the clip falls inside the field.
  x0 = std::floor(x0) - 1, y0 = std::floor(y0) - 1, x1 = std::ceil(x1) + 1, y1 = std::ceil(y1) + 1;
  // A box 100 key pixels wide at resolution 2 gives a field 200 pixels wide.
  const int32_t w = static_cast<int32_t>(std::ceil((x1 - x0) * resolution));
  const int32_t h = static_cast<int32_t>(std::ceil((y1 - y0) * resolution));
  cairo_surface_t* field = cairo_image_surface_create(CAIRO_FORMAT_RGB24, w, h);
  // Cairo needs a flush before its pixel data are written directly, and mark_dirty once they have
  // been.
  cairo_surface_flush(field);
  unsigned char* data = cairo_image_surface_get_data(field);
  const int stride = cairo_image_surface_get_stride(field);
  for (int32_t j = 0; j < h; ++j) {
    auto* row = reinterpret_cast<uint32_t*>(data + static_cast<size_t>(j) * stride);
    for (int32_t i = 0; i < w; ++i) {
      const double px = x0 + (i + 0.5) / resolution, py = y0 + (j + 0.5) / resolution;
      // Undoes the layout's projection: pixel back to the plane in units where the equator has
      // radius 1.
      const double u = (px + key.left) / key.radius, v = (key.top - py) / key.radius;
      double theta = std::atan2(v, u);
      // atan2 returns angles in (-pi, pi]; in a sector wider than pi, the azimuths past pi come
      // back negative and are moved into (pi, 2 pi). In narrower sectors negative angles stay, and
      // the clamp sends them to the green edge.
      if (theta < 0 && width > M_PI) theta += 2 * M_PI;
      theta = std::clamp(theta, 0.0, width);
      const double limit = std::tan(IpfChiMax(sector.etaGreen + theta, laue) / 2);
      // Points beyond the rim are pulled just inside it at the same azimuth (the 1e-9 keeps them
      // off the edge itself), so they take the rim's colour there.
      const double rho = std::min(std::hypot(u, v), limit * (1 - 1e-9));
      // Inverse of the stereographic projection rho = tan(chi / 2).
      const double chi = 2 * std::atan(rho), eta = sector.etaGreen + theta;
      const TVec3 p{std::sin(chi) * std::cos(eta), std::sin(chi) * std::sin(eta), std::cos(chi)};
      const Rgb c = IpfKeyColor(IpfAnglesOf(p, laue), laue);
      // RGB24 keeps each pixel in a 32-bit word: red in bits 16..23, green in 8..15, blue in 0..7,
      // with the top byte unused.
      row[i] = uint32_t{c.r} << 16 | uint32_t{c.g} << 8 | c.b;
    }
  }
  cairo_surface_mark_dirty(field);

  cairo_save(cr);
  cairo_translate(cr, x, y);
  auto outline = [&] {
    cairo_new_path(cr);
    for (const KeyPoint& p : key.outline) cairo_line_to(cr, p.x, p.y);
    cairo_close_path(cr);
  };
  // The inner save and restore confine the clip and the scaling to the colour field; the outline
  // and labels that follow are drawn unclipped, in key pixels.
  cairo_save(cr);
  outline();
  cairo_clip(cr);
  cairo_translate(cr, x0, y0);
  // A field pixel is 1 / resolution key pixels, so the field is scaled down to cover the box.
  cairo_scale(cr, 1 / resolution, 1 / resolution);
  cairo_set_source_surface(cr, field, 0, 0);
  // The GOOD filter smooths the field as it is scaled.
  cairo_pattern_set_filter(cairo_get_source(cr), CAIRO_FILTER_GOOD);
  cairo_paint(cr);
  cairo_restore(cr);
  cairo_surface_destroy(field);

  Fill(cr, kBlack);
  outline();
  cairo_set_line_width(cr, key.lineWidth);
  cairo_set_line_join(cr, CAIRO_LINE_JOIN_ROUND);
  cairo_stroke(cr);
  SetLabelFont(cr, key.fontSize);
  for (const IpfKeyLayout::Label& l : key.labels) DrawIndexLabel(cr, l.x, l.y, l.text);
  cairo_restore(cr);
}

RgbImage ImageOfSurface(cairo_surface_t* surface) {
  // Flushing first puts any pending drawing into the data before they are read.
  cairo_surface_flush(surface);
  const int32_t w = cairo_image_surface_get_width(surface);
  const int32_t h = cairo_image_surface_get_height(surface);
  const unsigned char* data = cairo_image_surface_get_data(surface);
  const int stride = cairo_image_surface_get_stride(surface);
  // Cairo rows lie stride bytes apart; the image's rows are packed, w * 3 bytes each, and the red,
  // green and blue bytes of each 32-bit pixel are copied in that order.
  RgbImage image(w, h, kWhite);
  for (int32_t j = 0; j < h; ++j) {
    const auto* row = reinterpret_cast<const uint32_t*>(data + static_cast<size_t>(j) * stride);
    uint8_t* out = image.pixels.data() + static_cast<size_t>(j) * w * 3;
    for (int32_t i = 0; i < w; ++i) {
      const uint32_t p = row[i];
      out[3 * i] = static_cast<uint8_t>(p >> 16);
      out[3 * i + 1] = static_cast<uint8_t>(p >> 8);
      out[3 * i + 2] = static_cast<uint8_t>(p);
    }
  }
  return image;
}

namespace {

// The surface is rounded up to whole pixels and painted white before draw runs, so anything draw
// leaves untouched stays white.
RgbImage Render(double width, double height, const std::function<void(cairo_t*)>& draw) {
  cairo_surface_t* surface = cairo_image_surface_create(
      CAIRO_FORMAT_RGB24, static_cast<int>(std::ceil(width)), static_cast<int>(std::ceil(height)));
  cairo_t* cr = cairo_create(surface);
  cairo_set_source_rgb(cr, 1, 1, 1);
  cairo_paint(cr);
  draw(cr);
  cairo_destroy(cr);
  RgbImage image = ImageOfSurface(surface);
  cairo_surface_destroy(surface);
  return image;
}

// A key together with the names of every phase that shares its Laue group.
struct KeyColumn {
  IpfKeyLayout key;
  std::vector<std::string> names;
};

// Keeps the phases' order: a column stands where its first phase is, and phases whose group has no
// key are skipped. Phases of groups 11, 9 and 11 give two columns, the first with two names.
std::vector<KeyColumn> Columns(const std::vector<TPhase>& phases, double sectorSize) {
  std::vector<KeyColumn> columns;
  for (const TPhase& phase : phases) {
    auto same = [&](const KeyColumn& c) { return c.key.laueGroup == phase.LaueGroup; };
    auto it = std::find_if(columns.begin(), columns.end(), same);
    if (it == columns.end()) {
      KeyColumn c;
      if (!LayOutIpfKey(phase.LaueGroup, sectorSize, c.key)) continue;
      columns.push_back(std::move(c));
      it = columns.end() - 1;
    }
    it->names.push_back(phase.Name);
  }
  return columns;
}

// Walks the columns as they are laid out: f(column, x, its width).
template <typename F>
double Arrange(cairo_t* cr, const std::vector<KeyColumn>& columns, double& height, F f) {
  // Every key here comes from the same sectorSize, so the first key's font serves all columns.
  const double font = columns.empty() ? 10 : columns[0].key.fontSize;
  SetLabelFont(cr, font);
  // gap separates the columns; line is the spacing of the phase names under a key.
  const double gap = 0.6 * font, line = 1.3 * font;
  double x = 0;
  height = 0;
  for (const KeyColumn& c : columns) {
    double w = c.key.width;
    // A column is as wide as its key or as its longest phase name, whichever is wider.
    for (const std::string& name : c.names) w = std::max(w, LabelWidth(cr, name));
    f(c, x, w, line);
    x += w + gap;
    // The tallest key with its names: a key 180 high with two names at font 22 gives 180 + 2 *
    // 28.6 = 237.2.
    height = std::max(height, c.key.height + static_cast<double>(c.names.size()) * line);
  }
  // The gap after the last column is taken back; no columns give a width of 0.
  return std::max(0.0, x - gap);
}

}  // namespace

IpfKey RenderIpfKey(int32_t laueGroup, int32_t sectorSize) {
  IpfKey out;
  IpfKeyLayout key;
  // A group without a key returns an empty image with its corners at (0, 0).
  if (!LayOutIpfKey(laueGroup, sectorSize, key)) return out;
  out.image = Render(key.width, key.height, [&](cairo_t* cr) { DrawIpfKey(cr, key, 0, 0, 1); });
  out.red = key.red, out.green = key.green, out.blue = key.blue;
  return out;
}

bool PhaseKeysSize(const std::vector<TPhase>& phases, double sectorSize, double& width,
                   double& height) {
  const std::vector<KeyColumn> columns = Columns(phases, sectorSize);
  const Measure m;
  // Measures only: the callback draws nothing.
  width = Arrange(m.cr, columns, height, [](const KeyColumn&, double, double, double) {});
  return !columns.empty();
}

void DrawPhaseKeys(cairo_t* cr, const std::vector<TPhase>& phases, double sectorSize, double x,
                   double y, double resolution) {
  const std::vector<KeyColumn> columns = Columns(phases, sectorSize);
  double height = 0;
  cairo_save(cr);
  // Arrange runs with the same columns and font as in PhaseKeysSize, so each key lands where that
  // size accounted for it.
  Arrange(cr, columns, height, [&](const KeyColumn& c, double cx, double, double line) {
    DrawIpfKey(cr, c.key, x + cx, y, resolution);
    SetLabelFont(cr, c.key.fontSize);
    cairo_set_source_rgb(cr, 0, 0, 0);
    // Names start one ascent below the key, so the top of the first line meets the key's bottom.
    double baseline = y + c.key.height + FontAscent(cr);
    for (const std::string& name : c.names) {
      DrawLabel(cr, x + cx, baseline, name);
      baseline += line;
    }
  });
  cairo_restore(cr);
}

RgbImage RenderPhaseKeys(const std::vector<TPhase>& phases, int32_t sectorSize) {
  double w = 0, h = 0;
  if (!PhaseKeysSize(phases, sectorSize, w, h)) return {};
  // A margin of 5% of the sector size on each side: 10 pixels at 200.
  const double margin = 0.05 * sectorSize;
  return Render(w + 2 * margin, h + 2 * margin,
                [&](cairo_t* cr) { DrawPhaseKeys(cr, phases, sectorSize, margin, margin, 1); });
}

}  // namespace tavrel
