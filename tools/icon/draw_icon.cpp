// Draws the application's icon at build time and writes it as a C++ source
// that embeds the PNG: a dark rounded square holding a waveform in two
// tracks, parted by a split marker. Shapes are signed distance fields, so
// every edge is smoothed over one pixel without supersampling.
//
//   sonivera_draw_icon OUT.cpp [OUT.png]
#include <png.h>

#include <algorithm>
#include <array>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <string>
#include <vector>

namespace {

// The positions and sizes in draw are written in pixels for this side, with 512 as the centre, so
// they have to change together with it.
constexpr int kSide = 1024;

struct Colour {
  double r, g, b;  // 0..1
};

// A t of 0 gives a and 1 gives b. It is not clamped here, so callers keep it in that range.
Colour mix(Colour a, Colour b, double t) {
  return {a.r + (b.r - a.r) * t, a.g + (b.g - a.g) * t, a.b + (b.b - a.b) * t};
}

Colour hex(uint32_t rgb) { return {((rgb >> 16) & 255) / 255.0, ((rgb >> 8) & 255) / 255.0, (rgb & 255) / 255.0}; }

// Distance to a rounded box centred at (cx, cy) with half sizes (hx, hy).
double rounded_box(double x, double y, double cx, double cy, double hx, double hy, double radius) {
  // Measured from an inner box that is smaller by the radius on every side; a positive value lies
  // beyond it on that axis. At the right edge of the tile (x 960, y 512) qx is 448 - 448 + 196 =
  // 196 and qy is -252.
  const double qx = std::abs(x - cx) - hx + radius;
  const double qy = std::abs(y - cy) - hy + radius;
  const double outside = std::hypot(std::max(qx, 0.0), std::max(qy, 0.0));
  // Negative inside, zero on the edge, positive outside. The min term counts only when both values
  // are negative. The edge point above gives 196 + 0 - 196 = 0, and the tile's centre gives 0 -
  // 252 - 196 = -448.
  return outside + std::min(std::max(qx, qy), 0.0) - radius;
}

double circle(double x, double y, double cx, double cy, double radius) { return std::hypot(x - cx, y - cy) - radius; }

// Turns a distance in pixels into opacity: 1 from half a pixel inside, 0.5 on the edge, 0 from
// half a pixel outside.
double coverage(double distance) { return std::clamp(0.5 - distance, 0.0, 1.0); }

// Premultiplied RGBA, painted back to front.
struct Canvas {
  // Row by row from the top, starting as all zeros, which is fully transparent.
  std::vector<std::array<double, 4>> pixels = std::vector<std::array<double, 4>>(kSide * kSide);
  void paint(int x, int y, Colour c, double alpha) {
    auto& p = pixels[static_cast<size_t>(y) * kSide + x];
    // Takes a straight colour and multiplies it by alpha here, then lets what lies beneath show
    // through by 1 - alpha. Callers must therefore not premultiply.
    p = {c.r * alpha + p[0] * (1 - alpha), c.g * alpha + p[1] * (1 - alpha), c.b * alpha + p[2] * (1 - alpha),
         alpha + p[3] * (1 - alpha)};
  }
};

struct Bar {
  double x;       // centre
  double height;  // half height
};

std::vector<Bar> waveform() {
  // Two tracks of loud and soft passages, with a silence between them
  // where the split goes (the bar of height 0).
  const double heights[] = {70, 130, 210, 160, 250, 190, 120, 40, 0, 40, 150, 230, 180, 260, 140, 90};
  std::vector<Bar> bars;
  const int count = static_cast<int>(std::size(heights));
  const double step = 44.0;
  // Centres the row: with 16 bars the first stands at 512 - 44 * 7.5 = 182 and the last at 842.
  // The silent bar, index 8, would stand at 182 + 352 = 534, which is where draw puts the split.
  const double first = kSide / 2.0 - step * (count - 1) / 2.0;
  for (int i = 0; i < count; ++i)
    if (heights[i] > 0) bars.push_back({first + step * i, heights[i]});
  return bars;
}

void draw(Canvas& canvas) {
  const Colour top = hex(0x2a2a31), bottom = hex(0x18181b);
  const Colour left = hex(0x2dd4bf), right = hex(0x6ea8fe), marker = hex(0xfbbf24);
  const auto bars = waveform();
  // In the silence, where the missing bar would stand.
  const double split_x = kSide / 2.0 + 22.0;
  for (int y = 0; y < kSide; ++y)
    for (int x = 0; x < kSide; ++x) {
      // Samples at the middle of the pixel.
      const double px = x + 0.5, py = y + 0.5;
      const double tile = coverage(rounded_box(px, py, 512, 512, 448, 448, 196));
      // Leaves the corners transparent and skips the loop over the bars for them.
      if (tile <= 0) continue;
      canvas.paint(x, y, mix(top, bottom, py / kSide), tile);
      double wave = 0;
      // The maximum joins the bars into one shape, so the wave is painted once per pixel.
      for (const Bar& bar : bars) wave = std::max(wave, coverage(rounded_box(px, py, bar.x, 512, 15, bar.height, 15)));
      // The gradient runs from x 150 to 874 and is clamped beyond. Multiplying by tile keeps the
      // wave inside the rounded square.
      if (wave > 0) canvas.paint(x, y, mix(left, right, std::clamp((px - 150) / 724, 0.0, 1.0)), wave * tile);
      const double line = coverage(rounded_box(px, py, split_x, 530, 6, 230, 6));
      const double knob = coverage(circle(px, py, split_x, 282, 30));
      // The line spans y 300 to 760 and the knob 252 to 312. Taking the maximum merges them
      // without painting the overlap twice.
      const double split = std::max(line, knob);
      if (split > 0) canvas.paint(x, y, marker, split * tile);
    }
}

bool write_png(const Canvas& canvas, std::vector<uint8_t>& png) {
  std::vector<uint8_t> rgba(static_cast<size_t>(kSide) * kSide * 4);
  for (size_t i = 0; i < canvas.pixels.size(); ++i) {
    const auto& p = canvas.pixels[i];
    const double a = p[3];
    for (int c = 0; c < 3; ++c) {
      // PNG stores straight alpha, so the premultiplied colour is divided back: 0.25 at alpha 0.5
      // becomes 0.5, stored as 128. Transparent pixels would divide by zero and get 0 instead.
      const double straight = a > 0 ? p[c] / a : 0.0;
      rgba[i * 4 + c] = static_cast<uint8_t>(std::lround(std::clamp(straight, 0.0, 1.0) * 255));
    }
    rgba[i * 4 + 3] = static_cast<uint8_t>(std::lround(std::clamp(a, 0.0, 1.0) * 255));
  }
  png_image image{};
  image.version = PNG_IMAGE_VERSION;
  image.width = kSide;
  image.height = kSide;
  image.format = PNG_FORMAT_RGBA;
  png_alloc_size_t size = 0;
  // With no buffer, libpng only reports the size needed. The second call fills the buffer and sets
  // size to the bytes written, to which the vector is then cut.
  if (!png_image_write_to_memory(&image, nullptr, &size, 0, rgba.data(), 0, nullptr)) return false;
  png.resize(size);
  if (!png_image_write_to_memory(&image, png.data(), &size, 0, rgba.data(), 0, nullptr)) return false;
  png.resize(size);
  return true;
}

bool write_source(const std::vector<uint8_t>& png, const char* path) {
  std::FILE* out = std::fopen(path, "wb");
  if (!out) return false;
  std::fputs(
      "// Drawn at build time by tools/icon/draw_icon.cpp.\n#include \"app/icon/window_icon.h\"\n\n"
      "namespace sonivera {\nnamespace {\n\nconst uint8_t kIconPng[] = {\n",
      out);
  // One decimal number per byte, with a line break after every 24. The comma after the last one is
  // allowed in a C++ initialiser.
  for (size_t i = 0; i < png.size(); ++i) std::fprintf(out, "%u,%s", png[i], i % 24 == 23 ? "\n" : "");
  std::fputs(
      "\n};\n\n}  // namespace\n\nstd::span<const uint8_t> embedded_icon_png() { return kIconPng; }\n\n"
      "}  // namespace sonivera\n",
      out);
  return std::fclose(out) == 0;
}

}  // namespace

int main(int argc, char** argv) {
  // Exits with 2 for wrong usage and 1 when encoding or writing fails, so a build step can stop on
  // either.
  if (argc < 2) {
    std::fprintf(stderr, "usage: sonivera_draw_icon OUT.cpp [OUT.png]\n");
    return 2;
  }
  Canvas canvas;
  draw(canvas);
  std::vector<uint8_t> png;
  if (!write_png(canvas, png)) {
    std::fprintf(stderr, "sonivera_draw_icon: encoding the PNG failed\n");
    return 1;
  }
  if (!write_source(png, argv[1])) {
    std::fprintf(stderr, "sonivera_draw_icon: cannot write %s\n", argv[1]);
    return 1;
  }
  if (argc > 2) {
    std::FILE* out = std::fopen(argv[2], "wb");
    // Evaluated left to right, so nothing is written to a null file. Closing comes last because it
    // flushes what is still buffered.
    if (!out || std::fwrite(png.data(), 1, png.size(), out) != png.size() || std::fclose(out) != 0) {
      std::fprintf(stderr, "sonivera_draw_icon: cannot write %s\n", argv[2]);
      return 1;
    }
  }
  return 0;
}
