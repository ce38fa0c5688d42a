#include "picture/ipf_key.h"

#include <algorithm>
#include <cmath>
#include <vector>

#include "orientation/ipf.h"
#include "picture/bitmap_font.h"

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

struct Box {
  double x0 = 0, y0 = 0, x1 = 0, y1 = 0;
  void Add(double x, double y) {
    x0 = std::min(x0, x), y0 = std::min(y0, y);
    x1 = std::max(x1, x), y1 = std::max(y1, y);
  }
};

// A label placed next to its point (plane coordinates, y up): its box
// centred beyond the point along `dir`, `gap` away from it.
struct PlacedLabel {
  const char* text;
  double cx, cy, w, h;
};

PlacedLabel Place(const char* text, double px, double py, double dx, double dy, double gap,
                  int32_t scale) {
  const double w = TextWidth(text, scale), h = TextHeight(scale);
  const double reach = gap + std::fabs(dx) * w / 2 + std::fabs(dy) * h / 2;
  return {text, px + dx * reach, py + dy * reach, w, h};
}

}  // namespace

IpfKey RenderIpfKey(int32_t laueGroup, int32_t sectorSize) {
  IpfKey key;
  IpfSector sector;
  if (!IpfSectorOf(laueGroup, sector)) return key;
  sectorSize = std::max(sectorSize, 40);
  const double width = sector.etaBlue - sector.etaGreen;

  // The plane of the projection, y up, [001] at the origin and the green
  // edge along +x: the direction (eta, chi) lies at tan(chi / 2) (cos theta,
  // sin theta) times the radius of the equator, theta = eta - eta_green.
  auto edge = [&](double theta, double& x, double& y) {
    const double rho = std::tan(IpfChiMax(sector.etaGreen + theta, laueGroup) / 2);
    x = rho * std::cos(theta), y = rho * std::sin(theta);
  };
  Box unit;
  constexpr int kSamples = 720;
  for (int k = 0; k <= kSamples; ++k) {
    double x, y;
    edge(width * k / kSamples, x, y);
    unit.Add(x, y);
  }
  const double radius = sectorSize / std::max(unit.x1 - unit.x0, unit.y1 - unit.y0);

  const int32_t scale = std::max(1, sectorSize / 128);
  const int32_t line = std::max(1, sectorSize / 200);
  const double gap = 3.0 * scale + line;
  const GroupLabels& names = kLabels[laueGroup];
  std::vector<PlacedLabel> labels;
  double gx, gy, bx, by;
  edge(0, gx, gy);
  edge(width, bx, by);
  gx *= radius, gy *= radius, bx *= radius, by *= radius;
  labels.push_back(Place(names.red, 0, 0, -std::cos(width / 2), -std::sin(width / 2), gap, scale));
  labels.push_back(Place(names.green, gx, gy, 1, 0, gap, scale));
  labels.push_back(Place(names.blue, bx, by, std::cos(width), std::sin(width), gap, scale));
  if (names.extra) {
    const double theta = names.extraTheta * kDegToRad;
    double x, y;
    edge(theta, x, y);
    labels.push_back(
        Place(names.extra, x * radius, y * radius, std::cos(theta), std::sin(theta), gap, scale));
  }

  Box all{unit.x0 * radius, unit.y0 * radius, unit.x1 * radius, unit.y1 * radius};
  for (const PlacedLabel& l : labels) {
    all.Add(l.cx - l.w / 2, l.cy - l.h / 2);
    all.Add(l.cx + l.w / 2, l.cy + l.h / 2);
  }
  const double margin = 2.0 * scale + line;
  const double left = std::floor(all.x0 - margin), top = std::ceil(all.y1 + margin);
  const int32_t w = static_cast<int32_t>(std::ceil(all.x1 + margin - left));
  const int32_t h = static_cast<int32_t>(std::ceil(top - (all.y0 - margin)));
  key.image = RgbImage(w, h, kWhite);
  auto toPixel = [&](double x, double y) { return KeyPoint{x - left, top - y}; };
  key.red = toPixel(0, 0);
  key.green = toPixel(gx, gy);
  key.blue = toPixel(bx, by);

  // The sector, pixel by pixel at the pixel centres.
  std::vector<uint8_t> inside(static_cast<size_t>(w) * h, 0);
  RgbView view = key.image.View();
  for (int32_t j = 0; j < h; ++j) {
    for (int32_t i = 0; i < w; ++i) {
      const double x = (i + 0.5 + left) / radius, y = (top - j - 0.5) / radius;
      const double rho = std::hypot(x, y);
      const double theta = std::atan2(y, x);
      if (rho > 1 || theta < -1e-12 || theta > width + 1e-12) continue;
      const double chi = 2 * std::atan(rho), eta = sector.etaGreen + theta;
      const TVec3 p{std::sin(chi) * std::cos(eta), std::sin(chi) * std::sin(eta), std::cos(chi)};
      if (!IpfInSector(p, laueGroup)) continue;
      inside[static_cast<size_t>(j) * w + i] = 1;
      view.Put(i, j, IpfKeyColor(IpfAnglesOf(p, laueGroup), laueGroup));
    }
  }
  // The outline: sector pixels within `line` pixels of one outside it.
  auto in = [&](int32_t i, int32_t j) {
    return i >= 0 && j >= 0 && i < w && j < h && inside[static_cast<size_t>(j) * w + i];
  };
  for (int32_t j = 0; j < h; ++j)
    for (int32_t i = 0; i < w; ++i) {
      if (!in(i, j)) continue;
      bool border = false;
      for (int32_t dj = -line; dj <= line && !border; ++dj)
        for (int32_t di = -line; di <= line && !border; ++di) border = !in(i + di, j + dj);
      if (border) view.Put(i, j, kBlack);
    }

  for (const PlacedLabel& l : labels) {
    const KeyPoint corner = toPixel(l.cx - l.w / 2, l.cy + l.h / 2);
    DrawText(view, static_cast<int32_t>(std::lround(corner.x)),
             static_cast<int32_t>(std::lround(corner.y)), l.text, scale, kBlack);
  }
  return key;
}

RgbImage RenderPhaseKeys(const std::vector<TPhase>& phases, int32_t sectorSize) {
  struct Column {
    int32_t group;
    IpfKey key;
    std::vector<std::string> names;
  };
  std::vector<Column> columns;
  for (const TPhase& phase : phases) {
    auto same = [&](const Column& c) { return c.group == phase.LaueGroup; };
    auto it = std::find_if(columns.begin(), columns.end(), same);
    if (it == columns.end()) {
      IpfKey key = RenderIpfKey(phase.LaueGroup, sectorSize);
      if (key.image.width == 0) continue;
      columns.push_back({phase.LaueGroup, std::move(key), {}});
      it = columns.end() - 1;
    }
    it->names.push_back(phase.Name);
  }
  if (columns.empty()) return {};

  const int32_t scale = std::max(1, sectorSize / 128);
  const int32_t gap = 6 * scale, lineHeight = TextHeight(scale) + 2 * scale;
  int32_t width = gap, height = 0;
  for (const Column& c : columns) {
    int32_t w = c.key.image.width;
    for (const std::string& name : c.names) w = std::max(w, TextWidth(name, scale));
    width += w + gap;
    height = std::max(height,
                      c.key.image.height + static_cast<int32_t>(c.names.size()) * lineHeight + gap);
  }
  RgbImage sheet(width, height, kWhite);
  const RgbView view = sheet.View();
  int32_t x = gap;
  for (const Column& c : columns) {
    const RgbImage& key = c.key.image;
    for (int32_t j = 0; j < key.height; ++j)
      std::copy_n(key.pixels.data() + static_cast<size_t>(j) * key.width * 3,
                  static_cast<size_t>(key.width) * 3, view.Row(j) + static_cast<size_t>(x) * 3);
    int32_t w = key.width, y = key.height;
    for (const std::string& name : c.names) {
      DrawText(view, x, y, name, scale, kBlack);
      w = std::max(w, TextWidth(name, scale));
      y += lineHeight;
    }
    x += w + gap;
  }
  return sheet;
}

}  // namespace tavrel
