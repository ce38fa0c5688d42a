#include "jobs/go_job.h"

#include <algorithm>
#include <memory>

#include "base/messages.h"
#include "base/platform.h"
#include "grains/boundary_marks.h"
#include "grains/detection.h"
#include "io/png/png_writer.h"
#include "io/project/project_library.h"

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

}  // namespace

std::string GBImagePath(const TEBSDMap& map) { return map.filename + "_GB.png"; }

std::vector<uint8_t> GBImage(const TEBSDMap& map, const std::vector<uint8_t>& marks) {
  const size_t n = static_cast<size_t>(map.Cells());
  std::vector<uint8_t> image(n, 0);
  if (map.BC.size() >= n) std::copy_n(map.BC.begin(), n, image.begin());
  for (size_t i = 0; i < n && i < marks.size(); ++i)
    if (marks[i]) image[i] = 255;
  return image;
}

GoOutcome RunGo(TEBSDMap& map, double MisAngle, double MisComplAngle, uint32_t handle) {
  GoOutcome outcome;
  if (!map.Complete) {
    ShowMessage(std::string(messages::kNoCompleteMap));
    return outcome;
  }
  outcome.PrjID = map.PrjID;
  TGrainID GrainID(static_cast<size_t>(map.Cells()), 0);
  std::unique_ptr<TBoundaryMarks> callbacks;
  TBoundaryMask* mask = nullptr;
  if (map.PrjID != 0) {
    outcome.GBSubsetID = SubsetAdd(map.PrjID, "GB", 0);
    callbacks = std::make_unique<TSubsetMarks>(map, outcome.GBSubsetID);
  } else {
    auto owned = std::make_unique<TBoundaryMask>(map.XCells, map.Cells());
    mask = owned.get();
    callbacks = std::move(owned);
  }

  // Detection as DetectGrain runs it (Algo 1), with its result: a failed
  // detection must not be reported as a made subset or a saved image.
  const bool detected = grains::RunGrainDetection(map, MisAngle, MisComplAngle, GrainID, *callbacks,
                                                  *callbacks, handle);
  outcome.edges = callbacks->edges();
  if (!detected) {
    outcome.detectionFailed = true;
    return outcome;
  }
  outcome.done = true;
  outcome.grains = callbacks->grains();

  if (mask) {
    outcome.markedPixels = mask->MarkedPixels();
    outcome.pngPath = GBImagePath(map);
    const std::vector<uint8_t> image = GBImage(map, mask->mask());
    WritePngGray8(outcome.pngPath, map.XCells, map.YCells, image.data());
  }
  return outcome;
}

}  // namespace tavrel
