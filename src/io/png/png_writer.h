// A small PNG writer for 8-bit grey images, without any library: the image
// data goes into zlib "stored" (uncompressed) deflate blocks, so the file is
// about as large as the pixels, but every PNG reader opens it.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>

namespace tavrel {

// CRC-32 (the PNG / zlib polynomial 0xEDB88320), continuing from `crc` (0 to
// start).
uint32_t Crc32(const uint8_t* data, size_t size, uint32_t crc = 0);

// Adler-32 of zlib, continuing from `adler` (1 to start).
uint32_t Adler32(const uint8_t* data, size_t size, uint32_t adler = 1);

// The PNG file of a width x height 8-bit grey image; `pixels` holds the rows
// from the top, width bytes each. Raises std::invalid_argument for a width or
// height below 1.
std::string EncodePngGray8(int32_t width, int32_t height, const uint8_t* pixels);

// Writes that file to `path`, raising std::runtime_error when it cannot.
void WritePngGray8(const std::string& path, int32_t width, int32_t height, const uint8_t* pixels);

}  // namespace tavrel
