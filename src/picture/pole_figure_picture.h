// Pole figures and inverse pole figure densities drawn for a paper: one disc
// per family of planes (equal-area, upper hemisphere, X to the right and Y
// down, as the map picture's y), the poles as points or the density in MUD
// as colours with contour lines and a shared colour scale; the IPF density
// inside the fundamental sector of the phase's IPF key. PNG, SVG or PDF from
// one drawing, or drawn into any cairo context.
#pragma once

#include <cairo.h>

#include <string>

#include "analysis/pole_figure.h"
#include "picture/figure.h"

namespace tavrel {

struct PoleFigureStyle {
  double radius = 140;   // of each disc, in pixels
  double fontSize = 14;  // of the labels
  bool density = true;   // the density, when the figure has one; else the points
};

// The size of the drawing, in pixels.
void PoleFigureSize(const analysis::PoleFigure& figure, const PoleFigureStyle& style, double& width,
                    double& height);
// Draws the figure with its top-left corner at the origin of `cr`.
void DrawPoleFigure(cairo_t* cr, const analysis::PoleFigure& figure, const PoleFigureStyle& style);
// Writes it to `path` in `format`. Raises FileError, std::runtime_error.
void WritePoleFigure(const std::string& path, FigureFormat format,
                     const analysis::PoleFigure& figure, const PoleFigureStyle& style = {});

struct IpfDensityStyle {
  double sectorSize = 220;  // the sector's width across, in pixels
  double fontSize = 14;
};

void IpfDensitySize(const analysis::IpfDensity& density, const IpfDensityStyle& style,
                    double& width, double& height);
void DrawIpfDensity(cairo_t* cr, const analysis::IpfDensity& density, const IpfDensityStyle& style);
void WriteIpfDensity(const std::string& path, FigureFormat format,
                     const analysis::IpfDensity& density, const IpfDensityStyle& style = {});

// The colour of a density, scaled to [0, 1] (white at 0, then blue, green,
// yellow, red at 1).
Rgb DensityColor(double t);

}  // namespace tavrel
