/*
 * Checks the conversion of numbers to plain decimal text: the shortest form that reads back as the
 * same double or float, and a form with a fixed count of decimals. None of them may use an
 * exponent or follow the locale.
 */
#include "core/decimal_text.h"

#include <gtest/gtest.h>

#include <clocale>

namespace sonivera {
namespace {

TEST(DecimalText, IsTheShortestTextThatReadsBackWithoutAnExponent) {
  // A locale with a decimal comma, as GTK may set, changes nothing.
  std::setlocale(LC_ALL, "de_DE.UTF-8");
  struct Case {
    double value;
    const char* text;
  };
  const Case cases[] = {
      {280, "280"},        {312.5, "312.5"},
      {0.1, "0.1"},        {1.0 / 3, "0.3333333333333333"},
      {-12.25, "-12.25"},  {1e21, "1000000000000000000000"},
      {1e-7, "0.0000001"}, {0, "0"},
  };
  for (const Case& c : cases) EXPECT_EQ(shortest_decimal(c.value), c.text) << c.text;
  // The locale belongs to the whole process, so it is set back for the tests that run afterwards.
  std::setlocale(LC_ALL, "C");
}

TEST(DecimalText, AFloatIsWrittenAsTheShortestTextOfThatFloat) {
  // As a double, 0.425f × 100 would read 42.49999821186066.
  struct Case {
    float value;
    const char* text;
  };
  // The float nearest to 99.9 is about 99.9000015. Among floats "99.9" is enough to find it again,
  // among doubles it is not.
  const Case cases[] = {
      {0.425f * 100, "42.5"}, {0.999f * 100, "99.9"}, {100.0f, "100"}, {0.0f, "0"}, {1e-7f, "0.0000001"},
  };
  for (const Case& c : cases) EXPECT_EQ(shortest_decimal_f32(c.value), c.text) << c.text;
}

TEST(DecimalText, AFixedCountOfDecimalsIsRoundedWhateverTheLocale) {
  std::setlocale(LC_ALL, "de_DE.UTF-8");
  struct Case {
    double value;
    int decimals;
    const char* text;
  };
  // Rounding may carry into a new digit: 999.999 without decimals becomes 1000.
  const Case cases[] = {
      {0.3f, 2, "0.30"}, {-44.6f, 0, "-45"}, {1.5, 2, "1.50"}, {-20.04, 1, "-20.0"}, {999.999, 0, "1000"},
      {1e20, 1, "100000000000000000000.0"},
  };
  for (const Case& c : cases) EXPECT_EQ(fixed_decimal(c.value, c.decimals), c.text) << c.text;
  std::setlocale(LC_ALL, "C");
}

}  // namespace
}  // namespace sonivera
