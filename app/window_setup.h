// How the window is made: its title text and its configuration (size,
// icon, background, the web view's data folder).
#pragma once

#include <optional>
#include <string>

#include "platform/web_window.h"

namespace sonivera {

// "Sonivera 0.1.67", then " — " and the file name unchanged when one is given.
std::string window_title(const std::optional<std::string>& file_name);

// Title without a name, 1280 × 820, the page's colour behind the web view
// until the page loads, the icon (none if it cannot be made), the web
// view's folder, and links asking for a new window handed to the browser.
platform::WindowConfig window_config();

}  // namespace sonivera
