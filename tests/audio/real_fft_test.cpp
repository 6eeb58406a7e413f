/*
 * Runs a cosine of five cycles through the forward and inverse transforms and compares the results
 * with the input. One helper does the round trip; the size test and the thread test both call it,
 * and each call makes its own plan.
 */
#include "audio/real_fft.h"

#include <gtest/gtest.h>

#include <atomic>
#include <cmath>
#include <numbers>
#include <thread>
#include <vector>

namespace sonivera {
namespace {

// Forward then inverse scales by n; a cosine lands in its own bin.
bool round_trip_holds(size_t n) {
  auto fft = RealFft::make(n);
  if (!fft) return false;
  auto t = fft->time();
  std::vector<float> input(n);
  for (size_t i = 0; i < n; ++i) input[i] = static_cast<float>(std::cos(2 * std::numbers::pi * 5 * i / n));
  std::copy(input.begin(), input.end(), t.begin());
  fft->forward();
  const auto x = fft->spectrum();
  // A unit cosine splits between bin 5 and its mirror image, so bin 5 holds n/2: 128 for n = 256.
  if (std::fabs(x[5].real() - n / 2.0f) > 1e-2f * n || std::abs(x[6]) > 1e-3f * n) return false;
  fft->inverse();
  for (size_t i = 0; i < n; ++i) {
    if (std::fabs(t[i] / static_cast<float>(n) - input[i]) > 1e-5f) return false;
  }
  return true;
}

TEST(RealFft, IsUnnormalisedBothWays) {
  for (size_t n : {256u, 2048u, 8192u}) EXPECT_TRUE(round_trip_holds(n)) << n;
  EXPECT_FALSE(RealFft::make(0).ok());
  EXPECT_FALSE(RealFft::make(255).ok());
}

// Exports and the A/B excerpt plan transforms on their own threads.
TEST(RealFft, PlansSafelyOnManyThreadsAtOnce) {
  std::atomic<int> failures = 0;
  std::vector<std::thread> threads;
  for (int k = 0; k < 8; ++k) {
    threads.emplace_back([&failures, k] {
      for (int i = 0; i < 20; ++i) {
        // Starting from k, the threads plan different sizes, 256 to 8192, at the same time.
        if (!round_trip_holds(size_t{256} << ((k + i) % 6))) ++failures;
      }
    });
  }
  for (auto& t : threads) t.join();
  EXPECT_EQ(failures, 0);
}

}  // namespace
}  // namespace sonivera
