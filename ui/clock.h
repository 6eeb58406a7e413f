// The time source of the UI runtime. Everything that waits or stamps a moment
// (timers, the app's "since" instants) asks the runtime's clock, so tests can
// run on virtual time that only moves when they say so.
#pragma once

#include <chrono>

namespace ui {

using TimePoint = std::chrono::steady_clock::time_point;
using Duration = std::chrono::steady_clock::duration;

class Clock {
 public:
  virtual ~Clock() = default;
  virtual TimePoint now() const = 0;
};

// The monotonic clock of the system.
class SystemClock final : public Clock {
 public:
  TimePoint now() const override { return std::chrono::steady_clock::now(); }
};

// A clock that stands still until advanced. Starts at an arbitrary fixed
// instant well away from the epoch, so "now minus a few seconds" stays valid.
class VirtualClock final : public Clock {
 public:
  TimePoint now() const override { return now_; }
  void advance(Duration d) { now_ += d; }
  void set(TimePoint t) { now_ = t; }

 private:
  TimePoint now_ = TimePoint(std::chrono::hours(1000));
};

}  // namespace ui
