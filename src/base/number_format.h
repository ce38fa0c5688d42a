// Number and text formatting of the map writers.
//
// All numbers are written with '.' as the decimal separator (the program runs
// with the C locale's number format). Rounding is exact decimal rounding of the
// double's true value; a value lying exactly halfway between two results is
// rounded away from zero (2.125 with two decimals gives 2.13, 0.03125 with
// four gives 0.0313). A value that rounds to zero is written without a sign.
// Non-finite values are written "NAN", "INF" and "-INF".
#pragma once

#include <charconv>
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

namespace tavrel {

// The most characters that AppendFixed / AppendFixedWidth write for decimals
// (or a width) up to kMaxFormatDecimals: a sign, 309 integer digits, the point
// and the decimals.
inline constexpr int32_t kMaxFormatDecimals = 40;
inline constexpr size_t kMaxFixedChars = 1 + 309 + 1 + kMaxFormatDecimals;

// Fixed notation with `decimals` decimals (0 .. kMaxFormatDecimals), no
// padding: what "%.*f" gives, with the rounding rule above. Returns the end.
char* AppendFixed(char* out, double v, int32_t decimals);

// Fixed-width number text with w - 1 significant digits: w - 5 decimals from
// 1000 on, w - 4 from 100, w - 3 from 10, else w - 2, chosen by the magnitude
// of the rounded value (9.99999 gives 10.000 with w = 6). From 10000 to below
// 100000 the value is rounded to w - 1 significant digits and keeps w - 5
// decimals of zeros (12345.6 gives 12346.0); from 100000 on the whole value is
// written with w - 5 decimals (123456.7 gives 123456.7). A negative value is
// its magnitude's text with a leading '-'. With w = 6, values from 0 up to
// 10000 take 6 characters. w is clamped to 2 .. kMaxFormatDecimals.
char* AppendFixedWidth(char* out, int32_t w, double v);
std::string FormatFixedWidth(int32_t w, double v);

// General notation with `precision` significant digits: with the rounded value
// written m * 10^e, 0.1 <= m < 1, fixed notation without trailing zeros when
// -3 <= e <= precision, otherwise scientific: the digits with the point after
// the first (no trailing zeros, no point when there is one digit), 'E', '-'
// for negative exponents only, and at least minExpDigits exponent digits.
// Zero is "0". precision is clamped to 1 .. 17.
std::string FormatGeneral(double v, int32_t precision, int32_t minExpDigits);

// The general format of step sizes: up to 15 significant digits, no trailing
// zeros (0.1 gives "0.1", 1 gives "1", 1e-5 gives "1E-5").
inline std::string FormatStep(double v) { return FormatGeneral(v, 15, 0); }

// printf-like conversions with a minimum width (blanks on the left, nothing
// cut): "%W.Pf", "%W.Pg" (exponent of at least three digits: 120 with %3.2g
// gives "1.2E002"), "%Wd", "%Ws".
std::string FormatF(double v, int32_t width, int32_t decimals);
std::string FormatG(double v, int32_t width, int32_t precision);
std::string FormatD(int64_t v, int32_t width);
std::string FormatS(std::string_view s, int32_t width);

// Appends v as "%.17g" prints it (at most 24 characters); returns the end.
char* AppendG17(char* out, double v);

// Appends an integer in decimal; returns the end (at most 20 characters).
inline char* AppendInt(char* out, int64_t v) { return std::to_chars(out, out + 24, v).ptr; }
inline void AppendInt(std::string& out, int64_t v) {
  char buf[24];
  out.append(buf, AppendInt(buf, v));
}

// Appends the shortest text that reads back as exactly v (at most 24
// characters); returns the end.
inline char* AppendShortest(char* out, double v) { return std::to_chars(out, out + 24, v).ptr; }

// Appends the shortest text that reads back as exactly v (of its own type),
// or "null", JSON's word for no number, when v is not finite.
void AppendJsonNumber(std::string& out, double v);
void AppendJsonNumber(std::string& out, float v);

}  // namespace tavrel
