#include "audio/ring.h"

#include <algorithm>
#include <cassert>

namespace sonivera {

static_assert(std::atomic<uint64_t>::is_always_lock_free);
static_assert(std::atomic_ref<float>::is_always_lock_free);

namespace {

// The samples are touched through relaxed atomic accesses: after the playback
// thread empties the ring, it may refill slots the callback is still copying.
// That copy is then thrown away (see take), but plain accesses would make it a
// data race; the counters' acquire and release give the ordering.
void store_samples(const float* from, uint64_t n, float* to) {
  for (uint64_t i = 0; i < n; ++i) std::atomic_ref<float>(to[i]).store(from[i], std::memory_order_relaxed);
}

void load_samples(float* from, uint64_t n, float* to) {
  for (uint64_t i = 0; i < n; ++i) to[i] = std::atomic_ref<float>(from[i]).load(std::memory_order_relaxed);
}

}  // namespace

Ring::Ring(uint64_t capacity)
    : buffer_(std::make_unique<float[]>(std::max<uint64_t>(capacity, 1))), capacity_(std::max<uint64_t>(capacity, 1)) {}

uint64_t Ring::available() const {
  // The read counter first: it never passes the write counter, so the
  // difference cannot wrap.
  uint64_t r = read_.load(std::memory_order_acquire);
  uint64_t w = write_.load(std::memory_order_acquire);
  return std::min(w - r, capacity_);
}

void Ring::put(const float* samples, uint64_t n) {
  uint64_t w = write_.load(std::memory_order_relaxed);
  assert(n <= free_space());
  uint64_t slot = w % capacity_;
  uint64_t first = std::min(n, capacity_ - slot);
  store_samples(samples, first, buffer_.get() + slot);
  store_samples(samples + first, n - first, buffer_.get());
  write_.store(w + n, std::memory_order_release);
}

Ring::Taken Ring::take(float* dest, uint64_t max) {
  const uint64_t r = read_.load(std::memory_order_acquire);
  const uint64_t w = write_.load(std::memory_order_acquire);
  // More than a capacity between the counters means the oldest samples were
  // overwritten; only the newest capacity's worth is still there.
  uint64_t start = w - r > capacity_ ? w - capacity_ : r;
  uint64_t avail = w - start;
  uint64_t n = std::min(max, avail);
  uint64_t slot = start % capacity_;
  uint64_t first = std::min(n, capacity_ - slot);
  load_samples(buffer_.get() + slot, first, dest);
  load_samples(buffer_.get(), n - first, dest + first);
  // Pairs with the fence in clear(): a copy that caught samples put after an
  // emptying also sees that emptying below.
  std::atomic_thread_fence(std::memory_order_acquire);
  // Publishing with a compare-exchange keeps an empty-out by the playback
  // thread from being undone by this stale read counter.
  uint64_t expected = r;
  if (!read_.compare_exchange_strong(expected, start + n, std::memory_order_acq_rel, std::memory_order_acquire))
    return {0, 0};
  return {n, avail};
}

void Ring::clear() {
  read_.store(write_.load(std::memory_order_acquire), std::memory_order_release);
  // The samples put after this emptying stay behind it for a taker (see take).
  std::atomic_thread_fence(std::memory_order_release);
}

}  // namespace sonivera
