// The picture job behind `tavrel-cli picture`: grain detection when the
// picture needs it, then the figure of the map (picture/figure.h) written as
// PNG, SVG or PDF by the output's extension, and the colour keys of its
// phases.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "base/progress.h"
#include "grains/cleanup.h"
#include "map/ebsd_map.h"
#include "map/map_io.h"
#include "picture/boundary_layer.h"
#include "picture/figure.h"
#include "picture/map_picture.h"

namespace tavrel {

struct PictureJob {
  PictureStyle style;
  BoundaryMode boundaries = BoundaryMode::kNone;
  double MisAngle = 0.05235987755982989;  // detection angles, radians (3 and 0 degrees)
  double MisComplAngle = 0;
  bool legends = true;    // the keys and legends beside the map
  double lineWidth = 1;   // boundaries, image pixels
  std::string output;     // the picture: .png, .svg or .pdf
  std::string keyOutput;  // the keys' file (.png, .svg or .pdf); empty for none
  // Fill and small grains after detection (thresholds act on the map
  // before); with colorParents and Coloring::kGrains, one colour per parent
  // grain (twins merged) instead of per grain.
  grains::TCleanupOptions cleanup;
  bool colorParents = false;
  // Detection's neighbours: 4, the stored-grid rule; 6, the six of a
  // hexagonal grid (with MisComplAngle at least MisAngle).
  int32_t connectivity = 4;
};

struct PictureOutcome {
  bool done = false;           // false: refused, or detection failed; a message was shown
  bool detected = false;       // grain detection ran
  int32_t grains = 0;          // grains found, when detected (after the cleanup)
  int32_t parents = 0;         // parent grains, with colorParents
  int64_t boundaryPixels = 0;  // cells drawn as boundaries
  int32_t width = 0, height = 0;
};

// How the map of `job` is to be loaded: with its image quality when the
// picture shows pattern quality.
LoadOptions PictureLoadOptions(const PictureJob& job, uint32_t handle);

// Draws `map` as `job` says. A map that is not Complete is refused with
// messages::kNoCompleteMap; when detection fails (its message has been shown)
// nothing is written. Raises FileError when a file cannot be written (none is
// then left), std::invalid_argument for a picture that cannot be drawn (see
// Figure; also for an output whose extension names no format) and
// std::runtime_error for keys of a map none of whose phases has a Laue group
// with a key.
PictureOutcome RunPicture(const TEBSDMap& map, const PictureJob& job, const TProgress& progress);

// Writes the whole picture to `path` as PNG, one row in memory at a time; as
// 8-bit grey (the red channel) when `grey`. Raises FileError.
void WritePicturePng(const MapPicture& picture, const std::string& path, bool grey);

// Writes an image held in memory as an RGB PNG. Raises FileError.
void WriteImagePng(const RgbImage& image, const std::string& path);

// Writes the IPF keys of `phases` to `path` as PNG, SVG or PDF by its
// extension. Raises std::runtime_error when no phase has a key,
// std::invalid_argument for an extension of no format, FileError.
void WritePhaseKeys(const std::vector<TPhase>& phases, const std::string& path);

}  // namespace tavrel
