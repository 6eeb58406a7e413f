#include "app/icon/png_decode.h"

#include <png.h>

#include <cstring>
#include <limits>
#include <string>

namespace sonivera {
namespace {

// The window's icon is 1024 × 1024; far beyond that is a damaged header,
// not a picture worth the memory.
constexpr png_uint_32 kMaxSide = 16384;

// libpng's simplified reader, so no setjmp crosses our frames.
struct PngReader {
  png_image image;
  PngReader() {
    std::memset(&image, 0, sizeof image);
    image.version = PNG_IMAGE_VERSION;
  }
  ~PngReader() { png_image_free(&image); }
  std::string message() const { return image.message[0] ? image.message : "not a PNG picture"; }
};

}  // namespace

Result<RgbaImage> decode_png(std::span<const uint8_t> bytes) {
  PngReader reader;
  if (!png_image_begin_read_from_memory(&reader.image, bytes.data(), bytes.size()))
    return Error("reading the PNG: " + reader.message());
  if (reader.image.width == 0 || reader.image.height == 0 || reader.image.width > kMaxSide ||
      reader.image.height > kMaxSide)
    return Error("reading the PNG: unusable size");
  reader.image.format = PNG_FORMAT_RGBA;
  RgbaImage out;
  out.width = static_cast<int>(reader.image.width);
  out.height = static_cast<int>(reader.image.height);
  out.rgba.resize(PNG_IMAGE_SIZE(reader.image));
  if (!png_image_finish_read(&reader.image, nullptr, out.rgba.data(), 0, nullptr))
    return Error("reading the PNG: " + reader.message());
  return out;
}

}  // namespace sonivera
