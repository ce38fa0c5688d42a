// A picture of a map's cells: the cells in one of the colourings, the cells
// on grain boundaries in their class's colour (the marked pixels of "GO"'s
// own picture; Figure draws boundaries as lines instead). Nothing is drawn in
// advance: Render paints any rectangle of the picture on demand, a band of
// rows for an encoder that streams them or a tile for a viewer, so a picture
// of any size needs no memory beyond the map, its layers (a boundary class
// byte per cell; the grain numbers for the grain colouring) and the pixels
// asked for. Any scale works, whole or not, larger or smaller than a pixel
// per cell.
//
//   MapPicture picture(map, {.coloring = Coloring::kIpfZ}, &layer.classes());
//   std::vector<uint8_t> row(picture.width() * 3);
//   RenderCache cache;
//   for (int32_t y = 0; y < picture.height(); ++y)
//     picture.Render({row.data(), picture.width(), 1, row.size(), y}, cache);
#pragma once

#include <cstdint>
#include <vector>

#include "map/ebsd_map.h"
#include "picture/boundary_layer.h"
#include "picture/cell_colors.h"
#include "picture/cell_layout.h"
#include "picture/rgb.h"

namespace tavrel {

struct PictureStyle {
  Coloring coloring = Coloring::kIpfZ;
  // Image pixels per cell across; 0: DefaultCellWidth of the map.
  double cellWidth = 0;
  bool scaleBar = false;  // drawn by Figure, under the map; MapPicture leaves it out
};

// The colours of one row of cells, kept between calls of Render so that the
// image rows of one cell row are coloured once. One per thread.
struct RenderCache {
  int32_t row = -1;
  int32_t first = 0, last = 0;  // cells first .. last - 1 of the row
  std::vector<Rgb> colors;
};

class MapPicture {
 public:
  // `boundaries` (a BoundaryStroke per cell, or nullptr for none) and
  // `grainIDs` (a grain number per cell, needed by Coloring::kGrains) are read
  // while the picture is drawn and must outlive it. Raises
  // std::invalid_argument for a map without cells, a cell width that is not
  // positive, a picture wider or higher than 2^31 - 1 pixels, and layers
  // that do not fit the map.
  MapPicture(const TEBSDMap& map, const PictureStyle& style,
             const std::vector<uint8_t>* boundaries = nullptr,
             const std::vector<int32_t>* grainIDs = nullptr);

  int32_t width() const { return width_; }
  int32_t height() const { return height_; }
  const CellLayout& layout() const { return layout_; }

  // Where no cell lies (beside the shifted rows of a hexagonal grid): white,
  // black in the grey colourings kQuality and kNone.
  Rgb background() const { return background_; }
  // Boundaries are black (white over the colouring kNone), low-angle ones
  // white (grey over kNone); each colour can be changed.
  const BoundaryColors& boundaryColors() const { return boundaryColors_; }
  void SetBoundaryColor(BoundaryStroke c, Rgb color);

  // Paints the pixels of the picture that `view` covers (image columns
  // view.left .., rows view.top ..), inside the picture or not.
  void Render(const RgbView& view, RenderCache& cache) const;
  void Render(const RgbView& view) const {
    RenderCache cache;
    Render(view, cache);
  }

  // The whole picture in memory (for small pictures and tests).
  RgbImage RenderAll() const;

 private:
  void PaintCellRow(int32_t row, uint8_t* out, int32_t left, int32_t width,
                    RenderCache& cache) const;

  const TEBSDMap& map_;
  CellLayout layout_;
  CellColors colors_;
  const uint8_t* boundaries_ = nullptr;
  BoundaryColors boundaryColors_{};
  Rgb background_ = kWhite;
  int32_t width_ = 0;
  int32_t height_ = 0;
};

}  // namespace tavrel
