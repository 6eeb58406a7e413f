// The video preview and the stylesheet in the real window (WebKitGTK on a
// private Xvfb display): an MP4 made by ffmpeg plays from the loopback media
// server in step with the playhead, falls back to the "/media/…" route, and
// the page's computed styles and pixels give the dark and the light look.
#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "app/icon/png_decode.h"
#include "app/opening.h"
#include "app/playback.h"
#include "app/track_titles.h"
#include "app/video/media_route.h"
#include "audio/mp4_boxes.h"
#include "core/json_writer.h"
#include "hearthframe/media_server/media_server.h"
#include "platform/web_window.h"
#include "support/app_window.h"
#include "support/command.h"
#include "support/env_var.h"
#include "support/range_recorder.h"
#include "support/temp_dir.h"
#include "support/test_app.h"
#include "support/wav_fixture.h"
#include "support/window_script.h"
#include "support/xvfb.h"

namespace sonivera {
namespace {

using namespace std::chrono_literals;
using testing::EnvVar;
using testing::TempDir;

// Each page script begins with this line and adds its own statement about v. Until the preview is
// in the page v is null, so the scripts that wait for it test "!!v" first.
constexpr const char* kVideo = "const v = document.getElementById('video-preview');";
// The fallback test puts this text between double quotes in a page script and compares it with
// textContent, so it must match to the letter and can hold apostrophes but no double quote or line
// break.
constexpr const char* kUnsupportedText =
    "This video can't be shown here (its format isn't supported by the system's web view). Its audio plays and "
    "splits as usual.";

// 2 s of a test picture and a sine, H.264 and AAC, with its index (moov)
// after the media data, as cameras write it. Under noise the data takes
// megabytes, so the engine does not read through it for the index: it asks
// the server for the index's range, then for the data's.
void make_clip(const std::filesystem::path& path) {
  // "-g 10" at 25 frames a second puts a keyframe at least every 0.4 s, which keeps the seek to
  // the middle of the clip short. The assertion below returns from this function alone, so SetUp
  // goes on after a failure.
  auto made = testing::run_command(
      {"ffmpeg", "-nostdin", "-v", "error", "-f", "lavfi", "-i",
       "testsrc2=size=1280x720:rate=25:duration=2,noise=alls=30:allf=t+u", "-f", "lavfi", "-i",
       "sine=frequency=440:duration=2", "-c:v", "libx264", "-preset", "ultrafast", "-qp", "30", "-g", "10", "-pix_fmt",
       "yuv420p", "-c:a", "aac", "-shortest", path.string()});
  ASSERT_TRUE(made) << "ffmpeg could not make the clip";
}

// The environment variables take their values from the temporary folders, so the folders are
// declared first. The window, the App and the relay are left empty here and filled in SetUp, once
// the clip exists and the media server's port is known.
struct PreviewWindow : testing::WindowSuite {
  TempDir config, data, cache, folder;
  EnvVar roaming{"XDG_CONFIG_HOME", config.path().c_str()};
  EnvVar local{"XDG_DATA_HOME", data.path().c_str()};
  EnvVar caches{"XDG_CACHE_HOME", cache.path().c_str()};
  EnvVar no_banners{"DISABLE_UPDATE_CHECK", "1"};  // no update offer or consent question over the editor
  std::optional<testing::RangeRecorder> recorder;
  std::unique_ptr<platform::WebWindow> window;
  std::optional<App> app;

  void SetUp() override {
    // The clip is written before a test opens the folder, so it is in the first listing. The tests
    // count on it being the current recording after open_folder_now.
    make_clip(folder / "clip.mp4");
    // Every request of the page's <video> passes the relay, which notes its range.
    recorder.emplace(hearthframe::media_server_port());
    ASSERT_NE(recorder->port(), 0);
    // From here on the URLs handed to the page carry the relay's port in place of the server's
    // own. It has to come before the window opens, so that the first preview already uses it; the
    // first test looks for this port in v.src.
    hearthframe::relay_media_urls_through(recorder->port());
    auto opened = testing::open_app_window(window, app, testing::direct_scans());
    ASSERT_TRUE(opened) << opened.error().text();
  }
  void TearDown() override {
    // The refusal and the relay are settings of the whole process, so they are put back here even
    // when a test stopped at an assertion. The App goes before its window, and the relay is
    // switched off before the recorder behind it is destroyed, so that no new URL names a port
    // nobody listens on.
    hearthframe::refuse_media_connections(false);
    app.reset();
    window.reset();
    hearthframe::relay_media_urls_through(0);
    recorder.reset();
  }

  void open_folder_now() {
    window->runtime().with([&] { open_folder(*app, folder.path()); });
  }
  // Changes made by a test run inside the window's runtime, and the window is then woken so that
  // its loop takes them up. What follows from them shows later, so the tests wait with run_until
  // or page_becomes.
  void on_ui(const std::function<void()>& fn) {
    window->runtime().with(fn);
    window->wake();
  }
  std::string page_text(const std::string& js) { return testing::answer_text(*window, js); }
  // Text that is not a number reads as 0.
  double page_number(const std::string& js) { return std::atof(page_text(js).c_str()); }
  bool page_becomes(const std::string& js) { return testing::page_becomes(*window, js); }
  // A readyState of 1 means that the metadata is there, so the duration can be read and a seek
  // makes sense. It does not yet mean that a picture can be drawn, for which the look test waits
  // for 2.
  bool metadata_loaded() { return page_becomes(std::string(kVideo) + "return !!v && v.readyState >= 1;"); }
  // Positions are counted in frames, so this number is also the position of 1.0 s, and a fifth of
  // it is 0.2 s. It is 0 as long as the current recording has no scan.
  uint32_t rate() {
    auto scan = current_scan(*app);
    return scan ? scan->info.sample_rate : 0;
  }
};

TEST_F(PreviewWindow, PlaysTheClipFromTheLoopbackServerInStepWithThePlayhead) {
  open_folder_now();
  ASSERT_TRUE(metadata_loaded()) << testing::page_html_of(*window);
  // The property gives the whole resolved URL with host and port. The fallback test reads the
  // attribute instead, which keeps the text as the page wrote it.
  const std::string src = page_text(std::string(kVideo) + "return v.src;");
  EXPECT_TRUE(src.starts_with("http://127.0.0.1:" + std::to_string(recorder->port()) + "/")) << src;
  EXPECT_NEAR(page_number(std::string(kVideo) + "return v.duration;"), 2.0, 0.1);

  on_ui([&] { toggle_play(*app); });
  ASSERT_TRUE(window->run_until([&] { return app->playing.peek(); }, 10s));
  ASSERT_TRUE(page_becomes(std::string(kVideo) + "return !v.paused && v.currentTime > 0.2;"));
  // Two readings are needed, since a single seek could also bring the time past 0.2. If the first
  // is 0.25, the page must get beyond 0.45, which is well inside the 2 s clip.
  const double first = page_number(std::string(kVideo) + "return v.currentTime;");
  EXPECT_TRUE(page_becomes(std::string(kVideo) + "return v.currentTime > " + std::to_string(first + 0.2) + ";"))
      << "the picture moves on while the playhead plays";

  // Playback is stopped before the seek, so that both the playhead and the picture stand still and
  // can be compared closely.
  on_ui([&] { toggle_play(*app); });
  ASSERT_TRUE(window->run_until([&] { return !app->playing.peek(); }, 10s));
  on_ui([&] { seek(*app, rate(), false); });  // 1.0 s
  // The picture's clock and the decoded sound differ by this offset: with 0.023 s, the playhead's
  // 1.0 s is 0.977 s for the video. A file that cannot be read gives 0, which the next line
  // reports.
  const double offset = mp4_sound_start_offset(folder / "clip.mp4").value_or(0.0);
  EXPECT_GT(offset, 0.0) << "the AAC priming is edited out";
  const std::string target = std::to_string(1.0 - offset);
  // A video reports the new currentTime as soon as a seek begins, so "!v.seeking" is what shows
  // that it has ended. The 0.05 s allowed is a little more than one picture at 25 a second, 0.04
  // s.
  EXPECT_TRUE(page_becomes(std::string(kVideo) + "return v.paused && !v.seeking && Math.abs(v.currentTime - " +
                           target + ") < 0.05;"))
      << page_text(std::string(kVideo) + "return v.currentTime;") << " against " << target;
  // Whether this seek asks the server for a later range depends on how
  // much the web view buffered first, which a busy machine changes; the
  // media server's window test seeks a clip too long to buffer.
}

TEST_F(PreviewWindow, ARefusedLoopbackFallsBackToTheMediaRouteAndTheSoundStillPlays) {
  // Set before the folder opens, so that the page's very first attempt at the loopback URL already
  // fails.
  hearthframe::refuse_media_connections(true);
  open_folder_now();
  ASSERT_TRUE(page_becomes(std::string(kVideo) + "return !!v && v.getAttribute('src').startsWith('/media/');"))
      << testing::page_html_of(*window);
  // The name in the route is 32 lower-case hex digits followed by the file's extension. The
  // backslashes are doubled for C++, so the page sees "\/" and "\.".
  EXPECT_TRUE(page_becomes(std::string(kVideo) + "return /^\\/media\\/[0-9a-f]{32}\\.mp4$/.test(v.getAttribute('src'));"))
      << page_text(std::string(kVideo) + "return v.getAttribute('src');");
  // This engine plays no <video> from the window's own scheme.
  EXPECT_TRUE(page_becomes(std::string("const f = document.querySelector('.video-preview > video + .video-failed');"
                                       "return !!f && f.textContent === \"") +
                           kUnsupportedText + "\";"))
      << testing::page_html_of(*window);

  on_ui([&] { toggle_play(*app); });
  ASSERT_TRUE(window->run_until([&] { return app->playing.peek(); }, 10s));
  // The playhead has to pass 0.2 s, which shows that sound playback does not depend on the page's
  // <video>, whose failure was checked just before.
  EXPECT_TRUE(window->run_until([&] { return app->playhead.peek() > rate() / 5; }, 10s)) << "the sound plays";
}

TEST_F(PreviewWindow, AClickOnThePicturePlaysAndGivesTheKeysBackToTheWindow) {
  open_folder_now();
  ASSERT_TRUE(metadata_loaded());
  // The click starts playback through the page's own handler; no test code calls toggle_play here.
  ASSERT_TRUE(testing::real_click(*window, "#video-preview"));
  EXPECT_TRUE(window->run_until([&] { return app->playing.peek(); }, 10s));
  // The keyboard focus has to end on the .app element rather than stay on the video. It is polled
  // because the page may move the focus later than the playing flag changes.
  EXPECT_TRUE(page_becomes("return document.activeElement === document.querySelector('.app');"));
}

TEST_F(PreviewWindow, TheNextPreviewKeepsTheLeadThePageLearnt) {
  // Both files hold the same bytes, so it does not matter which of them comes first in the list;
  // the cases only switch from index 0 to 1 and back.
  std::filesystem::copy_file(folder / "clip.mp4", folder / "clip 2.mp4");
  open_folder_now();
  ASSERT_TRUE(metadata_loaded());
  EXPECT_EQ(page_text("return window.soniveraVideo.lead;"), "0.4");
  struct Case {
    const char* left;
    size_t next;
    const char* found;
  };
  // A lead of 0.9 is carried over to the next preview, while 0 is not: the preview after it starts
  // from 0.4 again, the value found at the beginning.
  const Case cases[] = {{"0.9", 1, "0.9"}, {"0", 0, "0.4"}};
  for (const Case& c : cases) {
    // The old object is kept under another name before the selection changes. The wait below
    // compares identities, since reading the lead at once could still give the old preview's
    // value.
    page_text(std::string("window.__previous = window.soniveraVideo; window.soniveraVideo.lead = ") + c.left +
              "; return 0;");
    on_ui([&] { select_recording(*app, c.next); });
    ASSERT_TRUE(page_becomes("return window.soniveraVideo !== window.__previous;")) << c.left;
    EXPECT_EQ(page_text("return window.soniveraVideo.lead;"), c.found) << "left at " << c.left;
  }
}

TEST_F(PreviewWindow, TheMediaRouteAnswersAPageFetchThroughTheServerWhileAPreviewIsMounted) {
  // Held in an optional, so that the test can take the mount away and put it back while the file's
  // registration stays as it is.
  std::optional<MediaRouteMount> mounted;
  on_ui([&] { mounted.emplace(); });
  std::string bytes;
  // The letters repeat every 26 bytes, so a slice shows where it was cut: bytes 5 to 9 are
  // "fghij", and byte 990 is "c", because 990 is 38 times 26 plus 2.
  for (int i = 0; i < 1000; ++i) bytes += static_cast<char>('a' + i % 26);
  testing::write_text(folder / "bytes.mp4", bytes);
  auto url = hearthframe::register_media((folder / "bytes.mp4").string());
  ASSERT_TRUE(url);
  const std::string asset = hearthframe::media_asset_path(*url);
  // The answer is put into one string: status, body, then the headers. A page lists the headers
  // sorted by their lower-case names, which is why the expected strings can give them in a fixed
  // order.
  auto fetch = [&](const std::string& range) {
    return page_text("const r = await fetch('" + asset + "', {headers: {Range: '" + range +
                     "'}});"
                     "return r.status + ' ' + (await r.text()) + ' | ' +"
                     " [...r.headers].map(([k, v]) => k + ': ' + v).join('; ');");
  };
  struct Case {
    const char* range;
    std::string answer;
  };
  // Both ends of a range are included, so 5-9 is five bytes, and an open end runs to byte 999. A
  // start of 1000 is just past the last byte and gives 416 with an empty body, hence the two
  // spaces before the bar.
  const Case cases[] = {
      {"bytes=5-9", "206 " + bytes.substr(5, 5) +
                        " | accept-ranges: bytes; content-length: 5; content-range: bytes 5-9/1000; content-type: video/mp4"},
      {"bytes=990-", "206 " + bytes.substr(990) +
                         " | accept-ranges: bytes; content-length: 10; content-range: bytes 990-999/1000; content-type: "
                         "video/mp4"},
      {"bytes=1000-", "416  | content-range: bytes */1000"},
  };
  for (const Case& c : cases) EXPECT_EQ(fetch(c.range), c.answer) << c.range;

  // The route needs both a mounted preview and a registered file. First the mount alone is
  // missing; then it is back and the registration alone is gone. Either gives 404.
  mounted.reset();
  EXPECT_TRUE(fetch("bytes=0-1").starts_with("404 ")) << "no preview is mounted";
  on_ui([&] { mounted.emplace(); });
  hearthframe::unregister_media(*url);
  EXPECT_TRUE(fetch("bytes=0-1").starts_with("404 ")) << "the file is no longer registered";
  on_ui([&] { mounted.reset(); });
}

// A take with two silences, so the editor shows splits, labels and parts.
void write_take(const std::filesystem::path& path) { testing::tones_and_gaps_wav(path, {20, 20, 14}, 3, 1, 8000); }

// A screenshot of the window through the X server, as a PNG, and the
// colour of one of its pixels ("31 31 35").
std::string pixel(platform::WebWindow& window, const std::filesystem::path& shot, int x, int y) {
  // The capture is limited to this one window, so pixel coordinates count from its own corner.
  // DISPLAY must be set, since a null pointer cannot be joined to a string.
  const std::string take = "ffmpeg -nostdin -v error -y -f x11grab -window_id " + std::to_string(window.native_id()) +
                           " -i " + std::getenv("DISPLAY") + " -frames:v 1 " + testing::shell_quote(shot.string());
  // Each failure comes back as text starting with "<", which no colour does. A comparison with a
  // colour then fails and prints the reason, and shoot below needs to look at the first character
  // only.
  if (testing::run_beside(window, take) != 0) return "<no screenshot>";
  const std::string bytes = testing::read_text(shot);
  auto image = decode_png({reinterpret_cast<const uint8_t*>(bytes.data()), bytes.size()});
  if (!image) return "<" + image.error().text() + ">";
  if (x < 0 || y < 0 || x >= image->width || y >= image->height) return "<outside>";
  // The rows follow one another with four bytes a pixel: in an image 1000 wide, the point (2, 2)
  // is pixel 2002 and starts at byte 8008. The numbers are widened before they are multiplied, so
  // the product cannot overflow an int.
  const uint8_t* p = &image->rgba[(static_cast<size_t>(y) * static_cast<size_t>(image->width) + static_cast<size_t>(x)) * 4];
  return std::to_string(p[0]) + " " + std::to_string(p[1]) + " " + std::to_string(p[2]);
}

TEST_F(PreviewWindow, TheLookInTheDarkAndTheLightAndTheirScreenshots) {
  // Written before the folder opens, so that the list holds the clip at index 0 and this take at
  // index 1, as the selections below expect.
  write_take(folder / "take.wav");
  open_folder_now();
  ASSERT_TRUE(metadata_loaded());
  // Elements the editor draws only for some recordings, made here to read their styles.
  page_text(
      "const probe = document.createElement('div');"
      "probe.id = 'probe';"
      "probe.style.display = 'none';"
      "probe.innerHTML = '<div class=\"detail\"><div class=\"marker suggested current\"></div>"
      "<div class=\"marker confirmed current\"></div></div><input class=\"probe-input\">"
      "<div class=\"empty empty-probe\"></div>';"
      "document.body.appendChild(probe); return 0;");
  // Computed colours come back in the "rgb(…)" form whatever the stylesheet writes, and they can
  // be read from the probe although it is not displayed. The selector stands between single
  // quotes, so it can't contain one.
  auto style = [&](const std::string& selector, const std::string& property) {
    return page_text("return getComputedStyle(document.querySelector('" + selector + "')).getPropertyValue('" +
                     property + "');");
  };
  struct Case {
    const char* selector;
    const char* property;
    const char* dark;
    const char* light;
  };
  const Case cases[] = {
      {".sidebar", "background-color", "rgb(31, 31, 35)", "rgb(255, 255, 255)"},
      {".video-preview", "background-color", "rgb(0, 0, 0)", "rgb(0, 0, 0)"},
      {"body", "background-color", "rgb(24, 24, 27)", "rgb(246, 246, 248)"},
      {".detail .marker.suggested.current", "box-shadow", "rgb(242, 194, 91) 0px 0px 4px 0px",
       "rgb(146, 100, 0) 0px 0px 4px 0px"},
      {".detail .marker.confirmed.current", "box-shadow", "rgb(111, 208, 140) 0px 0px 4px 0px",
       "rgb(29, 126, 70) 0px 0px 4px 0px"},
      {".detail .marker.confirmed.current", "border-left-color", "rgb(111, 208, 140)", "rgb(29, 126, 70)"},
  };
  const std::string mono = "\"SF Mono\", Menlo, Monaco, \"Cascadia Code\", \"Fira Code\", Consolas, monospace";
  const char* env = std::getenv("SONIVERA_TEST_SCREENSHOTS");  // a folder to keep the screenshots in
  for (const bool light : {false, true}) {
    // The second argument sets or clears the class outright. A plain toggle would depend on how
    // the previous round left it.
    page_text(std::string("document.body.classList.toggle('light', ") + (light ? "true" : "false") + "); return 0;");
    for (const bool video : {true, false}) {
      on_ui([&] { select_recording(*app, video ? 0 : 1); });
      // The clip is ready when it has a picture to draw, the take when its overview shows a
      // marker. Without the wait, the styles and the screenshot could belong to the recording
      // selected before.
      ASSERT_TRUE(page_becomes(video ? std::string(kVideo) + "return !!v && v.readyState >= 2;"
                                     : std::string("return !!document.querySelector('.overview .marker');")));
      if (video) {
        // The table is read with the clip selected, because its .video-preview row needs that
        // element in the page.
        for (const Case& c : cases)
          EXPECT_EQ(style(c.selector, c.property), light ? c.light : c.dark)
              << c.selector << " " << c.property << (light ? " (light)" : " (dark)");
        EXPECT_EQ(style(".transport button", "font-family"), mono);
        EXPECT_EQ(style(".probe-input", "font-family"), mono);
        // The editor fills the window under the header and the toolbar.
        EXPECT_EQ(page_text("return Math.round(document.querySelector('.app').getBoundingClientRect().bottom) === "
                            "window.innerHeight;"),
                  "true");
      }
      // The pixels, once the page has painted: a point of the sidebar below its list.
      page_text("await new Promise((painted) => requestAnimationFrame(() => requestAnimationFrame(painted))); return 0;");
      const std::string name = std::string(video ? "video" : "take") + (light ? "-light.png" : "-dark.png");
      // The point is halfway across the sidebar and 60 % of the way down. It is measured in the
      // page and used as it stands in the screenshot, so the page must start at the window's
      // corner at a scale of 1.
      const std::string at = page_text(
          "const r = document.querySelector('.sidebar').getBoundingClientRect();"
          "return Math.round(r.x + r.width / 2) + ' ' + Math.round(r.y + r.height * 0.6);");
      // The answer looks like "120 480": the first atoi stops at the space, and the second starts
      // there and skips it.
      const int x = std::atoi(at.c_str()), y = std::atoi(at.c_str() + at.find(' '));
      EXPECT_EQ(pixel(*window, data / name, x, y), light ? "255 255 255" : "31 31 35") << name;
      if (env)
        std::filesystem::copy_file(data / name, std::filesystem::path(env) / name,
                                   std::filesystem::copy_options::overwrite_existing);
    }
  }
  page_text("document.body.classList.remove('light'); return 0;");
  // A screenshot kept in $SONIVERA_TEST_SCREENSHOTS when that is set, to look at.
  auto shoot = [&](const std::string& name) {
    // A frame callback runs before its own frame is painted. The second one belongs to the next
    // frame, so by then the first has been drawn.
    page_text("await new Promise((painted) => requestAnimationFrame(() => requestAnimationFrame(painted))); return 0;");
    // Only the taking of the picture is checked here, not a colour; any point inside the window
    // would do.
    EXPECT_NE(pixel(*window, data / name, 2, 2).front(), '<') << name;
    if (env && std::filesystem::exists(data / name))
      std::filesystem::copy_file(data / name, std::filesystem::path(env) / name,
                                 std::filesystem::copy_options::overwrite_existing);
  };
  // The track list under the general .title and .empty rules: a row stays one
  // line high and its title keeps the row's font, titled or not.
  on_ui([&] {
    // One track gets a title and the other stays without, so that both the ":not(.empty)" and the
    // ".empty" selectors below find a row.
    select_recording(*app, 1);
    set_track_title(*app, 1, "Opening");
  });
  ASSERT_TRUE(page_becomes("return document.querySelectorAll('.track').length === 2 && "
                           "!!document.querySelector('.track .title:not(.empty)');"))
      << page_text("return [...document.querySelectorAll('.track')].map((r) => r.textContent).join(' | ');");
  EXPECT_EQ(style(".track .title:not(.empty)", "font-size"), "13px");
  EXPECT_EQ(style(".track .title:not(.empty)", "font-weight"), "400");
  EXPECT_EQ(style(".track .title.empty", "padding-top"), "0px");
  EXPECT_EQ(style(".track .title.empty", "font-style"), "italic");
  EXPECT_EQ(style(".file-name .title", "font-size"), "17px") << "the file's name keeps its own look";
  EXPECT_EQ(style(".empty-probe", "padding-top"), "40px") << "the editor's placeholder keeps its padding";
  // The tallest row is measured, so a single wrapped title is enough to fail.
  EXPECT_LT(page_number("return Math.max(...[...document.querySelectorAll('.track')].map("
                        "(r) => r.getBoundingClientRect().height));"),
            30)
      << "every row is one line high";
  shoot("tracks-dark.png");
  // The paste dialog with titles.
  on_ui([&] { app->paste_text.set("1. Intro\n2. Second\n3. Third\n4. Fourth\n5. Fifth\n6. Sixth\n7. Seventh\n8. Last"); });
  ASSERT_TRUE(page_becomes("return document.querySelectorAll('.modal .preview li').length === 8;"));
  EXPECT_EQ(style(".modal .preview", "padding-left"), "22px");
  EXPECT_EQ(style(".modal .preview", "list-style-position"), "inside") << "numbers clipped by the scrolling box";
  shoot("paste-dark.png");
  // The class is put on by hand in place of a real drag of the sidebar's edge, and both the
  // sidebar and a button must then show the resize cursor.
  page_text("document.querySelector('.app').classList.add('resizing');"
            "return 0;");
  EXPECT_EQ(style(".app.resizing .sidebar", "cursor"), "col-resize");
  EXPECT_EQ(style(".app.resizing .transport button", "cursor"), "col-resize") << "forced over the buttons' own";
}

}  // namespace
}  // namespace sonivera
