#include "audio/peaks.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <limits>

#include "core/saturate.h"

namespace sonivera {
namespace {

constexpr float kFloatMax = std::numeric_limits<float>::max();

int16_t quantise(float x) { return saturate_cast<int16_t>(std::clamp(x, -1.0f, 1.0f) * 32767.0f); }

}  // namespace

ScanAccumulator::ScanAccumulator(uint16_t channels, uint64_t hop, uint64_t first_frame)
    : channels_(channels > 0 ? channels : 1),
      hop_(hop > 0 ? hop : 1),
      bucket_min_(kFloatMax),
      bucket_max_(-kFloatMax) {
  block_count_ = first_frame % hop_;
  head_open_ = block_count_ != 0;
}

// Frames to the next bucket or block boundary: the run summed as one.
uint64_t ScanAccumulator::run_frames() const {
  return std::min(kBucketFrames - bucket_count_, hop_ - block_count_);
}

void ScanAccumulator::push(std::span<const float> samples) {
  uint64_t frames = samples.size() / channels_;
  const float* p = samples.data();
  if (!pending_.empty()) {
    const uint64_t have = pending_.size() / channels_;
    const uint64_t take = std::min(frames, run_frames() - have);
    pending_.insert(pending_.end(), p, p + take * channels_);
    p += take * channels_;
    frames -= take;
    if (have + take < run_frames()) return;
    add_run(pending_.data(), have + take);
    pending_.clear();
  }
  while (frames > 0) {
    const uint64_t run = run_frames();
    if (frames < run) {
      pending_.assign(p, p + frames * channels_);
      return;
    }
    add_run(p, run);
    p += run * channels_;
    frames -= run;
  }
}

void ScanAccumulator::add_run(const float* p, uint64_t frames) {
  const double sum = add_frames(p, frames);
  if (head_open_) {
    head_runs_.push_back(sum);
  } else {
    block_sum_ += sum;
  }
  bucket_count_ += frames;
  block_count_ += frames;
  if (bucket_count_ == kBucketFrames) close_bucket();
  if (block_count_ == hop_) {
    if (head_open_) {
      head_open_ = false;
      head_closed_ = true;
      block_count_ = 0;
    } else {
      close_block();
    }
  }
}

void ScanAccumulator::join(ScanAccumulator&& next) {
  if (next.head_open_ || next.head_closed_) {
    // This one's open block is the first part of next's first block.
    for (double sum : next.head_runs_) block_sum_ += sum;
    if (next.head_closed_) {
      block_count_ = hop_;
      close_block();
      block_sum_ = next.block_sum_;
    }
  } else {
    block_sum_ = next.block_sum_;
  }
  block_count_ = next.block_count_;
  base_.insert(base_.end(), next.base_.begin(), next.base_.end());
  levels_.insert(levels_.end(), next.levels_.begin(), next.levels_.end());
  bucket_count_ = next.bucket_count_;
  bucket_min_ = next.bucket_min_;
  bucket_max_ = next.bucket_max_;
  pending_ = std::move(next.pending_);
}

namespace {

// Four samples at a time through the compiler's vector types: this loop sees
// every decoded sample of every scan.
using F4 = float __attribute__((vector_size(16)));
using D2 = double __attribute__((vector_size(16)));

F4 load4(const float* p) {
  F4 v;
  std::memcpy(&v, p, sizeof v);
  return v;
}
F4 splat(float x) { return F4{x, x, x, x}; }

// Running extremes and square sums. Comparisons with NaN are false, so NaN
// samples leave the extremes alone; a NaN square makes its block's sum NaN,
// which the level's floor turns into -180 dBFS.
struct Running {
  F4 lo, hi;
  D2 sum = {0, 0};

  Running(float lo0, float hi0) : lo(splat(lo0)), hi(splat(hi0)) {}
  void extremes(F4 x) {
    lo = x < lo ? x : lo;
    hi = x > hi ? x : hi;
  }
  // Adds four per-frame mean squares.
  void add(F4 frame_means) {
    sum += __builtin_convertvector(__builtin_shufflevector(frame_means, frame_means, 0, 1), D2);
    sum += __builtin_convertvector(__builtin_shufflevector(frame_means, frame_means, 2, 3), D2);
  }
  float min() const { return std::min(std::min(lo[0], lo[1]), std::min(lo[2], lo[3])); }
  float max() const { return std::max(std::max(hi[0], hi[1]), std::max(hi[2], hi[3])); }
  double total() const { return sum[0] + sum[1]; }
};

}  // namespace

// The extremes go into the bucket's; the sum of the frames' mean squares is
// returned.
double ScanAccumulator::add_frames(const float* p, uint64_t frames) {
  Running r(bucket_min_, bucket_max_);
  double tail = 0;
  uint64_t i = 0;
  // A lone sample updates the extremes through lane 0 of a vector.
  auto one = [&](float x) { r.extremes(F4{x, x, x, x}); };
  if (channels_ == 1) {
    for (; i + 4 <= frames; i += 4) {
      F4 v = load4(p + i);
      r.extremes(v);
      r.add(v * v);
    }
    for (; i < frames; ++i) {
      one(p[i]);
      tail += p[i] * p[i];
    }
  } else if (channels_ == 2) {
    for (; i + 4 <= frames; i += 4) {
      F4 v0 = load4(p + 2 * i), v1 = load4(p + 2 * i + 4);  // a0 b0 a1 b1, a2 b2 a3 b3
      r.extremes(v0);
      r.extremes(v1);
      F4 s0 = v0 * v0, s1 = v1 * v1;
      F4 pairs = __builtin_shufflevector(s0, s1, 0, 2, 4, 6) + __builtin_shufflevector(s0, s1, 1, 3, 5, 7);
      r.add(pairs / 2.0f);
    }
    for (; i < frames; ++i) {
      float a = p[2 * i], b = p[2 * i + 1];
      one(a);
      one(b);
      tail += (a * a + b * b) / 2.0f;
    }
  } else {
    const float n = static_cast<float>(channels_);
    for (; i < frames; ++i) {
      const float* f = p + i * channels_;
      float sq = 0;
      for (uint16_t c = 0; c < channels_; ++c) {
        one(f[c]);
        sq += f[c] * f[c];
      }
      tail += sq / n;
    }
  }
  bucket_min_ = r.min();
  bucket_max_ = r.max();
  return r.total() + tail;
}

void ScanAccumulator::close_bucket() {
  base_.push_back({quantise(bucket_min_), quantise(bucket_max_)});
  bucket_min_ = kFloatMax;
  bucket_max_ = -kFloatMax;
  bucket_count_ = 0;
}

void ScanAccumulator::close_block() {
  double rms = std::sqrt(block_sum_ / static_cast<double>(block_count_));
  // The amplitude floor makes -180 dBFS the lowest level; fmax also turns a
  // NaN sum (a NaN sample in the block) into that floor.
  levels_.push_back(static_cast<float>(20.0 * std::log10(std::fmax(rms, 1e-9))));
  block_sum_ = 0;
  block_count_ = 0;
}

std::pair<PeakPyramid, Loudness> ScanAccumulator::finish() && {
  if (!pending_.empty()) add_run(pending_.data(), pending_.size() / channels_);
  if (head_open_) {
    // Nothing came before to join: the block is only what was pushed.
    for (double sum : head_runs_) block_sum_ += sum;
    head_open_ = false;
  }
  if (bucket_count_ > 0) close_bucket();
  if (block_count_ > 0) close_block();
  return {build_pyramid(std::move(base_)), Loudness{hop_, std::move(levels_)}};
}

PeakPyramid build_pyramid(PeakLevel base) {
  PeakPyramid pyramid;
  pyramid.levels.reserve(kPyramidLevels);
  pyramid.levels.push_back(std::move(base));
  while (pyramid.levels.size() < kPyramidLevels) {
    pyramid.levels.push_back(reduce_level(pyramid.levels.back(), kLevelFactor));
  }
  return pyramid;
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
