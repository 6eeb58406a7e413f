// The file picker's own rules, which follow the library stylesheet
// (library_css.h) in the picker's page and take its colour variables.
#pragma once

#include <string_view>

namespace hearthframe {

std::string_view picker_css();

}  // namespace hearthframe
