// The one stylesheet of the library views (the list, the calendar, and the
// picker, which adds its own rules after it). Colours come from the
// application's "--hearth-" variables, each with a fallback of the dark
// theme; the status colours are fixed, the same in every application of the
// maker, so that a status reads the same wherever it is seen.
#pragma once

#include <string_view>

namespace hearthframe {

std::string_view library_css();

}  // namespace hearthframe
