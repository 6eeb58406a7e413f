// The banner strip and the agent connection window in the real window
// (WebKitGTK on a private Xvfb display) under the header and the toolbar,
// with the strip's real loops against the loopback site, real clicks
// through the X server and the clipboard read back through GTK. The test
// program runs itself again from a folder whose name holds a double quote
// and a backslash, so that the snippets name such a path.
#include <gtk/gtk.h>
#include <gtest/gtest.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <memory>
#include <string>

#include "app/hearth/app_identity.h"
#include "app/views/stylesheet.h"
#include "app/window_setup.h"
#include "hearthframe/mcp/connect_snippets.h"
#include "hearthframe/ui/banners/banners.h"
#include "hearthframe/ui/connect/connect_window.h"
#include "hearthframe/ui/header/header.h"
#include "platform/web_window.h"
#include "support/command.h"
#include "support/env_var.h"
#include "support/https_server.h"
#include "support/maker_site.h"
#include "support/telemetry_env.h"
#include "support/temp_dir.h"
#include "support/window_script.h"
#include "support/xvfb.h"

namespace sonivera {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;
using testing::EnvVar;

constexpr const char* kRelaunched = "SONIVERA_TEST_RELAUNCHED";

// Runs this test in a copy of the test program (a hard link beside it, so
// no bytes are copied) inside a folder named with a quote and a backslash.
// Its output shows in this test's; false when it failed.
bool run_from_quoted_folder() {
  const fs::path self = fs::read_symlink("/proc/self/exe");
  std::string pattern = (self.parent_path() / "shell \"window\\ test-XXXXXX").string();
  if (!::mkdtemp(pattern.data())) return false;
  const fs::path folder = pattern;
  const fs::path copy = folder / self.filename();
  std::error_code ec;
  fs::create_hard_link(self, copy, ec);
  if (ec) fs::copy_file(self, copy, ec);
  const auto* test = ::testing::UnitTest::GetInstance()->current_test_info();
  const fs::path log = folder / "log";
  const std::string command = std::string(kRelaunched) + "=1 " + testing::shell_quote(copy.string()) +
                              " --gtest_filter=" + test->test_suite_name() + "." + test->name() + " > " +
                              testing::shell_quote(log.string()) + " 2>&1";
  const int status = ec ? -1 : std::system(command.c_str());
  if (status != 0) std::fprintf(stderr, "%s\n", testing::read_text(log).c_str());
  fs::remove_all(folder, ec);
  return status == 0;
}

ui::Signal<bool>* g_connect_open = nullptr;

// The frame of the application's page: the bars, the strip, and the
// connection window while it is open.
ui::Node ShellPage() {
  const bool open = g_connect_open->read();
  return ui::fragment({
      ui::style_element(std::string(stylesheet_text())),
      ui::component(hearthframe::Header, hearthframe::HeaderProps{
                                             .on_settings = [] {},
                                             .on_connect = [] { g_connect_open->set(true); },
                                         }),
      ui::component(hearthframe::Toolbar, hearthframe::ToolbarProps{ui::span().children("Tools")}),
      ui::div().style("height: 2000px").children("The page"),
      open ? ui::component(hearthframe::ConnectWindow,
                           hearthframe::ConnectWindowProps{.intro = "Ask Claude to split your recordings.",
                                                           .prompt = "“Split live.mp3”",
                                                           .on_close = [] { g_connect_open->set(false); }})
           : ui::Node(),
      ui::component(hearthframe::Banners, hearthframe::BannersProps{}),
  });
}

// The clipboard's text once it equals `want` (the copy runs in the page
// after the click), else what it held after 5 s.
std::string clipboard_becomes(platform::WebWindow& window, const std::string& want) {
  std::string text;
  for (int i = 0; i < 50; ++i) {
    gchar* held = gtk_clipboard_wait_for_text(gtk_clipboard_get(GDK_SELECTION_CLIPBOARD));
    text = held ? held : "<empty>";
    g_free(held);
    if (text == want) break;
    window.run_until([] { return false; }, 100ms);
  }
  return text;
}

TEST(ShellWindow, TheBannersStackUnderTheBarsAndACopyPutsTheSnippetOnTheClipboard) {
  if (!std::getenv(kRelaunched)) {
    EXPECT_TRUE(run_from_quoted_folder());
    return;
  }
  ::setenv("GSETTINGS_BACKEND", "memory", 1);
  testing::XvfbDisplay display;
  ASSERT_TRUE(display.start()) << "no X display for the window test";
  hearthframe::set_app_identity(sonivera_identity());
  testing::TelemetryEnv telemetry;  // nothing answered yet: the consent banner shows
  testing::TempDir config;
  EnvVar roaming("XDG_CONFIG_HOME", config.path().c_str());
  testing::LoopbackMakerSite maker;
  testing::HttpsServer& site = maker.server;
  site.on("/downloads/sonivera/latest/latest.json",
          testing::Answer(200, R"({"version":"0.1.68","platforms":{"linux":{"deb":{"url":"https://dl.test/s.deb"}}}})"));
  site.on("/downloads/sonivera/notice.json", testing::Answer(200, R"({"id":"n1","text":"News for {app}"})"));
  site.on("/ping", testing::Answer(200));

  const std::string exe = fs::read_symlink("/proc/self/exe").string();
  ASSERT_NE(exe.find("\"window\\ test-"), std::string::npos) << exe;
  ui::Signal<bool> connect_open(false);
  g_connect_open = &connect_open;
  auto opened = platform::WebWindow::open(window_config());
  ASSERT_TRUE(opened) << opened.error().text();
  std::unique_ptr<platform::WebWindow> window = std::move(*opened);
  window->mount(ui::component(ShellPage));
  ASSERT_TRUE(window->run_until([&] { return window->page_loaded(); }, 30s));
  const auto page = [&](const std::string& js) { return testing::answer_text(*window, js); };

  // The offer comes 3 s after the start, the notice after 4 s.
  bool shown = false;
  for (int i = 0; i < 200 && !shown; ++i) {
    shown = page("return document.querySelectorAll('.hearth-banner').length === 3;") == "true";
    if (!shown) window->run_until([] { return false; }, 100ms);
  }
  ASSERT_TRUE(shown) << testing::page_html_of(*window);
  const std::string edges =
      "const r = (s) => document.querySelector(s).getBoundingClientRect();"
      "const t = r('.hearth-toolbar'), u = r('.hearth-banners > .hearth-banner'), n = r('.hearth-notice'),"
      "  c = r('.hearth-consent');"
      "return [t.bottom, u.top, u.bottom, n.top, n.bottom, c.top, c.bottom, innerHeight, u.width, c.width, innerWidth]"
      ".map(Math.round).join(' ');";
  int toolbar = 0, update_top = 0, update_bottom = 0, notice_top = 0, notice_bottom = 0, consent_top = 0,
      consent_bottom = 0, height = 0, update_width = 0, consent_width = 0, width = 0;
  const std::string measured = page(edges);
  ASSERT_EQ(std::sscanf(measured.c_str(), "%d %d %d %d %d %d %d %d %d %d %d", &toolbar, &update_top, &update_bottom,
                        &notice_top, &notice_bottom, &consent_top, &consent_bottom, &height, &update_width,
                        &consent_width, &width),
            11)
      << measured;
  EXPECT_EQ(toolbar, 82) << measured;
  EXPECT_EQ(update_top, toolbar) << "the update banner right under the toolbar: " << measured;
  EXPECT_EQ(notice_top, update_bottom) << "the notice below it: " << measured;
  EXPECT_GT(notice_bottom, notice_top);
  EXPECT_EQ(consent_bottom, height) << "the consent banner at the bottom: " << measured;
  EXPECT_GT(consent_top, notice_bottom) << measured;
  EXPECT_EQ(update_width, width);
  EXPECT_EQ(consent_width, width);
  EXPECT_EQ(page("return document.querySelector('.hearth-notice').textContent;"), "News for Sonivera×");
  EXPECT_EQ(page("window.scrollTo(0, 500); return Math.round(document.querySelector('.hearth-banners > "
                 ".hearth-banner').getBoundingClientRect().top) + '';"),
            "82")
      << "the strip floats under the bars";
  // The strip lets the pointer through beside its banners: the page is
  // clickable under its empty part.
  EXPECT_EQ(page("return getComputedStyle(document.querySelector('.hearth-banners')).pointerEvents;"), "none");

  ASSERT_TRUE(testing::real_click(*window, ".hearth-header .hearth-right button:nth-child(2)"));
  ASSERT_TRUE(testing::page_becomes(*window, "return !!document.querySelector('.hearth-connect-window');"))
      << testing::page_html_of(*window);
  EXPECT_EQ(page("return document.querySelector('.hearth-modal-head h2').textContent;"),
            "Use Sonivera from Claude or Codex");
  const hearthframe::mcp::ConnectSnippets snippets = hearthframe::mcp::snippets_for_current_exe("sonivera");
  ASSERT_EQ(snippets.exe, exe);
  for (const auto& [step, code] : {std::pair{2, snippets.claude}, std::pair{1, snippets.json}}) {
    const std::string button =
        ".hearth-connect-step:nth-of-type(" + std::to_string(step) + ") .hearth-connect-snippet button";
    ASSERT_TRUE(testing::real_click(*window, button)) << button;
    EXPECT_EQ(clipboard_becomes(*window, code), code);
    EXPECT_EQ(page("return document.querySelector('" + button + "').textContent;"), "Copied ✓");
  }
  window.reset();
  g_connect_open = nullptr;
}

}  // namespace
}  // namespace sonivera
