/*
 * Exercises the two ends that make_channel returns: delivery order, what one end sees once the
 * other is gone, timed waiting, and several threads sending at once. A channel ends through
 * ownership: it counts as closed when no sender is left and the queued values have been taken, so
 * the tests use scopes and moves to choose when an end dies.
 */
#include "core/channel.h"

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <thread>
#include <vector>

namespace sonivera {
namespace {

using namespace std::chrono_literals;

TEST(Channel, DeliversInOrderAndTryRecvNeverBlocks) {
  auto [tx, rx] = make_channel<int>();
  EXPECT_FALSE(rx.try_recv().has_value());
  for (int i = 0; i < 5; ++i) EXPECT_TRUE(tx.send(i));
  for (int i = 0; i < 5; ++i) EXPECT_EQ(rx.try_recv(), i);
  EXPECT_FALSE(rx.try_recv().has_value());
  EXPECT_FALSE(rx.closed());
}

TEST(Channel, SendFailsOnceTheReceiverIsGone) {
  auto tx = [] {
    auto [tx, rx] = make_channel<std::shared_ptr<int>>();
    auto value = std::make_shared<int>(1);
    EXPECT_TRUE(tx.send(value));
    EXPECT_FALSE(tx.receiver_gone());
    // A structured binding is not moved implicitly on return, so without std::move this would be a
    // copy. The receiver dies with the lambda, its first value still undelivered.
    return std::move(tx);
  }();
  EXPECT_TRUE(tx.receiver_gone());
  auto value = std::make_shared<int>(2);
  EXPECT_FALSE(tx.send(value));
  // The refused value and the undelivered one are dropped, not kept alive.
  EXPECT_EQ(value.use_count(), 1);
}

TEST(Channel, ReceiverSeesTheEndAfterTheLastSenderIsDropped) {
  auto [tx, rx] = make_channel<std::string>();
  {
    Sender<std::string> second = tx;
    second.send("from a copy");
  }
  {
    auto gone = std::move(tx);
    gone.send("last");
  }
  EXPECT_FALSE(rx.closed());  // values are still waiting
  EXPECT_EQ(rx.recv(), "from a copy");
  EXPECT_EQ(rx.recv(), "last");
  EXPECT_TRUE(rx.closed());
  EXPECT_FALSE(rx.recv().has_value());  // returns at once instead of blocking
}

TEST(Channel, TimedReceiveWaitsForALateValueAndTimesOutOtherwise) {
  auto [tx, rx] = make_channel<int>();
  EXPECT_FALSE(rx.recv_for(10ms).has_value());
  std::thread late([tx = tx] {
    std::this_thread::sleep_for(20ms);
    tx.send(7);
  });
  EXPECT_EQ(rx.recv_for(10s), 7);
  late.join();
}

TEST(Channel, ManyProducersLoseNothing) {
  auto [tx, rx] = make_channel<int>();
  constexpr int kThreads = 4, kEach = 2000;
  std::vector<std::thread> producers;
  for (int t = 0; t < kThreads; ++t) {
    producers.emplace_back([tx = tx, t] {
      for (int i = 0; i < kEach; ++i) tx.send(t * kEach + i);
    });
  }
  { auto drop = std::move(tx); }
  std::vector<int> last(kThreads, -1);
  int count = 0;
  // The original sender must be gone by now, or recv would wait for ever once the producers
  // finish. Division recovers the producer: 4001 / 2000 is 2.
  while (auto v = rx.recv()) {
    int t = *v / kEach;
    EXPECT_GT(*v, last[t]) << "values of one producer arrive in its order";
    last[t] = *v;
    ++count;
  }
  for (auto& p : producers) p.join();
  EXPECT_EQ(count, kThreads * kEach);
}

}  // namespace
}  // namespace sonivera
