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
#include "io/ang/ang_reader.h"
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
// decimal, whose value is then computed only when the word is read.
struct DataWords {
  std::string_view w[8];
  DecimalWord num[8];
  int count = 0;
};

class AngParser {
 public:
  AngParser(TEBSDMap& map, std::string_view text)
      : map_(map), text_(text), lines_(text), file_("\"" + map.filename + "\"") {}

  void Run(const LoadOptions& options);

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
  // Phase blocks in the header after the ones the phase count lets
  // ReadPhases read (a file whose blocks count up from "# Phase 1"): told to
  // warn_, by number and name.
  void WarnSkippedPhases() const;
  // Reads the grid tags; false when the grid type is not SqrGrid or HexGrid.
  bool ReadGrid();
  void CheckGrid(const Line& firstData);

  // ---- data lines (ang_reader.cpp) ----------------------------------------
  Line LineAt(const char* p, int64_t number) const;
  double SlowReal(const char* line, int64_t number, const DataWords& d, int k, int needed) const;
  const char* ReadPoint(const char* line, int64_t number, int64_t s, bool GetBC);

  TEBSDMap& map_;
  std::string_view text_;
  LineCursor lines_;
  std::string file_;  // the file name in double quotes
  std::vector<std::string> scratch_;
  TQuat R_{};
  int32_t nph_ = 0;
  bool keepIq_ = false;                           // fill map.IQ
  std::function<void(const std::string&)> warn_;  // LoadOptions::warn
  int64_t linesNeeded_ = 0;
  int64_t firstDataLine_ = 0;  // line number of the first data line
};

}  // namespace tavrel::ang
