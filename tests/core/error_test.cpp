/*
 * Checks how errors collect context into one line of text, and that numeric conversions and sums
 * clamp to the range of the target type.
 */
#include <gtest/gtest.h>

#include <cerrno>
#include <cmath>
#include <limits>

#include "core/error.h"
#include "core/saturate.h"

namespace sonivera {
namespace {

TEST(Error, ContextsJoinOutermostFirst) {
  Error e = Error::os(ENOENT).context("opening a.mp3").context("exporting");
  // text() joins the whole chain, while message() gives the outermost part; the system code
  // survives the added contexts.
  EXPECT_EQ(e.text(), "exporting: opening a.mp3: No such file or directory (os error 2)");
  EXPECT_EQ(e.message(), "exporting");
  EXPECT_EQ(e.os_code(), ENOENT);
  Result<int> r = Error("boom");
  EXPECT_EQ(std::move(r).context("step").error().text(), "step: boom");
}

TEST(Saturate, FloatToIntegerNeverOverflows) {
  constexpr double inf = std::numeric_limits<double>::infinity();
  struct Case { double in; uint64_t out; };
  // Fractions are cut towards zero and NaN becomes 0. The last two inputs are 2^64, just out of
  // range, and the largest double below it, 2^64 - 2048, which converts exactly.
  const Case cases[] = {{1.9, 1}, {-0.5, 0}, {-3, 0}, {std::nan(""), 0}, {inf, UINT64_MAX}, {-inf, 0},
                        {1.8446744073709552e19, UINT64_MAX}, {1.8446744073709550e19, 18446744073709549568u}};
  for (const auto& c : cases) EXPECT_EQ(saturate_cast<uint64_t>(c.in), c.out) << c.in;
  EXPECT_EQ(saturate_cast<int32_t>(-1e10), INT32_MIN);
  EXPECT_EQ(saturate_cast<int32_t>(1e10), INT32_MAX);
  EXPECT_EQ(saturate_cast<int16_t>(-32768.7f), -32768);
  EXPECT_EQ(saturating_add(UINT64_MAX - 1, 5), UINT64_MAX);
  EXPECT_EQ(saturating_sub(3, 5), 0u);
}

}  // namespace
}  // namespace sonivera
