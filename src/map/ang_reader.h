// The TSL .ang reader: the text-level entry point (used by TEBSDMap::Read
// after mapping the file, and by the fuzzer directly), its error type, and the
// allocation-free word splitter of its data lines.
#pragma once

#include <cstdint>
#include <stdexcept>
#include <string>
#include <string_view>
#include <vector>

#include "map/ebsd_map.h"

namespace tavrel {

// A malformed .ang file. what() names the file and, where there is one, the
// 1-based line, then says what was wrong, e.g.
//   "/x/a.ang", line 17: phi1: 'abc' is not a valid floating point value
// `line` is 0 when the error concerns the file as a whole.
class AngFormatError : public std::runtime_error {
 public:
  AngFormatError(const std::string& what, int64_t line) : std::runtime_error(what), line(line) {}
  int64_t line;
};

// Reads an .ang file whose whole content is `text` into `map`, as the .ang
// branch of Read does; map.filename names the file in error messages. Returns
// false (no message) when the grid type is neither SqrGrid nor HexGrid; raises
// AngFormatError for every malformed content. Progress goes to `handle`.
bool ReadAngText(TEBSDMap& map, std::string_view text, uint32_t handle, bool GetBC);

// The words of a data line exactly as SplitDelimited(' ', line, ...) gives
// them, but only the first `max` and without allocating:
// words[k] views `line`, or `scratch` for a line whose words need the quoting
// rules. Returns the number of words stored (the line's full count when it has
// fewer than `max`).
int SplitAngWords(std::string_view line, std::string_view* words, int max,
                  std::vector<std::string>& scratch);

// ParseFloat with a fast path for the plain decimals of data lines
// ([sign] digits [. digits], up to 19 digits): the same words are accepted and
// give the same double, bit for bit.
bool ParseAngFloat(std::string_view s, double& value);

}  // namespace tavrel
