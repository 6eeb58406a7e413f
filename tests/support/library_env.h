// A shared media library of the test's own: a fresh folder named by
// QUILLFEN_LIBRARY, and a wall clock that stands still where the test puts
// it (every module of the shared library reads that clock).
#pragma once

#include <atomic>
#include <cstdint>
#include <string>

#include "hearthframe/clock/wall_clock.h"
#include "hearthframe/library/item.h"
#include "support/env_var.h"
#include "support/temp_dir.h"

namespace sonivera::testing {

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

 private:
  TempDir dir_;
  EnvVar env_;
  FixedWallClock clock_;
};

// A media item of the app "test" with only the required fields.
inline hearthframe::Item test_item(std::string id, hearthframe::ItemKind kind = hearthframe::ItemKind::Video,
                                   hearthframe::ItemStatus status = hearthframe::ItemStatus::Ready,
                                   std::string date = "2026-11-05") {
  hearthframe::Item item;
  item.id = std::move(id);
  item.app = "test";
  item.kind = kind;
  item.title = "A title";
  item.status = status;
  item.date = std::move(date);
  return item;
}

}  // namespace sonivera::testing
