/*
 * Tests CPThread, which runs a function on a new thread and hands back its void* result through
 * Join. CountUntilStopped spins on a shared Counter until the test raises stop. This lets a test
 * see whether the thread runs (through started and count) and decide when it returns 42, while
 * ReturnSeven ends at once. The cases cover a suspended start, nested Suspend and Resume, timed
 * and shared joins, and Exit from another thread. They also cover stack rounding, a refused
 * priority, the empty object and an adopted current thread.
 */
#include "Threads/CPThread.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <sched.h>
#include <thread>

namespace
{
// Atomics, because the worker thread writes these fields while the test thread reads them.
struct Counter
{
    std::atomic<bool> stop{false};
    std::atomic<uint64_t> count{0};
    std::atomic<bool> started{false};
};

// Ignores the bool& parameter and returns 42 cast to a pointer, so Join's result can be told apart
// from a timeout's nullptr.
void* CountUntilStopped(void* data, bool&)
{
    auto* counter = static_cast<Counter*>(data);
    counter->started = true;
    while (!counter->stop)
        counter->count.fetch_add(1);
    return reinterpret_cast<void*>(uintptr_t(42));
}

void* ReturnSeven(void*, bool&)
{
    return reinterpret_cast<void*>(uintptr_t(7));
}

// Busy-waits with yield until the worker sets the flag.
void WaitUntil(const std::atomic<bool>& flag)
{
    while (!flag)
        std::this_thread::yield();
}
} // namespace

TEST(CPThread, CreatedSuspendedRunsOnlyAfterResume)
{
    Counter counter;
    CPThread thread(CountUntilStopped, &counter, true, 0, nullptr, 0);
    ASSERT_EQ(thread.GetState(), CPThread::kStateCreated);
    // After 20 ms with started still false, the suspended thread has shown it has not begun.
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
    EXPECT_FALSE(counter.started);
    EXPECT_EQ(thread.Join(0.05), nullptr); // times out while the gate is closed

    // Resuming a thread created suspended returns 0 here, as does the second call on an already
    // running thread.
    EXPECT_EQ(thread.Resume(), 0);
    WaitUntil(counter.started);
    EXPECT_EQ(thread.Resume(), 0); // not suspended: nothing to do
    counter.stop = true;
    EXPECT_EQ(thread.Join(-1), reinterpret_cast<void*>(uintptr_t(42)));
}

TEST(CPThread, SuspendStopsTheThreadAndResumeRestartsIt)
{
    Counter counter;
    CPThread thread(CountUntilStopped, &counter, false, 0, nullptr, 0);
    WaitUntil(counter.started);

    // Suspend calls nest: each returns the new depth, 1 then 2. Resume returns the depth it
    // undoes, 2 then 1, and only the last Resume restarts the thread.
    EXPECT_EQ(thread.Suspend(), 1);
    EXPECT_EQ(thread.Suspend(), 2);
    // While suspended, the count must not move over 20 ms.
    const uint64_t frozen = counter.count.load();
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
    EXPECT_EQ(counter.count.load(), frozen);

    EXPECT_EQ(thread.Resume(), 2);
    EXPECT_EQ(thread.Resume(), 1); // back to running
    // Waits for the count to move again, which proves the thread really restarted.
    while (counter.count.load() == frozen)
        std::this_thread::yield();
    counter.stop = true;
    EXPECT_NE(thread.Join(-1), nullptr);
}

TEST(CPThread, JoinTimesOutThenReturnsTheResult)
{
    Counter counter;
    CPThread thread(CountUntilStopped, &counter, false, 0, nullptr, 0);
    const auto start = std::chrono::steady_clock::now();
    // A 0.1 s timeout returns nullptr after at least 90 ms, leaving a margin for timer slack.
    EXPECT_EQ(thread.Join(0.1), nullptr);
    EXPECT_GE(std::chrono::steady_clock::now() - start, std::chrono::milliseconds(90));
    counter.stop = true;
    // A later Join still gets the result, and the thread then reports itself finished.
    EXPECT_EQ(thread.Join(-1), reinterpret_cast<void*>(uintptr_t(42)));
    EXPECT_TRUE(thread.IsFinished());
}

TEST(CPThread, ManyJoinersAreAllWoken)
{
    Counter counter;
    CPThread thread(CountUntilStopped, &counter, false, 0, nullptr, 0);
    std::atomic<int> woken{0};
    std::thread joiners[3];
    // Three threads block in Join at once, and each must get the non-null result when the worker
    // ends.
    for (auto& joiner : joiners)
        joiner = std::thread([&] {
            if (thread.Join(-1) != nullptr)
                woken.fetch_add(1);
        });
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
    counter.stop = true;
    for (auto& joiner : joiners)
        joiner.join();
    EXPECT_EQ(woken.load(), 3);
}

TEST(CPThread, ExitFromAnotherThreadMarksFinishedAndWakesJoiners)
{
    static Counter counter; // the thread outlives the test body
    CPThread thread(CountUntilStopped, &counter, false, 0, nullptr, 0);
    WaitUntil(counter.started);
    std::thread joiner([&] { thread.Join(-1); });
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
    // Exit is called from the test thread, not the worker: it marks the object finished and
    // releases the joiner while the worker keeps counting.
    thread.Exit(nullptr);
    joiner.join();
    EXPECT_TRUE(thread.IsFinished());
    counter.stop = true; // it kept running all the same
}

TEST(CPThread, StackSizeRounding)
{
    // 1000 bytes with 4096-byte pages rounds to 16384, and 20000 rounds up to 20480, five pages.
    EXPECT_EQ(CPThread::RoundStackSize(1000, 4096), 16384u);
    EXPECT_EQ(CPThread::RoundStackSize(20000, 4096), 20480u);
    EXPECT_EQ(CPThread::RoundStackSize(20000, 16384), 16384u);
    CPThread thread(ReturnSeven, nullptr, false, 1000, nullptr, 0);
    EXPECT_EQ(thread.Join(-1), reinterpret_cast<void*>(uintptr_t(7)));
}

TEST(CPThread, RoundRobinPriorityFallsBackWhenRefusedAndStillStarts)
{
    // Priority 10 asks for round-robin scheduling; when that is refused, the thread is still
    // created and runs to its result.
    CPThread thread(ReturnSeven, nullptr, false, 0, nullptr, 10);
    ASSERT_EQ(thread.GetState(), CPThread::kStateCreated);
    EXPECT_EQ(thread.Join(-1), reinterpret_cast<void*>(uintptr_t(7)));
}

TEST(CPThread, WithoutAThreadEverythingIsNeutral)
{
    // A default-constructed object has no thread: Join returns nullptr, priorities read 0, and
    // Exit leaves it unfinished.
    CPThread thread;
    EXPECT_EQ(thread.Join(-1), nullptr);
    EXPECT_EQ(thread.GetThreadPriority(), 0);
    EXPECT_EQ(thread.GetPriorityMinMax(), std::make_pair(0, 0));
    thread.Exit(nullptr);
    EXPECT_FALSE(thread.IsFinished());
}

TEST(CPThread, AdoptedThreadAndDestroyCallback)
{
    void* reported = nullptr;
    CPThread* thread = new CPThread;
    // Adopts the calling test thread instead of starting a new one.
    thread->SetToCurrentThread();
    EXPECT_EQ(thread->GetState(), CPThread::kStateAdopted);
    EXPECT_TRUE(thread->IsCurrentThread());
    // The callback receives the object's address during delete, which is captured beforehand for
    // the comparison.
    thread->SetOnDestroyedCallback([&](void* object) { reported = object; });
    void* address = thread;
    delete thread;
    EXPECT_EQ(reported, address);
}
