#include "ui/async_lock.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "ui/runtime.h"
#include "ui/test_host.h"

namespace {

using namespace ui;
using namespace std::chrono_literals;

// Takes the lock, holds it across a 10 ms sleep, and logs both ends.
Task<void> hold_for_a_while(AsyncLock* lock, std::vector<std::string>* log, std::string name) {
  AsyncLock::Guard held = co_await lock->lock();
  log->push_back(name + " in");
  co_await sleep_for(10ms);
  log->push_back(name + " out");
}

TEST(AsyncLock, HoldersTakeTurnsAcrossAwaitsInTheOrderTheyAsked) {
  TestHost host;
  AsyncLock lock;
  std::vector<std::string> log;
  spawn(hold_for_a_while(&lock, &log, "a"));
  spawn(hold_for_a_while(&lock, &log, "b"));
  spawn(hold_for_a_while(&lock, &log, "c"));
  host.settle();
  EXPECT_EQ(log, (std::vector<std::string>{"a in"}));
  host.advance(30ms);
  EXPECT_EQ(log, (std::vector<std::string>{"a in", "a out", "b in", "b out", "c in", "c out"}));
  EXPECT_FALSE(lock.locked());
}

TEST(AsyncLock, CancellingAWaiterOrTheHolderPassesTheLockOn) {
  TestHost host;
  AsyncLock lock;
  std::vector<std::string> log;
  TaskId a = spawn(hold_for_a_while(&lock, &log, "a"));
  TaskId b = spawn(hold_for_a_while(&lock, &log, "b"));
  spawn(hold_for_a_while(&lock, &log, "c"));
  host.settle();
  cancel(b);  // waiting: it leaves the queue
  cancel(a);  // holding: its guard goes with its frame
  host.settle();
  EXPECT_EQ(log, (std::vector<std::string>{"a in", "c in"}));
  host.advance(10ms);
  EXPECT_FALSE(lock.locked());
}

// Releases the lock and at once cancels the task it was handed to, before
// that task could run.
Task<void> release_then_cancel(AsyncLock* lock, const TaskId* next) {
  {
    AsyncLock::Guard held = co_await lock->lock();
    co_await sleep_for(10ms);
  }
  cancel(*next);
}

TEST(AsyncLock, ALockHandedToACancelledTaskGoesToTheNextOne) {
  TestHost host;
  AsyncLock lock;
  std::vector<std::string> log;
  TaskId skipped = 0;
  spawn(release_then_cancel(&lock, &skipped));
  skipped = spawn(hold_for_a_while(&lock, &log, "skipped"));
  spawn(hold_for_a_while(&lock, &log, "next"));
  host.advance(20ms);
  EXPECT_EQ(log, (std::vector<std::string>{"next in", "next out"}));
  EXPECT_FALSE(lock.locked());
}

}  // namespace
