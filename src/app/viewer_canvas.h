// The map view of the viewer: the cells in their colours with the boundary
// layer over them, in the grid's own geometry (cell layout of the picture
// code), zoomed with the wheel around the pointer and moved by dragging.
// Only the pixels on screen are drawn: every screen pixel looks up the cell
// under it, or, when cells are smaller than half a pixel, the level of the image
// pyramid whose pixels are nearest the screen's.
#pragma once

#include <QImage>
#include <QPointF>
#include <QWidget>
#include <cstdint>
#include <functional>
#include <memory>
#include <vector>

#include "app/viewer_scene.h"
#include "picture/cell_layout.h"

namespace tavrel::app {

class ViewerCanvas : public QWidget {
 public:
  explicit ViewerCanvas(QWidget* parent = nullptr);

  // The map shown (nullptr: none); its layers are dropped.
  void SetMap(const TEBSDMap* map);
  // What is shown (nullptr: the map's area in the background colour);
  // returns what was shown before.
  std::shared_ptr<const ViewerLayers> SetLayers(std::shared_ptr<const ViewerLayers> layers);
  const ViewerLayers* layers() const { return layers_.get(); }
  // The grain drawn highlighted (0: none).
  void SetSelectedGrain(int32_t grain);

  // Screen pixels per cell across.
  double zoom() const { return zoom_; }
  void Fit();
  void OneToOne();
  // Multiplies the zoom, keeping the point `at` of the widget where it is.
  void ZoomBy(double factor, QPointF at);

  // The cell under a point of the widget, or -1.
  int64_t CellAt(QPointF pos) const;

  // Called with the cell under the pointer (-1: none) and with a clicked cell.
  std::function<void(int64_t)> onHover;
  std::function<void(int64_t)> onClick;

  // The memory of the view beyond the map: the layers at one cell per
  // pixel, and the pyramid.
  size_t LayerBytes() const;
  size_t PyramidBytes() const;

 protected:
  void paintEvent(QPaintEvent* e) override;
  void resizeEvent(QResizeEvent* e) override;
  void wheelEvent(QWheelEvent* e) override;
  void mousePressEvent(QMouseEvent* e) override;
  void mouseMoveEvent(QMouseEvent* e) override;
  void mouseReleaseEvent(QMouseEvent* e) override;
  void leaveEvent(QEvent* e) override;

 private:
  void DrawCells(QImage& image, int64_t ox, int64_t oy) const;
  void DrawPyramid(QImage& image, double ox, double oy) const;
  double FitZoom() const;
  double UnitWidth() const;   // picture width at one pixel per cell
  double UnitHeight() const;  // ... and height

  const TEBSDMap* map_ = nullptr;
  std::shared_ptr<const ViewerLayers> layers_;
  int32_t selected_ = 0;
  double zoom_ = 1;
  QPointF offset_;  // picture pixel at the widget's top-left corner, at zoom_
  bool fitted_ = false;
  QPointF pressPos_;
  QPointF lastPos_;
  bool dragging_ = false;
  bool pressed_ = false;
};

}  // namespace tavrel::app
