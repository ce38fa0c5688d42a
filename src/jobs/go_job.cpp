#include "jobs/go_job.h"

#include <algorithm>

#include "base/messages.h"
#include "base/platform.h"
#include "grains/detection.h"
#include "io/png/png_writer.h"
#include "io/project/project_library.h"

namespace tavrel {

void TGoCallbacks::Mark(int64_t index) {
  if (PrjID_ != 0)
    SubsetSet(PrjID_, GBSubsetID_, static_cast<int32_t>(index), 1);
  else
    (*marks_)[static_cast<size_t>(index)] = 1;
}

void TGoCallbacks::AtBoundary(int32_t X1, int32_t Y1, int32_t X2, int32_t Y2, int32_t, int32_t) {
  ++edges_;
  Mark(X1 + static_cast<int64_t>(Y1) * XCells_);
  Mark(X2 + static_cast<int64_t>(Y2) * XCells_);
}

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
  const size_t n = static_cast<size_t>(map.Cells());
  TGrainID GrainID(n, 0);
  std::vector<uint8_t> marks;
  if (map.PrjID != 0)
    outcome.GBSubsetID = SubsetAdd(map.PrjID, "GB", 0);
  else
    marks.assign(n, 0);

  // Detection as DetectGrain runs it (Algo 1), with its result: a failed
  // detection must not be reported as a made subset or a saved image.
  TGoCallbacks callbacks(map, outcome.GBSubsetID, &marks);
  const bool detected =
      grains::RunGrainDetection(map, MisAngle, MisComplAngle, GrainID, callbacks, callbacks, handle);
  outcome.edges = callbacks.edges();
  if (!detected) {
    outcome.detectionFailed = true;
    return outcome;
  }
  outcome.done = true;
  outcome.grains = GrainID.empty() ? 0 : *std::max_element(GrainID.begin(), GrainID.end());

  if (map.PrjID == 0) {
    outcome.markedPixels = std::count(marks.begin(), marks.end(), uint8_t{1});
    outcome.pngPath = GBImagePath(map);
    const std::vector<uint8_t> image = GBImage(map, marks);
    WritePngGray8(outcome.pngPath, map.XCells, map.YCells, image.data());
  }
  return outcome;
}

}  // namespace tavrel
