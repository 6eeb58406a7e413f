#include <gtest/gtest.h>

#include <atomic>
#include <thread>
#include <vector>

#include "audio/ring.h"

namespace sonivera {
namespace {

std::vector<float> counting(float from, size_t n) {
  std::vector<float> v(n);
  for (size_t i = 0; i < n; ++i) v[i] = from + static_cast<float>(i);
  return v;
}

TEST(Ring, KeepsOrderAcrossTheWrapAndCountsFreeSpace) {
  Ring ring(10);
  EXPECT_EQ(ring.free_space(), 10u);
  auto first = counting(1, 7);
  ring.put(first.data(), 7);
  std::vector<float> out(10, -1.0f);
  auto taken = ring.take(out.data(), 5);
  EXPECT_EQ(taken.samples, 5u);
  EXPECT_EQ(taken.available, 7u);
  EXPECT_EQ(ring.available(), 2u);
  auto second = counting(8, 8);  // slots 7..9, then 0..4
  ring.put(second.data(), 8);
  EXPECT_EQ(ring.free_space(), 0u);
  taken = ring.take(out.data(), 100);
  EXPECT_EQ(taken.samples, 10u);
  EXPECT_EQ(out, counting(6, 10));
  EXPECT_EQ(ring.available(), 0u);
}

TEST(Ring, ClearDropsWhatItHoldsAndKeepsLaterSamples) {
  Ring ring(8);
  auto old = counting(1, 6);
  ring.put(old.data(), 6);
  ring.clear();
  EXPECT_EQ(ring.available(), 0u);
  std::vector<float> out(8, -1.0f);
  EXPECT_EQ(ring.take(out.data(), 8).samples, 0u);
  auto fresh = counting(100, 3);
  ring.put(fresh.data(), 3);
  EXPECT_EQ(ring.take(out.data(), 8).samples, 3u);
  EXPECT_EQ(std::vector<float>(out.begin(), out.begin() + 3), fresh);
}

// The playback thread empties the ring from its side when a seek's handshake
// times out, while the callback may still be taking. Whatever interleaving
// happens, the reader must only ever see consecutive samples of one fill and
// never more than the capacity.
TEST(Ring, EmptyingDuringATakeNeverYieldsStaleOrOverrunSamples) {
  constexpr uint64_t kCapacity = 64;
  Ring ring(kCapacity);
  std::atomic<bool> done{false};
  std::atomic<uint64_t> bad{0};
  std::thread reader([&] {
    std::vector<float> out(kCapacity * 2);
    while (!done.load()) {
      auto taken = ring.take(out.data(), out.size());
      if (taken.samples > kCapacity || taken.available > kCapacity) bad.fetch_add(1);
      for (uint64_t i = 1; i < taken.samples; ++i)
        if (out[i] != out[i - 1] + 1.0f) bad.fetch_add(1);
    }
  });
  float next = 0;
  for (int round = 0; round < 20000; ++round) {
    uint64_t n = ring.free_space();
    auto samples = counting(next, n);
    ring.put(samples.data(), n);
    next += static_cast<float>(n);
    if (round % 3 == 0) {
      ring.clear();
      next = next > 1e6f ? 0.0f : next + 1000.0f;  // a new run after each emptying
    }
    EXPECT_LE(ring.available(), kCapacity);
  }
  done.store(true);
  reader.join();
  EXPECT_EQ(bad.load(), 0u);
}

}  // namespace
}  // namespace sonivera
