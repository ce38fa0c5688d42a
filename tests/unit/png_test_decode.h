// A strict reader for the PNG files of the image writer (8-bit grey, deflate
// stored blocks only), for tests: checks the signature, every chunk's CRC,
// the zlib header, the block headers, the filter bytes and the Adler-32.
#pragma once

#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <vector>

#include "io/png/png_writer.h"

namespace tavrel::pngtest {

struct DecodedPng {
  int32_t width = 0, height = 0;
  std::vector<uint8_t> pixels;
  int idatChunks = 0;
  int storedBlocks = 0;
};

inline uint32_t Be32(const std::string& s, size_t at) {
  const auto* p = reinterpret_cast<const uint8_t*>(s.data()) + at;
  return uint32_t{p[0]} << 24 | uint32_t{p[1]} << 16 | uint32_t{p[2]} << 8 | p[3];
}

// Decodes `png`; a failed check is reported with ADD_FAILURE and gives an
// empty result.
inline DecodedPng DecodeStoredPng(const std::string& png) {
  DecodedPng out;
  if (png.compare(0, 8, std::string("\x89PNG\r\n\x1a\n", 8)) != 0) {
    ADD_FAILURE() << "no PNG signature";
    return {};
  }
  std::string z;
  bool ended = false;
  size_t at = 8;
  int chunk = 0;
  while (at + 12 <= png.size() && !ended) {
    const uint32_t len = Be32(png, at);
    if (at + 12 + len > png.size()) break;
    const std::string type = png.substr(at + 4, 4);
    const auto* body = reinterpret_cast<const uint8_t*>(png.data()) + at + 4;
    if (Crc32(body, len + 4) != Be32(png, at + 8 + len)) {
      ADD_FAILURE() << "bad CRC in chunk " << type;
      return {};
    }
    const std::string data = png.substr(at + 8, len);
    if (chunk == 0) {
      if (type != "IHDR" || len != 13 || data.substr(8) != std::string("\x08\0\0\0\0", 5)) {
        ADD_FAILURE() << "bad IHDR";
        return {};
      }
      out.width = static_cast<int32_t>(Be32(data, 0));
      out.height = static_cast<int32_t>(Be32(data, 4));
    } else if (type == "IDAT") {
      z += data;
      ++out.idatChunks;
    } else if (type == "IEND") {
      ended = len == 0 && at + 12 == png.size();
    }
    at += 12 + len;
    ++chunk;
  }
  if (!ended || z.size() < 6) {
    ADD_FAILURE() << "missing IEND, trailing bytes or no image data";
    return {};
  }
  const auto* zb = reinterpret_cast<const uint8_t*>(z.data());
  if ((zb[0] & 0x0F) != 8 || (zb[0] * 256 + zb[1]) % 31 != 0 || (zb[1] & 0x20)) {
    ADD_FAILURE() << "bad zlib header";
    return {};
  }
  std::string raw;
  size_t p = 2;
  bool last = false;
  while (!last) {
    if (p + 5 > z.size() || (zb[p] & 0x06) != 0) {
      ADD_FAILURE() << "not a stored block at " << p;
      return {};
    }
    last = zb[p] & 1;
    const uint32_t len = zb[p + 1] | zb[p + 2] << 8;
    const uint32_t nlen = zb[p + 3] | zb[p + 4] << 8;
    if ((len ^ 0xFFFF) != nlen || p + 5 + len > z.size()) {
      ADD_FAILURE() << "bad stored block length";
      return {};
    }
    raw.append(z, p + 5, len);
    p += 5 + len;
    ++out.storedBlocks;
  }
  if (p + 4 != z.size() ||
      Be32(z, p) != Adler32(reinterpret_cast<const uint8_t*>(raw.data()), raw.size())) {
    ADD_FAILURE() << "bad Adler-32 or trailing data";
    return {};
  }
  const size_t row = static_cast<size_t>(out.width) + 1;
  if (raw.size() != row * static_cast<size_t>(out.height)) {
    ADD_FAILURE() << "image data of the wrong size";
    return {};
  }
  for (int32_t y = 0; y < out.height; ++y) {
    if (raw[y * row] != 0) {
      ADD_FAILURE() << "row " << y << " has filter " << int(raw[y * row]);
      return {};
    }
    out.pixels.insert(out.pixels.end(), raw.begin() + y * row + 1, raw.begin() + (y + 1) * row);
  }
  return out;
}

}  // namespace tavrel::pngtest
