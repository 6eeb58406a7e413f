#include "audio/peaks.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <string>
#include <vector>

namespace sonivera {
namespace {

std::vector<size_t> level_sizes(const PeakPyramid& p) {
  std::vector<size_t> sizes;
  for (const auto& level : p.levels) sizes.push_back(level.size());
  return sizes;
}

TEST(ScanAccumulator, PyramidAndLevelSizesFollowTheFrameCount) {
  struct Case {
    uint64_t frames;
    std::vector<size_t> pyramid;
  };
  const std::vector<Case> cases = {
      {0, {0, 0, 0, 0, 0}},
      {1, {1, 1, 1, 1, 1}},
      {255, {1, 1, 1, 1, 1}},
      {256, {1, 1, 1, 1, 1}},
      {257, {2, 1, 1, 1, 1}},
      {1000, {4, 1, 1, 1, 1}},
      {65536, {256, 64, 16, 4, 1}},
      {65537, {257, 65, 17, 5, 2}},
  };
  const uint64_t hop = 2205;
  for (const auto& c : cases) {
    ScanAccumulator acc(2, hop);
    acc.push(std::vector<float>(c.frames * 2, 0.25f));
    auto [pyramid, loudness] = std::move(acc).finish();
    EXPECT_EQ(level_sizes(pyramid), c.pyramid) << c.frames << " frames";
    EXPECT_EQ(loudness.hop, hop);
    EXPECT_EQ(loudness.levels.size(), (c.frames + hop - 1) / hop) << c.frames << " frames";
  }
}

TEST(ScanAccumulator, PairsHoldTheQuantisedExtremesOverAllChannels) {
  ScanAccumulator acc(2, 100);
  std::vector<float> samples(1000 * 2, 0.0f);
  const float nan = std::numeric_limits<float>::quiet_NaN();
  samples[10] = 0.5f;     // bucket 0, left
  samples[11] = -0.5f;    // bucket 0, right
  samples[600] = 1.5f;    // bucket 1: clamped
  samples[601] = -1.0f;
  samples[1100] = nan;    // bucket 2: NaN is ignored
  samples[1101] = 0.25f;
  samples[1999] = -0.1f;  // bucket 3, the short last one
  acc.push(samples);
  auto [pyramid, loudness] = std::move(acc).finish();
  ASSERT_EQ(pyramid.levels[0].size(), 4u);
  EXPECT_EQ(pyramid.levels[0][0], (PeakPair{-16383, 16383}));
  EXPECT_EQ(pyramid.levels[0][1], (PeakPair{-32767, 32767}));
  EXPECT_EQ(pyramid.levels[0][2], (PeakPair{0, 8191}));
  EXPECT_EQ(pyramid.levels[0][3], (PeakPair{-3276, 0}));
  EXPECT_EQ(pyramid.levels[1][0], (PeakPair{-32767, 32767}));
  for (float level : loudness.levels) EXPECT_FALSE(std::isnan(level));
}

TEST(ScanAccumulator, LevelsAreRmsInDbfsWithTheShortLastBlockOverItsOwnFrames) {
  ScanAccumulator acc(1, 100);
  std::vector<float> samples;
  samples.insert(samples.end(), 100, 0.5f);   // -6.02 dBFS
  samples.insert(samples.end(), 100, 0.0f);   // digital silence: exactly -180
  samples.insert(samples.end(), 30, 0.1f);    // partial block: -20 dBFS over 30 frames
  acc.push(samples);
  auto [pyramid, loudness] = std::move(acc).finish();
  ASSERT_EQ(loudness.levels.size(), 3u);
  EXPECT_NEAR(loudness.levels[0], 20 * std::log10(0.5), 1e-5);
  EXPECT_EQ(loudness.levels[1], -180.0f);
  EXPECT_NEAR(loudness.levels[2], -20.0, 1e-4);
}

TEST(ScanAccumulator, StereoLevelIsTheMeanOfBothChannelsSquares) {
  ScanAccumulator acc(2, 10);
  std::vector<float> samples;
  for (int i = 0; i < 10; ++i) {
    samples.push_back(0.5f);
    samples.push_back(0.0f);
  }
  acc.push(samples);
  auto [pyramid, loudness] = std::move(acc).finish();
  ASSERT_EQ(loudness.levels.size(), 1u);
  EXPECT_NEAR(loudness.levels[0], 10 * std::log10(0.125), 1e-5);
}

std::vector<float> wobbly(size_t samples) {
  std::vector<float> out(samples);
  for (size_t i = 0; i < samples; ++i) out[i] = std::sin(0.001f * static_cast<float>(i * i % 9973));
  return out;
}

// To the bit: each run between two bucket or block boundaries is summed as
// one wherever the chunks end, so the level's double sum is the same.
TEST(ScanAccumulator, ChunkBoundariesDoNotChangeTheResult) {
  for (uint16_t channels : {1, 2, 3}) {
    const std::vector<float> samples = wobbly(channels * 5000u);
    ScanAccumulator whole(channels, 441);
    whole.push(samples);
    auto expected = std::move(whole).finish();

    ScanAccumulator pieces(channels, 441);
    size_t at = 0;
    for (size_t step : {1, 7, 255, 256, 257, 1000, 3 * 441}) {
      size_t n = std::min(step * channels, samples.size() - at);
      pieces.push(std::span(samples).subspan(at, n));
      at += n;
    }
    pieces.push(std::span(samples).subspan(at));
    EXPECT_EQ(std::move(pieces).finish(), expected) << channels << " channels";
  }
}

// Consecutive stretches, each with its own accumulator, joined in order:
// the same pyramid and levels as one accumulator over all, to the bit, also
// where a level's block straddles a join.
TEST(ScanAccumulator, JoinedStretchesGiveWhatOneAccumulatorGives) {
  struct Case {
    uint16_t channels;
    uint64_t hop;
    std::vector<uint64_t> joins;  // frames where a stretch starts; multiples of 256
  };
  const Case cases[] = {
      {2, 2205, {564480, 1128960}},  // on block boundaries
      {1, 1102, {256 * 2205, 2 * 256 * 2205}},  // each join inside a block
      {3, 441, {256, 512, 4096}},    // stretches shorter than a block
      {2, 2205, {2560, 2560}},       // an empty stretch
  };
  for (const Case& c : cases) {
    const uint64_t frames = c.joins.back() + 7000;
    const std::vector<float> samples = wobbly(frames * c.channels);
    ScanAccumulator whole(c.channels, c.hop);
    whole.push(samples);
    auto expected = std::move(whole).finish();

    std::vector<uint64_t> starts = {0};
    starts.insert(starts.end(), c.joins.begin(), c.joins.end());
    starts.push_back(frames);
    ScanAccumulator joined(c.channels, c.hop);
    for (size_t k = 0; k + 1 < starts.size(); ++k) {
      ScanAccumulator part(c.channels, c.hop, starts[k]);
      // Chunks of a decoder's packet, which need not meet the boundaries.
      for (uint64_t at = starts[k]; at < starts[k + 1]; at += 1152) {
        const uint64_t n = std::min<uint64_t>(1152, starts[k + 1] - at);
        part.push(std::span(samples).subspan(at * c.channels, n * c.channels));
      }
      if (k == 0) {
        joined = std::move(part);
      } else {
        joined.join(std::move(part));
      }
    }
    EXPECT_EQ(std::move(joined).finish(), expected) << c.channels << " channels, hop " << c.hop;
  }
}

TEST(ScanAccumulator, TrailingPartialFrameOfAChunkIsIgnored) {
  ScanAccumulator acc(2, 1);
  acc.push(std::vector<float>{0.5f, 0.5f, 0.9f});
  auto [pyramid, loudness] = std::move(acc).finish();
  EXPECT_EQ(pyramid.levels[0], (PeakLevel{{16383, 16383}}));
  EXPECT_EQ(loudness.levels.size(), 1u);
}

TEST(LevelHop, FiftyMillisecondsAndAtLeastOneFrame) {
  EXPECT_EQ(level_hop(44100), 2205u);
  EXPECT_EQ(level_hop(48000), 2400u);
  EXPECT_EQ(level_hop(39), 1u);
  EXPECT_EQ(level_hop(0), 1u);
}

TEST(ReduceLevel, GroupsOfFourWithAShortLastGroup) {
  PeakLevel level = {{-1, 1}, {-5, 2}, {0, 9}, {-2, 3}, {-7, 0}, {-1, 4}};
  EXPECT_EQ(reduce_level(level, 4), (PeakLevel{{-5, 9}, {-7, 4}}));
  EXPECT_TRUE(reduce_level({}, 4).empty());
}

// A pyramid whose level k has `n >> 2k` pairs, each pair j of level k holding
// min -(k+1) and max j, so a column shows which level and pairs it read.
PeakPyramid marked_pyramid(size_t base_pairs) {
  PeakPyramid p;
  for (size_t k = 0; k < kPyramidLevels; ++k) {
    size_t n = std::max<size_t>(1, base_pairs >> (2 * k));
    PeakLevel level;
    for (size_t j = 0; j < n; ++j) level.push_back({static_cast<int16_t>(-(int(k) + 1)), static_cast<int16_t>(j)});
    p.levels.push_back(std::move(level));
  }
  return p;
}

int level_read(const ColumnPeak& c) { return static_cast<int>(std::lround(-c.min * 32767)) - 1; }
int last_pair_read(const ColumnPeak& c) { return static_cast<int>(std::lround(c.max * 32767)); }

TEST(PeakColumns, EmptyRequestsGiveZeros) {
  PeakPyramid p = marked_pyramid(100);
  EXPECT_EQ(peak_columns(p, 500, 500, 3), std::vector<ColumnPeak>(3));
  EXPECT_EQ(peak_columns(p, 600, 500, 2), std::vector<ColumnPeak>(2));
  EXPECT_TRUE(peak_columns(p, 0, 1000, 0).empty());
  EXPECT_EQ(peak_columns(PeakPyramid{}, 0, 1000, 4), std::vector<ColumnPeak>(4));
}

TEST(PeakColumns, ChoosesTheCoarsestLevelNotWiderThanAColumn) {
  PeakPyramid p = marked_pyramid(1 << 12);
  struct Case {
    uint64_t frames_per_column;
    int level;
  };
  for (auto c : std::vector<Case>{{100, 0}, {256, 0}, {1000, 0}, {1024, 1}, {4095, 1}, {4096, 2}, {65536, 4}, {1 << 20, 4}}) {
    auto cols = peak_columns(p, 0, c.frames_per_column * 2, 2);
    EXPECT_EQ(level_read(cols[0]), c.level) << c.frames_per_column << " frames per column";
  }
}

TEST(PeakColumns, SixteenHundredColumnsOfOnePointSixMillionFrames) {
  const uint64_t frames = 1'600'000;
  PeakPyramid p = marked_pyramid((frames + 255) / 256);
  auto cols = peak_columns(p, 0, frames, 1600);
  ASSERT_EQ(cols.size(), 1600u);
  for (size_t i = 0; i < cols.size(); ++i) {
    ASSERT_EQ(level_read(cols[i]), 0) << i;
    // f = 1000: the column reads pairs floor(1000 i / 256) .. ceil(1000 (i+1) / 256) - 1.
    uint64_t first = i * 1000 / 256, last = (i * 1000 + 1000 + 255) / 256;
    ASSERT_EQ(last_pair_read(cols[i]), static_cast<int>(last - 1)) << i;
    ASSERT_TRUE(last - first == 4 || last - first == 5) << i;
  }
}

TEST(PeakColumns, ColumnsBeyondTheLastPairAreZero) {
  PeakPyramid p = marked_pyramid(4);  // 1024 frames of data
  auto cols = peak_columns(p, 0, 4096, 4);  // f = 1024: level 1, which has one pair
  EXPECT_EQ(level_read(cols[0]), 1);
  EXPECT_EQ(cols[1], ColumnPeak{});
  EXPECT_EQ(cols[3], ColumnPeak{});
}

TEST(PeakColumns, NarrowColumnsReadAtLeastOnePair) {
  PeakPyramid p = marked_pyramid(10);
  auto cols = peak_columns(p, 512, 640, 4);  // 32 frames per column, all inside pair 2
  for (const auto& c : cols) EXPECT_EQ(last_pair_read(c), 2);
}

}  // namespace
}  // namespace sonivera
