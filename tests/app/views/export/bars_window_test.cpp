// The review and export bars in the real window (WebKitGTK on a private
// Xvfb display) inside the editor, on recordings made at test time, clicked
// and chosen through the X server.
#include <gtest/gtest.h>
#include <sys/inotify.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "app/exporting.h"
#include "core/cutlist.h"
#include "support/editor_window.h"
#include "support/media_fixtures.h"
#include "support/wav_fixture.h"

namespace sonivera {
namespace {

using namespace std::chrono_literals;
namespace fs = std::filesystem;

// Also the rate that write_take passes on for its recording.
constexpr uint32_t kRate = 8000;

// Tone, hiss, tone, hiss, tone: two suggested splits.
void write_take(const fs::path& path) { testing::tones_and_gaps_wav(path, {40, 40, 34}, 3, 1, kRate, 128); }

// Counts the cut list's saves in a folder: each is a rename onto its name.
class SaveCounter {
 public:
  // Non-blocking, so that reading an empty queue fails at once and saves() returns instead of
  // waiting for the next event.
  explicit SaveCounter(const fs::path& folder) : fd_(inotify_init1(IN_NONBLOCK)) {
    // IN_MOVED_TO reports the rename that completes a save. IN_CLOSE_WRITE would also catch a
    // write straight onto the cut list's name; writes to files with other names are sorted out in
    // saves().
    inotify_add_watch(fd_, folder.c_str(), IN_MOVED_TO | IN_CLOSE_WRITE);
  }
  ~SaveCounter() { ::close(fd_); }
  // Drains the events queued so far and adds them to a running total, so a later call returns the
  // earlier saves as well.
  int saves() {
    // The bytes are read as inotify_event structures below, so the buffer needs their alignment.
    alignas(inotify_event) char buffer[4096];
    ssize_t n;
    while ((n = ::read(fd_, buffer, sizeof buffer)) > 0)
      for (char* at = buffer; at < buffer + n;) {
        const auto* event = reinterpret_cast<const inotify_event*>(at);
        // An event about the folder itself has no name and a `len` of 0. The name is padded with
        // zero bytes, and the string ends at the first of them.
        if (event->len && std::string(event->name) == kCutlistFileName) ++saves_;
        // Events vary in size: the fixed header is followed by `len` bytes of name, padding
        // included.
        at += sizeof(inotify_event) + event->len;
      }
    return saves_;
  }

 private:
  int fd_;
  int saves_ = 0;
};

// Has no SetUp of its own: the tests first write the recording or cut list they need and then call
// open_window.
struct BarsWindow : testing::EditorWindowSuite {
  bool page_becomes(const std::string& js) { return testing::page_becomes(*window, js); }
  // Returns void because ASSERT_TRUE requires it. A click that fails is reported and ends this
  // helper, but the calling test goes on.
  void click(const std::string& selector) {
    ASSERT_TRUE(testing::real_click(*window, selector)) << "no click reached " << selector;
  }
  // A select's state as the page has it: "value disabled title".
  std::string select_state(const std::string& selector) {
    // The selector goes into a single-quoted script string, so it must not contain single quotes
    // itself.
    return page_text("const s = document.querySelector('" + selector +
                     "'); return s.value + ' ' + s.disabled + ' ' + s.title;");
  }
};

TEST_F(BarsWindow, ARealClickOnExportWritesEveryTrackAndShowsTheResult) {
  write_take(folder / "take.wav");
  ASSERT_NO_FATAL_FAILURE(open_window());
  // Waits for the suggested splits as well as the bar, since the counts read below depend on the
  // finished analysis.
  ASSERT_TRUE(page_becomes("return document.querySelectorAll('.overview .marker.suggested').length === 2 && "
                           "!!document.querySelector('.export-bar');"))
      << testing::page_html_of(*window);
  // textContent joins the texts of neighbouring elements without spaces, which is why the parts
  // run together.
  EXPECT_EQ(page_text("return document.querySelector('.review-status').textContent;"),
            "3 tracks0 confirmed2 to reviewPress Tab or Enter to review the next split");
  EXPECT_EQ(page_text("return document.querySelector('.export-bar > span.dim').textContent;"),
            "3 tracks · ≈ 2 MB → take/*.wav");

  click(".export-bar button.primary");
  ASSERT_TRUE(page_becomes("return [...document.querySelectorAll('.export-bar .ok')].some(s => s.textContent === "
                           "'✓ Exported 3 tracks');"))
      << testing::page_html_of(*window);
  EXPECT_EQ(page_text("return [...document.querySelectorAll('.export-bar button')].map(b => b.textContent)"
                      ".filter(t => t === 'Show in Finder').length;"),
            "1");
  std::vector<std::string> written;
  for (const auto& entry : fs::directory_iterator(folder / "take")) written.push_back(entry.path().filename());
  // A directory iterator gives no particular order, so the names are sorted before they are
  // compared.
  std::sort(written.begin(), written.end());
  EXPECT_EQ(written, (std::vector<std::string>{"01 - Track 1.wav", "02 - Track 2.wav", "03 - Track 3.wav"}));
  // Read back from the folder and not from the app, so this checks that the exported status was
  // really saved.
  auto on_disk = Cutlist::load(folder.path());
  ASSERT_TRUE(on_disk) << on_disk.error().text();
  EXPECT_EQ(on_disk->recordings.at("take.wav").status, RecordingStatus::Exported);

  std::vector<fs::path> shown;
  // Has to be in place before the click. It records the folder that would be shown and reports
  // success without opening anything.
  ScopedFolderOpener spy([&](const fs::path& f) {
    shown.push_back(f);
    return Status{};
  });
  click(".export-bar .ok + button");
  EXPECT_EQ(shown, std::vector<fs::path>{folder / "take"});

  // The steppers and Re-detect, clicked for real.
  click(".review .detect button:nth-of-type(2)");
  // Waits for each new value before the next click, so the clicks do not run into a page that is
  // still being updated.
  ASSERT_TRUE(page_becomes("return document.querySelector('.review .detect .value').textContent === '-42 dB';"));
  click(".review .detect button:nth-of-type(3)");
  ASSERT_TRUE(page_becomes(
      "return document.querySelectorAll('.review .detect .value')[1].textContent === '1.25 s';"));
  click(".review .detect button.primary");
  EXPECT_TRUE(page_becomes("return document.querySelectorAll('.overview .marker.suggested').length === 2;"));
}

TEST_F(BarsWindow, ChoosingAnMp3FormatOnTheRealSelectUnlocksLoudnessSavesOnceAndGivesTheFocusBack) {
  // The capitals in the extension matter: a byte copy keeps them, so the export line below must
  // end in *.MP3.
  testing::lame_mp3(folder / "Live.MP3", {"-b128"}, 2.0);
  ASSERT_NO_FATAL_FAILURE(open_window());
  ASSERT_TRUE(page_becomes("return !!document.querySelector('.export-bar');")) << testing::page_html_of(*window);
  EXPECT_TRUE(page_text("return document.querySelector('.export-bar > span.dim').textContent;").ends_with(" → Live/*.MP3"));
  // nth-of-type counts the selects among their siblings in the bar: the first is the format, the
  // second loudness, the third noise.
  const std::string loudness = ".export-bar select.profile:nth-of-type(2)";
  const std::string noise = ".export-bar select.profile:nth-of-type(3)";
  EXPECT_EQ(select_state(loudness), "0 true A byte copy can't change level; tracks get ReplayGain tags instead");
  EXPECT_EQ(select_state(noise),
            "0 true A byte copy keeps the sound exactly as it is; pick another format to reduce noise");
  // Whatever the opening saved is on disk before the count starts.
  ASSERT_TRUE(window->run_until([&] { return !app->dirty_since.peek(); }, 10s));
  // The condition is never true, so this simply keeps the window running for 600 ms; the result is
  // of no interest.
  window->run_until([] { return false; }, 600ms);
  SaveCounter counter(folder.path());

  // The select's list, opened by a real click, then two rows down: MP3 VBR V2.
  click(".export-bar select.profile");
  // The pause gives the list time to open before the keys arrive. It starts on row 0, so two steps
  // down reach the option with the value 2.
  ASSERT_EQ(testing::run_beside(*window, "sleep 0.5; xdotool key --delay 100 Down Down Return"), 0);
  ASSERT_TRUE(page_becomes("return document.querySelector('.export-bar select.profile').value === '2';"))
      << select_state(".export-bar select.profile");
  // Loudness was locked because the format was a byte copy; an encoded format makes the level
  // adjustable.
  EXPECT_TRUE(page_becomes("return !document.querySelector('" + loudness + "').disabled;"));
  EXPECT_EQ(select_state(loudness), "0 false Loudness adjustment (never pushes true peak above -1 dBTP)");
  // The focus has moved from the select to the window's main element, so the next keys go there
  // and do not change the format again.
  EXPECT_EQ(page_text("const a = document.activeElement; return a.className + ' ' + a.getAttribute('tabindex');"),
            "app 0");
  // Nothing waits for dirty_since here: the choice must be on disk by the time the page has shown
  // it.
  auto on_disk = Cutlist::load(folder.path());
  ASSERT_TRUE(on_disk) << on_disk.error().text();
  EXPECT_EQ(on_disk->export_settings.profile, Profile::mp3_vbr(2));
  window->run_until([] { return false; }, 600ms);  // past the delay of a continuous edit's save
  // Counted after the delay, so a second save that followed the immediate one would make this 2.
  EXPECT_EQ(counter.saves(), 1);
}

TEST_F(BarsWindow, AFormatOutsideTheListShowsOriginalAndStaysOnDisk) {
  write_take(folder / "take.wav");
  Cutlist hand_edited;
  hand_edited.export_settings.profile = Profile::mp3_vbr(5);
  // Saved before the window opens, so the app starts from this file as if it had been edited by
  // hand.
  ASSERT_TRUE(hand_edited.save(folder.path()));
  ASSERT_NO_FATAL_FAILURE(open_window());
  ASSERT_TRUE(page_becomes("return !!document.querySelector('.export-bar select.profile');"))
      << testing::page_html_of(*window);
  // None of the 10 options stands for this profile, so the select falls back to the first one.
  EXPECT_EQ(page_text("const s = document.querySelector('.export-bar select.profile'); "
                      "return s.value + ' ' + s.selectedOptions[0].textContent + ' ' + s.options.length;"),
            "0 Original (lossless copy) 10");
  // The export line follows the stored profile and not the option shown: the target is *.mp3
  // although the select reads Original.
  EXPECT_EQ(page_text("return document.querySelector('.export-bar > span.dim').textContent;"),
            "3 tracks · ≈ 2 MB → take/*.mp3");
  // Lets a save started by the opening finish first, so that the file read next would show it if
  // the fallback had replaced the profile.
  ASSERT_TRUE(window->run_until([&] { return !app->dirty_since.peek(); }, 10s));
  auto on_disk = Cutlist::load(folder.path());
  ASSERT_TRUE(on_disk) << on_disk.error().text();
  EXPECT_EQ(on_disk->export_settings.profile, Profile::mp3_vbr(5));
}

}  // namespace
}  // namespace sonivera
