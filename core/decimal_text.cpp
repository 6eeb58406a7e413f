#include "core/decimal_text.h"

#include <charconv>

namespace sonivera {

std::string shortest_decimal(double value) {
  // Room for the largest double written in full, digits before the point.
  char buffer[400];
  auto [end, ec] = std::to_chars(buffer, buffer + sizeof buffer, value, std::chars_format::fixed);
  if (ec != std::errc()) return "0";
  return std::string(buffer, end);
}

std::string shortest_decimal_f32(float value) {
  char buffer[64];  // the largest float written in full has 39 digits
  auto [end, ec] = std::to_chars(buffer, buffer + sizeof buffer, value, std::chars_format::fixed);
  if (ec != std::errc()) return "0";
  return std::string(buffer, end);
}

std::string fixed_decimal(double value, int decimals) {
  char buffer[400];  // the largest double written in full, with its decimals
  auto [end, ec] = std::to_chars(buffer, buffer + sizeof buffer, value, std::chars_format::fixed, decimals);
  if (ec != std::errc()) return "0";
  return std::string(buffer, end);
}

}  // namespace sonivera
