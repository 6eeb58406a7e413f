#include "audio/loudness.h"

#include <gtest/gtest.h>

#include <cmath>
#include <string>
#include <vector>

#include "support/test_sources.h"

namespace sonivera {
namespace {

using testing::sine;
using testing::VectorSource;

Result<LoudnessMap> measure(std::vector<float> samples, uint16_t channels, uint32_t rate, uint64_t chunk = 1152) {
  VectorSource src(std::move(samples), channels, rate, chunk);
  return measure_loudness(src, 0, nullptr);
}

TEST(Loudness, DigitalSilenceGivesZeroEnergyAndPeakInEveryBlock) {
  auto map = measure(std::vector<float>(48000 * 2, 0.0f), 2, 48000);
  ASSERT_TRUE(map.ok()) << map.error().text();
  EXPECT_EQ(map->hop, 4800u);
  EXPECT_EQ(map->block_energy, std::vector<float>(10, 0.0f));
  EXPECT_EQ(map->peak, std::vector<float>(10, 0.0f));
}

TEST(Loudness, MinusTwentyDbfsSineReadsMinusTwentyThreeLufsMomentary) {
  // One channel of a 997 Hz sine with peak 0.1: -23.0 LUFS once the 400 ms
  // window is full; the first three windows still hold the silence before.
  auto map = measure(sine(3 * 48000, 1, 48000, 997, 0.1), 1, 48000, 4096);
  ASSERT_TRUE(map.ok()) << map.error().text();
  ASSERT_EQ(map->block_energy.size(), 30u);
  ASSERT_EQ(map->peak.size(), 30u);
  for (size_t i = 3; i < 30; ++i) {
    double l = 10 * std::log10(map->block_energy[i]) - 0.691;
    EXPECT_NEAR(l, -23.0, 0.1) << "block " << i;
    EXPECT_GE(map->peak[i], 0.0999f) << "block " << i;
    EXPECT_LE(map->peak[i], 0.1005f) << "block " << i;
  }
  // A quarter of the window filled: about 6 dB quieter.
  EXPECT_NEAR(10 * std::log10(map->block_energy[0]) - 0.691, -23.0 - 6.02, 0.2);
}

TEST(Loudness, HopIsATenthOfASecondAndTheLastBlockMayBeShort) {
  struct Case {
    uint32_t rate;
    uint64_t frames;
    uint64_t hop;
    size_t blocks;
  };
  for (auto c : std::vector<Case>{{44100, 44100, 4410, 10}, {48000, 4560, 4800, 1}, {48000, 48001, 4800, 11},
                                  {48000, 0, 4800, 0}}) {
    auto map = measure(sine(c.frames, 2, c.rate, 440, 0.5), 2, c.rate);
    ASSERT_TRUE(map.ok()) << map.error().text();
    EXPECT_EQ(map->hop, c.hop) << c.rate;
    EXPECT_EQ(map->block_energy.size(), c.blocks) << c.frames;
    EXPECT_EQ(map->peak.size(), c.blocks) << c.frames;
  }
  // 95 ms at 48 kHz: one block whose window also covers the silence before.
  auto map = measure(sine(4560, 1, 48000, 997, 0.1), 1, 48000);
  ASSERT_TRUE(map.ok());
  EXPECT_GT(map->block_energy[0], 0.0f);
  EXPECT_LT(map->block_energy[0], 0.005f);
}

TEST(Loudness, ProgressRisesInWholePercentsUpToTheEnd) {
  VectorSource src(std::vector<float>(48000 * 10, 0.0f), 1, 48000, 1000);
  std::vector<float> reports;
  auto map = measure_loudness(src, 48000 * 10, [&](float p) { reports.push_back(p); });
  ASSERT_TRUE(map.ok());
  ASSERT_FALSE(reports.empty());
  EXPECT_FLOAT_EQ(reports.front(), 0.01f);
  for (size_t i = 1; i < reports.size(); ++i) EXPECT_GT(reports[i], reports[i - 1]);
  EXPECT_LE(reports.back(), 1.0f);
  EXPECT_GE(reports.back(), 0.98f);
}

TEST(Loudness, ProgressNeverExceedsOneWhenTheTotalIsTooSmall) {
  VectorSource src(std::vector<float>(48000, 0.0f), 1, 48000, 1000);
  float last = 0;
  ASSERT_TRUE(measure_loudness(src, 100, [&](float p) { last = p; }).ok());
  EXPECT_EQ(last, 1.0f);
}

TEST(Loudness, AReadErrorIsReturnedUnchanged) {
  VectorSource src(std::vector<float>(48000, 0.0f), 1, 48000, 1000, 3);
  auto map = measure_loudness(src, 0, nullptr);
  ASSERT_FALSE(map.ok());
  EXPECT_EQ(map.error().text(), "read failed on purpose");
}

TEST(Loudness, AMeterThatCannotBeMadeIsALoudnessMeterError) {
  auto map = measure(std::vector<float>(100, 0.0f), 1, 8);
  ASSERT_FALSE(map.ok());
  EXPECT_EQ(map.error().text().rfind("loudness meter: ", 0), 0u) << map.error().text();
}

}  // namespace
}  // namespace sonivera
