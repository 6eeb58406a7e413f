/*
 * Resizes an RGBA image with a Lanczos filter in two passes, first along the rows, then down the
 * columns. taps_for works out once per axis which source pixels feed each output coordinate and
 * with what weight, and the passes apply those tables. Colours are multiplied by alpha before the
 * first pass and divided by it after the second, where rounding to bytes happens.
 */
#include "app/icon/lanczos.h"

#include <algorithm>
#include <cmath>
#include <numbers>
#include <vector>

#include "core/saturate.h"

namespace sonivera {
namespace {

constexpr double kLobes = 3.0;

double sinc(double x) {
  // The limit at 0, where the division below would give NaN.
  if (x == 0.0) return 1.0;
  const double px = std::numbers::pi * x;
  return std::sin(px) / px;
}

double lanczos3(double x) { return std::abs(x) < kLobes ? sinc(x) * sinc(x / kLobes) : 0.0; }

// The taps of one output coordinate: the first source index and the
// normalised weights from there on, the indices clamped to the edge.
struct Taps {
  std::vector<int> index;
  std::vector<double> weight;
};

// Both sizes must be above zero. For 4 source and 2 target pixels, stretch is 2 and support 6;
// target 0 has its centre at 0.5, so i runs from -5 to 6, clamped into 0 to 3.
std::vector<Taps> taps_for(int source_size, int target_size) {
  const double scale = static_cast<double>(source_size) / target_size;
  const double stretch = std::max(scale, 1.0);  // shrinking widens the filter
  const double support = kLobes * stretch;
  std::vector<Taps> all(static_cast<size_t>(target_size));
  for (int x = 0; x < target_size; ++x) {
    // Pixel centres: the target's centre x + 0.5 lies at source (x + 0.5) × scale.
    const double centre = (x + 0.5) * scale - 0.5;
    const int first = static_cast<int>(std::floor(centre - support)) + 1;
    const int last = static_cast<int>(std::ceil(centre + support)) - 1;
    Taps& taps = all[static_cast<size_t>(x)];
    double sum = 0.0;
    for (int i = first; i <= last; ++i) {
      const double w = lanczos3((i - centre) / stretch);
      if (w == 0.0) continue;
      taps.index.push_back(std::clamp(i, 0, source_size - 1));
      taps.weight.push_back(w);
      sum += w;
    }
    // Weights adding up to 1 keep an even area at its value; an edge pixel listed several times
    // counts with their sum.
    for (double& w : taps.weight) w /= sum;
  }
  return all;
}

}  // namespace

RgbaImage scale_lanczos3(const RgbaImage& source, int width, int height) {
  RgbaImage out;
  // Unusable sizes, or a buffer not exactly width × height × 4 bytes, give the default image.
  if (source.width <= 0 || source.height <= 0 || width <= 0 || height <= 0) return out;
  const size_t sw = static_cast<size_t>(source.width);
  const size_t sh = static_cast<size_t>(source.height);
  if (source.rgba.size() != sw * sh * 4) return out;
  const size_t tw = static_cast<size_t>(width);
  const size_t th = static_cast<size_t>(height);

  // Premultiplied, so a colour counts by how much of it is there.
  std::vector<double> premultiplied(sw * sh * 4);
  for (size_t p = 0; p < sw * sh; ++p) {
    const double a = source.rgba[p * 4 + 3] / 255.0;
    for (size_t c = 0; c < 3; ++c) premultiplied[p * 4 + c] = source.rgba[p * 4 + c] * a;
    premultiplied[p * 4 + 3] = source.rgba[p * 4 + 3];
  }

  const auto across = taps_for(source.width, width);
  // Starts at zero because taps are summed in place; fractions and overshoot are kept for the
  // second pass.
  std::vector<double> rows(tw * sh * 4);
  for (size_t y = 0; y < sh; ++y)
    for (size_t x = 0; x < tw; ++x) {
      const Taps& taps = across[x];
      double* to = &rows[(y * tw + x) * 4];
      for (size_t k = 0; k < taps.index.size(); ++k) {
        const double* from = &premultiplied[(y * sw + static_cast<size_t>(taps.index[k])) * 4];
        for (size_t c = 0; c < 4; ++c) to[c] += from[c] * taps.weight[k];
      }
    }

  const auto down = taps_for(source.height, height);
  out.width = width;
  out.height = height;
  out.rgba.resize(tw * th * 4);
  for (size_t y = 0; y < th; ++y) {
    const Taps& taps = down[y];
    for (size_t x = 0; x < tw; ++x) {
      double sum[4] = {0, 0, 0, 0};
      for (size_t k = 0; k < taps.index.size(); ++k) {
        const double* from = &rows[(static_cast<size_t>(taps.index[k]) * tw + x) * 4];
        for (size_t c = 0; c < 4; ++c) sum[c] += from[c] * taps.weight[k];
      }
      // The lobes ring below 0 and above full at hard edges.
      const double alpha = std::clamp(sum[3], 0.0, 255.0);
      uint8_t* to = &out.rgba[(y * tw + x) * 4];
      to[3] = saturate_cast<uint8_t>(std::nearbyint(alpha));
      for (size_t c = 0; c < 3; ++c) {
        // Colour 200 at alpha 128 was premultiplied to about 100.4; 100.4 × 255 / 128 gives 200
        // again. Alpha 0 gives black instead of a division by zero.
        const double colour = alpha > 0.0 ? sum[c] * 255.0 / alpha : 0.0;
        to[c] = saturate_cast<uint8_t>(std::nearbyint(std::clamp(colour, 0.0, 255.0)));
      }
    }
  }
  return out;
}

}  // namespace sonivera
