// The parser of the CTF reader, shared by its header part (ctf_header.cpp)
// and its data part (ctf_reader.cpp). Internal to the reader.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "base/lines.h"
#include "io/ctf/ctf_reader.h"

namespace tavrel::ctf {

// What the reader takes from a column of the data rows.
enum class Column : uint8_t { kSkip, kPhase, kEuler1, kEuler2, kEuler3, kBC, kBS, kMAD };

// A "Key<TAB>Value" line of the header.
struct KeyLine {
  Line line;
  std::string_view value;  // the second field, trimmed
  bool found = false;
};

// Raised while reading the header from the first block of a file when the
// header runs past the block: the file is then read whole.
struct HeaderPastBlock {};

// Where the data rows come from: the whole text, or a file read block by
// block. The parser holds the bytes at hand as [from, end).
class RowSource {
 public:
  virtual ~RowSource() = default;
  // Keeps the bytes [from, end), reads more after them and points from and
  // end at the bytes now at hand; returns false at the end of the file.
  virtual bool More(const char*& from, const char*& end) = 0;
  // Bytes past `end` that may be read (and are never used).
  virtual size_t Slack() const = 0;
};

// A file read block by block into one buffer: the first block, then the
// data rows as the parser asks for them.
class FileRows final : public RowSource {
 public:
  static constexpr size_t kBlock = size_t{1} << 20;
  static constexpr size_t kSlack = 8;

  // Opens the file and reads its first block; raises FileError as
  // ReadWholeFile does.
  explicit FileRows(const std::string& path);
  ~FileRows() override;
  FileRows(const FileRows&) = delete;
  FileRows& operator=(const FileRows&) = delete;

  // True when the first block holds the whole file.
  bool Whole() const { return whole_; }
  // The bytes of the first block.
  std::string_view Text() const { return {buffer_.data(), have_}; }
  // The first block up to its last line feed.
  std::string_view Head() const;
  uint64_t FileSize() const { return size_; }

  // Keeps [from, end) at the start of the buffer and fills the rest; at the
  // end of the file from and end then still hold the same bytes.
  bool More(const char*& from, const char*& end) override;
  size_t Slack() const override { return kSlack; }
  // Bytes read at a time after the first block.
  void SetBlock(size_t bytes) { block_ = bytes; }

 private:
  size_t Fill(size_t at);

  std::string path_;
  int fd_ = -1;
  uint64_t size_ = 0;
  std::vector<char> buffer_;
  size_t have_ = 0;
  bool whole_ = false;
  size_t block_ = kBlock;
};

// How a data row is read: the fields read, in order, each after the fields
// skipped before it.
struct RowPlan {
  struct Step {
    int skip = 0;     // fields skipped before this one
    int euler = -1;   // 0..2: Euler1..3, 3: MAD; -1: an integer
    int integer = 0;  // 0 phase, 1 BC, 2 BS
  };
  Step step[7];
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
};

// A phase line read, its Laue group not yet resolved.
struct PendingPhase {
  TPhase phase;  // every field but Sym; LaueGroup 0 while it needs asking
  bool askLaue = false;
};

class CtfParser {
 public:
  // `head` is the start of the file, whole lines only, and the whole file
  // when `complete`; the file has `fileSize` bytes.
  CtfParser(TEBSDMap& map, std::string_view head, bool complete, uint64_t fileSize)
      : map_(map),
        text_(head),
        lines_(head),
        complete_(complete),
        fileSize_(fileSize),
        file_("\"" + map.filename + "\"") {}

  // Reads the header from the head (raising HeaderPastBlock when it is not
  // all there); returns the offset of the first data row in the file.
  size_t ReadHeader(const LoadOptions& options);
  // Reads the data rows, whose bytes from the first on are [from, end) and
  // then what `rows` gives, and computes the neighbour misorientations.
  void ReadRows(const LoadOptions& options, RowSource& rows, const char* from, const char* end);

 private:
  // ---- errors (ctf_header.cpp) --------------------------------------------
  [[noreturn]] void FailAt(int64_t line, const std::string& what) const;
  [[noreturn]] __attribute__((noinline, cold)) void FailRow(int64_t number, int fields) const;
  [[noreturn]] __attribute__((noinline, cold)) void FailNumber(int64_t number, int column,
                                                               std::string_view text) const;

  // ---- header (ctf_header.cpp) --------------------------------------------
  // The next line of the head; raises HeaderPastBlock at the end of a head
  // that is not the whole file.
  Line NextLine();
  void ReadKeys();
  void FindColumnLine();
  void DetectDecimalComma();
  void ReadGridKeys();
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
  int32_t SlowInt(const char* field, const char* fieldEnd, int64_t number, int column) const;

  TEBSDMap& map_;
  std::string_view text_;
  LineCursor lines_;
  bool complete_;
  uint64_t fileSize_;
  std::string file_;     // the file name in double quotes
  std::string lastRow_;  // a last row without a line end, with one

  KeyLine jobMode_, xCells_, yCells_, xStep_, yStep_, phases_;
  int32_t nph_ = 0;
  size_t firstPhaseLine_ = 0;  // offset of the line after "Phases"
  Line columnLine_;
  char point_ = '.';  // the decimal separator of the file

  std::vector<Column> columns_;           // what each column up to the last one read holds
  std::vector<std::string> columnNames_;  // for messages
  int needed_ = 0;                        // fields a data row must have
  int numbers_ = 0;                       // of which are read as numbers
  bool readBC_ = false, readBS_ = false, readMAD_ = false;
  std::vector<PendingPhase> pending_;
};

}  // namespace tavrel::ctf
