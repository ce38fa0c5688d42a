// Cutting a block of text lines into contiguous chunks at line boundaries,
// for parsing the chunks on several threads. A block holds whole lines: it
// ends just after a line feed, or at the end of the file.
#pragma once

#include <cstdint>
#include <cstring>
#include <vector>

namespace tavrel {

// The line feeds in [p, end), eight bytes at a time: each byte of `acc`
// counts the line feeds in its lane, up to 255 words, then the lanes are
// added up (no popcount instruction is assumed).
inline int64_t CountLineFeeds(const char* p, const char* end) {
  constexpr uint64_t kOnes = 0x0101010101010101ull, kLow7 = 0x7f7f7f7f7f7f7f7full;
  constexpr uint64_t kLanes = 0x00ff00ff00ff00ffull;
  int64_t n = 0;
  while (end - p >= 8) {
    uint64_t acc = 0;
    for (int k = 0; k < 255 && end - p >= 8; ++k, p += 8) {
      uint64_t v;
      std::memcpy(&v, p, 8);
      v ^= kOnes * '\n';  // zero bytes where the line feeds were
      // 1 in every zero byte, exactly (no carries between bytes).
      acc += ~(((v & kLow7) + kLow7) | v | kLow7) >> 7;
    }
    const uint64_t pairs = (acc & kLanes) + ((acc >> 8) & kLanes);
    n += static_cast<int64_t>((pairs * 0x0001000100010001ull) >> 48);
  }
  for (; p < end; ++p) n += *p == '\n';
  return n;
}

struct LineChunk {
  const char* begin;
  const char* end;
  int64_t firstLine;  // lines of the block before this chunk
  int64_t lines;      // lines beginning in this chunk
};

// Cuts [begin, end) into at most `parts` chunks of about equal size, each
// ending just after a line feed (the last one at `end`). Line counts are
// left for CountChunkLines.
inline std::vector<LineChunk> CutAtLines(const char* begin, const char* end, int64_t parts) {
  std::vector<LineChunk> chunks;
  const int64_t size = end - begin;
  const char* from = begin;
  for (int64_t k = 1; k <= parts && from < end; ++k) {
    const char* to = k == parts ? end : begin + size * k / parts;
    if (to < from) to = from;
    if (to < end) {
      const void* nl = std::memchr(to, '\n', static_cast<size_t>(end - to));
      to = nl ? static_cast<const char*>(nl) + 1 : end;
    }
    if (to > from) chunks.push_back({from, to, 0, 0});
    from = to;
  }
  return chunks;
}

// Sets each chunk's `lines` (counted beforehand, e.g. on several threads) into
// `firstLine`s; a chunk's last line without a line feed counts only at the
// end of the block.
inline void NumberChunks(std::vector<LineChunk>& chunks) {
  int64_t line = 0;
  for (LineChunk& c : chunks) {
    c.firstLine = line;
    line += c.lines;
  }
}

// The lines beginning in a chunk: its line feeds, plus one for a last line
// without one.
inline int64_t ChunkLines(const LineChunk& c) {
  const int64_t n = CountLineFeeds(c.begin, c.end);
  return c.end > c.begin && c.end[-1] != '\n' ? n + 1 : n;
}

}  // namespace tavrel
