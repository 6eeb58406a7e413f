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
  std::setlocale(LC_ALL, "C");
}

}  // namespace
}  // namespace sonivera
