// The track list and its title editor on a test App with its cut list on
// disk: the rows as the page shows them, their clicks, the editor's keys,
// and which rows a change sends to the page.
#include "app/views/export/track_list.h"

#include <gtest/gtest.h>

#include <cmath>
#include <set>
#include <string>
#include <vector>

#include "app/state.h"
#include "app/views/export/title_editor.h"
#include "core/json_reader.h"
#include "support/review_app.h"

namespace sonivera {
namespace {

using testing::confirmed;
using testing::edit_with;
using testing::suggested;

constexpr uint32_t kRate = 48000;
// At 48 kHz this is 6.25 s, and the default splits cut it into three tracks of 100,000 frames,
// about 2.083 s each.
constexpr uint64_t kFrames = 300'000;
// The playhead stands in the third default track, which makes that row the current one. It is not
// the start of a track, so a click that plays by mistake is seen to move it.
constexpr uint64_t kPlayhead = 250'000;

struct ListOnApp {
  App app;
  std::shared_ptr<const Scan> scan;
  // Two of these compare equal whatever they hold, so comparing them can't report a change. What
  // the tests alter has to reach the list through the App's signals.
  bool operator==(const ListOnApp&) const { return true; }
};

// The list inside an application element that takes the focus back.
ui::Node ListRoot(const ListOnApp& p) {
  // The list's own props carry just the scan; the App comes to it through this context.
  ui::provide_context(p.app);
  const App app = p.app;
  return ui::div()
      .cls("app")
      .attr("tabindex", "0")
      .on_mounted([app](ui::Element e) {
        // The target is set first because focus_main, called next, needs somewhere to put the
        // focus.
        app.focus_target.set(e);
        focus_main(app);
      })
      .children(ui::component(TrackList, ScanProps{p.scan}));
}

struct TrackListTest : testing::ReviewApp {
  // Three tracks: the head, then splits at 100000 (suggested) and 200000
  // (confirmed).
  void show(RecordingEdit edit = edit_with({suggested(100'000), confirmed(200'000)}), uint64_t frames = kFrames) {
    // The order matters: current_scan is read while mounting, so the recording must be open and
    // its scan ready by then.
    open(std::move(edit));
    ready(frames, kRate);
    app.playhead.set(kPlayhead);
    host.mount(ui::component(ListRoot, ListOnApp{app, current_scan(app)}));
  }
  std::vector<uint32_t> rows() const { return host.find_all(".tracks .track"); }
  uint32_t row(size_t i) const { return rows().at(i); }
  uint32_t in_row(size_t i, const char* selector) const { return host.find_in(row(i), selector); }
  std::string cell(size_t i, const char* selector) const { return host.text(in_row(i, selector)); }
  std::string cls(uint32_t node) const { return host.attr(node, "class").value_or("-"); }
  // num, start, length, title, its class, toggle and row class.
  std::string summary(size_t i) const {
    return cell(i, ".num") + " " + cell(i, ".t") + " " + cell(i, ".len") + " " + cell(i, ".title-cell span") + " (" +
           cls(in_row(i, ".title-cell span")) + ") " + cell(i, ".badge") + " (" + cls(in_row(i, ".badge")) + ") " +
           cell(i, ".drop-toggle") + " [" + cls(row(i)) + "]";
  }
  void click(uint32_t node) {
    host.click(node);
    host.settle();
  }
  void press(uint32_t node, const std::string& key, ui::Modifiers mods = {}) {
    host.key(node, ui::KeyEvent{.key = key, .code = key, .mods = mods});
    host.settle();
  }
  // Track 0 is the head and track n the split at index n - 1. The lookup works on a copy of the
  // edit, so it can't alter the cut list, and the title is copied out before that temporary goes
  // away.
  std::string title(size_t track) { return RecordingEdit(edit()).track_meta(track)->title; }
};

TEST_F(TrackListTest, RowsCountEveryTrackWhileTheLabelsCountTheKeptOnes) {
  RecordingEdit e = edit_with({suggested(100'000), confirmed(200'000)});
  e.head.drop = true;
  show(e);
  ASSERT_EQ(rows().size(), 3u) << host.html();
  EXPECT_EQ(summary(0), "1 00:00.000 0:02 untitled (title empty) start (badge) ↺ [track dropped-row]");
  EXPECT_EQ(summary(1), "2 00:02.083 0:02 Track 1 (title empty) suggested (badge todo) ✕ [track]");
  // 200,000 frames over 48,000 are 4.1667 s, shown to the millisecond as 4.167. With the head left
  // out, the third row is the second kept track and gets the label Track 2.
  EXPECT_EQ(summary(2), "3 00:04.167 0:02 Track 2 (title empty) confirmed (badge ok) ✕ [track current]");
  EXPECT_EQ(host.attr(in_row(0, ".drop-toggle"), "title"), "Include in the export (X)");
  EXPECT_EQ(host.attr(in_row(1, ".drop-toggle"), "title"), "Leave out of the export (X)");
  EXPECT_EQ(host.attr(in_row(1, ".rename"), "title"), "Rename (T)");
  EXPECT_EQ(cell(1, ".rename"), "✎");
  EXPECT_EQ(cell(1, ".lufs.dim"), "…") << "no loudness measured yet";
}

TEST_F(TrackListTest, TheKeptPartStartsAfterACutSilenceAndAnEmptyOneIsUntitled) {
  // The second track lies wholly in a cut silence; the third starts in one.
  show(edit_with({suggested(100'000), suggested(150'000)},
                 {Silence{90'000, 150'000, false}, Silence{150'000, 174'000, false}}));
  // The first track keeps 90,000 of its 100,000 frames, 1.875 s, shown as 0:01 because lengths are
  // cut to whole seconds. The second has nothing left and reads 0:00 at the end of its silence,
  // 150,000. The third starts at 174,000, or 3.625 s, and keeps 2.625 s.
  EXPECT_EQ(summary(0), "1 00:00.000 0:01 Track 1 (title empty) start (badge) ✕ [track]");
  EXPECT_EQ(summary(1), "2 00:03.125 0:00 untitled (title empty) suggested (badge todo) ✕ [track dropped-row]");
  EXPECT_EQ(summary(2), "3 00:03.625 0:02 Track 2 (title empty) suggested (badge todo) ✕ [track current]");
}

TEST_F(TrackListTest, LongRecordingsShowHoursAndAStoredTitleKeepsItsOwnClass) {
  RecordingEdit e = edit_with({suggested(static_cast<uint64_t>(3723.5 * kRate))});
  e.head.title = "Overture";
  // The second track is 59.9996 s long.
  show(e, static_cast<uint64_t>(3723.5 * kRate) + static_cast<uint64_t>(59.9996 * kRate));
  EXPECT_EQ(summary(0), "1 00:00.000 1:02:03 Overture (title) start (badge) ✕ [track current]");
  EXPECT_EQ(cell(1, ".t"), "1:02:03.500");
  // Plain cutting to seconds would give 0:59. The 59.9996 s are rounded to the millisecond first,
  // which makes them a full minute, whereas the 3723.5 s above stay at 1:02:03.
  EXPECT_EQ(cell(1, ".len"), "1:00");
}

TEST_F(TrackListTest, LoudnessCellsShowOneDecimalAHotPeakAndSilence) {
  show();
  // Every block at -20 LUFS up to block 40, silence after; peaks at -6 dB
  // but -0.9 dB in the middle of the second track.
  LoudnessMap map;
  // A hop is 0.1 s or 4800 frames. The 300,000 frames fill 62 blocks and half of another, hence
  // the one added below.
  map.hop = kRate / 10;
  const size_t blocks = kFrames / map.hop + 1;
  // Block 30 starts at frame 144,000, inside the second track. Silence begins with block 40 at
  // 192,000, so the third track, from 200,000 on, is wholly silent. The second takes in a little
  // of it and still reads -20.0, as integrated loudness gates silent blocks out.
  for (size_t i = 0; i < blocks; ++i) {
    map.block_energy.push_back(i < 40 ? static_cast<float>(std::pow(10.0, (-20.0 + 0.691) / 10.0)) : 0.0f);
    map.peak.push_back(static_cast<float>(std::pow(10.0, (i == 30 ? -0.9 : -6.0) / 20.0)));
  }
  app.loudness.set({{*current_path(app), std::make_shared<const LoudnessMap>(map)}});
  host.settle();
  struct Case {
    size_t row;
    std::string lufs, lufs_class, peak, peak_class;
  };
  for (const Case& c : {Case{0, "-20.0", "lufs", "-6.0", "peak"}, Case{1, "-20.0", "lufs", "-0.9", "peak hot"},
                        Case{2, "silent", "lufs dim", "", "peak"}}) {
    SCOPED_TRACE(c.row);
    const uint32_t lufs = in_row(c.row, ".lufs");
    const uint32_t peak = in_row(c.row, ".peak");
    EXPECT_EQ(host.text(lufs), c.lufs);
    EXPECT_EQ(cls(lufs), c.lufs_class);
    EXPECT_EQ(host.text(peak), c.peak);
    EXPECT_EQ(cls(peak), c.peak_class);
  }
  EXPECT_EQ(host.attr(in_row(1, ".lufs"), "title"), "Integrated loudness");
  EXPECT_EQ(host.attr(in_row(1, ".peak"), "title"), "True peak (dBTP)");
  // The map holds a peak of -6 dB for the silent track too, yet its cell stays empty and has no
  // title.
  EXPECT_EQ(host.attr(in_row(2, ".peak"), "title"), std::nullopt);
}

TEST_F(TrackListTest, TheToggleLeavesOutWithoutPlayingAndTheRowPlays) {
  show();
  // The toggle sits inside the row, and a click on the row plays its track. The unchanged playhead
  // shows that the click on the button did not reach that action.
  click(in_row(1, ".drop-toggle"));
  EXPECT_TRUE(edit().splits[0].track.drop);
  EXPECT_EQ(app.playhead.peek(), kPlayhead) << "the toggle played the track";
  EXPECT_EQ(summary(1), "2 00:02.083 0:02 untitled (title empty) suggested (badge todo) ↺ [track dropped-row]");
  expect_saved("left out");

  click(in_row(1, ".rename"));
  EXPECT_EQ(app.editing_title.peek(), 1u);
  EXPECT_EQ(app.playhead.peek(), kPlayhead) << "the rename button played the track";
  // The editor that the rename button opened is closed again before the row itself is clicked.
  app.editing_title.set(std::nullopt);

  click(in_row(2, ".len"));
  // Playing moves the playhead to the start of the third track. The current split is 1 and not 2,
  // because the first row belongs to the head and has no split.
  EXPECT_EQ(app.playhead.peek(), 200'000u);
  EXPECT_EQ(app.current_split.peek(), 1u);
}

TEST_F(TrackListTest, NoEntryForTheRecordingRendersNothing) {
  open(std::nullopt);
  ready(kFrames, kRate);
  host.mount(ui::component(ListRoot, ListOnApp{app, current_scan(app)}));
  EXPECT_FALSE(host.find(".tracks")) << host.html();
}

TEST_F(TrackListTest, TheEditorTakesTheFocusAndTabWalksOnWithTheSuggestion) {
  show();
  app.editing_title.set(1);
  host.settle();
  const uint32_t field = in_row(1, "input.title-input");
  ASSERT_TRUE(field) << host.html();
  EXPECT_EQ(host.focused(), field);
  EXPECT_EQ(host.attr(field, "placeholder"), "Track 2 (Tab to accept)");
  EXPECT_FALSE(in_row(1, ".title-cell"));
  click(field);
  EXPECT_EQ(app.playhead.peek(), kPlayhead) << "a click into the field played the track";

  // Tab in the empty field stores the suggested name as the title and opens the editor of the next
  // row, which takes the focus in turn.
  press(field, "Tab");
  EXPECT_EQ(title(1), "Track 2");
  ASSERT_EQ(app.editing_title.peek(), 2u);
  const uint32_t next = in_row(2, "input.title-input");
  EXPECT_EQ(host.focused(), next);
  host.type_text(next, "Finale");
  host.settle();
  press(next, "Enter");
  EXPECT_EQ(title(2), "Finale");
  EXPECT_EQ(app.editing_title.peek(), std::nullopt) << "Enter on the last track closes";
  EXPECT_EQ(host.focused(), host.find(".app"));
  EXPECT_EQ(summary(2), "3 00:04.167 0:02 Finale (title) confirmed (badge ok) ✕ [track current]");
  expect_saved("titled");
}

TEST_F(TrackListTest, AStoredTitleIsTheSuggestionTabTakesItBackAndEnterClearsIt) {
  RecordingEdit e = edit_with({suggested(100'000), confirmed(200'000)});
  e.splits[0].track.title = "Intro";
  e.splits[1].track.drop = true;
  show(e);
  struct Case {
    const char* key;
    std::string stored;
  };
  // Tab has to come first: it leaves "Intro" stored, so the second round starts from the same
  // title. Enter would have cleared it.
  for (const Case& c : {Case{"Tab", "Intro"}, Case{"Enter", ""}}) {
    SCOPED_TRACE(c.key);
    app.editing_title.set(1);
    host.settle();
    const uint32_t field = in_row(1, "input.title-input");
    EXPECT_EQ(host.prop(field, "value"), json::Value("Intro"));
    EXPECT_EQ(host.attr(field, "placeholder"), "Intro (Tab to accept)");
    host.type_text(field, "");
    const size_t steps = undo_steps();
    press(field, c.key);
    EXPECT_EQ(title(1), c.stored);
    // Taking back the title already stored changes nothing and adds no undo step; clearing it adds
    // one.
    EXPECT_EQ(undo_steps(), steps + (c.stored.empty() ? 1 : 0));
    // The field moved on to the left-out track, whose empty suggestion
    // gives the plain placeholder; Escape closes it storing nothing.
    const uint32_t next = in_row(2, "input.title-input");
    ASSERT_TRUE(next);
    EXPECT_EQ(host.attr(next, "placeholder"), "Title");
    host.type_text(next, "Typed");
    press(next, "Escape");
    EXPECT_EQ(title(2), "");
    EXPECT_EQ(app.editing_title.peek(), std::nullopt);
    EXPECT_EQ(host.focused(), host.find(".app"));
  }
}

// The ids of the nodes a patch message touches.
std::set<int64_t> touched(const std::vector<std::string>& messages, size_t from) {
  std::set<int64_t> ids;
  for (size_t i = from; i < messages.size(); ++i) {
    auto message = json::parse(messages[i]);
    // A message that doesn't parse or carries no list of operations touches no node and is passed
    // over. A node touched by several operations is counted once, as the ids go into a set.
    if (!message || !message->find("ops")) continue;
    for (const json::Value& op : message->find("ops")->as_array())
      if (const json::Value* id = op.find("id")) ids.insert(static_cast<int64_t>(id->as_number().as_double()));
  }
  return ids;
}

TEST_F(TrackListTest, ANewCurrentTrackSendsItsTwoRowsAndAnUnchangedRenderNothing) {
  std::vector<Split> splits;
  // Starting at 1 gives 1999 splits, and with the head 2000 tracks of 1000 frames each.
  for (uint64_t i = 1; i < 2000; ++i) splits.push_back(suggested(i * 1000));
  show(edit_with(splits), 2000 * 1000);
  ASSERT_EQ(rows().size(), 2000u);
  app.focused_part.set(10);
  host.settle();
  // The ids are taken before the change. The class checks below thus also show that the two rows
  // were updated in place and not built anew.
  const uint32_t old_row = row(10), new_row = row(11);
  // The number of messages so far marks where those caused by the next change begin.
  const size_t before = host.messages().size();
  app.focused_part.set(11);
  host.settle();
  EXPECT_EQ(cls(old_row), "track");
  EXPECT_EQ(cls(new_row), "track current");
  EXPECT_EQ(touched(host.messages(), before), (std::set<int64_t>{old_row, new_row}));

  const size_t unchanged = host.messages().size();
  // The copy has equal content, so the render it causes must find no difference and send no
  // message at all.
  app.cutlist.set(Cutlist(app.cutlist.peek()));  // renders the list again
  host.settle();
  EXPECT_EQ(host.messages().size(), unchanged) << host.messages().back();
}

}  // namespace
}  // namespace sonivera
