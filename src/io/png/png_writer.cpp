#include "io/png/png_writer.h"

#include <algorithm>
#include <array>
#include <fstream>
#include <stdexcept>

namespace tavrel {

namespace {

const std::array<uint32_t, 256>& CrcTable() {
  static const std::array<uint32_t, 256> table = [] {
    std::array<uint32_t, 256> t{};
    for (uint32_t n = 0; n < 256; ++n) {
      uint32_t c = n;
      for (int k = 0; k < 8; ++k) c = (c & 1) ? 0xEDB88320u ^ (c >> 1) : c >> 1;
      t[n] = c;
    }
    return t;
  }();
  return table;
}

void Put32(std::string& out, uint32_t v) {
  out += static_cast<char>(v >> 24);
  out += static_cast<char>(v >> 16);
  out += static_cast<char>(v >> 8);
  out += static_cast<char>(v);
}

const uint8_t* Bytes(const std::string& s, size_t at) {
  return reinterpret_cast<const uint8_t*>(s.data()) + at;
}

void AppendChunk(std::string& out, const char (&type)[5], const std::string& data, size_t from,
                 size_t size) {
  Put32(out, static_cast<uint32_t>(size));
  const size_t start = out.size();
  out.append(type, 4);
  out.append(data, from, size);
  Put32(out, Crc32(Bytes(out, start), out.size() - start));
}

// Deflate's stored blocks hold at most 65535 bytes; IDAT chunks are cut at 1 MiB.
constexpr uint64_t kStoredBlock = 65535;
constexpr size_t kIdatChunk = size_t{1} << 20;

}  // namespace

uint32_t Crc32(const uint8_t* data, size_t size, uint32_t crc) {
  const auto& table = CrcTable();
  uint32_t c = ~crc;
  for (size_t i = 0; i < size; ++i) c = table[(c ^ data[i]) & 0xFF] ^ (c >> 8);
  return ~c;
}

uint32_t Adler32(const uint8_t* data, size_t size, uint32_t adler) {
  constexpr uint32_t kMod = 65521;
  constexpr size_t kRun = 5552;  // longest run whose sums cannot overflow 32 bits
  uint32_t a = adler & 0xFFFF, b = adler >> 16;
  while (size > 0) {
    const size_t n = std::min(size, kRun);
    for (size_t i = 0; i < n; ++i) {
      a += data[i];
      b += a;
    }
    a %= kMod;
    b %= kMod;
    data += n;
    size -= n;
  }
  return (b << 16) | a;
}

std::string EncodePngGray8(int32_t width, int32_t height, const uint8_t* pixels) {
  if (width < 1 || height < 1)
    throw std::invalid_argument("a PNG image needs a width and a height of at least 1");
  const uint64_t w = static_cast<uint64_t>(width);
  // Every row is preceded by its filter byte (0: none).
  const uint64_t raw = static_cast<uint64_t>(height) * (w + 1);

  std::string z;
  z.reserve(static_cast<size_t>(2 + raw + 5 * (raw / kStoredBlock + 1) + 4));
  z += static_cast<char>(0x78);  // deflate, 32 KiB window
  z += static_cast<char>(0x01);  // no dictionary; header check bits
  uint32_t adler = 1;
  uint64_t remaining = raw;
  uint64_t row = 0;
  int64_t col = -1;  // -1: the row's filter byte comes next
  while (remaining > 0) {
    const uint32_t len = static_cast<uint32_t>(std::min(remaining, kStoredBlock));
    z += static_cast<char>(remaining == len ? 1 : 0);  // BFINAL on the last block, BTYPE 00
    z += static_cast<char>(len & 0xFF);
    z += static_cast<char>(len >> 8);
    z += static_cast<char>(~len & 0xFF);
    z += static_cast<char>((~len >> 8) & 0xFF);
    const size_t start = z.size();
    uint64_t left = len;
    while (left > 0) {
      if (col < 0) {
        z += '\0';
        col = 0;
        --left;
        continue;
      }
      const uint64_t take = std::min(left, w - static_cast<uint64_t>(col));
      z.append(reinterpret_cast<const char*>(pixels + row * w + static_cast<uint64_t>(col)),
               static_cast<size_t>(take));
      col += static_cast<int64_t>(take);
      left -= take;
      if (static_cast<uint64_t>(col) == w) {
        col = -1;
        ++row;
      }
    }
    adler = Adler32(Bytes(z, start), z.size() - start, adler);
    remaining -= len;
  }
  Put32(z, adler);

  std::string png("\x89PNG\r\n\x1a\n", 8);
  png.reserve(z.size() + z.size() / kIdatChunk * 12 + 64);
  std::string ihdr;
  Put32(ihdr, static_cast<uint32_t>(width));
  Put32(ihdr, static_cast<uint32_t>(height));
  ihdr += '\x08';  // bit depth
  ihdr += '\x00';  // colour type: grey
  ihdr += '\x00';  // compression: deflate
  ihdr += '\x00';  // filter method 0
  ihdr += '\x00';  // no interlace
  AppendChunk(png, "IHDR", ihdr, 0, ihdr.size());
  for (size_t at = 0; at < z.size(); at += kIdatChunk)
    AppendChunk(png, "IDAT", z, at, std::min(kIdatChunk, z.size() - at));
  AppendChunk(png, "IEND", std::string(), 0, 0);
  return png;
}

void WritePngGray8(const std::string& path, int32_t width, int32_t height, const uint8_t* pixels) {
  const std::string png = EncodePngGray8(width, height, pixels);
  std::ofstream out(path, std::ios::binary | std::ios::trunc);
  if (!out) throw std::runtime_error("Cannot create the file " + path);
  out.write(png.data(), static_cast<std::streamsize>(png.size()));
  out.close();
  if (!out) throw std::runtime_error("Cannot write the file " + path);
}

}  // namespace tavrel
