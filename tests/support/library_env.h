// A shared media library of the test's own: a fresh folder named by
// QUILLFEN_LIBRARY, and a wall clock that stands still where the test puts
// it (every module of the shared library reads that clock).
#pragma once

#include <gtest/gtest.h>

#include <atomic>
#include <cstdint>
#include <string>
#include <vector>

#include "hearthframe/clock/wall_clock.h"
#include "hearthframe/library/item.h"
#include "hearthframe/library/item_file.h"
#include "support/env_var.h"
#include "support/temp_dir.h"

namespace sonivera::testing {

namespace library = hearthframe::library;

class FixedWallClock {
 public:
  explicit FixedWallClock(int64_t secs) : previous_(hearthframe::set_wall_clock(&read)) { set(secs); }
  ~FixedWallClock() { hearthframe::set_wall_clock(previous_); }
  FixedWallClock(const FixedWallClock&) = delete;
  FixedWallClock& operator=(const FixedWallClock&) = delete;

  void set(int64_t secs) { now().store(secs); }

 private:
  static std::atomic<int64_t>& now() {
    static std::atomic<int64_t> secs{0};
    return secs;
  }
  static int64_t read() { return now().load(); }

  hearthframe::WallClock previous_;
};

// 2026-11-05 09:00:00 UTC.
inline constexpr int64_t kTestNow = 1793869200;

class LibraryEnv {
 public:
  LibraryEnv() : env_("QUILLFEN_LIBRARY", folder().c_str()), clock_(kTestNow) {}

  std::filesystem::path folder() const { return dir_ / "library"; }
  const std::filesystem::path& temp() const { return dir_.path(); }
  FixedWallClock& clock() { return clock_; }

  // The stored item of the id; a failure of the test when there is none.
  library::Item stored(const std::string& id) const {
    auto item = library::load_item_in(folder(), id);
    if (!item) {
      ADD_FAILURE() << id << ": " << item.error().text();
      return {};
    }
    return *item;
  }

 private:
  TempDir dir_;
  EnvVar env_;
  FixedWallClock clock_;
};

// No QUILLFEN_LIBRARY, no XDG_CONFIG_HOME, no HOME: no library folder.
class NoLibraryFolder {
 public:
  NoLibraryFolder() = default;

 private:
  EnvVar library_{"QUILLFEN_LIBRARY", nullptr};
  EnvVar config_{"XDG_CONFIG_HOME", nullptr};
  EnvVar home_{"HOME", nullptr};
};

inline std::vector<std::string> item_ids(const std::vector<library::Item>& items) {
  std::vector<std::string> ids;
  for (const auto& item : items) ids.push_back(item.id);
  return ids;
}

// A media item of the app "test" with only the required fields.
inline library::Item test_item(std::string id, library::ItemKind kind = library::ItemKind::Video,
                               library::ItemStatus status = library::ItemStatus::Ready,
                               std::string date = "2026-11-05") {
  library::Item item;
  item.id = std::move(id);
  item.app = "test";
  item.kind = kind;
  item.title = "A title";
  item.status = status;
  item.date = std::move(date);
  return item;
}

}  // namespace sonivera::testing
