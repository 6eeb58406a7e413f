// Numbers as the page and the files read them: the shortest decimal text
// that reads back as the same double, never with an exponent, and without a
// fraction when whole (280, 312.5, 0.1), or a fixed number of decimals.
// Locale-free (std::to_chars), since GTK sets the user's locale, which may
// write a decimal comma.
#pragma once

#include <string>

namespace sonivera {

std::string shortest_decimal(double value);
// The same for a 32-bit float: the shortest text that reads back as that float.
std::string shortest_decimal_f32(float value);
// Exactly `decimals` digits after the point, rounded (1.5 with 2 is "1.50");
// "0" for a value that cannot be written.
std::string fixed_decimal(double value, int decimals);

}  // namespace sonivera
