// A picture in memory: 8-bit RGBA, not premultiplied, rows top to bottom.
#pragma once

#include <cstdint>
#include <vector>

namespace sonivera {

struct RgbaImage {
  int width = 0;
  int height = 0;
  std::vector<uint8_t> rgba;  // width × height × 4 bytes

  bool operator==(const RgbaImage&) const = default;
};

}  // namespace sonivera
