// A map drawn for a paper: the cells in one of the colourings (hexagonal
// grids as hexagons), grain boundaries as lines along the cells' shared
// sides, and beside or under the map, never over it, the keys of what the
// colours mean: the IPF key of each Laue group, the phase legend, the
// boundary classes, the scale bar. One drawing, written as PNG, SVG or PDF.
//
// The map fills the top-left of the figure: (XCells s) x (YCells s) pixels at
// scale s on a square grid, (XCells + 1/2) s wide and (YCells + 1/3) p high on
// a hexagonal one (p the rows' pitch at that scale; see boundary_lines.h).
#pragma once

#include <cairo.h>

#include <array>
#include <cstdint>
#include <functional>
#include <string>
#include <string_view>
#include <vector>

#include "map/ebsd_map.h"
#include "picture/boundary_layer.h"
#include "picture/boundary_lines.h"
#include "picture/cairo_text.h"
#include "picture/cell_colors.h"
#include "picture/map_picture.h"
#include "picture/rgb.h"

namespace tavrel {

enum class FigureFormat { kPng, kSvg, kPdf };

// The format named by the extension of `path` (.png, .svg, .pdf in any case);
// false for any other.
bool FigureFormatOf(std::string_view path, FigureFormat& format);

struct FigureStyle {
  PictureStyle map;      // colouring, scale, scale bar
  bool legends = true;   // the IPF keys, the phase and boundary legends
  double lineWidth = 1;  // of boundaries, in image pixels at any scale
  BoundaryMode boundaries = BoundaryMode::kNone;
  // Boundaries between cells of the same number in the figure's grain
  // numbers (the parents of --color parents) drawn half as wide.
  bool thinInside = false;
};

// How a boundary class is stroked: its colour, and a dark casing under it
// that keeps a light or coloured line visible over any cell colour.
struct BoundaryPen {
  Rgb color;
  bool casing = false;
};
std::array<BoundaryPen, kBoundaryStrokeCount> BoundaryPens(Coloring coloring);
// The casing's width for lines `lineWidth` wide.
inline double CasingWidth(double lineWidth) { return 2 * lineWidth; }

// Writes a drawing `width` x `height` pixels on white in `format` to `path`;
// `draw` draws it. For small drawings (keys): a PNG is drawn whole in memory.
// Raises FileError, std::runtime_error when cairo fails.
void WriteDrawing(const std::string& path, FigureFormat format, double width, double height,
                  const std::function<void(cairo_t*)>& draw);

// Walks the legends that a figure shows beside the map (the IPF keys, the
// phase and boundary legends, as `style` asks) with labels `fontSize`
// pixels high, drawing them when `draw` with their top-left corner at the
// origin; their size.
void Legends(cairo_t* cr, const TEBSDMap& map, const FigureStyle& style, double fontSize, bool draw,
             double& width, double& height);
// The legends on white with a small margin (an empty image when there are
// none): for the viewer, which draws the map itself.
RgbImage RenderLegends(const TEBSDMap& map, const FigureStyle& style, double fontSize);

class Figure {
 public:
  // `layer` (the boundaries, needed unless style.boundaries is kNone) and
  // `grainIDs` (needed by Coloring::kGrains) are read while the figure is
  // made and must outlive it. Raises std::invalid_argument for a map without
  // cells, a scale that is not positive, a figure larger than 2^31 - 1 pixels
  // (or than 2^28 pixels in all for PNG), a line width that is not positive,
  // and a scale bar on a map without a step.
  Figure(const TEBSDMap& map, const FigureStyle& style, const BoundaryLayer* layer = nullptr,
         const std::vector<int32_t>* grainIDs = nullptr);

  int32_t width() const { return width_; }
  int32_t height() const { return height_; }
  double mapWidth() const { return mapWidth_; }
  double mapHeight() const { return mapHeight_; }
  double cellWidth() const { return cellWidth_; }
  double rowPitch() const { return rowPitch_; }

  // The whole figure as an image.
  RgbImage Render() const;
  // Writes the figure to `path` in `format`. Raises FileError.
  void Write(const std::string& path, FigureFormat format) const;

  // Paints the map's cells into `rows` rows of a buffer of cairo RGB24
  // pixels (`stride` bytes a row, `width` pixels) that shows the figure from
  // image row `top` on; pixels outside the cells are left as they are.
  void PaintCells(uint8_t* data, int32_t width, int32_t rows, int32_t stride, int32_t top) const;

  // The boundaries' polylines, by class (empty without boundaries).
  const std::array<Polylines, kBoundaryStrokeCount>& lines() const { return lines_; }

 private:
  // Everything but the cells, on a context whose origin is the figure's
  // top-left corner.
  void DrawOver(cairo_t* cr) const;
  // Walks the legends beside the map, drawing them when `draw`; their size.
  void Panel(cairo_t* cr, bool draw, double& width, double& height) const;
  void DrawScaleBar(cairo_t* cr) const;

  const TEBSDMap& map_;
  FigureStyle style_;
  double cellWidth_ = 1, rowPitch_ = 1;
  double mapWidth_ = 0, mapHeight_ = 0;
  int32_t mapPixelsX_ = 0, mapPixelsY_ = 0;
  std::vector<Rgb> colors_;  // of each cell
  std::array<Polylines, kBoundaryStrokeCount> lines_;
  std::array<Polylines, kBoundaryStrokeCount> innerLines_;  // with style.thinInside
  double font_ = 12;
  double panelX_ = 0, panelWidth_ = 0, panelHeight_ = 0;
  double barTop_ = 0, barHeight_ = 0;
  int32_t width_ = 0, height_ = 0;
};

}  // namespace tavrel
