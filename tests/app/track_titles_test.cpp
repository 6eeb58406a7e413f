/*
 * Drives the actions on a recording's tracks through the App and reads the results back from its
 * edit, its undo history and the saved file. Parts are numbered from the head: part 0 is the head
 * and part n is the track that split n - 1 starts. Each test opens a recording first, which also
 * empties the undo history, so step counts begin at 0. Where a save must be shown to be new,
 * forget_file() comes before the action.
 */
#include "app/track_titles.h"

#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <vector>

#include "app/review.h"
#include "app/state.h"
#include "support/review_app.h"

namespace sonivera {
namespace {

using testing::edit_with;
using testing::suggested;

// At this rate a position of 10'000 is 10 seconds, so positions read as milliseconds.
constexpr uint32_t kRate = 1000;

// Seven tracks: the head and one from each of six splits, 10 s apart.
std::vector<Split> six_splits() {
  std::vector<Split> splits;
  for (uint64_t i = 1; i <= 6; ++i) splits.push_back(suggested(i * 10'000));
  return splits;
}

struct TrackTitles : testing::ReviewApp {
  void recording(std::vector<Split> splits, std::vector<Silence> silences = {}) {
    open(edit_with(std::move(splits), std::move(silences)));
    ready(100'000, kRate);
    // Cleared last, so that undo_steps() counts just what the test does after the recording is
    // open.
    app.histories.set({});
  }
  std::vector<bool> dropped() const {
    // The head isn't in `splits`, so it goes in first; the index in the result is then the part
    // number. titles() is built the same way.
    std::vector<bool> d{edit().head.drop};
    for (const Split& s : edit().splits) d.push_back(s.track.drop);
    return d;
  }
  std::vector<std::string> titles() const {
    std::vector<std::string> t{edit().head.title};
    for (const Split& s : edit().splits) t.push_back(s.track.title);
    return t;
  }
};

TEST_F(TrackTitles, ThePartActedOnIsTheFocusedOneElseTheCurrentSplitsElseThePlayheads) {
  struct Case {
    const char* name;
    std::optional<size_t> focused;
    std::optional<size_t> current;
    uint64_t playhead;
    size_t part;
  };
  // With splits at 10'000 to 60'000, a playhead at 25'000 has passed two, giving part 2. Current
  // split 4 starts part 5. The valid parts are 0 to 6 and the valid splits 0 to 5, so a focused 7
  // or a current 6 is ignored and the next rule decides.
  const std::vector<Case> cases = {
      {"the playhead inside the third track", std::nullopt, std::nullopt, 25'000, 2},
      {"a playhead on a split: the track it starts", std::nullopt, std::nullopt, 30'000, 3},
      {"the current split's track", std::nullopt, 4, 25'000, 5},
      {"a focused part first", 0, 4, 25'000, 0},
      {"the last part may be focused", 6, 4, 25'000, 6},
      {"a focused part beyond the splits gives way", 7, std::nullopt, 25'000, 2},
      {"a stale current split gives way too", std::nullopt, 6, 25'000, 2},
  };
  recording(six_splits());
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    app.focused_part.set(c.focused);
    app.current_split.set(c.current);
    app.playhead.set(c.playhead);
    EXPECT_EQ(current_part(app), c.part);
    // Without a part, the editor opens on the one current_part() names; with a part, as after the
    // loop, that one is used.
    edit_title(app, std::nullopt);
    EXPECT_EQ(app.editing_title.peek(), c.part);
  }
  edit_title(app, 3);
  EXPECT_EQ(app.editing_title.peek(), 3u);
  EXPECT_FALSE(written()) << "opening an editor writes nothing";

  open(std::nullopt);
  // The loop left an editor open at part 3; cleared so that the last check shows edit_title()
  // opening none.
  app.editing_title.set(std::nullopt);
  EXPECT_EQ(current_part(app), std::nullopt) << "no entry";
  edit_title(app, std::nullopt);
  EXPECT_EQ(app.editing_title.peek(), std::nullopt);
}

TEST_F(TrackTitles, LeavingOutAPartIsOneUndoStepEachWay) {
  recording(six_splits());
  app.playhead.set(25'000);
  toggle_part_cut(app, std::nullopt);
  EXPECT_EQ(dropped(), (std::vector<bool>{false, false, true, false, false, false, false}));
  expect_saved("left out");
  toggle_part_cut(app, std::nullopt);
  EXPECT_EQ(dropped(), std::vector<bool>(7, false));
  EXPECT_EQ(undo_steps(), 2u);
  undo_redo(app, true);
  EXPECT_EQ(dropped(), (std::vector<bool>{false, false, true, false, false, false, false}));

  // One of the two steps was undone above, so this change brings the count back to two.
  toggle_part_cut(app, 0);
  EXPECT_TRUE(edit().head.drop);
  forget_file();
  // Parts end at 6. A number beyond that changes nothing and adds no undo step, yet the file is
  // still saved.
  toggle_part_cut(app, 9);
  EXPECT_EQ(undo_steps(), 2u) << "no such part";
  expect_saved("written all the same");
}

TEST_F(TrackTitles, ATypedTitleIsStoredTrimmed) {
  struct Case {
    const char* name;
    size_t part;
    std::string text;
    std::vector<std::string> after;
  };
  // With two splits the parts are 0 to 2, so part 3 doesn't exist and its text is dropped.
  // Trimming covers Unicode white space, and a title of nothing else becomes empty.
  const std::vector<Case> cases = {
      {"the head", 0, "  Intro\t", {"Intro", "", ""}},
      {"Unicode white space", 2, "\u00a0\u2003Coda\u3000\n", {"", "", "Coda"}},
      {"only spaces: empty", 1, " \u00a0 ", {"", "", ""}},
      {"no such part", 3, "Lost", {"", "", ""}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    forget_file();
    std::vector<Split> splits = {suggested(10'000), suggested(20'000)};
    splits[0].track.title = "Before";
    recording(splits);
    set_track_title(app, 1, "");  // a clean start, so each case shows its own change
    set_track_title(app, c.part, c.text);
    EXPECT_EQ(titles(), c.after);
    expect_saved(c.name);
  }
}

TEST_F(TrackTitles, ASilenceIsCutOrKeptAtTheCurrentSplitElseAtThePlayhead) {
  const std::vector<Silence> silences = {{9'000, 11'000, false}, {19'000, 21'000, false}};
  recording({suggested(10'000), suggested(20'000)}, silences);
  // Split 1 is at 20'000, inside the second silence, while the playhead is inside the first. The
  // two rules thus pick different silences.
  app.current_split.set(1);
  app.playhead.set(10'000);
  toggle_silence_cut(app);
  EXPECT_FALSE(edit().silences[0].keep);
  EXPECT_TRUE(edit().silences[1].keep) << "at the split, wherever the playhead";
  toggle_silence_cut(app);
  EXPECT_FALSE(edit().silences[1].keep);
  EXPECT_EQ(undo_steps(), 2u);

  app.current_split.set(std::nullopt);
  toggle_silence_cut(app);
  EXPECT_TRUE(edit().silences[0].keep) << "at the playhead";

  forget_file();
  // Between the silences, which end at 11'000 and start again at 19'000.
  app.playhead.set(15'000);
  toggle_silence_cut(app);
  EXPECT_EQ(undo_steps(), 3u) << "outside every silence";
  expect_saved("written all the same");
}

TEST_F(TrackTitles, PastedTitlesGoToTheKeptTracksInOrder) {
  std::vector<Split> splits = six_splits();
  splits[0].track.drop = true;       // the second track is left out
  splits[5].track.title = "Encore";  // the seventh keeps its title
  recording(splits);
  // Numbers, dashes, times and the empty line are stripped. Five titles go to parts 0, 2, 3, 4 and
  // 5, passing over the dropped part 1; none is left for part 6, which keeps "Encore".
  apply_pasted_titles(app, "1. One\n2. Three\n\n3) Four\n- Five\n05:12 Six\n");
  EXPECT_EQ(titles(), (std::vector<std::string>{"One", "", "Three", "Four", "Five", "Six", "Encore"}));
  EXPECT_EQ(undo_steps(), 1u);
  undo_redo(app, true);
  EXPECT_EQ(titles(), (std::vector<std::string>{"", "", "", "", "", "", "Encore"}));

  forget_file();
  // Nothing but white space gives no titles, so the existing ones aren't cleared and no undo step
  // is added.
  apply_pasted_titles(app, "\n  \n");
  EXPECT_EQ(titles(), (std::vector<std::string>{"", "", "", "", "", "", "Encore"}));
  EXPECT_EQ(undo_steps(), 0u);
  expect_saved("no titles, written all the same");
}

}  // namespace
}  // namespace sonivera
