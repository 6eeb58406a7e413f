// Workers for an App in tests: the real player thread on a null output
// device (no sound card needed) and the real scanner thread running the
// analysis the test gives; and a folder opened as the window opens one.
#pragma once

#include <filesystem>
#include <memory>
#include <stdexcept>
#include <string>
#include <utility>
#include <vector>

#include "app/root.h"
#include "app/state.h"
#include "audio/loudness.h"
#include "audio/open_source.h"
#include "audio/scan.h"
#include "platform/audio_output/null_output.h"

namespace sonivera::testing {

inline AppWorkers null_output_workers(ScanWork work,
                                      std::shared_ptr<platform::NullOutput> output = platform::NullOutput::create()) {
  AppWorkers workers;
  workers.player = [output] { return Player::create({open_source, output->host_factory()}); };
  workers.scanner = [work = std::move(work)] { return Scanner(work); };
  return workers;
}

// The real analysis, without the caches.
inline ScanWork direct_scans() {
  return ScanWork{[](const std::filesystem::path& path, const ProgressFn& progress) { return scan_file(path, progress); },
                  [](const std::filesystem::path& path, const Scan& scan, const ProgressFn& progress) {
                    return analyze_loudness(path, scan, progress);
                  }};
}

// Analysis that fails at once, for tests that scan nothing.
inline ScanWork no_scans() {
  return ScanWork{[](const std::filesystem::path&, const ProgressFn&) -> Result<Scan> { return Error("not scanned"); },
                  [](const std::filesystem::path&, const Scan&, const ProgressFn&) -> Result<LoudnessMap> {
                    return Error("not measured");
                  }};
}

// The folder opened as the window opens one: its cut list read with its
// stamp, `names` its recordings and the first of them current.
inline Status open_for_test(App app, const std::filesystem::path& folder, const std::vector<std::string>& names) {
  auto stamp = file_stamp(folder / kCutlistFileName);
  auto cutlist = Cutlist::load(folder);
  if (!cutlist) return std::move(cutlist).error();
  app.cutlist.set(*cutlist);
  app.cutlist_mtime.set({.stamp = stamp, .cutlist = *cutlist});
  std::vector<std::filesystem::path> files;
  for (const auto& name : names) files.push_back(folder / name);
  app.folder.set(folder);
  app.files.set(files);
  app.selected.set(0);
  return {};
}

// The recording analysed (without the caches) and known to the window as
// ready, without the scanner.
inline std::shared_ptr<const Scan> mark_ready(App app, const std::filesystem::path& path) {
  auto scan = scan_file(path, {});
  if (!scan) throw std::runtime_error(scan.error().text());
  auto shared = std::make_shared<const Scan>(*std::move(scan));
  app.scans.update([&](auto& scans) { scans[path] = scan_state::Ready{shared}; });
  return shared;
}

// Root on the test's App: Root takes an App provided above it, so the test
// reaches the window's signals.
struct GivenApp {
  App app;
  bool operator==(const GivenApp&) const { return true; }  // the same App for the whole mount
};

inline ui::Node RootOnGivenApp(const GivenApp& given) {
  ui::provide_context(given.app);
  return ui::component(Root);
}

inline ui::Node root_with(App app) { return ui::component(RootOnGivenApp, GivenApp{std::move(app)}); }

}  // namespace sonivera::testing
