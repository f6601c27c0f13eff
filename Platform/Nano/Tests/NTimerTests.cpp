/*
 * Tests NTimer with an NMainLoopThread serving the main run loop: callbacks run on the main
 * thread, a one-shot timer leaves the set after firing, and repeating timers stop when removed,
 * when they remove themselves, or when their NTimer is destroyed. Flush is called before counters
 * are read so already queued main-loop work has finished.
 */
#include "NSemaphore.h"
#include "NTimer.h"
#include "Testing/NMainLoopThread.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <thread>

TEST(NTimer, OneShotLeavesTheSetAfterRunning)
{
    NMainLoopThread mainLoop;
    NTimer timers;
    NSemaphore fired;
    std::atomic<bool> onMain{false};
    NTimerID id = timers.AddTimer(
        [&]
        {
            onMain = NThread::IsMain();
            fired.Signal();
        },
        0.01);
    ASSERT_NE(id, kNTimerNone);
    EXPECT_TRUE(timers.HasTimer(id));
    ASSERT_TRUE(fired.Wait(5.0));
    mainLoop.Flush();
    EXPECT_TRUE(onMain);
    EXPECT_FALSE(timers.HasTimer(id));
    // An empty function is refused with kNTimerNone.
    EXPECT_EQ(timers.AddTimer(std::function<void()>()), kNTimerNone);
}

TEST(NTimer, RepeatingTimersStopWhenRemovedOrWhenTheSetGoes)
{
    NMainLoopThread mainLoop;
    std::atomic<int> a{0}, b{0}, self{0};
    NSemaphore started;
    {
        NTimer timers;
        NTimerID idA = timers.AddTimer(
            [&]
            {
                ++a;
                started.Signal();
            },
            0.0, 0.002);
        timers.AddTimer([&] { ++b; }, 0.0, 0.002);
        NTimerID idSelf = kNTimerNone;
        // The self-removing timer is added on the main thread through RunSync; since its callback
        // also runs on the main thread, idSelf is assigned before the first firing, and it removes
        // itself on the second.
        mainLoop.RunSync(
            [&]
            {
                idSelf = timers.AddTimer(
                    [&]
                    {
                        if (++self == 2)
                            timers.RemoveTimer(idSelf);
                    },
                    0.0, 0.002);
            });
        ASSERT_TRUE(started.Wait(5.0));
        // Two waits mean timer a fired at least twice.
        ASSERT_TRUE(started.Wait(5.0));

        timers.RemoveTimer(idA);
        EXPECT_FALSE(timers.HasTimer(idA));
        mainLoop.Flush();
        const int aStopped = a;
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
        mainLoop.Flush();
        EXPECT_EQ(a, aStopped);
        EXPECT_EQ(self, 2);
        // Only the timer counting b is left, after a was removed and the other removed itself.
        EXPECT_EQ(timers.GetTimerCount(), 1u);
    }
    mainLoop.Flush();
    const int bStopped = b;
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
    mainLoop.Flush();
    EXPECT_EQ(b, bStopped);
    size_t left = 0;
    mainLoop.RunSync([&] { left = NRunLoop::GetMain()->GetFunctionCount(); });
    // Once the NTimer is destroyed no timer work remains on the main run loop; the single function
    // counted is the RunSync lambda doing the counting.
    EXPECT_EQ(left, 1u); // only the function asking
}
