// The PNG writer: checksums, file structure, pixel round trip, errors.
#include <gtest/gtest.h>

#include "io/png/png_writer.h"
#include "png_test_decode.h"
#include "test_support.h"

using namespace tavrel;

namespace {
const uint8_t* U8(const std::string& s) { return reinterpret_cast<const uint8_t*>(s.data()); }
}  // namespace

TEST(Png, ChecksumsMatchTheirStandardCheckValues) {
  EXPECT_EQ(Crc32(U8("123456789"), 9), 0xCBF43926u);
  EXPECT_EQ(Crc32(nullptr, 0), 0u);
  EXPECT_EQ(Crc32(U8("IEND"), 4), 0xAE426082u);  // the CRC every PNG ends with
  EXPECT_EQ(Adler32(U8("Wikipedia"), 9), 0x11E60398u);
  EXPECT_EQ(Adler32(nullptr, 0), 1u);

  // Continuing a checksum over pieces gives the checksum of the whole, and the
  // deferred modulo of Adler-32 holds on long runs of the largest byte.
  const std::string big(200000, '\xFF');
  uint32_t a = 1, b = 0;
  for (unsigned char c : big) {
    a = (a + c) % 65521;
    b = (b + a) % 65521;
  }
  EXPECT_EQ(Adler32(U8(big), big.size()), (b << 16) | a);
  EXPECT_EQ(Adler32(U8(big) + 7000, big.size() - 7000, Adler32(U8(big), 7000)),
            Adler32(U8(big), big.size()));
  EXPECT_EQ(Crc32(U8(big) + 3, big.size() - 3, Crc32(U8(big), 3)), Crc32(U8(big), big.size()));
}

TEST(Png, PixelsRoundTripAcrossBlockAndChunkLimits) {
  struct Case {
    int32_t w, h;
    int blocks, idats;
  } cases[] = {
      {1, 1, 1, 1},         // smallest image
      {7, 3, 1, 1},         // odd width
      {300, 250, 2, 1},     // 75250 raw bytes: two stored blocks
      {65534, 1, 1, 1},     // exactly one full block (65535 with the filter byte)
      {65535, 1, 2, 1},     // one byte over
      {1100, 1000, 17, 2},  // over 1 MiB of image data: two IDAT chunks
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::to_string(c.w) + " x " + std::to_string(c.h));
    std::vector<uint8_t> pixels(static_cast<size_t>(c.w) * c.h);
    for (size_t i = 0; i < pixels.size(); ++i) pixels[i] = static_cast<uint8_t>(i * 7 + i / 253);
    const pngtest::DecodedPng png =
        pngtest::DecodeStoredPng(EncodePngGray8(c.w, c.h, pixels.data()));
    EXPECT_EQ(png.width, c.w);
    EXPECT_EQ(png.height, c.h);
    EXPECT_EQ(png.storedBlocks, c.blocks);
    EXPECT_EQ(png.idatChunks, c.idats);
    EXPECT_TRUE(png.pixels == pixels);
  }
}

TEST(Png, RefusesEmptyImagesAndReportsWriteFailures) {
  const uint8_t px = 0;
  EXPECT_THROW(EncodePngGray8(0, 5, &px), std::invalid_argument);
  EXPECT_THROW(EncodePngGray8(5, 0, &px), std::invalid_argument);
  EXPECT_THROW(EncodePngGray8(-1, 1, &px), std::invalid_argument);

  const tavrel::testing::ScratchDir dir("tavrel-png-");
  EXPECT_THROW(WritePngGray8(dir / "missing/x.png", 1, 1, &px), std::runtime_error);

  const std::string path = dir / "one.png";
  WritePngGray8(path, 1, 1, &px);
  EXPECT_EQ(tavrel::testing::Slurp(path), EncodePngGray8(1, 1, &px));
}
