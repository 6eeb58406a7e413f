// Reactive values of the UI: signals and memos. They belong to the main
// thread. A read inside a component's render, a memo or an effect subscribes
// that reader; a read anywhere else (event handlers, tasks) does not. Every
// write notifies the subscribers, which run again in the runtime's next flush.
#pragma once

#include <cassert>
#include <concepts>
#include <functional>
#include <memory>
#include <optional>
#include <type_traits>
#include <utility>
#include <vector>

namespace ui {
namespace detail {

struct CellBase;

// Something that reads reactive values and must run again when they change:
// a component's scope, a memo, an effect.
struct Observer : std::enable_shared_from_this<Observer> {
  virtual ~Observer();
  // Called when a source changed. Must not run user code: it only schedules.
  virtual void mark_dirty() = 0;
  // Runs work that mark_dirty scheduled (memos recompute here).
  virtual void run_scheduled() {}
  // Forgets every subscription, before a run tracks them afresh.
  void clear_sources();

  std::vector<std::weak_ptr<CellBase>> sources;
};

struct CellBase : std::enable_shared_from_this<CellBase> {
  virtual ~CellBase() = default;
  // Subscribes the observer that is running now, if any.
  void track() const;
  void notify() const;
  // Brings the value up to date before it is looked at (memos pull here).
  virtual void refresh_upstream() const {}

  mutable std::vector<std::weak_ptr<Observer>> subscribers;
};

// Where memos wait for their recomputation; the runtime provides it.
struct Scheduler {
  virtual ~Scheduler() = default;
  virtual void schedule_memo(std::weak_ptr<Observer> memo) = 0;
};

Observer* current_observer();
Scheduler* current_scheduler();
void set_current_scheduler(Scheduler* scheduler);

// Makes `observer` the reader of every reactive value read in its lifetime
// (nullptr: nobody subscribes).
class Tracking {
 public:
  explicit Tracking(Observer* observer);
  ~Tracking();
  Tracking(const Tracking&) = delete;
  Tracking& operator=(const Tracking&) = delete;

 private:
  Observer* saved_;
};

template <class T>
struct Cell final : CellBase {
  template <class... A>
  explicit Cell(A&&... a) : value(std::forward<A>(a)...) {}
  T value;
};

// A memo's value, which its readers subscribe to.
template <class T>
struct MemoOut final : CellBase {
  void refresh_upstream() const override {
    if (auto o = owner.lock()) o->run_scheduled();
  }
  std::optional<T> value;
  std::weak_ptr<Observer> owner;
};

template <class T>
struct MemoCell final : Observer {
  explicit MemoCell(std::function<T()> f) : compute(std::move(f)) {}

  void mark_dirty() override {
    if (stale) return;
    stale = true;
    if (scheduler)
      scheduler->schedule_memo(weak_from_this());
    else
      refresh();
  }
  void run_scheduled() override { refresh(); }

  // Recomputes when stale; readers hear of it only when the value changed.
  // Memos it reads are brought up to date first: one of them changing is
  // what makes this one stale.
  void refresh() {
    if (!stale)
      for (auto& weak : sources)
        if (auto src = weak.lock()) src->refresh_upstream();
    if (!stale) return;
    stale = false;
    clear_sources();
    std::optional<T> next;
    {
      Tracking tracking(this);
      next.emplace(compute());
    }
    auto& value = out->value;
    bool changed = true;
    if constexpr (std::equality_comparable<T>) changed = !value || !(*value == *next);
    if (!changed) return;
    bool first = !value;
    value = std::move(next);
    if (!first) out->notify();
  }

  std::function<T()> compute;
  std::shared_ptr<MemoOut<T>> out = std::make_shared<MemoOut<T>>();
  bool stale = true;
  Scheduler* scheduler = current_scheduler();
};

}  // namespace detail

// A handle on one reactive value. Copying the handle shares the value.
template <class T>
class Signal {
 public:
  explicit Signal(T initial = T{}) : cell_(std::make_shared<detail::Cell<T>>(std::move(initial))) {}

  // The value; subscribes a component, memo or effect that is running.
  const T& read() const {
    cell_->track();
    return cell_->value;
  }
  // A copy of the value; subscribes like read().
  T get() const { return read(); }
  // The value without subscribing; also the way to borrow contents that
  // cannot be copied (a receiver) for a look that changes nothing.
  const T& peek() const { return cell_->value; }

  // Writes go through the handle, so a closure's copy can write (const).
  void set(T value) const {
    cell_->value = std::move(value);
    cell_->notify();
  }
  // Writes only when the value differs, so an unchanged value wakes nobody.
  bool set_if_changed(T value) const
    requires std::equality_comparable<T>
  {
    if (cell_->value == value) return false;
    set(std::move(value));
    return true;
  }
  // Changes the value in place (for contents that cannot be copied) and
  // notifies. Returns what `f` returns.
  template <class F>
  decltype(auto) update(F&& f) const {
    struct Notify {
      const detail::CellBase& cell;
      ~Notify() { cell.notify(); }
    } notify{*cell_};
    return std::forward<F>(f)(cell_->value);
  }
  // Moves the value out, leaving a default one, and notifies.
  T take() const
    requires std::default_initializable<T>
  {
    T out = std::exchange(cell_->value, T{});
    cell_->notify();
    return out;
  }

  // Two handles are equal when they share one value.
  bool operator==(const Signal& other) const { return cell_ == other.cell_; }

 private:
  std::shared_ptr<detail::Cell<T>> cell_;
};

// A value derived from signals (and other memos), recomputed when one of
// them changes; its readers run again only when the result differs.
template <class T>
class Memo {
 public:
  explicit Memo(std::function<T()> compute) : cell_(std::make_shared<detail::MemoCell<T>>(std::move(compute))) {
    cell_->out->owner = cell_;
    cell_->refresh();
  }

  const T& read() const {
    cell_->refresh();
    cell_->out->track();
    return *cell_->out->value;
  }
  T get() const { return read(); }
  const T& peek() const {
    cell_->refresh();
    return *cell_->out->value;
  }

  bool operator==(const Memo& other) const { return cell_ == other.cell_; }

 private:
  std::shared_ptr<detail::MemoCell<T>> cell_;
};

template <class F>
Memo(F) -> Memo<std::invoke_result_t<F>>;

}  // namespace ui
