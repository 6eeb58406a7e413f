// Asynchronous work on the main thread: C++20 coroutine tasks, one-shot
// futures that callbacks resolve, timers and blocking jobs on the pool.
// A task is a coroutine function returning Task<T>; give it its inputs as
// parameters by value (a coroutine lambda's captures die with the lambda).
#pragma once

#include <coroutine>
#include <exception>
#include <functional>
#include <memory>
#include <optional>
#include <type_traits>
#include <utility>

#include "ui/clock.h"
#include "ui/executor.h"

namespace ui {
namespace detail {

Executor* current_executor();
void set_current_executor(Executor* executor);
Executor& executor_or_die();

template <class T>
struct ValueSlot {
  std::optional<T> value;
  void return_value(T v) { value.emplace(std::move(v)); }
  T take() { return std::move(*value); }
};
template <>
struct ValueSlot<void> {
  void return_void() {}
  void take() {}
};

struct FinalAwaiter {
  bool await_ready() const noexcept { return false; }
  template <class P>
  std::coroutine_handle<> await_suspend(std::coroutine_handle<P> h) noexcept {
    auto& p = h.promise();
    if (p.continuation) return p.continuation;
    if (p.on_done) p.on_done();
    return std::noop_coroutine();
  }
  void await_resume() const noexcept {}
};

}  // namespace detail

template <class T = void>
class [[nodiscard]] Task {
 public:
  struct promise_type : detail::ValueSlot<T> {
    std::coroutine_handle<> continuation;
    // Set for a spawned task: tells its owner that it finished.
    std::function<void()> on_done;
    Task get_return_object() { return Task(std::coroutine_handle<promise_type>::from_promise(*this)); }
    std::suspend_always initial_suspend() noexcept { return {}; }
    detail::FinalAwaiter final_suspend() noexcept { return {}; }
    void unhandled_exception() noexcept { std::terminate(); }
  };
  using Handle = std::coroutine_handle<promise_type>;

  Task() = default;
  Task(Task&& other) noexcept : h_(std::exchange(other.h_, {})) {}
  Task& operator=(Task&& other) noexcept {
    if (this != &other) {
      if (h_) h_.destroy();
      h_ = std::exchange(other.h_, {});
    }
    return *this;
  }
  ~Task() {
    if (h_) h_.destroy();
  }

  bool await_ready() const noexcept { return false; }
  std::coroutine_handle<> await_suspend(std::coroutine_handle<> continuation) noexcept {
    h_.promise().continuation = continuation;
    return h_;
  }
  T await_resume() { return h_.promise().take(); }

  Handle handle() const { return h_; }
  bool done() const { return !h_ || h_.done(); }

 private:
  explicit Task(Handle h) : h_(h) {}
  Handle h_;
};

namespace detail {

template <class T>
struct FutureState {
  std::optional<T> value;
  std::coroutine_handle<> waiter;
};

}  // namespace detail

// A value that arrives later on the main thread. Await it once.
template <class T>
class [[nodiscard]] Future {
 public:
  explicit Future(std::shared_ptr<detail::FutureState<T>> state) : state_(std::move(state)) {}
  Future(Future&& other) noexcept : state_(std::move(other.state_)), waiting_(std::exchange(other.waiting_, false)) {}
  Future& operator=(Future&&) = delete;
  // A cancelled task drops its frame with the future in it: forget the waiter
  // so a late answer resumes nothing.
  ~Future() {
    if (state_ && waiting_) state_->waiter = {};
  }

  bool ready() const { return state_->value.has_value(); }
  bool await_ready() const noexcept { return state_->value.has_value(); }
  void await_suspend(std::coroutine_handle<> h) {
    state_->waiter = h;
    waiting_ = true;
  }
  T await_resume() {
    waiting_ = false;
    return std::move(*state_->value);
  }

 private:
  std::shared_ptr<detail::FutureState<T>> state_;
  bool waiting_ = false;
};

// Resolves its future, once; later calls are ignored. Main thread only.
template <class T>
class Completer {
 public:
  explicit Completer(std::shared_ptr<detail::FutureState<T>> state) : state_(std::move(state)) {}

  void resolve(T value) const {
    if (state_->value) return;
    state_->value.emplace(std::move(value));
    if (!state_->waiter) return;
    // Resumed from the executor, not from inside the caller's stack.
    detail::executor_or_die().defer([s = state_] {
      if (auto h = std::exchange(s->waiter, {})) h.resume();
    });
  }

 private:
  std::shared_ptr<detail::FutureState<T>> state_;
};

template <class T>
std::pair<Future<T>, Completer<T>> make_future() {
  auto state = std::make_shared<detail::FutureState<T>>();
  return {Future<T>(state), Completer<T>(state)};
}

// Awaitable pause on the runtime's clock.
class [[nodiscard]] Sleep {
 public:
  Sleep(Executor& ex, TimePoint when) : ex_(ex), when_(when) {}
  Sleep(Sleep&& other) noexcept : ex_(other.ex_), when_(other.when_), timer_(std::exchange(other.timer_, 0)) {}
  ~Sleep() {
    if (timer_) ex_.cancel(timer_);
  }
  bool await_ready() const { return ex_.now() >= when_; }
  void await_suspend(std::coroutine_handle<> h) {
    timer_ = ex_.at(when_, [this, h] {
      timer_ = 0;
      h.resume();
    });
  }
  void await_resume() const {}

 private:
  Executor& ex_;
  TimePoint when_;
  Executor::TimerId timer_ = 0;
};

// Runs `work` on the pool; the future resolves on the main thread with its
// result. A task cancelled meanwhile never sees the result (the work itself
// still runs to its end).
template <class F>
auto blocking(F work) -> Future<std::invoke_result_t<F>> {
  using R = std::invoke_result_t<F>;
  static_assert(!std::is_void_v<R>, "a blocking job returns its outcome");
  auto [future, completer] = make_future<R>();
  Executor& ex = detail::executor_or_die();
  Poster poster = ex.poster();
  // A structured binding is captured by copy-initialising: clang 14 refuses
  // to capture one by name.
  ex.run_blocking([work = std::move(work), completer = completer, poster]() mutable {
    auto result = std::make_shared<std::optional<R>>(work());
    poster.post([completer, result] { completer.resolve(std::move(**result)); });
  });
  return std::move(future);
}

}  // namespace ui
