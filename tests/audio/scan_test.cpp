#include "audio/scan.h"

#include <gtest/gtest.h>

#include <limits>
#include <string>
#include <vector>

namespace sonivera {
namespace {

// Chunks of `frames_per_chunk` stereo frames, `chunks` of them, then either
// the end or an error.
NextChunk chunks_then(int chunks, uint64_t frames_per_chunk, bool then_error) {
  auto left = std::make_shared<int>(chunks);
  return [=](std::vector<float>& buf) -> Result<bool> {
    if (*left == 0) {
      if (then_error) return Error("damaged packet");
      return false;
    }
    --*left;
    buf.insert(buf.end(), frames_per_chunk * 2, 0.25f);
    return true;
  };
}

TEST(ScanChunks, ProgressStartsAtTwoPercentAndRisesInSteps) {
  std::vector<float> reports;
  auto pass = scan_chunks({2, 44100, 1152 * 1000}, chunks_then(1000, 1152, false),
                          [&](float p) { reports.push_back(p); });
  ASSERT_TRUE(pass.ok());
  EXPECT_EQ(pass->frames, 1152u * 1000);
  ASSERT_GE(reports.size(), 90u);
  EXPECT_LE(reports.size(), 100u);
  EXPECT_NEAR(reports.front(), 0.02, 1e-3);
  for (size_t i = 1; i < reports.size(); ++i) EXPECT_GE(reports[i] - reports[i - 1], 0.01f - 1e-6f);
  EXPECT_LE(reports.back(), 1.0f);
  EXPECT_GE(reports.back(), 0.99f);
}

TEST(ScanChunks, ProgressNeverPassesOneWhenTheTotalIsShortAndIsSilentWithoutATotal) {
  std::vector<float> reports;
  ASSERT_TRUE(scan_chunks({2, 44100, 1000}, chunks_then(50, 1152, false), [&](float p) { reports.push_back(p); }).ok());
  for (float p : reports) EXPECT_LE(p, 1.0f);
  reports.clear();
  ASSERT_TRUE(scan_chunks({2, 44100, 0}, chunks_then(50, 1152, false), [&](float p) { reports.push_back(p); }).ok());
  EXPECT_TRUE(reports.empty());
}

TEST(ScanChunks, AnErrorAfterSomeFramesOnlyShortensTheScan) {
  auto pass = scan_chunks({2, 44100, 0}, chunks_then(3, 1000, true), nullptr);
  ASSERT_TRUE(pass.ok());
  EXPECT_EQ(pass->frames, 3000u);
  EXPECT_EQ(pass->peaks.levels[0].size(), 12u);
  EXPECT_EQ(pass->loudness.levels.size(), 2u);
}

TEST(ScanChunks, AnErrorOnTheFirstChunkFailsTheScan) {
  auto pass = scan_chunks({2, 44100, 0}, chunks_then(0, 1000, true), nullptr);
  ASSERT_FALSE(pass.ok());
  EXPECT_EQ(pass.error().text(), "damaged packet");
}

TEST(ScanChunks, NoFramesGiveFiveEmptyLevelsAndNoLevels) {
  auto pass = scan_chunks({2, 44100, 0}, chunks_then(0, 0, false), nullptr);
  ASSERT_TRUE(pass.ok());
  EXPECT_EQ(pass->frames, 0u);
  EXPECT_EQ(pass->peaks.levels.size(), 5u);
  for (const auto& level : pass->peaks.levels) EXPECT_TRUE(level.empty());
  EXPECT_TRUE(pass->loudness.levels.empty());
  EXPECT_EQ(pass->loudness.hop, 2205u);
}

TEST(DescribeCodec, PcmWidthThenEstimateThenUnknown) {
  struct Case {
    std::string name;
    CodecFacts codec;
    uint32_t rate;
    uint16_t channels;
    uint64_t frames, packet_bytes;
    std::string text;
    Bitrate bitrate;
  };
  const std::vector<Case> cases = {
      {"16-bit stereo WAV", {"pcm_s16le", 16}, 44100, 2, 44100, 176400, "PCM 16-bit", bitrate::Pcm{16, 1411}},
      {"24-bit mono", {"pcm_s24le", 24}, 48000, 1, 10, 30, "PCM 24-bit", bitrate::Pcm{24, 1152}},
      {"compressed: estimate from the packets", {"flac", 0}, 44100, 2, 441000, 1'000'000, "flac", bitrate::Approx{800}},
      {"no codec name", {"", 0}, 44100, 2, 441000, 1'000'000, "Unknown codec", bitrate::Approx{800}},
      {"no frames decoded", {"aac", 0}, 44100, 2, 0, 5000, "aac", bitrate::Unknown{}},
      {"estimate below 1 kbps", {"aac", 0}, 44100, 2, 44100 * 100, 10, "aac", bitrate::Unknown{}},
  };
  for (const auto& c : cases) {
    auto [text, rate] = describe_codec(nullptr, c.codec, c.rate, c.channels, c.frames, c.packet_bytes);
    EXPECT_EQ(text, c.text) << c.name;
    EXPECT_EQ(rate, c.bitrate) << c.name;
  }
}

TEST(NoSoundScan, SilencePlaceholderAtFortyEightKilohertz) {
  Scan scan = no_sound_scan(65.00001, 1234);
  EXPECT_EQ(scan.info.codec, "No sound");
  EXPECT_EQ(scan.info.sample_rate, 48000u);
  EXPECT_EQ(scan.info.channels, 1);
  EXPECT_EQ(scan.info.frames, 3120000u);
  EXPECT_EQ(scan.info.bytes, 1234u);
  EXPECT_EQ(scan.info.bitrate, Bitrate{bitrate::NoAudio{}});
  EXPECT_TRUE(scan.info.no_sound);
  EXPECT_EQ(scan.mp3, nullptr);
  EXPECT_TRUE(scan.peaks.levels.empty());
  EXPECT_EQ(scan.loudness.hop, 2400u);
  EXPECT_TRUE(scan.loudness.levels.empty());
  EXPECT_EQ(peak_columns(scan.peaks, 0, scan.info.frames, 3), std::vector<ColumnPeak>(3));
}

TEST(NoSoundScan, FrameCountRoundsHalvesAwayAndSaturates) {
  EXPECT_EQ(no_sound_scan(0.5 / 48000, 0).info.frames, 1u);
  EXPECT_EQ(no_sound_scan(-3, 0).info.frames, 0u);
  EXPECT_EQ(no_sound_scan(1e300, 0).info.frames, std::numeric_limits<uint64_t>::max());
  EXPECT_EQ(no_sound_scan(std::numeric_limits<double>::quiet_NaN(), 0).info.frames, 0u);
}

}  // namespace
}  // namespace sonivera
