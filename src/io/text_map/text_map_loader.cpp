#include "io/text_map/text_map_loader.h"

#include <algorithm>
#include <cstring>
#include <vector>

#include "base/line_chunks.h"
#include "base/platform.h"
#include "base/thread_team.h"

namespace tavrel {

uint64_t ReadTextMapHeader(
    TextWindows& source,
    const std::function<std::optional<uint64_t>(std::string_view text, bool whole)>& read) {
  // A header is a few kilobytes; one that runs past the window is read again
  // from a window twice as large, up to the whole file.
  for (size_t want = kTextMapFirstWindow;; want *= 2) {
    const std::string_view text = source.Lines(0, want);
    const bool whole = text.size() == source.Size();
    if (const std::optional<uint64_t> first = read(text, whole)) return *first;
    if (whole) return source.Size();
  }
}

namespace {

// Whether `source` holds anything but blanks and line ends from `at` on.
bool HoldsMoreThanBlanks(TextWindows& source, uint64_t at) {
  while (at < source.Size()) {
    const std::string_view w = source.Lines(at, kTextMapFirstWindow);
    if (w.empty()) return false;
    for (const char c : w)
      if (static_cast<unsigned char>(c) > 32) return true;
    at += w.size();
  }
  return false;
}

}  // namespace

void LoadTextMapLines(TEBSDMap& map, TextWindows& source, uint64_t from, int64_t lines,
                      TTextMapLines& format, const LoadOptions& options) {
  // The data lines go window by window; the threads parse a window's chunks
  // and compare each chunk's pixels with their neighbours, except its first
  // row, whose top neighbours may lie in the chunk before: those follow once
  // all chunks are done. A thread for every 4 KiB of the file at most.
  const int64_t n = map.Cells();
  ThreadTeam team(ThreadsFor(options.threads, static_cast<int64_t>(source.Size()), 4096));
  const int64_t parts = team.Size() == 1 ? 1 : 4 * team.Size();
  const size_t window = options.window > 0 ? options.window : WindowBytes(team.Size());
  // Each cell counts twice, once read and once compared: progress runs from 0
  // to 99 as over the two passes it stands for.
  ProgressTicker progress(options.handle, 2 * n, 100, 0);
  const int32_t nx = map.XCells;
  int64_t line = 0;   // data lines read
  int64_t cells = 0;  // cells loaded and compared
  uint64_t at = from;
  uint64_t rest = from;  // the file offset after the last data line read
  while (line < lines) {
    PumpMessages();
    const std::string_view w = source.Lines(at, window);
    if (w.empty()) format.FailShort(line);
    const char* const readable = w.data() + w.size();
    std::vector<LineChunk> chunks = CutAtLines(w.data(), readable, parts);
    team.Run(static_cast<int64_t>(chunks.size()),
             [&](int64_t k) { chunks[static_cast<size_t>(k)].lines = ChunkLines(chunks[k]); });
    NumberChunks(chunks);
    std::vector<int64_t> firstCell(chunks.size() + 1, 0);  // the first cell of each chunk
    for (size_t k = 0; k <= chunks.size(); ++k) {
      const int64_t l = k < chunks.size() ? line + chunks[k].firstLine
                                          : line + chunks.back().firstLine + chunks.back().lines;
      firstCell[k] = l >= lines ? n : format.CellOfLine(l);
    }
    team.Run(static_cast<int64_t>(chunks.size()), [&](int64_t k) {
      const LineChunk& c = chunks[static_cast<size_t>(k)];
      const int64_t first = line + c.firstLine;
      const int64_t last = std::min(first + c.lines, lines);
      if (first >= last) return;
      format.ParseLines(c.begin, c.end, readable, first, last);
      const int64_t c0 = firstCell[k], c1 = firstCell[k + 1];
      map.ComputeMisorientations(std::min(c1, c0 + nx), c1);
    });
    ForRanges(team, static_cast<int64_t>(chunks.size()), team.Size(), [&](int64_t b, int64_t e) {
      for (int64_t k = b; k < e; ++k)
        map.ComputeMisorientations(firstCell[k], std::min(firstCell[k + 1], firstCell[k] + nx));
    });
    const int64_t done = line + chunks.back().firstLine + chunks.back().lines;
    rest = at + w.size();
    if (done > lines) {
      // The line after the last needed one starts in this window.
      for (const LineChunk& c : chunks) {
        const int64_t first = line + c.firstLine;
        if (lines < first || lines >= first + c.lines) continue;
        const char* p = c.begin;
        for (int64_t k = first; k < lines; ++k)
          p = static_cast<const char*>(std::memchr(p, '\n', static_cast<size_t>(c.end - p))) + 1;
        rest = at + static_cast<uint64_t>(p - w.data());
        break;
      }
    }
    line = std::min(done, lines);
    const int64_t upTo = line >= lines ? n : format.CellOfLine(line);
    for (; cells < upTo; ++cells) progress.At(2 * cells), progress.At(2 * cells + 1);
    at += w.size();
  }
  // A grid with no data lines still gets its sentinels.
  map.FinishMisorientations();
  if (options.warn && HoldsMoreThanBlanks(source, rest))
    options.warn(format.MoreLinesWarning(lines));
}

}  // namespace tavrel
