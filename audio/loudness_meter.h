// The BS.1770 meter behind the loudness map: K-weighting, the momentary
// energy of the 400 ms ending at each 100 ms block, and each block's larger
// of sample peak and 4× true peak. Its filter coefficients, interpolation
// taps and channel weights are those of the reference meter (libebur128);
// the tests hold the two side by side. The loudness pass and the fused
// analysis both measure through it.
//
//   auto meter = LoudnessMeter::create(channels, rate);
//   if (!meter) return std::move(meter).error();
//   while (... next chunk ...) meter->push(chunk);  // interleaved whole frames
//   meter->finish();                                // the last, shorter block
//   LoudnessMap map = std::move(*meter).take();
//
// Blocks count from the first frame pushed, and the result depends only on
// the frames, never on how they were chunked.
#pragma once

#include <cstdint>
#include <memory>
#include <span>

#include "core/error.h"
#include "core/loudness_map.h"

namespace sonivera {

// Frames per loudness block at a sample rate: max(1, rate / 10).
inline uint64_t loudness_hop(uint32_t sample_rate) { return sample_rate / 10 > 0 ? sample_rate / 10 : 1; }

class LoudnessMeter {
 public:
  // Any channel count; fails for a rate the reference meter refuses
  // (below 16 Hz or above 2,822,400 Hz).
  static Result<LoudnessMeter> create(uint16_t channels, uint32_t sample_rate);
  LoudnessMeter(LoudnessMeter&&) noexcept;
  LoudnessMeter& operator=(LoudnessMeter&&) noexcept;
  ~LoudnessMeter();

  // Interleaved samples; a trailing partial frame is ignored.
  void push(std::span<const float> samples);
  // Closes the block still filling, if it holds any frame.
  void finish();

  // The blocks closed so far.
  const LoudnessMap& map() const;
  LoudnessMap take() &&;

  struct State;

 private:
  explicit LoudnessMeter(std::unique_ptr<State> state);
  std::unique_ptr<State> state_;
};

}  // namespace sonivera
