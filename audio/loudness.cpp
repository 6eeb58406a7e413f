/*
 * Pulls decoded chunks from a source into a LoudnessMeter until the source ends, then hands over
 * the meter's map. Progress follows the blocks the meter has closed, and cancellation is checked
 * before each read. A cancel or a read error drops the partial map.
 */
#include "audio/loudness.h"

#include <algorithm>
#include <vector>

#include "audio/open_source.h"
#include "audio/scan.h"
#include "core/saturate.h"

namespace sonivera {

Result<LoudnessMap> measure_loudness(AudioSource& source, uint64_t total_frames, const ProgressFn& progress,
                                     const CancelCheck& cancel) {
  auto meter = LoudnessMeter::create(source.channels(), source.sample_rate());
  if (!meter) return std::move(meter).error();
  const uint64_t hop = meter->map().hop;
  // With an unknown count, the first closed block already reports 100 percent.
  const uint64_t total = total_frames > 0 ? total_frames : 1;
  uint64_t reported = 0;
  std::vector<float> chunk;
  chunk.reserve(kReadSamples);
  while (true) {
    if (stop_requested(cancel)) return Error::cancelled();
    chunk.clear();
    auto more = source.read(chunk);
    if (!more) return std::move(more).error();
    if (!*more) break;
    meter->push(chunk);
    // Capped: a frame count in the scan smaller than the real length must
    // not report more than all of the work.
    const uint64_t done = saturating_mul(saturating_mul(meter->map().block_energy.size(), hop), 100) / total;
    const uint64_t percent = std::min<uint64_t>(done, 100);
    // With a hop of 4410 and 441000 frames, each closed block adds one percent; a chunk that
    // closes none reports nothing.
    if (percent > reported) {
      reported = percent;
      if (progress) progress(static_cast<float>(percent) / 100.0f);
    }
  }
  // Must precede take, since a partly filled last block enters the map only here.
  meter->finish();
  return std::move(*meter).take();
}

Result<LoudnessMap> analyze_loudness(const std::filesystem::path& path, const Scan& scan, const ProgressFn& progress,
                                     const CancelCheck& cancel) {
  if (scan.info.no_sound) return LoudnessMap{loudness_hop(scan.info.sample_rate), {}, {}};
  auto source = open_source(path, scan.mp3);
  if (!source) return std::move(source).error();
  return measure_loudness(**source, scan.info.frames, progress, cancel);
}

}  // namespace sonivera
