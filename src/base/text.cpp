/*
 * Parses numbers held as text, compares ASCII text without regard to case, takes file names apart
 * and makes arbitrary bytes printable. ParseInt and ParseFloat return false on bad input and leave
 * their output unchanged. StrToInt and StrToFloat throw ConvertError instead. Printable and
 * PrintableName share one escaper that copies well-formed UTF-8 and writes other bytes as \x with
 * two hex digits.
 */
#include "base/text.h"

#include <algorithm>
#include <charconv>
#include <system_error>

namespace tavrel {

// Only leading spaces are skipped; a trailing blank, a tab or any non-digit after the sign makes
// the text invalid.
bool ParseInt(std::string_view s, int32_t& value) {
  size_t p = 0;
  while (p < s.size() && s[p] == ' ') ++p;
  s.remove_prefix(p);
  bool negative = false;
  if (!s.empty() && (s[0] == '+' || s[0] == '-')) {
    negative = s[0] == '-';
    s.remove_prefix(1);
  }
  if (s.empty()) return false;
  int64_t v = 0;
  for (char c : s) {
    if (c < '0' || c > '9') return false;
    v = v * 10 + (c - '0');
    // Stopping once the magnitude passes 2147483648 keeps v from overflowing on long digit
    // strings, and it still lets "-2147483648" reach the range check below.
    if (v > 2147483648LL) return false;
  }
  if (negative) v = -v;
  if (v > INT32_MAX || v < INT32_MIN) return false;
  value = static_cast<int32_t>(v);
  return true;
}

bool ParseFloat(std::string_view s, double& value) {
  while (!s.empty() && s.front() == ' ') s.remove_prefix(1);
  while (!s.empty() && s.back() == ' ') s.remove_suffix(1);
  bool negative = false;
  if (!s.empty() && (s[0] == '+' || s[0] == '-')) {
    negative = s[0] == '-';
    s.remove_prefix(1);
  }
  // Only plain decimal numbers: no inf, nan or hexadecimal forms.
  if (s.empty() || !((s[0] >= '0' && s[0] <= '9') || s[0] == '.')) return false;
  // A leading point needs a digit after it, so "." and ".e5" are rejected.
  if (s[0] == '.' && (s.size() < 2 || s[1] < '0' || s[1] > '9')) return false;
  double v = 0;
  // The sign is stripped beforehand because from_chars accepts no leading '+'.
  const auto [ptr, ec] =
      std::from_chars(s.data(), s.data() + s.size(), v, std::chars_format::general);
  if (ptr != s.data() + s.size()) return false;
  // For an out-of-range result the exponent's sign decides: "1e-400" reads as 0, while "1e400"
  // fails.
  if (ec == std::errc::result_out_of_range) {
    // Underflow reads as zero, overflow is an error.
    const size_t e = s.find_first_of("eE");
    if (e == std::string_view::npos || e + 1 >= s.size() || s[e + 1] != '-') return false;
    v = 0;
  } else if (ec != std::errc()) {
    return false;
  }
  value = negative ? -v : v;
  return true;
}

int32_t StrToInt(std::string_view s) {
  int32_t v;
  if (!ParseInt(s, v)) throw ConvertError("'" + std::string(s) + "' is not a valid integer value");
  return v;
}

double StrToFloat(std::string_view s) {
  double v;
  if (!ParseFloat(s, v))
    throw ConvertError("'" + std::string(s) + "' is not a valid floating point value");
  return v;
}

// Every byte up to 32 counts as a blank, so tab, CR, LF and the other controls are trimmed as
// well; bytes from 128 on are kept.
std::string_view Trim(std::string_view s) {
  while (!s.empty() && static_cast<unsigned char>(s.front()) <= 32) s.remove_prefix(1);
  while (!s.empty() && static_cast<unsigned char>(s.back()) <= 32) s.remove_suffix(1);
  return s;
}

namespace {
inline char Lower(char c) { return c >= 'A' && c <= 'Z' ? static_cast<char>(c + 32) : c; }
}  // namespace

bool SameText(std::string_view a, std::string_view b) {
  if (a.size() != b.size()) return false;
  for (size_t i = 0; i < a.size(); ++i)
    if (Lower(a[i]) != Lower(b[i])) return false;
  return true;
}

bool StartsWithText(std::string_view s, std::string_view prefix) {
  return s.size() >= prefix.size() && SameText(s.substr(0, prefix.size()), prefix);
}

// No dot is looked for, so "map.ang" gives "ang"; a name of three characters or fewer is returned
// whole.
std::string LastThree(std::string_view fileName) {
  return std::string(fileName.size() <= 3 ? fileName : fileName.substr(fileName.size() - 3));
}

std::string FolderPart(std::string_view path) {
  // '/', '\\' and the drive colon all count as separators, and the result keeps the separator:
  // "C:\a\b.cpr" gives "C:\a\", while a bare name gives an empty string.
  const size_t p = path.find_last_of("/\\:");
  return p == std::string_view::npos ? std::string() : std::string(path.substr(0, p + 1));
}

namespace {

// Bytes of the well-formed UTF-8 sequence at the start of `s` (2 to 4), or 0.
size_t Utf8Sequence(std::string_view s) {
  const auto byte = [&](size_t i) { return static_cast<unsigned char>(s[i]); };
  const unsigned char lead = byte(0);
  size_t n;
  unsigned char low = 0x80, high = 0xBF;  // range of the second byte
  if (lead >= 0xC2 && lead <= 0xDF) {
    n = 2;
  } else if (lead >= 0xE0 && lead <= 0xEF) {
    n = 3;
    if (lead == 0xE0) low = 0xA0;   // no overlong forms
    if (lead == 0xED) high = 0x9F;  // no surrogates
  } else if (lead >= 0xF0 && lead <= 0xF4) {
    n = 4;
    if (lead == 0xF0) low = 0x90;
    if (lead == 0xF4) high = 0x8F;  // nothing above U+10FFFF
  } else {
    return 0;
  }
  // A sequence cut off by the end of the text is rejected before any byte past the end is read.
  if (s.size() < n || byte(1) < low || byte(1) > high) return 0;
  for (size_t i = 2; i < n; ++i)
    if (byte(i) < 0x80 || byte(i) > 0xBF) return 0;
  return n;
}

}  // namespace

namespace {

// Printable and PrintableName: `names` escapes tab, line ends and the
// backslash too.
std::string Escaped(std::string_view text, bool names) {
  std::string out;
  out.reserve(text.size());
  const auto escape = [&](unsigned char c) {
    static constexpr char kHex[] = "0123456789abcdef";
    out += "\\x";
    out += kHex[c >> 4];
    out += kHex[c & 15];
  };
  for (size_t i = 0; i < text.size();) {
    const auto c = static_cast<unsigned char>(text[i]);
    if (c < 0x80) {
      const char named = c == '\\' ? '\\' : c == '\t' ? 't' : c == '\n' ? 'n' : c == '\r' ? 'r' : 0;
      if (names && named) {
        out += '\\';
        out += named;
        ++i;
        continue;
      }
      // With names false, a CR is kept only as part of CR LF; a lone CR is escaped like the other
      // controls.
      const bool lineEnd = c == '\n' || (c == '\r' && i + 1 < text.size() && text[i + 1] == '\n');
      if ((c < 0x20 && c != '\t' && !lineEnd) || c == 0x7F)
        escape(c);
      else
        out += static_cast<char>(c);
      ++i;
      continue;
    }
    const size_t n = Utf8Sequence(text.substr(i));
    // U+0080 to U+009F, the C1 controls, are C2 80 to C2 9F.
    if (n == 0 || (c == 0xC2 && static_cast<unsigned char>(text[i + 1]) < 0xA0)) {
      for (size_t k = 0; k < std::max<size_t>(n, 1); ++k)
        escape(static_cast<unsigned char>(text[i + k]));
      i += std::max<size_t>(n, 1);
      continue;
    }
    out.append(text.substr(i, n));
    i += n;
  }
  return out;
}

}  // namespace

std::string Printable(std::string_view text) { return Escaped(text, false); }

std::string PrintableName(std::string_view name) { return Escaped(name, true); }

}  // namespace tavrel
