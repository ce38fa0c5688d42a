/*
 * Turns an EBSD map into a figure of coloured cells with boundary lines, legends and a scale bar,
 * written as PNG, SVG or PDF. A Figure does all the checking and layout once when it is built: it
 * computes each cell's colour on several threads, builds the boundary polylines, measures the
 * legend panel and places the scale bar. Render and Write then fill a white raster, write the
 * cells straight into cairo's pixel buffer (PaintCells) and let cairo stroke the boundaries,
 * legends and scale bar on top (DrawOver). PNG output is drawn in horizontal bands. SVG and PDF go
 * through WriteDrawing, which embeds the cells as an image and streams the output into an
 * AtomicFile that is committed only when every step has succeeded.
 */
#include "picture/figure.h"

#include <cairo-pdf.h>
#include <cairo-svg.h>
#include <cairo.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <exception>
#include <limits>
#include <stdexcept>

#include "base/atomic_file.h"
#include "base/thread_team.h"
#include "io/png/png_writer.h"
#include "picture/cairo_text.h"
#include "picture/cell_layout.h"
#include "picture/ipf_key.h"
#include "picture/scale_bar.h"

namespace tavrel {

namespace {

// Cairo's image surfaces are at most this many pixels across.
constexpr int64_t kMaxImageSide = 32767;
// PNG figures are drawn in bands of about this many pixels.
constexpr int64_t kBandPixels = int64_t{1} << 22;

// Converts 0..255 channels to the 0..1 doubles cairo expects.
void SetColor(cairo_t* cr, Rgb c) {
  cairo_set_source_rgb(cr, c.r / 255.0, c.g / 255.0, c.b / 255.0);
}

// Packs a colour into cairo's RGB24 layout, 0x00RRGGBB with the top byte unused: {255, 128, 0}
// gives 0xFF8000.
uint32_t Pixel(Rgb c) { return uint32_t{c.r} << 16 | uint32_t{c.g} << 8 | c.b; }

// Only `s` is lower-cased, so `tail` must be lowercase: "Map.PNG" ends with ".png", but nothing
// ends with ".PNG".
bool EndsWith(std::string_view s, std::string_view tail) {
  if (s.size() < tail.size()) return false;
  for (size_t i = 0; i < tail.size(); ++i) {
    const char c = s[s.size() - tail.size() + i];
    if ((c >= 'A' && c <= 'Z' ? c - 'A' + 'a' : c) != tail[i]) return false;
  }
  return true;
}

// Owns a cairo context and its surface.
struct Canvas {
  cairo_surface_t* surface = nullptr;
  cairo_t* cr = nullptr;
  // cairo_create takes its own reference to the surface, so the destructor releases the context
  // first and then the canvas's reference. Copying is deleted so that the pair is released only
  // once.
  explicit Canvas(cairo_surface_t* s) : surface(s), cr(cairo_create(s)) {}
  ~Canvas() {
    cairo_destroy(cr);
    cairo_surface_destroy(surface);
  }
  Canvas(const Canvas&) = delete;
  Canvas& operator=(const Canvas&) = delete;
};

// The stream that cairo's vector surfaces write into a file; an error is
// kept and raised once cairo has returned.
struct Sink {
  AtomicFile* file;
  std::exception_ptr error;
};

// Once a chunk has failed, every later chunk is refused without writing, so cairo stops with a
// write error. The exception is stored, not thrown, because it must not unwind through cairo's C
// frames.
cairo_status_t WriteToSink(void* closure, const unsigned char* data, unsigned int length) {
  auto* sink = static_cast<Sink*>(closure);
  if (sink->error) return CAIRO_STATUS_WRITE_ERROR;
  try {
    sink->file->Write(std::string_view(reinterpret_cast<const char*>(data), length));
  } catch (...) {
    sink->error = std::current_exception();
    return CAIRO_STATUS_WRITE_ERROR;
  }
  return CAIRO_STATUS_SUCCESS;
}

// A swatch row uses `color` and a line row uses `stroke`; the other field is left empty.
struct LegendRow {
  enum Kind { kSwatch, kLine } kind;
  Rgb color;
  BoundaryPen stroke;
  std::string index;  // drawn with bars over negative indices, before `text`
  std::string text;
};

}  // namespace

// Uses the comma operator to set `format` and return true. When no suffix matches, `format` is
// left untouched.
bool FigureFormatOf(std::string_view path, FigureFormat& format) {
  if (EndsWith(path, ".png")) return format = FigureFormat::kPng, true;
  if (EndsWith(path, ".svg")) return format = FigureFormat::kSvg, true;
  if (EndsWith(path, ".pdf")) return format = FigureFormat::kPdf, true;
  return false;
}

// Entry k is the pen of boundary class k. DrawOver strokes only from k = 1, so the first entry is
// never drawn there.
std::array<BoundaryPen, kBoundaryStrokeCount> BoundaryPens(Coloring coloring) {
  // Over black cells (no colouring) the plain lines are white and need no
  // casing; over every other colouring they are black, and the light and
  // coloured classes lie on a black casing.
  const bool dark = coloring == Coloring::kNone;
  const bool cased = !dark;
  return {{
      {kBlack, false},
      {dark ? kWhite : kBlack, false},              // plain
      {dark ? Rgb{128, 128, 128} : kWhite, cased},  // low-angle
      {dark ? kWhite : kBlack, false},              // high-angle
      {Rgb{255, 32, 32}, cased},                    // Sigma 3
      {Rgb{40, 120, 255}, cased},                   // Sigma 9
      {Rgb{255, 230, 0}, cased},                    // {10-12} twin
  }};
}

// Every argument is checked before any work starts, so a throw leaves nothing half built.
Figure::Figure(const TEBSDMap& map, const FigureStyle& style, const BoundaryLayer* layer,
               const std::vector<int32_t>* grainIDs)
    : map_(map), style_(style) {
  // Colours are read from PhaseID and G for every cell, so both must cover XCells * YCells.
  if (map.XCells <= 0 || map.YCells <= 0 ||
      static_cast<int64_t>(map.PhaseID.size()) < map.Cells() ||
      static_cast<int64_t>(map.G.size()) < map.Cells())
    throw std::invalid_argument("the map has no cells to draw");
  // A cell width of 0 in the style asks for DefaultCellWidth.
  cellWidth_ = style.map.cellWidth == 0 ? DefaultCellWidth(map) : style.map.cellWidth;
  // Written as !(x > 0) so that NaN is rejected as well.
  if (!(cellWidth_ > 0) || !std::isfinite(cellWidth_))
    throw std::invalid_argument("the scale of a picture must be a positive number");
  if (!(style.lineWidth > 0) || !std::isfinite(style.lineWidth))
    throw std::invalid_argument("the line width must be a positive number of pixels");
  if (style.boundaries != BoundaryMode::kNone && !layer)
    throw std::invalid_argument("boundaries are drawn from a boundary layer");
  if (style.map.coloring == Coloring::kGrains &&
      (!grainIDs || static_cast<int64_t>(grainIDs->size()) < map.Cells()))
    throw std::invalid_argument("the grain colouring needs a grain number per cell");
  const CellLayout layout = CellLayout::ForMap(map, cellWidth_);
  rowPitch_ = layout.rowPitch();
  const bool hex = map.grid == GridType::kHexagonal;
  // On a hexagonal grid odd rows are shifted half a cell, and the zigzag tips reach a third of a
  // row past the last row. A map 100 cells wide at width 2 is therefore 201 pixels wide.
  mapWidth_ = hex ? (map.XCells + 0.5) * cellWidth_ : map.XCells * cellWidth_;
  mapHeight_ = hex ? (map.YCells + 1.0 / 3) * rowPitch_ : map.YCells * cellWidth_;
  // Only the map's width is bounded here. The full height, with legends and scale bar, is checked
  // further down.
  if (!(mapWidth_ < kMaxImageSide + 1 && mapHeight_ < std::numeric_limits<int32_t>::max()))
    throw std::invalid_argument("the picture would be wider than " + std::to_string(kMaxImageSide) +
                                " pixels: choose a smaller scale");
  // The 1e-9 keeps rounding noise such as 200.0000000001 from adding a pixel; each side is at
  // least 1 pixel.
  mapPixelsX_ = std::max(1, static_cast<int32_t>(std::ceil(mapWidth_ - 1e-9)));
  mapPixelsY_ = std::max(1, static_cast<int32_t>(std::ceil(mapHeight_ - 1e-9)));

  colors_.resize(static_cast<size_t>(map.Cells()));
  const CellColors colors(map, style.map.coloring, grainIDs);
  {
    // The colours of the cells (IPF colours are most of drawing) by rows on
    // the default threads; each row is its own.
    ThreadTeam team(ThreadsFor(0, map.Cells(), int64_t{1} << 16));
    // Splitting into four times as many ranges as threads evens out the load. Each range writes
    // only its own rows of colors_.
    ForRanges(team, map.YCells, 4 * team.Size(), [&](int64_t y0, int64_t y1) {
      for (auto y = static_cast<int32_t>(y0); y < y1; ++y)
        colors.Row(y, 0, map.XCells, colors_.data() + static_cast<size_t>(y) * map.XCells);
    });
  }
  // With thinInside the grain numbers are passed, so lines that lie inside parents go to
  // innerLines_ and are drawn thinner.
  if (style.boundaries != BoundaryMode::kNone)
    lines_ = BoundaryPolylines(map, *layer, style.thinInside ? grainIDs : nullptr, &innerLines_);

  // The font is 2% of the map's longer side, kept between 10 and 40: a 1000-pixel map gets 20.
  font_ = std::clamp(0.02 * std::max(mapWidth_, mapHeight_), 10.0, 40.0);
  const double gap = font_;
  double barWidth = 0;  // of the scale bar with its label
  {
    // Panel with draw false only measures, filling panelWidth_ and panelHeight_ on a 1 x 1
    // throwaway surface.
    Canvas measure(cairo_image_surface_create(CAIRO_FORMAT_RGB24, 1, 1));
    Panel(measure.cr, false, panelWidth_, panelHeight_);
    // The bar is measured only for a usable step; a missing step raises an error below.
    if (style.map.scaleBar && map.stepX > 0 && std::isfinite(map.stepX)) {
      const ScaleBar bar(mapWidth_, cellWidth_ / map.stepX);
      SetLabelFont(measure.cr, font_);
      barWidth = 1.1 * font_ + bar.barPixels() + LabelWidth(measure.cr, bar.label());
    }
  }
  double width = mapPixelsX_, height = mapPixelsY_;
  // The panel sits one gap right of the map and one gap from the edge. The figure is at least as
  // tall as the panel with a gap above and below, since DrawOver starts the panel font_ down.
  if (panelWidth_ > 0) {
    panelX_ = mapPixelsX_ + gap;
    width = panelX_ + panelWidth_ + gap;
    height = std::max(height, panelHeight_ + 2 * gap);
  }
  if (style.map.scaleBar) {
    if (!(map.stepX > 0) || !std::isfinite(map.stepX))
      throw std::invalid_argument("the map has no step size for a scale bar");
    // Under the map; under the legends too when its label reaches past the map.
    barTop_ = mapPixelsY_;
    // A bar wider than the map would run into the panel, so it moves down below the panel.
    if (panelWidth_ > 0 && barWidth > mapPixelsX_) barTop_ = std::max(barTop_, panelHeight_ + gap);
    barHeight_ = 2.5 * font_;
    height = std::max(height, barTop_ + barHeight_);
  }
  if (width > kMaxImageSide || height > kMaxImageSide)
    throw std::invalid_argument("the picture would be larger than " +
                                std::to_string(kMaxImageSide) +
                                " pixels across: choose a smaller scale");
  width_ = static_cast<int32_t>(std::ceil(width));
  height_ = static_cast<int32_t>(std::ceil(height));
}

// Writes figure rows [top, top + rows) into a buffer whose first row is figure row `top`. Columns
// are clipped to `width` and rows to the map, and pixels outside every cell keep what the buffer
// held.
void Figure::PaintCells(uint8_t* data, int32_t width, int32_t rows, int32_t stride,
                        int32_t top) const {
  const int32_t X = map_.XCells, Y = map_.YCells;
  const int32_t right = std::min(width, mapPixelsX_);
  const int32_t y0 = std::max(0, top), y1 = std::min(top + rows, mapPixelsY_);
  if (map_.grid != GridType::kHexagonal) {
    const CellLayout layout = CellLayout::ForMap(map_, cellWidth_);
    for (int32_t y = y0; y < y1; ++y) {
      // A negative row means no row of cells covers this pixel row, so it is left as it is.
      const int32_t r = layout.RowAt(y);
      if (r < 0) continue;
      auto* out = reinterpret_cast<uint32_t*>(data + static_cast<size_t>(y - top) * stride);
      const Rgb* row = colors_.data() + static_cast<size_t>(r) * X;
      for (int32_t c = 0; c < X; ++c) {
        // The column's pixel span is clipped to [0, right). Once a column starts at or past
        // `right`, every later column does too, so the loop stops.
        const int64_t a = std::max<int64_t>(0, layout.ColumnStart(r, c));
        const int64_t b = std::min<int64_t>(right, layout.ColumnStart(r, c + 1));
        if (a >= right) break;
        // max(a, b) turns a span that is reversed after clipping into an empty one.
        std::fill(out + a, out + std::max(a, b), Pixel(row[c]));
      }
    }
    return;
  }
  // Hexagons: a pixel shows the hexagon that holds its centre. Between
  // y = q + 1/3 and q + 1 (grid units) only row q's sides are vertical; above
  // q + 1/3 the zigzag of row q's top edges parts it from row q - 1.
  const bool holes = map_.ncol_odd != map_.ncol_even;
  // Odd rows are shifted half a cell to the right.
  auto shift = [](int64_t r) { return r & 1 ? 0.5 : 0.0; };
  for (int32_t y = y0; y < y1; ++y) {
    auto* out = reinterpret_cast<uint32_t*>(data + static_cast<size_t>(y - top) * stride);
    // These are the grid coordinates of the pixel's centre: at a cell width of 10, pixel x = 14
    // gives gx = 1.45.
    const double gy = (y + 0.5) / rowPitch_;
    const int64_t q = static_cast<int64_t>(std::floor(gy));
    const double f = gy - static_cast<double>(q);
    for (int32_t x = 0; x < right; ++x) {
      const double gx = (x + 0.5) / cellWidth_;
      int64_t r = q, c = static_cast<int64_t>(std::floor(gx - shift(q)));
      if (f < 1.0 / 3) {
        const double cx = static_cast<double>(c) + 0.5 + shift(q);
        // The edge falls from f = 0 at the cell's centre to f = 1/3 at its sides. With f = 0.1, a
        // pixel 0.45 from the centre has 0.1 < 0.3 and goes to row q - 1, while one at the centre
        // stays in row q.
        if (f < 2.0 / 3 * std::fabs(gx - cx)) {
          r = q - 1;
          c = static_cast<int64_t>(std::floor(gx - shift(r)));
        }
      }
      // Pixels past the grid, such as the half-cell margin or the strip below the last row, stay
      // white.
      if (r < 0 || r >= Y || c < 0 || c >= X) continue;
      if (holes && !CellIsDrawn(map_, static_cast<int32_t>(c), static_cast<int32_t>(r))) continue;
      out[x] = Pixel(colors_[static_cast<size_t>(r * X + c)]);
    }
  }
}

// Polylines are in grid units and are scaled by cellWidth_ and rowPitch_ into figure pixels.
void Figure::DrawOver(cairo_t* cr) const {
  // Boundaries: the casings of every class first, then the lines, so that
  // a casing never covers another class's line.
  const auto strokes = BoundaryPens(style_.map.coloring);
  cairo_set_line_cap(cr, CAIRO_LINE_CAP_BUTT);
  cairo_set_line_join(cr, CAIRO_LINE_JOIN_MITER);
  auto path = [&](const Polylines& p) {
    cairo_new_path(cr);
    for (size_t k = 0; k < p.lines(); ++k) {
      // start holds offsets into the points: polyline k is points start[k] .. start[k + 1] - 1,
      // and xy holds x and y interleaved.
      const uint32_t a = p.start[k], b = p.start[k + 1];
      cairo_move_to(cr, p.xy[2 * a] * cellWidth_, p.xy[2 * a + 1] * rowPitch_);
      for (uint32_t i = a + 1; i < b; ++i)
        cairo_line_to(cr, p.xy[2 * i] * cellWidth_, p.xy[2 * i + 1] * rowPitch_);
    }
  };
  // The thin lines inside parents first, so that the full ones cover them
  // where they meet.
  for (const bool thin : {true, false})
    for (const bool casing : {true, false})
      for (size_t k = 1; k < kBoundaryStrokeCount; ++k) {
        // Inside each pass over thin and full lines, every class's casing is stroked before any
        // line. Only pens marked as cased get a casing.
        const Polylines& lines = thin ? innerLines_[k] : lines_[k];
        if (lines.lines() == 0 || (casing && !strokes[k].casing)) continue;
        // Lines inside parents are half as wide.
        const double width = thin ? style_.lineWidth / 2 : style_.lineWidth;
        path(lines);
        SetColor(cr, casing ? kBlack : strokes[k].color);
        cairo_set_line_width(cr, casing ? CasingWidth(width) : width);
        cairo_stroke(cr);
      }
  // Clears the last path so that nothing drawn later strokes it again.
  cairo_new_path(cr);
  if (panelWidth_ > 0) {
    cairo_save(cr);
    // The panel starts one gap (font_) below the top, as the constructor's height allows.
    cairo_translate(cr, panelX_, font_);
    double w, h;
    // The sizes were already measured in the constructor; these outputs are discarded.
    Panel(cr, true, w, h);
    cairo_restore(cr);
  }
  if (style_.map.scaleBar) DrawScaleBar(cr);
}

void Figure::DrawScaleBar(cairo_t* cr) const {
  const ScaleBar bar(mapWidth_, cellWidth_ / map_.stepX);
  const double x = 0.5 * font_, thickness = std::max(2.0, font_ / 3);
  const double middle = barTop_ + barHeight_ / 2;
  cairo_save(cr);
  SetColor(cr, kBlack);
  cairo_rectangle(cr, x, middle - thickness / 2, bar.barPixels(), thickness);
  cairo_fill(cr);
  SetLabelFont(cr, font_);
  DrawLabel(cr, x + bar.barPixels() + 0.6 * font_, middle + 0.35 * font_, bar.label());
  cairo_restore(cr);
}

void Figure::Panel(cairo_t* cr, bool draw, double& width, double& height) const {
  Legends(cr, map_, style_, font_, draw, width, height);
}

// With draw false this only measures. width and height return the extents, and both are 0 when
// legends are off. The sections come in order (IPF key, phases, boundaries), with one gap between
// any two.
void Legends(cairo_t* cr, const TEBSDMap& map, const FigureStyle& style, double font, bool draw,
             double& width, double& height) {
  width = height = 0;
  if (!style.legends) return;
  const double line = 1.5 * font, gap = font;
  double y = 0;
  SetColor(cr, kBlack);
  // A heading takes one line of 1.5 font and widens the panel to its text.
  auto heading = [&](const std::string& text) {
    SetLabelFont(cr, font);
    if (draw) DrawLabel(cr, 0, y + FontAscent(cr), text);
    width = std::max(width, LabelWidth(cr, text));
    y += line;
  };
  auto rows = [&](const std::vector<LegendRow>& list) {
    SetLabelFont(cr, font);
    const double sample = 1.8 * font, ascent = FontAscent(cr);
    for (const LegendRow& r : list) {
      // The middle line is where line samples are stroked.
      const double middle = y + 0.55 * font;
      if (draw) {
        if (r.kind == LegendRow::kSwatch) {
          SetColor(cr, r.color);
          cairo_rectangle(cr, 0.1 * font, y + 0.05 * font, 0.9 * font, 0.9 * font);
          cairo_fill_preserve(cr);
          SetColor(cr, kBlack);
          cairo_set_line_width(cr, 1);
          cairo_stroke(cr);
        } else {
          // A legend sample is twice the map's line width and at least 2 pixels, so that its
          // colour shows.
          const double w = std::max(2.0, 2 * style.lineWidth);
          cairo_set_line_cap(cr, CAIRO_LINE_CAP_BUTT);
          if (r.stroke.casing) {
            SetColor(cr, kBlack);
            cairo_set_line_width(cr, CasingWidth(w));
            cairo_move_to(cr, 0, middle);
            cairo_line_to(cr, sample, middle);
            cairo_stroke(cr);
          }
          SetColor(cr, r.stroke.color);
          cairo_set_line_width(cr, w);
          cairo_move_to(cr, 0, middle);
          cairo_line_to(cr, sample, middle);
          cairo_stroke(cr);
        }
        SetColor(cr, kBlack);
      }
      // The text starts half a font after the 1.8-font sample, and an index label comes before it.
      double x = sample + 0.5 * font;
      if (!r.index.empty()) {
        if (draw) DrawIndexLabel(cr, x, y + ascent * 0.85, r.index);
        x += IndexLabelWidth(cr, r.index);
      }
      if (draw) DrawLabel(cr, x, y + ascent * 0.85, r.text);
      x += LabelWidth(cr, r.text);
      width = std::max(width, x);
      y += line;
    }
  };
  // Adds the gap only when a section is already above.
  auto next = [&] {
    if (y > 0) y += gap;
  };

  const Coloring coloring = style.map.coloring;
  if (IsIpf(coloring)) {
    const double sector = 7 * font;
    double w = 0, h = 0;
    // The IPF section is shown only when PhaseKeysSize returns true, and w and h then give the
    // key's size.
    if (PhaseKeysSize(map.ListPhase, sector, w, h)) {
      static const char* const kAxis[] = {"x", "y", "z"};
      // Picks x, y or z by the colouring's distance from kIpfX.
      heading(std::string("IPF colour of sample ") +
              kAxis[static_cast<int>(coloring) - static_cast<int>(Coloring::kIpfX)]);
      if (draw) DrawPhaseKeys(cr, map.ListPhase, sector, 0, y, 2);
      width = std::max(width, w);
      y += h;
    }
  }
  if (coloring == Coloring::kPhase) {
    next();
    heading("Phases");
    std::vector<LegendRow> list;
    // Phase p gets swatch DistinctColor(p) and its name, or "phase p+1" when it has none.
    for (size_t p = 0; p < map.ListPhase.size(); ++p)
      list.push_back({LegendRow::kSwatch,
                      DistinctColor(static_cast<int32_t>(p)),
                      {},
                      "",
                      map.ListPhase[p].Name.empty() ? "phase " + std::to_string(p + 1)
                                                    : map.ListPhase[p].Name});
    const int32_t phases = static_cast<int32_t>(map.ListPhase.size());
    // Phase IDs count from 1. When any cell's ID is outside 1..phases, a black "not indexed" row
    // is added.
    if (std::any_of(map.PhaseID.begin(), map.PhaseID.end(),
                    [phases](int32_t p) { return p < 1 || p > phases; }))
      list.push_back({LegendRow::kSwatch, kBlack, {}, "", "not indexed"});
    rows(list);
  }
  if (style.boundaries == BoundaryMode::kAngle) {
    next();
    heading("Boundaries");
    const auto strokes = BoundaryPens(coloring);
    auto stroke = [&](BoundaryStroke c) { return strokes[static_cast<size_t>(c)]; };
    bool cubic = false, hexagonal = false;
    for (const TPhase& p : map.ListPhase) {
      // Here Laue groups 10 and 11 count as cubic and 9 as hexagonal. The Σ3 and Σ9 rows appear
      // only with a cubic phase, and the twin row only with a hexagonal one.
      cubic = cubic || p.LaueGroup == 10 || p.LaueGroup == 11;
      hexagonal = hexagonal || p.LaueGroup == 9;
    }
    std::vector<LegendRow> list;
    list.push_back({LegendRow::kLine,
                    {},
                    stroke(BoundaryStroke::kLowAngle),
                    "",
                    "low angle, below 15\xC2\xB0"});
    list.push_back({LegendRow::kLine,
                    {},
                    stroke(BoundaryStroke::kHighAngle),
                    "",
                    map.ListPhase.size() > 1 ? "15\xC2\xB0 and above; phases"
                                             : "high angle, 15\xC2\xB0 and above"});
    if (cubic) {
      list.push_back({LegendRow::kLine,
                      {},
                      stroke(BoundaryStroke::kSigma3),
                      "",
                      "\xCE\xA3"
                      "3 (Brandon)"});
      list.push_back({LegendRow::kLine,
                      {},
                      stroke(BoundaryStroke::kSigma9),
                      "",
                      "\xCE\xA3"
                      "9 (Brandon)"});
    }
    if (hexagonal)
      list.push_back({LegendRow::kLine, {}, stroke(BoundaryStroke::kTwin1012), "{10-12}", " twin"});
    rows(list);
  }
  height = y;
}

// Measures first and returns an empty image when there are no legends. It then draws on white with
// a margin of half a font on each side.
RgbImage RenderLegends(const TEBSDMap& map, const FigureStyle& style, double fontSize) {
  double w = 0, h = 0;
  {
    Canvas measure(cairo_image_surface_create(CAIRO_FORMAT_RGB24, 1, 1));
    Legends(measure.cr, map, style, fontSize, false, w, h);
  }
  if (w <= 0 || h <= 0) return {};
  const double margin = fontSize / 2;
  Canvas canvas(cairo_image_surface_create(CAIRO_FORMAT_RGB24,
                                           static_cast<int>(std::ceil(w + 2 * margin)),
                                           static_cast<int>(std::ceil(h + 2 * margin))));
  cairo_set_source_rgb(canvas.cr, 1, 1, 1);
  cairo_paint(canvas.cr);
  cairo_translate(canvas.cr, margin, margin);
  Legends(canvas.cr, map, style, fontSize, true, w, h);
  return ImageOfSurface(canvas.surface);
}

// The whole figure in one surface. Direct writes to the pixels are bracketed by
// cairo_surface_flush and cairo_surface_mark_dirty, as cairo requires when its data is touched
// outside cairo.
RgbImage Figure::Render() const {
  Canvas canvas(cairo_image_surface_create(CAIRO_FORMAT_RGB24, width_, height_));
  if (cairo_surface_status(canvas.surface) != CAIRO_STATUS_SUCCESS)
    throw std::runtime_error("no memory for a picture of " + std::to_string(width_) + " x " +
                             std::to_string(height_) + " pixels");
  cairo_surface_flush(canvas.surface);
  uint8_t* data = cairo_image_surface_get_data(canvas.surface);
  const int stride = cairo_image_surface_get_stride(canvas.surface);
  // Every byte set to 0xff makes the background white.
  std::memset(data, 0xff, static_cast<size_t>(stride) * height_);
  PaintCells(data, width_, height_, stride, 0);
  cairo_surface_mark_dirty(canvas.surface);
  DrawOver(canvas.cr);
  return ImageOfSurface(canvas.surface);
}

void Figure::Write(const std::string& path, FigureFormat format) const {
  if (format == FigureFormat::kPng) {
    // In bands, so that a large figure needs a band of pixels in memory.
    const int32_t band =
        static_cast<int32_t>(std::clamp<int64_t>(kBandPixels / std::max(1, width_), 1, height_));
    PngWriter png(path, width_, height_, PngPixels::kRgb8);
    Canvas canvas(cairo_image_surface_create(CAIRO_FORMAT_RGB24, width_, band));
    if (cairo_surface_status(canvas.surface) != CAIRO_STATUS_SUCCESS)
      throw std::runtime_error("no memory for a band of " + std::to_string(width_) + " x " +
                               std::to_string(band) + " pixels");
    uint8_t* data = cairo_image_surface_get_data(canvas.surface);
    const int stride = cairo_image_surface_get_stride(canvas.surface);
    std::vector<uint8_t> row(static_cast<size_t>(width_) * 3);
    for (int32_t top = 0; top < height_; top += band) {
      cairo_surface_flush(canvas.surface);
      // Each band starts white again. A last band that reaches past the figure is clipped by
      // PaintCells, and only rows below height_ are written.
      std::memset(data, 0xff, static_cast<size_t>(stride) * band);
      PaintCells(data, width_, band, stride, top);
      cairo_surface_mark_dirty(canvas.surface);
      cairo_save(canvas.cr);
      // The shift puts figure row `top` at the band's first row, and cairo clips whatever falls
      // outside the band.
      cairo_translate(canvas.cr, 0, -top);
      DrawOver(canvas.cr);
      cairo_restore(canvas.cr);
      cairo_surface_flush(canvas.surface);
      for (int32_t y = top; y < std::min(height_, top + band); ++y) {
        const auto* in =
            reinterpret_cast<const uint32_t*>(data + static_cast<size_t>(y - top) * stride);
        // Unpacks 0x00RRGGBB into the R, G, B bytes the PNG writer takes.
        for (int32_t x = 0; x < width_; ++x) {
          row[3 * static_cast<size_t>(x)] = static_cast<uint8_t>(in[x] >> 16);
          row[3 * static_cast<size_t>(x) + 1] = static_cast<uint8_t>(in[x] >> 8);
          row[3 * static_cast<size_t>(x) + 2] = static_cast<uint8_t>(in[x]);
        }
        png.WriteRow(row.data());
      }
    }
    png.Commit();
    return;
  }

  // SVG and PDF embed the cells as an image with nearest-neighbour filtering, so cells keep sharp
  // edges when zoomed. The boundaries and labels stay vectors.
  WriteDrawing(path, format, width_, height_, [this](cairo_t* cr) {
    // The cells as an embedded image at the figure's scale.
    Canvas cells(cairo_image_surface_create(CAIRO_FORMAT_RGB24, mapPixelsX_, mapPixelsY_));
    if (cairo_surface_status(cells.surface) != CAIRO_STATUS_SUCCESS)
      throw std::runtime_error("no memory for the map's image");
    cairo_surface_flush(cells.surface);
    uint8_t* data = cairo_image_surface_get_data(cells.surface);
    const int stride = cairo_image_surface_get_stride(cells.surface);
    std::memset(data, 0xff, static_cast<size_t>(stride) * mapPixelsY_);
    PaintCells(data, mapPixelsX_, mapPixelsY_, stride, 0);
    cairo_surface_mark_dirty(cells.surface);
    cairo_set_source_surface(cr, cells.surface, 0, 0);
    cairo_pattern_set_filter(cairo_get_source(cr), CAIRO_FILTER_NEAREST);
    cairo_rectangle(cr, 0, 0, mapPixelsX_, mapPixelsY_);
    cairo_fill(cr);
    DrawOver(cr);
  });
}

// PNG is drawn whole in memory. SVG and PDF stream through a Sink into an AtomicFile that is
// committed only after cairo finishes without error.
void WriteDrawing(const std::string& path, FigureFormat format, double width, double height,
                  const std::function<void(cairo_t*)>& draw) {
  if (format == FigureFormat::kPng) {
    Canvas canvas(cairo_image_surface_create(CAIRO_FORMAT_RGB24, static_cast<int>(std::ceil(width)),
                                             static_cast<int>(std::ceil(height))));
    if (cairo_surface_status(canvas.surface) != CAIRO_STATUS_SUCCESS)
      throw std::runtime_error("no memory for a picture of " + std::to_string(width) + " x " +
                               std::to_string(height) + " pixels");
    cairo_set_source_rgb(canvas.cr, 1, 1, 1);
    cairo_paint(canvas.cr);
    draw(canvas.cr);
    const RgbImage image = ImageOfSurface(canvas.surface);
    PngWriter png(path, image.width, image.height, PngPixels::kRgb8);
    for (int32_t y = 0; y < image.height; ++y)
      png.WriteRow(image.pixels.data() + static_cast<size_t>(y) * image.width * 3);
    png.Commit();
    return;
  }
  // Any exception before Commit leaves the file uncommitted.
  AtomicFile file(path);
  Sink sink{&file, nullptr};
  {
    cairo_surface_t* surface =
        format == FigureFormat::kSvg
            ? cairo_svg_surface_create_for_stream(WriteToSink, &sink, width, height)
            : cairo_pdf_surface_create_for_stream(WriteToSink, &sink, width, height);
    if (format == FigureFormat::kPdf)
      cairo_pdf_surface_set_metadata(surface, CAIRO_PDF_METADATA_CREATOR, "Tavrel");
    Canvas canvas(surface);
    // The extra reference keeps the surface alive past the block so it can be finished and its
    // status read. The destroy below releases it.
    cairo_surface_reference(surface);  // outlives the canvas until it is finished
    cairo_set_source_rgb(canvas.cr, 1, 1, 1);
    cairo_paint(canvas.cr);
    draw(canvas.cr);
    // Finishing makes cairo write the rest of the document into the sink.
    cairo_surface_finish(surface);
    const cairo_status_t status = cairo_surface_status(surface);
    cairo_surface_destroy(surface);
    // The sink's own exception is raised first, as it says more than cairo's generic write error.
    if (sink.error) std::rethrow_exception(sink.error);
    if (status != CAIRO_STATUS_SUCCESS)
      throw std::runtime_error(path + ": " + cairo_status_to_string(status));
  }
  file.Commit();
}

}  // namespace tavrel
