// The viewer's map loading, its jobs and the viewer program.
#include <QEventLoop>
#include <QStatusBar>
#include <QTimer>
#include <atomic>
#include <thread>

#include "app/application.h"
#include "app/progress_window.h"
#include "app/startup.h"
#include "app/viewer_window.h"
#include "base/atomic_file.h"
#include "base/messages.h"
#include "base/text_sink.h"
#include "grains/cleanup.h"
#include "io/formats.h"
#include "io/project/project_library.h"
#include "jobs/go_job.h"
#include "jobs/grain_stats_job.h"
#include "jobs/picture_job.h"
#include "orientation/quat.h"
#include "picture/figure.h"
#include "platform/qt/worker_platform.h"

namespace tavrel::app {

namespace {

// A table written atomically: complete or not at all.
class FileSink final : public TTextSink {
 public:
  explicit FileSink(const std::string& path) : file_(path) {}
  void Write(std::string_view text) override { file_.Write(text); }
  // Without Commit nothing reaches the path. ExportGrains commits only after all three tables were
  // written.
  void Commit() { file_.Commit(); }

 private:
  AtomicFile file_;
};

// "a/b.csv" -> "a/b" + suffix; names without ".csv" keep their whole name.
std::string Beside(const std::string& path, const std::string& suffix) {
  // Example: "t.csv" with "_boundaries.csv" gives "t_boundaries.csv". A bare ".csv" has length 4
  // and is kept whole.
  const bool csv = path.size() > 4 && SameText(path.substr(path.size() - 4), ".csv");
  return (csv ? path.substr(0, path.size() - 4) : path) + suffix;
}

// The formats the viewer opens, for the file dialog.
std::string MapFilter() {
  std::string patterns, filter;
  for (const MapFormat& f : MapFormats()) {
    if (!f.read) continue;
    // With readable extensions ang and ctf, patterns becomes "*.ang;*.ctf".
    patterns += (patterns.empty() ? "*." : ";*.") + std::string(f.extension);
  }
  // Label and pattern pairs separated by "|": the combined entry comes first, then one entry per
  // readable format.
  filter = "EBSD maps|" + patterns;
  for (const MapFormat& f : MapFormats())
    if (f.read) filter += "|" + std::string(f.description) + "|*." + std::string(f.extension);
  return filter;
}

}  // namespace

void ViewerWindow::DropMap() {
  // The scene is released before the map is closed and released below, so nothing on its thread
  // still reads that map.
  scene_.reset();  // waits for what runs on the scene thread
  canvas_->SetMap(nullptr);
  // The project opened with the map is closed here, once, before the map is released.
  if (map_ && map_->PrjID != 0) PrjClose(map_->PrjID);
  map_.reset();
  statistics_.reset();
  statisticsFor_ = 0;
  selected_ = 0;
  selectedCell_ = -1;
  infoLabel->clear();
  grainLabel->clear();
}

bool ViewerWindow::OpenMap(const std::string& path) {
  // Refused while loading or while a job runs, because jobs hold a raw pointer to the current map,
  // which DropMap would release.
  if (loading_ || jobs_ > 0) return false;
  DropMap();
  loading_ = true;
  UpdateActions();
  statusLabel->setText(QStringLiteral("Loading…"));
  setWindowTitle(QStringLiteral("Tavrel viewer"));

  auto map = std::make_shared<TEBSDMap>();
  bool loaded = false;
  // The worker sets this as its last step, after any error has been shown; the local loop below
  // polls it.
  std::atomic<bool> finished{false};
  {
    TProgressWindow progress(nullptr);
    progress.setWindowTitle(FileNameToQString(std::string(messages::kLoading) + path));
    progress.show();
    const uint32_t progressHandle = progress.handle();
    // The worker captures locals by reference; they outlive it because join runs before the block
    // ends.
    std::thread worker([&] {
      const ScopedPlatform platform(TheWorkerPlatform());
      try {
        // As TEBSDMap::Read loads it for "GO", with the quality fields the
        // cleanup bar's thresholds compare.
        LoadOptions options;
        options.handle = progressHandle;
        options.bandContrast = true;
        options.imageQuality = true;
        grains::TCleanupOptions every;
        every.minCi = 0;
        grains::RequestThresholdFields(options, every, /*every=*/true);
        // A map read only in part counts as not loaded.
        loaded = ReadMapShown(*map, path, options) && map->Complete;
      } catch (const std::exception& e) {
        const std::string text = e.what();
        // The text is copied out of the exception, and the error box is shown through
        // RunInWindowThread.
        RunInWindowThread([&] { TheQtPlatform().ShowError(text); });
      } catch (...) {
        RunInWindowThread([] { TheQtPlatform().ShowError("Unknown error"); });
      }
      finished = true;
    });
    // A local loop keeps window events and progress messages flowing while the worker reads; the 5
    // ms timer quits it once finished is set.
    QEventLoop loop;
    QTimer poll;
    connect(&poll, &QTimer::timeout, &loop, [&] {
      if (finished.load()) loop.quit();
    });
    poll.start(5);
    loop.exec();
    // Joined after the loop, when finished is already set as the worker's last act.
    worker.join();
  }
  loading_ = false;
  if (!loaded) {
    // A failed or partial read may still have opened a project, so it is closed here because the
    // map is dropped.
    if (map->PrjID != 0) PrjClose(map->PrjID);
    statusLabel->setText(QStringLiteral("No map"));
    UpdateActions();
    return false;
  }
  ShowMap(std::move(map));
  return true;
}

void ViewerWindow::ShowMap(std::shared_ptr<TEBSDMap> map) {
  // Passing the map already shown keeps its state; any other map drops the old one first.
  if (map != map_) DropMap();
  map_ = std::move(map);
  setWindowTitle(FileNameToQString(map_->filename) + QStringLiteral(" – Tavrel viewer"));
  statusLabel->setText(
      QStringLiteral("%1 × %2 cells · detecting…").arg(map_->XCells).arg(map_->YCells));
  canvas_->SetMap(map_.get());
  sixBox->setEnabled(map_->grid == GridType::kHexagonal);
  // The thresholds this map has a field for.
  const size_t n = static_cast<size_t>(map_->Cells());
  minCiShown_->setVisible(map_->CI.size() == n);
  maxMadShown_->setVisible(map_->MAD.size() == n);
  minQualityShown_->setVisible(map_->IQ.size() == n || map_->BC.size() == n);
  scene_ = std::make_unique<ViewerScene>(map_, CurrentRequest());
  UpdateLegends();
  // Detection requests are numbered from 1, and onFailure reports a failure only for a request at
  // or after the latest one.
  detectRequest_ = 1;
  requestTime_ = std::chrono::steady_clock::now();
  scene_->onLayers = [this](std::shared_ptr<const ViewerLayers> layers, bool detected) {
    ShowLayers(std::move(layers), detected);
  };
  scene_->onStatistics = [this](std::shared_ptr<const analysis::TGrainStatistics> s,
                                uint64_t forRequest) {
    statistics_ = std::move(s);
    statisticsFor_ = forRequest;
    ShowGrainRow();
  };
  scene_->onFailure = [this](uint64_t request) {
    if (request >= detectRequest_) statusLabel->setText(QStringLiteral("Detection failed"));
  };
  UpdateActions();
}

void ViewerWindow::OpenDialog() {
  if (loading_ || jobs_ > 0) return;
  std::string name;
  // The dialog starts in the current map's folder, or with an empty folder when no map is open.
  if (!TheQtPlatform().OpenFileDialog(MapFilter(), map_ ? map_->directory : "", name)) return;
  OpenMap(name);
}

void ViewerWindow::StartJob(std::function<void()> job, std::function<void()> done) {
  if (!scene_) return;
  // jobs_ counts running jobs; the opening and export actions check it first, so they start at
  // most one job at a time.
  ++jobs_;
  UpdateActions();
  progressBar->setValue(0);
  progressBar->setVisible(true);
  scene_->RunJob(std::move(job), [this, done] {
    --jobs_;
    progressBar->setVisible(jobs_ > 0);
    UpdateActions();
    if (done) done();
    if (onJobDone) onJobDone();
  });
}

void ViewerWindow::MakeGBSubset() {
  if (!map_ || jobs_ > 0) return;
  ViewerRequest r = CurrentRequest();
  // "GO" keeps the stored-grid rule and the closing angle of the box.
  r.closeDeg = closeBox->value();
  // A raw map pointer is captured; opening another map is refused while jobs_ is above zero, so
  // the map outlives the job.
  TEBSDMap* map = map_.get();
  const uint32_t window = handle();
  StartJob([map, r, window] {
    const GoOutcome outcome = RunGo(*map, r.angleDeg * kDegToRad, r.closeDeg * kDegToRad, window);
    if (!outcome.done) return;
    ShowMessage(outcome.PrjID != 0 ? std::string(messages::kSubsetCreated)
                                   : messages::ImageSaved(outcome.pngPath));
  });
}

void ViewerWindow::ExportPicture() {
  if (!map_ || jobs_ > 0) return;
  std::string name = map_->filename + ".png";
  if (!TheQtPlatform().SaveFileDialog("Pictures|*.png;*.svg;*.pdf|PNG images|*.png|SVG drawings|"
                                      "*.svg|PDF documents|*.pdf",
                                      name))
    return;
  FigureFormat format = FigureFormat::kPng;
  // An unrecognised extension gets ".png" appended, so "map" becomes "map.png", and the format
  // stays PNG.
  if (!FigureFormatOf(name, format)) name += ".png";
  const ViewerRequest r = CurrentRequest();
  PictureJob job;
  job.style.coloring = r.coloring;
  job.boundaries = r.boundaries;
  job.MisAngle = r.angleDeg * kDegToRad;
  job.MisComplAngle = r.closeDeg * kDegToRad;
  job.cleanup = r.Cleanup();
  job.colorParents = r.mergeTwins;
  job.connectivity = r.connectivity;
  job.output = name;
  ViewerScene* scene = scene_.get();
  const uint32_t window = handle();
  // Shared between the job and its done callback, which reads the result after the job has
  // finished.
  auto saved = std::make_shared<bool>(false);
  // With a threshold on, the map the thresholds left, as `tavrel-cli picture`
  // with them draws.
  StartJob(
      [scene, r, job, window, saved] { *saved = RunPicture(*scene->MapFor(r), job, window).done; },
      [this, name, saved] {
        if (*saved) statusBar()->showMessage(FileNameToQString("Saved " + name), 10000);
      });
}

void ViewerWindow::ExportGrains() {
  if (!map_ || jobs_ > 0) return;
  std::string name = map_->filename + "_grains.csv";
  if (!TheQtPlatform().SaveFileDialog("CSV tables|*.csv", name)) return;
  const ViewerRequest r = CurrentRequest();
  analysis::TSummarySettings settings;
  settings.angleDeg = r.angleDeg;
  settings.closeDeg = r.closeDeg;
  settings.options.connectivity = r.connectivity;
  settings.cleanup = r.Cleanup();
  ViewerScene* scene = scene_.get();
  const uint32_t window = handle();
  auto saved = std::make_shared<bool>(false);
  StartJob(
      [scene, r, settings, name, window, saved] {
        const std::shared_ptr<const TEBSDMap> map = scene->MapFor(r);
        // Three files sit beside the chosen name: "g.csv" also gives "g_boundaries.csv" and
        // "g_summary.json".
        FileSink grains(name), boundaries(Beside(name, "_boundaries.csv")),
            summary(Beside(name, "_summary.json"));
        // On failure nothing is committed, so none of the three tables is left behind.
        if (!RunGrainStatistics(*map, settings, {&grains, &boundaries, &summary, nullptr}, window))
          return;
        grains.Commit();
        boundaries.Commit();
        summary.Commit();
        *saved = true;
      },
      [this, name, saved] {
        if (*saved) statusBar()->showMessage(FileNameToQString("Saved " + name), 10000);
      });
}

int RunViewer(int argc, char** argv) {
  TApplication application(argc, argv);
  ScopedPlatform platform(TheQtPlatform());
  int status = 0;
  {
    // The scope ends the viewer before FlushSubsetsAtExit writes the pending subsets.
    ViewerWindow viewer;
    viewer.show();
    // The map path follows --view as the second argument.
    if (argc > 2) viewer.OpenMap(argv[2]);
    status = QApplication::exec();
  }
  return FlushSubsetsAtExit(status);
}

}  // namespace tavrel::app
