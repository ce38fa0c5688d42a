/*
 * Paints a map's cells into rows of an RGB buffer on demand. The constructor checks the map and
 * its layers, fixes the cell layout at the chosen scale and picks the background and boundary
 * colours. Render walks the image rows asked for, maps each to its cell row through the layout,
 * and paints it with PaintCellRow, or copies the row above when it shows the cell row just
 * painted. PaintCellRow colours only the cells that can reach the columns asked for and keeps
 * their colours in the caller's RenderCache, so the many image rows of one cell row look their
 * colours up once.
 */
#include "picture/map_picture.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <limits>
#include <stdexcept>

namespace tavrel {

namespace {

// Sizes are computed in 64 bits and must fit an int32_t before they are stored.
constexpr int64_t kMaxSide = std::numeric_limits<int32_t>::max();

// A count of 0 or less writes nothing, which PaintCellRow relies on when a span is empty.
void Fill(uint8_t* p, int64_t count, Rgb c) {
  for (int64_t i = 0; i < count; ++i, p += 3) {
    p[0] = c.r;
    p[1] = c.g;
    p[2] = c.b;
  }
}

}  // namespace

MapPicture::MapPicture(const TEBSDMap& map, const PictureStyle& style,
                       const std::vector<uint8_t>* boundaries, const std::vector<int32_t>* grainIDs)
    : map_(map), colors_(map, style.coloring, grainIDs) {
  // PhaseID and G must hold an entry for every cell; longer vectors are accepted.
  if (map.XCells <= 0 || map.YCells <= 0 ||
      static_cast<int64_t>(map.PhaseID.size()) < map.Cells() ||
      static_cast<int64_t>(map.G.size()) < map.Cells())
    throw std::invalid_argument("the map has no cells to draw");
  const double cellWidth = style.cellWidth == 0 ? DefaultCellWidth(map) : style.cellWidth;
  // 0 stands for the map's default scale; the negated comparison also refuses NaN, and isfinite
  // refuses infinity.
  if (!(cellWidth > 0) || !std::isfinite(cellWidth))
    throw std::invalid_argument("the scale of a picture must be a positive number");
  if (boundaries) {
    if (static_cast<int64_t>(boundaries->size()) < map.Cells())
      throw std::invalid_argument("the boundary layer does not fit the map");
    // Only the data pointer is kept, so the vector must not be resized while the picture is in
    // use.
    boundaries_ = boundaries->data();
  }
  layout_ = CellLayout::ForMap(map, cellWidth);
  const int64_t width = layout_.Width(), height = layout_.Height();
  if (width > kMaxSide || height > kMaxSide)
    throw std::invalid_argument("the picture would be larger than 2147483647 pixels across");
  width_ = static_cast<int32_t>(width);
  height_ = static_cast<int32_t>(height);

  const bool dark = style.coloring == Coloring::kNone;
  background_ = dark || style.coloring == Coloring::kQuality ? kBlack : kWhite;
  // Plain and high-angle boundaries black (white over no colouring), low-angle
  // ones white (grey); the twin and coincidence relations in colours of their own.
  boundaryColors_ = {kBlack,
                     dark ? kWhite : kBlack,
                     dark ? Rgb{128, 128, 128} : kWhite,
                     dark ? kWhite : kBlack,
                     Rgb{255, 0, 0},     // Sigma 3: red
                     Rgb{0, 0, 255},     // Sigma 9: blue
                     Rgb{255, 0, 255}};  // {10-12} twin: magenta
}

void MapPicture::SetBoundaryColor(BoundaryStroke c, Rgb color) {
  boundaryColors_[static_cast<size_t>(c)] = color;
}

void MapPicture::PaintCellRow(int32_t row, uint8_t* out, int32_t left, int32_t width,
                              RenderCache& cache) const {
  // 64 bits, since left + width can exceed int32_t.
  const int64_t right = int64_t{left} + width;
  // The cells whose pixels can fall in [left, right): one more on each side
  // than the estimate, which may be one off at the rounding of the bounds.
  const double w = layout_.cellWidth(), shift = layout_.Shift(row);
  auto cellOf = [&](int64_t x) {
    // Maps a pixel's centre (x + 0.5), less the row's shift, to the cell under it, clamped to
    // 0..XCells: with cells 2.5 wide and no shift, pixel 7 gives floor(7.5 / 2.5) = 3.
    const double c = std::floor((static_cast<double>(x) + 0.5 - shift) / w);
    return static_cast<int32_t>(std::clamp<double>(c, 0, map_.XCells));
  };
  const int32_t first = std::max(0, cellOf(left) - 1);
  const int32_t last = std::min(map_.XCells, cellOf(right) + 2);

  // The cache is reused only for the same row and the same span of cells; another view's span
  // reloads it.
  if (cache.row != row || cache.first != first || cache.last != last) {
    cache.colors.resize(static_cast<size_t>(std::max(0, last - first)));
    colors_.Row(row, first, last, cache.colors.data());
    if (boundaries_) {
      // One class byte per cell, row after row; class 0 keeps the cell's own colour, any other
      // replaces it with that class's colour.
      const uint8_t* classes = boundaries_ + static_cast<int64_t>(row) * map_.XCells;
      for (int32_t c = first; c < last; ++c)
        if (classes[c] != 0) cache.colors[c - first] = boundaryColors_[classes[c]];
    }
    cache.row = row;
    cache.first = first;
    cache.last = last;
  }

  int64_t x = left;
  for (int32_t c = first; c < last && x < right; ++c) {
    // Cell c covers pixels ColumnStart(row, c) up to ColumnStart(row, c + 1); a cell narrower than
    // a pixel can get an empty span and is skipped, leaving the pixel to a neighbour.
    const int64_t begin = std::max(x, layout_.ColumnStart(row, c));
    const int64_t end = std::min(right, layout_.ColumnStart(row, c + 1));
    if (end <= begin) continue;
    // Any pixels between the last painted one and this cell, such as beside a shifted row, take
    // the background.
    Fill(out + (x - left) * 3, begin - x, background_);
    Fill(out + (begin - left) * 3, end - begin, cache.colors[c - first]);
    x = end;
  }
  // Pixels to the right of the last cell take the background.
  Fill(out + (x - left) * 3, right - x, background_);
}

void MapPicture::Render(const RgbView& view, RenderCache& cache) const {
  const size_t bytes = static_cast<size_t>(std::max(0, view.width)) * 3;
  // Rows without a cell row reset painted to -1, so the next row that has one is painted afresh.
  int32_t painted = -1;  // cell row of the previous image row, when it was painted
  for (int32_t y = view.top; y < view.top + view.rows; ++y) {
    uint8_t* out = view.Row(y);
    const int32_t row = y < height_ ? layout_.RowAt(y) : -1;
    if (row >= 0 && row == painted) {
      // Image rows of one cell row are identical in a view, so the row above is copied; it was
      // written earlier in this same call, one stride back.
      std::memcpy(out, out - view.stride, bytes);
    } else if (row >= 0) {
      PaintCellRow(row, out, view.left, view.width, cache);
    } else {
      Fill(out, view.width, background_);
    }
    painted = row;
  }
}

RgbImage MapPicture::RenderAll() const {
  // The image starts filled with the background, and Render paints every one of its rows.
  RgbImage image(width_, height_, background_);
  Render(image.View());
  return image;
}

}  // namespace tavrel
