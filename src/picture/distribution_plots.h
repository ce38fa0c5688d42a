// Plots of the distributions of analysis/distributions.h, one panel per
// phase stacked top to bottom: the boundary misorientation angles as bars of
// the fraction of boundary length per degree with the random distribution of
// the phase's Laue group as a line over them; the grain sizes as bars of the
// number fraction per bin on a logarithmic diameter axis with the area
// fraction as a stepped line, the count, mean diameters and ASTM G stated.
// Drawn through cairo: written as PNG, SVG or PDF (WriteDrawing).
#pragma once

#include <cairo.h>

#include <string>
#include <vector>

#include "analysis/distributions.h"
#include "picture/figure.h"

namespace tavrel {

// The symbol of Laue group 1..11 ("m-3m"); "?" for any other number.
const char* LaueSymbol(int32_t laue);

// A plot's size in pixels; Draw... draws it with its top-left corner at the
// origin. A phase without boundaries (without counted grains) has no panel;
// with none at all the plot is one panel saying so.
struct PlotSize {
  double width = 0, height = 0;
};
PlotSize MisorientationPlotSize(const std::vector<analysis::TMisorientationDistribution>& d);
void DrawMisorientationPlot(cairo_t* cr,
                            const std::vector<analysis::TMisorientationDistribution>& d);
PlotSize GrainSizePlotSize(const std::vector<analysis::TGrainSizeDistribution>& d);
void DrawGrainSizePlot(cairo_t* cr, const std::vector<analysis::TGrainSizeDistribution>& d);

// The plots written to `path` in `format`. Raises FileError,
// std::runtime_error when cairo fails.
void WriteMisorientationPlot(const std::string& path, FigureFormat format,
                             const std::vector<analysis::TMisorientationDistribution>& d);
void WriteGrainSizePlot(const std::string& path, FigureFormat format,
                        const std::vector<analysis::TGrainSizeDistribution>& d);

// A drawing `width` x `height` (at `scale` image pixels per unit, for sharp
// pictures on dense screens) as the bytes of a PNG file on white.
std::string DrawingPng(double width, double height, double scale,
                       const std::function<void(cairo_t*)>& draw);
// An image as the bytes of a PNG file.
std::string ImagePng(const RgbImage& image);

}  // namespace tavrel
