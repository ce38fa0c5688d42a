/*
 * Draws text with cairo using the font currently set on the context, so SetLabelFont must run
 * before the width, extent and drawing calls. Index labels are drawn one character at a time: each
 * '-' draws nothing itself and puts a filled bar over the next character.
 */
#include "picture/cairo_text.h"

#include <algorithm>
#include <string>

namespace tavrel {

void SetLabelFont(cairo_t* cr, double size) {
  cairo_select_font_face(cr, "DejaVu Sans", CAIRO_FONT_SLANT_NORMAL, CAIRO_FONT_WEIGHT_NORMAL);
  cairo_set_font_size(cr, size);
}

double FontAscent(cairo_t* cr) {
  cairo_font_extents_t e;
  cairo_font_extents(cr, &e);
  return e.ascent;
}

double FontDescent(cairo_t* cr) {
  cairo_font_extents_t e;
  cairo_font_extents(cr, &e);
  return e.descent;
}

double LabelWidth(cairo_t* cr, std::string_view utf8) {
  const std::string text(utf8);
  cairo_text_extents_t e;
  cairo_text_extents(cr, text.c_str(), &e);
  return e.x_advance;
}

void DrawLabel(cairo_t* cr, double x, double y, std::string_view utf8) {
  const std::string text(utf8);
  cairo_move_to(cr, x, y);
  cairo_show_text(cr, text.c_str());
  // cairo_show_text leaves the current point at the end of the text; clearing the path keeps a
  // later path from starting there.
  cairo_new_path(cr);
}

namespace {

// Walks the characters of an index label: f(character, barred).
template <typename F>
void ForEachIndex(std::string_view text, F f) {
  // The flag lasts for one drawn character only, so "--1" still bars just the 1, and a trailing
  // '-' draws nothing.
  bool bar = false;
  for (const char c : text) {
    if (c == '-') {
      bar = true;
      continue;
    }
    f(std::string(1, c), bar);
    bar = false;
  }
}

}  // namespace

double IndexLabelWidth(cairo_t* cr, std::string_view text) {
  double w = 0;
  ForEachIndex(text, [&](const std::string& c, bool) { w += LabelWidth(cr, c); });
  return w;
}

void DrawIndexLabel(cairo_t* cr, double x, double y, std::string_view text) {
  cairo_font_extents_t fe;
  cairo_font_extents(cr, &fe);
  cairo_text_extents_t digit;
  cairo_text_extents(cr, "0", &digit);
  // The bar lies a little above the top of the digits, as thick as a stroke
  // of the face.
  const double thickness = std::max(1.0, fe.height / 14);
  // y_bearing of "0" is negative (the digit's top lies above the baseline), so barY ends up 1.5
  // thicknesses above the digit top. For example, a digit top 9 px above y with thickness 1 gives
  // barY = y - 10.5.
  const double barY = y + digit.y_bearing - 1.5 * thickness;
  ForEachIndex(text, [&](const std::string& c, bool bar) {
    const double w = LabelWidth(cr, c);
    DrawLabel(cr, x, y, c);
    if (bar) {
      // The bar covers the middle 76% of the character's advance, which leaves 12% clear at each
      // side so bars over neighbouring digits stay apart.
      cairo_rectangle(cr, x + 0.12 * w, barY - thickness / 2, 0.76 * w, thickness);
      cairo_fill(cr);
    }
    x += w;
  });
}

}  // namespace tavrel
