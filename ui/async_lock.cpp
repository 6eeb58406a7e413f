#include "ui/async_lock.h"

#include <algorithm>

#include "ui/task.h"

namespace ui {

AsyncLock::Acquire::~Acquire() {
  if (!waiter_) return;
  if (waiter_->granted) {
    waiter_->handle = {};  // the resume on its way finds nobody
    lock_.release();
  } else {
    std::erase(lock_.waiters_, waiter_);
  }
}

bool AsyncLock::Acquire::await_ready() {
  if (lock_.locked_) return false;
  lock_.locked_ = true;
  return true;
}

void AsyncLock::Acquire::await_suspend(std::coroutine_handle<> h) {
  waiter_ = std::make_shared<Waiter>(Waiter{h, &detail::executor_or_die(), false});
  lock_.waiters_.push_back(waiter_);
}

AsyncLock::Guard AsyncLock::Acquire::await_resume() {
  waiter_.reset();
  return Guard(&lock_);
}

void AsyncLock::release() {
  if (waiters_.empty()) {
    locked_ = false;
    return;
  }
  // The lock stays taken: it passes straight to the next waiter, so a task
  // that asks meanwhile cannot overtake it.
  std::shared_ptr<Waiter> next = std::move(waiters_.front());
  waiters_.pop_front();
  next->granted = true;
  next->executor->defer([next] {
    if (auto h = std::exchange(next->handle, {})) h.resume();
  });
}

}  // namespace ui
