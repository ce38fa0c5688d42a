#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>

#include "picture/ipf_key.h"

using namespace tavrel;

namespace {

// The pixel within `reach` pixels of p that is closest to the pure colour
// `want` (one channel 255, the others 0), by the sum of channel differences.
Rgb ClosestTo(const RgbImage& im, KeyPoint p, double reach, Rgb want) {
  Rgb best{};
  int bestDiff = 1 << 30;
  for (int32_t y = 0; y < im.height; ++y)
    for (int32_t x = 0; x < im.width; ++x) {
      if (std::hypot(x + 0.5 - p.x, y + 0.5 - p.y) > reach) continue;
      const Rgb c = im.At(x, y);
      const int diff = std::abs(c.r - want.r) + std::abs(c.g - want.g) + std::abs(c.b - want.b);
      if (diff < bestDiff) bestDiff = diff, best = c;
    }
  return best;
}

bool NearlyPure(Rgb c, Rgb want) {
  return std::abs(c.r - want.r) < 64 && std::abs(c.g - want.g) < 64 && std::abs(c.b - want.b) < 64;
}

}  // namespace

TEST(IpfKey, CornersCarryTheirColours) {
  for (int group = 1; group <= 11; ++group) {
    const IpfKey key = RenderIpfKey(group, 128);
    const RgbImage& im = key.image;
    ASSERT_GT(im.width, 128) << group;
    ASSERT_EQ(im.pixels.size(), static_cast<size_t>(im.width) * im.height * 3);
    // Green runs right from [001]; blue lies counter-clockwise (up).
    EXPECT_EQ(key.green.y, key.red.y) << group;
    EXPECT_GT(key.green.x, key.red.x + 60) << group;
    EXPECT_TRUE(key.blue.y < key.red.y - 60 || key.blue.x < key.red.x - 60) << group;

    const Rgb red = ClosestTo(im, key.red, 12, {255, 0, 0});
    const Rgb green = ClosestTo(im, key.green, 12, {0, 255, 0});
    const Rgb blue = ClosestTo(im, key.blue, 12, {0, 0, 255});
    EXPECT_TRUE(NearlyPure(red, {255, 0, 0})) << group;
    EXPECT_TRUE(NearlyPure(green, {0, 255, 0})) << group;
    EXPECT_TRUE(NearlyPure(blue, {0, 0, 255})) << group;
    // No pure green near red and so on: the colours are not swapped.
    EXPECT_FALSE(NearlyPure(ClosestTo(im, key.red, 12, {0, 255, 0}), {0, 255, 0})) << group;
    EXPECT_FALSE(NearlyPure(ClosestTo(im, key.green, 12, {0, 0, 255}), {0, 0, 255})) << group;

    // White background; the label of [001] in black below it.
    EXPECT_EQ(im.At(0, 0), kWhite) << group;
    EXPECT_EQ(im.At(im.width - 1, im.height - 1), kWhite) << group;
    bool label = false;
    for (int32_t y = static_cast<int32_t>(key.red.y) + 3; y < im.height && !label; ++y)
      for (int32_t x = 0; x < im.width && !label; ++x) label = im.At(x, y) == kBlack;
    EXPECT_TRUE(label) << group;
  }
}

TEST(IpfKey, SizeAndUnknownGroups) {
  const IpfKey small = RenderIpfKey(11, 64), large = RenderIpfKey(11, 256);
  EXPECT_GT(large.green.x - large.red.x, 3.5 * (small.green.x - small.red.x));
  for (int group : {0, 12, -3}) {
    const IpfKey key = RenderIpfKey(group);
    EXPECT_EQ(key.image.width, 0);
    EXPECT_TRUE(key.image.pixels.empty());
  }
}
