// The window's stylesheet, rendered by the root component as the page's
// first element.
#pragma once

#include <string_view>

namespace sonivera {

// For now the few rules that lay out the page's frame.
std::string_view stylesheet_text();

}  // namespace sonivera
