// Shared by the tests that open a real window: a private X display for the
// whole test program, a window per test, and ways to wait for the page.
#pragma once

#include <gtest/gtest.h>

#include <chrono>
#include <functional>
#include <memory>
#include <optional>
#include <string>

#include "core/json_value.h"
#include "platform/web_window.h"
#include "support/temp_dir.h"

namespace platform_testing {

using namespace std::chrono_literals;

struct WindowTest : ::testing::Test {
  sonivera::testing::TempDir data;
  std::unique_ptr<platform::WebWindow> window;
  std::function<void(const std::string&)> on_new_window_link;  // given to the next window opened

  void open(const std::string& title = "Sonivera test") {
    platform::WindowConfig config;
    config.title = title;
    config.width = 800;
    config.height = 600;
    config.background = {24, 24, 27};
    config.data_folder = data.path();
    config.on_new_window_link = on_new_window_link;
    // A small icon, to go through that path too.
    config.icon = platform::Icon{16, 16, std::vector<uint8_t>(16 * 16 * 4, 200)};
    auto opened = platform::WebWindow::open(config);
    ASSERT_TRUE(opened) << opened.error().text();
    window = std::move(*opened);
    ASSERT_TRUE(window->run_until([&] { return window->page_loaded(); }, 30s)) << "the page did not load";
  }

  void TearDown() override { window.reset(); }

  // Runs the loop until the runtime settled with the page: a script that
  // answers proves every earlier message was applied.
  sonivera::Result<sonivera::json::Value> eval(const std::string& js);
  std::string page_html();

  // Driving the page through the X server, as a user would.
  // The window's X id, for xdotool's --window.
  std::string id() const;
  // The value of a JavaScript expression, as text.
  std::string text(const std::string& js);
  // Runs the loop until the expression is true; false after about 5 s.
  bool page_becomes(const std::string& js);
  // xdotool with the arguments, while the window's loop keeps turning.
  int xdotool(const std::string& args);
};

}  // namespace platform_testing
