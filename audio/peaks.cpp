#include "audio/peaks.h"

#include <algorithm>
#include <cmath>
#include <limits>

#include "core/saturate.h"

namespace sonivera {
namespace {

constexpr float kFloatMax = std::numeric_limits<float>::max();

int16_t quantise(float x) { return saturate_cast<int16_t>(std::clamp(x, -1.0f, 1.0f) * 32767.0f); }

// A NaN square adds nothing, like a NaN sample adds nothing to the peaks.
inline float finite_or_zero(float sq) { return sq == sq ? sq : 0.0f; }

}  // namespace

ScanAccumulator::ScanAccumulator(uint16_t channels, uint64_t hop)
    : channels_(channels > 0 ? channels : 1),
      hop_(hop > 0 ? hop : 1),
      bucket_min_(kFloatMax),
      bucket_max_(-kFloatMax) {}

void ScanAccumulator::push(std::span<const float> samples) {
  uint64_t frames = samples.size() / channels_;
  const float* p = samples.data();
  // Work in runs that end at the next bucket or block boundary, so the inner
  // loop does nothing but arithmetic.
  while (frames > 0) {
    uint64_t run = std::min({frames, kBucketFrames - bucket_count_, hop_ - block_count_});
    add_frames(p, run);
    bucket_count_ += run;
    block_count_ += run;
    p += run * channels_;
    frames -= run;
    if (bucket_count_ == kBucketFrames) close_bucket();
    if (block_count_ == hop_) close_block();
  }
}

void ScanAccumulator::add_frames(const float* p, uint64_t frames) {
  float lo = bucket_min_, hi = bucket_max_;
  double sum = block_sum_;
  // Comparisons with NaN are false, so NaN samples leave the peaks alone.
  if (channels_ == 1) {
    for (uint64_t i = 0; i < frames; ++i) {
      float x = p[i];
      lo = x < lo ? x : lo;
      hi = x > hi ? x : hi;
      sum += finite_or_zero(x * x);
    }
  } else if (channels_ == 2) {
    for (uint64_t i = 0; i < frames; ++i) {
      float a = p[2 * i], b = p[2 * i + 1];
      lo = a < lo ? a : lo;
      hi = a > hi ? a : hi;
      lo = b < lo ? b : lo;
      hi = b > hi ? b : hi;
      sum += (finite_or_zero(a * a) + finite_or_zero(b * b)) / 2.0f;
    }
  } else {
    const float n = static_cast<float>(channels_);
    for (uint64_t i = 0; i < frames; ++i) {
      const float* f = p + i * channels_;
      float sq = 0;
      for (uint16_t c = 0; c < channels_; ++c) {
        float x = f[c];
        lo = x < lo ? x : lo;
        hi = x > hi ? x : hi;
        sq += finite_or_zero(x * x);
      }
      sum += sq / n;
    }
  }
  bucket_min_ = lo;
  bucket_max_ = hi;
  block_sum_ = sum;
}

void ScanAccumulator::close_bucket() {
  base_.push_back({quantise(bucket_min_), quantise(bucket_max_)});
  bucket_min_ = kFloatMax;
  bucket_max_ = -kFloatMax;
  bucket_count_ = 0;
}

void ScanAccumulator::close_block() {
  double rms = std::sqrt(block_sum_ / static_cast<double>(block_count_));
  // The amplitude floor makes -180 dBFS the lowest level; fmax also keeps an
  // infinite sum from turning into NaN.
  levels_.push_back(static_cast<float>(20.0 * std::log10(std::fmax(rms, 1e-9))));
  block_sum_ = 0;
  block_count_ = 0;
}

std::pair<PeakPyramid, Loudness> ScanAccumulator::finish() && {
  if (bucket_count_ > 0) close_bucket();
  if (block_count_ > 0) close_block();
  PeakPyramid pyramid;
  pyramid.levels.reserve(kPyramidLevels);
  pyramid.levels.push_back(std::move(base_));
  while (pyramid.levels.size() < kPyramidLevels) {
    pyramid.levels.push_back(reduce_level(pyramid.levels.back(), kLevelFactor));
  }
  return {std::move(pyramid), Loudness{hop_, std::move(levels_)}};
}

PeakLevel reduce_level(const PeakLevel& level, uint64_t factor) {
  if (factor == 0) factor = 1;
  PeakLevel out;
  out.reserve(level.size() / factor + 1);
  for (size_t i = 0; i < level.size(); i += factor) {
    size_t end = i + std::min<uint64_t>(factor, level.size() - i);
    PeakPair p = level[i];
    for (size_t j = i + 1; j < end; ++j) {
      p.min = std::min(p.min, level[j].min);
      p.max = std::max(p.max, level[j].max);
    }
    out.push_back(p);
  }
  return out;
}

std::vector<ColumnPeak> peak_columns(const PeakPyramid& pyramid, uint64_t start, uint64_t end, size_t columns) {
  std::vector<ColumnPeak> out(columns);
  if (start >= end || columns == 0 || pyramid.levels.empty()) return out;

  const double f = static_cast<double>(end - start) / static_cast<double>(columns);
  size_t k = pyramid.levels.size() - 1;
  auto width = [](size_t level) { return std::ldexp(static_cast<double>(kBucketFrames), 2 * static_cast<int>(level)); };
  while (k > 0 && width(k) > f) --k;
  const double b = width(k);
  const PeakLevel& level = pyramid.levels[k];
  const uint64_t len = level.size();

  for (size_t i = 0; i < columns; ++i) {
    double left = static_cast<double>(start) + static_cast<double>(i) * f;
    uint64_t first = saturate_cast<uint64_t>(std::floor(left / b));
    uint64_t last = saturate_cast<uint64_t>(std::ceil((left + f) / b));
    if (first >= len) continue;
    last = std::min(std::max(last, first + 1), len);
    int16_t lo = level[first].min, hi = level[first].max;
    for (uint64_t j = first + 1; j < last; ++j) {
      lo = std::min(lo, level[j].min);
      hi = std::max(hi, level[j].max);
    }
    out[i] = {static_cast<float>(lo) / 32767.0f, static_cast<float>(hi) / 32767.0f};
  }
  return out;
}

}  // namespace sonivera
