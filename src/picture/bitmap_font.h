// A 5 x 7 pixel font for the labels of pictures (colour keys, scale bars):
// printable ASCII plus the micro sign and the degree sign, drawn at any
// integer scale. Text is UTF-8; a character without a glyph is drawn as '?'.
#pragma once

#include <cstdint>
#include <string_view>

#include "picture/rgb.h"

namespace tavrel {

inline constexpr int32_t kGlyphWidth = 5;
inline constexpr int32_t kGlyphHeight = 7;
inline constexpr int32_t kGlyphAdvance = 6;  // one empty column between glyphs

// The seven rows of the glyph of a code point, top first, bit 4 the leftmost
// column ('?' for a code point without a glyph).
const uint8_t* GlyphRows(char32_t c);

// Width in pixels of the text drawn at `scale`: kGlyphAdvance * scale per
// character, less the empty column after the last one (0 for no text).
int32_t TextWidth(std::string_view utf8, int32_t scale);

inline int32_t TextHeight(int32_t scale) { return kGlyphHeight * scale; }

// Draws the text with the top-left corner of its first glyph at image
// coordinates (x, y), each font pixel a scale x scale square of `color`;
// the background is left as it is, and pixels outside the view are skipped.
void DrawText(const RgbView& view, int32_t x, int32_t y, std::string_view utf8, int32_t scale,
              Rgb color);

}  // namespace tavrel
