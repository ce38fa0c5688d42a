// The parser of the CTF reader, shared by its header part (ctf_header.cpp)
// and its data part (ctf_reader.cpp). Internal to the reader.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "base/lines.h"
#include "base/text_windows.h"
#include "io/ctf/ctf_reader.h"
#include "io/text_map/text_map_loader.h"

namespace tavrel::ctf {

// What the reader takes from a column of the data rows.
enum class Column : uint8_t {
  kSkip,
  kPhase,
  kEuler1,
  kEuler2,
  kEuler3,
  kBC,
  kBS,
  kMAD,
  kBands,
  kError
};

// A "Key<TAB>Value" line of the header.
struct KeyLine {
  Line line;
  std::string_view value;  // the second field, trimmed
  bool found = false;
};

// How a data row is read: the fields read, in order, each after the fields
// skipped before it.
struct RowPlan {
  struct Step {
    int skip = 0;     // fields skipped before this one
    int euler = -1;   // 0..2: Euler1..3, 3: MAD; -1: an integer
    int integer = 0;  // 0 phase, 1 BC, 2 BS, 3 Bands, 4 Error
  };
  Step step[9];
  int steps = 0;
  char point = '.';
};

// Where the rows go.
struct RowOut {
  int32_t* phase;
  TQuat* g;
  uint8_t* bc;  // nullptr: not read
  uint8_t* bs;
  float* mad;  // nullptr: not read
  uint8_t* bands;
  uint8_t* error;
};

// A phase line read, its Laue group not yet resolved.
struct PendingPhase {
  TPhase phase;  // every field but Sym; LaueGroup 0 while it needs asking
  bool askLaue = false;
};

class CtfParser final : public TTextMapLines {
 public:
  // A parser of the map file read from `source`.
  CtfParser(TEBSDMap& map, TextWindows& source)
      : map_(map),
        source_(source),
        lines_({}),
        fileSize_(source.Size()),
        file_("\"" + map.filename + "\"") {}

  // Reads the file: the header, then the data rows and the neighbour
  // misorientations.
  void Run(const LoadOptions& options);

  // ---- data rows (ctf_reader.cpp), for the loader -------------------------
  int64_t CellOfLine(int64_t line) const override { return line; }
  void ParseLines(const char* p, const char* end, const char* readable, int64_t first,
                  int64_t last) override;
  [[noreturn]] void FailShort(int64_t linesRead) const override;
  std::string MoreLinesWarning(int64_t lines) const override;

 private:
  // ---- errors (ctf_header.cpp) --------------------------------------------
  [[noreturn]] void FailAt(int64_t line, const std::string& what) const;
  [[noreturn]] __attribute__((noinline, cold)) void FailRow(int64_t number, int fields) const;
  [[noreturn]] __attribute__((noinline, cold)) void FailNumber(int64_t number, int column,
                                                               std::string_view text) const;

  // ---- header (ctf_header.cpp) --------------------------------------------
  // Reads the header from `text`, whole lines from the start of the file (the
  // whole file when `whole`); the offset of the first data row, or nothing
  // when the header runs past `text`.
  std::optional<uint64_t> ReadHeader(std::string_view text, bool whole, const LoadOptions& options);
  Line NextLine() { return lines_.Next(); }
  void ReadKeys();
  void FindColumnLine();
  void DetectDecimalComma();
  void ReadGridKeys();
  // The acquisition values of the header (AcqE1..3, the line of Mag, KV,
  // ...); a value that is not a number is left out.
  void ReadAcquisition();
  std::vector<PendingPhase> ReadPhaseLines() const;
  void ReadColumnNames(const LoadOptions& options);
  void CheckGrid(size_t firstRow) const;
  // A real number written with the file's decimal separator.
  bool ParseReal(std::string_view s, double& value) const;
  double HeaderReal(int64_t number, std::string_view text, const std::string& label) const;
  int32_t HeaderInt(const KeyLine& key, std::string_view label) const;
  // Calls `f` with each phase line (line number, text).
  template <class F>
  void ForEachPhaseLine(F&& f) const;

  // ---- data rows (ctf_reader.cpp) -----------------------------------------
  template <bool kWide>
  const char* ReadRow(const char* row, const RowPlan& plan, const RowOut& out, int64_t number,
                      int64_t s) const;
  double SlowReal(const char* field, const char* fieldEnd, int64_t number, int column) const;
  // Tells options.warn of the first pixel whose phase names no phase (rows
  // from line `firstRow` on).
  void WarnUnknownPhases(const LoadOptions& options, int64_t firstRow) const;
  int32_t SlowInt(const char* field, const char* fieldEnd, int64_t number, int column) const;

  // Sets up the phases, the pixel arrays and the plan of the rows.
  void PrepareRows(const LoadOptions& options);

  TEBSDMap& map_;
  TextWindows& source_;
  std::string_view text_;  // the window the header is read from
  LineCursor lines_;
  uint64_t fileSize_;
  std::string file_;  // the file name in double quotes

  KeyLine jobMode_, xCells_, yCells_, xStep_, yStep_, phases_;
  KeyLine acqE_[3];
  std::string_view acquisitionLine_;  // the line with "Mag" and "KV"
  int32_t nph_ = 0;
  size_t firstPhaseLine_ = 0;  // offset of the line after "Phases"
  Line columnLine_;
  char point_ = '.';  // the decimal separator of the file

  std::vector<Column> columns_;           // what each column up to the last one read holds
  std::vector<std::string> columnNames_;  // for messages
  int needed_ = 0;                        // fields a data row must have
  int numbers_ = 0;                       // of which are read as numbers
  bool readBC_ = false, readBS_ = false, readMAD_ = false, readBands_ = false, readError_ = false;
  std::vector<PendingPhase> pending_;
  RowPlan plan_;
  RowOut out_{};
};

}  // namespace tavrel::ctf
