/*
 * Runs coroutine tasks under a TestHost and checks when their timers fire, how cancelling or
 * unmounting ends them, and on which thread results and posts arrive. A test spawns or mounts a
 * task that reports through pointers or globals, moves virtual time with advance or drains work
 * with settle, then compares what was recorded. Signals and plain results are declared before the
 * host, so they outlive the tasks that write to them.
 */
#include "ui/task.h"

#include <gtest/gtest.h>

#include <atomic>
#include <thread>
#include <vector>

#include "ui/runtime.h"
#include "ui/test_host.h"

namespace {

using namespace ui;
using namespace std::chrono_literals;

// ---- Timers on virtual time ---------------------------------------------------------

// A loop that waits 16 ms after each pass, like the window's tick.
Task<void> tick_loop(VirtualClock* clock, std::vector<Duration>* passes, TimePoint start) {
  for (;;) {
    co_await sleep_for(16ms);
    passes->push_back(ui::now() - start);
    // Comes after the stamp and before the next sleep, so the next deadline counts from the end of
    // the pass: 16, then 16 + 5 + 16 = 37.
    clock->advance(5ms);  // the pass itself takes 5 ms
  }
}

TEST(Timers, ALoopWhosePassTakesFiveMillisecondsRunsEveryTwentyOne) {
  TestHost host;
  std::vector<Duration> passes;
  spawn(tick_loop(&host.clock(), &passes, host.clock().now()));
  host.advance(100ms);
  // The fifth pass falls exactly on the end of the advance, so a deadline equal to the target time
  // must still fire.
  std::vector<Duration> want = {16ms, 37ms, 58ms, 79ms, 100ms};
  EXPECT_EQ(passes, want);
}

Task<void> sleeper(std::vector<int>* order, int id, Duration d) {
  co_await sleep_for(d);
  order->push_back(id);
}

TEST(Timers, FireInDeadlineOrderAndNotBefore) {
  TestHost host;
  std::vector<int> order;
  // Spawned out of deadline order, so running them in spawn order would fail the test.
  spawn(sleeper(&order, 3, 3s));
  spawn(sleeper(&order, 1, 800ms));
  spawn(sleeper(&order, 2, 1500ms));
  host.advance(799ms);
  EXPECT_TRUE(order.empty());
  host.advance(1ms);
  EXPECT_EQ(order, (std::vector<int>{1}));
  host.advance(10s);
  EXPECT_EQ(order, (std::vector<int>{1, 2, 3}));
}

// ---- Tasks owned by components ----------------------------------------------------------

// Marks when the coroutine frame holding it is destroyed.
struct FrameGuard {
  bool* destroyed;
  ~FrameGuard() { *destroyed = true; }
};

Task<void> counting(int* count, bool* destroyed) {
  // Lives in the coroutine frame. The loop below never ends, so the flag can be set only by
  // destroying the suspended frame.
  FrameGuard guard{destroyed};
  for (;;) {
    co_await sleep_for(1s);
    ++*count;
  }
}

int g_count = 0;
bool g_destroyed = false;

Node Counting() {
  // Components here take no arguments, so the task counts through globals, which the test resets
  // before mounting.
  use_task([] { return counting(&g_count, &g_destroyed); });
  return span();
}

Signal<bool>* g_mounted = nullptr;

Node Holder() { return div().children(g_mounted->read() ? std::optional<Node>(component(Counting)) : std::nullopt); }

TEST(Tasks, UnmountingCancelsTheComponentsTasks) {
  Signal<bool> mounted(true);
  g_mounted = &mounted;
  g_count = 0;
  g_destroyed = false;
  TestHost host;
  host.mount(component(Holder));
  // Ticks fall at 1, 2 and 3 s, which leaves the task halfway to its fourth when it is unmounted.
  host.advance(3500ms);
  EXPECT_EQ(g_count, 3);
  mounted.set(false);
  host.settle();
  EXPECT_TRUE(g_destroyed) << "the frame is destroyed where it waits";
  host.advance(10s);
  EXPECT_EQ(g_count, 3);
  g_mounted = nullptr;
}

Task<int> add_later(int a, int b) {
  co_await sleep_for(10ms);
  co_return a + b;
}

Task<void> outer(int* out) {
  int x = co_await add_later(1, 2);
  int y = co_await add_later(x, 10);
  *out = y;
}

TEST(Tasks, NestedTasksReturnValues) {
  TestHost host;
  int out = 0;
  spawn(outer(&out));
  // The two 10 ms sleeps run one after the other: at 15 ms only x = 3 is known, and at 25 ms y = 3
  // + 10 = 13 has been written.
  host.advance(15ms);
  EXPECT_EQ(out, 0);
  host.advance(10ms);
  EXPECT_EQ(out, 13);
}

TEST(Tasks, CancelStopsASpawnedTask) {
  TestHost host;
  int count = 0;
  bool destroyed = false;
  TaskId id = spawn(counting(&count, &destroyed));
  host.advance(2s);
  cancel(id);
  host.advance(5s);
  EXPECT_EQ(count, 2);
  EXPECT_TRUE(destroyed);
}

// ---- Blocking work and posts from other threads ---------------------------------------------

Task<void> blocking_job(std::thread::id* ran_on, std::thread::id* resumed_on, int* result) {
  *result = co_await blocking([ran_on] {
    *ran_on = std::this_thread::get_id();
    return 41 + 1;
  });
  *resumed_on = std::this_thread::get_id();
}

TEST(Blocking, RunsOnThePoolAndResultsComeBackOnTheMainThread) {
  TestHost host;
  std::thread::id ran_on, resumed_on;
  int result = 0;
  spawn(blocking_job(&ran_on, &resumed_on, &result));
  host.settle();
  EXPECT_EQ(result, 42);
  EXPECT_NE(ran_on, std::this_thread::get_id());
  EXPECT_EQ(resumed_on, std::this_thread::get_id());
}

Task<void> wait_for_release(std::atomic<bool>* release, bool* resumed) {
  co_await blocking([release] {
    while (!release->load()) std::this_thread::sleep_for(1ms);
    return true;
  });
  *resumed = true;
}

TEST(Blocking, ACancelledTaskNeverSeesTheResult) {
  TestHost host;
  std::atomic<bool> release = false;
  bool resumed = false;
  TaskId id = spawn(wait_for_release(&release, &resumed));
  host.runtime().pump();
  cancel(id);
  // Set after the cancel, so the job cannot finish while its task is still alive, and before
  // settle, because the job loops until it sees the flag.
  release = true;
  host.settle();
  EXPECT_FALSE(resumed);
}

TEST(Poster, WorkersPostJobsThatRunOnTheMainThread) {
  TestHost host;
  Poster p = poster();
  std::vector<int> got;
  std::vector<std::thread> workers;
  // Workers only post. The vector is touched by the posted jobs alone, which run on the main
  // thread, so it needs no mutex.
  for (int i = 0; i < 4; ++i)
    workers.emplace_back([p, i, &got] { p.post([i, &got] { got.push_back(i); }); });
  for (auto& w : workers) w.join();
  host.settle();
  // The threads may post in any order, so only the set of values is checked.
  std::sort(got.begin(), got.end());
  EXPECT_EQ(got, (std::vector<int>{0, 1, 2, 3}));
}

TEST(Poster, PostingAfterTheRuntimeIsGoneIsDropped) {
  Poster p;
  {
    TestHost host;
    p = poster();
  }
  EXPECT_FALSE(p.post([] {}));
}

}  // namespace
