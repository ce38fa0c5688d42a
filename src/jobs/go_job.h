// The job behind "GO", shared by the desktop program and `tavrel-cli go`:
// detect the grains of a loaded map and mark both pixels of every boundary
// edge, in a new "GB" subset of the map's project or, for a map with no
// project, in an image saved next to the map.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "base/progress.h"
#include "map/ebsd_map.h"
#include "picture/map_picture.h"

namespace tavrel {

struct GoOutcome {
  bool done = false;             // false: refused, or detection failed; a message was shown
  bool detectionFailed = false;  // detection's failure guard ended it (no subset is left)
  std::string failure;           // detectionFailed: why ("out of memory", ...)
  int32_t PrjID = 0;             // the map's project, 0 for none
  int32_t GBSubsetID = 0;        // the "GB" subset written to the project (PrjID != 0)
  int64_t edges = 0;             // boundary edges reported by detection
  int32_t grains = 0;            // grains found
  int64_t markedPixels = 0;      // PrjID 0: distinct pixels marked in the image
  std::string pngPath;           // PrjID 0: the image written
};

// Runs "GO" on `map` with both angles already in radians, detection's
// progress and cancellation through `progress`. A map that is not Complete is refused:
// messages::kNoCompleteMap is shown and nothing else happens. Otherwise one
// callback object serves detection as both callbacks and marks both pixels of
// every boundary edge: with a project, in a new subset "GB" of it
// (SubsetSet(PrjID, GBSubsetID, index, 1)), with the records of how it was
// made (both angles in degrees, the program version, the time), which is
// written to the project's subsets file only once detection has succeeded; without one, in the
// picture of GBPicture, written to GBImagePath. When detection fails (its own message has been
// shown) the outcome is not done, and neither a subset nor an image is written. Errors writing the
// subset or the image are raised (and leave no subset).
// `imagePath`, when not empty, is where the image of a map with no project
// goes instead of GBImagePath.
GoOutcome RunGo(TEBSDMap& map, double MisAngle, double MisComplAngle, const TProgress& progress,
                const std::string& imagePath = {});

// Where the image of a map with no project goes: the map's file name + "_GB.png".
std::string GBImagePath(const TEBSDMap& map);
// The same for the map file of that name.
std::string GBImagePath(const std::string& mapFile);

// The picture of a map with no project: white where `marks` (a byte per cell)
// is not 0, else the grey pattern quality (QualityScale: the image quality
// from its percentiles for an ANG map loaded with it, else the band
// contrast). One image pixel per cell on a square grid; two across on a
// hexagonal one, the least that shows the half-cell shift of its odd rows.
// `marks` must outlive the picture. Saved as 8-bit grey.
MapPicture GBPicture(const TEBSDMap& map, const std::vector<uint8_t>& marks);

}  // namespace tavrel
