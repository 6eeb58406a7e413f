#include "audio/audio_source.h"

#include <algorithm>
#include <cassert>

namespace sonivera {

Status SilentSource::seek(uint64_t frame) {
  pos_ = std::min(frame, total_);
  return {};
}

Result<bool> SilentSource::read(std::vector<float>& buffer) {
  uint64_t n = std::min(total_ - pos_, kChunkFrames);
  if (n == 0) return false;
  buffer.insert(buffer.end(), n, 0.0f);
  pos_ += n;
  return true;
}

PreviewSource::PreviewSource(std::shared_ptr<const std::vector<float>> samples, uint16_t channels,
                             uint64_t start, uint32_t sample_rate)
    : samples_(std::move(samples)), channels_(channels), start_(start), pos_(start), sample_rate_(sample_rate) {
  assert(channels_ > 0);
}

Status PreviewSource::seek(uint64_t frame) {
  pos_ = frame;
  return {};
}

Result<bool> PreviewSource::read(std::vector<float>& buffer) {
  const uint64_t frames = samples_->size() / channels_;  // a trailing partial frame is ignored
  const uint64_t end = saturating_add(start_, frames);
  if (pos_ >= end) return false;
  uint64_t n;
  if (pos_ < start_) {
    n = std::min(start_ - pos_, kChunkFrames);
    buffer.insert(buffer.end(), n * channels_, 0.0f);
  } else {
    n = std::min(end - pos_, kChunkFrames);
    auto first = samples_->begin() + static_cast<std::ptrdiff_t>((pos_ - start_) * channels_);
    buffer.insert(buffer.end(), first, first + static_cast<std::ptrdiff_t>(n * channels_));
  }
  pos_ += n;
  return true;
}

}  // namespace sonivera
