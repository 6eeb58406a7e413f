// The editor's views on a test App in the TestHost: a Scan made from
// generated samples (no file), put into App.scans as the scanner would, and
// a component mounted below the App and Pane contexts that Root provides.
#pragma once

#include <cmath>
#include <filesystem>
#include <memory>
#include <optional>
#include <utility>
#include <vector>

#include "app/root.h"
#include "app/state.h"
#include "audio/peaks.h"
#include "audio/scan.h"
#include "support/env_var.h"
#include "support/temp_dir.h"
#include "support/test_app.h"
#include "ui/test_host.h"

namespace sonivera::testing {

// `seconds` of a 0.5 sine at `rate`, analysed as a mono 16-bit WAV.
inline std::shared_ptr<const Scan> sine_scan(double seconds, uint32_t rate = 44100, uint16_t channels = 1) {
  ScanAccumulator acc(channels, level_hop(rate));
  const auto frames = static_cast<uint64_t>(seconds * rate);
  std::vector<float> chunk;
  for (uint64_t i = 0; i < frames; ++i)
    for (uint16_t c = 0; c < channels; ++c)
      chunk.push_back(0.5f * static_cast<float>(std::sin(2 * M_PI * 440.0 * static_cast<double>(i) / rate)));
  acc.push(chunk);
  auto scan = std::make_shared<Scan>();
  std::tie(scan->peaks, scan->loudness) = std::move(acc).finish();
  scan->info = {.codec = "PCM 16-bit", .sample_rate = rate, .channels = channels, .frames = frames,
                .bytes = frames * 2 * channels + 44, .bitrate = bitrate::Pcm{16, rate * 16 * channels / 1000}};
  return scan;
}

struct ViewsOnApp {
  App app;
  Signal<Pane> pane;
  ui::Node child;
  bool operator==(const ViewsOnApp& o) const { return child == o.child; }
};

inline ui::Node ViewsOnAppRoot(const ViewsOnApp& p) {
  ui::provide_context(p.app);
  ui::provide_context(p.pane);
  return p.child;
}

// A test App (its preferences in a private folder) with `files` listed in
// /music and the first one current; views mount below its contexts.
struct ViewsFixture {
  TempDir config;
  EnvVar roaming{"XDG_CONFIG_HOME", config.path().c_str()};
  ui::TestHost host;
  App app = App::create(null_output_workers(no_scans()));
  Signal<Pane> pane{Pane::Tracks};

  void list(const std::vector<std::string>& names, std::optional<size_t> selected = 0) {
    std::vector<std::filesystem::path> files;
    for (const auto& name : names) files.push_back(std::filesystem::path("/music") / name);
    app.folder.set(std::filesystem::path("/music"));
    app.files.set(files);
    app.selected.set(selected);
  }
  void set_scan(const std::string& name, ScanState state) {
    app.scans.update([&](auto& scans) { scans[std::filesystem::path("/music") / name] = std::move(state); });
  }
  RecordingEdit& entry(const std::string& name) { return cutlist.recordings[name]; }
  // Puts the entries made through entry() into App.cutlist.
  void commit_entries() { app.cutlist.set(cutlist); }
  void mount(ui::Node child) { host.mount(ui::component(ViewsOnAppRoot, ViewsOnApp{app, pane, std::move(child)})); }

  Cutlist cutlist;
};

}  // namespace sonivera::testing
