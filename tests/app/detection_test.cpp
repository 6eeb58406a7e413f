/*
 * Runs ensure_detected on a scan with one silence between two pieces and checks which splits and
 * silences it adds to an edit and what it leaves alone. The detected flags decide which half runs,
 * and a confirmed split keeps nearby suggestions out.
 */
#include "app/detection.h"

#include <gtest/gtest.h>

#include <string_view>
#include <vector>

namespace sonivera {
namespace {

// 100 frames a second in blocks of 5 frames (50 ms): 40 blocks of sound, 40
// of silence (2 s, frames 200 to 400), 40 of sound.
Scan two_pieces() {
  Scan scan;
  scan.info.sample_rate = 100;
  scan.info.frames = 600;
  scan.loudness.hop = 5;
  for (std::string_view part : {"sound", "silence", "sound"})
    scan.loudness.levels.insert(scan.loudness.levels.end(), 40, part == "sound" ? -20.0f : -80.0f);
  return scan;
}

Split confirmed_at(uint64_t at) { return Split{at, SplitState::Confirmed, std::nullopt, {"by hand", false}}; }

TEST(Detection, AFreshEditGetsItsSplitsAndSilences) {
  RecordingEdit edit;
  EXPECT_TRUE(ensure_detected(edit, two_pieces()));
  ASSERT_EQ(edit.splits.size(), 1u);
  // The silence runs from frame 200 to 400: the split goes to its middle, (200 + 400) / 2 = 300,
  // and the silence below keeps 25 frames clear of either end.
  EXPECT_EQ(edit.splits[0].at, 300u);
  EXPECT_EQ(edit.splits[0].state, SplitState::Suggested);
  EXPECT_EQ(edit.silences, (std::vector<Silence>{{225, 375, false}}));
  EXPECT_TRUE(edit.detected && edit.silences_detected);
}

TEST(Detection, ACompleteDetectionIsLeftAlone) {
  RecordingEdit edit;
  edit.detected = edit.silences_detected = true;
  edit.splits = {confirmed_at(100)};
  const RecordingEdit before = edit;
  EXPECT_FALSE(ensure_detected(edit, two_pieces()));
  EXPECT_EQ(edit, before);
}

TEST(Detection, SplitsOnceDetectedAreNotSuggestedAgainWhenOnlyTheSilencesAreMissing) {
  RecordingEdit edit;
  edit.detected = true;
  // 100 is far enough from 300 for a new suggestion to be kept there, so an unchanged list shows
  // that none was added.
  edit.splits = {confirmed_at(100)};
  EXPECT_TRUE(ensure_detected(edit, two_pieces()));
  EXPECT_EQ(edit.splits, std::vector<Split>{confirmed_at(100)});
  EXPECT_EQ(edit.silences.size(), 1u);
  EXPECT_TRUE(edit.silences_detected);
}

TEST(Detection, AConfirmedSplitSurvivesAndSwallowsSuggestionsWithinTwoSeconds) {
  struct Case {
    uint64_t confirmed;
    size_t splits;
  };
  // Two seconds are 200 frames here; the suggestion at 300 goes only when
  // it is closer than that.
  for (const Case c : {Case{101, 1}, Case{100, 2}, Case{99, 2}, Case{499, 1}}) {
    RecordingEdit edit;
    edit.splits = {confirmed_at(c.confirmed)};
    ensure_detected(edit, two_pieces());
    EXPECT_EQ(edit.splits.size(), c.splits) << c.confirmed;
    EXPECT_EQ(edit.splits.front(), confirmed_at(c.confirmed)) << c.confirmed;
  }
}

TEST(Detection, TheToleranceIsTwoSecondsOfFramesTruncated) {
  EXPECT_EQ(detection_tolerance(0), 0u);
  EXPECT_EQ(detection_tolerance(44100), 88200u);
  // Twice the largest 32-bit rate does not fit in 32 bits, so the product has to be made in 64.
  EXPECT_EQ(detection_tolerance(4294967295u), 8589934590u);
}

}  // namespace
}  // namespace sonivera
