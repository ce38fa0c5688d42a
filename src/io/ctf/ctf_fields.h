// Scanning the fields of a CTF data row: tab-separated numbers, read with
// exactly the results of ParseFloat / ParseInt. Internal to the reader.
//
// Every scan runs inside one row whose line feed is known and stops at that
// line feed (it is neither a digit, a blank, a point nor a tab): no scan
// looks for the end of the text. The ...8 variants also load eight bytes at
// a time and need eight readable bytes from every field start up to the line
// feed (bytes after the line feed are loaded but never used); where a field
// is not in their simple form they take the bytewise route.
#pragma once

#include <bit>
#include <cstdint>
#include <cstring>
#include <string_view>

#include "base/decimal.h"

namespace tavrel::ctf {

// A field ends at a tab, at the line feed or at a CR before the line feed.
inline bool AtFieldEnd(const char* p) {
  return *p == '\t' || *p == '\n' || (*p == '\r' && p[1] == '\n');
}

// The end of the field at p for the general route: its tab or the line feed
// (a CR before it is left to FieldText).
inline const char* FieldEnd(const char* p) {
  while (*p != '\t' && *p != '\n') ++p;
  return p;
}

// The line feed of the row at p.
inline const char* LineEnd(const char* p) {
  while (*p != '\n') ++p;
  return p;
}

// The text of a field for the general route and for messages: without the
// blanks around it and without a CR before the line feed.
inline std::string_view FieldText(const char* field, const char* fieldEnd) {
  if (*fieldEnd == '\n' && fieldEnd > field && fieldEnd[-1] == '\r') --fieldEnd;
  std::string_view s(field, static_cast<size_t>(fieldEnd - field));
  while (!s.empty() && s.front() == ' ') s.remove_prefix(1);
  while (!s.empty() && s.back() == ' ') s.remove_suffix(1);
  return s;
}

// Scans a real number field: blanks, [sign] digits [point digits], blanks.
// d.fast when it is a plain decimal that DecimalWord computes exactly (at
// most 19 digits, a mantissa of at most 2^53), with digits on both sides of
// the point. Returns the end of the field: at its end marker when fast,
// else where FieldEnd puts it.
inline const char* ScanReal(const char* p, char point, DecimalWord& d) {
  while (*p == ' ') ++p;
  d.negative = false;
  if (*p == '-' || *p == '+') d.negative = *p++ == '-';
  uint64_t m = 0;
  const char* const intStart = p;
  while (static_cast<unsigned>(*p - '0') < 10u) m = m * 10 + static_cast<unsigned>(*p++ - '0');
  const long intDigits = p - intStart;
  long fracDigits = 0;
  bool pointOk = true;
  if (*p == point) {
    const char* const fracStart = ++p;
    while (static_cast<unsigned>(*p - '0') < 10u) m = m * 10 + static_cast<unsigned>(*p++ - '0');
    fracDigits = p - fracStart;
    pointOk = fracDigits > 0;
  }
  while (*p == ' ') ++p;
  d.fast = AtFieldEnd(p) && pointOk && intDigits > 0 && intDigits + fracDigits <= 19 &&
           m <= (uint64_t{1} << 53);
  d.m = m;
  d.frac = static_cast<int32_t>(fracDigits);
  return d.fast ? p : FieldEnd(p);
}

// Scans an integer field: blanks, [sign] one to nine digits, blanks. Returns
// the end of the field; `fast` tells whether `value` holds it.
inline const char* ScanInt(const char* p, int32_t& value, bool& fast) {
  while (*p == ' ') ++p;
  bool negative = false;
  if (*p == '-' || *p == '+') negative = *p++ == '-';
  int32_t v = 0;
  const char* const start = p;
  while (static_cast<unsigned>(*p - '0') < 10u && p - start < 9) v = v * 10 + (*p++ - '0');
  const bool digits = p > start;
  while (*p == ' ') ++p;
  fast = digits && AtFieldEnd(p);
  value = negative ? -v : v;
  return fast ? p : FieldEnd(p);
}

// ---- eight bytes at a time -------------------------------------------------

namespace swar {

inline constexpr uint64_t kOnes = 0x0101010101010101;
inline constexpr uint64_t kHigh = 0x8080808080808080;

inline uint64_t Load8(const char* p) {
  uint64_t w;
  std::memcpy(&w, p, 8);
  return w;
}

// The high bit of every byte of w equal to c.
inline uint64_t BytesEqual(uint64_t w, char c) {
  const uint64_t y = w ^ (kOnes * static_cast<uint8_t>(c));
  return ~(((y & ~kHigh) + ~kHigh) | y) & kHigh;
}

// An unsigned decimal of one to seven digits with at most one point (none
// when point is 0) between digits, followed by a field end, all within the
// eight bytes at p. Returns the length of the number (its end marker is at
// p[length]), with its digits in m and the digits after the point in frac;
// 0 when the field is not of that form.
inline int Number(const char* p, char point, uint64_t& m, int32_t& frac) {
  const uint64_t w = Load8(p);
  const uint64_t x = w ^ (kOnes * '0');  // digits become 0..9
  const uint64_t nonDigits = (((x & ~kHigh) + kOnes * 0x76) | x) & kHigh;
  const uint64_t points = point ? BytesEqual(w, point) : 0;
  const uint64_t ends = nonDigits & ~points;
  if (ends == 0) return 0;
  const int length = std::countr_zero(ends) >> 3;
  if (length == 0 || !AtFieldEnd(p + length)) return 0;
  const uint64_t inside = (uint64_t{1} << (8 * length)) - 1;
  const uint64_t pts = points & inside;
  uint64_t d;
  int digits;
  if (pts == 0) {
    d = x & inside;
    digits = length;
    frac = 0;
  } else {
    const int at = std::countr_zero(pts) >> 3;
    if ((pts & (pts - 1)) != 0 || at == 0 || at == length - 1) return 0;
    const uint64_t before = (uint64_t{1} << (8 * at)) - 1;
    // The digits after the point move down over it.
    d = (x & before) | ((x >> 8) & (inside >> 8) & ~before);
    digits = length - 1;
    frac = length - 1 - at;
  }
  // Eight digits, most significant first, with leading zeros; then pairs,
  // fours and the eight combined.
  d <<= 8 * (8 - digits);
  d = (d * 2561) >> 8;
  d = ((d & 0x00FF00FF00FF00FF) * 6553601) >> 16;
  m = ((d & 0x0000FFFF0000FFFF) * 42949672960001) >> 32;
  return length;
}

}  // namespace swar

// ScanReal, eight bytes at a time where it can.
inline const char* ScanReal8(const char* p, char point, DecimalWord& d) {
  if constexpr (std::endian::native == std::endian::little) {
    uint64_t m;
    int32_t frac;
    if (const int length = swar::Number(p, point, m, frac)) {
      d.m = m;
      d.frac = frac;
      d.negative = false;
      d.fast = true;
      return p + length;
    }
  }
  return ScanReal(p, point, d);
}

// ScanInt, eight bytes at a time where it can.
inline const char* ScanInt8(const char* p, int32_t& value, bool& fast) {
  if constexpr (std::endian::native == std::endian::little) {
    uint64_t m;
    int32_t frac;
    if (const int length = swar::Number(p, 0, m, frac)) {
      value = static_cast<int32_t>(m);
      fast = true;
      return p + length;
    }
  }
  return ScanInt(p, value, fast);
}

// FieldEnd, eight bytes at a time.
inline const char* FieldEnd8(const char* p) {
  if constexpr (std::endian::native == std::endian::little) {
    for (;;) {
      const uint64_t w = swar::Load8(p);
      // No end in these eight bytes: the line feed lies beyond them, so the
      // next eight are readable too.
      if (const uint64_t hit = swar::BytesEqual(w, '\t') | swar::BytesEqual(w, '\n'))
        return p + (std::countr_zero(hit) >> 3);
      p += 8;
    }
  }
  return FieldEnd(p);
}

// LineEnd, eight bytes at a time.
inline const char* LineEnd8(const char* p) {
  if constexpr (std::endian::native == std::endian::little) {
    for (;;) {
      if (const uint64_t hit = swar::BytesEqual(swar::Load8(p), '\n'))
        return p + (std::countr_zero(hit) >> 3);
      p += 8;
    }
  }
  return LineEnd(p);
}

}  // namespace tavrel::ctf
