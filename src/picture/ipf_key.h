// The colour key of inverse pole figure colours: the fundamental sector of a
// Laue group in stereographic projection, filled with its colours, outlined
// in black and labelled at its corners with their crystal directions (bars
// over negative indices, four indices on hexagonal groups).
#pragma once

#include <cairo.h>

#include <cstdint>
#include <string>
#include <vector>

#include "map/phase.h"
#include "picture/rgb.h"

namespace tavrel {

// A point of the key in pixel coordinates (x to the right, y down; pixel
// (i, j) covers [i, i + 1) x [j, j + 1)).
struct KeyPoint {
  double x = 0;
  double y = 0;
};

// Where the parts of a key lie, its top-left corner at (0, 0).
struct IpfKeyLayout {
  int32_t laueGroup = 0;
  double width = 0, height = 0;   // of the whole key with its labels
  std::vector<KeyPoint> outline;  // the sector's edge, a closed polygon
  KeyPoint red, green, blue;      // the sector's corners: [001] and the two others
  struct Label {
    std::string text;  // "[-1-120]": bars over negative indices
    double x, y;       // the start of its baseline
  };
  std::vector<Label> labels;
  double fontSize = 0;
  double lineWidth = 1;
  // The projection: plane point (u, v) (y up) lies at pixel
  // (u * radius - left, top - v * radius).
  double radius = 0, left = 0, top = 0;
};

// The layout of the key of Laue group 1..11 (false for any other): the
// sector `sectorSize` pixels across where it is widest (at least 40), [001]
// at the corner its green edge runs right from, the blue corner
// counter-clockwise.
bool LayOutIpfKey(int32_t laueGroup, double sectorSize, IpfKeyLayout& key);

// Draws the key with its top-left corner at (x, y): the colours (an image,
// `resolution` image pixels per key pixel, clipped to the smooth outline),
// the outline and the labels.
void DrawIpfKey(cairo_t* cr, const IpfKeyLayout& key, double x, double y, double resolution = 1);

struct IpfKey {
  RgbImage image;
  KeyPoint red, green, blue;
};

// The key of Laue group 1..11 drawn on white (an empty image for any other
// number).
IpfKey RenderIpfKey(int32_t laueGroup, int32_t sectorSize = 256);

// The keys of the phases of a map side by side: one per Laue group 1..11
// among them, in the order of the phases, with the names of its phases
// underneath; its size in pixels. False when no phase has such a group.
bool PhaseKeysSize(const std::vector<TPhase>& phases, double sectorSize, double& width,
                   double& height);
void DrawPhaseKeys(cairo_t* cr, const std::vector<TPhase>& phases, double sectorSize, double x,
                   double y, double resolution = 1);
// The same on white, as an image (empty when no phase has a key).
RgbImage RenderPhaseKeys(const std::vector<TPhase>& phases, int32_t sectorSize = 200);

// An image of an ARGB32 or RGB24 cairo surface, on white where it is
// transparent.
RgbImage ImageOfSurface(cairo_surface_t* surface);

}  // namespace tavrel
