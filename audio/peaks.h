// What the scan pass derives from the decoded samples: the five-level peak
// pyramid the waveform is drawn from, and the 50 ms RMS levels that silence
// detection reads. The accumulator is fed chunk by chunk, so the decoded
// audio is never held whole.
#pragma once

#include <cstdint>
#include <span>
#include <utility>
#include <vector>

namespace sonivera {

// Smallest and largest sample over all channels of a bucket, scaled by 32767.
struct PeakPair {
  int16_t min = 0;
  int16_t max = 0;
  bool operator==(const PeakPair&) const = default;
};

using PeakLevel = std::vector<PeakPair>;

// Level 0 has one pair per 256 frames, each further level one pair per 4
// pairs below it. A scan has 5 levels; the no-sound placeholder has none.
struct PeakPyramid {
  std::vector<PeakLevel> levels;
  bool operator==(const PeakPyramid&) const = default;
};

inline constexpr uint64_t kBucketFrames = 256;
inline constexpr uint64_t kLevelFactor = 4;
inline constexpr size_t kPyramidLevels = 5;

// One RMS level in dBFS per `hop` frames (50 ms), never below -180.
struct Loudness {
  uint64_t hop = 1;
  std::vector<float> levels;
  bool operator==(const Loudness&) const = default;
};

// Frames per 50 ms level at a sample rate: at least 1.
inline uint64_t level_hop(uint32_t sample_rate) { return sample_rate / 20 > 0 ? sample_rate / 20 : 1; }

// Accumulates the pyramid's level 0 and the levels. Its arithmetic depends
// only on where the frames lie in the recording, never on how they were
// chunked: a run of frames between two bucket or block boundaries is always
// summed as one, even when it arrives in pieces. So accumulators over
// consecutive stretches of a recording, joined in order, give what one
// accumulator over all of it gives, to the bit.
class ScanAccumulator {
 public:
  // `first_frame` is where in the recording the pushed frames begin, a
  // multiple of kBucketFrames; when it falls inside a level block, that
  // block's level waits for join.
  ScanAccumulator(uint16_t channels, uint64_t hop, uint64_t first_frame = 0);

  // Interleaved samples; a trailing partial frame is ignored.
  void push(std::span<const float> samples);
  // Continues with `next`, whose frames follow this one's, which must end on
  // a bucket boundary: as if they had been pushed here.
  void join(ScanAccumulator&& next);
  // The pyramid (5 levels) and the levels, including the partial bucket and
  // block at the end.
  std::pair<PeakPyramid, Loudness> finish() &&;

 private:
  uint64_t run_frames() const;
  void add_run(const float* samples, uint64_t frames);
  double add_frames(const float* samples, uint64_t frames);
  void close_bucket();
  void close_block();

  PeakLevel base_;
  std::vector<float> levels_;
  uint16_t channels_;
  uint64_t hop_;
  uint64_t bucket_count_ = 0;
  float bucket_min_;
  float bucket_max_;
  double block_sum_ = 0;
  uint64_t block_count_ = 0;
  // The frames of a run that the last chunk left unfinished.
  std::vector<float> pending_;
  // A first block that began before first_frame: its runs' sums, kept
  // apart, for join to add after the sum of the frames before them.
  bool head_open_ = false;
  bool head_closed_ = false;
  std::vector<double> head_runs_;
};

// The pyramid over a level 0: reduced four times.
PeakPyramid build_pyramid(PeakLevel base);

// The next coarser level: one pair per `factor` pairs (the last group
// possibly shorter).
PeakLevel reduce_level(const PeakLevel& level, uint64_t factor);

struct ColumnPeak {
  float min = 0;
  float max = 0;
  bool operator==(const ColumnPeak&) const = default;
};

// One (min, max) in -1..1 per drawing column of the frames [start, end),
// read from the coarsest level whose pairs are not wider than a column.
std::vector<ColumnPeak> peak_columns(const PeakPyramid& pyramid, uint64_t start, uint64_t end, size_t columns);

}  // namespace sonivera
