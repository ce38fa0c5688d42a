/*
 * Turns a PictureJob into a figure file and, optionally, a phase-key file. RunPicture detects
 * grains into a BoundaryLayer only when the colouring or the boundaries need them, cleans and
 * optionally merges the grain numbers, checks the output formats and the keys before any write,
 * then draws the Figure. The PNG helpers stream rows through PngWriter and only Commit at the end.
 */
#include "jobs/picture_job.h"

#include <optional>
#include <stdexcept>
#include <vector>

#include "analysis/grain_statistics.h"
#include "analysis/parent_grains.h"
#include "base/messages.h"
#include "base/platform.h"
#include "grains/detection.h"
#include "io/png/png_writer.h"
#include "picture/ipf_key.h"

namespace tavrel {

LoadOptions PictureLoadOptions(const PictureJob& job, uint32_t handle) {
  LoadOptions options;
  options.handle = handle;
  // Image quality is loaded only for the quality colouring; other colourings skip it.
  options.imageQuality = job.style.coloring == Coloring::kQuality;
  return options;
}

PictureOutcome RunPicture(const TEBSDMap& map, const PictureJob& job, const TProgress& progress) {
  PictureOutcome outcome;
  if (!map.Complete) {
    ShowMessage(std::string(messages::kNoCompleteMap));
    return outcome;
  }
  const bool wantGrains = job.style.coloring == Coloring::kGrains;
  std::optional<BoundaryLayer> layer;
  TGrainID grainIDs;
  // Detection is skipped when neither grain colours nor boundaries are drawn; the layer then stays
  // empty and no grain numbers are made.
  if (wantGrains || job.boundaries != BoundaryMode::kNone) {
    layer.emplace(map, job.boundaries);
    // The layer keeps the strongest class of each cell and edge: the order
    // of the calls does not matter.
    grains::TDetectOptions detection;
    detection.connectivity = job.connectivity;
    detection.threads = 0;
    detection.callbacksInAnyOrder = true;
    if (!grains::RunGrainDetection(map, job.MisAngle, job.MisComplAngle, grainIDs, *layer, *layer,
                                   progress, detection))
      return outcome;
    outcome.detected = true;
    outcome.grains = layer->grains();
    // Cleanup only runs for grain colouring, so with boundaries alone outcome.grains is the raw
    // detection count.
    if (wantGrains) {
      grains::TCleanupStats cleaned;
      grains::CleanSegmentation(map, grainIDs, outcome.grains, job.cleanup, cleaned,
                                job.connectivity);
      outcome.grains = cleaned.grains;
      if (job.colorParents) {
        analysis::TGrainStatsOptions statsOptions;
        statsOptions.connectivity = job.connectivity;
        const analysis::TGrainStatistics stats(map, grainIDs, statsOptions);
        const analysis::TParentGrains parents(map, grainIDs, stats);
        outcome.parents = parents.Parents();
        // Each grain number is replaced by its parent's; 0 (no grain) stays 0.
        for (int32_t& g : grainIDs) g = g > 0 ? parents.ParentOf(g) : 0;
      }
    }
    outcome.boundaryPixels = layer->MarkedPixels();
  }
  FigureFormat format = FigureFormat::kPng, keyFormat = FigureFormat::kPng;
  // The formats are checked after detection but before anything is written, so a bad extension
  // leaves no file.
  if (!FigureFormatOf(job.output, format) ||
      (!job.keyOutput.empty() && !FigureFormatOf(job.keyOutput, keyFormat)))
    throw std::invalid_argument("a picture is written as .png, .svg or .pdf");
  // Edges between grains are added only after the cleanup and the parent merge have settled the
  // grain numbers they separate.
  if (layer && job.boundaries != BoundaryMode::kNone) layer->AddCrossEdges(grainIDs);
  if (!wantGrains) TGrainID().swap(grainIDs);  // the boundary edges are all that is drawn
  const FigureStyle style{job.style, job.legends, job.lineWidth, job.boundaries,
                          wantGrains && job.colorParents};
  const Figure figure(map, style, layer ? &*layer : nullptr, wantGrains ? &grainIDs : nullptr);

  // The keys are checked before anything is written.
  double keyWidth = 0, keyHeight = 0;
  // The same check WritePhaseKeys makes, done here so that a map without any key fails before the
  // picture file is written.
  if (!job.keyOutput.empty() && !PhaseKeysSize(map.ListPhase, 200, keyWidth, keyHeight))
    throw std::runtime_error("no phase of the map has a Laue group from 1 to 11: no key to draw");
  figure.Write(job.output, format);
  if (!job.keyOutput.empty()) WritePhaseKeys(map.ListPhase, job.keyOutput);
  outcome.width = figure.width();
  outcome.height = figure.height();
  outcome.done = true;
  return outcome;
}

void WritePicturePng(const MapPicture& picture, const std::string& path, bool grey) {
  const int32_t width = picture.width();
  PngWriter png(path, width, picture.height(), grey ? PngPixels::kGrey8 : PngPixels::kRgb8);
  // Render fills three bytes per pixel even for a grey image.
  std::vector<uint8_t> row(static_cast<size_t>(width) * 3);
  RenderCache cache;
  for (int32_t y = 0; y < picture.height(); ++y) {
    picture.Render({row.data(), width, 1, row.size(), y, 0}, cache);
    // Compacts the red byte of each pixel to the front of the row in place; reading index 3x while
    // writing index x never overtakes unread data.
    if (grey)
      for (int32_t x = 0; x < width; ++x) row[x] = row[3 * static_cast<size_t>(x)];
    png.WriteRow(row.data());
  }
  // Only Commit finishes the file; an exception before it leaves no picture.
  png.Commit();
}

void WriteImagePng(const RgbImage& image, const std::string& path) {
  PngWriter png(path, image.width, image.height, PngPixels::kRgb8);
  for (int32_t y = 0; y < image.height; ++y)
    png.WriteRow(image.pixels.data() + static_cast<size_t>(y) * image.width * 3);
  png.Commit();
}

void WritePhaseKeys(const std::vector<TPhase>& phases, const std::string& path) {
  FigureFormat format = FigureFormat::kPng;
  if (!FigureFormatOf(path, format))
    throw std::invalid_argument("a picture is written as .png, .svg or .pdf");
  // Each key sector is 200 units with a 10-unit margin on every side, so the drawing is w + 20 by
  // h + 20.
  constexpr double kSector = 200, kMargin = 10;
  double w = 0, h = 0;
  if (!PhaseKeysSize(phases, kSector, w, h))
    throw std::runtime_error("no phase of the map has a Laue group from 1 to 11: no key to draw");
  WriteDrawing(path, format, w + 2 * kMargin, h + 2 * kMargin,
               [&](cairo_t* cr) { DrawPhaseKeys(cr, phases, kSector, kMargin, kMargin, 2); });
}

}  // namespace tavrel
