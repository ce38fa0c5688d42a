// Text in pictures through cairo, in the sans-serif face fontconfig finds for
// "DejaVu Sans": plain labels, and crystal directions and planes written the
// way a paper prints them ("[-1-120]" as 1 1 2 0 with bars over the first
// two digits).
#pragma once

#include <cairo.h>

#include <string>
#include <string_view>

namespace tavrel {

// Selects the labels' face at `size` pixels (the em size).
void SetLabelFont(cairo_t* cr, double size);

// The ascent and descent of the face set on `cr`, in pixels.
double FontAscent(cairo_t* cr);
double FontDescent(cairo_t* cr);

// The advance of plain UTF-8 text.
double LabelWidth(cairo_t* cr, std::string_view utf8);
// Draws plain text with its baseline starting at (x, y).
void DrawLabel(cairo_t* cr, double x, double y, std::string_view utf8);

// Indices: a '-' before a digit becomes a bar over that digit; brackets,
// braces, digits and letters are drawn as they are. Width and drawing as for
// plain labels.
double IndexLabelWidth(cairo_t* cr, std::string_view text);
void DrawIndexLabel(cairo_t* cr, double x, double y, std::string_view text);

}  // namespace tavrel
