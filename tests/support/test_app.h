// Workers for an App in tests: the real player thread on a null output
// device (no sound card needed) and the real scanner thread running the
// analysis the test gives.
#pragma once

#include <memory>
#include <utility>

#include "app/root.h"
#include "app/state.h"
#include "audio/open_source.h"
#include "platform/audio_output/null_output.h"

namespace sonivera::testing {

inline AppWorkers null_output_workers(ScanWork work,
                                      std::shared_ptr<platform::NullOutput> output = platform::NullOutput::create()) {
  AppWorkers workers;
  workers.player = [output] { return Player::create({open_source, output->host_factory()}); };
  workers.scanner = [work = std::move(work)] { return Scanner(work); };
  return workers;
}

// Analysis that fails at once, for tests that scan nothing.
inline ScanWork no_scans() {
  return ScanWork{[](const std::filesystem::path&, const ProgressFn&) -> Result<Scan> { return Error("not scanned"); },
                  [](const std::filesystem::path&, const Scan&, const ProgressFn&) -> Result<LoudnessMap> {
                    return Error("not measured");
                  }};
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
