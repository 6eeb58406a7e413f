// Waiting for another thread or process to get somewhere: a poll of the
// condition, never a fixed sleep, given up after 20 s (or the limit given,
// for a whole program starting) so that a fault fails the test instead of
// hanging it.
#pragma once

#include <chrono>
#include <thread>

namespace sonivera::testing {

// `between` runs between two looks (a short sleep, or a turn of a window's
// loop when the answer comes through it).
template <class F, class Between>
bool eventually(F done, Between between, std::chrono::seconds limit = std::chrono::seconds(20)) {
  const auto deadline = std::chrono::steady_clock::now() + limit;
  while (!done()) {
    if (std::chrono::steady_clock::now() > deadline) return false;
    between();
  }
  return true;
}

template <class F>
bool eventually(F done, std::chrono::seconds limit = std::chrono::seconds(20)) {
  return eventually(done, [] { std::this_thread::sleep_for(std::chrono::milliseconds(1)); }, limit);
}

}  // namespace sonivera::testing
