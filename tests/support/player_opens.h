// A player whose opener writes down every recording it opens, for tests
// that must tell which recording reached the player. The playback thread
// holds the log, as it may outlive the test's App.
#pragma once

#include <filesystem>
#include <memory>
#include <mutex>
#include <utility>
#include <vector>

#include "audio/open_source.h"
#include "audio/player.h"
#include "platform/audio_output/null_output.h"

namespace sonivera::testing {

class PlayerOpens {
 public:
  void add(const std::filesystem::path& path) {
    std::lock_guard lock(mutex_);
    paths_.push_back(path);
  }
  std::vector<std::filesystem::path> paths() const {
    std::lock_guard lock(mutex_);
    return paths_;
  }
  size_t count() const { return paths().size(); }

 private:
  mutable std::mutex mutex_;
  std::vector<std::filesystem::path> paths_;
};

inline PlayerBackends logging_player(std::shared_ptr<PlayerOpens> opens,
                                     const std::shared_ptr<platform::NullOutput>& output) {
  return {[opens](const std::filesystem::path& path, std::shared_ptr<const Mp3Index> mp3) {
            opens->add(path);
            return open_source(path, std::move(mp3));
          },
          output->host_factory()};
}

}  // namespace sonivera::testing
