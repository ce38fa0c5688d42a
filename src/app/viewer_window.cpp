/*
 * Builds and runs the viewer's main window. A map canvas sits in the centre, with toolbars for
 * file actions, the view, the detection and closing angles, and the cleanup steps. A dock shows
 * the cell under the pointer, the selected grain and the legends, and a status bar reports
 * results. Every control change goes through SendRequest, which turns the controls into a
 * ViewerRequest with CurrentRequest and hands it to the scene. The scene's layers come back in
 * ShowLayers, which puts them on the canvas and the status line. Hovering and clicking on the
 * canvas reach ShowHover and SelectCell, and the selected grain's statistics are asked from the
 * scene.
 */
#include "app/viewer_window.h"

#include <QCloseEvent>
#include <QDockWidget>
#include <QHBoxLayout>
#include <QImage>
#include <QKeySequence>
#include <QPixmap>
#include <QSettings>
#include <QStatusBar>
#include <QToolBar>
#include <QVBoxLayout>
#include <cmath>

#include "app/application.h"
#include "orientation/quat.h"
#include "picture/figure.h"

namespace tavrel::app {

namespace {

// The range of the detection angle's spin box and slider, in degrees.
constexpr double kMinAngle = 0.5, kMaxAngle = 30;
// The version passed to saveState and restoreState. A stored state saved with another version is
// not restored, so the toolbars keep the layout built below.
constexpr int kToolbarLayout = 1;

// Geometry and toolbar state are kept under these names between runs.
QSettings ViewerSettings() { return QSettings(QStringLiteral("Tavrel"), QStringLiteral("viewer")); }

QString Number(double v, int decimals) { return QString::number(v, 'f', decimals); }

// A spin box in degrees with a slider in tenths beside it, kept in step.
void Pair(QDoubleSpinBox* box, QSlider* slider, double low, double high, double value) {
  box->setDecimals(1);
  box->setSingleStep(0.5);
  box->setSuffix(QStringLiteral("°"));
  box->setRange(low, high);
  box->setValue(value);
  // The slider counts tenths of a degree, so 0.5° to 30° becomes 5 to 300.
  slider->setRange(static_cast<int>(std::lround(low * 10)),
                   static_cast<int>(std::lround(high * 10)));
  slider->setValue(static_cast<int>(std::lround(value * 10)));
  slider->setMinimumWidth(160);
  // Only slider-to-box is connected here. Box-to-slider goes through SyncSlider in the box's own
  // handler, so the two controls never feed each other in a loop.
  QObject::connect(slider, &QSlider::valueChanged, box, [box](int v) { box->setValue(v / 10.0); });
}

void SyncSlider(QSlider* slider, double value) {
  // Blocking stops the slider's valueChanged from setting the box again while the box is the one
  // that changed.
  const QSignalBlocker block(slider);
  slider->setValue(static_cast<int>(std::lround(value * 10)));
}

}  // namespace

ViewerWindow::ViewerWindow(QWidget* parent) : QMainWindow(parent), handle_(this) {
  setObjectName(QStringLiteral("Viewer"));
  setWindowTitle(QStringLiteral("Tavrel viewer"));
  // Closing hides the window and does not delete it, so the window object and its map outlive a
  // close.
  setAttribute(Qt::WA_DeleteOnClose, false);

  canvas_ = new ViewerCanvas(this);
  setCentralWidget(canvas_);
  // The canvas reports the cell under the pointer and clicked cells as indices, or -1 for none.
  canvas_->onHover = [this](int64_t cell) { ShowHover(cell); };
  canvas_->onClick = [this](int64_t cell) { SelectCell(cell); };

  auto* file = addToolBar(QStringLiteral("File"));
  file->setObjectName(QStringLiteral("FileBar"));
  openAction = file->addAction(QStringLiteral("Open…"), this, [this] { OpenDialog(); });
  openAction->setShortcut(QKeySequence::Open);
  gbAction = file->addAction(QStringLiteral("Make GB subset"), this, [this] { MakeGBSubset(); });
  exportPictureAction =
      file->addAction(QStringLiteral("Export picture…"), this, [this] { ExportPicture(); });
  exportGrainsAction =
      file->addAction(QStringLiteral("Export grains…"), this, [this] { ExportGrains(); });

  auto* view = addToolBar(QStringLiteral("View"));
  view->setObjectName(QStringLiteral("ViewBar"));
  // The canvas is the context object, so the connection ends if the canvas is deleted.
  fitAction = view->addAction(QStringLiteral("Fit"), canvas_, [this] { canvas_->Fit(); });
  fitAction->setShortcut(QKeySequence(Qt::Key_F));
  oneToOneAction = view->addAction(QStringLiteral("1:1"), canvas_, [this] { canvas_->OneToOne(); });
  oneToOneAction->setShortcut(QKeySequence(Qt::Key_1));
  coloringBox = new QComboBox(this);
  coloringBox->setObjectName(QStringLiteral("Coloring"));
  for (Coloring c : {Coloring::kIpfX, Coloring::kIpfY, Coloring::kIpfZ, Coloring::kQuality,
                     Coloring::kPhase, Coloring::kGrains})
    coloringBox->addItem(QString::fromUtf8(ColoringName(c).data(), ColoringName(c).size()),
                         static_cast<int>(c));
  // Index 2 is kIpfZ in the list above, which matches ViewerRequest's default colouring.
  coloringBox->setCurrentIndex(2);
  boundariesBox = new QComboBox(this);
  boundariesBox->setObjectName(QStringLiteral("Boundaries"));
  boundariesBox->addItem(QStringLiteral("boundaries: all"), static_cast<int>(BoundaryMode::kAll));
  boundariesBox->addItem(QStringLiteral("boundaries: by angle"),
                         static_cast<int>(BoundaryMode::kAngle));
  boundariesBox->addItem(QStringLiteral("boundaries: none"), static_cast<int>(BoundaryMode::kNone));
  view->addWidget(coloringBox);
  view->addWidget(boundariesBox);
  // Both boxes send a full request. The scene itself decides whether it needs new colours, a new
  // detection or both.
  connect(coloringBox, &QComboBox::currentIndexChanged, this, [this] { SendRequest(); });
  connect(boundariesBox, &QComboBox::currentIndexChanged, this, [this] { SendRequest(); });

  addToolBarBreak();
  auto* angles = addToolBar(QStringLiteral("Angles"));
  angles->setObjectName(QStringLiteral("AngleBar"));
  angleBox = new QDoubleSpinBox(this);
  angleBox->setObjectName(QStringLiteral("DetectionAngle"));
  angleSlider = new QSlider(Qt::Horizontal, this);
  angleSlider->setObjectName(QStringLiteral("DetectionSlider"));
  // The detection angle starts at 3°, the same as ViewerRequest's default.
  Pair(angleBox, angleSlider, kMinAngle, kMaxAngle, 3);
  closeBox = new QDoubleSpinBox(this);
  closeBox->setObjectName(QStringLiteral("ClosingAngle"));
  closeSlider = new QSlider(Qt::Horizontal, this);
  closeSlider->setObjectName(QStringLiteral("ClosingSlider"));
  // The closing angle runs from 0 to 3° at first. AngleChanged then keeps its maximum equal to the
  // detection angle.
  Pair(closeBox, closeSlider, 0, 3, 0);
  angles->addWidget(new QLabel(QStringLiteral(" Detection "), this));
  angles->addWidget(angleBox);
  angles->addWidget(angleSlider);
  angles->addWidget(new QLabel(QStringLiteral("  Closing "), this));
  angles->addWidget(closeBox);
  angles->addWidget(closeSlider);
  connect(angleBox, &QDoubleSpinBox::valueChanged, this, [this](double v) { AngleChanged(v); });
  connect(closeBox, &QDoubleSpinBox::valueChanged, this, [this](double v) {
    SyncSlider(closeSlider, v);
    SendRequest();
  });
  sixBox = new QCheckBox(QStringLiteral("Six neighbours"), this);
  sixBox->setObjectName(QStringLiteral("SixNeighbours"));
  sixBox->setToolTip(
      QStringLiteral("Hexagonal grids: detection follows all six neighbours of each cell, with no "
                     "closing (without it, each cell is compared with its left and upper "
                     "neighbour in the stored array)"));
  // The box starts disabled. CurrentRequest uses it only on a hexagonal map.
  sixBox->setEnabled(false);
  angles->addWidget(sixBox);
  connect(sixBox, &QCheckBox::toggled, this, [this](bool six) {
    // Six neighbours use no closing (CurrentRequest sets closeDeg to angleDeg), so the closing
    // controls are disabled while it is checked.
    closeBox->setEnabled(!six);
    closeSlider->setEnabled(!six);
    SendRequest();
  });

  // In the order they run: thresholds before detection, the rest after it;
  // a row of its own.
  addToolBarBreak();
  auto* cleanup = addToolBar(QStringLiteral("Cleanup"));
  cleanup->setObjectName(QStringLiteral("CleanupBar"));
  // A threshold: a check box that turns it on and its value; the pair is
  // one toolbar entry, hidden while the map lacks the field.
  const auto threshold = [&](const QString& name, const QString& text, const QString& tip,
                             QCheckBox*& check, QDoubleSpinBox*& box, QAction*& shown) {
    auto* pair = new QWidget(this);
    auto* row = new QHBoxLayout(pair);
    row->setContentsMargins(4, 0, 4, 0);
    check = new QCheckBox(text, pair);
    check->setObjectName(name + QStringLiteral("On"));
    check->setToolTip(tip);
    box = new QDoubleSpinBox(pair);
    box->setObjectName(name);
    box->setToolTip(tip);
    box->setEnabled(false);
    row->addWidget(check);
    row->addWidget(box);
    // addWidget returns the action that holds the pair. Its visibility decides whether the
    // threshold counts at all (see CurrentRequest).
    shown = cleanup->addWidget(pair);
    // Hidden at start; a hidden threshold is left out of every request even while its box is
    // checked.
    shown->setVisible(false);
    // The value box is editable only while its check box is on.
    connect(check, &QCheckBox::toggled, box, &QWidget::setEnabled);
    connect(check, &QCheckBox::toggled, this, [this] { SendRequest(); });
  };
  threshold(QStringLiteral("MinCI"), QStringLiteral("Min. CI"),
            QStringLiteral("Pixels whose confidence index is below it count as not indexed"),
            minCiCheck, minCiBox, minCiShown_);
  minCiBox->setDecimals(2);
  // A confidence index lies between -1 and 1, so the range covers every value.
  minCiBox->setRange(-1, 1);
  minCiBox->setSingleStep(0.05);
  minCiBox->setValue(0.1);
  threshold(QStringLiteral("MaxMAD"), QStringLiteral("Max. MAD"),
            QStringLiteral("Pixels whose mean angular deviation is above it count as not indexed"),
            maxMadCheck, maxMadBox, maxMadShown_);
  maxMadBox->setDecimals(2);
  maxMadBox->setRange(0, 180);
  maxMadBox->setSingleStep(0.1);
  maxMadBox->setSuffix(QStringLiteral("°"));
  maxMadBox->setValue(1.5);
  threshold(QStringLiteral("MinQuality"), QStringLiteral("Min. quality"),
            QStringLiteral("Pixels whose quality as loaded (band contrast; the image quality of "
                           "ANG files) is below it count as not indexed"),
            minQualityCheck, minQualityBox, minQualityShown_);
  minQualityBox->setDecimals(1);
  minQualityBox->setRange(0, 1e7);
  minQualityBox->setValue(40);
  // Value changes send a request even while the check box is off. CurrentRequest then leaves the
  // threshold out, so the scene sees no change in the segments.
  for (QDoubleSpinBox* box : {minCiBox, maxMadBox, minQualityBox})
    connect(box, &QDoubleSpinBox::valueChanged, this, [this] { SendRequest(); });
  fillBox = new QCheckBox(QStringLiteral("Fill"), this);
  fillBox->setObjectName(QStringLiteral("Fill"));
  fillBox->setToolTip(QStringLiteral("Pixels in no grain join the grain most neighbours hold"));
  minGrainBox = new QSpinBox(this);
  minGrainBox->setObjectName(QStringLiteral("MinGrain"));
  // At the minimum, 1, the box shows "off". CurrentRequest turns any value below 2 into 0, so
  // grains of one pixel are never merged.
  minGrainBox->setRange(1, 100000);
  minGrainBox->setSpecialValueText(QStringLiteral("off"));
  minGrainBox->setToolTip(
      QStringLiteral("Grains of fewer pixels merge into a neighbour (before the twin merge: it "
                     "can absorb thin twins)"));
  mergeTwinsBox = new QCheckBox(QStringLiteral("Merge twins"), this);
  mergeTwinsBox->setObjectName(QStringLiteral("MergeTwins"));
  mergeTwinsBox->setToolTip(
      QStringLiteral("Grain colours show parent grains: Σ3 and {10-12} twins merged"));
  cleanup->addWidget(fillBox);
  cleanup->addWidget(new QLabel(QStringLiteral("  Min. grain "), this));
  cleanup->addWidget(minGrainBox);
  cleanup->addWidget(mergeTwinsBox);
  connect(fillBox, &QCheckBox::toggled, this, [this] { SendRequest(); });
  connect(minGrainBox, &QSpinBox::valueChanged, this, [this] { SendRequest(); });
  connect(mergeTwinsBox, &QCheckBox::toggled, this, [this] { SendRequest(); });

  auto* dock = new QDockWidget(QStringLiteral("Under the pointer"), this);
  dock->setObjectName(QStringLiteral("InfoDock"));
  auto* panel = new QWidget(dock);
  auto* layout = new QVBoxLayout(panel);
  infoLabel = new QLabel(panel);
  infoLabel->setObjectName(QStringLiteral("Info"));
  infoLabel->setTextInteractionFlags(Qt::TextSelectableByMouse);
  infoLabel->setMinimumWidth(300);
  infoLabel->setWordWrap(true);
  grainLabel = new QLabel(panel);
  grainLabel->setObjectName(QStringLiteral("GrainRow"));
  grainLabel->setTextInteractionFlags(Qt::TextSelectableByMouse);
  grainLabel->setWordWrap(true);
  legendLabel = new QLabel(panel);
  legendLabel->setObjectName(QStringLiteral("Legends"));
  layout->addWidget(infoLabel);
  layout->addWidget(grainLabel);
  layout->addWidget(legendLabel);
  layout->addStretch(1);
  dock->setWidget(panel);
  addDockWidget(Qt::RightDockWidgetArea, dock);

  statusLabel = new QLabel(QStringLiteral("No map"), this);
  statusLabel->setObjectName(QStringLiteral("Status"));
  progressBar = new QProgressBar(this);
  progressBar->setObjectName(QStringLiteral("JobProgress"));
  // The bar shows a percentage, which event() sets from WM_USER messages.
  progressBar->setRange(0, 100);
  progressBar->setMaximumWidth(200);
  progressBar->setVisible(false);
  statusBar()->addWidget(statusLabel, 1);
  statusBar()->addPermanentWidget(progressBar);

  resize(1100, 760);
  QSettings settings = ViewerSettings();
  // On a first run nothing is stored, and the 1100 x 760 size set above stays.
  restoreGeometry(settings.value(QStringLiteral("geometry")).toByteArray());
  // The toolbars' layout of this version (1: the cleanup bar on a row of its
  // own); a layout kept by an older viewer is not restored.
  restoreState(settings.value(QStringLiteral("state")).toByteArray(), kToolbarLayout);
  // With no map loaded, only Open is enabled.
  UpdateActions();
}

ViewerWindow::~ViewerWindow() { DropMap(); }

void ViewerWindow::closeEvent(QCloseEvent* e) {
  if (loading_) {  // the load finishes first; its progress window is on screen
    e->ignore();
    return;
  }
  QSettings settings = ViewerSettings();
  settings.setValue(QStringLiteral("geometry"), saveGeometry());
  // Saved with the same version that restoreState checks.
  settings.setValue(QStringLiteral("state"), saveState(kToolbarLayout));
  QMainWindow::closeEvent(e);
}

bool ViewerWindow::event(QEvent* e) {
  const auto handler = [this](TMessage& msg) {
    // A WM_USER message carries the progress percentage in WParam. Any event that
    // DispatchWindowMessage does not handle goes on to QMainWindow.
    if (msg.Msg == WM_USER) progressBar->setValue(static_cast<int>(msg.WParam));
  };
  return DispatchWindowMessage(e, handler) || QMainWindow::event(e);
}

void ViewerWindow::UpdateActions() {
  // Subset and exports need a loaded map, no load in progress and no running job. Open needs only
  // the last two.
  const bool ready = map_ && !loading_;
  for (QAction* a : {gbAction, exportPictureAction, exportGrainsAction})
    a->setEnabled(ready && jobs_ == 0);
  openAction->setEnabled(!loading_ && jobs_ == 0);
}

ViewerRequest ViewerWindow::CurrentRequest() const {
  ViewerRequest r;
  r.angleDeg = angleBox->value();
  r.closeDeg = closeBox->value();
  // Six neighbours apply only when the box is checked and the map is hexagonal. Closing then
  // equals the detection angle, as ViewerRequest's connectivity expects.
  if (sixBox->isChecked() && map_ && map_->grid == GridType::kHexagonal) {
    r.connectivity = 6;
    r.closeDeg = r.angleDeg;
  }
  r.coloring = static_cast<Coloring>(coloringBox->currentData().toInt());
  r.boundaries = static_cast<BoundaryMode>(boundariesBox->currentData().toInt());
  // A threshold counts only while shown: the next map may lack its field.
  if (minCiShown_->isVisible() && minCiCheck->isChecked()) r.minCi = minCiBox->value();
  if (maxMadShown_->isVisible() && maxMadCheck->isChecked()) r.maxMadDeg = maxMadBox->value();
  if (minQualityShown_->isVisible() && minQualityCheck->isChecked())
    r.minQuality = minQualityBox->value();
  r.fill = fillBox->isChecked();
  // Values below 2 mean off, which ViewerRequest stores as 0.
  r.minGrain = minGrainBox->value() >= 2 ? minGrainBox->value() : 0;
  r.mergeTwins = mergeTwinsBox->isChecked();
  return r;
}

void ViewerWindow::AngleChanged(double value) {
  SyncSlider(angleSlider, value);
  // The closing angle goes up to the detection angle.
  {
    // Blocked so that lowering the maximum, which can clamp the closing value, sends no request of
    // its own; the single SendRequest below covers both. Example: closing 2.5° with the detection
    // lowered to 1.5° becomes 1.5°, and the slider shows 15.
    const QSignalBlocker block(closeBox);
    closeBox->setMaximum(value);
    closeSlider->setMaximum(static_cast<int>(std::lround(value * 10)));
    SyncSlider(closeSlider, closeBox->value());
  }
  SendRequest();
}

void ViewerWindow::UpdateLegends() {
  if (!map_) {
    legendLabel->clear();
    return;
  }
  const ViewerRequest r = CurrentRequest();
  FigureStyle style;
  style.map.coloring = r.coloring;
  style.boundaries = r.boundaries;
  // A legend image of zero width clears the label.
  const RgbImage image = RenderLegends(*map_, style, 13);
  if (image.width == 0) {
    legendLabel->clear();
    return;
  }
  // The QImage only points at the RgbImage's bytes, with rows of width * 3 bytes. copy() gives the
  // pixmap its own pixels before `image` goes away.
  const QImage view(image.pixels.data(), image.width, image.height, image.width * 3,
                    QImage::Format_RGB888);
  legendLabel->setPixmap(QPixmap::fromImage(view.copy()));
}

void ViewerWindow::SendRequest() {
  // Legends follow the controls even before a map's scene exists.
  UpdateLegends();
  if (!scene_) return;
  const ViewerRequest r = CurrentRequest();
  // The previous values are read before Request replaces them, so the window can tell whether this
  // request detects anew.
  const ViewerRequest before = scene_->LastRequestValues();
  const uint64_t number = scene_->Request(r);
  // Only requests that need a new detection are timed and marked in the status. detectRequest_
  // holds the newest such number, which ShowLayers uses to skip older detections.
  if (!r.SegmentsLike(before)) {
    detectRequest_ = number;
    requestTime_ = std::chrono::steady_clock::now();
    // section keeps the text before any earlier " · detecting", so the suffix appears only once.
    // "Grains: 12 · detecting…" stays the same after a second change.
    statusLabel->setText(statusLabel->text().section(QStringLiteral(" · detecting"), 0, 0) +
                         QStringLiteral(" · detecting…"));
  }
}

void ViewerWindow::ShowLayers(std::shared_ptr<const ViewerLayers> layers, bool detected) {
  const ViewerDetection* d = layers->detection.get();
  // A detection of angles that have changed since is not shown: a newer one
  // is on its way.
  if (detected && d && d->request < detectRequest_) return;
  // The layers shown before may be the last hold on some hundred megabytes:
  // the scene thread lets them go.
  scene_->Dispose(canvas_->SetLayers(layers));
  // Layers from a change of colouring keep the status line, the statistics and the selection as
  // they are.
  if (!detected || !d) return;
  ++detectionsShown_;
  // The time runs from the request to the display, so it includes queueing and the pyramid, not
  // only the detection.
  overlaySeconds_ =
      std::chrono::duration<double>(std::chrono::steady_clock::now() - requestTime_).count();
  // With twins merged, the count reads, for example, "120 (parents: 85)".
  statusLabel->setText(
      QStringLiteral("Grains: %1 · Boundary length: %2 µm · Detection at %3°/%4°: %5 s")
          .arg(d->parentIDs.empty()
                   ? QString::number(d->grains)
                   : QStringLiteral("%1 (parents: %2)").arg(d->grains).arg(d->parents))
          .arg(Number(d->boundaryLengthUm, 1))
          .arg(Number(d->angleDeg, 1), Number(d->closeDeg, 1))
          .arg(Number(d->seconds, 3)));
  // The statistics belonged to the detection just replaced.
  statistics_.reset();
  statisticsFor_ = 0;
  // The clicked cell keeps its grain selected under the new angles.
  if (selectedCell_ >= 0) SelectCell(selectedCell_);
}

void ViewerWindow::ShowHover(int64_t cell) {
  const TEBSDMap* m = map_.get();
  // Out-of-range cells, including -1 when the pointer leaves the map, clear the panel.
  if (!m || cell < 0 || cell >= m->Cells()) {
    infoLabel->clear();
    return;
  }
  // Cells are numbered row by row. With XCells = 100, cell 250 is x 50, y 2.
  const int32_t x = static_cast<int32_t>(cell % m->XCells),
                y = static_cast<int32_t>(cell / m->XCells);
  // On a hexagonal grid, odd rows lie half a step to the right. With x = 3, y = 1 and stepX = 0.5
  // µm, the position is 1.75 µm.
  const double shift = m->grid == GridType::kHexagonal && (y & 1) ? 0.5 : 0;
  QString text = QStringLiteral("x %1, y %2 (%3 µm, %4 µm)")
                     .arg(x)
                     .arg(y)
                     .arg(Number((x + shift) * m->stepX, 2), Number(y * m->stepY, 2));
  const int32_t p = m->PhaseID[cell];
  // Phase IDs count from 1 into ListPhase. A phase of 0 or one past the list shows as not indexed.
  if (p >= 1 && p <= static_cast<int32_t>(m->ListPhase.size())) {
    TEulAng e{};
    QuatToEuler(m->G[cell], e, true);
    text += QStringLiteral("\nPhase %1: %2\nEuler %3°, %4°, %5°")
                .arg(p)
                .arg(ToQString(m->ListPhase[p - 1].Name))
                .arg(Number(e[0], 2), Number(e[1], 2), Number(e[2], 2));
  } else {
    text += QStringLiteral("\nNot indexed");
  }
  // The quality fields the thresholds compare, as loaded.
  QStringList quality;
  // A quality field is shown only if it holds one value per cell, so empty fields are skipped.
  const auto holds = [m](const auto& v) { return static_cast<int64_t>(v.size()) == m->Cells(); };
  if (holds(m->CI)) quality << QStringLiteral("CI %1").arg(Number(m->CI[cell], 3));
  if (holds(m->MAD)) quality << QStringLiteral("MAD %1°").arg(Number(m->MAD[cell], 2));
  // IQ is shown in preference to BC; at most one of the two appears.
  if (holds(m->IQ))
    quality << QStringLiteral("IQ %1").arg(Number(m->IQ[cell], 1));
  else if (holds(m->BC))
    quality << QStringLiteral("BC %1").arg(m->BC[cell]);
  if (!quality.isEmpty()) text += QStringLiteral("\n") + quality.join(QStringLiteral(" · "));
  // A negative angle, used below for missing neighbours, shows as a dash.
  const auto angle = [](double a) {
    return a < 0 ? QStringLiteral("–") : Number(a * kRadToDeg, 2) + QStringLiteral("°");
  };
  // The first column has no left neighbour and the first row no upper one, so -1 is passed for
  // them.
  text += QStringLiteral("\nMisorientation left %1, top %2")
              .arg(angle(x > 0 ? m->MisL[cell] : -1), angle(y > 0 ? m->MisT[cell] : -1));
  const ViewerLayers* layers = canvas_->layers();
  const ViewerDetection* d = layers ? layers->detection.get() : nullptr;
  // Grain details need a detection that covers this cell. Grain 0, or a number past grainPixels,
  // reads as in no grain.
  if (d && static_cast<size_t>(cell) < d->grainIDs.size()) {
    const int32_t g = d->grainIDs[cell];
    if (g > 0 && static_cast<size_t>(g) < d->grainPixels.size()) {
      // Area is pixels × stepX × stepY, and ECD is 2·sqrt(area/π). For example, 100 pixels at 0.5
      // µm steps give 25 µm² and an ECD of 5.64 µm.
      const double area = d->grainPixels[g] * m->stepX * m->stepY;
      text += QStringLiteral("\nGrain %1: %2 pixels, area %3 µm², ECD %4 µm")
                  .arg(g)
                  .arg(d->grainPixels[g])
                  .arg(Number(area, 2), Number(2 * std::sqrt(area / M_PI), 2));
    } else {
      text += QStringLiteral("\nIn no grain");
    }
  }
  infoLabel->setText(text);
}

void ViewerWindow::SelectCell(int64_t cell) {
  // The cell is kept, so ShowLayers can select the grain found at it after a new detection.
  selectedCell_ = cell;
  const ViewerLayers* layers = canvas_->layers();
  const ViewerDetection* d = layers ? layers->detection.get() : nullptr;
  // Grain 0, meaning no selection, when there is no detection or the cell is outside it.
  selected_ =
      d && cell >= 0 && static_cast<size_t>(cell) < d->grainIDs.size() ? d->grainIDs[cell] : 0;
  canvas_->SetSelectedGrain(selected_);
  ShowGrainRow();
}

void ViewerWindow::ShowGrainRow() {
  const ViewerLayers* layers = canvas_->layers();
  const ViewerDetection* d = layers ? layers->detection.get() : nullptr;
  if (selected_ <= 0 || !d) {
    grainLabel->clear();
    return;
  }
  // If the statistics are missing or belong to another detection, the row shows "measuring…" and
  // asks the scene. The scene answers through onStatistics.
  if (!statistics_ || statisticsFor_ != d->request) {
    grainLabel->setText(QStringLiteral("Grain %1: measuring…").arg(selected_));
    // Asking again only overwrites the request number the scene keeps, so repeated clicks queue no
    // extra work.
    if (scene_) scene_->RequestStatistics(d->request);
    return;
  }
  // A grain number past the statistics' count leaves the row as it was.
  if (selected_ > statistics_->Grains()) return;
  const analysis::TGrainRow r = statistics_->Row(selected_);
  QString text =
      QStringLiteral(
          "Grain %1\nphase %2, %3 pixels (%4 indexed)\narea %5 µm², ECD %6 µm\n"
          "centroid %7 µm, %8 µm%9\nneighbours %10")
          .arg(r.grain)
          .arg(r.phase)
          .arg(r.pixels)
          .arg(r.indexedPixels)
          .arg(Number(r.areaUm2, 3), Number(r.ecdUm, 3), Number(r.xUm, 3), Number(r.yUm, 3),
               r.touchesEdge ? QStringLiteral(", touches the edge") : QString())
          .arg(r.neighbours);
  // The mean orientation, GOS and KAM are added only when the row has them.
  if (r.hasMean)
    text += QStringLiteral("\nmean Euler %1°, %2°, %3°\nGOS %4°")
                .arg(Number(r.eulerDeg[0], 2), Number(r.eulerDeg[1], 2), Number(r.eulerDeg[2], 2),
                     Number(r.gosDeg, 3));
  if (r.hasKam) text += QStringLiteral("\nKAM %1°").arg(Number(r.kamDeg, 3));
  grainLabel->setText(text);
}

}  // namespace tavrel::app
