// The blocking queue: order, waking a waiting consumer, close ending every wait, timed pop,
// a refused push leaving the item with the caller, and back-pressure when bounded.
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <future>
#include <memory>
#include <thread>
#include <vector>

#include "core/blocking_queue.h"

using namespace std::chrono_literals;

// Drives push, the three ways to pop, and close on a fresh queue per test. Calls expected to block
// run on std::async threads and are watched through their futures: a 50ms wait that times out
// shows the call is blocked, and a 5s wait that must end in ready shows it was released. Closing
// refuses later pushes but leaves queued items to be popped.
TEST(BlockingQueue, PopsInPushOrderAndDrainsAfterClose) {
    blocking_queue<int> queue;
    for (int i = 1; i <= 3; ++i) EXPECT_TRUE(queue.push(i));
    queue.close();
    EXPECT_FALSE(queue.push(4));
    EXPECT_EQ(queue.pop(), 1);
    EXPECT_EQ(queue.pop_for(1ms), 2);
    EXPECT_EQ(queue.try_pop(), 3);
    EXPECT_EQ(queue.pop(), std::nullopt);  // closed and empty: returns at once
}

TEST(BlockingQueue, WaitingConsumerWakesOnPushAndOnClose) {
    blocking_queue<int> queue;
    // std::launch::async forces a real thread; a deferred call would run only inside get() and
    // never show up as waiting.
    auto first = std::async(std::launch::async, [&] { return queue.pop(); });
    auto second = std::async(std::launch::async, [&] { return queue.pop(); });
    EXPECT_EQ(first.wait_for(50ms), std::future_status::timeout);
    queue.push(7);
    // One waiter gets the item, the other is still waiting until close ends its wait.
    std::future<std::optional<int>>* waiting = nullptr;
    std::optional<int> got;
    // Either consumer may win the item, so both futures are polled in turn. A future can be read
    // only once, so waiting points at the one whose get() is still unused.
    for (;;) {
        if (first.wait_for(10ms) == std::future_status::ready) { got = first.get(); waiting = &second; break; }
        if (second.wait_for(10ms) == std::future_status::ready) { got = second.get(); waiting = &first; break; }
    }
    EXPECT_EQ(got, 7);
    EXPECT_EQ(waiting->wait_for(50ms), std::future_status::timeout);
    queue.close();
    ASSERT_EQ(waiting->wait_for(5s), std::future_status::ready);
    EXPECT_EQ(waiting->get(), std::nullopt);
}

TEST(BlockingQueue, TimedPopGivesUpWithoutClosing) {
    blocking_queue<int> queue;
    EXPECT_EQ(queue.pop_for(20ms), std::nullopt);
    EXPECT_FALSE(queue.closed());
    EXPECT_TRUE(queue.push(1));
    EXPECT_EQ(queue.pop_for(0ms), 1);
}

TEST(BlockingQueue, RefusedPushKeepsTheOwningPointerWithTheCaller) {
    blocking_queue<std::unique_ptr<int>> queue;
    queue.close();
    auto item = std::make_unique<int>(5);
    EXPECT_FALSE(queue.push(std::move(item)));
    // std::move is only a cast: item stays non-null because a refused push does not move from it.
    ASSERT_NE(item, nullptr);
    EXPECT_EQ(*item, 5);
}

TEST(BlockingQueue, BoundedPushWaitsForRoomAndCloseReleasesIt) {
    blocking_queue<int> queue(1);
    EXPECT_TRUE(queue.push(1));
    auto blocked = std::async(std::launch::async, [&] { return queue.push(2); });
    EXPECT_EQ(blocked.wait_for(50ms), std::future_status::timeout);
    EXPECT_EQ(queue.pop(), 1);
    ASSERT_EQ(blocked.wait_for(5s), std::future_status::ready);
    EXPECT_TRUE(blocked.get());
    EXPECT_EQ(queue.size(), 1u);

    // Item 2 still fills the single slot, so this push blocks too.
    auto refused = std::async(std::launch::async, [&] { return queue.push(3); });
    EXPECT_EQ(refused.wait_for(50ms), std::future_status::timeout);
    queue.close();
    ASSERT_EQ(refused.wait_for(5s), std::future_status::ready);
    EXPECT_FALSE(refused.get());
}

TEST(BlockingQueue, ManyProducersAndConsumersLoseAndRepeatNothing) {
    blocking_queue<int> queue(8);
    constexpr int producers = 4, per_producer = 2000;
    // One counter per value: producer p pushes p * 2000 to p * 2000 + 1999, so the ranges cover 0
    // to 7999 without overlap.
    std::vector<std::atomic<int>> seen(producers * per_producer);
    std::vector<std::thread> consumers;
    for (int c = 0; c < 3; ++c)
        consumers.emplace_back([&] {
            while (auto item = queue.pop()) seen[*item].fetch_add(1);
        });
    std::vector<std::thread> feeders;
    for (int p = 0; p < producers; ++p)
        feeders.emplace_back([&, p] {
            for (int i = 0; i < per_producer; ++i) queue.push(p * per_producer + i);
        });
    for (auto& f : feeders) f.join();
    // Closing before the feeders are joined would refuse their remaining pushes. After it the
    // consumers drain what is left and leave their loops on nullopt.
    queue.close();
    for (auto& c : consumers) c.join();
    for (size_t i = 0; i < seen.size(); ++i) ASSERT_EQ(seen[i].load(), 1) << "item " << i;
}
