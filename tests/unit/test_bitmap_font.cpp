#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <vector>

#include "picture/bitmap_font.h"

using namespace tavrel;

namespace {

bool Ink(const RgbImage& im, int32_t x, int32_t y) { return im.At(x, y) == kBlack; }

}  // namespace

TEST(BitmapFont, GlyphDrawnAtScaleWithLeftmostColumnFirst) {
  // 'L': the stem on the left, the foot along the bottom row.
  const uint8_t* L = GlyphRows('L');
  for (int r = 0; r < 6; ++r) EXPECT_EQ(L[r], 0x10) << r;
  EXPECT_EQ(L[6], 0x1F);

  RgbImage im(20, 20, kWhite);
  DrawText(im.View(), 3, 2, "L", 2, kBlack);
  for (int32_t y = 0; y < 20; ++y)
    for (int32_t x = 0; x < 20; ++x) {
      const int32_t c = (x - 3) / 2, r = (y - 2) / 2;
      const bool want = x >= 3 && y >= 2 && c < kGlyphWidth && r < kGlyphHeight &&
                        (L[r] >> (kGlyphWidth - 1 - c) & 1);
      EXPECT_EQ(Ink(im, x, y), want) << x << "," << y;
    }
}

TEST(BitmapFont, TextWidthIsTheDrawnExtent) {
  struct Case {
    const char* text;
    int32_t glyphs;
  } const cases[] = {{"10 \xC2\xB5m", 5}, {"250 nm", 6}, {"[2-1-10]", 8}, {"45\xC2\xB0", 3}};
  for (const Case& c : cases) {
    for (int32_t scale : {1, 3}) {
      const int32_t w = TextWidth(c.text, scale);
      EXPECT_EQ(w, (c.glyphs * kGlyphAdvance - 1) * scale) << c.text;
      RgbImage im(w + 10, TextHeight(scale) + 4, kWhite);
      DrawText(im.View(), 5, 2, c.text, scale, kBlack);
      int32_t x0 = im.width, x1 = -1, y0 = im.height, y1 = -1;
      for (int32_t y = 0; y < im.height; ++y)
        for (int32_t x = 0; x < im.width; ++x)
          if (Ink(im, x, y)) {
            x0 = std::min(x0, x), x1 = std::max(x1, x);
            y0 = std::min(y0, y), y1 = std::max(y1, y);
          }
      EXPECT_GE(x0, 5) << c.text;
      EXPECT_LT(x1, 5 + w) << c.text;
      EXPECT_GE(y0, 2) << c.text;
      EXPECT_LT(y1, 2 + TextHeight(scale)) << c.text;
    }
  }
  EXPECT_EQ(TextWidth("", 2), 0);
}

TEST(BitmapFont, CharactersWithoutGlyphAndMicroSigns) {
  const uint8_t* question = GlyphRows('?');
  EXPECT_EQ(GlyphRows(0x20AC), question);  // euro sign
  EXPECT_EQ(GlyphRows('\n'), question);
  EXPECT_EQ(GlyphRows(0x3BC), GlyphRows(0xB5));  // Greek mu draws as the micro sign
  EXPECT_NE(GlyphRows(0xB5), question);
  EXPECT_NE(GlyphRows(0xB0), question);
  // A euro sign is one character; a stray continuation byte is one too.
  EXPECT_EQ(TextWidth("\xE2\x82\xAC", 1), kGlyphWidth);
  EXPECT_EQ(TextWidth("a\x82z", 1), 3 * kGlyphAdvance - 1);
  RgbImage a(10, 10, kWhite), b(10, 10, kWhite);
  DrawText(a.View(), 0, 0, "\xE2\x82\xAC", 1, kBlack);
  DrawText(b.View(), 0, 0, "?", 1, kBlack);
  EXPECT_EQ(a.pixels, b.pixels);
}

// Drawing into a band of rows gives those rows of the whole drawing, and
// glyphs running off any side are clipped.
TEST(BitmapFont, BandsAndClipping) {
  const char* text = "0.5 mm";
  RgbImage whole(30, 16, kWhite);
  DrawText(whole.View(), -4, 3, text, 2, Rgb{200, 0, 0});
  for (int32_t top : {0, 5, 11}) {
    std::vector<uint8_t> band(30 * 3 * 5, 255);
    const RgbView view{band.data(), 30, 5, 30 * 3, top};
    DrawText(view, -4, 3, text, 2, Rgb{200, 0, 0});
    for (int32_t r = 0; r < 5 && top + r < whole.height; ++r)
      EXPECT_EQ(std::memcmp(band.data() + r * 90, whole.pixels.data() + (top + r) * 90, 90), 0)
          << "row " << top + r;
  }
  // Only the visible part of the text was drawn.
  int32_t ink = 0;
  for (int32_t y = 0; y < whole.height; ++y)
    for (int32_t x = 0; x < whole.width; ++x) ink += whole.At(x, y) == Rgb{200, 0, 0};
  EXPECT_GT(ink, 0);
}
