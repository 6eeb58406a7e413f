// The track list, its title editor and the paste and delete dialogs in the
// real window under Xvfb, clicked and typed into through the X server.
#include <glib.h>
#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <optional>
#include <string>

#include "app/state.h"
#include "core/cutlist.h"
#include "support/editor_window.h"
#include "support/wav_fixture.h"
#include "support/window_script.h"

namespace sonivera {
namespace {

using namespace std::chrono_literals;

// Drives a real window with X server clicks and keys and checks the result in two places: the
// app's signals and the page's own DOM. Each test gets a fresh recording and an open window from
// SetUp, then acts through click and keys. Since input takes effect some time later, a test waits
// with becomes, page_becomes or eventually_in before it reads state once. Track indexes in the app
// start at 0, while rows in selectors and in focused start at 1.
constexpr uint32_t kRate = 8000;

struct TrackListWindow : testing::EditorWindowSuite {
  testing::EnvVar no_banners{"DISABLE_UPDATE_CHECK", "1"};  // no consent question over the list
  // Tone, silence, tone, silence, tone: three tracks.
  void SetUp() override {
    testing::tones_and_gaps_wav(folder / "take.wav", {40, 40, 34}, 3, 1, kRate);
    // The wave file is written before the window opens. The macro is needed because a fatal
    // failure inside open_window returns only from that helper. The wait for three rows then lets
    // the tests address rows 1 to 3 at once.
    ASSERT_NO_FATAL_FAILURE(open_window());
    ASSERT_TRUE(testing::page_becomes(*window, "return document.querySelectorAll('.tracks .track').length === 3;"))
        << testing::page_html_of(*window);
  }
  // A real click on an element of the list, scrolled into the list's view
  // first, as the user would.
  bool click(const std::string& selector) {
    // The selector is pasted between single quotes in the script, so it must not contain a single
    // quote itself.
    page_text("document.querySelector('" + selector + "').scrollIntoView({block: 'nearest'}); return true;");
    return testing::real_click(*window, selector);
  }
  // Keys through the X server, to the window under the pointer.
  void keys(const std::string& xdotool_args) {
    // The arguments join a command line, so text with spaces needs its own quotes. ASSERT returns
    // only from this helper; the calling test goes on to its next check.
    ASSERT_EQ(testing::run_beside(*window, "xdotool " + xdotool_args), 0) << xdotool_args;
  }
  template <class F>
  bool becomes(F done) {
    return window->run_until(done, 10s);
  }
  std::string title(size_t track) {
    std::string out;
    // track_meta is called on a copy, so looking up a title leaves the app's cut list alone. The
    // result is dereferenced unchecked: the index must belong to an existing track.
    window->runtime().with([&] { out = RecordingEdit(app->cutlist.peek().recordings.at("take.wav")).track_meta(track)->title; });
    return out;
  }
  // The focused element's classes and its row's position, "-" for none.
  std::string focused() {
    return page_text(
        "const e = document.activeElement; if (!e) return '-'; const row = e.closest('.track');"
        "return e.className + (row ? ' in row ' + ([...row.parentNode.children].indexOf(row) + 1) : '');");
  }
};

TEST_F(TrackListWindow, TheRenameButtonFocusesTheFieldAndTheKeysWalkTheList) {
  // The second row is track 1, so Tab later moves editing_title from 1 to 2.
  ASSERT_TRUE(click(".tracks .track:nth-child(2) .rename"));
  ASSERT_TRUE(becomes([&] { return app->editing_title.peek() == 1u; }));
  ASSERT_TRUE(testing::eventually_in(*window, [&] { return focused() == "title-input in row 2"; })) << focused();
  EXPECT_FALSE(app->playing.peek()) << "the click played the track";
  EXPECT_EQ(app->playhead.peek(), 0u);

  keys("type --delay 40 Opening");
  keys("key Tab");
  ASSERT_TRUE(becomes([&] { return app->editing_title.peek() == 2u; }));
  EXPECT_EQ(title(1), "Opening");
  ASSERT_TRUE(testing::eventually_in(*window, [&] { return focused() == "title-input in row 3"; })) << focused();

  keys("type --delay 40 Drop");
  keys("key Escape");
  ASSERT_TRUE(becomes([&] { return !app->editing_title.peek(); }));
  EXPECT_EQ(title(2), "") << "Escape stored the typed title";
  // The wait matters for the next key: T is a shortcut only once the application element has the
  // focus, not the title field.
  ASSERT_TRUE(testing::eventually_in(*window, [&] { return focused() == "app"; })) << focused();
  // T opens the current track's title editor: the shortcuts hear keys again.
  keys("key t");
  EXPECT_TRUE(becomes([&] { return app->editing_title.peek().has_value(); }));
  EXPECT_EQ(title(2), "");
}

TEST_F(TrackListWindow, AClickOnTheToggleLeavesTheTrackOutAndOneOnTheRowPlaysIt) {
  ASSERT_TRUE(click(".tracks .track:nth-child(1) .drop-toggle"));
  // The whole class string is compared, so the row must be both current and dropped. Waiting for
  // it first gives meaning to the checks below, which expect that nothing played.
  ASSERT_TRUE(testing::page_becomes(*window, "return document.querySelector('.tracks .track').className === "
                                             "'track current dropped-row';"))
      << testing::page_html_of(*window);
  EXPECT_FALSE(app->playing.peek()) << "the toggle played the track";
  EXPECT_EQ(app->playhead.peek(), 0u);
  EXPECT_EQ(page_text("return document.querySelector('.tracks .track .drop-toggle').textContent;"), "↺");

  ASSERT_TRUE(click(".tracks .track:nth-child(3) .num"));
  // The first track starts at the head and has no split, so the third track, index 2, begins at
  // split 1. 80 times 8000 is frame 640000, past the two 40-long tones before it.
  ASSERT_TRUE(becomes([&] { return app->current_split.peek() == 1u; }));
  EXPECT_GT(app->playhead.peek(), 80u * kRate) << "the third track did not play";
}

TEST_F(TrackListWindow, PastedLinesTypedWithEnterApplyOnControlEnter) {
  ASSERT_TRUE(testing::real_click(*window, ".export-bar button"));
  ASSERT_TRUE(becomes([&] { return app->paste_text.peek().has_value(); }));
  ASSERT_TRUE(testing::eventually_in(*window, [&] { return focused() == ""; })) << focused();
  // An element without a class gives an empty string from focused, and so would a plain body, so
  // the tag name settles that it is the text area.
  ASSERT_EQ(page_text("return document.activeElement.tagName;"), "TEXTAREA");
  keys("type --delay 40 '1. Intro'");
  keys("key Return");
  keys("type --delay 40 '2. Finale (4:12)'");
  ASSERT_TRUE(becomes([&] { return app->paste_text.peek() == "1. Intro\n2. Finale (4:12)"; }))
      << app->paste_text.peek().value_or("<closed>");
  // Two lines for three kept tracks show the mismatch note. On applying, the numbering and the
  // "(4:12)" are stripped, and track 2 keeps its empty title.
  ASSERT_TRUE(testing::page_becomes(
      *window, "return document.querySelector('.modal .match').textContent === "
               "'2 titles for 3 kept tracks — the last tracks keep their titles';"))
      << testing::page_html_of(*window);
  keys("key ctrl+Return");
  ASSERT_TRUE(becomes([&] { return !app->paste_text.peek(); }));
  EXPECT_EQ(title(0), "Intro");
  EXPECT_EQ(title(1), "Finale");
  EXPECT_EQ(title(2), "");
  ASSERT_TRUE(testing::eventually_in(*window, [&] { return focused() == "app"; })) << focused();
}

TEST_F(TrackListWindow, EnterRightAfterTheDeleteDialogOpensMovesTheFileToTheTrash) {
  // GLib caches this folder on first use. The check comes before any click, so that the file can
  // only go to a Trash inside the test's own data folder.
  ASSERT_STREQ(g_get_user_data_dir(), data.path().c_str())
      << "GLib read the data folder before the test set it: run each window test in a process of its own";
  ASSERT_TRUE(testing::real_click(*window, ".item-trash"));
  ASSERT_TRUE(becomes([&] { return app->delete_target.peek().has_value(); }));
  ASSERT_TRUE(testing::page_becomes(*window, "return document.activeElement === document.querySelector('.modal');"));
  EXPECT_EQ(page_text("return document.querySelector('.modal .dim').textContent;"),
            "The file goes to the system Trash, so you can still restore it from there. Its splits and titles in "
            "Sonivera are removed. Tracks you already exported are not touched.");
  // A click on the body text keeps the dialog open.
  ASSERT_TRUE(testing::real_click(*window, ".modal .delete-name"));
  EXPECT_TRUE(app->delete_target.peek().has_value());
  // The click may disturb the focus, and Return goes to whatever element holds it, so the box must
  // have it again before the key is sent.
  ASSERT_TRUE(testing::page_becomes(*window, "return document.activeElement === document.querySelector('.modal');"));
  keys("key Return");
  ASSERT_TRUE(becomes([&] { return !app->delete_target.peek(); }));
  ASSERT_TRUE(testing::eventually_in(*window, [&] { return std::filesystem::exists(data / "Trash/files/take.wav"); }));
  EXPECT_FALSE(std::filesystem::exists(folder / "take.wav"));
  EXPECT_EQ(page_text("return !!document.querySelector('.modal-backdrop');"), "false");
}

TEST_F(TrackListWindow, EnterOnTheFocusedCancelButtonClosesTheDeleteDialogAndKeepsTheFile) {
  ASSERT_TRUE(testing::real_click(*window, ".item-trash"));
  ASSERT_TRUE(testing::page_becomes(*window, "return document.activeElement === document.querySelector('.modal');"));
  // Two Tabs step from the box to the second control inside it. textContent joins the label and
  // its key hint without a space, hence "CancelEsc".
  keys("key Tab Tab");
  ASSERT_TRUE(testing::eventually_in(*window, [&] {
    return page_text("return document.activeElement.textContent;") == "CancelEsc";
  })) << page_text("return document.activeElement.outerHTML;");
  // Return has to act as a press of the focused button here, although the same key on the box
  // itself confirms the deletion.
  keys("key Return");
  ASSERT_TRUE(becomes([&] { return !app->delete_target.peek(); }));
  EXPECT_TRUE(std::filesystem::exists(folder / "take.wav"));
  EXPECT_FALSE(std::filesystem::exists(data / "Trash/files/take.wav"));
}

}  // namespace
}  // namespace sonivera
