/*
 * Exercises the actions that review a recording's splits, without a window. A test opens an edit
 * through the fixture, places the current split and the playhead, calls an action such as
 * confirm_split or nudge_split, then reads back the split list, the current split, the playhead,
 * the undo count and the saved file. The tables run several cases on one fixture, so a case has to
 * reset what an earlier one left behind. Host time moves where a test advances it, which lets the
 * drag test measure the delayed write in milliseconds.
 */
#include "app/review.h"

#include <gtest/gtest.h>

#include <chrono>
#include <cmath>
#include <limits>
#include <optional>
#include <string>
#include <vector>

#include "app/cutlist_edit.h"
#include "app/state.h"
#include "app/views/background/ui_tick.h"
#include "support/review_app.h"

namespace sonivera {
namespace {

using namespace std::chrono_literals;
using testing::confirmed;
using testing::edit_with;
using testing::suggested;

constexpr uint32_t kRate = 1000;      // frames a second, so seconds read as thousands
constexpr uint64_t kMargin = 3'000;   // the audition's 3 s
constexpr uint64_t kLength = 600'000;  // ten minutes
// Auditions in these tables land elsewhere: a split at 10'000 gives 7'000 and one below 3'000
// gives 0. Reading 123 again therefore shows that the playhead was left alone.
constexpr uint64_t kPlayhead = 123;    // where the playhead stands before an action

struct Review : testing::ReviewApp {
  // Opens the edit first and gives it an analysis of the wanted length second. The playhead and
  // the histories are set last, so undo_steps() counts from zero whatever opening did.
  void recording(std::vector<Split> splits, uint64_t frames = kLength) {
    open(edit_with(std::move(splits)));
    ready(frames, kRate);
    app.playhead.set(kPlayhead);
    app.histories.set({});
  }
  std::vector<SplitState> states() const {
    std::vector<SplitState> s;
    for (const Split& split : edit().splits) s.push_back(split.state);
    return s;
  }
  // An audition of the split at `at` moved the playhead to its start.
  bool auditioned(uint64_t at) const { return app.playhead.peek() == (at < kMargin ? 0 : at - kMargin); }
  // Advances the host's clock and then polls the workers once, so a write that has fallen due in
  // between is carried out by that single poll. Advancing in two parts shows on which side of the
  // delay the write happens.
  void pass(ui::Duration after) {
    host.advance(after);
    poll_workers(app);
  }
};

constexpr auto S = SplitState::Suggested;
constexpr auto C = SplitState::Confirmed;

// The index in current_after counts in the list after the action, which has the same length as
// before because confirming removes nothing. In the wrapping case the search goes on from index 2,
// finds the suggestion at index 0, and the audition puts the playhead at 10'000 - 3'000 = 7'000.
TEST_F(Review, ConfirmingMovesOnToTheNextSplitToReview) {
  struct Case {
    const char* name;
    std::vector<Split> splits;
    std::optional<size_t> current;
    uint64_t playhead;
    std::vector<SplitState> after;
    std::optional<size_t> current_after;
    bool plays;
    size_t undo_steps;
  };
  const std::vector<Case> cases = {
      {"the last suggestion, the others confirmed: the split after it",
       {confirmed(10'000), suggested(20'000), confirmed(30'000)}, 1, kPlayhead, {C, C, C}, 2, true, 1},
      {"the last split of the list: it stays, nothing plays",
       {confirmed(10'000), confirmed(20'000), suggested(30'000)}, 2, kPlayhead, {C, C, C}, 2, false, 1},
      {"already confirmed: no undo step, the next suggestion",
       {confirmed(10'000), confirmed(20'000), suggested(30'000)}, 0, kPlayhead, {C, C, S}, 2, true, 0},
      {"the search wraps around to the start",
       {suggested(10'000), suggested(20'000), suggested(30'000)}, 2, kPlayhead, {S, S, C}, 0, true, 1},
      {"no current split: the first suggestion after the playhead, nothing confirmed",
       {suggested(10'000), confirmed(20'000), suggested(30'000)}, std::nullopt, 15'000, {S, C, S}, 2, true, 0},
      {"a current split beyond the list confirms nothing",
       {confirmed(10'000), suggested(20'000)}, 7, kPlayhead, {C, S}, 1, true, 0},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    // Without this a file written by the previous case could satisfy expect_saved for the present
    // one.
    forget_file();
    recording(c.splits);
    app.current_split.set(c.current);
    app.playhead.set(c.playhead);
    confirm_split(app);
    EXPECT_EQ(states(), c.after);
    EXPECT_EQ(app.current_split.peek(), c.current_after);
    // The cases here all end with a current split, so the dereference holds. A case that expects
    // none needs a check first, as in the deletion test.
    const uint64_t at = edit().splits[*c.current_after].at;
    EXPECT_EQ(auditioned(at), c.plays) << app.playhead.peek();
    // A false result from auditioned() only says that the playhead is not at that split's audition
    // start, so the case that stays also has to find it exactly where it was.
    if (!c.plays) {
      EXPECT_EQ(app.playhead.peek(), c.playhead);
    }
    EXPECT_EQ(undo_steps(), c.undo_steps);
    expect_saved(c.name);
  }
}

// Here current_after is an index into the shortened list. Removing index 0 of 10'000, 20'000 and
// 30'000 leaves two splits; the confirmed one at 20'000 is passed over and the suggestion at
// 30'000, now index 1, becomes current, with the playhead at 27'000.
TEST_F(Review, DeletingMovesOnToTheNextSuggestion) {
  struct Case {
    const char* name;
    std::vector<Split> splits;
    size_t current;
    std::vector<uint64_t> after;
    std::optional<size_t> current_after;
  };
  const std::vector<Case> cases = {
      {"the split that followed", {suggested(10'000), confirmed(20'000), suggested(30'000)}, 0, {20'000, 30'000}, 1},
      {"the last split: from the start of the list",
       {confirmed(10'000), suggested(20'000), suggested(30'000)}, 2, {10'000, 20'000}, 1},
      {"the only suggestion: no current split", {confirmed(10'000), suggested(20'000)}, 1, {10'000}, std::nullopt},
      {"beyond the list: nothing removed", {suggested(10'000)}, 3, {10'000}, std::nullopt},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    forget_file();
    recording(c.splits);
    // A part is focused beforehand so that its clearing can be seen. It is cleared even when the
    // index lies beyond the list and no split is removed.
    app.focused_part.set(1);
    app.current_split.set(c.current);
    delete_split(app);
    EXPECT_EQ(positions(), c.after);
    EXPECT_EQ(app.current_split.peek(), c.current_after);
    EXPECT_EQ(app.focused_part.peek(), std::nullopt);
    if (c.current_after) {
      EXPECT_TRUE(auditioned(c.after[*c.current_after]));
    }
    expect_saved(c.name);
  }
}

TEST_F(Review, AddingTakesThePlayheadStrictlyInsideAReadyRecording) {
  recording({suggested(10'000)});
  // Both ends are refused: a split at frame 0 or at the recording's length would leave an empty
  // part on one side.
  for (uint64_t playhead : {uint64_t{0}, kLength}) {
    app.playhead.set(playhead);
    add_split(app);
    EXPECT_EQ(positions(), (std::vector<uint64_t>{10'000})) << playhead;
  }
  // Takes the analysis away while the playhead moves to a place that is otherwise acceptable, so
  // the missing scan is the one thing left that can refuse the split.
  app.scans.set({});
  app.playhead.set(5'000);
  add_split(app);
  EXPECT_EQ(positions(), (std::vector<uint64_t>{10'000})) << "before the analysis";
  EXPECT_FALSE(written());
  EXPECT_EQ(undo_steps(), 0u);

  ready(kLength, kRate);
  add_split(app);
  EXPECT_EQ(positions(), (std::vector<uint64_t>{5'000, 10'000}));
  EXPECT_EQ(app.current_split.peek(), 0u);
  EXPECT_EQ(app.focused_part.peek(), 0u);
  // An audition of this split would have moved the playhead to 5'000 - 3'000 = 2'000.
  EXPECT_EQ(app.playhead.peek(), 5'000u) << "nothing auditioned";
  expect_saved("added");

  // Exactly on a split: a confirmed one without title in its place.
  app.cutlist.update([](Cutlist& c) { c.recordings["take.wav"].splits[1].track.title = "Old"; });
  app.playhead.set(10'000);
  add_split(app);
  ASSERT_EQ(positions(), (std::vector<uint64_t>{5'000, 10'000}));
  // Compares the whole split, so the title given just above must be gone along with the suggested
  // state.
  EXPECT_EQ(edit().splits[1], confirmed(10'000));
  EXPECT_EQ(app.focused_part.peek(), 1u) << "the part that ends there";
  // One step for the insertion and one for the replacement. The title was written straight into
  // the cut list, which adds none.
  EXPECT_EQ(undo_steps(), 2u);
}

TEST_F(Review, NudgingStaysInsideTheRecordingAndFollowsTheSplit) {
  // Converting NaN or 1e300 to an integer is undefined in C++, so the cases with these values pin
  // down a defined result for both.
  const double nan = std::numeric_limits<double>::quiet_NaN();
  struct Case {
    const char* name;
    std::vector<Split> splits;
    uint64_t frames;
    size_t current;
    double seconds;
    std::vector<uint64_t> after;
    size_t current_after;
  };
  // At 1'000 frames a second, -0.1 s is -100 frames: 50 - 100 falls below the range and becomes
  // frame 1. Moving 1'000 by 100 passes 1'050, so the moved split is now index 1 and stays
  // current. For -0.0109 s the shift is -10.9 frames, cut to -10, which gives 990 where rounding
  // would give 989.
  const std::vector<Case> cases = {
      {"0.05 s back by 0.1 s: frame 1", {suggested(50), suggested(9'000)}, kLength, 0, -0.1, {1, 9'000}, 0},
      {"past the next split: reordered", {suggested(1'000), suggested(1'050)}, kLength, 0, 0.1, {1'050, 1'100}, 1},
      {"onto another split: it replaces it", {suggested(1'000), suggested(1'100)}, kLength, 0, 0.1, {1'100}, 0},
      {"far beyond the end: the last frame but one", {suggested(1'000)}, kLength, 0, 1e300, {kLength - 1}, 0},
      {"by NaN: nowhere", {suggested(1'000)}, kLength, 0, nan, {1'000}, 0},
      {"truncated toward zero", {suggested(1'000)}, kLength, 0, -0.0109, {990}, 0},
      {"a recording of one frame: nothing to move to", {suggested(1)}, 1, 0, 0.01, {1}, 0},
      {"a stale current split", {suggested(1'000)}, kLength, 4, 0.01, {1'000}, 4},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    forget_file();
    recording(c.splits, c.frames);
    app.current_split.set(c.current);
    nudge_split(app, c.seconds);
    EXPECT_EQ(positions(), c.after);
    EXPECT_EQ(app.current_split.peek(), c.current_after);
    EXPECT_EQ(app.playhead.peek(), kPlayhead) << "nothing auditioned";
    expect_saved(c.name);
  }
}

TEST_F(Review, SnappingMovesOnlyToAStrictlyQuieterBlock) {
  // Blocks of 100 frames: block 12 (1.2 s) is the quietest within 0.5 s of 1.0 s.
  std::vector<float> levels(60, -20.0f);
  levels[12] = -60.0f;
  open(edit_with({suggested(1'000), suggested(4'000)}));
  // 60 blocks of 100 frames make the 6'000 frames. Block 12 covers 1'200 to 1'299, and the split
  // lands on its middle, 1'250.
  ready(6'000, kRate, levels, 100);
  app.current_split.set(0);
  snap_split(app);
  EXPECT_EQ(positions(), (std::vector<uint64_t>{1'250, 4'000}));
  EXPECT_EQ(undo_steps(), 1u);

  // The second split has equally loud blocks around it. A tie is not strictly quieter, so it stays
  // at 4'000 and the undo count keeps the single step of the first snap.
  forget_file();
  app.current_split.set(1);
  snap_split(app);
  EXPECT_EQ(positions(), (std::vector<uint64_t>{1'250, 4'000})) << "nothing quieter near 4 s";
  EXPECT_EQ(undo_steps(), 1u);
  expect_saved("an unchanged snap");
}

TEST_F(Review, StepsAndTheNearestSplitCreateNoEntry) {
  // Opened without an edit, so the cut list holds no entry for the recording. Stepping and
  // searching must look it up without inserting one, as operator[] on a map would.
  open(std::nullopt);
  ready(kLength, kRate);
  step_split(app, true);
  // kFrameMax as the reach rules out distance as the reason for finding nothing.
  EXPECT_EQ(split_near(app, 0, kFrameMax), std::nullopt);
  EXPECT_FALSE(app.cutlist.peek().recordings.count("take.wav"));

  recording({suggested(10'000), suggested(20'000), suggested(30'000)});
  app.playhead.set(15'000);
  step_split(app, true);
  EXPECT_EQ(app.current_split.peek(), 1u);
  EXPECT_TRUE(auditioned(20'000));
  step_split(app, false);
  EXPECT_EQ(app.current_split.peek(), 0u);
  step_split(app, false);
  EXPECT_EQ(app.current_split.peek(), 0u) << "no wrapping";
  EXPECT_FALSE(written());
  EXPECT_FALSE(app.dirty_since.peek());

  // Both neighbours are 5'000 frames away. The reach is inclusive, so 5'000 finds the earlier one
  // and 4'999 finds none.
  EXPECT_EQ(split_near(app, 15'000, 5'000), 0u) << "the earlier on a tie";
  EXPECT_EQ(split_near(app, 15'000, 4'999), std::nullopt);
}

TEST_F(Review, ADragIsWrittenOnceAfterItsLastMoveAndUndoneInOneStep) {
  recording({suggested(10'000), suggested(20'000)});
  begin_split_drag(app, 0);
  EXPECT_EQ(app.current_split.peek(), 0u);
  // The moves come 30 ms apart and the tenth lands on 20'000, the place of the other split, which
  // disappears from the list.
  for (int i = 1; i <= 10; ++i) {
    drag_split(app, 10'000 + 1'000 * i);
    pass(30ms);
    EXPECT_FALSE(written()) << "move " << i;
  }
  EXPECT_EQ(positions(), (std::vector<uint64_t>{20'000})) << "dragged onto the other split, it replaced it";
  drag_split(app, 25'000);
  EXPECT_EQ(positions(), (std::vector<uint64_t>{25'000}));
  // The wait starts again with the last move: 690 ms have passed since the first one by now but
  // 390 ms since the last, so nothing is written yet. The next 20 ms bring it to 410 ms.
  pass(390ms);
  EXPECT_FALSE(written());
  pass(20ms);
  expect_saved("0.4 s after the last move");
  EXPECT_EQ(undo_steps(), 0u) << "no step before the drag ends";

  end_split_drag(app);
  EXPECT_EQ(app.split_drag.peek(), std::nullopt);
  EXPECT_EQ(undo_steps(), 1u);
  undo_redo(app, true);
  EXPECT_EQ(positions(), (std::vector<uint64_t>{10'000, 20'000}));
  expect_saved("undone");

  // Back where it began: nothing recorded; a pending mark is the tick's.
  begin_split_drag(app, 1);
  drag_split(app, 21'000);
  drag_split(app, 20'000);
  end_split_drag(app);
  // The step is decided by comparing the end of the drag with its start. The move to 21'000 and
  // back leaves the list as it was, so the count stays at the zero the undo left.
  EXPECT_EQ(undo_steps(), 0u);
  EXPECT_TRUE(app.dirty_since.peek());
}

TEST_F(Review, ADragStaysInsideTheRecording) {
  struct Case {
    const char* name;
    uint64_t frames;
    uint64_t to;
    uint64_t expected;
  };
  // The allowed range is frame 1 to the length less one. With a length of 1 or 0 that range is
  // empty, and the split stays at 500 although it lies beyond the end.
  const std::vector<Case> cases = {
      {"frame 0 is frame 1", kLength, 0, 1},
      {"past the end", kLength, kFrameMax, kLength - 1},
      {"a recording of one frame: it stays", 1, 0, 500},
      {"a recording of no frames: it stays", 0, 5, 500},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    recording({suggested(500)}, c.frames);
    begin_split_drag(app, 0);
    drag_split(app, c.to);
    EXPECT_EQ(positions(), (std::vector<uint64_t>{c.expected}));
    end_split_drag(app);
  }
}

TEST_F(Review, UndoKeepsFiveHundredStepsAndANewEditEndsRedo) {
  recording({suggested(10'000)});
  undo_redo(app, true);
  EXPECT_FALSE(written()) << "nothing to undo writes nothing";
  EXPECT_FALSE(app.dirty_since.peek());

  app.current_split.set(0);
  // 0.001 s is one frame, so the 501 nudges pass through the positions 10'001 to 10'501. The
  // history keeps 500 steps and drops the first, whose earlier state was 10'000.
  for (int i = 0; i < 501; ++i) nudge_split(app, 0.001);
  EXPECT_EQ(positions(), (std::vector<uint64_t>{10'501}));
  EXPECT_EQ(undo_steps(), 500u);
  int undone = 0;
  // The loop ends because an undo takes one step off the count; the counter then confirms that the
  // 500 steps were undone one by one.
  while (undo_steps() > 0) {
    undo_redo(app, true);
    ++undone;
  }
  EXPECT_EQ(undone, 500);
  EXPECT_EQ(positions(), (std::vector<uint64_t>{10'001})) << "the oldest step is gone";

  forget_file();
  undo_redo(app, true);
  EXPECT_FALSE(written());
  undo_redo(app, false);
  EXPECT_EQ(positions(), (std::vector<uint64_t>{10'002}));
  expect_saved("redone");
  nudge_split(app, 0.01);
  EXPECT_TRUE(app.histories.peek().at("take.wav").redo_steps.empty());
  forget_file();
  undo_redo(app, false);
  EXPECT_FALSE(written()) << "nothing to redo";
}

TEST_F(Review, UndoCentresOnTheFirstChangedSplitWithoutAudition) {
  recording({suggested(100'000), suggested(200'000), suggested(300'000)});
  app.current_split.set(2);
  // One second is 1'000 frames, so the third split goes to 301'000 and the undo brings it back to
  // 300'000.
  nudge_split(app, 1.0);
  app.current_split.set(0);
  app.focused_part.set(1);
  app.view.set({.start = 0, .span = 20.0});
  undo_redo(app, true);
  EXPECT_EQ(positions(), (std::vector<uint64_t>{100'000, 200'000, 300'000}));
  EXPECT_EQ(app.current_split.peek(), 2u);
  EXPECT_EQ(app.focused_part.peek(), std::nullopt);
  // The view spans 20 s, or 20'000 frames. Half of that before the restored split is 300'000 -
  // 10'000 = 290'000.
  EXPECT_EQ(app.view.peek().start, 290'000u) << "centred";
  EXPECT_EQ(app.playhead.peek(), kPlayhead) << "no audition";

  // Only the head's title changed: the current split stays, the view too.
  edit_with_undo(app, [](RecordingEdit& e) { e.head.title = "Intro"; });
  app.current_split.set(1);
  // No split differs between the two states, so there is nothing to centre on, and the current
  // split keeps the index set just before.
  undo_redo(app, true);
  EXPECT_EQ(edit().head.title, "");
  EXPECT_EQ(app.current_split.peek(), 1u);
  EXPECT_EQ(app.view.peek().start, 290'000u);

  // A restored list without the current split: the current one is clamped.
  recording({});
  app.playhead.set(50'000);
  add_split(app);
  EXPECT_EQ(app.current_split.peek(), 0u);
  undo_redo(app, true);
  EXPECT_TRUE(edit().splits.empty());
  // The undo leaves an empty list, in which no index is valid, so clamping ends with no current
  // split at all.
  EXPECT_EQ(app.current_split.peek(), std::nullopt);
}

TEST_F(Review, MarkingDoneSavesWithoutAnUndoStepAndMovesOn) {
  open({"a.wav", "b.wav"}, edit_with({suggested(10'000)}));
  mark_done(app);
  EXPECT_EQ(edit("a.wav").status, RecordingStatus::Done);
  EXPECT_EQ(undo_steps("a.wav"), 0u);
  EXPECT_EQ(app.selected.peek(), 1u);
  expect_saved("a done");
  // The second call acts on b.wav because the first one moved the selection there. With no later
  // recording to go to, the index stays at 1.
  mark_done(app);
  EXPECT_EQ(edit("b.wav").status, RecordingStatus::Done);
  EXPECT_EQ(app.selected.peek(), 1u) << "the last one stays";
}

}  // namespace
}  // namespace sonivera
