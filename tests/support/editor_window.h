// The real window (WebKitGTK on the tests' private Xvfb display) with the
// root on a test App that analyses with the engine, opened on a folder of
// the test's: for the editor's views read through the page and clicked
// through the X server.
#pragma once

#include <gtest/gtest.h>

#include <memory>
#include <optional>
#include <string>

#include "app/opening.h"
#include "platform/web_window.h"
#include "support/app_window.h"
#include "support/env_var.h"
#include "support/temp_dir.h"
#include "support/test_app.h"
#include "support/window_script.h"
#include "support/xvfb.h"

namespace sonivera::testing {

struct EditorWindowSuite : WindowSuite {
  TempDir config, data, cache, folder;
  EnvVar roaming{"XDG_CONFIG_HOME", config.path().c_str()};
  EnvVar local{"XDG_DATA_HOME", data.path().c_str()};
  EnvVar caches{"XDG_CACHE_HOME", cache.path().c_str()};
  std::unique_ptr<platform::WebWindow> window;
  std::optional<App> app;

  // Opens the window once the page is loaded and focused, then the folder
  // with what the test put in it.
  void open_window() {
    auto opened = open_app_window(window, app, direct_scans());
    ASSERT_TRUE(opened) << opened.error().text();
    window->runtime().with([&] { open_folder(*app, folder.path()); });
  }
  void TearDown() override {
    app.reset();
    window.reset();
  }

  std::string page_text(const std::string& js) { return answer_text(*window, js); }
};

}  // namespace sonivera::testing
