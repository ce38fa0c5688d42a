// Subsets of a project's points and the file that keeps them beside the
// project, "<name>.subsets" for "<name>.cpr". The project's own files are never
// touched by subsets, so other software reads the project as it was.
//
// The subsets file is text, lines ended by LF:
//
//   [Tavrel Subsets]
//   Version=2             1 when no subset has records (older readers take it)
//   Points=625            the project's point count (xCells * yCells)
//
//   [Subset1]             one block per subset, numbers ascending
//   Name=GB               the name, to the end of the line
//   DetectionAngle=3      version 2: records of how the subset was made, any
//   ClosingAngle=0        number of "Key=value" lines (key: letters and digits,
//   Program=Tavrel 0.1.0  not Count), kept in their order
//   Created=2026-12-17T13:40:00Z
//   Count=5               number of points in the subset
//   Runs=2                number of run lines that follow
//   0 3                   a run: first pixel index, number of points;
//   10 2                  runs ascending, not overlapping, inside the grid
//
// Blank lines may stand between blocks. A file that breaks any of these rules
// (or whose Points differs from the project's) is refused with the line at
// fault.
#pragma once

#include <cstdint>
#include <stdexcept>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace tavrel {

class SubsetFileError : public std::runtime_error {
 public:
  using std::runtime_error::runtime_error;
};

// One subset: its points as ascending runs of pixel indices, as the file
// keeps them, so that memory and time go with the runs, not with the grid.
// A subset being marked (by "GO") keeps one bit per point instead until it is
// written.
class Subset {
 public:
  struct Run {
    int64_t start = 0;
    int64_t length = 0;
    bool operator==(const Run&) const = default;
  };

  Subset(int32_t number, std::string name, int64_t points);

  int32_t number = 0;
  std::string name;
  int64_t count = 0;  // points set
  // Records of how the subset was made ("DetectionAngle", "3"), in order.
  std::vector<std::pair<std::string, std::string>> records;

  // Sets or clears one point (0 <= index < points); returns true when it
  // changed.
  bool Mark(int64_t index, bool on);
  // Appends a run after every point set so far (start at or after the end
  // of the last run, inside the grid). Raises std::invalid_argument.
  void AddRun(int64_t start, int64_t length);
  // The runs, ascending, neither overlapping nor touching.
  std::vector<Run> Runs() const;
  std::vector<int32_t> Points() const;  // ascending

 private:
  int64_t points_ = 0;
  std::vector<Run> runs_;       // while bits_ is empty
  std::vector<uint64_t> bits_;  // one bit per point, once marked
};

// Version 1 when no subset has records, else version 2.
std::string FormatSubsets(const std::vector<Subset>& subsets, int64_t points);

// Reads versions 1 and 2. Raises SubsetFileError naming the line at fault.
std::vector<Subset> ParseSubsets(std::string_view text, int64_t points);

// True for a key a record may have: letters and digits, not "Count" (which
// ends the records).
bool IsRecordKey(std::string_view key);

}  // namespace tavrel
