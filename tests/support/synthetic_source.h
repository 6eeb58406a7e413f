// An AudioSource computed from a formula, for encoder and writer tests:
// any channel count, rate and chunk size, and optional faults (a read error
// from a given frame on).
#pragma once

#include <cmath>
#include <functional>
#include <numbers>
#include <optional>
#include <string>

#include "audio/audio_source.h"

namespace sonivera::testing {

using SampleFn = std::function<float(uint64_t frame, uint16_t channel)>;

class SyntheticSource final : public AudioSource {
 public:
  SyntheticSource(uint16_t channels, uint32_t rate, uint64_t frames, SampleFn sample, uint64_t chunk_frames = 1152)
      : channels_(channels), rate_(rate), frames_(frames), sample_(std::move(sample)), chunk_(chunk_frames) {}

  // Reads that start at or after `frame` fail with `message`.
  void fail_from(uint64_t frame, std::string message = "synthetic read failure") {
    fail_from_ = frame;
    fail_message_ = std::move(message);
  }

  uint16_t channels() const override { return channels_; }
  uint32_t sample_rate() const override { return rate_; }
  Status seek(uint64_t frame) override {
    pos_ = std::min(frame, frames_);
    return {};
  }
  Result<bool> read(std::vector<float>& buffer) override {
    if (fail_from_ && pos_ >= *fail_from_) return Error(fail_message_);
    uint64_t n = std::min(chunk_, frames_ - pos_);
    if (n == 0) return false;
    for (uint64_t f = pos_; f < pos_ + n; ++f)
      for (uint16_t c = 0; c < channels_; ++c) buffer.push_back(sample_(f, c));
    pos_ += n;
    return true;
  }

  // The samples of frames [start, end), interleaved.
  std::vector<float> samples(uint64_t start, uint64_t end) const {
    std::vector<float> out;
    for (uint64_t f = start; f < end; ++f)
      for (uint16_t c = 0; c < channels_; ++c) out.push_back(sample_(f, c));
    return out;
  }

 private:
  uint16_t channels_;
  uint32_t rate_;
  uint64_t frames_;
  SampleFn sample_;
  uint64_t chunk_;
  uint64_t pos_ = 0;
  std::optional<uint64_t> fail_from_;
  std::string fail_message_;
};

// A sine of `hz` at `amplitude`, each channel a little higher than the last
// so that channels can be told apart.
inline SampleFn sine(double hz, uint32_t rate, float amplitude = 0.5f) {
  return [=](uint64_t frame, uint16_t channel) {
    double f = hz * (1.0 + 0.25 * channel);
    return amplitude * static_cast<float>(std::sin(2 * std::numbers::pi * f * static_cast<double>(frame) / rate));
  };
}

// A sawtooth from -1 to just below 1 over `period` frames, offset per channel.
inline SampleFn ramp(uint64_t period = 65536) {
  return [=](uint64_t frame, uint16_t channel) {
    uint64_t k = (frame + channel * 1000) % period;
    return static_cast<float>(-1.0 + 2.0 * static_cast<double>(k) / static_cast<double>(period));
  };
}

}  // namespace sonivera::testing
