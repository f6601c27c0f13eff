/*
 * Exercises the emulated Win32 synchronization primitives: critical sections, slim reader/writer
 * locks, condition variables and interlocked singly linked lists. Tests read the structures'
 * public fields (LockCount, RecursionCount, OwningThread, SpinCount) to check the bookkeeping the
 * emulation keeps in the Win32 layout. Short multi-thread loops check that exclusion and wake
 * order hold under contention. SRW locks and condition variables start from their static
 * initializers, and the tests release them with BrixwinFreeSRWLock and
 * BrixwinFreeConditionVariable after their last use.
 */
#include "Threads/CHThread.h"

#include <gtest/gtest.h>

#include <atomic>
#include <pthread.h>
#include <thread>
#include <vector>

TEST(CriticalSections, RecursiveCountsAndOwner)
{
    CRITICAL_SECTION cs;
    InitializeCriticalSection(&cs);
    // An unowned section reads LockCount -1 and RecursionCount 0. An enter plus a nested try-enter
    // by the owner bring them to 1 and 2, so LockCount runs one below the number of enters.
    EXPECT_EQ(cs.LockCount, -1);
    EXPECT_EQ(cs.RecursionCount, 0);
    EnterCriticalSection(&cs);
    EXPECT_TRUE(TryEnterCriticalSection(&cs));
    EXPECT_EQ(cs.LockCount, 1);
    EXPECT_EQ(cs.RecursionCount, 2);
    // By default OwningThread holds the owner's pthread handle.
    EXPECT_EQ(cs.OwningThread, reinterpret_cast<HANDLE>(pthread_self()));
    BOOL other = TRUE;
    // A try from another thread fails without blocking and leaves the owner's recursion count
    // unchanged.
    std::thread([&] { other = TryEnterCriticalSection(&cs); }).join();
    EXPECT_FALSE(other);
    EXPECT_EQ(cs.RecursionCount, 2);
    LeaveCriticalSection(&cs);
    LeaveCriticalSection(&cs);
    // Only the second leave gives up ownership and clears the owner.
    EXPECT_EQ(cs.OwningThread, nullptr);

    const bool on = true;
    const bool off = false;
    // The switch takes a pointer to the new setting. While it is on, OwningThread records the
    // Win32 thread ID; the test switches it off again so later tests see the default.
    EXPECT_TRUE(BrixwinThread_UseWinThreadIDInCriticalSections(&on));
    EnterCriticalSection(&cs);
    EXPECT_EQ(cs.OwningThread, reinterpret_cast<HANDLE>(uintptr_t(GetCurrentThreadId())));
    LeaveCriticalSection(&cs);
    BrixwinThread_UseWinThreadIDInCriticalSections(&off);
    DeleteCriticalSection(&cs);
    EXPECT_EQ(cs.LockSemaphore, nullptr);

    // The top bit of the argument is dropped: 0x80000FA0 stores 0xFA0. SetCriticalSectionSpinCount
    // returns that previous count.
    EXPECT_TRUE(InitializeCriticalSectionAndSpinCount(&cs, 0x80000FA0));
    EXPECT_EQ(cs.SpinCount, 0xFA0u);
    EXPECT_EQ(SetCriticalSectionSpinCount(&cs, 10), 0xFA0u);
    DeleteCriticalSection(&cs);
}

TEST(CriticalSections, StressKeepsTheCount)
{
    CRITICAL_SECTION cs;
    InitializeCriticalSectionAndSpinCount(&cs, 100);
    constexpr int kThreads = 6;
    constexpr int kIterations = 20000;
    long counter = 0;
    std::vector<std::thread> threads;
    for (int t = 0; t < kThreads; ++t)
        threads.emplace_back([&] {
            for (int i = 0; i < kIterations; ++i)
            {
                // Each iteration enters twice, so the recursive path runs under contention. 6 ×
                // 20000 = 120000 increments must all survive, and the section must end back at -1
                // and 0.
                EnterCriticalSection(&cs);
                EnterCriticalSection(&cs);
                ++counter;
                LeaveCriticalSection(&cs);
                LeaveCriticalSection(&cs);
            }
        });
    for (auto& thread : threads)
        thread.join();
    EXPECT_EQ(counter, long(kThreads) * kIterations);
    EXPECT_EQ(cs.LockCount, -1);
    EXPECT_EQ(cs.RecursionCount, 0);
    DeleteCriticalSection(&cs);
}

TEST(SRWLocks, ManyReadersOneWriterAndZeroFilledWorks)
{
    SRWLOCK lock = SRWLOCK_INIT;
    // While this thread holds the lock shared, another thread can take a second shared hold but
    // not an exclusive one. The try calls return at once instead of waiting.
    AcquireSRWLockShared(&lock);
    BOOLEAN shared = FALSE;
    BOOLEAN exclusive = TRUE;
    std::thread([&] {
        shared = TryAcquireSRWLockShared(&lock);
        if (shared)
            ReleaseSRWLockShared(&lock);
        exclusive = TryAcquireSRWLockExclusive(&lock);
    }).join();
    EXPECT_TRUE(shared);
    EXPECT_FALSE(exclusive);
    ReleaseSRWLockShared(&lock);
    BrixwinFreeSRWLock(&lock);

    // Two threads racing to install the lock end up on the same one, and the writer excludes everyone.
    SRWLOCK raced = SRWLOCK_INIT;
    long value = 0;
    std::vector<std::thread> threads;
    for (int t = 0; t < 4; ++t)
        threads.emplace_back([&] {
            for (int i = 0; i < 5000; ++i)
            {
                AcquireSRWLockExclusive(&raced);
                ++value;
                ReleaseSRWLockExclusive(&raced);
            }
        });
    for (auto& thread : threads)
        thread.join();
    // The 4 × 5000 = 20000 increments survive only if every thread installed and used one and the
    // same lock.
    EXPECT_EQ(value, 20000);
    BrixwinFreeSRWLock(&raced);
}

TEST(ConditionVariables, WakesAreFirstComeFirstServed)
{
    CONDITION_VARIABLE cv = CONDITION_VARIABLE_INIT;
    CRITICAL_SECTION cs;
    InitializeCriticalSection(&cs);
    std::vector<int> order;
    int sleeping = 0;
    // The count is raised while the section is held, and SleepConditionVariableCS releases the
    // section only as the sleeper goes to sleep. So once waitForSleepers sees n, that sleeper is
    // already waiting, which fixes the order 1 then 2.
    auto sleeper = [&](int name) {
        EnterCriticalSection(&cs);
        ++sleeping;
        EXPECT_TRUE(SleepConditionVariableCS(&cv, &cs, INFINITE));
        order.push_back(name);
        LeaveCriticalSection(&cs);
    };
    auto waitForSleepers = [&](int n) {
        for (;;)
        {
            EnterCriticalSection(&cs);
            const bool ready = sleeping == n;
            LeaveCriticalSection(&cs);
            if (ready)
                return;
            std::this_thread::yield();
        }
    };
    std::thread first(sleeper, 1);
    waitForSleepers(1);
    std::thread second(sleeper, 2);
    waitForSleepers(2);
    // A single wake must release sleeper 1. The loop waits until it has recorded itself before
    // waking the rest, so the order can only read 1, 2 if wakes are served first come, first
    // served.
    WakeConditionVariable(&cv);
    while (true)
    {
        EnterCriticalSection(&cs);
        const bool woken = !order.empty();
        LeaveCriticalSection(&cs);
        if (woken)
            break;
        std::this_thread::yield();
    }
    WakeAllConditionVariable(&cv);
    first.join();
    second.join();
    EXPECT_EQ(order, (std::vector<int>{1, 2}));
    DeleteCriticalSection(&cs);
    BrixwinFreeConditionVariable(&cv);
}

TEST(ConditionVariables, TimeOutLeavesATokenForTheNextSleep)
{
    CONDITION_VARIABLE cv = CONDITION_VARIABLE_INIT;
    SRWLOCK lock = SRWLOCK_INIT;
    AcquireSRWLockExclusive(&lock);
    SetLastError(0);
    // A zero timeout fails at once with ERROR_TIMEOUT but leaves a token. Without that token the
    // INFINITE sleep below would hang, since nothing else wakes it.
    EXPECT_FALSE(SleepConditionVariableSRW(&cv, &lock, 0, 0));
    EXPECT_EQ(GetLastError(), DWORD(ERROR_TIMEOUT));
    EXPECT_TRUE(SleepConditionVariableSRW(&cv, &lock, INFINITE, 0)); // the stray token, at once
    ReleaseSRWLockExclusive(&lock);
    BrixwinFreeSRWLock(&lock);
    BrixwinFreeConditionVariable(&cv);
}

TEST(ConditionVariables, WakeDuringTimeOutIsNotLost)
{
    // Each round a short timed sleep races a wake. A wake that took the sleeper off the list must be
    // reported as TRUE: it is the sleeper's, and no stray token may be left for the next sleep.
    CONDITION_VARIABLE cv = CONDITION_VARIABLE_INIT;
    CRITICAL_SECTION cs;
    InitializeCriticalSection(&cs);
    int trueResults = 0;
    for (int round = 0; round < 200; ++round)
    {
        std::atomic<bool> asleep{false};
        BOOL result = FALSE;
        std::thread sleeper([&] {
            EnterCriticalSection(&cs);
            asleep = true;
            // The 1 ms timeout races the wake below, so a round can end either TRUE or FALSE.
            result = SleepConditionVariableCS(&cv, &cs, 1);
            LeaveCriticalSection(&cs);
            if (!result)
            {
                // A timed-out sleep leaves a token: drain it so every round starts clean.
                EnterCriticalSection(&cs);
                EXPECT_TRUE(SleepConditionVariableCS(&cv, &cs, INFINITE));
                LeaveCriticalSection(&cs);
            }
        });
        while (!asleep)
            std::this_thread::yield();
        EnterCriticalSection(&cs); // the sleeper is listed once it has released the section
        LeaveCriticalSection(&cs);
        WakeConditionVariable(&cv);
        sleeper.join();
        trueResults += result ? 1 : 0;
    }
    // The race rules out an exact count, so the test asks only that at least one wake landed
    // before its timeout.
    EXPECT_GT(trueResults, 0);
    DeleteCriticalSection(&cs);
    BrixwinFreeConditionVariable(&cv);
}

TEST(SLists, PushPopFlushDepth)
{
    SLIST_HEADER head;
    InitializeSListHead(&head);
    SLIST_ENTRY a;
    SLIST_ENTRY b;
    // Push returns the previous head: null for the first entry, then &a.
    EXPECT_EQ(InterlockedPushEntrySList(&head, &a), nullptr);
    EXPECT_EQ(QueryDepthSList(&head), 1);
    EXPECT_EQ(InterlockedPushEntrySList(&head, &b), &a);
    EXPECT_EQ(InterlockedPopEntrySList(&head), &b);
    InterlockedPushEntrySList(&head, &b);
    // Flush returns the whole chain from the top and empties the head. The entries stay linked
    // through Next.
    EXPECT_EQ(InterlockedFlushSList(&head), &b);
    EXPECT_EQ(b.Next, &a);
    EXPECT_EQ(QueryDepthSList(&head), 0);
    EXPECT_EQ(InterlockedPopEntrySList(&head), nullptr);
}

TEST(SLists, ConcurrentPushAndPop)
{
    SLIST_HEADER head;
    InitializeSListHead(&head);
    constexpr int kPerThread = 2000;
    // Each thread pushes only its own entries, but each pop may take any thread's entry. In the
    // end every entry is either counted as popped or still on the list.
    std::vector<SLIST_ENTRY> entries(4 * kPerThread);
    std::atomic<int> popped{0};
    std::vector<std::thread> threads;
    for (int t = 0; t < 4; ++t)
        threads.emplace_back([&, t] {
            for (int i = 0; i < kPerThread; ++i)
            {
                InterlockedPushEntrySList(&head, &entries[size_t(t * kPerThread + i)]);
                if (InterlockedPopEntrySList(&head) != nullptr)
                    popped.fetch_add(1);
            }
        });
    for (auto& thread : threads)
        thread.join();
    EXPECT_EQ(popped.load() + QueryDepthSList(&head), 4 * kPerThread);
}
