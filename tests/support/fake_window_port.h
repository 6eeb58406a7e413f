// A window port for tests without a window: records what the views asked of
// the window and answers the folder dialog as the test says. Bind it to the
// TestHost's runtime:
//
//   FakeWindowPort port;
//   platform::WindowPortBinding bound(host.runtime(), port);
#pragma once

#include <filesystem>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "platform/window_port.h"

namespace sonivera::testing {

struct FakeWindowPort final : platform::WindowPort {
  std::vector<std::string> titles;
  int presented = 0;
  std::vector<std::string> dialogs;                    // the titles of folder dialogs shown
  std::optional<std::filesystem::path> chosen_folder;  // what every dialog answers
  std::shared_ptr<platform::MediaHandler> media;

  void set_title(const std::string& title) override { titles.push_back(title); }
  void present() override { ++presented; }
  ui::Future<std::optional<std::filesystem::path>> choose_folder(const std::string& title) override {
    dialogs.push_back(title);
    auto [future, completer] = ui::make_future<std::optional<std::filesystem::path>>();
    completer.resolve(chosen_folder);
    return std::move(future);
  }
  void set_media_handler(std::shared_ptr<platform::MediaHandler> handler) override { media = std::move(handler); }
};

}  // namespace sonivera::testing
