#include "audio/normalization_gains.h"

#include <cmath>
#include <optional>
#include <vector>

#include "core/range_loudness.h"

namespace sonivera {
namespace {

constexpr double kReplayGainReference = -18.0;
constexpr double kPeakCeilingDb = -1.0;

// The gain that brings `loudness` to the target without lifting the peak
// above the ceiling; fmin passes over a peak that is not a number.
double capped_gain(double target, double loudness, double peak_db) {
  return std::fmin(target - loudness, kPeakCeilingDb - peak_db);
}

double linear(double db) { return std::pow(10.0, db / 20.0); }

}  // namespace

void normalization_gains(std::span<ExportTrack> tracks, const LoudnessMap& map, Normalize::Mode mode, float target,
                         bool gain_allowed) {
  const double t = target;
  std::vector<FrameRange> ranges;
  ranges.reserve(tracks.size());
  for (const auto& track : tracks) ranges.push_back({track.start, track.end});
  const RangeLoudness whole = range_loudness(map, ranges);

  const bool album_gain = mode == Normalize::Mode::Album && gain_allowed && whole.integrated;
  const double album = album_gain ? capped_gain(t, *whole.integrated, whole.peak_db) : 0.0;
  const bool album_tags = mode != Normalize::Mode::Track && whole.integrated;

  for (auto& track : tracks) {
    const RangeLoudness own = track_loudness(map, track.start, track.end);
    // The gain applied to the samples, and the one the tags account for.
    double gain = 0;
    if (gain_allowed && mode == Normalize::Mode::Track && own.integrated) {
      gain = capped_gain(t, *own.integrated, own.peak_db);
    } else if (gain_allowed && mode == Normalize::Mode::Album) {
      gain = album;
    }
    track.gain_db = gain;

    if (!own.integrated) {
      track.replay_gain.reset();
      continue;
    }
    ReplayGain rg;
    rg.track_gain_db = kReplayGainReference - (*own.integrated + gain);
    rg.track_peak = linear(gain + own.peak_db);
    if (album_tags) {
      rg.album = ReplayGain::Album{kReplayGainReference - (*whole.integrated + album), linear(whole.peak_db + album)};
    }
    track.replay_gain = rg;
  }
}

}  // namespace sonivera
