#include "audio/ring.h"

#include <algorithm>
#include <cassert>

namespace sonivera {

static_assert(std::atomic<uint64_t>::is_always_lock_free);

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
  std::copy(samples, samples + first, buffer_.get() + slot);
  std::copy(samples + first, samples + n, buffer_.get());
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
  std::copy(buffer_.get() + slot, buffer_.get() + slot + first, dest);
  std::copy(buffer_.get(), buffer_.get() + (n - first), dest + first);
  // Publishing with a compare-exchange keeps an empty-out by the playback
  // thread from being undone by this stale read counter.
  uint64_t expected = r;
  if (!read_.compare_exchange_strong(expected, start + n, std::memory_order_acq_rel, std::memory_order_acquire))
    return {0, 0};
  return {n, avail};
}

void Ring::clear() { read_.store(write_.load(std::memory_order_acquire), std::memory_order_release); }

}  // namespace sonivera
