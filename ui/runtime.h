// The UI runtime: mounts a root component, re-renders the components whose
// signals changed, diffs their virtual DOM into patches for the page, runs
// effects after the patches went out, dispatches the page's events to the
// listeners, and runs the main thread's tasks. A host (the web view, or the
// headless test host) carries the messages both ways and drives pump().
//
// Hooks (use_*) are called from a component's render, always in the same
// order; the other functions from anywhere on the main thread.
#pragma once

#include <cstdint>
#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <typeindex>
#include <typeinfo>
#include <vector>

#include "core/error.h"
#include "core/json_value.h"
#include "ui/clock.h"
#include "ui/executor.h"
#include "ui/node.h"
#include "ui/reactive.h"
#include "ui/task.h"

namespace ui {

using sonivera::Error;
using sonivera::Result;
using sonivera::Status;

// The page's side of the runtime.
class Host {
 public:
  virtual ~Host() = default;
  // One message for the page (JSON text), in order. Main thread.
  virtual void send(std::string message) = 0;
  // Asks the event loop to call Runtime::pump soon. Any thread.
  virtual void wake() = 0;
};

struct Rect {
  double x = 0;
  double y = 0;
  double width = 0;
  double height = 0;
  bool operator==(const Rect&) const = default;
};

// A mounted element of the page. The handle stays valid to hold after the
// element is gone; requests then fail.
class Element {
 public:
  Element() = default;
  explicit Element(uint32_t id) : id_(id) {}
  uint32_t id() const { return id_; }
  explicit operator bool() const { return id_ != 0; }

  // Moves the keyboard focus to the element.
  Future<Status> focus() const;
  // The element's client rectangle in CSS pixels.
  Future<Result<Rect>> client_rect() const;

  bool operator==(const Element&) const = default;

 private:
  uint32_t id_ = 0;
};

// Messages of a script that talks back while it runs (see open_script).
class ScriptChannel {
 public:
  struct State;
  explicit ScriptChannel(std::shared_ptr<State> state);
  ScriptChannel(ScriptChannel&&) noexcept;
  ScriptChannel& operator=(ScriptChannel&&) noexcept;
  ~ScriptChannel();

  // The next value the script sent; an error once the script has ended and
  // every value was taken, or when it failed.
  Future<Result<sonivera::json::Value>> recv();

 private:
  std::shared_ptr<State> state_;
};

using TaskId = uint64_t;

class Runtime {
 public:
  Runtime(Host& host, Clock& clock);
  ~Runtime();
  Runtime(const Runtime&) = delete;
  Runtime& operator=(const Runtime&) = delete;

  // Mounts the root of the page (normally component(Root)) into the body.
  void mount(Node root);
  // A message from the page (JSON text).
  void receive(std::string_view message);
  // The native paths of the files dragged over the page now, which the page
  // itself cannot know: the host sets them (empty for a drag of anything
  // else) and the page's next drop event carries them, at every listener
  // that hears it.
  void set_dropped_paths(std::vector<std::filesystem::path> paths);
  // The same for a file input: the native paths of the files the host's
  // chooser gave it, which the input's next change event carries.
  void set_chosen_paths(std::vector<std::filesystem::path> paths);
  // Runs what is ready: posted and deferred jobs, due timers, the flush.
  void pump();
  std::optional<TimePoint> next_deadline() const;
  Executor& executor();
  Clock& clock();
  // Runs `fn` with this runtime as the thread's current one (for spawn, eval
  // and the other free functions), when a thread has more than one.
  void with(const std::function<void()>& fn);

  // The runtime of this thread, if there is one.
  static Runtime* current();

  struct Impl;

 private:
  std::unique_ptr<Impl> impl_;
};

namespace detail {

struct HookBase {
  virtual ~HookBase() = default;
};
template <class T>
struct Hook final : HookBase {
  explicit Hook(T v) : value(std::move(v)) {}
  T value;
};

// The hook list of the component rendering now; aborts outside a render.
std::vector<std::unique_ptr<HookBase>>& hooks_for_call(size_t& index);
[[noreturn]] void hook_order_fault(const char* type);
[[noreturn]] void missing_context(const char* type);
void provide(std::type_index type, std::shared_ptr<void> value);
std::shared_ptr<void> find_context(std::type_index type);

}  // namespace detail

// One-time hook: `init` runs on the first render; every render returns the
// same stored value, matched by the order of the calls.
template <class F>
auto& use_hook(F&& init) {
  using T = std::decay_t<std::invoke_result_t<F>>;
  size_t index = 0;
  auto& hooks = detail::hooks_for_call(index);
  if (index == hooks.size()) {
    auto made = std::make_unique<detail::Hook<T>>(std::forward<F>(init)());
    hooks.push_back(std::move(made));
  }
  auto* hook = dynamic_cast<detail::Hook<T>*>(hooks[index].get());
  if (!hook) detail::hook_order_fault(typeid(T).name());
  return hook->value;
}

// Local state of this component instance.
template <class T>
Signal<T> use_signal(T initial) {
  return use_hook([&] { return Signal<T>(std::move(initial)); });
}
template <class T>
Signal<T> use_signal() {
  return use_hook([] { return Signal<T>(T{}); });
}

// A memo owned by this component; `compute` of the first render is kept.
template <class F>
auto use_memo(F compute) {
  using T = std::invoke_result_t<F>;
  return use_hook([&] { return Memo<T>(std::function<T()>(std::move(compute))); });
}

// An effect: runs after the render's patches reached the page, and again
// after every change of what it read. The closure of the first render is kept.
void use_effect(std::function<void()> fn);
// Runs when the component is removed.
void use_drop(std::function<void()> fn);

// Provides a context value to this component and everything below it; the
// value of the first render is kept and returned.
template <class T>
T provide_context(T value) {
  return use_hook([&] {
    auto stored = std::make_shared<T>(value);
    detail::provide(typeid(T), stored);
    return std::move(value);
  });
}
// The nearest context of the type, from this component upwards; from a
// render, a handler or an effect (a task captures what it needs instead).
template <class T>
std::optional<T> try_use_context() {
  auto found = detail::find_context(typeid(T));
  if (!found) return std::nullopt;
  return *static_cast<T*>(found.get());
}
template <class T>
T use_context() {
  auto found = try_use_context<T>();
  if (!found) detail::missing_context(typeid(T).name());
  return std::move(*found);
}

// Starts a task owned by the component that is rendering or whose handler,
// effect or mount callback runs (else by the runtime). Removing the
// component cancels the task: its frame is destroyed where it waits.
TaskId spawn(Task<void> task);
void cancel(TaskId id);
// Starts the task on the first render only.
template <class F>
void use_task(F make) {
  use_hook([&] { return spawn(make()); });
}

TimePoint now();
Sleep sleep_for(Duration d);
Sleep sleep_until(TimePoint t);
// A handle for worker threads to post jobs to the main thread.
Poster poster();

// Scripts in the page. The script is the body of an async function: `return`
// gives its value, `await` works, and `send(v)` talks to an open_script
// channel. Only constant text and numbers the program formats belong in a
// script, never user text (that goes through text and attributes).
void run_script(std::string js);
Future<Result<sonivera::json::Value>> eval(std::string js);
ScriptChannel open_script(std::string js);

}  // namespace ui
