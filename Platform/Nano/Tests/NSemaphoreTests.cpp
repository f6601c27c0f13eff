/*
 * Checks NSemaphore counting, try and timed waits, and a wake-up from another thread.
 */
#include "NSemaphore.h"

#include <gtest/gtest.h>

#include <chrono>
#include <cmath>
#include <thread>

TEST(NSemaphore, CountsSignals)
{
    NSemaphore semaphore(1);
    EXPECT_TRUE(semaphore.Wait(kNTimeNone));
    // The initial count of 1 is used up, so a second try and TryWaitWeak both fail.
    EXPECT_FALSE(semaphore.Wait(kNTimeNone));
    EXPECT_FALSE(semaphore.TryWaitWeak());

    // Signal(3) raises the count to 3, and the next three waits of different kinds each take one.
    semaphore.Signal(3);
    EXPECT_EQ(semaphore.GetCount(), 3u);
    EXPECT_TRUE(semaphore.TryWaitWeak());
    EXPECT_TRUE(semaphore.Wait(0.0));
    EXPECT_TRUE(semaphore.Wait());
    EXPECT_FALSE(semaphore.Wait(kNTimeNone));
    EXPECT_FALSE(semaphore.Wait(std::nan(""))); // a nonsense limit is a single try, not a hang
    // Signal(0) leaves the count at 0.
    semaphore.Signal(0);
    EXPECT_EQ(semaphore.GetCount(), 0u);
}

TEST(NSemaphore, TimedWaitExpiresOrIsWokenFromAnotherThread)
{
    NSemaphore semaphore;
    auto start = std::chrono::steady_clock::now();
    EXPECT_FALSE(semaphore.Wait(0.05));
    EXPECT_GE(std::chrono::steady_clock::now() - start, std::chrono::milliseconds(45));

    NSemaphore ready;
    // The waker waits on ready before calling Signal(2), which is enough for both waits that
    // follow.
    std::thread waker(
        [&]
        {
            ready.Wait();
            semaphore.Signal(2);
        });
    ready.Signal();
    EXPECT_TRUE(semaphore.Wait(10.0));
    EXPECT_TRUE(semaphore.Wait());
    waker.join();
}
