// FLAC encoding of a frame range of a source into the complete bytes of a
// FLAC file in memory: 16- or 24-bit samples, fixed encoder settings, our
// own VORBIS_COMMENT block, and a STREAMINFO whose minimum block size reads
// like its maximum. Used for exported FLAC tracks.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "audio/audio_source.h"
#include "core/error.h"

namespace sonivera {

// Encodes the frames [start, end) of `source` with `bits` (16 or 24) bits
// per sample and the given "KEY=value" comments, in their order.
Result<std::vector<uint8_t>> encode_flac(AudioSource& source, uint64_t start, uint64_t end, unsigned bits,
                                         const std::vector<std::string>& comments);

// A float sample as a `bits`-bit integer: scaled by 2^(bits-1), rounded
// half away from zero, clamped to the integer range; NaN gives 0.
int32_t to_flac_sample(float x, unsigned bits);

// Gathers the blocks handed to the encoder from a source. A read error, or
// the source ending early, goes into `error` (replacing an earlier one) and
// ends the block being gathered.
struct FlacSampleSource {
  FlacSampleSource(AudioSource& source, std::optional<Error>& error, unsigned bits, uint64_t remaining);

  // Fills `ints` with up to `frames` interleaved frames; returns how many
  // (0 at the end).
  size_t fill_block(size_t frames);

  std::vector<float> floats;  // the last chunk read, interleaved
  std::vector<int32_t> ints;  // the block being gathered
  AudioSource& source;
  std::optional<Error>& error;
  unsigned bits;
  uint64_t remaining;  // samples, not frames, still to take
  size_t position = 0;  // read position in floats
};

}  // namespace sonivera
