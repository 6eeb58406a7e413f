// The paste dialog in the whole window on a test App with its cut list on
// disk: the count line and the preview against the kept tracks, its keys,
// and the clicks that close it or not.
#include "app/views/dialogs/paste_dialog.h"

#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

#include "app/state.h"
#include "support/fake_window_port.h"
#include "support/review_app.h"

namespace sonivera {
namespace {

using testing::edit_with;
using testing::suggested;

// Frames in one second, so i * kRate is the frame where second i starts.
constexpr uint32_t kRate = 48000;

// `tracks` tracks of a second each, those in `dropped` left out.
RecordingEdit tracks_of(size_t tracks, std::vector<size_t> dropped = {}) {
  std::vector<Split> splits;
  // N tracks have N - 1 boundaries, which is why the loop starts at 1: tracks_of(3) puts splits at
  // 48000 and 96000, and tracks_of(1) puts none.
  for (size_t i = 1; i < tracks; ++i) splits.push_back(suggested(i * kRate));
  RecordingEdit edit = edit_with(splits);
  // The result of track_meta is dereferenced unchecked, so an index in `dropped` must be below
  // `tracks`; for two tracks, 0 and 1 are the valid ones.
  for (size_t d : dropped) edit.track_meta(d)->drop = true;
  return edit;
}

struct PasteDialogTest : testing::ReviewApp {
  testing::FakeWindowPort port;
  // Declared after `port`, which it refers to. Members are destroyed in reverse order, so the
  // binding is gone before the port.
  platform::WindowPortBinding bound{host.runtime(), port};

  // Puts the edit and its scan in place before mounting, so the first render already has a
  // reviewable recording. The longest edit used here, tracks_of(9), has its last split at 8 *
  // kRate, below the 10 * kRate given to ready().
  void show(RecordingEdit edit) {
    open(std::move(edit));
    ready(10 * kRate, kRate);
    host.mount(testing::root_with(app));
  }
  // The dialog is open exactly while app.paste_text holds a string, even an empty one; nullopt
  // closes it. Settling renders the change, so that lookups after this call see the new nodes.
  void open_with(std::string text) {
    app.paste_text.set(std::move(text));
    host.settle();
  }
  // Looked up again on every call, because closing and reopening the dialog replaces the node. The
  // result is 0 while the dialog is closed.
  uint32_t area() const { return host.find(".modal-body textarea"); }
  uint32_t apply() const { return host.find(".modal-actions button.primary"); }
  std::string match() const { return host.text(host.find(".modal-body .match")); }
  // The "-" tells a missing class attribute from one that is present but empty.
  std::string match_class() const { return host.attr(host.find(".modal-body .match"), "class").value_or("-"); }
  std::vector<std::string> preview() const {
    std::vector<std::string> items;
    for (uint32_t li : host.find_all("ol.preview li")) items.push_back(host.text(li));
    return items;
  }
  std::vector<std::string> titles() const {
    std::vector<std::string> out;
    RecordingEdit e = edit();
    // The bound is inclusive because there is one more track than splits: two splits give the
    // titles of tracks 0, 1 and 2.
    for (size_t i = 0; i <= e.splits.size(); ++i) out.push_back(e.track_meta(i)->title);
    return out;
  }
  void click(uint32_t node) {
    host.click(node);
    host.settle();
  }
  // Sends the key to the text area, so the dialog must be open. The outcome is captured before
  // settling, since the key may close the dialog and remove that node.
  ui::TestHost::Fired press(const std::string& key, ui::Modifiers mods = {}) {
    const auto fired = host.key(area(), ui::KeyEvent{.key = key, .code = key, .mods = mods});
    host.settle();
    return fired;
  }
};

TEST_F(PasteDialogTest, OpensWithItsMarkupAndTheFocusInTheTextArea) {
  show(tracks_of(3));
  EXPECT_FALSE(host.find(".modal-backdrop")) << "closed while there is no text";
  open_with("");
  ASSERT_TRUE(host.find(".modal-backdrop .modal .modal-head"));
  EXPECT_EQ(host.text(host.find(".modal-head h2")), "Paste tracklist");
  const uint32_t close = host.find(".modal-head button.modal-close");
  EXPECT_EQ(host.attr(close, "title"), "Close");
  EXPECT_EQ(host.text(close), "×");
  EXPECT_EQ(host.text(host.find(".modal-body p.dim")),
            "One title per line. Track numbers, timestamps and durations are removed. Titles go to the kept tracks "
            "in order.");
  ASSERT_TRUE(area());
  EXPECT_EQ(host.focused(), area());
  EXPECT_EQ(host.attr(area(), "rows"), "10");
  EXPECT_EQ(host.attr(area(), "placeholder"), "1. Intro\n2. First song (4:12)\n…");
  EXPECT_EQ(host.text(host.find(".modal-actions button.primary kbd")), "⌘Enter");
}

// Kept tracks are those not left out: 8 tracks without 2 and 5 make 6. Lines that hold nothing but
// blanks, a number or a time give no title, so "A", "3.", "00:12", "B", "C" count as 3 and the
// digits 1 to 9 count as 0. From nine titles on, the preview has eight of them and an ellipsis.
TEST_F(PasteDialogTest, TheCountLineAndThePreviewFollowTheText) {
  struct Case {
    const char* name;
    RecordingEdit edit;
    std::string text;
    std::string match, match_class;
    std::vector<std::string> preview;
  };
  const std::vector<Case> cases = {
      {"empty", tracks_of(3), "", "0 titles for 3 kept tracks", "match todo", {}},
      {"no kept track, empty", tracks_of(2, {0, 1}), "", "0 titles for 0 kept tracks", "match ok", {}},
      {"as many", tracks_of(3), "1. Intro\n2. Song (4:12)\n3. Outro", "3 titles for 3 kept tracks", "match ok",
       {"Intro", "Song", "Outro"}},
      {"fewer, two left out", tracks_of(8, {2, 5}), "A\nB\nC\nD",
       "4 titles for 6 kept tracks — the last tracks keep their titles", "match todo", {"A", "B", "C", "D"}},
      {"more", tracks_of(2), "A\n\n  \n3.\n00:12\nB\nC", "3 titles for 2 kept tracks — the extra titles will be ignored",
       "match todo", {"A", "B", "C"}},
      {"all left out", tracks_of(2, {0, 1}), "A", "1 titles for 0 kept tracks — the extra titles will be ignored",
       "match todo", {"A"}},
      {"nine", tracks_of(9), "1\n2\n3\n4\n5\n6\n7\n8\n9", "0 titles for 9 kept tracks", "match todo", {}},
      {"nine titles", tracks_of(9), "a\nb\nc\nd\ne\nf\ng\nh\ni", "9 titles for 9 kept tracks", "match ok",
       {"a", "b", "c", "d", "e", "f", "g", "h", "…"}},
  };
  show(tracks_of(1));
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // Replaces the edit of the mounted recording while the dialog is closed, so one window serves
    // the whole table.
    app.cutlist.update([&](Cutlist& cutlist) { cutlist.recordings["take.wav"] = c.edit; });
    open_with("");
    // Typed into the field rather than set on the app, so the check below also covers the way from
    // the text area to app.paste_text.
    host.type_text(area(), c.text);
    host.settle();
    EXPECT_EQ(app.paste_text.peek(), c.text);
    EXPECT_EQ(match(), c.match);
    EXPECT_EQ(match_class(), c.match_class);
    EXPECT_EQ(preview(), c.preview);
    // The dim item is the ellipsis, which appears just in the case with nine preview entries.
    EXPECT_EQ(host.attr(host.find("ol.preview li.dim"), "class").has_value(), c.preview.size() == 9);
    // The button depends on the titles alone: "0 titles for 0 kept tracks" has the class "match
    // ok" and is still disabled.
    EXPECT_EQ(host.attr(apply(), "disabled").has_value(), c.match.starts_with("0 titles"));
    // Closes the dialog, so the next case starts from a new opening and not from a cleared field.
    app.paste_text.set(std::nullopt);
    host.settle();
  }
}

TEST_F(PasteDialogTest, CommandEnterAppliesAndClosesEvenWithNoTitleWhilePlainEnterAddsALine) {
  show(tracks_of(3, {1}));
  open_with("");
  EXPECT_TRUE(host.attr(apply(), "disabled"));
  // The shortcut does not go through the disabled button: with no title it still closes the
  // dialog, but changes no title and adds no undo step.
  EXPECT_FALSE(press("Enter", {.ctrl = true}).default_prevented);
  EXPECT_EQ(app.paste_text.peek(), std::nullopt);
  EXPECT_EQ(host.focused(), host.find(".app"));
  EXPECT_EQ(titles(), (std::vector<std::string>{"", "", ""}));
  EXPECT_EQ(undo_steps(), 0u);

  open_with("");
  host.type_text(area(), "1. Intro");
  host.settle();
  const auto plain = press("Enter");
  EXPECT_FALSE(plain.default_prevented) << "a plain Enter must insert the line break";
  EXPECT_TRUE(app.paste_text.peek()) << "a plain Enter closed the dialog";
  // The test host delivers the key without the browser's own line break, so the longer text is
  // typed in full.
  host.type_text(area(), "1. Intro\n2. Finale");
  host.settle();
  // Meta here and ctrl above: both modifiers trigger the shortcut.
  press("Enter", {.meta = true});
  EXPECT_EQ(app.paste_text.peek(), std::nullopt);
  // Track 1 is left out, so the second title skips it: "Intro" goes to track 0 and "Finale" to
  // track 2.
  EXPECT_EQ(titles(), (std::vector<std::string>{"Intro", "", "Finale"})) << "the left-out track keeps its title";
  // Two titles changed, yet they form a single undo step.
  EXPECT_EQ(undo_steps(), 1u);
  expect_saved("applied");
}

TEST_F(PasteDialogTest, ClicksInsideTheBoxKeepItOpenAndEveryCloseAppliesNothing) {
  show(tracks_of(2));
  struct Closer {
    const char* name;
    // A function and not a node, because the node exists only once the dialog has been opened in
    // the loop.
    std::function<uint32_t()> node;
  };
  const std::vector<Closer> closers = {
      {"backdrop", [&] { return host.find(".modal-backdrop"); }},
      {"×", [&] { return host.find(".modal-head .modal-close"); }},
      {"Cancel", [&] { return host.find_all(".modal-actions button").front(); }},
  };
  for (const Closer& closer : closers) {
    SCOPED_TRACE(closer.name);
    open_with("");
    host.type_text(area(), "A\nB");
    host.settle();
    // These elements lie within the backdrop, whose own click closes the dialog, so a click that
    // bubbles up from them must not count as one. The preview item is there because two titles
    // were typed first.
    for (const char* inside : {".modal-body p.dim", "ol.preview li", ".modal-body .match"}) {
      click(host.find(inside));
      EXPECT_TRUE(app.paste_text.peek()) << inside;
    }
    EXPECT_EQ(host.text(host.find_all(".modal-actions button").front()), "Cancel");
    click(closer.node());
    EXPECT_EQ(app.paste_text.peek(), std::nullopt);
    EXPECT_EQ(host.focused(), host.find(".app"));
    EXPECT_EQ(titles(), (std::vector<std::string>{"", ""}));
  }
  // The same text applied through the button does change the titles, which shows that the empty
  // ones above come from the way the dialog was closed.
  open_with("");
  host.type_text(area(), "A\nB");
  host.settle();
  click(apply());
  EXPECT_EQ(titles(), (std::vector<std::string>{"A", "B"}));
  EXPECT_EQ(app.paste_text.peek(), std::nullopt);
}

}  // namespace
}  // namespace sonivera
