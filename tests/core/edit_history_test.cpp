/*
 * Exercises undo and redo on a recording's edit, where a step is a snapshot of its head, splits
 * and silences. The act helper takes a snapshot, runs a change and pushes the earlier snapshot
 * when the two differ; undo and redo then write stored snapshots back into the same edit. The
 * tests compare the restored edit, the split index a restore reports, and the sizes of undo_steps
 * and redo_steps. Snapshot equality is checked first, because both act and push rely on it to drop
 * steps that change nothing.
 */
#include "core/edit_history.h"

#include <gtest/gtest.h>

#include <limits>
#include <string>
#include <vector>

namespace sonivera {
namespace {

constexpr std::optional<size_t> kNone = std::nullopt;

// Positions must be given in ascending order, since the splits are appended as they come. Titles
// follow the position ("t100" for 100), so a restored split can be told from its neighbours, and
// the one silence gives the silence cases something to change.
RecordingEdit edit_with_splits(std::vector<uint64_t> positions) {
  RecordingEdit edit;
  for (uint64_t at : positions) {
    edit.splits.push_back(Split{at, SplitState::Suggested, 1.5f, TrackMeta{"t" + std::to_string(at), false}});
  }
  edit.silences = {{10, 20, false}};
  return edit;
}

Split at(uint64_t position) {
  Split s;
  s.at = position;
  return s;
}

// One review action: snapshot, change, snapshot, push when they differ.
template <class Change>
void act(RecordingEdit& edit, EditHistory& history, Change change) {
  // Must be taken before the change runs, because undo has to bring back the state from before the
  // action.
  EditSnapshot before = edit.snapshot();
  change(edit);
  if (!(edit.snapshot() == before)) history.push(std::move(before));
}

TEST(EditHistory, SnapshotEqualityComparesEveryField) {
  const RecordingEdit base = edit_with_splits({100, 200});
  struct Case {
    const char* name;
    // A plain function pointer suffices because the lambdas in the table capture nothing.
    void (*change)(RecordingEdit&);
    bool equal;
  };
  const std::vector<Case> cases = {
      {"unchanged", [](RecordingEdit&) {}, true},
      {"status and detection are not part of it",
       [](RecordingEdit& e) {
         e.status = RecordingStatus::Done;
         e.detect.threshold_db = -30;
         e.detected = e.silences_detected = true;
       },
       true},
      {"head title", [](RecordingEdit& e) { e.head.title = "x"; }, false},
      {"head drop", [](RecordingEdit& e) { e.head.drop = true; }, false},
      {"split position", [](RecordingEdit& e) { e.splits[1].at = 201; }, false},
      {"split state", [](RecordingEdit& e) { e.splits[0].state = SplitState::Confirmed; }, false},
      {"silence_secs absent", [](RecordingEdit& e) { e.splits[0].silence_secs.reset(); }, false},
      {"silence_secs value", [](RecordingEdit& e) { e.splits[0].silence_secs = 1.25f; }, false},
      {"silence_secs NaN equals nothing",
       [](RecordingEdit& e) { e.splits[0].silence_secs = std::numeric_limits<float>::quiet_NaN(); },
       false},
      {"track title", [](RecordingEdit& e) { e.splits[1].track.title = "y"; }, false},
      {"track drop", [](RecordingEdit& e) { e.splits[1].track.drop = true; }, false},
      {"split count", [](RecordingEdit& e) { e.splits.pop_back(); }, false},
      {"silence keep", [](RecordingEdit& e) { e.silences[0].keep = true; }, false},
      {"silence end", [](RecordingEdit& e) { e.silences[0].end = 21; }, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    RecordingEdit changed = base;
    c.change(changed);
    EXPECT_EQ(changed.snapshot() == base.snapshot(), c.equal);
  }

  // A NaN makes a snapshot unequal even to an exact copy of itself.
  RecordingEdit with_nan = base;
  // Follows from NaN comparing unequal to itself. With such a value in a split, act calls push
  // even for a change that did nothing.
  with_nan.splits[0].silence_secs = std::numeric_limits<float>::quiet_NaN();
  EXPECT_FALSE(with_nan.snapshot() == with_nan.snapshot());
}

TEST(EditHistory, UndoAndRedoRestoreExactlyAndReportTheFirstChangedSplit) {
  struct Case {
    const char* name;
    void (*change)(RecordingEdit&);
    // The reported index is the first split that differs, held within the restored list. Removing
    // the last of five splits: undo brings back index 4; redo also differs at 4, but four splits
    // remain, so it reports 3. An empty restored list, or a change outside the splits, gives
    // kNone.
    std::optional<size_t> undo_index;
    std::optional<size_t> redo_index;
  };
  const std::vector<Case> cases = {
      {"removed split 3 of 5", [](RecordingEdit& e) { e.remove_split(3); }, 3, 3},
      {"removed the last split", [](RecordingEdit& e) { e.remove_split(4); }, 4, 3},
      {"added a split at the end", [](RecordingEdit& e) { e.insert_split(at(600)); }, 4, 5},
      {"retitled split 1", [](RecordingEdit& e) { e.splits[1].track.title = "new"; }, 1, 1},
      {"only the head", [](RecordingEdit& e) { e.head.title = "Intro"; }, kNone, kNone},
      {"only a silence", [](RecordingEdit& e) { e.silences[0].keep = true; }, kNone, kNone},
      {"removed every split", [](RecordingEdit& e) { e.splits.clear(); }, 0, kNone},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    RecordingEdit edit = edit_with_splits({100, 200, 300, 400, 500});
    EditHistory history;
    const RecordingEdit original = edit;
    act(edit, history, c.change);
    const RecordingEdit changed = edit;
    ASSERT_EQ(history.undo_steps.size(), 1u);

    // Restored with an empty index means that a step was applied but no split can be named. It is
    // distinct from the plain nullopt below, which means there was no step to apply.
    EXPECT_EQ(history.undo(edit), EditHistory::Restored{c.undo_index});
    EXPECT_EQ(edit, original);
    EXPECT_EQ(history.undo(edit), std::nullopt);
    EXPECT_EQ(edit, original);

    EXPECT_EQ(history.redo(edit), EditHistory::Restored{c.redo_index});
    EXPECT_EQ(edit, changed);
    EXPECT_EQ(history.redo(edit), std::nullopt);
    EXPECT_EQ(history.undo_steps.size(), 1u);
  }
}

TEST(EditHistory, UndoLeavesStatusAndDetectionAlone) {
  RecordingEdit edit = edit_with_splits({100});
  EditHistory history;
  act(edit, history, [](RecordingEdit& e) { e.confirm_and_next(0, 0); });
  // These fields are set after the step was recorded, so an undo that restored them too would
  // bring back their older values and fail here.
  edit.status = RecordingStatus::Flagged;
  edit.detect.min_silence_secs = 3;
  edit.detected = true;
  ASSERT_TRUE(history.undo(edit));
  EXPECT_EQ(edit.splits[0].state, SplitState::Suggested);
  EXPECT_EQ(edit.status, RecordingStatus::Flagged);
  EXPECT_EQ(edit.detect.min_silence_secs, 3.0f);
  EXPECT_TRUE(edit.detected);
}

TEST(EditHistory, PushIgnoresAnEqualSnapshotAndKeepsRedo) {
  RecordingEdit edit = edit_with_splits({100, 200, 300});
  EditHistory history;
  // The two removals push snapshots with three and then two splits. One undo leaves two splits in
  // the edit, the three-split snapshot in undo_steps and the one-split state in redo_steps.
  act(edit, history, [](RecordingEdit& e) { e.remove_split(2); });
  act(edit, history, [](RecordingEdit& e) { e.remove_split(1); });
  ASSERT_TRUE(history.undo(edit));  // back to two splits
  ASSERT_EQ(history.redo_steps.size(), 1u);

  history.push(history.undo_steps.back());  // equal to the last undo step
  EXPECT_EQ(history.undo_steps.size(), 1u);
  EXPECT_EQ(history.redo_steps.size(), 1u);
  ASSERT_TRUE(history.redo(edit));
  EXPECT_EQ(edit.splits.size(), 1u);

  ASSERT_TRUE(history.undo(edit));
  // A change that really differs does clear redo: the one-split state waiting there no longer
  // follows from the edit.
  act(edit, history, [](RecordingEdit& e) { e.head.drop = true; });
  EXPECT_TRUE(history.redo_steps.empty());
  EXPECT_EQ(history.redo(edit), std::nullopt);
}

TEST(EditHistory, UndoHoldsTheLast500Steps) {
  RecordingEdit edit;
  EditHistory history;
  // Rising positions make each insert add a split, so the step pushed in round i holds i - 1
  // splits. Round 501 pushes out the step of round 1, which leaves the one from round 2 in front.
  for (uint64_t i = 1; i <= 501; ++i) {
    act(edit, history, [i](RecordingEdit& e) { e.insert_split(at(i * 10)); });
  }
  ASSERT_EQ(history.undo_steps.size(), 500u);
  // The oldest state (no splits) fell off; the oldest kept one has one split.
  EXPECT_EQ(history.undo_steps.front().splits.size(), 1u);
  // The loop ends on the empty result of an undo with no steps left. It stops at one split rather
  // than none, because the empty state was the step that got dropped.
  while (history.undo(edit)) {
  }
  EXPECT_EQ(edit.splits.size(), 1u);
  EXPECT_EQ(history.redo_steps.size(), 500u);
  while (history.redo(edit)) {
  }
  EXPECT_EQ(edit.splits.size(), 501u);
  EXPECT_EQ(history.undo_steps.size(), 500u);
}

}  // namespace
}  // namespace sonivera
