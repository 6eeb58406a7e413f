// Root in the real window (WebKitGTK on a private Xvfb display), driven by
// real pointer input through the X server.
#include <gtest/gtest.h>

#include <chrono>
#include <memory>
#include <optional>
#include <string>

#include "app/root.h"
#include "app/window_setup.h"
#include "core/json_writer.h"
#include "platform/web_window.h"
#include "support/command.h"
#include "support/env_var.h"
#include "support/gtk_leak_suppressions.h"
#include "support/temp_dir.h"
#include "support/test_app.h"
#include "support/window_script.h"
#include "support/xvfb.h"

namespace sonivera {
namespace {

using namespace std::chrono_literals;
using testing::EnvVar;
using testing::TempDir;

struct RootWindow : ::testing::Test {
  static inline testing::XvfbDisplay* display = nullptr;

  static void SetUpTestSuite() {
    // Dialogs store their settings; with no session bus, keep them in memory.
    ::setenv("GSETTINGS_BACKEND", "memory", 1);
    display = new testing::XvfbDisplay;
    ASSERT_TRUE(display->start()) << "no X display for the window tests";
  }
  static void TearDownTestSuite() {
    delete display;
    display = nullptr;
  }

  TempDir config, data;
  EnvVar roaming{"XDG_CONFIG_HOME", config.path().c_str()};
  EnvVar local{"XDG_DATA_HOME", data.path().c_str()};
  std::unique_ptr<platform::WebWindow> window;
  std::optional<App> app;

  void SetUp() override {
    auto opened = platform::WebWindow::open(window_config());
    ASSERT_TRUE(opened) << opened.error().text();
    window = std::move(*opened);
    window->runtime().with([&] { app = App::create(testing::null_output_workers(testing::no_scans())); });
    window->mount(testing::root_with(*app));
    ASSERT_TRUE(window->run_until([&] { return window->page_loaded() && app->focus_target.peek(); }, 30s))
        << "the page did not load";
  }
  void TearDown() override {
    app.reset();
    window.reset();
  }

  std::string id() const { return std::to_string(window->native_id()); }

  std::string page_text(const std::string& js) {
    auto answer = testing::eval_in(*window, js);
    if (!answer) return "<" + answer.error().text() + ">";
    return answer->is_string() ? answer->as_string() : json::write(*answer);
  }

  // Waits for the page to settle into the state the script tests.
  bool page_becomes(const std::string& js) {
    for (int i = 0; i < 100; ++i) {
      if (page_text(js) == "true") return true;
      window->run_until([] { return false; }, 50ms);
    }
    return false;
  }

  // A real click at the middle of the element the selector finds.
  void click(const std::string& selector) {
    const std::string at = page_text("const r = document.querySelector('" + selector +
                                     "').getBoundingClientRect(); return Math.round(r.x + r.width / 2) + ' ' + "
                                     "Math.round(r.y + r.height / 2);");
    ASSERT_EQ(testing::run_beside(*window, "xdotool mousemove --window " + id() + " " + at + " click 1"), 0)
        << "xdotool failed at " << at;
  }

  std::string window_name() {
    auto out = testing::run_command({"xdotool", "getwindowname", id()});
    return out ? *out : "<none>";
  }
};

TEST_F(RootWindow, ShowsTheToolbarAndGivesTheApplicationTheFocus) {
  EXPECT_EQ(window_name(), "Sonivera 0.1.67\n");
  EXPECT_EQ(page_text("return innerWidth + 'x' + innerHeight;"), "1280x820");
  EXPECT_EQ(page_text("return [...document.querySelectorAll('.hearth-tabs button')].map(b => b.textContent + ':' + "
                      "b.className).join('|');"),
            "Tracks:hearth-tab hearth-on|Library:hearth-tab|Calendar:hearth-tab");
  EXPECT_EQ(page_text("return [...document.querySelectorAll('.hearth-toolbar .hearth-btn')].map(b => "
                      "b.textContent).join('|');"),
            "Open…|URL…");
  EXPECT_EQ(page_text("const a = document.activeElement; return a.className + ' ' + a.getAttribute('tabindex');"),
            "app 0");
  EXPECT_EQ(page_text("return document.querySelector('.app').style.gridTemplateColumns;"), "280px 1fr");
  EXPECT_TRUE(std::filesystem::is_directory(data / "Verbolan")) << "the web view keeps its data there";
}

TEST_F(RootWindow, RealClicksOnTheTabsSwitchTheMainPane) {
  click(".hearth-tabs button:nth-child(2)");
  ASSERT_TRUE(page_becomes("return !!document.querySelector('main.main > div.shared-pane');"))
      << testing::page_html_of(*window);
  EXPECT_EQ(page_text("return document.querySelector('.hearth-on').textContent;"), "Library");

  click(".hearth-tabs button:nth-child(3)");
  ASSERT_TRUE(page_becomes("return document.querySelector('.hearth-on').textContent === 'Calendar';"));
  EXPECT_EQ(page_text("return document.querySelectorAll('main.main > div.shared-pane').length;"), "1");

  click(".hearth-tabs button:nth-child(1)");
  ASSERT_TRUE(page_becomes("return !document.querySelector('.shared-pane');"));
  EXPECT_EQ(page_text("return document.querySelector('.hearth-on').textContent;"), "Tracks");
}

TEST_F(RootWindow, ViewsReachTheWindowThroughItsPort) {
  window->runtime().with([] { platform::window_port().set_title(window_title("take 1.wav")); });
  EXPECT_EQ(window_name(), "Sonivera 0.1.67 \u2014 take 1.wav\n");
}

TEST_F(RootWindow, OpeningAFileLeavesAMinimisedWindowMinimised) {
  TempDir folder;
  testing::write_text(folder / "take.wav", "");
  const std::string visible = "xdotool search --onlyvisible --name '^Sonivera 0.1.67$' > /dev/null";
  ASSERT_EQ(std::system(visible.c_str()), 0);

  // Without a window manager an unmap from outside is how X minimises:
  // GTK takes the window as iconified.
  ASSERT_EQ(testing::run_beside(*window, "xdotool windowunmap --sync " + id()), 0);
  window->run_until([] { return false; }, 200ms);
  Signal<Pane> pane(Pane::Library);
  window->runtime().with([&] { open_path(*app, pane, (folder / "take.wav").string()); });
  window->run_until([] { return false; }, 500ms);
  EXPECT_EQ(pane.peek(), Pane::Tracks);
  EXPECT_NE(std::system(visible.c_str()), 0) << "the window came back";
}

}  // namespace
}  // namespace sonivera
