// The one interface of every decoded input: interleaved 32-bit float frames
// at the recording's own rate, with exact frame positions. Also the callback
// types of long operations, and the two sources that decode nothing: the
// silence that stands in for a video without sound, and the A/B excerpt.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <span>
#include <vector>

#include "core/error.h"
#include "core/saturate.h"

namespace sonivera {

class AudioSource {
 public:
  virtual ~AudioSource() = default;

  virtual uint16_t channels() const = 0;
  virtual uint32_t sample_rate() const = 0;
  // After success the next read starts at `frame`; at or past the end it
  // reports the end.
  virtual Status seek(uint64_t frame) = 0;
  // Appends at least one whole frame and returns true, or appends nothing and
  // returns false at the end. Never clears the buffer.
  virtual Result<bool> read(std::vector<float>& buffer) = 0;
};

// Reports the fraction of the work done, 0 to 1.
using ProgressFn = std::function<void(float)>;
// True when the work must stop. Long calls ask it between chunks and then
// return Error::cancelled() promptly, leaving no partial output behind.
using CancelCheck = std::function<bool()>;

// True when `cancel` is set and says stop.
inline bool stop_requested(const CancelCheck& cancel) { return cancel && cancel(); }

// Silence for a video without a sound track: 1 channel at 48000 Hz.
class SilentSource final : public AudioSource {
 public:
  static constexpr uint32_t kRate = 48000;
  explicit SilentSource(uint64_t total) : total_(total) {}

  uint16_t channels() const override { return 1; }
  uint32_t sample_rate() const override { return kRate; }
  Status seek(uint64_t frame) override;
  Result<bool> read(std::vector<float>& buffer) override;

 private:
  uint64_t total_;
  uint64_t pos_ = 0;
};

// The decoded A/B excerpt as a source in the recording's frames: silence
// before `start`, the excerpt, then the end.
class PreviewSource final : public AudioSource {
 public:
  PreviewSource(std::shared_ptr<const std::vector<float>> samples, uint16_t channels, uint64_t start,
                uint32_t sample_rate);

  uint16_t channels() const override { return channels_; }
  uint32_t sample_rate() const override { return sample_rate_; }
  Status seek(uint64_t frame) override;
  Result<bool> read(std::vector<float>& buffer) override;

 private:
  std::shared_ptr<const std::vector<float>> samples_;
  uint16_t channels_;
  uint64_t start_;
  uint64_t pos_;
  uint32_t sample_rate_;
};

// Frames delivered per read by the sources that decode nothing.
inline constexpr uint64_t kChunkFrames = 4096;
// Room a reader's sample buffer starts with.
inline constexpr size_t kReadSamples = 8192;

// Reads exactly `frames` frames from a source's current position, a chunk
// at a time, never past them. A source that ends first fails with "the
// recording ended N samples early" (N the frames missing). Every writer of
// a frame range reads through it:
//
//   if (auto st = source.seek(start); !st) return st;
//   RangeReader range(source, end - start);
//   while (true) {
//     auto chunk = range.next();  // interleaved whole frames
//     if (!chunk) return std::move(chunk).error();
//     if (chunk->empty()) break;  // all the frames were read
//     ... write *chunk ...
//   }
class RangeReader {
 public:
  RangeReader(AudioSource& source, uint64_t frames);

  // The next chunk, valid until the next call; empty once all was read.
  Result<std::span<const float>> next();

 private:
  AudioSource& source_;
  uint64_t channels_;
  uint64_t remaining_;  // samples
  std::vector<float> buffer_;
};

// The source of a long call, watched: the cancel check is asked before
// every read (which then fails with Error::cancelled()), and the frames
// read so far, after `done_before`, are reported as a fraction of
// `total_frames` in steps of at least 0.001. Borrows the inner source.
class WatchedSource final : public AudioSource {
 public:
  WatchedSource(AudioSource& inner, uint64_t total_frames, ProgressFn progress, CancelCheck cancel);

  uint16_t channels() const override { return inner_.channels(); }
  uint32_t sample_rate() const override { return inner_.sample_rate(); }
  Status seek(uint64_t frame) override { return inner_.seek(frame); }
  Result<bool> read(std::vector<float>& buffer) override;

  // Where the count starts again (the frames of the tracks before).
  void set_done(uint64_t frames) { done_ = frames; }

 private:
  AudioSource& inner_;
  uint64_t total_;
  ProgressFn progress_;
  CancelCheck cancel_;
  uint64_t done_ = 0;
  float reported_ = -1.0f;
};

}  // namespace sonivera
