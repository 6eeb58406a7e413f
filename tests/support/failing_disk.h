// The scan probe (tests/failing_disk/scan_probe) run in a child process on
// a failing disk: the preloaded shim makes every read of the recording from
// `fail_after` bytes on fail with EIO. Only the audio tests, which the build
// tells where the shim and the probe are, include this.
#pragma once

#include <cstdlib>
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include "support/command.h"

namespace sonivera::testing {

// The probe's output line; `extra` are its arguments after the path.
inline std::optional<std::string> probe_on_failing_disk(const std::filesystem::path& recording, uint64_t fail_after,
                                                        const std::vector<std::string>& extra = {}) {
  // The shim is built without the sanitizers, which would insist on coming
  // first.
  std::string asan_options = "verify_asan_link_order=0";
  if (const char* old = std::getenv("ASAN_OPTIONS")) asan_options = std::string(old) + ":" + asan_options;
  std::vector<std::string> args = {"env",
                                   "LD_PRELOAD=" SONIVERA_FAILING_READ,
                                   "ASAN_OPTIONS=" + asan_options,
                                   "SONIVERA_FAIL_READ_PATH=" + recording.string(),
                                   "SONIVERA_FAIL_READ_AFTER=" + std::to_string(fail_after),
                                   SONIVERA_SCAN_PROBE,
                                   recording.string()};
  args.insert(args.end(), extra.begin(), extra.end());
  return run_command(args);
}

}  // namespace sonivera::testing
