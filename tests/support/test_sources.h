// In-memory audio for tests: sample generators and a source over a sample
// list that can be told to fail.
#pragma once

#include <cmath>
#include <cstdint>
#include <memory>
#include <numbers>
#include <vector>

#include "audio/audio_source.h"

namespace sonivera::testing {

// `frames` frames of a sine of `amplitude` (peak) on every channel.
inline std::vector<float> sine(uint64_t frames, uint16_t channels, uint32_t rate, double hz, double amplitude) {
  std::vector<float> out;
  out.reserve(frames * channels);
  for (uint64_t i = 0; i < frames; ++i) {
    float v = static_cast<float>(amplitude * std::sin(2 * std::numbers::pi * hz * static_cast<double>(i) / rate));
    for (uint16_t c = 0; c < channels; ++c) out.push_back(v);
  }
  return out;
}

// Delivers `samples` in chunks of `chunk_frames`; with `fail_after` set,
// the read after that many chunks fails.
class VectorSource final : public AudioSource {
 public:
  VectorSource(std::vector<float> samples, uint16_t channels, uint32_t rate, uint64_t chunk_frames = 1152,
               int fail_after = -1)
      : samples_(std::move(samples)), channels_(channels), rate_(rate), chunk_(chunk_frames), fail_after_(fail_after) {}

  uint16_t channels() const override { return channels_; }
  uint32_t sample_rate() const override { return rate_; }
  Status seek(uint64_t frame) override {
    pos_ = std::min<uint64_t>(frame * channels_, samples_.size());
    return {};
  }
  Result<bool> read(std::vector<float>& buffer) override {
    if (fail_after_ >= 0 && reads_ == fail_after_) return Error("read failed on purpose");
    ++reads_;
    if (pos_ >= samples_.size()) return false;
    uint64_t n = std::min<uint64_t>(chunk_ * channels_, samples_.size() - pos_);
    buffer.insert(buffer.end(), samples_.begin() + static_cast<std::ptrdiff_t>(pos_),
                  samples_.begin() + static_cast<std::ptrdiff_t>(pos_ + n));
    pos_ += n;
    return true;
  }

 private:
  std::vector<float> samples_;
  uint16_t channels_;
  uint32_t rate_;
  uint64_t chunk_;
  int fail_after_;
  int reads_ = 0;
  uint64_t pos_ = 0;
};

}  // namespace sonivera::testing
