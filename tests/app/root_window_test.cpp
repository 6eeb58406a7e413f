// Root in the real window (WebKitGTK on a private Xvfb display), driven by
// real pointer input through the X server.
#include <gtk/gtk.h>
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <thread>
#include <variant>
#include <vector>

#include "app/download.h"
#include "app/exporting.h"
#include "app/opening.h"
#include "app/playback.h"
#include "app/root.h"
#include "app/window_setup.h"
#include "hearthframe/http/http.h"
#include "hearthframe/open/open.h"
#include "platform/web_window.h"
#include "support/app_window.h"
#include "support/env_var.h"
#include "support/fake_program.h"
#include "support/fake_ytdlp.h"
#include "support/media_fixtures.h"
#include "support/tool_releases.h"
#include "support/gtk_leak_suppressions.h"
#include "support/key_hints.h"
#include "support/temp_dir.h"
#include "support/test_app.h"
#include "support/wav_fixture.h"
#include "support/window_script.h"
#include "support/x_windows.h"
#include "support/xvfb.h"

namespace sonivera {
namespace {

using namespace std::chrono_literals;
using testing::EnvVar;
using testing::TempDir;

// Opens a new window and application for each test. The folders are declared before the variables
// that point to them, and SetUp runs after both, so the settings and the web view's data go to
// temporary places.
struct RootWindow : testing::WindowSuite {
  TempDir config, data;
  EnvVar roaming{"XDG_CONFIG_HOME", config.path().c_str()};
  EnvVar local{"XDG_DATA_HOME", data.path().c_str()};
  std::unique_ptr<platform::WebWindow> window;
  std::optional<App> app;

  // A derived fixture overrides this to have recordings analysed for real. It is asked for in
  // SetUp and not in a constructor, where the call would not reach the override.
  virtual ScanWork scan_work() const { return testing::no_scans(); }

  void SetUp() override {
    auto opened = testing::open_app_window(window, app, scan_work());
    // A fatal failure in SetUp makes the test framework skip the test body, so the tests can use
    // the window without checking it.
    ASSERT_TRUE(opened) << opened.error().text();
  }
  void TearDown() override {
    // The application works on the window's runtime, so it has to go first.
    app.reset();
    window.reset();
    // GTK's own value again, for the next test in this process.
    if (GtkSettings* settings = gtk_settings_get_default())
      g_object_set(settings, "gtk-application-prefer-dark-theme", FALSE, nullptr);
  }

  // The X server's number for the window, as text, for the xdotool command lines.
  std::string id() const { return std::to_string(window->native_id()); }

  std::string page_text(const std::string& js) { return testing::answer_text(*window, js); }
  bool page_becomes(const std::string& js) { return testing::page_becomes(*window, js); }

  // A real click at the middle of the element the selector finds (or near
  // its top left corner); returns once the page has seen it, so that what
  // it did has reached the runtime.
  void click(const std::string& selector, bool corner = false) {
    // A fatal assertion leaves this helper alone and not the test that called it, so the test goes
    // on and its next expectation may fail as well.
    ASSERT_TRUE(testing::real_click(*window, selector, corner)) << "no click reached " << selector;
  }

  // Real keys, typed into the focused window.
  void press(const std::string& keys) {
    // The keys are X key names separated by spaces, such as colon or ctrl+minus. --sync waits
    // until the window has the focus, without which the first key could go elsewhere, and --delay
    // leaves 20 ms between keys.
    ASSERT_EQ(testing::run_beside(*window, "xdotool windowfocus --sync " + id() + " key --delay 20 " + keys), 0);
  }
};

TEST_F(RootWindow, ShowsTheToolbarAndGivesTheApplicationTheFocus) {
  EXPECT_EQ(testing::x_window_name(*window), "Sonivera 0.1.67");
  EXPECT_EQ(page_text("return innerWidth + 'x' + innerHeight;"), "1280x820");
  EXPECT_EQ(page_text("return [...document.querySelectorAll('.hearth-tabs button')].map(b => b.textContent + ':' + "
                      "b.className).join('|');"),
            "Tracks:hearth-tab hearth-on|Library:hearth-tab|Calendar:hearth-tab");
  EXPECT_EQ(page_text("return [...document.querySelectorAll('.hearth-toolbar .hearth-btn')].map(b => "
                      "b.textContent).join('|');"),
            "Open…|URL…");
  EXPECT_EQ(page_text("const a = document.activeElement; return a.className + ' ' + a.getAttribute('tabindex');"),
            "app 0");
  // The configuration folder is new and holds no stored width, so the sidebar starts at its
  // default.
  EXPECT_EQ(page_text("return document.querySelector('.app').style.gridTemplateColumns;"), "280px 1fr");
  EXPECT_TRUE(std::filesystem::is_directory(data / "Verbolan")) << "the web view keeps its data there";
}

TEST_F(RootWindow, RealClicksOnTheTabsSwitchTheMainPane) {
  click(".hearth-tabs button:nth-child(2)");
  // The click has reached the page by now, but the new markup comes back from the runtime later,
  // so the condition is awaited instead of read once.
  ASSERT_TRUE(page_becomes("return !!document.querySelector('main.main > div.shared-pane');"))
      << testing::page_html_of(*window);
  EXPECT_EQ(page_text("return document.querySelector('.hearth-on').textContent;"), "Library");

  click(".hearth-tabs button:nth-child(3)");
  ASSERT_TRUE(page_becomes("return document.querySelector('.hearth-on').textContent === 'Calendar';"));
  // Library and Calendar use the same kind of pane. Exactly one shows that the first was replaced
  // and not kept beside the second.
  EXPECT_EQ(page_text("return document.querySelectorAll('main.main > div.shared-pane').length;"), "1");

  click(".hearth-tabs button:nth-child(1)");
  ASSERT_TRUE(page_becomes("return !document.querySelector('.shared-pane');"));
  EXPECT_EQ(page_text("return document.querySelector('.hearth-on').textContent;"), "Tracks");
}

// WebKitGTK derives the page's preferred colour scheme from this setting. It holds for the whole
// process, which is why TearDown puts it back.
void set_prefer_dark(bool dark) {
  g_object_set(gtk_settings_get_default(), "gtk-application-prefer-dark-theme", dark ? TRUE : FALSE, nullptr);
}

TEST_F(RootWindow, TheBodyFollowsTheSystemsLookBothWaysBeforeAnyClick) {
  // GTK on a bare X server prefers no dark look: the system is light.
  ASSERT_TRUE(page_becomes("return document.body.className === 'light';")) << "light at once, without a click";
  // Reads the computed colour and not just the class, so the stylesheet's rules for the look are
  // covered too.
  EXPECT_EQ(page_text("return getComputedStyle(document.querySelector('.hearth-header')).backgroundColor;"),
            "rgb(255, 255, 255)")
      << "the bars take the light colours";
  set_prefer_dark(true);
  // Dark is the look without a class, so an empty class name is the sign of it.
  EXPECT_TRUE(page_becomes("return document.body.className === '';")) << "dark";
  EXPECT_EQ(page_text("return getComputedStyle(document.querySelector('.hearth-header')).backgroundColor;"),
            "rgb(31, 31, 35)")
      << "the bars take the application's dark panel colour";
  set_prefer_dark(false);
  EXPECT_TRUE(page_becomes("return document.body.className === 'light';")) << "and light again";
}

TEST_F(RootWindow, TheGearOpensTheSettingsWindowAndARealEscapeClosesIt) {
  click(".hearth-header .hearth-icon");
  ASSERT_TRUE(page_becomes("return !!document.querySelector('.hearth-set-window');"));
  EXPECT_EQ(page_text("return document.querySelector('.hearth-set-muted').textContent;"), "Sonivera v0.1.67");
  click(".hearth-set-window h2");
  EXPECT_EQ(page_text("return document.querySelectorAll('.hearth-set-window').length;"), "1")
      << "a click inside keeps it";
  // Waits for the window's listener to be registered. An Escape typed before that would be lost
  // and the settings window would stay open.
  ASSERT_TRUE(page_becomes("return Object.keys(window).filter(k => k.startsWith('_hearthEscape')).length === 1;"));

  press("Escape");
  ASSERT_TRUE(page_becomes("return !document.querySelector('.hearth-set-window');")) << "Escape closes it";
  EXPECT_TRUE(page_becomes("return Object.keys(window).filter(k => k.startsWith('_hearthEscape')).length === 0;"))
      << "its listener went with it";

  click(".hearth-header .hearth-icon");
  ASSERT_TRUE(page_becomes("return !!document.querySelector('.hearth-set-window');"));
  // Clicks near the corner because the settings window covers the middle of its backdrop, and a
  // click there would count as one inside.
  click(".hearth-set-backdrop", true);
  EXPECT_TRUE(page_becomes("return !document.querySelector('.hearth-set-window');")) << "the backdrop closes it";
}

TEST_F(RootWindow, TheLightButtonOutweighsTheSystem) {
  // The page starts dark: only once it took the system's light look is the
  // dark that follows the system's change rather than the start.
  ASSERT_TRUE(page_becomes("return document.body.className === 'light';"));
  // Puts the system on dark before the button is used, so the light look that follows can come
  // from the button alone.
  set_prefer_dark(true);
  ASSERT_TRUE(page_becomes("return document.body.className === '';"));
  click(".hearth-header .hearth-icon");
  ASSERT_TRUE(page_becomes("return !!document.querySelector('.hearth-set-seg');"));
  click(".hearth-set-seg button:nth-child(2)");
  ASSERT_TRUE(page_becomes("return document.body.className === 'light';"));
  EXPECT_EQ(page_text("return document.querySelector('.hearth-set-seg .hearth-on').textContent;"), "Light");

  // A listener of the test's after the theme's: once it heard the change,
  // the theme's has sent it on, ahead of the next answer.
  page_text("window.__testChanges = []; window.matchMedia('(prefers-color-scheme: light)')"
            ".addEventListener('change', (e) => window.__testChanges.push(e.matches)); return 0;");
  // The system is dark at this point and has to turn light first; otherwise the next call would
  // change nothing and the media query would report no event.
  set_prefer_dark(false);
  ASSERT_TRUE(page_becomes("return window.__testChanges.join() === 'true';"));
  // This is the change that matters: it would turn the page dark if the system were still
  // followed. The list confirms that the page has heard it before the class is read.
  set_prefer_dark(true);
  ASSERT_TRUE(page_becomes("return window.__testChanges.join() === 'true,false';"));
  EXPECT_EQ(page_text("return document.body.className;"), "light") << "the system's dark is dropped";
}

TEST_F(RootWindow, ARealClickOnFeedbackHandsTheContactPageToTheBrowserAndThePageStays) {
  testing::FakePrograms fakes;
  fakes.add("xdg-open");
  const std::string before = page_text("return document.body.innerHTML;");
  // The browser is started from the window's loop: it must keep turning.
  testing::StartedProgram started;
  std::atomic<bool> done = false;
  // Waiting for the program blocks, so it happens on a second thread while this one keeps the
  // window's loop turning. The result is stored before the flag is raised and read after the join,
  // so the two threads do not touch it at once.
  std::thread waiting([&] {
    started = fakes.next();
    done = true;
  });
  click(".hearth-header a.hearth-btn");
  window->run_until([&] { return done.load(); }, 40s);
  waiting.join();
  EXPECT_EQ(started.program, (fakes.bin() / "xdg-open").string());
  ASSERT_EQ(started.args.size(), 1u);
  EXPECT_EQ(started.args[0], hearthframe::contact_url());
  // The page address carries the application's name and version as parameters, so this line
  // changes with the version, as do the title checks in this file.
  EXPECT_NE(started.args[0].find("/en/contact?service=tools&app=Sonivera&v=0.1.67"), std::string::npos)
      << started.args[0];
  // An unchanged address shows that the link did not also navigate the web view itself.
  EXPECT_EQ(page_text("return document.location.href;"), "sonivera://app/index.html");
  EXPECT_EQ(page_text("return document.body.innerHTML;"), before) << "the page stays as it was";
}

TEST_F(RootWindow, ViewsReachTheWindowThroughItsPort) {
  // The port is looked up through the current runtime, so the call has to be made inside with().
  window->runtime().with([] { platform::window_port().set_title(window_title("take 1.wav")); });
  // The title travels through the X server, which may show it a little later, so the name is
  // awaited.
  EXPECT_TRUE(testing::x_window_name_becomes(*window, "Sonivera 0.1.67 \u2014 take 1.wav"))
      << testing::x_window_name(*window);
}

bool gtk_sees_an_iconified_window() {
  bool iconified = false;
  // The list belongs to the caller and is freed below, while the windows in it stay GTK's. A
  // toplevel that has not been realised has no GdkWindow yet and is passed over.
  GList* windows = gtk_window_list_toplevels();
  for (GList* w = windows; w; w = w->next)
    if (GdkWindow* gdk = gtk_widget_get_window(GTK_WIDGET(w->data)))
      iconified = iconified || (gdk_window_get_state(gdk) & GDK_WINDOW_STATE_ICONIFIED);
  g_list_free(windows);
  return iconified;
}

TEST_F(RootWindow, OpeningAFileLeavesAMinimisedWindowMinimised) {
  TempDir folder;
  testing::write_text(folder / "take.wav", "");
  const auto visible = [] { return !testing::windows_named("^Sonivera 0\\.1\\.67$").empty(); };
  ASSERT_TRUE(visible());

  // Without a window manager an unmap from outside is how X minimises:
  // GTK takes the window as iconified once it has read the unmap.
  ASSERT_EQ(testing::run_beside(*window, "xdotool windowunmap --sync " + id()), 0);
  // The file may be opened once GTK knows of the unmap. Opened earlier, it would meet a window
  // that GTK still takes for a shown one, which is a different case.
  ASSERT_TRUE(window->run_until(gtk_sees_an_iconified_window, 20s)) << "GTK heard of no unmap";
  Signal<Pane> pane(Pane::Library);
  window->runtime().with([&] { open_path(*app, pane, (folder / "take.wav").string()); });
  // A map the window asked for has reached the server after a round trip.
  ASSERT_EQ(page_text("return 1;"), "1");
  // Returns after the X server has processed the requests sent so far, so a request to show the
  // window could not still be on its way.
  gdk_display_sync(gdk_display_get_default());
  // Confirms that the file was opened at all; without it an open that did nothing would pass as
  // well.
  EXPECT_EQ(pane.peek(), Pane::Tracks);
  EXPECT_FALSE(visible()) << "the window came back";
}
// The link dialog and the sidebar's download panels, with a real download:
// the fake yt-dlp and deno come from the loopback release host, into the
// test's own data folder, and the window's tick applies what the download
// reports.
struct DownloadWindow : RootWindow {
  // The home folder is the test's own, since finished downloads are saved in a folder below it.
  TempDir home;
  EnvVar home_var{"HOME", home.path().c_str()};
  testing::ReleaseHost releases;
  testing::FakeYtdlp fake{home / "fake"};
  // Atomic because the release host's handler reads it while the test sets it.
  std::atomic<bool> deno_may_go = false;

  void SetUp() override {
    // The window comes first. The tools are published afterwards, which is early enough because
    // they are fetched when the first download starts.
    RootWindow::SetUp();
    publish_download_tools(releases, fake);
    // deno's release waits for the test, so the page is seen setting up.
    const std::string deno_path = releases.path_of(kDenoRelease.release_path, kDenoRelease.asset);
    releases.server.on(deno_path, [this](const testing::Request&) {
      // Holds the answer back until the test allows it, for at most 30 s, so a test that fails
      // before setting the flag does not leave the handler waiting for good.
      for (auto until = std::chrono::steady_clock::now() + 30s; !deno_may_go && std::chrono::steady_clock::now() < until;)
        std::this_thread::sleep_for(5ms);
      return testing::Answer(200, testing::deno_release());
    });
  }
  // Gives an empty text when there is no download panel, so it can also be used in failure
  // messages.
  std::string status() { return page_text("return document.querySelector('.download .dim')?.textContent ?? '';"); }
};

TEST_F(DownloadWindow, ALinkTypedIntoTheDialogIsDownloadedIntoTheCurrentRecording) {
  // A real second of AAC audio is needed because the download is converted: the program saves an
  // .m4a and the test later finds a .wav.
  const auto m4a = testing::encoded_tone(home / "made.m4a", {"-c:a", "aac"}, 1.0);
  // yt-dlp stops half way until the test has seen it there.
  fake.control("progress downloading 1 2 NA\nwhile [ ! -e \"$log/go\" ]; do sleep 0.02; done\nsave " +
               testing::shell_quote(m4a.string()) + " 'Song [id].m4a'");

  click(".hearth-toolbar button.hearth-btn[title^=\"Download\"]");
  // Keys typed before the field has the focus would not end up in the link.
  ASSERT_TRUE(page_becomes("return document.activeElement?.className === 'url';")) << "the field has the focus";
  press("h t t p s colon slash slash a period t e s t slash v Return");
  ASSERT_TRUE(page_becomes("return !document.querySelector('.modal-backdrop');")) << "Enter closed the dialog";

  ASSERT_TRUE(page_becomes("return document.querySelector('.download .dim')?.textContent.startsWith("
                           "'Setting up the downloader (first time)… ');"))
      << status();
  // While the tools are being set up the panel already ends in a progress bar.
  EXPECT_EQ(page_text("return document.querySelector('.download > div:last-child').className;"), "progress");
  deno_may_go = true;

  // The scripted progress line reports 1 of 2, hence 50%. The program then waits for a file named
  // go, so the page stays in this state until the test has read it.
  ASSERT_TRUE(page_becomes("return document.querySelector('.download .dim')?.textContent === 'Downloading… 50%';"))
      << status();
  EXPECT_EQ(page_text("const bar = document.querySelector('.download > div:last-child'); "
                      "return bar.className + ' ' + bar.firstChild.getAttribute('style');"),
            "progress width: 50%");
  testing::write_text(fake.folder() / "go", "");

  // Both conditions are checked in one script, so the panel's removal and the entry in the log are
  // seen in the same state of the page.
  ASSERT_TRUE(page_becomes("return !document.querySelector('.download') && "
                           "!!document.querySelector('.download-log .ok');"))
      << testing::page_html_of(*window);
  EXPECT_EQ(page_text("const ok = document.querySelector('.download-log .ok'); return ok.textContent + '|' + ok.title;"),
            "✓ Downloaded|Song [id].wav");
  // The link is the last argument of the first run. Comparing it shows that the typed keys arrived
  // complete and in order.
  EXPECT_EQ(fake.runs().at(0).back(), "https://a.test/v");
  const auto saved = home / "Sonivera" / "Downloads" / "Song [id].wav";
  // canonical resolves links in the temporary folder's path and throws when the file is missing,
  // so this comes after the log has reported the download as finished.
  EXPECT_TRUE(window->run_until([&] { return current_path(*app) == std::filesystem::canonical(saved); }, 20s));
}

TEST_F(RootWindow, TheAgentDialogsCloseGivesTheKeysBackToTheWindow) {
  // The header's other button carries the icon class, which the selector leaves out.
  click(".hearth-header .hearth-right button.hearth-btn:not(.hearth-icon)");
  ASSERT_TRUE(page_becomes("return !!document.querySelector('.hearth-connect-window');"));
  EXPECT_TRUE(page_becomes("return document.querySelector('.hearth-connect-window').textContent.includes("
                           "'Ask: \u201CWhat\u2019s in my recordings folder?\u201D');"));
  click(".hearth-connect-window .hearth-modal-close");
  ASSERT_TRUE(page_becomes("return !document.querySelector('.hearth-connect-window');"));
  EXPECT_FALSE(app->mcp_open.peek());
  // Without the focus back on the application element, the keyboard shortcuts would stop working
  // after the dialog.
  EXPECT_TRUE(page_becomes("return document.activeElement?.className === 'app';"));
}

// The shortcuts on a folder of two generated recordings, each a tone, a
// 4 s silence and a tone again, analysed for real; keys typed through the X
// server, and a listener of the test's after the page's own telling whether
// the page prevented each key's default.
struct RootWindowKeys : RootWindow {
  TempDir folder;

  // Replaces the inert scans of the base fixture, since the shortcuts need a suggestion found in
  // real audio.
  ScanWork scan_work() const override { return testing::direct_scans(); }

  void SetUp() override {
    constexpr uint32_t kRate = 8000;
    // 40 s of tone, then 4 s of zeros appended by the resize, then 40 s of tone again: 84 s in
    // all, with the one silence between 40 s and 44 s.
    std::vector<int16_t> samples = testing::tone_pcm16(40 * kRate, 1, kRate);
    samples.resize(samples.size() + 4 * kRate, 0);
    const std::vector<int16_t> tail = testing::tone_pcm16(40 * kRate, 1, kRate);
    samples.insert(samples.end(), tail.begin(), tail.end());
    for (const char* name : {"a.wav", "b.wav"}) testing::write_wav16(folder / name, samples, 1, kRate);
    RootWindow::SetUp();
    // A fatal assertion inside the base SetUp returns from that function alone. Without this check
    // the lines below would use a window that may not exist.
    if (HasFatalFailure()) return;
    window->runtime().with([&] { open_folder(*app, folder.path()); });
    ASSERT_TRUE(window->run_until([&] { return ready(folder / "a.wav"); }, 60s)) << "the analysis did not finish";
    // The focus request's answer is not awaited: keys typed before the page
    // moved the focus would miss the application element.
    ASSERT_TRUE(page_becomes("return document.activeElement?.className === 'app';"));
    // Modifier keys are left out of the list, so ctrl+minus counts as one key, Minus, and the
    // counts given to keys_seen match what was pressed.
    page_text("window.__testKeys = []; window.addEventListener('keydown', (e) => { "
              "if (!['Control', 'Shift', 'Alt', 'Meta'].includes(e.key)) "
              "window.__testKeys.push(e.code + ':' + e.defaultPrevented); }); return 0;");
  }

  // Gives false both for a recording without an entry and for one whose scan is in another state,
  // so it can be polled from the start.
  bool ready(const std::filesystem::path& path) {
    const auto& scans = app->scans.peek();
    auto found = scans.find(path);
    return found != scans.end() && std::holds_alternative<scan_state::Ready>(found->second);
  }
  // What the page did with each key since the last call: "Space:true", ...,
  // once `count` keys reached it (the web view hands the page one key at a
  // time, so a script may run before the last keys typed arrive).
  std::string keys_seen(size_t count) {
    const bool arrived = page_becomes("return window.__testKeys.length >= " + std::to_string(count) + ";");
    EXPECT_TRUE(arrived) << "only " << page_text("return window.__testKeys.join(' ');") << " reached the page";
    // Reads and empties the list in one script, so a key arriving at that moment is either in this
    // answer or kept for the next.
    return page_text("const k = window.__testKeys.join(' '); window.__testKeys = []; return k;");
  }
  // For conditions on the application's own state. The window's loop keeps turning meanwhile, for
  // up to 10 s, because that is what brings the state about.
  bool becomes(const std::function<bool()>& done) { return window->run_until(done, 10s); }

  // The span the overview's window draws, in whole seconds of the 84 s
  // recording.
  std::string drawn_span() {
    // The share of the overview's width times 84 s gives the span back: 20 s takes up 20/84 of the
    // width, and rounding absorbs the fractions of a pixel.
    return page_text("const o = document.querySelector('.overview'), w = o?.querySelector('.window');"
                     "return w ? String(Math.round(w.getBoundingClientRect().width / "
                     "o.getBoundingClientRect().width * 84)) : 'none';");
  }
  // The text is placed between single quotes in the script, so it must not contain one.
  bool play_button_reads(const std::string& text) {
    return page_becomes("return document.querySelector('.transport .play')?.textContent === '" + text + "';");
  }
};

TEST_F(RootWindowKeys, SpacePlaysAndPausesTabStaysAndControlMinusWidensTheWaveformNotThePage) {
  ASSERT_TRUE(page_becomes("return !!document.querySelector('.overview .window');")) << testing::page_html_of(*window);
  EXPECT_EQ(drawn_span(), "20");
  press("space");
  EXPECT_TRUE(becomes([&] { return app->playing.peek(); })) << "Space starts playback";
  EXPECT_TRUE(play_button_reads("❚❚"));
  press("Tab");
  press("ctrl+minus");
  // The third key is typed with Control held, yet the list has three entries. All of them were
  // prevented, which keeps Tab from moving the focus and Control with minus from zooming the page.
  EXPECT_EQ(keys_seen(3), "Space:true Tab:true Minus:true");
  EXPECT_EQ(page_text("return document.activeElement.className;"), "app") << "Tab did not move the focus";
  // One step doubles the span, from 20 s to 40 s.
  EXPECT_TRUE(becomes([&] { return app->view.peek().span == 40.0; })) << app->view.peek().span;
  EXPECT_TRUE(page_becomes("return document.querySelector('.transport .zoom')?.textContent === '40 s view';"));
  EXPECT_EQ(drawn_span(), "40") << "the overview draws the wider span";
  // A zoom of the page itself would change the device pixel ratio.
  EXPECT_EQ(page_text("return String(window.devicePixelRatio);"), "1") << "the page is not zoomed";
  press("ctrl+s");
  press("z");
  EXPECT_EQ(keys_seen(2), "KeyS:false KeyZ:false") << "keys no row takes keep their default";
  press("space");
  EXPECT_TRUE(becomes([&] { return !app->playing.peek(); })) << "a second Space pauses";
  EXPECT_TRUE(play_button_reads("▶"));
  EXPECT_EQ(keys_seen(1), "Space:true");
}

// The splits of a.wav as the cut-list file holds them.
std::vector<Split> splits_on_disk(const std::filesystem::path& folder) {
  // A file that cannot be loaded and a file without an entry for a.wav both give an empty list, so
  // the callers can poll before the first write.
  auto on_disk = Cutlist::load(folder);
  if (!on_disk || !on_disk->recordings.count("a.wav")) return {};
  return on_disk->recordings.at("a.wav").splits;
}

TEST_F(RootWindowKeys, ReturnTwiceConfirmsTheFirstSuggestionAndMAddsAConfirmedSplitAtThePlayhead) {
  // The suggestion is written by the application's tick after the analysis, so the file is polled.
  // The wait also makes the index 0 below valid.
  ASSERT_TRUE(becomes([&] { return splits_on_disk(folder.path()).size() == 1; })) << "the silence gave a suggestion";
  ASSERT_EQ(splits_on_disk(folder.path())[0].state, SplitState::Suggested);
  press("Return");
  // With no current split the first Return selects the suggestion, and the second confirms the one
  // selected.
  ASSERT_TRUE(becomes([&] { return app->current_split.peek() == std::optional<size_t>(0); }));
  EXPECT_EQ(splits_on_disk(folder.path())[0].state, SplitState::Suggested) << "the first Return only reviews it";
  press("Return");
  ASSERT_TRUE(becomes([&] { return splits_on_disk(folder.path())[0].state == SplitState::Confirmed; }));
  // Looks at the raw text as well, since loading the file back would not show how the state is
  // spelled in it.
  EXPECT_NE(testing::read_text(folder / kCutlistFileName).find("\"Confirmed\""), std::string::npos);

  // The first Return's audition may not have reached the player yet, or may
  // be ending: a pause queued after it stops it either way (a seek would
  // play on). Once the player stands at the seek and the window shows it,
  // the playhead stays where m finds it.
  constexpr uint64_t kAt = 20 * 8000;
  window->runtime().with([&] {
    app->player.peek().pause();
    seek(*app, kAt, false);
  });
  // The player and the window's playhead are updated separately, so both must stand at the frame.
  // With the player alone in place, m could still use an older playhead.
  ASSERT_TRUE(becomes([&] {
    return !app->playing.peek() && app->player.peek().position() == kAt && app->playhead.peek() == kAt;
  }));
  press("m");
  ASSERT_TRUE(becomes([&] { return splits_on_disk(folder.path()).size() == 2; }));
  // The new split is first because the list is in order of position: 20 s lies before the silence
  // that begins at 40 s.
  const Split added = splits_on_disk(folder.path())[0];
  EXPECT_EQ(added.at, kAt);
  EXPECT_EQ(added.state, SplitState::Confirmed);
  // The key typed as Return is reported by the page under the code Enter.
  EXPECT_EQ(keys_seen(3), "Enter:true Enter:true KeyM:true");
}

TEST_F(RootWindowKeys, DownSelectsTheNextRecordingWhichTheTitleAndTheCutListFileShow) {
  ASSERT_TRUE(testing::x_window_name_becomes(*window, "Sonivera 0.1.67 \u2014 a.wav"))
      << testing::x_window_name(*window);
  press("Down");
  // The folder opened with a.wav selected at index 0, so Down leads to index 1.
  ASSERT_TRUE(becomes([&] { return app->selected.peek() == std::optional<size_t>(1); }));
  EXPECT_EQ(keys_seen(1), "ArrowDown:true");
  EXPECT_TRUE(testing::x_window_name_becomes(*window, "Sonivera 0.1.67 \u2014 b.wav"))
      << testing::x_window_name(*window);
  EXPECT_TRUE(page_becomes("return document.querySelector('.item.selected .item-name')?.textContent === 'b.wav';"));
  auto on_disk = Cutlist::load(folder.path());
  ASSERT_TRUE(on_disk) << on_disk.error().text();
  ASSERT_TRUE(on_disk->recordings.count("b.wav"));
  // Selecting the recording was enough to give it an entry marked as in progress; nothing else in
  // this test touches b.wav.
  EXPECT_EQ(on_disk->recordings.at("b.wav").status, RecordingStatus::InProgress);
}

TEST_F(RootWindowKeys, AStartsTheABPreviewEscapeStopsItFirstThenClearsTheCurrentSplit) {
  window->runtime().with([&] {
    set_profile(*app, Profile::flac());  // Original has nothing to compare
    // A current split and a focused part are set so that the second Escape has something to clear
    // and the first can be seen to leave it alone.
    app->current_split.set(0);
    app->focused_part.set(1);
  });
  press("a");
  // The marked side is A, so the comparison begins with the original sound.
  ASSERT_TRUE(page_becomes("return document.querySelector('.transport .ab-side.on')?.textContent === 'A · Original';"))
      << page_text("return document.querySelector('.transport').outerHTML;");
  EXPECT_TRUE(std::holds_alternative<ab_state::Playing>(app->ab.peek()));
  press("Escape");
  // Waits until the preview is off before the second Escape, since the meaning of that key depends
  // on it.
  ASSERT_TRUE(becomes([&] { return std::holds_alternative<ab_state::Off>(app->ab.peek()); }));
  EXPECT_TRUE(page_becomes("return !document.querySelector('.transport .ab-status');"));
  EXPECT_EQ(app->current_split.peek(), std::optional<size_t>(0)) << "only the preview stopped";
  press("Escape");
  ASSERT_TRUE(becomes([&] { return !app->current_split.peek() && !app->focused_part.peek(); }));
  EXPECT_EQ(keys_seen(3), "KeyA:true Escape:true Escape:true");
}

TEST_F(RootWindowKeys, TheEditorShowsTheTwoRowsOfKeyHints) {
  ASSERT_TRUE(page_becomes("return document.querySelectorAll('main.main div.keys').length === 2;"))
      << testing::page_html_of(*window);
  // Turns each hint into its key, a bar and the remaining text. The hint's text begins with that
  // of its kbd element, so cutting off the key's length leaves the description. One line break
  // separates hints and two separate rows.
  const std::string rows = page_text(
      "return [...document.querySelectorAll('main.main div.keys')].map(row => [...row.children].map(hint => {"
      "const key = hint.querySelector('kbd').textContent; return key + '|' + hint.textContent.slice(key.length); "
      "}).join('\\n')).join('\\n\\n');");
  // Joins the expected hints with the same separators as the script, so a difference shows up as
  // one readable text.
  std::string expected;
  for (const auto& row : testing::key_hint_rows()) {
    if (!expected.empty()) expected += "\n\n";
    for (size_t i = 0; i < row.size(); ++i) expected += (i ? "\n" : "") + row[i];
  }
  EXPECT_EQ(rows, expected);
}

TEST_F(RootWindowKeys, OnTheLibraryPaneNoKeyActsOrIsPrevented) {
  click(".hearth-tabs button:nth-child(2)");
  ASSERT_TRUE(page_becomes("return !!document.querySelector('.shared-pane');"));
  // The click left the focus on the tab. It is put back on the application element so that the
  // pane, and not a missing focus, is the reason the keys do nothing.
  page_text("document.querySelector('.app').focus(); return 0;");
  // Empties the list before the keys that count.
  keys_seen(0);
  press("space Tab Down ctrl+minus");
  // Tab keeps its default here and may move the focus, but the test's listener sits on the page's
  // window object and hears the later keys wherever the focus is.
  EXPECT_EQ(keys_seen(4), "Space:false Tab:false ArrowDown:false Minus:false");
  // The condition is never met, so the loop simply turns for 200 ms, which gives a late effect of
  // the keys time to show before the state is checked.
  window->run_until([] { return false; }, 200ms);
  EXPECT_FALSE(app->playing.peek());
  EXPECT_EQ(app->selected.peek(), std::optional<size_t>(0));
  EXPECT_EQ(app->view.peek().span, 20.0);
}

TEST_F(RootWindowKeys, TheTrashButtonAndEnterMoveTheRecordingToTheTrashAndGiveTheKeysBack) {
  click(".sidebar .item:first-of-type .item-trash");
  // The button asks first: the path becomes the target of the dialog, and the file stays until
  // that is confirmed.
  ASSERT_TRUE(becomes([&] { return app->delete_target.peek() && app->delete_target.peek()->filename() == "a.wav"; }));
  // Return has to reach the dialog, so its focus is awaited before the key is typed.
  ASSERT_TRUE(page_becomes("return document.activeElement === document.querySelector('.modal-backdrop .modal');"));
  press("Return");
  ASSERT_TRUE(becomes([&] { return !std::filesystem::exists(folder / "a.wav"); })) << "a.wav is still there";
  // The desktop's trash lies below XDG_DATA_HOME, which the fixture points at its own folder. It
  // keeps the file in one folder and a record with the added ending .trashinfo in another.
  EXPECT_TRUE(std::filesystem::exists(data / "Trash" / "files" / "a.wav"));
  EXPECT_TRUE(std::filesystem::exists(data / "Trash" / "info" / "a.wav.trashinfo"));
  EXPECT_EQ(app->delete_target.peek(), std::nullopt);
  EXPECT_TRUE(becomes([&] { return app->files.peek().size() == 1 && app->files.peek()[0].filename() == "b.wav"; }));
  EXPECT_TRUE(page_becomes("return document.activeElement?.className === 'app';")) << "the keys are the window's again";
  // One recording is left, so Down has nowhere to go. That the key is still prevented shows that
  // the shortcut handler received it.
  press("Down");
  EXPECT_EQ(keys_seen(1), "ArrowDown:true") << "the shortcuts take keys again";
}

}  // namespace
}  // namespace sonivera
