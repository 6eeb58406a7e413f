// FLAC encoding of a frame range of a source, streamed into a byte sink as a
// complete FLAC file: 16- or 24-bit samples, fixed encoder settings, our
// own VORBIS_COMMENT block, and a STREAMINFO whose minimum block size reads
// like its maximum, patched in at the end. Memory stays flat however long
// the track. Used for exported FLAC tracks.
#pragma once

#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <vector>

#include "audio/audio_source.h"
#include "audio/output_file.h"
#include "core/error.h"

namespace sonivera {

// Encodes the frames [start, end) of `source` with `bits` (16 or 24) bits
// per sample and the given "KEY=value" comments, in their order, into
// `sink` from its current position. On failure the sink holds a partial
// stream, which the caller discards.
Status encode_flac(AudioSource& source, uint64_t start, uint64_t end, unsigned bits,
                   const std::vector<std::string>& comments, ByteSink& sink);

// A float sample as a `bits`-bit integer (bits up to 24): scaled by 2^(bits-1), rounded
// half away from zero, clamped to the integer range; NaN gives 0.
int32_t to_flac_sample(float x, unsigned bits);

// Gathers the blocks handed to the encoder from `frames` frames of a
// source. A read error, or the source ending early, goes into `error`
// (replacing an earlier one) and ends the block being gathered.
struct FlacSampleSource {
  FlacSampleSource(AudioSource& source, std::optional<Error>& error, unsigned bits, uint64_t frames);

  // Fills `ints` with up to `frames` interleaved frames; returns how many
  // (0 at the end).
  size_t fill_block(size_t frames);

  std::vector<int32_t> ints;  // the block being gathered
  RangeReader range;
  std::span<const float> pending;  // read but not yet gathered
  std::optional<Error>& error;
  unsigned bits;
  size_t channels;
};

}  // namespace sonivera
