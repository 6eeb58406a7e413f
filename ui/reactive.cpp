/*
 * Keeps the links between reactive values and their readers, and tells the readers when a value
 * changes. While a Tracking object lives, tl_observer names the reader; track records the link on
 * both sides, and notify walks the cell's side to mark the readers dirty. Both sides hold weak
 * pointers, so neither keeps the other alive, and dead entries are swept out in passing. The
 * current reader and scheduler are per thread and the lists have no lock, so a value and its
 * readers must stay on one thread.
 */
#include "ui/reactive.h"

#include <algorithm>

namespace ui::detail {
namespace {

// Null means that a read subscribes nobody.
thread_local Observer* tl_observer = nullptr;
// A memo copies this pointer when it is made. One made while it is null has nowhere to wait and
// recomputes as soon as a source changes.
thread_local Scheduler* tl_scheduler = nullptr;

}  // namespace

Observer* current_observer() { return tl_observer; }
Scheduler* current_scheduler() { return tl_scheduler; }
void set_current_scheduler(Scheduler* scheduler) { tl_scheduler = scheduler; }

// The old reader is saved before the new one is set, so trackings nest: a memo pulled in the
// middle of a render collects its own reads, and the render is the reader again once the memo is
// done.
Tracking::Tracking(Observer* observer) : saved_(tl_observer) { tl_observer = observer; }
Tracking::~Tracking() { tl_observer = saved_; }

Observer::~Observer() = default;

// Takes this observer out of each source's subscriber list before emptying its own. Without the
// first half, a value read in an earlier run but not in the latest would still wake the observer.
void Observer::clear_sources() {
  for (auto& weak : sources) {
    auto cell = weak.lock();
    // The value died first, and its subscriber list went with it.
    if (!cell) continue;
    auto& subs = cell->subscribers;
    subs.erase(std::remove_if(subs.begin(), subs.end(),
                              [&](const std::weak_ptr<Observer>& s) {
                                auto o = s.lock();
                                return !o || o.get() == this;
                              }),
               subs.end());
  }
  sources.clear();
}

void CellBase::track() const {
  Observer* reader = tl_observer;
  if (!reader) return;
  // A link is recorded once, however often a run reads the value, so one change does not mark the
  // reader twice. The search is linear in the number of values the reader has read.
  for (auto& s : reader->sources)
    if (s.lock().get() == this) return;
  // shared_from_this needs the cell to be owned by a shared_ptr already and throws otherwise, so a
  // cell cannot live on the stack.
  reader->sources.push_back(std::const_pointer_cast<CellBase>(shared_from_this()));
  subscribers.push_back(reader->weak_from_this());
}

void CellBase::notify() const {
  // Copied: marking may subscribe or unsubscribe while we walk.
  auto subs = subscribers;
  bool expired = false;
  for (auto& weak : subs) {
    if (auto o = weak.lock())
      o->mark_dirty();
    else
      expired = true;
  }
  // The sweep works on the member list, not on the copy, so subscriptions made during the walk are
  // kept.
  if (expired)
    std::erase_if(subscribers, [](const std::weak_ptr<Observer>& s) { return s.expired(); });
}

}  // namespace ui::detail
