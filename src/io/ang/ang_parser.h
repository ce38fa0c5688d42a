// The parser of the .ang reader, shared by its header part (ang_header.cpp)
// and its data part (ang_reader.cpp). Internal to the reader.
#pragma once

#include <cstdint>
#include <functional>
#include <string>
#include <string_view>
#include <vector>

#include "base/decimal.h"
#include "base/lines.h"
#include "base/text_windows.h"
#include "io/ang/ang_reader.h"
#include "io/text_map/text_map_loader.h"
#include "orientation/quat.h"

namespace tavrel::ang {

// A header line found by a tag search; `missing` when the search reached the
// end of the file and the last line read stands for the tag line.
struct TagLine {
  Line line;
  std::string_view tag;
  bool missing = false;
};

// The first eight words of a data line; num[k].fast when w[k] is a plain
// decimal, whose value is then computed only when the word is read. `total`
// counts every word of the line, the ninth and later ones too.
struct DataWords {
  std::string_view w[8];
  DecimalWord num[8];
  int count = 0;
  int total = 0;
};

class AngParser final : public TTextMapLines {
 public:
  AngParser(TEBSDMap& map, TextWindows& source)
      : map_(map), source_(source), lines_({}), file_("\"" + map.filename + "\"") {}

  void Run(const LoadOptions& options);

  // ---- data lines (ang_reader.cpp), for the loader -------------------------
  // The cell of data line `line` (counted from 0).
  int64_t CellOfLine(int64_t line) const override;
  void ParseLines(const char* p, const char* end, const char*, int64_t first,
                  int64_t last) override {
    ReadLines(p, end, first, last, getBC_);
  }
  [[noreturn]] void FailShort(int64_t linesRead) const override;
  std::string MoreLinesWarning(int64_t lines) const override;

 private:
  // ---- errors (ang_header.cpp) --------------------------------------------
  [[noreturn]] void FailAt(int64_t line, const std::string& what) const;
  [[noreturn]] void FailFile(const std::string& what) const;
  // A header value that is not a number: `convertError` is the text of the
  // conversion error ("'x' is not a valid ... value").
  [[noreturn]] void FailHeader(const TagLine& h, std::string_view label,
                               const std::string& convertError) const;
  [[noreturn]] __attribute__((noinline, cold)) void FailWords(const Line& l, int count,
                                                              int needed) const;
  // A data line whose word count is not the first data line's: a column
  // missing or added would shift every later field.
  [[noreturn]] __attribute__((noinline, cold)) void FailWordCount(const Line& l, int count) const;
  [[noreturn]] __attribute__((noinline, cold)) void FailNumber(const Line& l, int word,
                                                               std::string_view text,
                                                               bool integer) const;

  // ---- header (ang_header.cpp) --------------------------------------------
  // The first following line that begins with `tag` (any case); at the end of
  // the file the last line read stands for it.
  TagLine FindTag(std::string_view tag);
  // The very next line, whatever it holds.
  TagLine NextLine(std::string_view tag);
  int32_t HeaderInt(const TagLine& h, std::string_view value, std::string_view label) const;
  double HeaderFloat(const TagLine& h, std::string_view value, std::string_view label) const;
  void ReadPhases();
  // After a first block "# Phase 1": the number of phase blocks when the
  // later ones count up from it ("# Phase 2", "# Phase 3", ... and nothing
  // else), else 0.
  int32_t BlocksCountingUp() const;
  // Phase blocks in the header after the ones the phase count lets
  // ReadPhases read (a file whose blocks count up from "# Phase 1"), by
  // number and name: the warning for warn_, empty when there are none.
  std::string SkippedPhasesWarning() const;
  // Reads the grid tags; false when the grid type is not SqrGrid or HexGrid.
  bool ReadGrid();
  void CheckGrid(const Line& firstData);

  // The header from the start of the file up to the first data line, read
  // from windows of growing size until one holds it. Returns the file
  // offset of the first data line (the file's size when there is none).
  uint64_t ReadHeader();

  // ---- data lines (ang_reader.cpp) ----------------------------------------
  // The end of the chunk of lines being read, and its thread's scratch.
  struct Lines {
    const char* end;
    std::vector<std::string>* scratch;  // for the general splitter
  };
  Line LineAt(const char* p, const char* end, int64_t number) const;
  double SlowReal(const char* line, const char* end, int64_t number, const DataWords& d, int k,
                  int needed) const;
  const char* ReadPoint(const char* line, const Lines& at, int64_t number, int64_t s, bool GetBC);
  // Whether cell s has no data line of its own.
  bool IsFilled(int64_t s) const;
  // Parses data lines [first, last) that begin at p (and end by `end`),
  // with the cells without a line that follow them.
  void ReadLines(const char* p, const char* end, int64_t first, int64_t last, bool GetBC);

  TEBSDMap& map_;
  TextWindows& source_;
  std::string_view text_;  // the window the header is read from
  LineCursor lines_;
  std::string file_;  // the file name in double quotes
  TQuat R_{};
  int32_t nph_ = 0;
  bool keepIq_ = false;                           // fill map.IQ
  bool keepCi_ = false;                           // fill map.CI
  bool getBC_ = false;                            // fill map.BC
  std::function<void(const std::string&)> warn_;  // LoadOptions::warn
  std::string skippedPhases_;                     // told to warn_ once the header is read
  int64_t linesNeeded_ = 0;
  int64_t firstDataLine_ = 0;  // line number of the first data line
  int dataWords_ = 0;          // the words of the first data line, which every data line has
};

}  // namespace tavrel::ang
