/*
 * Feeds generated audio to measure_loudness and checks the resulting map, which has one energy and
 * one peak for each tenth of a second. Simple signals are held against known values, harder ones
 * against a map built here with libebur128. The rest covers progress reports, errors, and
 * LoudnessMeter driven directly through create, push, finish and take.
 */
#include "audio/loudness.h"

#include <ebur128.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <functional>
#include <limits>
#include <optional>
#include <string>
#include <vector>

#include "audio/loudness_meter.h"
#include "support/test_sources.h"
#include "support/white_noise.h"

namespace sonivera {
namespace {

using testing::sine;
using testing::VectorSource;

// For tests that need no progress: the total is passed as 0 and there is no callback.
Result<LoudnessMap> measure(std::vector<float> samples, uint16_t channels, uint32_t rate, uint64_t chunk = 1152) {
  VectorSource src(std::move(samples), channels, rate, chunk);
  return measure_loudness(src, 0, nullptr);
}

TEST(Loudness, DigitalSilenceGivesZeroEnergyAndPeakInEveryBlock) {
  // One second of stereo, so ten blocks of 4800 frames. Silence has a loudness of minus infinity,
  // but its energy must be plain 0.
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
    // Loudness is 10 log10(energy) - 0.691, so -23 LUFS corresponds to an energy of about 0.00588.
    double l = 10 * std::log10(map->block_energy[i]) - 0.691;
    EXPECT_NEAR(l, -23.0, 0.1) << "block " << i;
    // The lower bound holds the peak to the sine's 0.1, and the upper one leaves a little room for
    // overshoot in the interpolated true peak.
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
  // 48001 frames give ten full blocks and an eleventh of one frame; an empty source gives none.
  // 4560 frames are less than one hop and still count as a block.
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
  // Less than a quarter of the 400 ms window holds sound, so the energy stays near 0.0014, well
  // under the 0.0059 of a full window.
  EXPECT_LT(map->block_energy[0], 0.005f);
}

TEST(Loudness, ProgressRisesInWholePercentsTowardsTheEnd) {
  VectorSource src(std::vector<float>(48000 * 60, 0.0f), 1, 48000, 1000);
  std::vector<float> reports;
  auto map = measure_loudness(src, 48000 * 60, [&](float p) { reports.push_back(p); });
  ASSERT_TRUE(map.ok());
  // Guards the loop below against passing on an empty or tiny list.
  ASSERT_GE(reports.size(), 5u);
  for (size_t i = 0; i < reports.size(); ++i) {
    EXPECT_FLOAT_EQ(reports[i] * 100, std::round(reports[i] * 100)) << "whole percents";
    if (i > 0) {
      // Strictly rising: 1% is 28800 frames, many chunks of 1000, and a percentage that has not
      // changed must not be reported again.
      EXPECT_GT(reports[i], reports[i - 1]);
    }
  }
  EXPECT_LE(reports.back(), 1.0f);
  // The last report may fall short of 1, so callers cannot wait for 1.0 as the sign that measuring
  // is done.
  EXPECT_GE(reports.back(), 0.85f);
}

TEST(Loudness, ProgressNeverExceedsOneWhenTheTotalIsTooSmall) {
  VectorSource src(std::vector<float>(48000 * 20, 0.0f), 1, 48000, 1000);
  float last = 0;
  // The total claims 100 frames while 960000 arrive; the ratio has to be capped at 1.
  ASSERT_TRUE(measure_loudness(src, 100, [&](float p) { last = p; }).ok());
  EXPECT_EQ(last, 1.0f);
}

// The map from one meter over all channels, as the meter itself computes it.
LoudnessMap reference_map(const std::vector<float>& samples, uint16_t channels, uint32_t rate) {
  ebur128_state* st = ebur128_init(channels, rate, EBUR128_MODE_M | EBUR128_MODE_SAMPLE_PEAK | EBUR128_MODE_TRUE_PEAK);
  LoudnessMap map{loudness_hop(rate), {}, {}};
  const size_t frames = samples.size() / channels;
  // One call per hop with whatever is left at the end, so the reference has the same blocks as the
  // map under test.
  for (size_t at = 0; at < frames; at += map.hop) {
    size_t n = std::min<size_t>(map.hop, frames - at);
    ebur128_add_frames_float(st, samples.data() + at * channels, n);
    double l;
    ebur128_loudness_momentary(st, &l);
    // Turns loudness back into energy by inverting the formula above. Silence gives minus
    // infinity, which is stored as 0.
    map.block_energy.push_back(std::isfinite(l) ? static_cast<float>(std::pow(10.0, (l + 0.691) / 10)) : 0.0f);
    double peak = 0;
    for (unsigned c = 0; c < channels; ++c) {
      double sp, tp;
      // The prev functions report the peak of the latest add_frames call only, which is why each
      // block must be added in a single call.
      ebur128_prev_sample_peak(st, c, &sp);
      ebur128_prev_true_peak(st, c, &tp);
      peak = std::max({peak, sp, tp});
    }
    map.peak.push_back(static_cast<float>(peak));
  }
  ebur128_destroy(&st);
  return map;
}

// The reference meter's momentary energy goes through its loudness in dB and
// back; ours is the energy itself, with the squares summed in another order.
// The two meet within a few units of a float's last place (2^-23 of the
// value), far below the 0.01 dB the map is ever read to; the peaks are the
// same floats.
constexpr double kEnergyBound = 4.0 / 8388608.0;

TEST(Loudness, ChannelWeightsMatchOneMeterOverAllChannels) {
  // Each channel its own level and tone, so a wrong weight or a swapped
  // channel changes the energy.
  for (uint16_t channels : {1, 2, 4, 5, 6, 8}) {
    const uint32_t rate = 44100;
    // The extra 1234 frames are less than a hop of 4410 and leave a short last block.
    const uint64_t frames = rate * 7 + 1234;
    std::vector<float> samples(frames * channels);
    for (uint64_t i = 0; i < frames; ++i) {
      for (uint16_t c = 0; c < channels; ++c) {
        // The first half is at 0.3 of the level of the second, so the energy also changes over
        // time.
        double amp = 0.05 * (c + 1) * (i > frames / 2 ? 1.0 : 0.3);
        samples[i * channels + c] = static_cast<float>(amp * std::sin(0.01 * (c + 3) * static_cast<double>(i)));
      }
    }
    auto expected = reference_map(samples, channels, rate);
    VectorSource src(samples, channels, rate, 1152);
    auto map = measure_loudness(src, frames, nullptr);
    ASSERT_TRUE(map.ok()) << map.error().text();
    ASSERT_EQ(map->block_energy.size(), expected.block_energy.size()) << channels << " channels";
    ASSERT_EQ(map->peak, expected.peak) << channels << " channels";
    for (size_t b = 0; b < expected.block_energy.size(); ++b) {
      // The tolerance scales with the expected energy; for a block of energy 0 it is 0 too, and
      // the result must match exactly.
      ASSERT_NEAR(map->block_energy[b], expected.block_energy[b], kEnergyBound * expected.block_energy[b])
          << channels << " channels, block " << b;
    }
  }
}

TEST(Loudness, MatchesTheReferenceMeterAtEveryRateAndOnHostileSamples) {
  struct Case {
    const char* name;
    uint32_t rate;
    uint16_t channels;
    std::function<float(uint64_t frame, uint16_t channel)> sample;
  };
  auto noise = [](uint64_t i, uint16_t c) {
    // The level steps through 0.05, 0.25, 0.45 and 0.65, changing every 3000 frames, so
    // neighbouring blocks differ.
    return testing::noise_sample(i, c, 0.05f + 0.2f * static_cast<float>((i / 3000) % 4));
  };
  const Case cases[] = {
      {"8 kHz", 8000, 2, noise},
      {"11.025 kHz: a window of four rounded 100 ms, not four hops", 11025, 1, noise},
      {"48 kHz, 5 channels", 48000, 5, noise},
      {"96 kHz: 2x interpolation", 96000, 2, noise},
      {"192 kHz: no interpolation", 192000, 1, noise},
      {"silence after a loud start: the filter decays to zero", 44100, 2,
       [&](uint64_t i, uint16_t c) { return i < 20000 ? noise(i, c) : 0.0f; }},
      {"a NaN and an infinity", 44100, 2,
       [&](uint64_t i, uint16_t c) {
         // The NaN falls in block 6 of the left channel, the infinity in block 11 of the right.
         // The reference stores 0 where loudness is not finite, so the map must hold finite
         // energies there as well.
         if (i == 30000 && c == 0) return std::numeric_limits<float>::quiet_NaN();
         if (i == 50000 && c == 1) return std::numeric_limits<float>::infinity();
         return noise(i, c);
       }},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const uint64_t frames = c.rate * 3 + 777;
    std::vector<float> samples(frames * c.channels);
    for (uint64_t i = 0; i < frames; ++i) {
      for (uint16_t ch = 0; ch < c.channels; ++ch) samples[i * c.channels + ch] = c.sample(i, ch);
    }
    auto expected = reference_map(samples, c.channels, c.rate);
    VectorSource src(samples, c.channels, c.rate, 1152);
    auto map = measure_loudness(src, frames, nullptr);
    ASSERT_TRUE(map.ok()) << map.error().text();
    EXPECT_EQ(map->hop, expected.hop);
    // NaN is unequal even to itself, so this comparison also fails if a NaN gets into the peaks.
    EXPECT_EQ(map->peak, expected.peak);
    ASSERT_EQ(map->block_energy.size(), expected.block_energy.size());
    for (size_t b = 0; b < expected.block_energy.size(); ++b) {
      ASSERT_NEAR(map->block_energy[b], expected.block_energy[b], kEnergyBound * expected.block_energy[b])
          << "block " << b;
    }
  }
}

TEST(LoudnessMeter, ChunksDoNotChangeTheMap) {
  std::vector<float> samples(2 * 30000);
  for (size_t i = 0; i < samples.size(); ++i) samples[i] = testing::noise_sample(i / 2, i % 2, 0.3f);
  std::optional<LoudnessMap> first;
  // Chunks of 1, 7, 4096 and all 30000 frames; none but the last holds a full hop of 4410 exactly
  // or more at once, so blocks must be cut by frame count, not at push boundaries.
  for (size_t chunk : {size_t{1}, size_t{7}, size_t{4096}, samples.size() / 2}) {
    auto meter = LoudnessMeter::create(2, 44100);
    ASSERT_TRUE(meter.ok());
    // The position counts samples of both channels, hence steps of 2 * chunk; a push must begin on
    // a whole frame.
    for (size_t at = 0; at < samples.size(); at += 2 * chunk) {
      meter->push(std::span(samples).subspan(at, std::min(2 * chunk, samples.size() - at)));
    }
    // 30000 frames are six hops and 3540 frames over. finish() has to come before take(), which
    // moves the map out of the meter.
    meter->finish();
    LoudnessMap map = std::move(*meter).take();
    if (!first) first = map;
    // Exact equality, energies included: rounding must not depend on how the input was cut.
    EXPECT_EQ(map, *first) << "chunks of " << chunk << " frames";
  }
}

TEST(Loudness, AReadErrorIsReturnedUnchanged) {
  VectorSource src(std::vector<float>(48000, 0.0f), 1, 48000, 1000, 3);
  auto map = measure_loudness(src, 0, nullptr);
  ASSERT_FALSE(map.ok());
  // The source's text comes through without a prefix, unlike the failure to create a meter.
  EXPECT_EQ(map.error().text(), "read failed on purpose");
}

TEST(Loudness, AMeterThatCannotBeMadeIsALoudnessMeterError) {
  // At 8 Hz a tenth of a second is less than one sample, and no meter can be made.
  auto map = measure(std::vector<float>(100, 0.0f), 1, 8);
  ASSERT_FALSE(map.ok());
  // rfind with position 0 tests only how the text begins; the cause after the prefix is left open.
  EXPECT_EQ(map.error().text().rfind("loudness meter: ", 0), 0u) << map.error().text();
}

}  // namespace
}  // namespace sonivera
