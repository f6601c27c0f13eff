/*
 * Exercises the Win32 thread layer built on CHThread and pthreads: adoption of the main thread and
 * of foreign threads, CreateThread exit codes and termination, suspended starts, user APCs,
 * priorities, thread-local slots, per-thread last error, and EventCallWait. A HANDLE returned here
 * is a CHThread, so the tests cast it back to read retain counts and APC state. Threads started
 * with std::thread do not go through CreateThread, so they show how the layer adopts and then
 * releases threads it did not start.
 */
#include "Threads/CHEvent.h"
#include "Threads/CHThread.h"
#include "Threads/ThreadLocalStorage.h"

#include <NSemaphore.h>
#include <Testing/NMainLoopThread.h>

#include <gtest/gtest.h>

#include <atomic>
#include <pthread.h>
#include <string>
#include <thread>

namespace
{
// Returns at once, so its exit code of 7 is set before any later TerminateThread call.
DWORD WINAPI ReturnSeven(LPVOID)
{
    return 7;
}

// Loops until the caller sets the atomic flag, which keeps the thread alive for as long as the
// test needs. Sleep(1) keeps the loop from spinning hard.
DWORD WINAPI WaitForFlag(LPVOID flag)
{
    while (!static_cast<std::atomic<bool>*>(flag)->load())
        Sleep(1);
    return 3;
}

// RecordAPC writes these, so the test can check which thread ran the APC and the total of the data
// it received.
std::atomic<pthread_t> gAPCThread;
std::atomic<int> gAPCCalls{0};

void WINAPI RecordAPC(ULONG_PTR data)
{
    gAPCThread = pthread_self();
    // Adds the APC's data value, so APCs queued with 1 and 10 raise the total by 11.
    gAPCCalls.fetch_add(int(data));
}
} // namespace

TEST(Threads, MainAndForeignThreadsAreAdopted)
{
    CHThread* main = CHThread::GetMainThread();
    EXPECT_EQ(std::string(main->GetName().GetUTF8()), "CHThread_Main");
    EXPECT_EQ(main->GetUniqueID(), 1u); // made at load, before any other thread object
    EXPECT_TRUE(CHThread::IsMainThread(nullptr));
    std::string name;
    DWORD id = 0;
    // A thread not made by this layer gets a CHThread on first use, named with the 3rdParty
    // prefix.
    std::thread([&] {
        id = GetCurrentThreadId();
        name = CHThread::CurrentCHThread()->GetName().GetUTF8();
        EXPECT_FALSE(CHThread::IsMainThread(nullptr));
    }).join();
    // rfind(prefix, 0) returning 0 means the name starts with the prefix.
    EXPECT_EQ(name.rfind("CHThread_3rdParty_", 0), 0u) << name;
    // IDs are handed out in increasing order, so a later thread has a larger ID than the main one.
    EXPECT_GT(id, main->GetThreadID());
    EXPECT_EQ(CHThread::GetCHThreadForThreadId(id), nullptr); // released when its thread ended
}

TEST(Threads, ExitCodesAreReadBack)
{
    DWORD id = 0;
    HANDLE thread = CreateThread(nullptr, 0, ReturnSeven, nullptr, 0, &id);
    EXPECT_GT(id, CHThread::GetMainThread()->GetThreadID());
    EXPECT_EQ(WaitForSingleObject(thread, INFINITE), WAIT_OBJECT_0);
    DWORD code = 0;
    EXPECT_TRUE(GetExitCodeThread(thread, &code));
    EXPECT_EQ(code, 7u);
    EXPECT_TRUE(TerminateThread(thread, 99)); // an ended thread keeps its code
    EXPECT_TRUE(GetExitCodeThread(thread, &code));
    EXPECT_EQ(code, 7u);
    CloseHandle(thread);

    static std::atomic<bool> flag{false}; // the terminated thread outlives the test body
    thread = CreateThread(nullptr, 0, WaitForFlag, &flag, 0, nullptr);
    // Before it ends, the thread reports STILL_ACTIVE rather than a real code.
    EXPECT_TRUE(GetExitCodeThread(thread, &code));
    EXPECT_EQ(code, DWORD(STILL_ACTIVE));
    EXPECT_EQ(WaitForSingleObject(thread, 10), DWORD(WAIT_TIMEOUT));
    // Terminating another thread only marks it ended; it keeps running until it returns by itself.
    EXPECT_TRUE(TerminateThread(thread, 99));
    // The handle is signalled at once after TerminateThread, even though WaitForFlag is still
    // looping.
    EXPECT_EQ(WaitForSingleObject(thread, 0), WAIT_OBJECT_0);
    EXPECT_TRUE(GetExitCodeThread(thread, &code));
    EXPECT_EQ(code, 99u);
    // Releasing the flag lets the routine return 3, which must not replace the 99 given to
    // TerminateThread.
    flag = true;
    // Once the routine has returned and the running thread let go, the exit code is still the one given.
    while (static_cast<CHThread*>(thread)->GetRetainCount() > 1)
        std::this_thread::yield();
    EXPECT_TRUE(GetExitCodeThread(thread, &code));
    EXPECT_EQ(code, 99u);
    CloseHandle(thread);
    // A null handle fails instead of reading a code.
    EXPECT_FALSE(GetExitCodeThread(nullptr, &code));
}

TEST(Threads, CreatedSuspendedStartsOnResume)
{
    // The flag starts true, so the routine returns as soon as it runs; only the suspension makes
    // the 20 ms wait time out.
    std::atomic<bool> flag{true};
    HANDLE thread = CreateThread(nullptr, 0, WaitForFlag, &flag, CREATE_SUSPENDED, nullptr);
    EXPECT_EQ(WaitForSingleObject(thread, 20), DWORD(WAIT_TIMEOUT));
    EXPECT_EQ(ResumeThread(thread), 0u);
    EXPECT_EQ(WaitForSingleObject(thread, INFINITE), WAIT_OBJECT_0);
    CloseHandle(thread);
}

TEST(Threads, APCRunsAtTheNextAlertablePointOnItsThread)
{
    gAPCCalls = 0;
    std::atomic<DWORD> result{0};
    std::atomic<HANDLE> handle{nullptr};
    std::atomic<pthread_t> sleeper;
    std::thread thread([&] {
        sleeper = pthread_self();
        handle = GetCurrentThread();
        // An alertable infinite sleep that ends only because an APC is queued, and then returns
        // WAIT_IO_COMPLETION.
        result = SleepEx(INFINITE, TRUE);
    });
    // Waits until the thread has published its handle, so the APC goes to the sleeping thread.
    while (handle.load() == nullptr)
        std::this_thread::yield();
    EXPECT_TRUE(QueueUserAPC(RecordAPC, handle, 2));
    thread.join();
    EXPECT_EQ(result.load(), DWORD(WAIT_IO_COMPLETION));
    EXPECT_EQ(gAPCCalls.load(), 2);
    // The APC ran on the sleeping thread, not on the test thread that queued it.
    EXPECT_TRUE(pthread_equal(gAPCThread.load(), sleeper.load()));

    // Queued ahead of the alertable point: both run, in order, when it comes.
    CHThread* self = CHThread::CurrentCHThread();
    QueueUserAPC(RecordAPC, self->AsHandle(), 1);
    QueueUserAPC(RecordAPC, self->AsHandle(), 10);
    // A zero-length alertable sleep runs every queued APC in one go. The running total of 2 + 1 +
    // 10 = 13 shows that both ran.
    EXPECT_EQ(SleepEx(0, TRUE), DWORD(WAIT_IO_COMPLETION));
    EXPECT_EQ(gAPCCalls.load(), 13);
    // Once the queue is empty the APC event's count is back to 0, so the next alertable sleep,
    // with nothing queued, returns 0.
    EXPECT_EQ(self->GetAPCEvent()->GetStateForTesting().count, 0);
    EXPECT_EQ(SleepEx(0, TRUE), 0u);
    EXPECT_FALSE(QueueUserAPC(nullptr, self->AsHandle(), 0));
}

TEST(Threads, PriorityNormalReadsBack)
{
    HANDLE self = GetCurrentThread();
    EXPECT_TRUE(SetThreadPriority(self, THREAD_PRIORITY_NORMAL));
    EXPECT_EQ(GetThreadPriority(self), THREAD_PRIORITY_NORMAL);
    // Under the time-shared policy there is no range to map onto: the value set is what reads back.
    EXPECT_TRUE(SetThreadPriority(self, THREAD_PRIORITY_ABOVE_NORMAL));
    EXPECT_EQ(GetThreadPriority(self), THREAD_PRIORITY_ABOVE_NORMAL);
    SetThreadPriority(self, THREAD_PRIORITY_NORMAL);
    EXPECT_EQ(GetThreadPriority(nullptr), 1);
}

TEST(ThreadLocalStorage, SixtyFourSlotsLowestFreeFirst)
{
    std::vector<DWORD> taken;
    // Allocates until none are left; other code may already hold slots, so at most 64 are taken
    // here.
    for (;;)
    {
        const DWORD index = TlsAlloc();
        if (index == TLS_OUT_OF_INDEXES)
            break;
        taken.push_back(index);
    }
    EXPECT_LE(taken.size(), 64u);
    EXPECT_EQ(TlsAlloc(), TLS_OUT_OF_INDEXES); // the 65th
    ASSERT_GE(taken.size(), 2u);
    const DWORD low = taken[0];
    const DWORD high = taken[1];
    EXPECT_TRUE(TlsSetValue(low, &taken));
    EXPECT_TRUE(TlsFree(high));
    EXPECT_TRUE(TlsFree(low));
    // Allocation takes the lowest free index, so after both are freed low comes back first, then
    // high.
    EXPECT_EQ(TlsAlloc(), low);
    EXPECT_EQ(TlsGetValue(low), nullptr); // freeing dropped every thread's value
    EXPECT_EQ(TlsAlloc(), high);
    for (DWORD index : taken)
        TlsFree(index);
}

TEST(ThreadLocalStorage, ValuesArePerThreadAndErrorsAreReported)
{
    const DWORD index = TlsAlloc();
    ASSERT_NE(index, TLS_OUT_OF_INDEXES);
    int value = 0;
    EXPECT_TRUE(TlsSetValue(index, &value));
    void* seen = &value;
    // A new thread sees null in a slot it never set, because values are kept per thread.
    std::thread([&] { seen = TlsGetValue(index); }).join();
    EXPECT_EQ(seen, nullptr);
    EXPECT_EQ(TlsGetValue(index), &value);
    // The preset error of 5 shows that a successful TlsGetValue clears the last error to 0.
    SetLastError(5);
    TlsSetValue(index, nullptr);
    EXPECT_EQ(TlsGetValue(index), nullptr);
    EXPECT_EQ(GetLastError(), 0u);
    // Index 64 is one past the last slot, so it is rejected with ERROR_INVALID_PARAMETER.
    EXPECT_EQ(TlsGetValue(64), nullptr);
    EXPECT_EQ(GetLastError(), DWORD(ERROR_INVALID_PARAMETER));
    EXPECT_FALSE(TlsSetValue(64, nullptr));
    TlsFree(index);
}

TEST(LastError, PerThreadAndSetLastErrorExIgnored)
{
    SetLastError(42);
    DWORD other = 1;
    // A new thread starts with a last error of 0, not with the 42 set here.
    std::thread([&] { other = GetLastError(); }).join();
    EXPECT_EQ(other, 0u);
    // SetLastErrorEx leaves the error alone, so 42 remains.
    SetLastErrorEx(5, 0);
    EXPECT_EQ(GetLastError(), 42u);
}

TEST(EventCallWait, ReturnsOnceTheSemaphoreIsTakenOnEitherKindOfThread)
{
    // With a null semaphore Wait returns without blocking.
    Brixwin::EventCallWait(nullptr).Wait();
    NSemaphore ready(1);
    // A count of 1 lets the waiting thread take the semaphore at once, leaving 0.
    std::thread([&] { Brixwin::EventCallWait(&ready).Wait(); }).join();
    EXPECT_EQ(ready.GetCount(), 0u);

    NMainLoopThread mainLoop;
    ready.Signal();
    // On the main-loop thread the wait takes the signal given just above.
    mainLoop.RunSync([&] { Brixwin::EventCallWait(&ready).Wait(); });
    EXPECT_EQ(ready.GetCount(), 0u);

    // Signalled later from another thread while the main thread keeps its loop turning.
    std::thread signaller([&] {
        Sleep(5);
        ready.Signal();
    });
    // The signaller posts after 5 ms, so here Wait has to block on the main-loop thread until
    // then.
    mainLoop.RunSync([&] { Brixwin::EventCallWait(&ready).Wait(); });
    signaller.join();
    EXPECT_EQ(ready.GetCount(), 0u);
}
