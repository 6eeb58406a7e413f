/*
 * Silence and the excerpt are produced on demand from a frame position that seek sets and read
 * advances. Two wrappers pull from a source they only borrow, so it must outlive them. One cuts
 * the chunks to an exact range in its own buffer; the other passes data, errors and the end
 * through while counting frames.
 */
#include "audio/audio_source.h"

#include <algorithm>
#include <cassert>
#include <string>

namespace sonivera {

Status SilentSource::seek(uint64_t frame) {
  // The clamp keeps total_ - pos_ in read from wrapping below zero.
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
  // Needs no clamp: read compares the position with the end before it subtracts.
  pos_ = frame;
  return {};
}

Result<bool> PreviewSource::read(std::vector<float>& buffer) {
  const uint64_t frames = samples_->size() / channels_;  // a trailing partial frame is ignored
  const uint64_t end = saturating_add(start_, frames);
  if (pos_ >= end) return false;
  uint64_t n;
  if (pos_ < start_) {
    // Stops at start_, so no chunk mixes silence with the excerpt: with start_ 5000, reads from 0
    // give 4096 and 904 silent frames, then samples.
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

RangeReader::RangeReader(AudioSource& source, uint64_t frames)
    : source_(source),
      channels_(source.channels() > 0 ? source.channels() : 1),
      remaining_(saturating_mul(frames, channels_)) {
  buffer_.reserve(kReadSamples);
}

Result<std::span<const float>> RangeReader::next() {
  if (remaining_ == 0) return std::span<const float>();
  buffer_.clear();
  auto more = source_.read(buffer_);
  if (!more) return std::move(more).error();
  if (!*more) return Error("the recording ended " + std::to_string(remaining_ / channels_) + " samples early");
  // Samples beyond the range are dropped, but the source has already moved past them, so seek it
  // before reading on.
  const size_t n = static_cast<size_t>(std::min<uint64_t>(remaining_, buffer_.size()));
  remaining_ -= n;
  return std::span<const float>(buffer_).first(n);
}

WatchedSource::WatchedSource(AudioSource& inner, uint64_t total_frames, ProgressFn progress, CancelCheck cancel)
    : inner_(inner), total_(total_frames), progress_(std::move(progress)), cancel_(std::move(cancel)) {}

Result<bool> WatchedSource::read(std::vector<float>& buffer) {
  if (stop_requested(cancel_)) return Error::cancelled();
  const size_t before = buffer.size();
  auto more = inner_.read(buffer);
  if (!more || !*more) return more;
  // The buffer may already hold samples, so only the growth counts: 8192 new stereo samples are
  // 4096 frames.
  done_ = saturating_add(done_, (buffer.size() - before) / std::max<uint16_t>(inner_.channels(), 1));
  if (progress_ && total_ > 0) {
    // Capped: a denoiser's pre-roll reads a little more than the tracks.
    const float p = static_cast<float>(std::min(1.0, static_cast<double>(done_) / static_cast<double>(total_)));
    // reported_ starts at -1, so the first successful read reports even a tiny fraction.
    if (p - reported_ >= 0.001f) {
      reported_ = p;
      progress_(p);
    }
  }
  return more;
}

}  // namespace sonivera
