/*
 * Draws an EBSD map in a widget at any zoom and position, and turns mouse positions back into
 * cells. zoom_ is screen pixels per cell, and offset_ is where the widget's top-left corner lies
 * within the zoomed picture. ZoomBy, Fit and dragging change these two values, and paint reads
 * them. Each paint fills a widget-sized image, either cell by cell from the colour and detection
 * layers or, below half a pixel per cell, from a downsampled pyramid level. Hover and click report
 * a cell index, or -1 off the map.
 */
#include "app/viewer_canvas.h"

#include <QMouseEvent>
#include <QPainter>
#include <QWheelEvent>
#include <algorithm>
#include <cmath>

namespace tavrel::app {

namespace {

constexpr double kMaxZoom = 64;        // screen pixels per cell
constexpr QRgb kOutside = 0xff404040;  // beyond the map

QRgb ToQRgb(Rgb c) { return qRgb(c.r, c.g, c.b); }

// Averages each channel; used to lighten the selected grain halfway to white, so (200,100,0) gives
// (227,177,127).
QRgb Mix(QRgb a, QRgb b) {
  return qRgb((qRed(a) + qRed(b)) / 2, (qGreen(a) + qGreen(b)) / 2, (qBlue(a) + qBlue(b)) / 2);
}

}  // namespace

ViewerCanvas::ViewerCanvas(QWidget* parent) : QWidget(parent) {
  setObjectName(QStringLiteral("MapView"));
  setMouseTracking(true);
  setAttribute(Qt::WA_OpaquePaintEvent);
  setMinimumSize(200, 150);
  setFocusPolicy(Qt::WheelFocus);
}

void ViewerCanvas::SetMap(const TEBSDMap* map) {
  map_ = map;
  layers_.reset();
  selected_ = 0;
  fitted_ = false;
  // Fit needs the widget's size, so a widget with no width yet is not fitted here.
  if (map_ && width() > 0) Fit();
  update();
}

std::shared_ptr<const ViewerLayers> ViewerCanvas::SetLayers(
    std::shared_ptr<const ViewerLayers> layers) {
  // Swaps in the new layers and returns the previous ones, so the caller decides where they are
  // released.
  layers.swap(layers_);
  update();
  return layers;
}

void ViewerCanvas::SetSelectedGrain(int32_t grain) {
  selected_ = grain;
  update();
}

size_t ViewerCanvas::LayerBytes() const {
  if (!layers_) return 0;
  // Counts the colour bytes (three per cell, as DrawCells reads them) plus the detection's grain
  // ids, classes and pixel lists.
  size_t n = layers_->colors ? layers_->colors->rgb.size() : 0;
  if (const ViewerDetection* d = layers_->detection.get())
    n += d->grainIDs.size() * sizeof(int32_t) + d->classes.size() +
         d->grainPixels.size() * sizeof(int32_t);
  return n;
}

size_t ViewerCanvas::PyramidBytes() const {
  return layers_ && layers_->pyramid ? layers_->pyramid->Bytes() : 0;
}

double ViewerCanvas::UnitWidth() const {
  if (!map_) return 1;
  // A hexagonal map with more than one row is half a cell wider, so 100 columns give 100.5.
  return map_->XCells + (map_->grid == GridType::kHexagonal && map_->YCells > 1 ? 0.5 : 0);
}

double ViewerCanvas::UnitHeight() const {
  if (!map_) return 1;
  return map_->YCells * CellLayout::ForMap(*map_, 1).rowPitch();
}

double ViewerCanvas::FitZoom() const {
  // The zoom at which the whole map fits. With a row pitch of 1, a 400×300 widget and a 200×100
  // map give min(2, 3) = 2.
  return std::min(width() / UnitWidth(), height() / UnitHeight());
}

void ViewerCanvas::Fit() {
  if (!map_ || map_->XCells <= 0 || map_->YCells <= 0) return;
  zoom_ = std::min(FitZoom(), kMaxZoom);
  // Centres the picture: the offset is half the difference between picture and widget size,
  // negative when the picture is smaller; a picture 200 wide in a widget 400 wide gives -100.
  offset_ = QPointF((UnitWidth() * zoom_ - width()) / 2, (UnitHeight() * zoom_ - height()) / 2);
  fitted_ = true;
  update();
}

void ViewerCanvas::OneToOne() { ZoomBy(1 / zoom_, QPointF(width() / 2.0, height() / 2.0)); }

void ViewerCanvas::ZoomBy(double factor, QPointF at) {
  if (!map_) return;
  // The lower limit is a quarter of the fitting zoom but never above 1: a fit of 8 gives 1, and a
  // fit of 2 gives 0.5.
  const double minZoom = std::min(1.0, FitZoom() / 4);
  const double z = std::clamp(zoom_ * factor, minZoom, kMaxZoom);
  // Keeps the point under `at` fixed. With offset 0 and at 100, zooming from 2 to 4 gives offset
  // 100, so cell 50 stays under screen x 100.
  offset_ = (offset_ + at) * (z / zoom_) - at;
  zoom_ = z;
  fitted_ = false;
  update();
}

int64_t ViewerCanvas::CellAt(QPointF pos) const {
  if (!map_ || map_->XCells <= 0 || map_->YCells <= 0) return -1;
  const CellLayout layout = CellLayout::ForMap(*map_, zoom_);
  // Screen position plus offset is the position within the zoomed picture; the layout turns it
  // into a row and a column, negative where no cell lies.
  const int64_t ix = static_cast<int64_t>(std::floor(offset_.x() + pos.x()));
  const int64_t iy = static_cast<int64_t>(std::floor(offset_.y() + pos.y()));
  if (ix < 0 || iy < 0) return -1;
  const int32_t row = layout.RowAt(iy);
  if (row < 0) return -1;
  const int32_t col = layout.ColumnAt(row, ix);
  if (col < 0) return -1;
  return static_cast<int64_t>(row) * map_->XCells + col;
}

void ViewerCanvas::DrawCells(QImage& image, int64_t ox, int64_t oy) const {
  const int32_t w = image.width(), h = image.height();
  const CellLayout layout = CellLayout::ForMap(*map_, zoom_);
  const int64_t pictureW = layout.Width(), pictureH = layout.Height();
  const ViewerColors& colors = *layers_->colors;
  const ViewerDetection* d = layers_->detection.get();
  const uint8_t* rgb = colors.rgb.data();
  const uint8_t* classes = d && !d->classes.empty() ? d->classes.data() : nullptr;
  const int32_t* ids = d && selected_ > 0 ? d->grainIDs.data() : nullptr;
  QRgb boundary[kBoundaryStrokeCount];
  for (size_t k = 0; k < kBoundaryStrokeCount; ++k) boundary[k] = ToQRgb(colors.boundaryColors[k]);
  const QRgb background = ToQRgb(colors.background);
  // The cell column under each screen column, for even and odd rows; -2
  // beyond the picture, -1 where no cell lies.
  std::vector<int32_t> columns[2];
  // Rows of the same parity share one column table, so column lookups are done twice per paint
  // rather than once per row.
  for (int parity = 0; parity < 2; ++parity) {
    columns[parity].resize(w);
    for (int32_t sx = 0; sx < w; ++sx) {
      const int64_t ix = ox + sx;
      columns[parity][sx] = ix < 0 || ix >= pictureW ? -2 : layout.ColumnAt(parity, ix);
    }
  }
  for (int32_t sy = 0; sy < h; ++sy) {
    auto* line = reinterpret_cast<QRgb*>(image.scanLine(sy));
    const int64_t iy = oy + sy;
    // -2, outside the picture, paints kOutside; a negative RowAt result, where no row lies, paints
    // the background.
    const int32_t row = iy < 0 || iy >= pictureH ? -2 : layout.RowAt(iy);
    if (row < 0) {
      std::fill(line, line + w, row == -2 ? kOutside : background);
      continue;
    }
    const int32_t* cols = columns[row & 1].data();
    const size_t base = static_cast<size_t>(row) * map_->XCells;
    for (int32_t sx = 0; sx < w; ++sx) {
      const int32_t c = cols[sx];
      if (c < 0) {
        line[sx] = c == -2 ? kOutside : background;
        continue;
      }
      const size_t i = base + c;
      // A nonzero class paints that boundary's stroke colour instead of the cell's own colour;
      // class 0 keeps the orientation colour.
      QRgb v = classes && classes[i] ? boundary[classes[i]]
                                     : qRgb(rgb[3 * i], rgb[3 * i + 1], rgb[3 * i + 2]);
      // ids is null when no grain is selected, so no per-cell comparison runs then.
      if (ids && ids[i] == selected_) v = Mix(v, qRgb(255, 255, 255));
      line[sx] = v;
    }
  }
}

void ViewerCanvas::DrawPyramid(QImage& image, double ox, double oy) const {
  const int32_t w = image.width(), h = image.height();
  const auto& levels = layers_->pyramid->levels();
  // The finest level with at least a screen pixel per level pixel.
  size_t k = 1;
  while (k < levels.size() && std::ldexp(zoom_, static_cast<int>(k + 1)) <= 1.0) ++k;
  const ViewerPyramidLevel& level = levels[k - 1];
  const double scale = std::ldexp(1.0, static_cast<int>(k));  // cells per level pixel
  const double pitch = CellLayout::ForMap(*map_, zoom_).rowPitch();
  std::vector<int32_t> columns(w);
  for (int32_t sx = 0; sx < w; ++sx) {
    // The centre of the screen pixel, in cells, divided by scale gives the level column; the min
    // keeps a last partial level pixel in range.
    const double cell = (ox + sx + 0.5) / zoom_;
    columns[sx] = cell < 0 || cell >= UnitWidth()
                      ? -1
                      : std::min(static_cast<int32_t>(cell / scale), level.width - 1);
  }
  const uint8_t* rgb = level.rgb.data();
  for (int32_t sy = 0; sy < h; ++sy) {
    auto* line = reinterpret_cast<QRgb*>(image.scanLine(sy));
    // pitch is screen pixels per row at this zoom, so this gives the cell row at the pixel's
    // centre.
    const double cellRow = (oy + sy + 0.5) / pitch;
    if (cellRow < 0 || cellRow >= map_->YCells) {
      std::fill(line, line + w, kOutside);
      continue;
    }
    const int32_t v = std::min(static_cast<int32_t>(cellRow / scale), level.height - 1);
    const uint8_t* src = rgb + static_cast<size_t>(v) * level.width * 3;
    for (int32_t sx = 0; sx < w; ++sx) {
      const int32_t u = columns[sx];
      line[sx] = u < 0 ? kOutside : qRgb(src[3 * u], src[3 * u + 1], src[3 * u + 2]);
    }
  }
}

void ViewerCanvas::paintEvent(QPaintEvent*) {
  QPainter painter(this);
  if (!map_ || !layers_ || !layers_->colors) {
    painter.fillRect(rect(), QColor(kOutside));
    return;
  }
  QImage image(width(), height(), QImage::Format_RGB32);
  // The pyramid is used only below half a pixel per cell and only when it has levels; otherwise
  // cells are drawn one by one.
  const bool fine = zoom_ >= 0.5 || !layers_->pyramid || layers_->pyramid->levels().empty();
  if (fine) {
    DrawCells(image, static_cast<int64_t>(std::floor(offset_.x())),
              static_cast<int64_t>(std::floor(offset_.y())));
  } else {
    DrawPyramid(image, std::floor(offset_.x()), std::floor(offset_.y()));
  }
  painter.drawImage(0, 0, image);
}

void ViewerCanvas::resizeEvent(QResizeEvent*) {
  // A fitted view refits on resize, as does one whose zoom is not yet positive; a zoomed or
  // dragged view keeps its zoom and offset.
  if (map_ && (fitted_ || zoom_ <= 0)) Fit();
}

void ViewerCanvas::wheelEvent(QWheelEvent* e) {
  // 120 angle units make one wheel notch, and each notch zooms by 1.25, so two notches back give
  // 1/1.5625.
  const double steps = e->angleDelta().y() / 120.0;
  if (steps != 0) ZoomBy(std::pow(1.25, steps), e->position());
  e->accept();
}

void ViewerCanvas::mousePressEvent(QMouseEvent* e) {
  if (e->button() != Qt::LeftButton) return;
  pressed_ = true;
  dragging_ = false;
  pressPos_ = lastPos_ = e->position();
}

void ViewerCanvas::mouseMoveEvent(QMouseEvent* e) {
  if (pressed_) {
    // A press becomes a drag only after moving more than 3 pixels, so a small shake still counts
    // as a click.
    if ((e->position() - pressPos_).manhattanLength() > 3) dragging_ = true;
    if (dragging_) {
      offset_ -= e->position() - lastPos_;
      fitted_ = false;
      update();
    }
    lastPos_ = e->position();
  }
  if (onHover) onHover(CellAt(e->position()));
}

void ViewerCanvas::mouseReleaseEvent(QMouseEvent* e) {
  if (e->button() != Qt::LeftButton || !pressed_) return;
  pressed_ = false;
  // A release after a drag reports no click.
  if (!dragging_ && onClick) onClick(CellAt(e->position()));
  dragging_ = false;
}

void ViewerCanvas::leaveEvent(QEvent*) {
  // -1 tells onHover the pointer has left, the same value as a point off the map.
  if (onHover) onHover(-1);
}

}  // namespace tavrel::app
