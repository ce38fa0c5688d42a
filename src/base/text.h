// Text helpers shared by the readers, the writers and the windows: number
// conversion with clear errors, letter case, and the small string rules of
// file names.
#pragma once

#include <cstdint>
#include <stdexcept>
#include <string>
#include <string_view>

namespace tavrel {

// Raised when a text that should be a number is not one. what() reads like
// "'abc' is not a valid integer value".
class ConvertError : public std::runtime_error {
 public:
  using std::runtime_error::runtime_error;
};

// Integer: optional leading blanks, optional sign, decimal digits; no trailing
// characters. Fails on overflow of 32 bits.
bool ParseInt(std::string_view s, int32_t& value);
// Real: optional leading and trailing blanks (code 32), optional sign, digits
// with an optional '.', optional exponent introduced by E or e.
bool ParseFloat(std::string_view s, double& value);

// As above, raising ConvertError on failure.
int32_t StrToInt(std::string_view s);
double StrToFloat(std::string_view s);

// Removes characters of code 0..32 at both ends.
std::string_view Trim(std::string_view s);

// The text after its first n characters (empty when it is not longer).
inline std::string_view After(std::string_view s, size_t n) {
  return n < s.size() ? s.substr(n) : std::string_view();
}

// True when the text holds a CR, an LF or a NUL (it cannot be one line).
inline bool HasLineBreak(std::string_view s) {
  return s.find_first_of(std::string_view("\r\n\0", 3)) != std::string_view::npos;
}

// Case-insensitive ASCII comparison.
bool SameText(std::string_view a, std::string_view b);
// Case-insensitive: does `s` begin with `prefix`?
bool StartsWithText(std::string_view s, std::string_view prefix);

// The last three characters of a file name (the whole name when shorter).
std::string LastThree(std::string_view fileName);

// Folder part of a path, up to and including its last '/', '\\' or ':'.
std::string FolderPart(std::string_view path);

// The text with every byte that could act on a terminal written as "\xHH":
// control characters other than tab, line feed and CR LF (so a lone carriage
// return too), DEL, the C1 controls, and bytes that are not well-formed
// UTF-8. For every message and listing that can hold text taken from a file
// or a file name.
std::string Printable(std::string_view text);

// A name (of a file, a phase, a subset; a record's value) as every output of
// the tool prints it, in text and in JSON alike: one line, one field of a
// tab-separated listing, valid UTF-8, and reversible. A backslash is written
// "\\", tab, line feed and carriage return "\t", "\n", "\r", and every
// other control byte (C0, DEL, the C1 controls U+0080 to U+009F) and every
// byte that is not part of well-formed UTF-8 "\xHH" (two lower-case hex
// digits). Everything else, well-formed UTF-8 included, is kept.
std::string PrintableName(std::string_view name);

}  // namespace tavrel
