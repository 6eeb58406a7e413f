// A lock for tasks on the main thread that may be held across co_await (a
// request, a timer). A task that finds it taken waits without blocking the
// thread and is resumed from the executor when its turn comes, in the order
// the tasks asked.
//
//   ui::AsyncLock::Guard held = co_await lock.lock();
//   ... co_await ...      // other tasks asking for the lock wait here
//   // released when `held` goes, also when a cancelled task's frame does
//
// Main thread only; one lock may serve the tasks of several runtimes.
#pragma once

#include <coroutine>
#include <deque>
#include <memory>
#include <utility>

namespace ui {

class Executor;

class AsyncLock {
  struct Waiter {
    std::coroutine_handle<> handle;
    Executor* executor = nullptr;
    bool granted = false;  // the lock was handed over; the resume is on its way
  };

 public:
  AsyncLock() = default;
  AsyncLock(const AsyncLock&) = delete;
  AsyncLock& operator=(const AsyncLock&) = delete;

  // Holds the lock until it is destroyed.
  class [[nodiscard]] Guard {
   public:
    Guard(Guard&& other) noexcept : lock_(std::exchange(other.lock_, nullptr)) {}
    Guard& operator=(Guard&&) = delete;
    ~Guard() {
      if (lock_) lock_->release();
    }

   private:
    friend class AsyncLock;
    explicit Guard(AsyncLock* lock) : lock_(lock) {}
    AsyncLock* lock_;
  };

  class [[nodiscard]] Acquire {
   public:
    explicit Acquire(AsyncLock& lock) : lock_(lock) {}
    Acquire(Acquire&& other) noexcept : lock_(other.lock_), waiter_(std::move(other.waiter_)) {}
    Acquire& operator=(Acquire&&) = delete;
    // A task cancelled while it waits leaves the queue, or passes on a lock
    // that was handed to it but never reached it.
    ~Acquire();

    bool await_ready();
    void await_suspend(std::coroutine_handle<> h);
    Guard await_resume();

   private:
    AsyncLock& lock_;
    std::shared_ptr<Waiter> waiter_;
  };

  Acquire lock() { return Acquire(*this); }
  bool locked() const { return locked_; }

 private:
  void release();

  bool locked_ = false;
  std::deque<std::shared_ptr<Waiter>> waiters_;
};

}  // namespace ui
