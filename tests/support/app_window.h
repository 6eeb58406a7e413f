// The program's window in a test: Root on a test App (the player on a null
// output, the analysis the test gives) in a real WebWindow, with the page
// loaded and the application element focused.
//
//   ASSERT_TRUE(testing::open_app_window(window, app, testing::direct_scans()));
#pragma once

#include <chrono>
#include <memory>
#include <optional>

#include "app/hearth/app_identity.h"
#include "app/window_setup.h"
#include "platform/web_window.h"
#include "support/test_app.h"

namespace sonivera::testing {

// The component mounted on the App: Root alone, or Root with what a test
// puts beside it.
using MakeRoot = ui::Node (*)(App);

inline Status open_app_window(std::unique_ptr<platform::WebWindow>& window, std::optional<App>& app, ScanWork work,
                              MakeRoot root = root_with) {
  hearthframe::set_app_identity(sonivera_identity());
  auto opened = platform::WebWindow::open(window_config());
  if (!opened) return std::move(opened).error();
  window = std::move(*opened);
  window->runtime().with([&] { app = App::create(null_output_workers(std::move(work))); });
  window->mount(root(*app));
  if (!window->run_until([&] { return window->page_loaded() && app->focus_target.peek(); }, std::chrono::seconds(30)))
    return Error("the page did not load");
  return {};
}

}  // namespace sonivera::testing
