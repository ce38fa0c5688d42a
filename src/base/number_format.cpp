#include "base/number_format.h"

#include <algorithm>
#include <charconv>
#include <cmath>
#include <cstring>

namespace tavrel {

namespace {

// The exact decimal value of a positive finite double: 0.D * 10^E with D a
// digit string without leading or trailing zeros.
struct ExactDigits {
  std::string D;
  int32_t E = 0;
  bool Zero() const { return D.empty(); }
};

ExactDigits ExactDecimal(double a) {
  ExactDigits d;
  if (a == 0) return d;
  // Every double has at most 767 significant decimal digits, so this
  // precision gives its exact value.
  char buf[1100];
  const auto r = std::to_chars(buf, buf + sizeof buf, a, std::chars_format::scientific, 766);
  const std::string_view s(buf, static_cast<size_t>(r.ptr - buf));
  const size_t e = s.find('e');
  d.D.reserve(e);
  d.D.push_back(s[0]);
  for (size_t i = 2; i < e; ++i) d.D.push_back(s[i]);
  int32_t exp = 0;
  std::from_chars(s.data() + e + (s[e + 1] == '+' ? 2 : 1), s.data() + s.size(), exp);
  d.E = exp + 1;
  while (!d.D.empty() && d.D.back() == '0') d.D.pop_back();
  return d;
}

// Keeps the first `keep` digits, rounding half away from zero on the exact
// digits (a dropped part that starts with 5 is at least half a unit).
void RoundKeep(ExactDigits& d, int32_t keep) {
  if (d.Zero() || keep >= static_cast<int32_t>(d.D.size())) return;
  if (keep < 0) {
    d.D.clear();
    return;
  }
  const bool up = d.D[static_cast<size_t>(keep)] >= '5';
  d.D.resize(static_cast<size_t>(keep));
  if (up) {
    int32_t i = keep - 1;
    while (i >= 0 && d.D[static_cast<size_t>(i)] == '9') {
      d.D[static_cast<size_t>(i)] = '0';
      --i;
    }
    if (i < 0) {
      d.D.insert(d.D.begin(), '1');
      d.E += 1;
    } else {
      ++d.D[static_cast<size_t>(i)];
    }
  }
  while (!d.D.empty() && d.D.back() == '0') d.D.pop_back();
}

// The digit of 0.D * 10^E standing for 10^(E - 1 - i), i from 0.
char DigitAt(const ExactDigits& d, int32_t i) {
  return i >= 0 && i < static_cast<int32_t>(d.D.size()) ? d.D[static_cast<size_t>(i)] : '0';
}

// Writes a rounded decimal in fixed notation with `decimals` decimals.
char* WriteFixedDecimal(char* out, const ExactDigits& d, int32_t decimals) {
  if (d.Zero() || d.E <= 0) {
    *out++ = '0';
  } else {
    for (int32_t i = 0; i < d.E; ++i) *out++ = DigitAt(d, i);
  }
  if (decimals > 0) {
    *out++ = '.';
    for (int32_t j = 0; j < decimals; ++j) *out++ = d.Zero() ? '0' : DigitAt(d, d.E + j);
  }
  return out;
}

// Fixed notation of a >= 0 (finite) with `decimals` decimals; sets `zero` when
// the rounded value is zero.
char* WriteFixedAbs(char* out, double a, int32_t decimals, bool& zero) {
  static constexpr double kPow10[] = {1e0, 1e1, 1e2, 1e3, 1e4, 1e5, 1e6, 1e7, 1e8, 1e9};
  if (decimals <= 9) {
    const double prod = a * kPow10[decimals];
    if (prod < 1e9) {
      // The product's error is below 1e-7 here, so unless it lies within 1e-6
      // of a half, its fractional part decides the rounding exactly.
      const uint32_t whole = static_cast<uint32_t>(prod);  // prod >= 0: the floor
      const double f = prod - static_cast<double>(whole);
      if (std::fabs(f - 0.5) > 1e-6) {
        uint32_t n = whole + (f > 0.5 ? 1 : 0);
        zero = n == 0;
        // Digits from the right, with at least decimals + 1 of them.
        char digits[24];
        char* p = digits + sizeof digits;
        int32_t len = 0;
        do {
          *--p = static_cast<char>('0' + n % 10);
          n /= 10;
          ++len;
        } while (n != 0 || len <= decimals);
        const int32_t intLen = len - decimals;
        std::memcpy(out, p, static_cast<size_t>(intLen));
        out += intLen;
        if (decimals > 0) {
          *out++ = '.';
          std::memcpy(out, p + intLen, static_cast<size_t>(decimals));
          out += decimals;
        }
        return out;
      }
    }
  }
  ExactDigits d = ExactDecimal(a);
  RoundKeep(d, d.E + decimals);
  zero = d.Zero();
  return WriteFixedDecimal(out, d, decimals);
}

char* WriteNonFinite(char* out, double v) {
  const char* text = std::isnan(v) ? "NAN" : v < 0 ? "-INF" : "INF";
  const size_t n = std::strlen(text);
  std::memcpy(out, text, n);
  return out + n;
}

// Writes the magnitude, then puts a '-' in front when v is negative and the
// rounded text is not zero.
template <typename Fn>
char* WithSign(char* out, double v, Fn writeAbs) {
  if (!std::isfinite(v)) return WriteNonFinite(out, v);
  if (!(v < 0)) {
    bool zero;
    return writeAbs(out, v, zero);
  }
  *out = '-';
  bool zero;
  char* end = writeAbs(out + 1, -v, zero);
  if (zero) {
    std::memmove(out, out + 1, static_cast<size_t>(end - out - 1));
    --end;
  }
  return end;
}

int32_t ClampI(int32_t v, int32_t lo, int32_t hi) { return v < lo ? lo : v > hi ? hi : v; }

}  // namespace

char* AppendFixed(char* out, double v, int32_t decimals) {
  decimals = ClampI(decimals, 0, kMaxFormatDecimals);
  return WithSign(out, v, [decimals](char* o, double a, bool& zero) {
    return WriteFixedAbs(o, a, decimals, zero);
  });
}

char* AppendFixedWidth(char* out, int32_t w, double v) {
  w = ClampI(w, 2, kMaxFormatDecimals);
  return WithSign(out, v, [w](char* o, double a, bool& zero) {
    if (a >= 100000) return WriteFixedAbs(o, a, std::max(w - 5, 0), zero);
    // k: integer digits of the value; raised once when rounding carries the
    // value over a power of ten (9.99999 -> 10.000).
    int32_t k = a >= 10000 ? 5 : a >= 1000 ? 4 : a >= 100 ? 3 : a >= 10 ? 2 : 1;
    for (;;) {
      const int32_t decimals = std::max(k >= 4 ? w - 5 : w - 1 - k, 0);
      const int32_t rounded = std::max(std::min(decimals, w - 1 - k), 0);
      char* end = WriteFixedAbs(o, a, rounded, zero);
      const int32_t intDigits = static_cast<int32_t>((rounded > 0 ? end - rounded - 1 : end) - o);
      if (intDigits > k && k < 5) {
        ++k;
        continue;
      }
      if (decimals > rounded) {
        if (rounded == 0) *end++ = '.';
        for (int32_t z = rounded; z < decimals; ++z) *end++ = '0';
      }
      return end;
    }
  });
}

std::string FormatFixedWidth(int32_t w, double v) {
  char buf[kMaxFixedChars + 8];
  return std::string(buf, AppendFixedWidth(buf, w, v));
}

std::string FormatGeneral(double v, int32_t precision, int32_t minExpDigits) {
  if (!std::isfinite(v)) {
    char buf[8];
    return std::string(buf, WriteNonFinite(buf, v));
  }
  precision = ClampI(precision, 1, 17);
  ExactDigits d = ExactDecimal(std::fabs(v));
  RoundKeep(d, precision);
  if (d.Zero()) return "0";
  std::string s;
  if (v < 0) s.push_back('-');
  const int32_t n = static_cast<int32_t>(d.D.size());
  if (d.E >= -3 && d.E <= precision) {
    if (d.E <= 0) {
      s += "0.";
      s.append(static_cast<size_t>(-d.E), '0');
      s += d.D;
    } else {
      for (int32_t i = 0; i < d.E; ++i) s.push_back(DigitAt(d, i));
      if (n > d.E) {
        s.push_back('.');
        s.append(d.D, static_cast<size_t>(d.E), std::string::npos);
      }
    }
    return s;
  }
  s.push_back(d.D[0]);
  if (n > 1) {
    s.push_back('.');
    s.append(d.D, 1, std::string::npos);
  }
  s.push_back('E');
  const int32_t exp = d.E - 1;
  if (exp < 0) s.push_back('-');
  std::string digits = std::to_string(exp < 0 ? -exp : exp);
  if (static_cast<int32_t>(digits.size()) < minExpDigits)
    s.append(static_cast<size_t>(minExpDigits) - digits.size(), '0');
  s += digits;
  return s;
}

std::string FormatF(double v, int32_t width, int32_t decimals) {
  char buf[kMaxFixedChars + 8];
  return FormatS(std::string_view(buf, static_cast<size_t>(AppendFixed(buf, v, decimals) - buf)),
                 width);
}

std::string FormatG(double v, int32_t width, int32_t precision) {
  return FormatS(FormatGeneral(v, precision, 3), width);
}

std::string FormatD(int64_t v, int32_t width) {
  char buf[24];
  return FormatS(std::string_view(buf, static_cast<size_t>(AppendInt(buf, v) - buf)), width);
}

std::string FormatS(std::string_view s, int32_t width) {
  std::string out;
  if (static_cast<int64_t>(s.size()) < width)
    out.append(static_cast<size_t>(width) - s.size(), ' ');
  out += s;
  return out;
}

char* AppendG17(char* out, double v) {
  return std::to_chars(out, out + 24, v, std::chars_format::general, 17).ptr;
}

namespace {
template <class Float>
void AppendShortestOrNull(std::string& out, Float v) {
  if (!std::isfinite(v)) {
    out += "null";
    return;
  }
  char buf[32];
  out.append(buf, std::to_chars(buf, buf + sizeof buf, v).ptr);
}
}  // namespace

void AppendJsonNumber(std::string& out, double v) { AppendShortestOrNull(out, v); }
void AppendJsonNumber(std::string& out, float v) { AppendShortestOrNull(out, v); }

}  // namespace tavrel
