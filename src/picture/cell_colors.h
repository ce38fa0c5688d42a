// The colour of every cell of a map in each colouring of a picture, worked
// out a run of cells at a time so that a picture of any size needs no colour
// array of its own.
#pragma once

#include <cstdint>
#include <string_view>
#include <vector>

#include "map/ebsd_map.h"
#include "orientation/ipf.h"

namespace tavrel {

enum class Coloring {
  kIpfX,     // inverse pole figure colour of the sample x axis
  kIpfY,     // ... of the sample y axis
  kIpfZ,     // ... of the sample z axis
  kQuality,  // grey pattern quality (QualityScale)
  kPhase,    // one colour per phase
  kGrains,   // one colour per grain, neighbours different (GrainColors)
  kNone,     // black
};

// "ipf-x", "ipf-y", "ipf-z", "quality", "phase", "grains", "none".
std::string_view ColoringName(Coloring coloring);
// False (and `coloring` untouched) for any other name.
bool ColoringFromName(std::string_view name, Coloring& coloring);

inline bool IsIpf(Coloring c) {
  return c == Coloring::kIpfX || c == Coloring::kIpfY || c == Coloring::kIpfZ;
}

// Colour number k (from 0) of a list of colours told apart easily, none of
// them black, white or grey; past the first 18 the hues go round by the
// golden angle.
Rgb DistinctColor(int32_t k);

// How the pattern quality of a map becomes grey. A map with image quality
// values (IQ, from an ANG file) is scaled linearly from its own 0.5
// percentile (black) to its 99.5 percentile (white); otherwise the band
// contrast byte is the grey level, and a map with neither is black.
struct QualityScale {
  bool imageQuality = false;  // from IQ; else from BC
  float low = 0;              // IQ shown black (and anything below)
  float high = 0;             // IQ shown white (and anything above)

  static QualityScale Of(const TEBSDMap& map);
  // The grey level of cell i. Equal percentiles show mid-grey; a value that
  // is not a number shows black.
  uint8_t Grey(const TEBSDMap& map, int64_t i) const;
};

// The colour number of each grain (index: grain number; 0, no grain, is not
// coloured): grains in increasing number take the lowest number that no
// neighbouring grain has taken yet. Neighbours share an edge in the picture
// (left and top on a square grid, and on a hexagonal one also the cell above
// that the half-cell shift brings beside), or lie on either side of one cell
// in no grain in a row, a column or (hexagonal) along a diagonal, so that
// they do not look like one grain with a speck in it.
std::vector<int32_t> GrainColorNumbers(const std::vector<int32_t>& grainIDs, int32_t xcells,
                                       int32_t ycells, bool hexagonal);

class CellColors {
 public:
  // `grainIDs` (a grain number per cell, as detection gives it) is read for
  // Coloring::kGrains only and must then outlive this object.
  CellColors(const TEBSDMap& map, Coloring coloring,
             const std::vector<int32_t>* grainIDs = nullptr);

  // The colours of cells x0 .. x1 - 1 of row y.
  void Row(int32_t y, int32_t x0, int32_t x1, Rgb* out) const;

  Coloring coloring() const { return coloring_; }

 private:
  const TEBSDMap& map_;
  Coloring coloring_;
  TVec3 axis_{};               // IPF: the sample axis
  std::vector<int32_t> laue_;  // IPF: Laue group of phase p at p
  QualityScale quality_;       // quality
  std::vector<Rgb> table_;     // phase: colour of phase p; grains: of grain g
  const int32_t* grainIDs_ = nullptr;
};

}  // namespace tavrel
