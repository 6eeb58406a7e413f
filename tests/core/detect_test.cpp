/*
 * Tests how block levels become track splits and silences, how a position snaps to a quiet block,
 * and how new results are merged into a recording's existing edit. Detection looks for runs of
 * blocks below a threshold: a long enough run between sounds gives a split in its middle, and the
 * same run less a margin on each side gives a silence. Most tests are tables worked out by hand on
 * tiny inputs with round numbers. The last one builds a whole recording from tones and noise and
 * allows for an error of about one block.
 */
#include "core/detect.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <string>
#include <vector>

#include "core/saturate.h"

namespace sonivera {
namespace {

constexpr float kNaN = std::numeric_limits<float>::quiet_NaN();

// '#' sound, '.' silence, '=' exactly the default threshold, 'n' NaN.
std::vector<float> levels_of(std::string_view pattern) {
  std::vector<float> out;
  for (char c : pattern) {
    // Any character other than the three named ones becomes NaN, so a typing error in a pattern
    // acts as a block that breaks the run.
    out.push_back(c == '#' ? -20.0f : c == '.' ? -60.0f : c == '=' ? -45.0f : kNaN);
  }
  return out;
}

// With the default of no minimum track length, close splits do not compete with each other.
DetectParams params(float min_silence_secs, float min_track_secs = 0.0f) {
  return DetectParams{-45.0f, min_silence_secs, min_track_secs};
}

// Holds only what differs between cases; the state and the track data must be the same for each
// detected split and are checked in the loop.
struct Expected {
  uint64_t at;
  float silence_secs;
};

TEST(Detect, SplitsAndSilencesFollowTheRunRules) {
  // 100 Hz with blocks of 25 frames: the margin is exactly one block, the
  // minimum run is ceil(4 × min_silence_secs) blocks and an odd block sum
  // shows the rounding of a split's position.
  constexpr uint64_t kHop = 25;
  constexpr uint32_t kRate = 100;
  struct Case {
    const char* name;
    const char* pattern;
    DetectParams params;
    std::vector<Expected> splits;
    std::vector<Silence> silences;
  };
  // In "#...#" the run covers blocks 1 to 3, so the split lies at (1 + 4) × 25 / 2 = 62 and the
  // silence runs from 25 + 25 to 100 - 25. Two blocks are used up by their two margins, hence a
  // split without a silence. At either end of the recording there is no split and no margin on the
  // outer side, and a run at the end reaches kFrameMax because the true length is not known here.
  const std::vector<Case> cases = {
      {"no levels", "", params(0.5f), {}, {}},
      {"all silent", "....", params(0.5f), {}, {{0, kFrameMax}}},
      {"run at the start", "...##", params(0.5f), {}, {{0, 50}}},
      {"run at the end", "##...", params(0.5f), {}, {{75, kFrameMax}}},
      {"exactly the minimum run, two margins long", "#..#", params(0.5f), {{50, 0.5f}}, {}},
      {"one block short of the minimum", "#.#", params(0.5f), {}, {}},
      {"level equal to the threshold breaks the run", "#.=.#", params(0.5f), {}, {}},
      {"NaN level breaks the run", "#.n.#", params(0.5f), {}, {}},
      {"odd product rounds down", "#...#", params(0.5f), {{62, 0.75f}}, {{50, 75}}},
      {"zero minimum silence is one block", "#.#", params(0.0f), {{37, 0.25f}}, {}},
      {"negative minimum silence is one block", "#.#", params(-3.0f), {{37, 0.25f}}, {}},
      {"NaN minimum silence is one block", "#.#", params(kNaN), {{37, 0.25f}}, {}},
      {"longer run replaces a too close split", "#..#...#", params(0.5f, 1.0f),
       {{137, 0.75f}}, {{125, 150}}},
      {"equal runs keep the earlier split", "#..#..#", params(0.5f, 1.0f), {{50, 0.5f}}, {}},
      {"exactly the minimum track apart keeps both", "#..#..#", params(0.5f, 0.75f),
       {{50, 0.5f}, {125, 0.5f}}, {}},
      {"each candidate is measured against the last split only", "#..#...#....#",
       params(0.5f, 1.5f), {{250, 1.0f}}, {{125, 150}, {225, 275}}},
  };
  // In the last case the candidates are 50, 137 and 250 with a minimum of 150 frames. 137 replaces
  // 50, then 250 replaces 137 for being longer. 50 does not return, although it is far enough from
  // 250. The silences ignore the minimum track length, so those of replaced splits remain.
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const std::vector<float> levels = levels_of(c.pattern);
    const std::vector<Split> splits = detect_splits(levels, kHop, kRate, c.params);
    // Must stop the test on a mismatch, since the loop below indexes both lists by one count.
    ASSERT_EQ(splits.size(), c.splits.size());
    for (size_t i = 0; i < splits.size(); ++i) {
      EXPECT_EQ(splits[i].at, c.splits[i].at);
      EXPECT_EQ(splits[i].silence_secs, c.splits[i].silence_secs);
      EXPECT_EQ(splits[i].state, SplitState::Suggested);
      EXPECT_TRUE(splits[i].track.is_default());
    }
    EXPECT_EQ(detect_silences(levels, kHop, kRate, c.params), c.silences);
  }
}

TEST(Detect, MinimumRunIsTheCeilingOfTheBlockCount) {
  struct Case {
    float min_silence_secs;
    size_t blocks;
  };
  // 2400 frames at 48000 Hz make 20 blocks a second. 1.42 s is 28.4 blocks, so 29 are needed and
  // 28 are too few.
  for (const Case c : {Case{1.5f, 30}, Case{1.4f, 28}, Case{1.42f, 29}}) {
    SCOPED_TRACE(c.min_silence_secs);
    const std::string exact = "#" + std::string(c.blocks, '.') + "#";
    const std::string short_run = "#" + std::string(c.blocks - 1, '.') + "#";
    EXPECT_EQ(detect_splits(levels_of(exact), 2400, 48000, params(c.min_silence_secs)).size(), 1u);
    EXPECT_TRUE(detect_splits(levels_of(short_run), 2400, 48000, params(c.min_silence_secs)).empty());
  }
}

// A hop of zero gives blocks without length and would be a divisor when a position is turned into
// a block. The lists come back empty and the position unchanged.
TEST(Detect, ZeroHopCountsAsNoLevels) {
  const std::vector<float> levels = levels_of("#....#....");
  EXPECT_TRUE(detect_splits(levels, 0, 48000, params(0.1f)).empty());
  EXPECT_TRUE(detect_silences(levels, 0, 48000, params(0.1f)).empty());
  EXPECT_EQ(snap_to_quietest(levels, 0, 48000, 12345, 0.5), 12345u);
}

TEST(Detect, HugePositionsSaturateInsteadOfWrapping) {
  // Blocks 1 to 3 are silent, so the run starts at 2^62 and ends at 4 × 2^62, which is 2^64 and
  // one more than 64 bits can hold.
  const uint64_t hop = uint64_t{1} << 62;
  const std::vector<float> levels = levels_of("#...#");
  // (1 + 4) × 2^62 does not fit in 64 bits, its half does.
  const std::vector<Split> splits = detect_splits(levels, hop, 100, params(0.1f));
  ASSERT_EQ(splits.size(), 1u);
  EXPECT_EQ(splits[0].at, 5 * (uint64_t{1} << 61));
  // 4 × 2^62 saturates; the silence still ends a margin before the end marker.
  EXPECT_EQ(detect_silences(levels, hop, 100, params(0.1f)),
            (std::vector<Silence>{{hop + 25, kFrameMax - 25}}));
}

TEST(Detect, SnapMovesOnlyToAStrictlyQuieterBlock) {
  // Blocks of 25 frames at 100 Hz: a radius of 0.5 s is 2 blocks.
  struct Case {
    const char* name;
    std::vector<float> levels;
    uint64_t position;
    double radius_secs;
    uint64_t expected;
  };
  const float n = kNaN;
  // Block i has its middle at 25 × i + 12, so block 4 gives 112. Position 51 lies in block 2, and
  // its window covers blocks 0 to 4. When no block is strictly quieter the position itself comes
  // back, 51 and not the block's middle 62. Among equally quiet blocks the nearer wins, then the
  // earlier.
  const std::vector<Case> cases = {
      {"no levels", {}, 77, 0.5, 77},
      {"centre already quietest stays put", {-20, -20, -60, -20, -20}, 51, 0.5, 51},
      {"centre tied with a neighbour stays put", {-20, -60, -60, -20}, 51, 0.5, 51},
      {"quieter block goes to its middle", {-20, -20, -30, -20, -50}, 51, 0.5, 112},
      {"outside the radius is not seen", {-90, -20, -20, -30, -20, -40, -20}, 76, 0.5, 137},
      {"equal and equally near: the earlier", {-50, -20, -20, -20, -50}, 50, 0.5, 12},
      {"equal levels: the nearer", {-50, -20, -20, -50, -20}, 50, 0.5, 87},
      {"NaN never wins", {-20, n, -20, -20, -30}, 51, 0.5, 112},
      {"NaN at the window's start never wins", {n, -20, -20, -20, -30}, 51, 0.5, 112},
      {"NaN everywhere else leaves it", {n, n, -20, n, n}, 51, 0.5, 51},
      {"NaN centre leaves it", {-20, -60, n, -20}, 50, 0.5, 50},
      {"position past the end uses the last block", {-60, -20, -20}, 1'000'000, 0.5, 12},
      {"position at the end marker", {-60, -20}, kFrameMax, 0.5, 12},
      {"infinite radius covers everything", {-20, -20, -20, -60}, 0, INFINITY, 87},
      {"NaN radius is no radius", {-20, -60}, 0, std::nan(""), 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(snap_to_quietest(c.levels, 25, 100, c.position, c.radius_secs), c.expected);
  }
}

// Leaves silence_secs empty, so the expected lists below also require that it stays empty when a
// title is handed over.
Split split(uint64_t at, SplitState state, std::string title = "", bool drop = false) {
  return Split{at, state, std::nullopt, TrackMeta{std::move(title), drop}};
}
Split sug(uint64_t at, std::string title = "", bool drop = false) {
  return split(at, SplitState::Suggested, std::move(title), drop);
}
Split con(uint64_t at, std::string title = "") {
  return split(at, SplitState::Confirmed, std::move(title));
}

TEST(Detect, ApplyDetectionKeepsConfirmedSplitsAndHandsOverTitles) {
  struct Case {
    const char* name;
    std::vector<Split> before;
    std::vector<Split> fresh;
    uint64_t tolerance;
    std::vector<Split> after;
  };
  // Both tolerance tests are strict: 901 is 99 frames from the confirmed 1000 and is dropped, 900
  // is 100 away and stays. Titles pass by the same rule, taken from the first old suggestion in
  // range that has a title or a drop flag, not from the nearest. With a tolerance of zero nothing
  // is in range, so a new split on the same frame takes the confirmed one's place, title included.
  const std::vector<Case> cases = {
      {"suggestions are replaced", {sug(100), sug(500)}, {sug(300)}, 100, {sug(300)}},
      {"within tolerance of a confirmed split is dropped", {con(1000)}, {sug(901), sug(1099)}, 100,
       {con(1000)}},
      {"exactly the tolerance away survives", {con(1000)}, {sug(900), sug(1100)}, 100,
       {sug(900), con(1000), sug(1100)}},
      {"confirmed split at frame 0 is seen", {con(0)}, {sug(99), sug(100)}, 100,
       {con(0), sug(100)}},
      {"title passes within tolerance", {sug(1000, "A")}, {sug(1099)}, 100, {sug(1099, "A")}},
      {"title stays at exactly the tolerance", {sug(1000, "A")}, {sug(1100)}, 100, {sug(1100)}},
      {"first non-default old suggestion gives, a drop flag counts",
       {sug(950), sug(980, "", true), sug(1020, "B")}, {sug(1000)}, 100, {sug(1000, "", true)}},
      {"one old suggestion gives to several", {sug(1000, "A")}, {sug(950), sug(1050)}, 100,
       {sug(950, "A"), sug(1050, "A")}},
      {"confirmed splits give no titles", {con(1000, "Mine")}, {sug(1050)}, 40,
       {con(1000, "Mine"), sug(1050)}},
      {"new splits are not tested against each other", {}, {sug(100), sug(150)}, 100,
       {sug(100), sug(150)}},
      {"zero tolerance: a new split replaces the confirmed one there", {con(1000, "Mine")},
       {sug(1000)}, 0, {sug(1000)}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    RecordingEdit edit;
    // Set beforehand to show that new splits leave the head and the silences, with their keep
    // flags, as they were.
    edit.head.title = "Intro";
    edit.silences = {{10, 20, true}};
    edit.splits = c.before;
    edit.apply_detection(c.fresh, c.tolerance);
    EXPECT_EQ(edit.splits, c.after);
    EXPECT_TRUE(edit.detected);
    EXPECT_EQ(edit.head.title, "Intro");
    EXPECT_EQ(edit.silences, (std::vector<Silence>{{10, 20, true}}));
  }
}

TEST(Detect, SetSilencesKeepsWhatOverlapsAKeptSilence) {
  struct Case {
    const char* name;
    std::vector<Silence> old;
    Silence fresh;
    bool kept;
  };
  // Silences are half-open ranges, so 100-200 and 200-300 share no frame. The keep flag of a new
  // silence comes only from the old ones it overlaps: one kept silence among them is enough, and a
  // flag already set on the new one is cleared.
  const std::vector<Case> cases = {
      {"touching ends do not overlap", {{100, 200, true}}, {200, 300, false}, false},
      {"touching starts do not overlap", {{100, 200, true}}, {0, 100, false}, false},
      {"overlap with a kept silence", {{100, 200, true}}, {150, 250, false}, true},
      {"overlap with a cut silence", {{100, 200, false}}, {150, 250, false}, false},
      {"spanning a cut and a kept one", {{100, 200, false}, {300, 400, true}}, {150, 350, false},
       true},
      {"no old silences clears keep", {}, {150, 250, true}, false},
      {"reaching the end marker", {{100, kFrameMax, true}}, {500, kFrameMax, false},
       true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    RecordingEdit edit;
    edit.silences = c.old;
    edit.set_silences({c.fresh});
    ASSERT_EQ(edit.silences.size(), 1u);
    EXPECT_EQ(edit.silences[0].keep, c.kept);
    EXPECT_EQ(edit.silences[0].start, c.fresh.start);
    EXPECT_TRUE(edit.silences_detected);
  }
}

// 50 ms RMS levels of a mono signal, as the scan makes them.
std::vector<float> block_levels(const std::vector<float>& samples, uint64_t hop) {
  std::vector<float> levels;
  for (size_t start = 0; start < samples.size(); start += hop) {
    // The last block may be shorter than a hop, and its mean is taken over its own length.
    const size_t end = std::min<size_t>(samples.size(), start + hop);
    double sum = 0;
    for (size_t i = start; i < end; ++i) sum += double(samples[i] * samples[i]);
    // The floor of 1e-9 turns digital silence into -180 dB, where the logarithm of zero would give
    // minus infinity.
    levels.push_back(float(20.0 * std::log10(std::max(std::sqrt(sum / double(end - start)), 1e-9))));
  }
  return levels;
}

TEST(Detect, GeneratedRecordingGetsOneSplitInTheMiddleOfEachLongSilence) {
  constexpr uint32_t kRate = 44100;
  constexpr uint64_t kHop = kRate / 20;
  // Tones with a little noise in the gaps; lengths are off the 50 ms grid on purpose.
  struct Segment {
    double secs;
    bool tone;
  };
  const std::vector<Segment> layout = {{2.013, false}, {40.0, true},  {3.0, false},
                                       {40.021, true}, {0.5, false},  {40.0, true},
                                       {3.0, false},   {40.007, true}, {2.0, false}};
  std::vector<float> samples;
  std::vector<std::pair<uint64_t, uint64_t>> gaps;  // frame ranges of the silences
  // A fixed start value gives the same noise in each run, so the result does not vary. The
  // unsigned arithmetic below wraps by definition.
  uint32_t noise = 12345;
  for (const Segment& seg : layout) {
    const uint64_t begin = samples.size();
    // 2.013 s become 88773 frames, or 40.26 blocks, so the first tone starts inside a block that
    // is part noise and part sound.
    const uint64_t frames = uint64_t(seg.secs * kRate);
    for (uint64_t i = 0; i < frames; ++i) {
      noise = noise * 1664525u + 1013904223u;
      // The upper 24 bits fit a float exactly. The hiss stays within ±0.001, so no block of it
      // lies above -60 dB, well under the -45 dB threshold, while the tone is far over it.
      const float hiss = (float(noise >> 8) / float(1 << 24) - 0.5f) * 0.002f;
      const float tone = seg.tone ? 0.5f * float(std::sin(2 * M_PI * 440.0 * double(i) / kRate)) : 0;
      samples.push_back(tone + hiss);
    }
    if (!seg.tone) gaps.emplace_back(begin, samples.size());
  }
  const std::vector<float> levels = block_levels(samples, kHop);
  const DetectParams defaults;

  const std::vector<Split> splits = detect_splits(levels, kHop, kRate, defaults);
  // Of the five gaps, the first and the last touch the ends of the recording and the 0.5 s pause
  // is too short, which leaves two.
  ASSERT_EQ(splits.size(), 2u);
  for (size_t i = 0; i < 2; ++i) {
    const auto [begin, end] = gaps[i == 0 ? 1 : 3];  // the two 3 s silences
    SCOPED_TRACE(i);
    // Detection sees whole blocks only, so each edge of a run may be off by part of a block.
    EXPECT_LE(distance(splits[i].at, (begin + end) / 2), kHop);
    EXPECT_NEAR(*splits[i].silence_secs, 3.0, 0.1);
  }

  // The 0.5 s pause is too short to count; the margins leave a quarter of a
  // second beside the sound.
  const std::vector<Silence> silences = detect_silences(levels, kHop, kRate, defaults);
  ASSERT_EQ(silences.size(), 4u);
  EXPECT_EQ(silences[0].start, 0u);
  EXPECT_EQ(silences[3].end, kFrameMax);
  const uint64_t margin = kRate / 4;
  // Indexes into gaps without number 2, the short pause, so that entry i belongs to silences[i].
  const std::vector<size_t> long_gaps = {0, 1, 3, 4};
  for (size_t i = 0; i < 4; ++i) {
    SCOPED_TRACE(i);
    const auto [begin, end] = gaps[long_gaps[i]];
    // The first silence starts at frame 0 and the last ends at the marker, without a margin there.
    // Both were checked exactly above and would fail this comparison.
    if (i > 0) {
      EXPECT_LE(distance(silences[i].start, begin + margin), kHop);
    }
    if (i < 3) {
      EXPECT_LE(distance(silences[i].end, end - margin), kHop);
    }
  }
}

}  // namespace
}  // namespace sonivera
