// Reads a PNG from memory into 8-bit RGBA, whatever its colour type and
// depth (grey, palette, with or without alpha).
#pragma once

#include <cstdint>
#include <span>

#include "app/icon/rgba_image.h"
#include "core/error.h"

namespace sonivera {

Result<RgbaImage> decode_png(std::span<const uint8_t> bytes);

}  // namespace sonivera
