// Float-to-integer conversion without undefined behaviour, and overflow-free
// frame arithmetic. Every such conversion in the project goes through here.
#pragma once

#include <cmath>
#include <cstdint>
#include <limits>
#include <type_traits>

namespace sonivera {

// Truncates toward zero; NaN gives 0, values beyond the range give the
// nearest limit. (A plain static_cast of an out-of-range float is undefined.)
template <class Int, class Float>
constexpr Int saturate_cast(Float value) {
  static_assert(std::is_integral_v<Int> && std::is_floating_point_v<Float>);
  if (std::isnan(value)) return 0;
  // 2^digits is exactly representable in every float type; anything at or
  // beyond it does not fit.
  constexpr Float upper = static_cast<Float>(std::numeric_limits<Int>::max() / 2 + 1) * 2;
  if (value >= upper) return std::numeric_limits<Int>::max();
  if constexpr (std::is_signed_v<Int>) {
    constexpr Float lower = -upper;
    if (value < lower) return std::numeric_limits<Int>::min();
  } else {
    if (value <= -1) return 0;
  }
  return static_cast<Int>(value);
}

constexpr uint64_t saturating_add(uint64_t a, uint64_t b) {
  constexpr uint64_t max = std::numeric_limits<uint64_t>::max();
  return a > max - b ? max : a + b;
}
constexpr uint64_t saturating_sub(uint64_t a, uint64_t b) { return a > b ? a - b : 0; }
constexpr uint64_t saturating_mul(uint64_t a, uint64_t b) {
  if (a == 0 || b == 0) return 0;
  constexpr uint64_t max = std::numeric_limits<uint64_t>::max();
  return a > max / b ? max : a * b;
}
// |a - b| without wrapping.
constexpr uint64_t distance(uint64_t a, uint64_t b) { return a > b ? a - b : b - a; }

}  // namespace sonivera
