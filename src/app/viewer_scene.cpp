/*
 * Does the map viewer's work on one background thread. The window thread calls Request, RunJob,
 * Dispose and RequestStatistics, which set flags or queue work under mutex_ and then notify wake_.
 * On each pass Loop takes one piece of work in a fixed priority. Colours come from MakeColors and
 * grains from Detect, both on the map that MapFor picks. PostLayers bundles them with a new
 * pyramid and queues onLayers to the window thread through Post. ViewerMarks collects grain sizes,
 * boundary length and the boundary layer during detection.
 */
#include "app/viewer_scene.h"

#include <QCoreApplication>
#include <chrono>
#include <optional>

#include "analysis/parent_grains.h"
#include "grains/cleanup.h"
#include "grains/detection.h"
#include "orientation/quat.h"
#include "picture/figure.h"
#include "picture/map_picture.h"
#include "platform/qt/qt_platform.h"
#include "platform/qt/worker_platform.h"

namespace tavrel::app {

namespace {

// MakeColors writes whole rows through a cast of the byte array to Rgb*, which works only if Rgb
// takes exactly three bytes.
static_assert(sizeof(Rgb) == 3, "cell colours are kept as three bytes");

// Detection's callbacks in the viewer: the boundary layer (when boundaries
// are shown), the pixels of every grain and the boundary length.
class ViewerMarks final : public TDoOnGrain, public TDoAtBoundary {
 public:
  ViewerMarks(const TEBSDMap& map, BoundaryMode mode, ViewerDetection& out)
      : out_(out), stepX_(map.stepX), stepY_(map.stepY) {
    // With kNone no layer is built, so AtBoundary only adds up the length and TakeClasses empties
    // classes.
    if (mode != BoundaryMode::kNone) layer_.emplace(map, mode);
    // grainPixels starts as one zero entry for cells in no grain. OnGrain then grows it to the
    // largest grain number it sees.
    out_.grainPixels.assign(1, 0);
  }
  void OnGrain(int32_t, int32_t, int32_t Grain) override {
    // The array grows on demand, so grain numbers may arrive in any order. For example, a first
    // call with Grain 5 resizes it to six entries.
    if (Grain >= static_cast<int32_t>(out_.grainPixels.size())) out_.grainPixels.resize(Grain + 1);
    ++out_.grainPixels[Grain];
  }
  void AtBoundary(int32_t X1, int32_t Y1, int32_t X2, int32_t Y2, int32_t Kind,
                  int32_t Grain) override {
    // Left and right neighbours share an edge stepY long, upper and lower
    // ones an edge stepX long.
    out_.boundaryLengthUm += Kind % 2 == 0 ? stepY_ : stepX_;
    if (layer_) layer_->AtBoundary(X1, Y1, X2, Y2, Kind, Grain);
  }
  void TakeClasses() {
    if (layer_) {
      // assign reuses the capacity of the spare array that Detect swapped into out_.classes.
      out_.classes.assign(layer_->classes().begin(), layer_->classes().end());
    } else {
      // Swapping with an empty vector frees the spare array's memory, which clear() would keep.
      std::vector<uint8_t>().swap(out_.classes);
    }
  }

 private:
  ViewerDetection& out_;
  double stepX_, stepY_;
  std::optional<BoundaryLayer> layer_;
};

}  // namespace

// requested_ starts at 1 for the first request. detectionDirty_ and colorsDirty_ start true, so
// the thread starts on that request at once.
ViewerScene::ViewerScene(std::shared_ptr<TEBSDMap> map, const ViewerRequest& first)
    : map_(std::move(map)), request_(first), requested_(1) {
  thread_ = std::thread([this] { Loop(); });
}

ViewerScene::~ViewerScene() {
  // The callbacks are cleared first, so a function already posted does nothing when it runs during
  // the wait below.
  onLayers = nullptr;
  onStatistics = nullptr;
  onFailure = nullptr;
  {
    const std::lock_guard lock(mutex_);
    stop_ = true;
    // Queued jobs are dropped, and their done callbacks never run.
    jobs_.clear();
  }
  // cancel_ is the flag Detect hands to the detection's progress object, so a running detection
  // can stop early.
  cancel_ = true;
  wake_.notify_all();
  // Window events keep running while the thread finishes, for up to 5 ms per round. An error box
  // the thread opens through RunInWindowThread can then be answered; a plain join could wait on
  // it.
  while (!finished_.load()) {
    QCoreApplication::processEvents(QEventLoop::AllEvents, 5);
    std::this_thread::sleep_for(std::chrono::milliseconds(1));
  }
  thread_.join();
}

uint64_t ViewerScene::Request(const ViewerRequest& r) {
  const std::lock_guard lock(mutex_);
  // A change of angles, connectivity, boundary mode, thresholds or cleanup needs a new detection.
  const bool detect = !r.SegmentsLike(request_);
  // Grain colours follow the detection; other colourings only their own change
  // and the thresholds (removed pixels are drawn as not indexed).
  const bool colors = r.coloring != request_.coloring || !r.ThresholdsLike(request_) ||
                      (detect && r.coloring == Coloring::kGrains);
  request_ = r;
  ++requested_;
  if (detect) {
    detectionDirty_ = true;
    // Raising cancel_ stops a detection in progress. Loop lowers it again before starting the next
    // one.
    cancel_ = true;
  }
  if (colors) colorsDirty_ = true;
  // busy_ is set here, so Busy() reports the work before the thread has woken.
  busy_ = true;
  wake_.notify_all();
  return requested_;
}

void ViewerScene::RunJob(std::function<void()> job, std::function<void()> done) {
  const std::lock_guard lock(mutex_);
  jobs_.emplace_back(std::move(job), std::move(done));
  busy_ = true;
  wake_.notify_all();
}

void ViewerScene::Dispose(std::shared_ptr<const ViewerLayers> layers) {
  if (!layers) return;
  const std::lock_guard lock(mutex_);
  disposed_.push_back(std::move(layers));
  wake_.notify_all();
}

void ViewerScene::RequestStatistics(uint64_t request) {
  const std::lock_guard lock(mutex_);
  statisticsFor_ = request;
  busy_ = true;
  wake_.notify_all();
}

void ViewerScene::Post(std::function<void()> f) {
  // The queued connection runs f later, in the event loop of the thread this object belongs to,
  // not on the scene thread.
  QMetaObject::invokeMethod(this, std::move(f), Qt::QueuedConnection);
}

std::shared_ptr<const TEBSDMap> ViewerScene::MapFor(const ViewerRequest& r) {
  // With no threshold on, the loaded map is used and any thresholded copy is freed.
  if (!r.AnyThreshold()) {
    thresholded_.reset();
    return map_;
  }
  if (!thresholded_ || !r.ThresholdsLike(thresholdedFor_)) {
    thresholded_.reset();  // the old copy goes before the new one is made
    auto copy = std::make_shared<TEBSDMap>();
    copy->assign(*map_);
    // The thresholds are applied once per set of thresholds; changes of angle or cleanup reuse
    // this copy.
    grains::ApplyQualityThresholds(*copy, r.Cleanup());
    // Nothing after the thresholds reads these; the quality stays for its colouring.
    std::vector<float>().swap(copy->CI);
    std::vector<float>().swap(copy->MAD);
    thresholded_ = std::move(copy);
    thresholdedFor_ = r;
  }
  return thresholded_;
}

std::shared_ptr<ViewerColors> ViewerScene::MakeColors(const TEBSDMap& map, Coloring coloring,
                                                      const TGrainID* grainIDs) const {
  auto out = std::make_shared<ViewerColors>();
  out->coloring = coloring;
  // The picture is built here only to get its background colour.
  const MapPicture picture(map, PictureStyle{.coloring = coloring, .cellWidth = 1}, nullptr,
                           grainIDs);
  out->background = picture.background();
  // The colours of the pictures' boundary lines, which the legends show.
  const auto strokes = BoundaryPens(coloring);
  for (size_t k = 0; k < kBoundaryStrokeCount; ++k) out->boundaryColors[k] = strokes[k].color;
  const CellColors colors(map, coloring, grainIDs);
  // Three bytes per cell, in rows of XCells cells, so row y starts at byte y * XCells * 3. With
  // XCells = 200, row 2 starts at byte 1200.
  out->rgb.resize(static_cast<size_t>(map.Cells()) * 3);
  for (int32_t y = 0; y < map.YCells; ++y)
    colors.Row(y, 0, map.XCells,
               reinterpret_cast<Rgb*>(out->rgb.data() + static_cast<size_t>(y) * map.XCells * 3));
  return out;
}

std::shared_ptr<ViewerDetection> ViewerScene::Detect(const TEBSDMap& map, const ViewerRequest& r,
                                                     uint64_t number) {
  const auto start = std::chrono::steady_clock::now();
  auto out = std::make_shared<ViewerDetection>();
  out->request = number;
  out->angleDeg = r.angleDeg;
  out->closeDeg = r.closeDeg;
  out->connectivity = r.connectivity;
  // The arrays of a cancelled detection serve the next one: their pages are
  // in memory already.
  out->grainIDs.swap(spareIDs_);
  out->classes.swap(spareClasses_);
  // marks writes grainPixels, boundaryLengthUm and the classes straight into `out` while detection
  // runs.
  ViewerMarks marks(map, r.boundaries, *out);
  grains::TDetectStats stats;
  grains::TDetectOptions detection;
  detection.connectivity = r.connectivity;
  if (!grains::RunGrainDetection(map, r.angleDeg * kDegToRad, r.closeDeg * kDegToRad, out->grainIDs,
                                 marks, marks, TProgress(0, &cancel_), detection, &stats)) {
    // A detection that failed has shown its message; the status line says so.
    if (stats.cancelled) {
      // When cancelled, the arrays go back to the spares for the next detection and no message is
      // posted.
      spareIDs_.swap(out->grainIDs);
      spareClasses_.swap(out->classes);
    } else {
      Post([this, number] {
        if (onFailure) onFailure(number);
      });
    }
    return nullptr;
  }
  marks.TakeClasses();
  out->grains = stats.grains;
  // Cleanup runs only when one of its steps is on. Because it renumbers the grains, grainPixels is
  // counted again from grainIDs and sized grains + 1.
  if (r.fill || r.minGrain >= 2 || r.mergeTwins) {
    grains::TCleanupStats cleaned;
    grains::CleanSegmentation(map, out->grainIDs, stats.grains, r.Cleanup(), cleaned,
                              r.connectivity);
    out->grains = cleaned.grains;
    out->grainPixels.assign(static_cast<size_t>(out->grains) + 1, 0);
    for (const int32_t g : out->grainIDs)
      if (g > 0) ++out->grainPixels[static_cast<size_t>(g)];
    // With twins merged, each cell also gets its parent grain, which ColorIDs then prefers for
    // grain colours.
    if (r.mergeTwins) {
      analysis::TGrainStatsOptions statsOptions;
      statsOptions.connectivity = r.connectivity;
      const analysis::TGrainStatistics statistics(map, out->grainIDs, statsOptions);
      const analysis::TParentGrains parents(map, out->grainIDs, statistics);
      out->parents = parents.Parents();
      out->parentIDs.resize(out->grainIDs.size());
      for (size_t i = 0; i < out->grainIDs.size(); ++i)
        out->parentIDs[i] = out->grainIDs[i] > 0 ? parents.ParentOf(out->grainIDs[i]) : 0;
    }
  }
  out->seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
  return out;
}

void ViewerScene::PostLayers(std::shared_ptr<const ViewerColors> colors,
                             std::shared_ptr<const ViewerDetection> detection, bool detected) {
  // With no colours made yet there is nothing to draw, so nothing is posted.
  if (!colors) return;
  auto layers = std::make_shared<ViewerLayers>();
  // Because this is an lvalue of the same type as detection->classes, the conditional below passes
  // a reference and does not copy the classes array.
  static const std::vector<uint8_t> kNoClasses;
  layers->pyramid = std::make_shared<const ViewerPyramid>(
      map_->XCells, map_->YCells, colors->rgb, detection ? detection->classes : kNoClasses,
      colors->boundaryColors);
  layers->colors = std::move(colors);
  layers->detection = std::move(detection);
  // The lambda holds its own shared_ptr to the layers until the window thread has run it.
  Post([this, layers, detected] {
    if (onLayers) onLayers(layers, detected);
  });
}

void ViewerScene::Loop() {
  const ScopedPlatform platform(TheWorkerPlatform());
  // last, lastMap and lastColors live only on this thread. They let colour changes reuse the
  // newest detection, and let statistics reuse the map it ran on.
  std::shared_ptr<const ViewerDetection> last;
  std::shared_ptr<const TEBSDMap> lastMap;  // the map `last` was detected on
  std::shared_ptr<const ViewerColors> lastColors;
  for (;;) {
    ViewerRequest r;
    uint64_t number = 0;
    bool detect = false, colors = false, statistics = false;
    std::function<void()> job, done;
    std::vector<std::shared_ptr<const ViewerLayers>> dropped;
    {
      std::unique_lock lock(mutex_);
      // Grain colours wait until a detection exists, because they are made from its grain IDs.
      const auto work = [&] {
        return stop_ || detectionDirty_ || !jobs_.empty() || statisticsFor_ != 0 ||
               !disposed_.empty() ||
               (colorsDirty_ && (request_.coloring != Coloring::kGrains || last));
      };
      // busy_ goes false only when the thread is about to sleep with nothing pending.
      if (!work()) busy_ = false;
      wake_.wait(lock, work);
      if (stop_) break;
      dropped.swap(disposed_);
      r = request_;
      number = requested_;
      // The priority order is: colours of a colouring other than grains (they need no detection),
      // then detection, then grain colours, then jobs, then statistics.
      if (colorsDirty_ && r.coloring != Coloring::kGrains) {
        colors = true;
        colorsDirty_ = false;
      } else if (detectionDirty_) {
        detect = true;
        detectionDirty_ = false;
        cancel_ = false;
        // Grain colours are made together with the detection below, so they get no pass of their
        // own.
        if (r.coloring == Coloring::kGrains) colorsDirty_ = false;
      } else if (colorsDirty_) {
        colors = true;
        colorsDirty_ = false;
      } else if (!jobs_.empty()) {
        std::tie(job, done) = std::move(jobs_.front());
        jobs_.pop_front();
      } else {
        // Statistics are made only for the newest detection. A request for an older detection is
        // dropped.
        statistics = last && statisticsFor_ == last->request;
        if (!statistics) statisticsFor_ = 0;
      }
    }
    // Layers handed to Dispose are released at this point, outside the lock.
    dropped.clear();  // freed here, not in the window thread
    try {
      if (colors) {
        // Colours use the last detection's grain IDs (its parents when twins are merged), so a
        // change of colouring keeps the grains.
        lastColors = MakeColors(*MapFor(r), r.coloring, last ? &last->ColorIDs() : nullptr);
        PostLayers(lastColors, last, false);
      } else if (detect) {
        std::shared_ptr<const TEBSDMap> map = MapFor(r);
        std::shared_ptr<const ViewerDetection> d = Detect(*map, r, number);
        if (!d) continue;  // cancelled, or failed with its message shown
        last = d;
        // lastMap keeps the map the detection ran on, so its statistics match its grain IDs even
        // after the thresholds change.
        lastMap = std::move(map);
        if (r.coloring == Coloring::kGrains)
          lastColors = MakeColors(*lastMap, r.coloring, &d->ColorIDs());
        PostLayers(lastColors, last, true);
      } else if (job) {
        job();
        Post([this, done] {
          if (done) done();
        });
      } else if (statistics) {
        analysis::TGrainStatsOptions statsOptions;
        statsOptions.connectivity = last->connectivity;
        auto s = std::make_shared<const analysis::TGrainStatistics>(*lastMap, last->grainIDs,
                                                                    statsOptions);
        // The request number is taken before the lock, because statisticsFor_ is cleared only if
        // no newer request arrived during the computation.
        const uint64_t forRequest = last->request;
        {
          const std::lock_guard lock(mutex_);
          if (statisticsFor_ == forRequest) statisticsFor_ = 0;
        }
        Post([this, s, forRequest] {
          if (onStatistics) onStatistics(s, forRequest);
        });
      }
    } catch (const std::exception& e) {
      // Shown as the program shows errors; the viewer goes on.
      const std::string text = e.what();
      // The error is shown from the window thread, where message boxes belong.
      RunInWindowThread([&] { TheQtPlatform().ShowError(text); });
      // A job that throws still has its done run, so the window can end what it started.
      if (job)
        Post([this, done] {
          if (done) done();
        });
    }
  }
  // Set after the loop ends; the destructor waits on it before join.
  finished_ = true;
}

}  // namespace tavrel::app
