/*
 * Checks how loudness and peak are taken from a map of fixed-size blocks over one or more frame
 * ranges. range_loudness takes a list of ranges and track_loudness a single one; both give an
 * optional integrated loudness and a peak in decibels. The helpers lufs, f32 and db compute the
 * expected values on their own, in the same float precision the map stores.
 */
#include "core/range_loudness.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <string>
#include <vector>

namespace sonivera {
namespace {

// The decibel value of 1e-10 stored as a 32-bit float, which lies slightly above 1e-10 and so
// slightly above -200.
constexpr double kSilentPeakDb = -199.99999988403093;

double lufs(double mean_energy) { return 10.0 * std::log10(mean_energy) - 0.691; }
// What the map stores: the value as a 32-bit float, widened again.
double f32(double v) { return static_cast<float>(v); }
double db(double peak) { return 20.0 * std::log10(f32(peak)); }

// 48 kHz map: blocks of 4800 frames.
LoudnessMap map48(std::vector<float> energy, std::vector<float> peak) {
  return LoudnessMap{4800, std::move(energy), std::move(peak)};
}

// An energy entry stands for the window of four blocks that ends at its block, so it counts only
// if all four lie inside the range; {0, 19200} uses just entry 3, 0.01. A peak counts if its block
// is merely touched: {100, 19300} reaches 100 frames into block 4 and picks up 0.9.
TEST(RangeLoudness, GatingAndPeakBlocksOfEachRange) {
  const LoudnessMap m = map48({1, 1, 1, 0.01f, 0.02f, 0.04f}, {0.1f, 0.2f, 0.3f, 0.4f, 0.9f, 0.5f});
  struct Case {
    std::string name;
    std::vector<FrameRange> ranges;
    std::optional<double> integrated;
    double peak_db;
  };
  const std::vector<Case> cases = {
      {"no ranges", {}, std::nullopt, -200.0},
      {"four blocks: one gating block, four peak blocks", {{0, 19200}}, lufs(f32(0.01)), db(0.4)},
      {"three blocks: no whole window, peak still known", {{0, 14400}}, std::nullopt, db(0.3)},
      {"unaligned: no gating block, five peak blocks", {{100, 19300}}, std::nullopt, db(0.9)},
      {"beyond the end of the map", {{4800 * 4, 1'000'000'000}}, std::nullopt, db(0.9)},
      {"up to the end of the map", {{0, 1'000'000'000}}, lufs((f32(0.01) + f32(0.02) + f32(0.04)) / 3), db(0.9)},
      {"overlapping ranges count their common blocks twice",
       {{0, 19200}, {0, 24000}},
       lufs((f32(0.01) + f32(0.01) + f32(0.02)) / 3),
       db(0.9)},
  };
  for (const auto& c : cases) {
    auto r = range_loudness(m, c.ranges);
    EXPECT_EQ(r.integrated.has_value(), c.integrated.has_value()) << c.name;
    if (r.integrated && c.integrated) {
      EXPECT_NEAR(*r.integrated, *c.integrated, 1e-9) << c.name;
    }
    EXPECT_NEAR(r.peak_db, c.peak_db, 1e-9) << c.name;
  }
}

TEST(RangeLoudness, HopZeroGivesNothing) {
  LoudnessMap m{0, {1, 1, 1, 1}, {1, 1, 1, 1}};
  // With no frames per block, positions cannot be turned into blocks, so the result equals that of
  // no ranges.
  EXPECT_EQ(track_loudness(m, 0, 100), (RangeLoudness{std::nullopt, -200.0}));
}

TEST(RangeLoudness, DigitalSilenceHasAPeakJustAboveTheFloorAndNoLoudness) {
  LoudnessMap m = map48(std::vector<float>(20, 0.0f), std::vector<float>(20, 0.0f));
  auto r = track_loudness(m, 0, 20 * 4800);
  EXPECT_FALSE(r.integrated.has_value());
  EXPECT_DOUBLE_EQ(r.peak_db, kSilentPeakDb);
}

TEST(RangeLoudness, RelativeGateDropsBlocksTenLuBelowTheMean) {
  // Blocks 3..9 are gating blocks; two quiet ones lie far below the loud ones
  // but above the absolute gate.
  std::vector<float> energy = {0, 0, 0, 0.1f, 0.1f, 0.1f, 0.1f, 0.1f, 1e-5f, 1e-5f};
  LoudnessMap m = map48(energy, std::vector<float>(10, 0.5f));
  auto r = track_loudness(m, 0, 10 * 4800);
  ASSERT_TRUE(r.integrated.has_value());
  // The mean of the seven entries is about 0.0714, and ten LU below it is a tenth, 0.00714. The
  // two entries of 1e-5 fall under that and are dropped, leaving 0.1.
  EXPECT_NEAR(*r.integrated, lufs(f32(0.1)), 1e-9);
}

TEST(RangeLoudness, AbsoluteGateIsStrict) {
  // The energy for which lufs gives -70.
  constexpr double gate = 1.1724653045822981e-7;
  float at_or_below = static_cast<float>(gate);
  // Rounding to float may land above the gate, so step down if it did; the next float up is then
  // the smallest one above it.
  if (double(at_or_below) > gate) at_or_below = std::nextafter(at_or_below, 0.0f);
  float above = std::nextafter(at_or_below, 1.0f);
  ASSERT_GT(double(above), gate);

  LoudnessMap quiet = map48({0, 0, 0, at_or_below}, {0, 0, 0, 0});
  EXPECT_FALSE(track_loudness(quiet, 0, 4 * 4800).integrated.has_value());
  LoudnessMap just_above = map48({0, 0, 0, above}, {0, 0, 0, 0});
  EXPECT_TRUE(track_loudness(just_above, 0, 4 * 4800).integrated.has_value());
}

TEST(RangeLoudness, NanPeaksAreIgnored) {
  const float nan = std::numeric_limits<float>::quiet_NaN();
  LoudnessMap m = map48({0, 0}, {nan, 0.25f});
  EXPECT_NEAR(track_loudness(m, 0, 9600).peak_db, db(0.25), 1e-6);
}

TEST(RangeLoudness, RangeAtTheLargestFrameDoesNotWrap) {
  LoudnessMap m{1, {1, 1, 1, 1, 1}, {1, 1, 1, 1, 1}};
  uint64_t max = std::numeric_limits<uint64_t>::max();
  // Rounding the end up to a whole block must not overflow to a small number, which would bring
  // the map's loud first blocks into the range.
  auto r = track_loudness(m, max - 1, max);
  EXPECT_FALSE(r.integrated.has_value());
  EXPECT_DOUBLE_EQ(r.peak_db, kSilentPeakDb);
}

}  // namespace
}  // namespace sonivera
