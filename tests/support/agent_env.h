// The agent mode's surroundings inside one folder of the test: HOME, the
// cache folder (analysis caches), the configuration folder (the window's
// last folder) and the data folder (the media library), and an empty folder
// for recordings. The variables hold for the test's process and for the
// programs it starts meanwhile.
#pragma once

#include <filesystem>
#include <string_view>

#include "support/env_var.h"
#include "support/temp_dir.h"

namespace sonivera::testing {

class AgentEnv {
 public:
  // `in_memory` for tests that save the cut list thousands of times.
  explicit AgentEnv(bool in_memory = false) : dir_(in_memory ? TempDir::in_memory() : TempDir()) {
    std::filesystem::create_directories(recordings());
  }

  const std::filesystem::path& root() const { return dir_.path(); }
  std::filesystem::path recordings() const { return dir_ / "recordings"; }
  std::filesystem::path config() const { return dir_ / "config"; }
  // Where the application installs ffmpeg, yt-dlp and deno.
  std::filesystem::path tools() const { return dir_ / "data" / "Verbolan" / "tools"; }

  // What the window wrote when it last opened a folder.
  void write_last_folder(std::string_view text) const {
    const auto file = config() / "verbolan" / "last-folder";
    std::filesystem::create_directories(file.parent_path());
    write_text(file, text);
  }

 private:
  TempDir dir_;
  EnvVar home_{"HOME", dir_.path().c_str()};
  EnvVar cache_{"XDG_CACHE_HOME", (dir_ / "cache").c_str()};
  EnvVar config_{"XDG_CONFIG_HOME", (dir_ / "config").c_str()};
  EnvVar data_{"XDG_DATA_HOME", (dir_ / "data").c_str()};
  EnvVar library_{"QUILLFEN_LIBRARY", (dir_ / "library").c_str()};
};

}  // namespace sonivera::testing
