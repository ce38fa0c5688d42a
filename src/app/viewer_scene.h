// What the map viewer shows of its map, worked out on the viewer's own
// thread: the colour of every cell in the chosen colouring, and the grains
// and boundary classes of the newest detection angles. The newest request
// wins: a change of the angles cancels a detection that is still running.
// Jobs (the subset, exports) run on the same thread, one after another, so
// that nothing else reads the map while one of them works on it.
#pragma once

#include <QObject>
#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <deque>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <thread>
#include <vector>

#include "analysis/grain_statistics.h"
#include "app/viewer_pyramid.h"
#include "grains/cleanup.h"
#include "map/ebsd_map.h"
#include "picture/boundary_layer.h"
#include "picture/cell_colors.h"

namespace tavrel::app {

struct ViewerRequest {
  double angleDeg = 3;  // detection angle
  double closeDeg = 0;  // closing angle
  // Detection's neighbours: 4, the stored-grid rule; 6, all six of a
  // hexagonal grid (closeDeg then equals angleDeg: no closing).
  int32_t connectivity = 4;
  Coloring coloring = Coloring::kIpfZ;
  BoundaryMode boundaries = BoundaryMode::kAll;
  // The quality thresholds before detection (empty: off). They act on a
  // copy of the loaded map, which "GO" and the pointer's phase keep using.
  std::optional<double> minCi, maxMadDeg, minQuality;
  // The cleanup after detection: fill, small grains, parent grains.
  bool fill = false;
  int32_t minGrain = 0;  // below 2: off
  bool mergeTwins = false;

  bool AnyThreshold() const { return minCi || maxMadDeg || minQuality; }
  bool ThresholdsLike(const ViewerRequest& o) const {
    return minCi == o.minCi && maxMadDeg == o.maxMadDeg && minQuality == o.minQuality;
  }
  // The cleanup's options, as the command-line tool reads them.
  grains::TCleanupOptions Cleanup() const {
    grains::TCleanupOptions c;
    c.minCi = minCi;
    c.maxMadDeg = maxMadDeg;
    c.minQuality = minQuality;
    c.fill = fill;
    c.minGrain = minGrain;
    c.mergeTwins = mergeTwins;
    return c;
  }
  // The grains differ: a new detection is needed.
  bool SegmentsLike(const ViewerRequest& o) const {
    return angleDeg == o.angleDeg && closeDeg == o.closeDeg && connectivity == o.connectivity &&
           boundaries == o.boundaries && ThresholdsLike(o) && fill == o.fill &&
           minGrain == o.minGrain && mergeTwins == o.mergeTwins;
  }
};

// The result of one detection.
struct ViewerDetection {
  uint64_t request = 0;  // the request it answers
  double angleDeg = 0, closeDeg = 0;
  int32_t connectivity = 4;
  TGrainID grainIDs;                 // a grain number per cell
  std::vector<uint8_t> classes;      // a BoundaryStroke per cell (kNone with BoundaryMode::kNone)
  std::vector<int32_t> grainPixels;  // [grain]: its pixels
  int32_t grains = 0;                // after the cleanup
  TGrainID parentIDs;  // mergeTwins: the parent of each cell (what grain colours show)
  int32_t parents = 0;
  const TGrainID& ColorIDs() const { return parentIDs.empty() ? grainIDs : parentIDs; }
  double boundaryLengthUm = 0;  // edges between grains, each a step long
  double seconds = 0;           // detection and layers together
};

// The cells' colours in one colouring.
struct ViewerColors {
  Coloring coloring = Coloring::kIpfZ;
  std::vector<uint8_t> rgb;  // three bytes per cell
  Rgb background{};          // where no cell lies
  BoundaryColors boundaryColors{};
};

// What the map view shows, as the scene thread last made it.
struct ViewerLayers {
  std::shared_ptr<const ViewerColors> colors;
  std::shared_ptr<const ViewerDetection> detection;  // may be null
  std::shared_ptr<const ViewerPyramid> pyramid;
};

class ViewerScene : public QObject {
 public:
  // Starts the scene thread on `map` (loaded and complete), which works out
  // the first request at once.
  ViewerScene(std::shared_ptr<TEBSDMap> map, const ViewerRequest& first);
  // Cancels what runs and waits for the thread, letting the window thread's
  // events run meanwhile (a box the thread shows must be answered).
  ~ViewerScene() override;

  const std::shared_ptr<TEBSDMap>& map() const { return map_; }

  // A new request; returns its number. A change of the angles or of the
  // boundary mode cancels a running detection.
  uint64_t Request(const ViewerRequest& request);
  // The values of the newest request.
  ViewerRequest LastRequestValues() const {
    const std::lock_guard lock(mutex_);
    return request_;
  }

  // Runs `job` on the scene thread once what runs now is done, with the
  // worker platform; `done` then runs in the window thread.
  void RunJob(std::function<void()> job, std::function<void()> done);

  // Lets `layers` go on the scene thread, so that the window thread does not
  // wait while a large map's layers are freed.
  void Dispose(std::shared_ptr<const ViewerLayers> layers);

  // The map that detection, colours, statistics and exports of `request`
  // use: the loaded map, or with a threshold on a copy of it with the
  // thresholds applied, kept while the thresholds stay (the angles change
  // without a new copy) and let go when they are all off. Scene thread
  // only: a job may call it.
  std::shared_ptr<const TEBSDMap> MapFor(const ViewerRequest& request);

  // Asks for the grain statistics of the detection of request `request`.
  void RequestStatistics(uint64_t request);

  // Called in the window thread with each result.
  // New layers; `detected`: after a new detection.
  std::function<void(std::shared_ptr<const ViewerLayers>, bool detected)> onLayers;
  std::function<void(std::shared_ptr<const analysis::TGrainStatistics>, uint64_t)> onStatistics;
  // A detection of this request failed (its message has been shown).
  std::function<void(uint64_t)> onFailure;

  bool Busy() const { return busy_.load(); }

 private:
  void Loop();
  void Post(std::function<void()> f);
  void PostLayers(std::shared_ptr<const ViewerColors> colors,
                  std::shared_ptr<const ViewerDetection> detection, bool detected);
  std::shared_ptr<ViewerColors> MakeColors(const TEBSDMap& map, Coloring coloring,
                                           const TGrainID* grainIDs) const;
  std::shared_ptr<ViewerDetection> Detect(const TEBSDMap& map, const ViewerRequest& r,
                                          uint64_t number);

  std::shared_ptr<TEBSDMap> map_;
  // The thresholded copy and the thresholds it has (scene thread only).
  std::shared_ptr<const TEBSDMap> thresholded_;
  ViewerRequest thresholdedFor_;
  // The arrays of the last cancelled detection, until the next one takes
  // them (scene thread only).
  TGrainID spareIDs_;
  std::vector<uint8_t> spareClasses_;
  mutable std::mutex mutex_;
  std::condition_variable wake_;
  ViewerRequest request_;
  uint64_t requested_ = 0;
  bool detectionDirty_ = true;
  bool colorsDirty_ = true;
  bool stop_ = false;
  uint64_t statisticsFor_ = 0;
  std::vector<std::shared_ptr<const ViewerLayers>> disposed_;
  std::deque<std::pair<std::function<void()>, std::function<void()>>> jobs_;
  std::atomic<bool> cancel_{false};
  std::atomic<bool> busy_{true};
  std::atomic<bool> finished_{false};
  std::thread thread_;
};

}  // namespace tavrel::app
