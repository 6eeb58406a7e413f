// The window's icon: the application's picture, stored in the program as a
// PNG (drawn at build time), at the 64 × 64 pixels the window wants.
#pragma once

#include <cstdint>
#include <optional>
#include <span>

#include "platform/web_window.h"

namespace sonivera {

// The PNG the build drew and embedded.
std::span<const uint8_t> embedded_icon_png();

// The picture decoded and scaled to 64 × 64 RGBA; none when it cannot be
// decoded: the window then has no icon, and nothing is reported.
std::optional<platform::Icon> icon_from_png(std::span<const uint8_t> png);

// icon_from_png of the embedded picture.
std::optional<platform::Icon> window_icon();

}  // namespace sonivera
