#include "jobs/go_job.h"

#include <cstdio>
#include <memory>

#include "base/messages.h"
#include "base/platform.h"
#include "base/version.h"
#include "grains/boundary_marks.h"
#include "grains/detection.h"
#include "io/project/project_library.h"
#include "jobs/picture_job.h"
#include "orientation/quat.h"

namespace tavrel {

namespace {

// The callbacks of a map with a project: marks go into its "GB" subset.
class TSubsetMarks final : public TBoundaryMarks {
 public:
  TSubsetMarks(const TEBSDMap& map, int32_t GBSubsetID)
      : TBoundaryMarks(map.XCells), PrjID_(map.PrjID), GBSubsetID_(GBSubsetID) {}

 protected:
  void Mark(int64_t index) override {
    SubsetSet(PrjID_, GBSubsetID_, static_cast<int32_t>(index), 1);
  }

 private:
  int32_t PrjID_;
  int32_t GBSubsetID_;
};

// The "GB" subset of a running "GO". It stays in memory while detection
// marks it and reaches the project's subsets file only when detection has
// succeeded, complete, in one replace of the file (Commit); a detection that
// fails, or any error before the commit, drops it. So a failed, killed or
// interrupted "GO" leaves no subset on disk, where an empty or partial "GB"
// would look like a result. (SubsetAdd and SubsetSet keep their order: the
// subset is made before detection and marked during it.)
class PendingGB {
 public:
  explicit PendingGB(int32_t PrjID) : PrjID_(PrjID), number_(SubsetAdd(PrjID, "GB", 0)) {}
  ~PendingGB() {
    if (PrjID_ == 0) return;
    try {
      SubsetDiscard(PrjID_, number_);
    } catch (...) {  // nothing more to undo
    }
  }
  PendingGB(const PendingGB&) = delete;
  PendingGB& operator=(const PendingGB&) = delete;

  int32_t number() const { return number_; }
  // Records how the subset is made: both angles (degrees), the program and
  // the time.
  void Record(double MisAngle, double MisComplAngle) {
    auto degrees = [](double radians) {
      char text[32];
      std::snprintf(text, sizeof text, "%.12g", radians / kDegToRad);
      return std::string(text);
    };
    SubsetAddRecord(PrjID_, number_, "DetectionAngle", degrees(MisAngle));
    SubsetAddRecord(PrjID_, number_, "ClosingAngle", degrees(MisComplAngle));
    SubsetAddRecord(PrjID_, number_, "Program", std::string("Tavrel ") + ProgramVersion());
    SubsetAddRecord(PrjID_, number_, "Created", UtcTimestamp());
  }
  // Writes the subset; returns its number on disk (after the subsets that
  // other processes may have added meanwhile).
  int32_t Commit() {
    const int32_t onDisk = SubsetCommit(PrjID_, number_);
    PrjID_ = 0;
    return onDisk;
  }

 private:
  int32_t PrjID_;
  int32_t number_;
};

}  // namespace

std::string GBImagePath(const TEBSDMap& map) { return GBImagePath(map.filename); }
std::string GBImagePath(const std::string& mapFile) { return mapFile + "_GB.png"; }

MapPicture GBPicture(const TEBSDMap& map, const std::vector<uint8_t>& marks) {
  PictureStyle style;
  style.coloring = Coloring::kQuality;
  style.cellWidth = map.grid == GridType::kHexagonal ? 2 : 1;
  MapPicture picture(map, style, &marks);
  // Any non-zero mark is drawn white, whatever class it names.
  for (size_t c = 1; c < kBoundaryStrokeCount; ++c)
    picture.SetBoundaryColor(static_cast<BoundaryStroke>(c), kWhite);
  return picture;
}

GoOutcome RunGo(TEBSDMap& map, double MisAngle, double MisComplAngle, const TProgress& progress,
                const std::string& imagePath) {
  GoOutcome outcome;
  if (!map.Complete) {
    ShowMessage(std::string(messages::kNoCompleteMap));
    return outcome;
  }
  outcome.PrjID = map.PrjID;
  TGrainID GrainID(static_cast<size_t>(map.Cells()), 0);
  std::unique_ptr<PendingGB> subset;
  std::unique_ptr<TBoundaryMarks> callbacks;
  TBoundaryMask* mask = nullptr;
  if (map.PrjID != 0) {
    subset = std::make_unique<PendingGB>(map.PrjID);
    subset->Record(MisAngle, MisComplAngle);
    outcome.GBSubsetID = subset->number();
    callbacks = std::make_unique<TSubsetMarks>(map, outcome.GBSubsetID);
  } else {
    auto owned = std::make_unique<TBoundaryMask>(map.XCells, map.Cells());
    mask = owned.get();
    callbacks = std::move(owned);
  }

  // Detection as DetectGrain runs it (Algo 1), with its result: a failed
  // detection must not be reported as a made subset or a saved image.
  grains::TDetectStats stats;
  grains::TDetectOptions options;
  options.threads = 0;  // the default thread count; the marks do not depend on the call order
  options.callbacksInAnyOrder = true;
  const bool detected = grains::RunGrainDetection(map, MisAngle, MisComplAngle, GrainID, *callbacks,
                                                  *callbacks, progress, options, &stats);
  outcome.edges = callbacks->edges();
  if (!detected) {
    outcome.detectionFailed = true;
    outcome.failure = stats.failure;
    return outcome;
  }
  if (subset) outcome.GBSubsetID = subset->Commit();
  outcome.done = true;
  outcome.grains = callbacks->grains();

  if (mask) {
    outcome.markedPixels = mask->MarkedPixels();
    outcome.pngPath = imagePath.empty() ? GBImagePath(map) : imagePath;
    WritePicturePng(GBPicture(map, mask->mask()), outcome.pngPath, true);
  }
  return outcome;
}

}  // namespace tavrel
