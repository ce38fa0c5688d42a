// The loading of a map stored as text, one data line per grid cell (ANG and
// CTF files): the header read from windows of growing size, then the data
// lines window by window, each window cut into chunks at line boundaries
// that threads parse and compare with their neighbours, with the seam rows
// between chunks, the sentinels and the progress done here once. A format
// gives its header reader and its line parser.
#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <string_view>

#include "base/text_windows.h"
#include "map/ebsd_map.h"
#include "map/map_io.h"

namespace tavrel {

// The first window a header is read from.
inline constexpr size_t kTextMapFirstWindow = size_t{1} << 20;

// Reads the header at the start of `source`. `read(text, whole)` gets whole
// lines from the start of the file (the whole file when `whole`) and gives
// the file offset of the first data line, or nothing when the header runs
// past `text`: the header is then read again from a window twice as large,
// from kTextMapFirstWindow up to the whole file.
uint64_t ReadTextMapHeader(
    TextWindows& source,
    const std::function<std::optional<uint64_t>(std::string_view text, bool whole)>& read);

// A format's data lines.
class TTextMapLines {
 public:
  virtual ~TTextMapLines() = default;

  // The cell of data line `line` (0 for the first data line); cells without
  // a data line of their own lie between the cells of consecutive lines.
  virtual int64_t CellOfLine(int64_t line) const = 0;

  // Parses data lines [first, last), which begin at p, into their cells and
  // fills the cells without a line that follow them. [p, end) holds whole
  // lines, the last one without a line feed only at the end of the file; the
  // bytes up to `readable` (at least `end`) may be read and are not used.
  // Called on several threads at once, for distinct lines.
  virtual void ParseLines(const char* p, const char* end, const char* readable, int64_t first,
                          int64_t last) = 0;

  // The file ends after `linesRead` of the data lines the grid needs.
  [[noreturn]] virtual void FailShort(int64_t linesRead) const = 0;

  // The warning for a file that holds more data after the `lines` data
  // lines the grid needs (which are not read).
  virtual std::string MoreLinesWarning(int64_t lines) const = 0;
};

// Reads the `lines` data lines from file offset `from` of `source` into the
// map's pixel arrays (sized beforehand) and computes the neighbour
// misorientations and their sentinels. Progress runs from 0 to 99 on
// options.handle; options.threads and options.window set the threads and
// the bytes read at a time. Text other than blanks after the last of those
// lines is not read; options.warn is told of it.
void LoadTextMapLines(TEBSDMap& map, TextWindows& source, uint64_t from, int64_t lines,
                      TTextMapLines& format, const LoadOptions& options);

}  // namespace tavrel
