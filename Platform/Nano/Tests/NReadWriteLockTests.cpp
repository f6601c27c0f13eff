/*
 * Tests NReadWriteLock and NSpinLock across threads. FromOtherThread runs an attempt on a fresh
 * thread and joins it, so a lock held by the test thread is seen as held by someone else. Shared
 * holders admit other readers but not writers, and an exclusive holder admits no one. A waiting
 * writer holds back new readers until its timed lock gives up. The lock also works with
 * std::unique_lock and std::shared_lock. NSpinLock refuses a second lock even from its owner.
 */
#include "NReadWriteLock.h"
#include "NSemaphore.h"
#include "NSpinLock.h"

#include <gtest/gtest.h>

#include <mutex>
#include <shared_mutex>
#include <thread>
#include <vector>

namespace
{
// Runs `attempt` on another thread and returns its result.
template <typename F> bool FromOtherThread(F attempt)
{
    // result is written on the new thread and read only after join returns.
    bool result = false;
    std::thread([&] { result = attempt(); }).join();
    return result;
}
} // namespace

TEST(NReadWriteLock, SharedHoldersExcludeWritersOnly)
{
    NReadWriteLock lock;
    ASSERT_TRUE(lock.LockShared(kNTimeNone));
    EXPECT_TRUE(FromOtherThread(
        [&]
        {
            bool ok = lock.LockShared(kNTimeNone);
            if (ok)
                lock.UnlockShared();
            return ok;
        }));
    // While a reader holds the lock, a writer must be refused both at once and after a 20 ms wait.
    EXPECT_FALSE(FromOtherThread([&] { return lock.Lock(kNTimeNone); }));
    EXPECT_FALSE(FromOtherThread([&] { return lock.Lock(0.02); }));
    lock.UnlockShared();

    // With the shared hold released, the test thread takes the exclusive lock at once, and other
    // threads are then refused both kinds.
    ASSERT_TRUE(lock.Lock(kNTimeNone));
    EXPECT_FALSE(FromOtherThread([&] { return lock.LockShared(kNTimeNone); }));
    EXPECT_FALSE(FromOtherThread([&] { return lock.Lock(0.02); }));
    lock.Unlock();
    // After Unlock, another thread gets the lock within its 1 second limit.
    EXPECT_TRUE(FromOtherThread(
        [&]
        {
            bool ok = lock.Lock(1.0);
            if (ok)
                lock.Unlock();
            return ok;
        }));
}

TEST(NReadWriteLock, WaitingWriterHoldsBackNewReadersUntilItGivesUp)
{
    NReadWriteLock lock;
    ASSERT_TRUE(lock.LockShared());

    NSemaphore writerDone;
    bool writerGot = true;
    std::thread writer(
        [&]
        {
            // Waits up to 0.3 seconds, but the main thread keeps its shared hold throughout, so
            // this lock must time out.
            writerGot = lock.Lock(0.3);
            writerDone.Signal();
        });
    // While the writer waits, a new reader is refused.
    bool refused = false;
    // Polls for up to about 200 ms, because the writer thread may not be waiting yet; a refused
    // try shows the writer is queued.
    for (int i = 0; i < 200 && !refused; ++i)
    {
        refused = !FromOtherThread(
            [&]
            {
                bool ok = lock.LockShared(kNTimeNone);
                if (ok)
                    lock.UnlockShared();
                return ok;
            });
        if (!refused)
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    EXPECT_TRUE(refused);

    writerDone.Wait();
    writer.join();
    // The main thread never released its shared hold, so the writer could not get in.
    EXPECT_FALSE(writerGot);
    // Once the writer gave up, readers are let in again.
    EXPECT_TRUE(FromOtherThread(
        [&]
        {
            bool ok = lock.LockShared(kNTimeNone);
            if (ok)
                lock.UnlockShared();
            return ok;
        }));
    lock.UnlockShared();
}

TEST(NReadWriteLock, WritersAndReadersStayConsistent)
{
    NReadWriteLock lock;
    int64_t a = 0, b = 0;
    bool torn = false;
    std::vector<std::thread> threads;
    for (int t = 0; t < 2; ++t)
        threads.emplace_back(
            [&]
            {
                for (int i = 0; i < 3000; ++i)
                {
                    // Writers bump a and b together under the exclusive lock, so a reader under
                    // the shared lock must always see them equal.
                    std::unique_lock hold(lock);
                    ++a;
                    ++b;
                }
            });
    for (int t = 0; t < 2; ++t)
        threads.emplace_back(
            [&]
            {
                for (int i = 0; i < 3000; ++i)
                {
                    std::shared_lock hold(lock);
                    if (a != b)
                        torn = true;
                }
            });
    for (auto& thread : threads)
        thread.join();
    EXPECT_FALSE(torn);
    // Two writers of 3000 increments each give 6000.
    EXPECT_EQ(a, 6000);
}

TEST(NSpinLock, ExcludesAndTries)
{
    NSpinLock lock;
    ASSERT_TRUE(lock.TryLock());
    EXPECT_TRUE(lock.IsLocked());
    // The same thread's second TryLock fails, unlike NMutex, which reenters.
    EXPECT_FALSE(lock.TryLock()); // not recursive
    lock.Unlock();

    int64_t counter = 0;
    std::vector<std::thread> threads;
    for (int t = 0; t < 4; ++t)
        threads.emplace_back(
            [&]
            {
                for (int i = 0; i < 5000; ++i)
                {
                    // std::lock_guard needs only lock and unlock members, which is all this loop
                    // uses.
                    std::lock_guard hold(lock);
                    ++counter;
                }
            });
    for (auto& thread : threads)
        thread.join();
    EXPECT_EQ(counter, 20000);
    EXPECT_FALSE(lock.IsLocked());
}
