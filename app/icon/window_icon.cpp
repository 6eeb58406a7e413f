/*
 * Turns PNG bytes into a small square icon by decoding them and then scaling the pixels; a failure
 * in either step gives an empty optional, and the decoder's message is dropped.
 */
#include "app/icon/window_icon.h"

#include <utility>

#include "app/icon/lanczos.h"
#include "app/icon/png_decode.h"

namespace sonivera {
namespace {

constexpr int kIconSide = 64;

}  // namespace

std::optional<platform::Icon> icon_from_png(std::span<const uint8_t> png) {
  auto picture = decode_png(png);
  if (!picture) return std::nullopt;
  RgbaImage scaled = scale_lanczos3(*picture, kIconSide, kIconSide);
  if (scaled.rgba.empty()) return std::nullopt;
  return platform::Icon{scaled.width, scaled.height, std::move(scaled.rgba)};
}

std::optional<platform::Icon> window_icon() { return icon_from_png(embedded_icon_png()); }

}  // namespace sonivera
