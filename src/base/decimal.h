// Reading plain decimal numbers fast, with exactly the result of ParseFloat.
//
// A word that is a plain decimal - [sign] digits [. digits], at most 19 digits
// in all and a mantissa of at most 2^53 - has the value +-m / 10^frac with m
// and 10^frac exact doubles, and one correctly rounded division gives the
// correctly rounded value of the decimal: the value ParseFloat gives. Every
// other word takes ParseFloat's general route.
#pragma once

#include <cstdint>
#include <string_view>

#include "base/text.h"
#include "base/words.h"

namespace tavrel {

struct DecimalWord {
  uint64_t m = 0;
  int32_t frac = 0;
  bool negative = false;
  bool fast = false;  // a plain decimal: Value() is its value

  double Value() const {
    static constexpr double kPow10[20] = {1e0,  1e1,  1e2,  1e3,  1e4,  1e5,  1e6,
                                          1e7,  1e8,  1e9,  1e10, 1e11, 1e12, 1e13,
                                          1e14, 1e15, 1e16, 1e17, 1e18, 1e19};
    double r = static_cast<double>(m);
    if (frac > 0) r /= kPow10[frac];
    return negative ? -r : r;
  }
};

// Scans the word at p (up to the first character of code 0..32 or `end`),
// noting whether it is a plain decimal. Returns the end of the word.
inline const char* ScanDecimalWord(const char* p, const char* const end, DecimalWord& d) {
  d.negative = false;
  if (p < end && (*p == '-' || *p == '+')) {
    d.negative = *p == '-';
    ++p;
  }
  uint64_t m = 0;
  const char* const intStart = p;
  while (p < end && static_cast<unsigned>(*p - '0') < 10u)
    m = m * 10 + static_cast<unsigned>(*p++ - '0');
  const long intDigits = p - intStart;
  long fracDigits = 0;
  bool dotOk = true;
  if (p < end && *p == '.') {
    const char* const fracStart = ++p;
    while (p < end && static_cast<unsigned>(*p - '0') < 10u)
      m = m * 10 + static_cast<unsigned>(*p++ - '0');
    fracDigits = p - fracStart;
    dotOk = fracDigits > 0;
  }
  const bool plain = p == end || !IsWordChar(*p);
  if (!plain)
    while (p < end && IsWordChar(*p)) ++p;
  d.fast =
      plain && dotOk && intDigits > 0 && intDigits + fracDigits <= 19 && m <= (uint64_t{1} << 53);
  d.m = m;
  d.frac = static_cast<int32_t>(fracDigits);
  return p;
}

// ParseFloat with the fast path for plain decimals: the same words are
// accepted and give the same double, bit for bit.
inline bool ParseDecimal(std::string_view s, double& value) {
  const char* const end = s.data() + s.size();
  DecimalWord d;
  if (ScanDecimalWord(s.data(), end, d) == end && d.fast) {
    value = d.Value();
    return true;
  }
  // Anything else (an exponent, blanks, a bare '.', more digits) takes the
  // general route.
  return ParseFloat(s, value);
}

}  // namespace tavrel
