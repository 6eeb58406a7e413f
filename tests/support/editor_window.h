// The real window (WebKitGTK on the tests' private Xvfb display) on a test
// App that opened a folder holding one generated recording, "take.wav":
// tone, silence, tone, silence, tone at 8 kHz, so its analysis suggests two
// splits. The configuration, data and cache folders are the test's own.
#pragma once

#include <gtest/gtest.h>

#include <chrono>
#include <cstdint>
#include <filesystem>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "app/hearth/app_identity.h"
#include "app/opening.h"
#include "app/root.h"
#include "app/window_setup.h"
#include "platform/web_window.h"
#include "support/env_var.h"
#include "support/temp_dir.h"
#include "support/test_app.h"
#include "support/wav_fixture.h"
#include "support/window_script.h"
#include "support/xvfb.h"

namespace sonivera::testing {

inline constexpr uint32_t kTakeRate = 8000;

// Tone 40 s, silence 3 s, tone 40 s, silence 3 s, tone 34 s.
inline void write_take(const std::filesystem::path& path) {
  std::vector<int16_t> samples;
  auto tone = [&](double secs) {
    const auto part = tone_pcm16(static_cast<uint64_t>(secs * kTakeRate), 1, kTakeRate);
    samples.insert(samples.end(), part.begin(), part.end());
  };
  auto silence = [&](double secs) { samples.resize(samples.size() + static_cast<size_t>(secs * kTakeRate)); };
  tone(40), silence(3), tone(40), silence(3), tone(34);
  write_wav16(path, samples, 1, kTakeRate);
}

struct EditorWindow : WindowSuite {
  TempDir config, data, cache, folder;
  EnvVar roaming{"XDG_CONFIG_HOME", config.path().c_str()};
  EnvVar local{"XDG_DATA_HOME", data.path().c_str()};
  EnvVar caches{"XDG_CACHE_HOME", cache.path().c_str()};
  std::unique_ptr<platform::WebWindow> window;
  std::optional<App> app;

  void SetUp() override {
    write_take(folder.path() / "take.wav");
    hearthframe::set_app_identity(sonivera_identity());
    auto opened = platform::WebWindow::open(window_config());
    ASSERT_TRUE(opened) << opened.error().text();
    window = std::move(*opened);
    window->runtime().with([&] { app = App::create(null_output_workers(direct_scans())); });
    window->mount(root_with(*app));
    ASSERT_TRUE(window->run_until([&] { return window->page_loaded() && app->focus_target.peek(); },
                                  std::chrono::seconds(30)));
    window->runtime().with([&] { open_folder(*app, folder.path()); });
  }
  void TearDown() override {
    app.reset();
    window.reset();
  }

  std::string page_text(const std::string& js) { return answer_text(*window, js); }
};

}  // namespace sonivera::testing
