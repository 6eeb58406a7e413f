/*
 * Renders the editor and the transport on a test host and compares their text, classes and
 * attributes with the app state set beforehand. The tests list recordings and give them a scan
 * state, mount the component, then change the selection, the scan, the error or the playback state
 * and settle the host so that the view follows. What the editor shows depends on the selection
 * first and then on the scan: a message, progress, a failure or the review surface. The plain
 * tests in between call the text helpers directly, without a window.
 */
#include "app/views/editor/editor.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "app/views/sidebar/info.h"
#include "app/views/transport.h"
#include "support/views_app.h"

namespace sonivera {
namespace {

using testing::ViewsFixture;

struct EditorView : ::testing::Test {
  ViewsFixture f;
  // Kept apart from the fixture's construction so that a test can choose the list, the selection
  // and the error the first render sees.
  void mount_editor() { f.mount(ui::component(Editor)); }
  std::string text_of(const std::string& selector) { return f.host.text(f.host.find(selector)); }
};

TEST_F(EditorView, ShowsTheAnalysisStateOfTheCurrentRecording) {
  f.list({"a.wav", "b.wav"});
  mount_editor();
  EXPECT_EQ(text_of(".empty"), "Waiting to analyse…");
  EXPECT_TRUE(f.host.find(".file-name h1.title"));

  f.set_scan("a.wav", scan_state::Analysing{0.25f});
  f.host.settle();
  EXPECT_EQ(text_of(".empty"), "Analysing… 25%");
  EXPECT_EQ(f.host.attr(f.host.find(".empty .progress div"), "style"), "width: 25%");
  f.set_scan("a.wav", scan_state::Analysing{0.425f});
  f.host.settle();
  // The text has whole percents while the bar keeps the fraction: 0.425 reads as 42% and is drawn
  // 42.5% wide.
  EXPECT_EQ(text_of(".empty"), "Analysing… 42%");
  EXPECT_EQ(f.host.attr(f.host.find(".empty .progress div"), "style"), "width: 42.5%");

  f.set_scan("a.wav", scan_state::Failed{"bad header"});
  f.host.settle();
  EXPECT_EQ(f.host.attr(f.host.find(".empty"), "class"), "empty bad");
  EXPECT_EQ(text_of(".empty"), "Could not read this file: bad header");
}

TEST_F(EditorView, NoSelectionShowsTheBannerAndASelectionPastTheListNothing) {
  f.list({"a.wav"}, std::nullopt);
  f.app.error.set("Something failed");
  mount_editor();
  EXPECT_EQ(text_of(".empty"), "No recording selected.");
  const uint32_t banner = f.host.find(".error");
  EXPECT_EQ(f.host.text(banner), "Something failed");
  f.host.click(banner);
  EXPECT_FALSE(f.app.error.peek());
  EXPECT_FALSE(f.host.find(".error"));

  // The list has one recording, so index 3 points past its end. The editor then renders nothing,
  // not even the banner for the error set next to it, unlike the case with no selection above.
  f.app.selected.set(3);
  f.app.error.set("again");
  f.host.settle();
  EXPECT_EQ(f.host.html(), "");
}

TEST_F(EditorView, AReadyRecordingShowsTheReviewSurfaceInOrder) {
  f.list({"take.wav", "clip.MOV"});
  // One scan serves both recordings, so the differences after the switch come from the file name:
  // clip.MOV is taken for a video in spite of its capitals.
  auto scan = testing::sine_scan(4);
  f.set_scan("take.wav", scan_state::Ready{scan});
  f.set_scan("clip.MOV", scan_state::Ready{scan});
  mount_editor();
  EXPECT_TRUE(f.host.find(".overview svg.wave path"));
  EXPECT_TRUE(f.host.find(".detail-wave svg.wave path"));
  EXPECT_EQ(text_of(".transport .zoom"), "20 s view");
  EXPECT_EQ(text_of(".file-name button.primary"), "✂ Apply cuts");
  // A fresh scan has no cuts, so the button is there but disabled, and its title gives the reason.
  EXPECT_TRUE(f.host.attr(f.host.find(".file-name button.primary"), "disabled"));
  EXPECT_EQ(f.host.attr(f.host.find(".file-name button.primary"), "title"), "Nothing is cut in this recording");

  f.app.selected.set(1);
  f.host.settle();
  EXPECT_FALSE(f.host.find(".overview"));
  EXPECT_TRUE(f.host.find(".video-preview"));
  EXPECT_EQ(f.host.text(f.host.find(".file-name h1.title")), "clip.MOV");
}

TEST_F(EditorView, RenameFieldCommitsOnceAndEscapeRestoresTheStem) {
  f.list({"take.wav"});
  mount_editor();
  // No scan was set, so renaming works while the recording still waits for its analysis.
  f.host.click(f.host.find(".file-name button.rename"));
  uint32_t field = f.host.find(".file-name input.name-input");
  ASSERT_TRUE(field);
  EXPECT_EQ(f.host.focused(), field);
  f.host.type_text(field, "other");
  ui::KeyEvent escape;
  escape.key = "Escape";
  f.host.key(field, escape);
  EXPECT_FALSE(f.app.renaming.peek());
  EXPECT_FALSE(f.host.find(".file-name input"));

  f.host.click(f.host.find(".file-name button.rename"));
  // Escape removed the first input, so its node number is stale and the new one must be looked up.
  field = f.host.find(".file-name input.name-input");
  // The typed "other" is gone, and the field holds the name without its extension.
  EXPECT_EQ(f.host.prop(field, "value"), json::Value("take")) << "the mounted stem again";
}

TEST(InfoChips, ReadTheSourcesFacts) {
  SourceInfo mp3{.codec = "MP3", .sample_rate = 44100, .channels = 2, .frames = 3725ull * 44100,
                 .bytes = 149000000, .bitrate = bitrate::Cbr{320}};
  // The length is frames divided by rate: 3725 s is 1:02:05. The size counts 1048576 bytes to the
  // MB: 149000000 bytes give 142.1.
  EXPECT_EQ(info_chips(mp3),
            (std::vector<std::string>{"MP3", "CBR 320 kbps", "44.1 kHz", "stereo", "1:02:05", "142.1 MB"}));
  SourceInfo six = mp3;
  six.channels = 6;
  // The frames stay as they were, so the length changes along with the rate; the checks below read
  // just the chips for bitrate, rate and channels.
  six.sample_rate = 48000;
  six.bitrate = bitrate::Vbr{96, 190, 320};
  EXPECT_EQ(info_chips(six)[1], "VBR 96–320 kbps (avg 190)");
  EXPECT_EQ(info_chips(six)[2], "48.0 kHz");
  EXPECT_EQ(info_chips(six)[3], "6 ch");
  SourceInfo silent{.codec = "No sound", .sample_rate = 1000, .frames = 0, .bytes = 0, .bitrate = bitrate::NoAudio{},
                    .no_sound = true};
  // Without sound, the chips for bitrate, rate and channels are left out, even though a sample
  // rate is set.
  EXPECT_EQ(info_chips(silent), (std::vector<std::string>{"No sound", "0:00", "0.0 MB"}));
}

TEST_F(EditorView, TransportShowsTimesAndTheViewsSeconds) {
  f.list({"long.wav"});
  // Copied so that the length can be changed without generating hours of samples or touching the
  // scan the helper returned.
  auto scan = std::make_shared<Scan>(*testing::sine_scan(1, 1000));
  scan->info.frames = 7384500;  // 2 h 3 min 4.5 s at 1 kHz
  f.mount(ui::component(Transport, ScanProps{scan}));
  EXPECT_EQ(text_of(".transport .time"), "00:00.000");
  EXPECT_EQ(text_of(".transport .time.dim"), "/ 2:03:04.500");
  EXPECT_EQ(text_of(".transport .play"), "▶");
  EXPECT_EQ(text_of(".transport .zoom"), "20 s view");
  // The `true` puts the "on" class on the second of the two sides.
  f.app.ab.set(ab_state::Playing{true, Profile{}, 0, 10});
  f.host.settle();
  std::vector<std::string> sides;
  for (uint32_t s : f.host.find_all(".ab-status span")) sides.push_back(*f.host.attr(s, "class"));
  EXPECT_EQ(sides, (std::vector<std::string>{"ab-side", "ab-side on enc", "dim"}));
}

TEST(ZoomText, RoundsHalvesToEven) {
  EXPECT_EQ(zoom_text(20), "20 s view");
  // 2.5 lies halfway and goes down to the even 2, while 3.5 goes up to 4; rounding halves up would
  // give 3 here.
  EXPECT_EQ(zoom_text(2.5), "2 s view");
  EXPECT_EQ(zoom_text(3.5), "4 s view");
  EXPECT_EQ(zoom_text(599.6), "600 s view");
}

}  // namespace
}  // namespace sonivera
