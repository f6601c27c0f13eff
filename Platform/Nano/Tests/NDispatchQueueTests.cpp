/*
 * Checks NDispatchQueue as a serial queue. Asynchronous blocks run in the order they were sent, on
 * one thread that is not the caller's. A synchronous dispatch waits until every earlier block has
 * run. A synchronous dispatch made from the queue's own thread runs at once instead of waiting,
 * and an exception thrown inside a synchronous block reaches the caller.
 */
#include "NDispatchQueue.h"

#include <gtest/gtest.h>

#include <atomic>
#include <stdexcept>
#include <thread>
#include <vector>

TEST(NDispatchQueue, BlocksRunInOrderOnOneThreadAndSyncWaits)
{
    NDispatchQueue queue("test.queue");
    std::vector<int> order;
    std::thread::id first;
    for (int i = 0; i < 50; ++i)
        queue.DispatchAsync(
            [&, i]
            {
                if (i == 0)
                    first = std::this_thread::get_id();
                EXPECT_EQ(std::this_thread::get_id(), first);
                EXPECT_TRUE(queue.IsCurrent());
                order.push_back(i);
            });
    // The synchronous block is queued behind the 50 asynchronous ones, so once it returns order
    // holds 0 through 50.
    queue.DispatchSync([&] { order.push_back(50); });
    ASSERT_EQ(order.size(), 51u);
    for (int i = 0; i <= 50; ++i)
        EXPECT_EQ(order[size_t(i)], i);
    EXPECT_NE(first, std::this_thread::get_id());
    EXPECT_FALSE(queue.IsCurrent());
}

TEST(NDispatchQueue, SyncFromInsideTheQueueRunsAtOnceAndExceptionsReachTheCaller)
{
    NDispatchQueue queue;
    int inner = 0;
    queue.DispatchSync([&] { queue.DispatchSync([&] { inner = 1; }); });
    EXPECT_EQ(inner, 1);
    EXPECT_THROW(queue.DispatchSync([] { throw std::runtime_error("x"); }), std::runtime_error);

    // Callers on several threads are served one at a time.
    std::atomic<int> running{0};
    int total = 0;
    std::vector<std::thread> threads;
    for (int t = 0; t < 4; ++t)
        threads.emplace_back(
            [&]
            {
                for (int i = 0; i < 100; ++i)
                    queue.DispatchSync(
                        [&]
                        {
                            // fetch_add returns the previous count, which must be 0 if no other
                            // block is running at the same moment.
                            EXPECT_EQ(running.fetch_add(1), 0);
                            ++total;
                            running.fetch_sub(1);
                        });
            });
    for (std::thread& thread : threads)
        thread.join();
    EXPECT_EQ(total, 400);
}
