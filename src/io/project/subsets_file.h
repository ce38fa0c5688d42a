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

struct Subset {
  int32_t number = 0;
  std::string name;
  std::vector<uint64_t> bits;  // one bit per point
  int64_t count = 0;           // points set
  // Records of how the subset was made ("DetectionAngle", "3"), in order.
  std::vector<std::pair<std::string, std::string>> records;

  Subset(int32_t number, std::string name, int64_t points);
  bool Has(int64_t index) const { return (bits[index >> 6] >> (index & 63)) & 1; }
  // Sets or clears one point; returns true when it changed.
  bool Mark(int64_t index, bool on) {
    uint64_t& word = bits[index >> 6];
    const uint64_t bit = uint64_t{1} << (index & 63);
    if (((word & bit) != 0) == on) return false;
    word ^= bit;
    count += on ? 1 : -1;
    return true;
  }
  std::vector<int32_t> Points() const;  // ascending
};

// Version 1 when no subset has records, else version 2.
std::string FormatSubsets(const std::vector<Subset>& subsets, int64_t points);

// Reads versions 1 and 2. Raises SubsetFileError naming the line at fault.
std::vector<Subset> ParseSubsets(std::string_view text, int64_t points);

// True for a key a record may have: letters and digits, not "Count" (which
// ends the records).
bool IsRecordKey(std::string_view key);

}  // namespace tavrel
