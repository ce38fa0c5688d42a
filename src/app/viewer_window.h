// The map viewer (`tavrel --view [MAP]`): the map in the colourings of the
// pictures with the grain boundaries of the two angles over it, redrawn
// whenever an angle changes; what lies under the pointer; the grain table
// row of a clicked grain; the "GO" subset, the picture and the statistics
// tables of the angles shown. Loading, detection and the jobs run on worker
// threads; the window thread only draws.
#pragma once

#include <QAction>
#include <QCheckBox>
#include <QComboBox>
#include <QDoubleSpinBox>
#include <QLabel>
#include <QMainWindow>
#include <QProgressBar>
#include <QSlider>
#include <QSpinBox>
#include <chrono>
#include <cstdint>
#include <functional>
#include <memory>
#include <string>

#include "app/viewer_canvas.h"
#include "app/viewer_scene.h"
#include "platform/qt/qt_platform.h"

namespace tavrel::app {

class ViewerWindow : public QMainWindow {
 public:
  explicit ViewerWindow(QWidget* parent = nullptr);
  ~ViewerWindow() override;

  // Loads `path` on a worker thread behind the progress window while this
  // window's events run. The map shown before is dropped first. When the map
  // does not load (its message has been shown) the viewer stays open and
  // empty; returns whether it loaded.
  bool OpenMap(const std::string& path);
  // Shows a map that is loaded and complete (the map shown before is
  // dropped first).
  void ShowMap(std::shared_ptr<TEBSDMap> map);
  // "Open…" (Ctrl+O): a file dialog, then OpenMap.
  void OpenDialog();

  // "Make GB subset": "GO" with the angles shown. "Export picture…": the
  // picture of what is shown, at the pictures' default scale. "Export
  // grains…": the grain table, with the boundary segments and the summary
  // beside it. Each runs on the scene thread.
  void MakeGBSubset();
  void ExportPicture();
  void ExportGrains();

  const TEBSDMap* map() const { return map_.get(); }
  ViewerCanvas* canvas() const { return canvas_; }
  uint32_t handle() const { return handle_.value(); }

  QDoubleSpinBox* angleBox;  // detection angle, degrees
  QSlider* angleSlider;      // the same in tenths of a degree
  QDoubleSpinBox* closeBox;  // closing angle, degrees
  QSlider* closeSlider;
  QCheckBox* sixBox;  // six neighbours (hexagonal grids only)
  QComboBox* coloringBox;
  QComboBox* boundariesBox;
  // The quality thresholds before detection, each on when checked and shown
  // only when the map has its field (confidence index; mean angular
  // deviation, degrees; image quality or band contrast), then the cleanup
  // after detection; all re-run as the angles are.
  QCheckBox* minCiCheck;
  QDoubleSpinBox* minCiBox;
  QCheckBox* maxMadCheck;
  QDoubleSpinBox* maxMadBox;
  QCheckBox* minQualityCheck;
  QDoubleSpinBox* minQualityBox;
  QCheckBox* fillBox;
  QSpinBox* minGrainBox;  // 0: off
  QCheckBox* mergeTwinsBox;
  QLabel* statusLabel;  // grains, boundary length, time
  QLabel* infoLabel;    // what lies under the pointer
  QLabel* grainLabel;   // the clicked grain's row of the grain table
  QLabel* legendLabel;  // the IPF keys and legends of what is shown, as pictures draw them
  QProgressBar* progressBar;
  QAction* openAction;
  QAction* fitAction;
  QAction* oneToOneAction;
  QAction* gbAction;
  QAction* exportPictureAction;
  QAction* exportGrainsAction;

  // For tests and measurements: detections shown so far, seconds from the
  // angle change to the overlay of the last one, jobs running.
  int detectionsShown() const { return detectionsShown_; }
  double overlaySeconds() const { return overlaySeconds_; }
  bool JobRunning() const { return jobs_ > 0; }
  int32_t selectedGrain() const { return selected_; }
  // Called in the window thread after each job.
  std::function<void()> onJobDone;

  // Selects the grain under a cell, as a click there does (-1: none).
  void SelectCell(int64_t cell);

 protected:
  void closeEvent(QCloseEvent* e) override;
  bool event(QEvent* e) override;

 private:
  ViewerRequest CurrentRequest() const;
  void SendRequest();
  void UpdateLegends();
  void AngleChanged(double value);
  void ShowLayers(std::shared_ptr<const ViewerLayers> layers, bool detected);
  void ShowHover(int64_t cell);
  void ShowGrainRow();
  void StartJob(std::function<void()> job, std::function<void()> done = {});
  void DropMap();
  void UpdateActions();

  // The toolbar entries of the thresholds, shown by the map's fields.
  QAction* minCiShown_ = nullptr;
  QAction* maxMadShown_ = nullptr;
  QAction* minQualityShown_ = nullptr;
  ViewerCanvas* canvas_;
  std::shared_ptr<TEBSDMap> map_;
  std::unique_ptr<ViewerScene> scene_;
  uint64_t detectRequest_ = 0;  // the newest request that changed the angles or boundaries
  std::chrono::steady_clock::time_point requestTime_;
  int detectionsShown_ = 0;
  double overlaySeconds_ = 0;
  int32_t selected_ = 0;       // grain highlighted
  int64_t selectedCell_ = -1;  // the cell clicked
  std::shared_ptr<const analysis::TGrainStatistics> statistics_;
  uint64_t statisticsFor_ = 0;
  int jobs_ = 0;
  bool loading_ = false;
  WindowHandle handle_;
};

// The viewer as a program: `tavrel --view [MAP]`.
int RunViewer(int argc, char** argv);

}  // namespace tavrel::app
