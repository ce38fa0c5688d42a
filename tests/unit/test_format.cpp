// Number formatting of the map writers: fixed-width numbers, the printf-like
// conversions of the CTF phase line and the ANG data line, step sizes.
#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <random>

#include "base/number_format.h"

using namespace tavrel;

TEST(Format, FixedWidthSixKeepsFiveSignificantDigits) {
  struct Case {
    double v;
    const char* text;
  } cases[] = {
      {0, "0.0000"},
      {12.3456, "12.346"},
      {359.12, "359.12"},
      {1.0, "1.0000"},
      {0.25, "0.2500"},
      {0.00004, "0.0000"},
      {1234.5678, "1234.6"},
      {9999.94, "9999.9"},
      // Rounding that carries over a power of ten takes the next rule.
      {9.99999, "10.000"},
      {9.99994, "9.9999"},
      {99.9999, "100.00"},
      {999.999, "1000.0"},
      {9999.99, "10000.0"},
      // From 10000: five significant digits, one decimal.
      {10000, "10000.0"},
      {12345.6, "12346.0"},
      {12345.4, "12345.0"},
      {99999.7, "100000.0"},
      // From 100000: the whole value.
      {100000, "100000.0"},
      {123456.7, "123456.7"},
      {1234567.89, "1234567.9"},
      {1e20, "100000000000000000000.0"},
      // Negative values: the magnitude's text with a sign.
      {-0.5, "-0.5000"},
      {-12.3456, "-12.346"},
      {-359.12, "-359.12"},
      {-12345.6, "-12346.0"},
      {-0.00001, "0.0000"},
      {-0.0, "0.0000"},
      // Exact halves round away from zero; near-halves by their true value.
      {0.03125, "0.0313"},
      {3.00005, "3.0000"},  // the double lies below 3.00005
      {2.00015, "2.0002"},  // the double lies above 2.00015
      {std::numeric_limits<double>::quiet_NaN(), "NAN"},
      {std::numeric_limits<double>::infinity(), "INF"},
  };
  for (const auto& c : cases) EXPECT_EQ(FormatFixedWidth(6, c.v), c.text) << c.v;
}

TEST(Format, FixedWidthOtherWidths) {
  EXPECT_EQ(FormatFixedWidth(8, 3.14159265), "3.141593");
  EXPECT_EQ(FormatFixedWidth(8, 314.159265), "314.1593");
  EXPECT_EQ(FormatFixedWidth(8, 1234567.4), "1234567.400");
  EXPECT_EQ(FormatFixedWidth(4, 1.23456), "1.23");
  EXPECT_EQ(FormatFixedWidth(4, 1234.5), "1235");  // no decimals left
}

// The fast path must agree with exact decimal rounding everywhere.
TEST(Format, FixedAgreesWithExactRoundingOnRandomValues) {
  std::mt19937_64 rng(7);
  std::uniform_real_distribution<double> u(0, 1);
  for (int i = 0; i < 200000; ++i) {
    const double v = std::ldexp(u(rng), static_cast<int>(rng() % 40) - 20);
    const int d = static_cast<int>(rng() % 8);
    char buf[kMaxFixedChars + 8];
    const std::string got(buf, AppendFixed(buf, v, d));
    char ref[512];
    std::snprintf(ref, sizeof ref, "%.*f", d, v);  // ties-to-even only on exact ties
    ASSERT_EQ(got, ref) << v << " " << d;
  }
}

TEST(Format, FixedDecimals) {
  struct Case {
    double v;
    int width, decimals;
    const char* text;
  } cases[] = {
      {3.52f, 4, 2, "3.52"},         {3.0, 4, 2, "3.00"},
      {123.456, 4, 2, "123.46"},     {-1.5, 4, 2, "-1.50"},
      {2.125, 4, 2, "2.13"},         {-2.125, 4, 2, "-2.13"},
      {0.5, 4, 0, "   1"},           {2.5, 1, 0, "3"},
      {-0.001, 4, 2, "0.00"},        {4.98618, 9, 5, "  4.98618"},
      {0.000004, 9, 5, "  0.00000"}, {6.8067841, 9, 5, "  6.80678"},
      {1e6, 9, 5, "1000000.00000"},
  };
  for (const auto& c : cases) EXPECT_EQ(FormatF(c.v, c.width, c.decimals), c.text) << c.v;
}

TEST(Format, GeneralTwoDigitsAsInThePhaseLine) {
  struct Case {
    double v;
    const char* text;  // %3.2g
  } cases[] = {
      {90, " 90"},
      {120, "1.2E002"},
      {100, "1E002"},
      {99.5, "1E002"},  // rounds to 100
      {99.4, " 99"},
      {109.47f, "1.1E002"},
      {60, " 60"},
      {0, "  0"},
      {-90, "-90"},
      {1.5, "1.5"},
      {0.125, "0.13"},  // an exact half: away from zero
      {9.95, "9.9"},    // the double lies below 9.95
      {0.001, "0.001"},
      {0.0001, "0.0001"},   // exponent -3: still fixed
      {0.00001, "1E-005"},  // exponent -4: scientific
      {0.000012, "1.2E-005"},
      {1.2e10, "1.2E010"},
      {1.2e123, "1.2E123"},
      {1.2e-123, "1.2E-123"},
  };
  for (const auto& c : cases) EXPECT_EQ(FormatG(c.v, 3, 2), c.text) << c.v;
}

TEST(Format, StepsInGeneralFormat) {
  struct Case {
    double v;
    const char* text;
  } cases[] = {
      {0.5, "0.5"},
      {0.25, "0.25"},
      {1, "1"},
      {0.1, "0.1"},
      {0.12, "0.12"},
      {8.660254, "8.660254"},
      {10, "10"},
      {0.3333333333333333, "0.333333333333333"},
      {1e-5, "1E-5"},
      {123456789012345678.0, "1.23456789012346E17"},
      {100000000000000, "100000000000000"},
      {0, "0"},
  };
  for (const auto& c : cases) EXPECT_EQ(FormatStep(c.v), c.text) << c.v;
}

TEST(Format, IntegersAndTexts) {
  EXPECT_EQ(FormatD(9, 2), " 9");
  EXPECT_EQ(FormatD(11, 2), "11");
  EXPECT_EQ(FormatD(225, 2), "225");
  EXPECT_EQ(FormatD(-1, 2), "-1");
  EXPECT_EQ(FormatS("0.0", 6), "   0.0");
  EXPECT_EQ(FormatS("too long for it", 6), "too long for it");
}
