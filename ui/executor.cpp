#include "ui/executor.h"

namespace ui {
namespace detail {

struct Inbox {
  std::mutex mutex;
  std::condition_variable cv;
  std::vector<Job> jobs;
  std::function<void()> wake;
  bool closed = false;
};

}  // namespace detail

bool Poster::post(Job job) const {
  if (!inbox_) return false;
  {
    std::lock_guard lock(inbox_->mutex);
    if (inbox_->closed) return false;
    inbox_->jobs.push_back(std::move(job));
    // Under the lock: the executor's end waits for a wake in progress, so
    // the host it calls is still there.
    if (inbox_->wake) inbox_->wake();
  }
  inbox_->cv.notify_all();
  return true;
}

Executor::Executor(Clock& clock, std::function<void()> wake, size_t pool_threads)
    : clock_(clock), inbox_(std::make_shared<detail::Inbox>()), pool_size_(pool_threads == 0 ? 1 : pool_threads) {
  inbox_->wake = std::move(wake);
}

Executor::~Executor() {
  {
    std::lock_guard lock(inbox_->mutex);
    inbox_->closed = true;
    inbox_->wake = nullptr;
  }
  {
    std::lock_guard lock(pool_mutex_);
    pool_stop_ = true;
    // Queued work that never started is dropped; running work is waited for,
    // since it may hold references the caller is about to free.
    pool_queue_.clear();
  }
  pool_cv_.notify_all();
  for (auto& t : pool_) t.join();
  // Jobs still in the inbox are destroyed here, on the main thread.
  std::vector<Job> left;
  {
    std::lock_guard lock(inbox_->mutex);
    left.swap(inbox_->jobs);
  }
}

void Executor::defer(Job job) {
  ready_.push_back(std::move(job));
  if (inbox_->wake) inbox_->wake();
}

Executor::TimerId Executor::at(TimePoint when, Job job) {
  TimerId id = next_timer_++;
  timers_.emplace(std::pair(when, id), std::move(job));
  timer_index_.emplace(id, when);
  // The loop may have to wake earlier than it planned.
  if (inbox_->wake) inbox_->wake();
  return id;
}

void Executor::cancel(TimerId id) {
  auto it = timer_index_.find(id);
  if (it == timer_index_.end()) return;
  timers_.erase(std::pair(it->second, id));
  timer_index_.erase(it);
}

void Executor::run_blocking(Job work) {
  std::lock_guard lock(pool_mutex_);
  if (pool_stop_) return;
  pool_queue_.push_back(std::move(work));
  // One more thread only while every existing one is taken.
  if (pool_.size() < pool_size_ && pool_busy_ + pool_queue_.size() > pool_.size())
    pool_.emplace_back([this] { pool_loop(); });
  pool_cv_.notify_one();
}

size_t Executor::blocking_in_flight() const {
  std::lock_guard lock(pool_mutex_);
  return pool_busy_ + pool_queue_.size();
}

void Executor::pool_loop() {
  for (;;) {
    Job job;
    {
      std::unique_lock lock(pool_mutex_);
      pool_cv_.wait(lock, [&] { return pool_stop_ || !pool_queue_.empty(); });
      if (pool_stop_) return;
      job = std::move(pool_queue_.front());
      pool_queue_.pop_front();
      ++pool_busy_;
    }
    job();
    job = nullptr;
    {
      std::lock_guard lock(pool_mutex_);
      --pool_busy_;
    }
    // A waiting host may be counting on in-flight work to finish.
    inbox_->cv.notify_all();
  }
}

bool Executor::run_ready() {
  bool ran = false;
  std::vector<Job> posted;
  {
    std::lock_guard lock(inbox_->mutex);
    posted.swap(inbox_->jobs);
  }
  for (auto& job : posted) {
    job();
    ran = true;
  }
  // Only the jobs queued before this pass: a job that defers another does not
  // starve the timers.
  for (size_t n = ready_.size(); n > 0 && !ready_.empty(); --n) {
    Job job = std::move(ready_.front());
    ready_.pop_front();
    job();
    ran = true;
  }
  // Timers set while this pass runs wait for the next one, so a zero-length
  // sleep in a loop cannot hold the thread.
  TimePoint now = clock_.now();
  TimerId limit = next_timer_;
  for (;;) {
    auto it = timers_.begin();
    while (it != timers_.end() && it->first.first <= now && it->first.second >= limit) ++it;
    if (it == timers_.end() || it->first.first > now) break;
    auto node = timers_.extract(it);
    timer_index_.erase(node.key().second);
    node.mapped()();
    ran = true;
  }
  return ran;
}

bool Executor::has_ready() const {
  if (!ready_.empty()) return true;
  if (!timers_.empty() && timers_.begin()->first.first <= clock_.now()) return true;
  std::lock_guard lock(inbox_->mutex);
  return !inbox_->jobs.empty();
}

std::optional<TimePoint> Executor::next_deadline() const {
  if (timers_.empty()) return std::nullopt;
  return timers_.begin()->first.first;
}

void Executor::wait_for_post(std::chrono::milliseconds timeout) {
  std::unique_lock lock(inbox_->mutex);
  inbox_->cv.wait_for(lock, timeout, [&] {
    if (!inbox_->jobs.empty()) return true;
    std::lock_guard pool_lock(pool_mutex_);
    return pool_busy_ + pool_queue_.size() == 0;
  });
}

}  // namespace ui
