/*
 * Checks the operations on a recording's splits and silences: lookups by position or index,
 * inserting, moving, taking, removing and confirming. Most tests build an edit from a string of
 * state letters, run one operation, and compare the index it returns and the letters that remain.
 * The splits are kept in order of position, and a returned index refers to the list as it stands
 * after the operation. Many cases cover stale indexes, empty lists and the end marker kFrameMax,
 * where an operation must answer without changing anything it should not.
 */
#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <vector>

#include "core/edit_history.h"
#include "core/recording_edit.h"

namespace sonivera {
namespace {

constexpr std::optional<size_t> kNone = std::nullopt;

// Leaves silence_secs empty, so a test that cares about that field sets it by hand.
Split split(uint64_t at, SplitState state, std::string title = "") {
  return Split{at, state, std::nullopt, TrackMeta{std::move(title), false}};
}

// 'S' suggested, 'C' confirmed; the splits stand at 100, 200, 300, ...
RecordingEdit edit_of(std::string_view states) {
  RecordingEdit edit;
  uint64_t at = 100;
  for (char c : states) {
    // Any letter other than 'C' becomes a suggested split, so a typing slip in a test string goes
    // unnoticed here.
    edit.splits.push_back(split(at, c == 'C' ? SplitState::Confirmed : SplitState::Suggested));
    at += 100;
  }
  return edit;
}

// The reverse of edit_of for the states alone; positions and titles are not part of the result.
std::string states_of(const RecordingEdit& edit) {
  std::string out;
  for (const Split& s : edit.splits) out += s.state == SplitState::Confirmed ? 'C' : 'S';
  return out;
}

TEST(EditOperations, SilenceAtFindsTheSilenceEndingAfterThePosition) {
  RecordingEdit edit;
  // A silence covers its start but not its end: 10 is inside the first one, 20 is not. For 20 the
  // answer is index 1 with no hit, since the silence at 50 is the first to end after it. At
  // kFrameMax no silence ends later, so the index equals the count, 2.
  edit.silences = {{10, 20, false}, {50, kFrameMax, false}};
  struct Case {
    uint64_t position;
    RecordingEdit::SilenceHit expected;
  };
  for (const Case c : {Case{9, {false, 0}}, Case{10, {true, 0}}, Case{19, {true, 0}},
                       Case{20, {false, 1}}, Case{50, {true, 1}}, Case{kFrameMax - 1, {true, 1}},
                       Case{kFrameMax, {false, 2}}}) {
    SCOPED_TRACE(c.position);
    EXPECT_EQ(edit.silence_at(c.position), c.expected);
  }
  EXPECT_EQ(RecordingEdit{}.silence_at(5), (RecordingEdit::SilenceHit{false, 0}));
}

TEST(EditOperations, QueriesAnswerByPositionAndIndex) {
  const RecordingEdit three = edit_of("SCS");  // at 100, 200, 300
  const RecordingEdit none;
  struct Case {
    const char* name;
    // The queries run while the table is being built, which works because both edits are const and
    // no case affects another.
    std::optional<size_t> got;
    std::optional<size_t> expected;
  };
  // Track 0 lies before the first split, so split i opens track i + 1: position 250 has two splits
  // behind it and gives track 2. For nearest_split the second argument is the largest distance
  // allowed, itself included. For step_split a given current index decides alone and the position
  // is ignored; without one, the step goes to a split strictly before or after the position.
  // Stepping back from index 3 of three splits still finds 2, while 7 would lead to 6, which does
  // not exist.
  const std::vector<Case> cases = {
      {"track: no splits", none.track_index_at(kNone, 500), 0},
      {"track: before the first split", three.track_index_at(kNone, 99), 0},
      {"track: on a split belongs to its track", three.track_index_at(kNone, 100), 1},
      {"track: between splits", three.track_index_at(kNone, 250), 2},
      {"track: at the end marker", three.track_index_at(kNone, kFrameMax), 3},
      {"track: current split wins over position", three.track_index_at(2, 0), 3},
      {"track: current beyond the list falls back", three.track_index_at(5, 150), 1},
      {"nearest: equal distances give the earlier", three.nearest_split(150, 50), 0},
      {"nearest: bound included", three.nearest_split(250, 50), 1},
      {"nearest: bound exceeded", three.nearest_split(150, 49), kNone},
      {"nearest: after the last", three.nearest_split(kFrameMax, kFrameMax), 2},
      {"nearest: before the first", three.nearest_split(0, 100), 0},
      {"nearest: exactly on a split", three.nearest_split(200, 0), 1},
      {"nearest: no splits", none.nearest_split(0, kFrameMax), kNone},
      {"step: forward from the current", three.step_split(0, 999, true), 1},
      {"step: backward from the current", three.step_split(2, 0, false), 1},
      {"step: forward from the last", three.step_split(2, 0, true), kNone},
      {"step: backward from the first", three.step_split(0, 999, false), kNone},
      {"step: backward from just past the list", three.step_split(3, 0, false), 2},
      {"step: backward from a stale index", three.step_split(7, 0, false), kNone},
      {"step: forward skips a split at the position", three.step_split(kNone, 100, true), 1},
      {"step: forward before the first", three.step_split(kNone, 99, true), 0},
      {"step: forward after the last", three.step_split(kNone, 300, true), kNone},
      {"step: backward skips a split at the position", three.step_split(kNone, 300, false), 1},
      {"step: backward before the first", three.step_split(kNone, 100, false), kNone},
      {"step: backward from the end marker", three.step_split(kNone, kFrameMax, false), 2},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(c.got, c.expected);
  }
  EXPECT_EQ(edit_of("SCSC").split_counts(), (RecordingEdit::SplitCounts{2, 2}));
  EXPECT_EQ(none.split_counts(), (RecordingEdit::SplitCounts{0, 0}));
}

TEST(EditOperations, InsertKeepsOrderAndReplacesAnOccupiedPosition) {
  RecordingEdit edit = edit_of("SCS");
  // The inserts give 0, 100, 150, 200, 300 and kFrameMax in turn. The replacement at 200 therefore
  // lands on index 3, and the size stays at six because it takes over the old split's place
  // instead of standing beside it.
  EXPECT_EQ(edit.insert_split(split(150, SplitState::Suggested, "new")), 1u);
  EXPECT_EQ(edit.insert_split(split(0, SplitState::Confirmed)), 0u);
  EXPECT_EQ(edit.insert_split(split(kFrameMax, SplitState::Confirmed)), 5u);
  Split replacement = split(200, SplitState::Suggested, "other");
  replacement.silence_secs = 2.5f;
  EXPECT_EQ(edit.insert_split(replacement), 3u);
  ASSERT_EQ(edit.splits.size(), 6u);
  EXPECT_EQ(edit.splits[3], replacement);
  EXPECT_EQ(edit.splits[2].track.title, "new");
}

TEST(EditOperations, TakeAndMoveKeepTheSplitsFields) {
  RecordingEdit edit = edit_of("SCS");
  edit.splits[0].track.title = "first";
  edit.splits[0].silence_secs = 1.5f;
  const Split first = edit.splits[0];

  // The expected split is a copy with a new position, so the comparison fails if the move loses
  // the title or silence_secs. Moving 100 to 250 puts it between 200 and 300, hence index 1.
  Split moved = first;
  moved.at = 250;
  EXPECT_EQ(edit.move_split(0, 250), 1u);
  EXPECT_EQ(edit.splits, (std::vector<Split>{split(200, SplitState::Confirmed), moved,
                                             split(300, SplitState::Suggested)}));

  // Onto another split's position: that split disappears.
  EXPECT_EQ(edit.move_split(1, 300), 1u);
  ASSERT_EQ(edit.splits.size(), 2u);
  EXPECT_EQ(edit.splits[1].track.title, "first");
  EXPECT_EQ(edit.splits[1].at, 300u);

  const RecordingEdit before = edit;
  // Index 2 is one past the end here. A move hands the given index back, a take returns nothing,
  // and the edit stays as it was.
  EXPECT_EQ(edit.move_split(2, 5), 2u);
  EXPECT_EQ(edit.take_split(2), std::nullopt);
  EXPECT_EQ(edit, before);

  const std::optional<Split> taken = edit.take_split(1);
  ASSERT_TRUE(taken);
  EXPECT_EQ(taken->track.title, "first");
  EXPECT_EQ(edit.splits.size(), 1u);
}

TEST(EditOperations, RemoveAnswersTheNextSuggestedSplitCyclically) {
  struct Case {
    const char* states;
    size_t index;
    std::optional<size_t> expected;
    const char* remaining;
  };
  // The search starts at the removed index, because the split that followed has slid into it.
  // Removing 0 from "SCS" leaves "CS": index 0 is confirmed, so the answer is 1. Removing 2 leaves
  // "SC", where the search wraps round to 0.
  for (const Case& c : {
           Case{"SCS", 2, 0, "SC"},   // wraps to the start
           Case{"SCS", 0, 1, "CS"},   // the split that followed
           Case{"CSS", 1, 1, "CS"},
           Case{"SCC", 0, kNone, "CC"},
           Case{"S", 0, kNone, ""},
           Case{"SCS", 3, kNone, "SCS"},  // no such split: unchanged
       }) {
    SCOPED_TRACE(std::string(c.states) + " remove " + std::to_string(c.index));
    RecordingEdit edit = edit_of(c.states);
    EXPECT_EQ(edit.remove_split(c.index), c.expected);
    EXPECT_EQ(states_of(edit), c.remaining);
  }
}

TEST(EditOperations, ConfirmAndNextGoesToTheNextSuggestedSplit) {
  // Splits at 100, 200, 300, ...
  struct Case {
    const char* states;
    // When empty, nothing gets confirmed and the position is the starting point of the search
    // instead.
    std::optional<size_t> current;
    uint64_t position;
    std::optional<size_t> expected;
    const char* after;
  };
  // A suggested split is looked for first, wrapping past the end. If none is left, the answer is
  // simply the next split, this time without wrapping: confirming 1 in "CSC" gives 2, but
  // confirming 2 in "CCS" gives none. In the same way "CCC" answers 1 from position 150 and
  // nothing from 350.
  for (const Case& c : {
           Case{"SSS", 0, 0, 1, "CSS"},
           Case{"SCC", 2, 0, 0, "SCC"},     // wraps past the end
           Case{"CSC", 1, 0, 2, "CCC"},     // last suggested: the next by index
           Case{"CCS", 2, 0, kNone, "CCC"},  // last suggested and last split
           Case{"SCS", 7, 0, 0, "SCS"},     // stale index confirms nothing
           Case{"SCS", kNone, 150, 2, "SCS"},
           Case{"SCS", kNone, 100, 2, "SCS"},  // a split at the position is behind it
           Case{"SCS", kNone, 350, 0, "SCS"},  // wraps to the start
           Case{"CCC", kNone, 150, 1, "CCC"},
           Case{"CCC", kNone, 350, kNone, "CCC"},
           Case{"", 0, 0, kNone, ""},
           Case{"", kNone, 0, kNone, ""},
       }) {
    // The cases carry no names, so the trace spells out the inputs.
    SCOPED_TRACE(std::string(c.states) + " current " +
                 (c.current ? std::to_string(*c.current) : "none") + " at " +
                 std::to_string(c.position));
    RecordingEdit edit = edit_of(c.states);
    EXPECT_EQ(edit.confirm_and_next(c.current, c.position), c.expected);
    EXPECT_EQ(states_of(edit), c.after);
  }
}

}  // namespace
}  // namespace sonivera
