// Numbers as the page and the files read them: the shortest decimal text
// that reads back as the same double, never with an exponent, and without a
// fraction when whole (280, 312.5, 0.1). Locale-free (std::to_chars), since
// GTK sets the user's locale, which may write a decimal comma.
#pragma once

#include <string>

namespace sonivera {

std::string shortest_decimal(double value);

}  // namespace sonivera
