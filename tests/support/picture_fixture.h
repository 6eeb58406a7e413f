// Pictures for the icon tests, made at run time: a pattern of gradients,
// hard edges and alpha steps, and the ffmpeg command line as an independent
// PNG codec and scaler to compare with.
#pragma once

#include <cmath>
#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include "app/icon/rgba_image.h"
#include "support/command.h"
#include "support/temp_dir.h"

namespace sonivera::testing {

// Gradients, a hard-edged disc, fine waves, and (with alpha) a transparent
// band and a half-transparent one.
inline RgbaImage picture_pattern(int width, int height, bool alpha) {
  RgbaImage image{width, height, std::vector<uint8_t>(static_cast<size_t>(width) * height * 4)};
  for (int y = 0; y < height; ++y)
    for (int x = 0; x < width; ++x) {
      uint8_t* p = &image.rgba[(static_cast<size_t>(y) * width + x) * 4];
      const double dx = x - width * 0.6, dy = y - height * 0.4;
      const bool disc = dx * dx + dy * dy < (width * width) / 16.0;
      p[0] = disc ? 250 : static_cast<uint8_t>(x * 255 / std::max(width - 1, 1));
      p[1] = disc ? 20 : static_cast<uint8_t>(y * 255 / std::max(height - 1, 1));
      p[2] = static_cast<uint8_t>(std::lround(128 + 100 * std::sin(x * 0.3) * std::cos(y * 0.2)));
      p[3] = !alpha ? 255 : x < width / 5 ? 0 : y < height / 4 ? 128 : 255;
    }
  return image;
}

// The picture as ffmpeg reads raw RGBA: "-f rawvideo -pix_fmt rgba -s WxH".
inline std::filesystem::path write_raw(const RgbaImage& image, const std::filesystem::path& path) {
  write_text(path, std::string(image.rgba.begin(), image.rgba.end()));
  return path;
}

inline std::vector<std::string> raw_input(const RgbaImage& image, const std::filesystem::path& raw) {
  return {"-f", "rawvideo",  "-pix_fmt", "rgba", "-s", std::to_string(image.width) + "x" + std::to_string(image.height),
          "-i", raw.string()};
}

// The picture encoded by ffmpeg as a PNG of the pixel format (rgba, rgb24,
// gray, pal8, ya8…).
inline std::optional<std::vector<uint8_t>> ffmpeg_png(const RgbaImage& image, const std::string& pix_fmt,
                                                      const TempDir& dir) {
  const auto raw = write_raw(image, dir / "picture.rgba");
  const auto png = dir / ("picture-" + pix_fmt + ".png");
  std::vector<std::string> args{"ffmpeg", "-nostdin", "-v", "error", "-y"};
  for (auto& a : raw_input(image, raw)) args.push_back(a);
  for (const char* a : {"-frames:v", "1", "-pix_fmt"}) args.push_back(a);
  args.push_back(pix_fmt);
  args.push_back(png.string());
  if (!run_command(args)) return std::nullopt;
  const std::string bytes = read_text(png);
  return std::vector<uint8_t>(bytes.begin(), bytes.end());
}

// A file ffmpeg decodes (or scales) to raw RGBA of the given size.
inline std::optional<RgbaImage> ffmpeg_rgba(std::vector<std::string> input, int width, int height,
                                            const std::vector<std::string>& filters = {}) {
  std::vector<std::string> args{"ffmpeg", "-nostdin", "-v", "error"};
  args.insert(args.end(), input.begin(), input.end());
  args.insert(args.end(), filters.begin(), filters.end());
  for (const char* a : {"-frames:v", "1", "-f", "rawvideo", "-pix_fmt", "rgba", "-"}) args.push_back(a);
  auto out = run_command(args);
  if (!out || out->size() != static_cast<size_t>(width) * height * 4) return std::nullopt;
  return RgbaImage{width, height, std::vector<uint8_t>(out->begin(), out->end())};
}

// The largest difference of one channel between two pictures of one size.
inline int largest_difference(const RgbaImage& a, const RgbaImage& b) {
  int most = 0;
  for (size_t i = 0; i < a.rgba.size() && i < b.rgba.size(); ++i)
    most = std::max(most, std::abs(int(a.rgba[i]) - int(b.rgba[i])));
  return most;
}

}  // namespace sonivera::testing
