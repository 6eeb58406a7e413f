// The whole analysis of a recording in one decoding pass: its Scan and its
// LoudnessMap together, every decoded sample feeding both the scan's
// accumulators and the loudness meter. A recording whose source seeks
// exactly (an MP3 through its index, PCM WAV, FLAC) is cut into segments
// that a pool of threads decodes at once; joined in order they give what
// scan_file and analyze_loudness give, to the bit. Anything else is
// analysed in one pass on one thread. The scan cache runs it on a miss.
#pragma once

#include <cstdint>
#include <filesystem>
#include <optional>

#include "audio/audio_source.h"
#include "audio/scan.h"
#include "core/error.h"
#include "core/loudness_map.h"

namespace sonivera {

struct Analysis {
  Scan scan;
  // None where the loudness pass fails on the same recording: the scan
  // ended early on damaged data, or the meter cannot measure its rate.
  std::optional<LoudnessMap> loudness;
  // Segments decoded apart; 1 for one pass over the whole recording.
  size_t segments = 1;
};

struct AnalysisOptions {
  // Worker threads; 0 for all cores but one, which playback and the window
  // keep.
  unsigned threads = 0;
  // Frames per segment wanted (see segment_length); 0 for about 12 s.
  uint64_t segment_frames = 0;
};

// Progress as scan_file reports it, on the calling thread, which also asks
// `cancel`: a cancelled pass stops all its workers within a chunk and
// returns Error::cancelled(). A failure of the system in any segment fails
// the pass, with the path.
Result<Analysis> analyze_recording(const std::filesystem::path& path, const ProgressFn& progress,
                                   const CancelCheck& cancel = {}, const AnalysisOptions& options = {});

// Segments start where every MP3 frame (`frame_granule` frames; 1 for other
// sources), peak bucket and loudness block of a recording at `sample_rate`
// starts: the length is the smallest multiple of all three that is at least
// `wanted`. 0 when that common multiple alone is too long to be worth a
// segment.
uint64_t segment_length(uint32_t sample_rate, uint64_t frame_granule, uint64_t wanted);

}  // namespace sonivera
