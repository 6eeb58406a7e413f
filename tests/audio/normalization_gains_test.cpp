/*
 * Checks the gains and ReplayGain tags that normalization_gains writes into a list of export
 * tracks. Fixture builds a loudness map from segments of chosen loudness and peak and lays one
 * track over each. The expected gain is the smaller of target minus loudness and -1 dB minus peak,
 * and the expected tags describe the audio after that gain, measured against -18 LUFS.
 */
#include "audio/normalization_gains.h"

#include <gtest/gtest.h>

#include <cmath>
#include <vector>

#include "core/range_loudness.h"

namespace sonivera {
namespace {

// Frames per block of the map, 100 ms at 48 kHz.
constexpr uint64_t kHop = 4800;

struct Segment {
  uint64_t blocks;
  double lufs;     // of every block; NAN for digital silence
  double peak_db;  // of every block
};

// A map of consecutive segments and one export track per segment.
struct Fixture {
  LoudnessMap map{kHop, {}, {}};
  std::vector<ExportTrack> tracks;

  explicit Fixture(const std::vector<Segment>& segments) {
    uint64_t at = 0;
    for (const auto& s : segments) {
      for (uint64_t i = 0; i < s.blocks; ++i) {
        // Inverts LUFS = -0.691 + 10 log10(energy), so -20 LUFS becomes an energy of about 0.0117.
        // Silence needs its own branch because its loudness is given as NAN.
        map.block_energy.push_back(std::isnan(s.lufs) ? 0.0f : static_cast<float>(std::pow(10.0, (s.lufs + 0.691) / 10)));
        map.peak.push_back(std::isnan(s.lufs) ? 0.0f : static_cast<float>(std::pow(10.0, s.peak_db / 20)));
      }
      ExportTrack t;
      // Tracks are half-open and touch: 20 blocks each give 0 to 96000, then 96000 to 192000.
      t.start = at * kHop;
      at += s.blocks;
      t.end = at * kHop;
      tracks.push_back(t);
    }
  }
};

TEST(NormalizationGains, TrackModeIsCappedByTheTruePeak) {
  Fixture f({{20, -20.0, -2.0}});
  normalization_gains(f.tracks, f.map, Normalize::Mode::Track, -16.0f, true);
  const auto& t = f.tracks[0];
  EXPECT_NEAR(t.gain_db, 1.0, 1e-5);  // min(4, 1)
  ASSERT_TRUE(t.replay_gain.has_value());
  EXPECT_NEAR(t.replay_gain->track_gain_db, 1.0, 1e-5);  // -18 - (-20 + 1)
  EXPECT_NEAR(t.replay_gain->track_peak, 0.891, 1e-3);   // 10^(-1/20)
  EXPECT_FALSE(t.replay_gain->album.has_value());
}

TEST(NormalizationGains, TrackModeGainsTowardsTheTargetWhenThePeakAllows) {
  // The peak would allow -1 + 12 = 11 dB, so the target's 4 dB wins and the peak ends at -8 dB.
  Fixture f({{20, -20.0, -12.0}});
  normalization_gains(f.tracks, f.map, Normalize::Mode::Track, -16.0f, true);
  EXPECT_NEAR(f.tracks[0].gain_db, 4.0, 1e-5);
  EXPECT_NEAR(f.tracks[0].replay_gain->track_gain_db, -2.0, 1e-5);
  EXPECT_NEAR(f.tracks[0].replay_gain->track_peak, std::pow(10.0, -8.0 / 20), 1e-6);
}

TEST(NormalizationGains, AlbumModeGivesEveryTrackTheSameGainAndASilentTrackNoTags) {
  Fixture f({{20, -20.0, -6.0}, {20, -24.0, -10.0}, {20, NAN, 0.0}});
  normalization_gains(f.tracks, f.map, Normalize::Mode::Album, -14.0f, true);
  FrameRange all[] = {{f.tracks[0].start, f.tracks[0].end}, {f.tracks[1].start, f.tracks[1].end},
                      {f.tracks[2].start, f.tracks[2].end}};
  // The loudness of a mix of levels is not the mean of the two dB figures, so it is measured over
  // all three ranges. It lies near -21.5 LUFS and asks for over 7 dB, more than the peak allows.
  RangeLoudness whole = range_loudness(f.map, all);
  ASSERT_TRUE(whole.integrated.has_value());
  const double g = std::fmin(-14.0 - *whole.integrated, -1.0 - whole.peak_db);
  EXPECT_NEAR(g, 5.0, 1e-5) << "capped by the album's -6 dB peak";
  for (const auto& t : f.tracks) EXPECT_NEAR(t.gain_db, g, 1e-9);

  for (int i = 0; i < 2; ++i) {
    const auto& rg = f.tracks[i].replay_gain;
    ASSERT_TRUE(rg.has_value()) << i;
    // The track tag uses the track's own loudness with the shared gain: -18 - (-20 + 5) = -3 for
    // the first, +1 for the second.
    const double own = i == 0 ? -20.0 : -24.0;
    EXPECT_NEAR(rg->track_gain_db, -18.0 - (own + g), 1e-5) << i;
    ASSERT_TRUE(rg->album.has_value()) << i;
    EXPECT_NEAR(rg->album->gain_db, -18.0 - (*whole.integrated + g), 1e-9) << i;
    EXPECT_NEAR(rg->album->peak, std::pow(10.0, (whole.peak_db + g) / 20), 1e-9) << i;
  }
  EXPECT_FALSE(f.tracks[2].replay_gain.has_value());
}

TEST(NormalizationGains, OffModeTagsTheUnchangedAudio) {
  Fixture f({{20, -20.0, -3.0}, {20, -20.0, -3.0}});
  // The tag is -18 + 20 = 2 dB. Unlike track mode, off mode also fills the album values.
  normalization_gains(f.tracks, f.map, Normalize::Mode::Off, -14.0f, true);
  for (const auto& t : f.tracks) {
    EXPECT_EQ(t.gain_db, 0.0);
    ASSERT_TRUE(t.replay_gain.has_value());
    EXPECT_NEAR(t.replay_gain->track_gain_db, 2.0, 1e-5);
    EXPECT_NEAR(t.replay_gain->track_peak, std::pow(10.0, -3.0 / 20), 1e-6);
    ASSERT_TRUE(t.replay_gain->album.has_value());
    EXPECT_NEAR(t.replay_gain->album->gain_db, 2.0, 1e-5);
    EXPECT_NEAR(t.replay_gain->album->peak, std::pow(10.0, -3.0 / 20), 1e-6);
  }
}

TEST(NormalizationGains, WithoutGainOnlyTagsAreWritten) {
  Fixture track({{20, -20.0, -12.0}});
  // With false as the last argument the 4 dB are not applied, so the tags describe the level as
  // recorded.
  normalization_gains(track.tracks, track.map, Normalize::Mode::Track, -16.0f, false);
  EXPECT_EQ(track.tracks[0].gain_db, 0.0);
  ASSERT_TRUE(track.tracks[0].replay_gain.has_value());
  EXPECT_NEAR(track.tracks[0].replay_gain->track_gain_db, 2.0, 1e-5);
  EXPECT_FALSE(track.tracks[0].replay_gain->album.has_value());

  Fixture album({{20, -20.0, -12.0}});
  normalization_gains(album.tracks, album.map, Normalize::Mode::Album, -16.0f, false);
  EXPECT_EQ(album.tracks[0].gain_db, 0.0);
  ASSERT_TRUE(album.tracks[0].replay_gain->album.has_value());
  EXPECT_NEAR(album.tracks[0].replay_gain->album->gain_db, 2.0, 1e-5);
}

TEST(NormalizationGains, TrackWithoutLoudnessKeepsItsLevelAndGetsNoTags) {
  Fixture f({{2, -20.0, -3.0}});  // too short for a 400 ms window
  // Tags from before the call must be cleared, not merely left unset.
  f.tracks[0].replay_gain = ReplayGain{};
  normalization_gains(f.tracks, f.map, Normalize::Mode::Track, -16.0f, true);
  EXPECT_EQ(f.tracks[0].gain_db, 0.0);
  EXPECT_FALSE(f.tracks[0].replay_gain.has_value());
}

}  // namespace
}  // namespace sonivera
