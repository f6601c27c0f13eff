/*
 * Tests NMutex from several threads. A Holder keeps the mutex locked on a second thread, so that
 * try-locks and timed locks from the test thread can be seen to fail. The owner can lock again and
 * must unlock as many times. Four threads incrementing a counter under StNMutex lose no updates,
 * both with and without spinning.
 */
#include "NMutex.h"
#include "NSemaphore.h"

#include <gtest/gtest.h>

#include <chrono>
#include <thread>
#include <vector>

namespace
{
// Holds `mutex` on a thread of its own until released.
class Holder
{
  public:
    // The thread locks, signals mHeld, then waits on mRelease. The constructor waits on mHeld, so
    // it returns only once the mutex is held. mThread is declared after both semaphores, so they
    // exist before the thread touches them.
    explicit Holder(NMutex& mutex)
        : mThread(
              [&]
              {
                  mutex.Lock();
                  mHeld.Signal();
                  mRelease.Wait();
                  mutex.Unlock();
              })
    {
        mHeld.Wait();
    }
    ~Holder()
    {
        Release();
        mThread.join();
    }
    // mReleased makes a second call, such as the destructor's after an explicit Release, do
    // nothing, so mRelease is signalled only once.
    void Release()
    {
        if (!mReleased)
            mRelease.Signal();
        mReleased = true;
    }

  private:
    NSemaphore mHeld, mRelease;
    bool mReleased = false;
    std::thread mThread;
};
} // namespace

TEST(NMutex, TryFailsAtOnceWhileAnotherThreadHolds)
{
    NMutex mutex(3000);
    Holder holder(mutex);
    EXPECT_TRUE(mutex.IsLocked());
    EXPECT_FALSE(mutex.IsOwnedByCurrentThread());

    auto start = std::chrono::steady_clock::now();
    // kNTimeNone makes a single attempt, so the failure must come well inside 50 ms.
    EXPECT_FALSE(mutex.Lock(kNTimeNone));
    EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::milliseconds(50));

    // A timed attempt gives up after its limit.
    start = std::chrono::steady_clock::now();
    EXPECT_FALSE(mutex.Lock(0.05));
    EXPECT_GE(std::chrono::steady_clock::now() - start, std::chrono::milliseconds(45));

    // Once the holder thread unlocks, a lock with a 5 second limit must succeed.
    holder.Release();
    EXPECT_TRUE(mutex.Lock(5.0));
    mutex.Unlock();
}

TEST(NMutex, OwnerReentersAndReleasesLevelByLevel)
{
    NMutex mutex;
    ASSERT_TRUE(mutex.Lock());
    // Each successful Lock by the owner adds a level, so three levels are now held and need three
    // Unlocks.
    ASSERT_TRUE(mutex.Lock(kNTimeNone));
    ASSERT_TRUE(mutex.Lock(1.0));
    EXPECT_TRUE(mutex.IsOwnedByCurrentThread());

    // The attempt runs on a new thread, because the owning thread would simply reenter.
    auto tryFromOtherThread = [&]
    {
        bool got = true;
        std::thread(
            [&]
            {
                got = mutex.Lock(kNTimeNone);
                if (got)
                    mutex.Unlock();
            })
            .join();
        return got;
    };
    mutex.Unlock();
    mutex.Unlock();
    EXPECT_FALSE(tryFromOtherThread()); // still held one level deep
    mutex.Unlock();
    EXPECT_FALSE(mutex.IsLocked());
    EXPECT_TRUE(tryFromOtherThread());
}

TEST(NMutex, ExcludesConcurrentWriters)
{
    // Runs once with no spinning and once with 3000 spins, so both ways of waiting are exercised.
    for (uint32_t spins : {0u, 3000u})
    {
        NMutex mutex(spins);
        int64_t counter = 0;
        std::vector<std::thread> threads;
        for (int t = 0; t < 4; ++t)
            threads.emplace_back(
                [&]
                {
                    for (int i = 0; i < 5000; ++i)
                    {
                        StNMutex hold(mutex);
                        ++counter;
                    }
                });
        for (auto& thread : threads)
            thread.join();
        // 4 threads times 5000 increments gives 20000 only if no increment was lost.
        EXPECT_EQ(counter, 20000) << "spin count " << spins;
    }
}
