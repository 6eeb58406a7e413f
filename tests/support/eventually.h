// Waiting for another thread or process to get somewhere: a poll of the
// condition, never a fixed sleep, given up after 20 s (or the limit given,
// for a whole program starting) so that a fault fails the test instead of
// hanging it.
#pragma once

#include <chrono>
#include <thread>

namespace sonivera::testing {

template <class F>
bool eventually(F done, std::chrono::seconds limit = std::chrono::seconds(20)) {
  const auto deadline = std::chrono::steady_clock::now() + limit;
  while (!done()) {
    if (std::chrono::steady_clock::now() > deadline) return false;
    std::this_thread::sleep_for(std::chrono::milliseconds(1));
  }
  return true;
}

}  // namespace sonivera::testing
