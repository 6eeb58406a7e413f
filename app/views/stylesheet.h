// The window's stylesheet, rendered by the root component as the page's
// first element: the look of the application's own views, dark by default
// and light while the body has the class "light", and the colours that the
// shared library's header and panels read (--hearth-*), which bring their
// own stylesheets.
#pragma once

#include <string_view>

namespace sonivera {

// A fixed text with CR LF line ends.
std::string_view stylesheet_text();

}  // namespace sonivera
