// The main thread's executor: a queue of jobs, timers on the runtime's clock,
// an inbox that other threads post to, and a small pool for blocking work
// whose results come back as posted jobs. The host's event loop drives it
// (run_ready, next_deadline); the wake callback tells the loop, from any
// thread, that something was posted.
#pragma once

#include <condition_variable>
#include <cstdint>
#include <deque>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <thread>
#include <vector>

#include "ui/clock.h"

namespace ui {

using Job = std::function<void()>;

namespace detail {
struct Inbox;
}

// A thread-safe handle for posting jobs to the main thread. Posting after the
// executor is gone drops the job.
class Poster {
 public:
  Poster() = default;
  // Returns false when the executor no longer exists.
  bool post(Job job) const;

 private:
  friend class Executor;
  explicit Poster(std::shared_ptr<detail::Inbox> inbox) : inbox_(std::move(inbox)) {}
  std::shared_ptr<detail::Inbox> inbox_;
};

class Executor {
 public:
  // `wake` may be called from any thread; it must only signal the loop.
  Executor(Clock& clock, std::function<void()> wake, size_t pool_threads = 4);
  ~Executor();
  Executor(const Executor&) = delete;
  Executor& operator=(const Executor&) = delete;

  Clock& clock() const { return clock_; }
  TimePoint now() const { return clock_.now(); }

  // Main thread: runs the job in the next pass, after what is queued already.
  void defer(Job job);

  using TimerId = uint64_t;
  // Main thread: runs the job once the clock has reached `when`.
  TimerId at(TimePoint when, Job job);
  void cancel(TimerId id);

  Poster poster() const { return Poster(inbox_); }

  // Runs `work` on a pool thread. Its outcome travels back by whatever the
  // work posts; blocking_in_flight counts jobs not yet finished, so a job's
  // posts are in the inbox before it stops counting.
  void run_blocking(Job work);
  size_t blocking_in_flight() const;

  // One pass: posted jobs, deferred jobs and the timers that are due. Returns
  // whether anything ran.
  bool run_ready();
  bool has_ready() const;
  std::optional<TimePoint> next_deadline() const;
  // Blocks the calling (main) thread until something is posted or `timeout`
  // of real time has passed; used by hosts without an event loop of their own.
  void wait_for_post(std::chrono::milliseconds timeout);

 private:
  void pool_loop();

  Clock& clock_;
  std::shared_ptr<detail::Inbox> inbox_;
  std::deque<Job> ready_;
  std::map<std::pair<TimePoint, TimerId>, Job> timers_;
  std::map<TimerId, TimePoint> timer_index_;
  TimerId next_timer_ = 1;

  size_t pool_size_;
  std::vector<std::thread> pool_;
  mutable std::mutex pool_mutex_;
  std::condition_variable pool_cv_;
  std::deque<Job> pool_queue_;
  size_t pool_busy_ = 0;
  bool pool_stop_ = false;
};

}  // namespace ui
