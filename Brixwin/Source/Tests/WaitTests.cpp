/*
 * Tests the emulated Win32 wait functions: multi-object waits, alertable waits ended by queued
 * APCs, waits on the message queue, event calls made on mutexes, SignalObjectAndWait, extended
 * create functions, waitable timers, and a hook that lets a thread waiting for the main thread
 * serve messages sent to it. Most tests create objects through the Win32 API and register them
 * with a Handles holder that closes them at scope exit. A second thread signals or owns objects
 * while the test thread waits. Short sleeps and yield loops make sure the other thread has reached
 * its wait before the signal comes.
 */
#include "Messages/CEventManager.h"
#include "Messages/CMessageQueue.h"
#include "Threads/CHThread.h"

#include <NTimeUtilities.h>
#include <Testing/NMainLoopThread.h>

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <cstdlib>
#include <thread>
#include <vector>

namespace
{
// Closes every handle passed to Add when it goes out of scope, so a failing ASSERT still releases
// them. Add returns its argument so that creating and registering fit one expression.
struct Handles
{
    std::vector<HANDLE> list;
    ~Handles()
    {
        for (HANDLE h : list)
            CloseHandle(h);
    }
    HANDLE Add(HANDLE h)
    {
        list.push_back(h);
        return h;
    }
};

// Shared by the APC tests, and each of them resets it to zero first.
std::atomic<int> gAPCRuns{0};
void WINAPI CountAPC(ULONG_PTR)
{
    gAPCRuns.fetch_add(1);
}

// Runs `body` on a thread made by CreateThread (so it has an APC queue) and hands back its handle.
struct Worker
{
    std::function<void()> body;
    HANDLE handle = nullptr;
    DWORD id = 0;

    // The parameter is the Worker itself, so the Worker must outlive the thread; the tests call
    // Join before it leaves scope.
    static DWORD WINAPI Run(LPVOID self)
    {
        static_cast<Worker*>(self)->body();
        return 0;
    }
    void Start() { handle = CreateThread(nullptr, 0, Run, this, 0, &id); }
    void Join()
    {
        WaitForSingleObject(handle, INFINITE);
        CloseHandle(handle);
    }
};
} // namespace

// The events are auto-reset and start signalled. Wait-any takes only the lowest signalled index,
// 0, and leaves b signalled. Wait-all takes both in one call and resets both.
TEST(WaitMultiple, AnyTakesTheLowestSignalledAndAllTakesEvery)
{
    Handles h;
    HANDLE a = h.Add(CreateEventW(nullptr, FALSE, TRUE, nullptr));
    HANDLE b = h.Add(CreateEventW(nullptr, FALSE, TRUE, nullptr));
    const HANDLE both[2] = {a, b};
    EXPECT_EQ(WaitForMultipleObjects(2, both, FALSE, INFINITE), WAIT_OBJECT_0);
    EXPECT_EQ(WaitForSingleObject(a, 0), DWORD(WAIT_TIMEOUT)); // consumed
    EXPECT_EQ(WaitForSingleObject(b, 0), WAIT_OBJECT_0);       // left alone until here

    SetEvent(a);
    SetEvent(b);
    EXPECT_EQ(WaitForMultipleObjects(2, both, TRUE, 0), WAIT_OBJECT_0);
    EXPECT_EQ(WaitForSingleObject(a, 0), DWORD(WAIT_TIMEOUT));
    EXPECT_EQ(WaitForSingleObject(b, 0), DWORD(WAIT_TIMEOUT));
}

// 65 manual-reset events, with only index 63 signalled, probe the 64-handle limit from both sides.
TEST(WaitMultiple, HandleCountsAndDuplicates)
{
    Handles h;
    std::vector<HANDLE> many;
    for (int i = 0; i < 65; ++i)
        many.push_back(h.Add(CreateEventW(nullptr, TRUE, i == 63, nullptr)));

    // The return value is WAIT_OBJECT_0 plus the index, so the lowest signalled entry gives 63.
    EXPECT_EQ(WaitForMultipleObjects(64, many.data(), FALSE, 0), 63u);
    SetLastError(0);
    // One handle over the limit fails with ERROR_NOT_ENOUGH_MEMORY, not with an invalid-parameter
    // error.
    EXPECT_EQ(WaitForMultipleObjects(65, many.data(), FALSE, 0), WAIT_FAILED);
    EXPECT_EQ(GetLastError(), DWORD(ERROR_NOT_ENOUGH_MEMORY));
    SetLastError(0);
    EXPECT_EQ(WaitForMultipleObjectsEx(64, many.data(), FALSE, 0, TRUE),
              WAIT_FAILED); // no room for the APC event
    EXPECT_EQ(GetLastError(), DWORD(ERROR_NOT_ENOUGH_MEMORY));
    SetLastError(0);
    // A count of zero fails without setting the last error, and a null array with a nonzero count
    // fails as well.
    EXPECT_EQ(WaitForMultipleObjects(0, many.data(), FALSE, 0), WAIT_FAILED);
    EXPECT_EQ(GetLastError(), 0u);
    EXPECT_EQ(WaitForMultipleObjects(2, nullptr, FALSE, 0), WAIT_FAILED);

    // Duplicates are accepted for wait-any, which returns 2 because only many[63] is signalled,
    // but wait-all refuses them with ERROR_INVALID_PARAMETER.
    const HANDLE twice[3] = {many[0], many[0], many[63]};
    EXPECT_EQ(WaitForMultipleObjects(3, twice, FALSE, 0), 2u);
    EXPECT_EQ(WaitForMultipleObjects(3, twice, TRUE, 0), WAIT_FAILED);
    EXPECT_EQ(GetLastError(), DWORD(ERROR_INVALID_PARAMETER));

    int notAHandle = 0;
    // A pointer to a stack int is not a waitable object, and one such entry fails the whole call
    // with ERROR_INVALID_HANDLE.
    const HANDLE bad[2] = {many[0], &notAHandle};
    EXPECT_EQ(WaitForMultipleObjects(2, bad, FALSE, 0), WAIT_FAILED);
    EXPECT_EQ(GetLastError(), DWORD(ERROR_INVALID_HANDLE));
}

TEST(WaitMultiple, TimesOutWithinBoundsAndWakesOnALaterSignal)
{
    Handles h;
    const HANDLE events[2] = {h.Add(CreateEventW(nullptr, FALSE, FALSE, nullptr)),
                              h.Add(CreateEventW(nullptr, FALSE, FALSE, nullptr))};
    const auto start = std::chrono::steady_clock::now();
    EXPECT_EQ(WaitForMultipleObjects(2, events, FALSE, 50), DWORD(WAIT_TIMEOUT));
    const auto waited = std::chrono::steady_clock::now() - start;
    // The 45 ms lower bound leaves a little clock slack on a 50 ms limit; the 2 s upper bound only
    // catches a wait that ignored its limit.
    EXPECT_GE(waited, std::chrono::milliseconds(45));
    EXPECT_LT(waited, std::chrono::seconds(2));

    std::thread setter(
        [&]
        {
            std::this_thread::sleep_for(std::chrono::milliseconds(20));
            SetEvent(events[1]);
        });
    // The setter signals index 1 after 20 ms, well inside the 5 s limit, so the wait wakes on it
    // and returns 1.
    EXPECT_EQ(WaitForMultipleObjects(2, events, FALSE, 5000), 1u);
    setter.join();
}

TEST(WaitMultiple, WaitAllThatTimesOutKeepsWhatItTook)
{
    Handles h;
    HANDLE first = h.Add(CreateMutexW(nullptr, FALSE, nullptr));
    HANDLE second = h.Add(CreateMutexW(nullptr, FALSE, nullptr));
    // held tells the test that the other thread owns second. done keeps that thread holding it
    // until the test has finished checking.
    std::atomic<bool> held{false}, done{false};
    std::thread owner(
        [&]
        {
            WaitForSingleObject(second, INFINITE);
            held = true;
            while (!done)
                std::this_thread::yield();
            ReleaseMutex(second);
        });
    while (!held)
        std::this_thread::yield();
    const HANDLE both[2] = {first, second};
    // second stays owned elsewhere, so wait-all cannot complete and times out after 20 ms,
    // although first was free.
    EXPECT_EQ(WaitForMultipleObjects(2, both, TRUE, 20), DWORD(WAIT_TIMEOUT));
    EXPECT_TRUE(ReleaseMutex(first)); // still owned by this thread
    done = true;
    owner.join();
}

// One APC ends an alertable SleepEx, and a second ends an alertable wait on an event that is never
// set; each call returns WAIT_IO_COMPLETION.
TEST(Alertable, QueuedCallWakesSleepExAndObjectWaits)
{
    gAPCRuns = 0;
    std::atomic<DWORD> sleepResult{0}, waitResult{0};
    std::atomic<bool> sleeping{false};
    HANDLE never = CreateEventW(nullptr, TRUE, FALSE, nullptr);
    Worker worker;
    worker.body = [&]
    {
        sleeping = true;
        sleepResult = SleepEx(INFINITE, TRUE);
        waitResult = WaitForSingleObjectEx(never, INFINITE, TRUE);
    };
    worker.Start();
    while (!sleeping)
        std::this_thread::yield();
    // sleeping is set just before SleepEx, so this short sleep lets the worker actually block
    // before the first APC is queued.
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
    EXPECT_TRUE(QueueUserAPC(CountAPC, worker.handle, 0));
    // Waiting until the first APC has run ensures the second one lands while the worker is in its
    // object wait, not still in SleepEx.
    while (gAPCRuns.load() < 1)
        std::this_thread::yield();
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
    EXPECT_TRUE(QueueUserAPC(CountAPC, worker.handle, 0));
    worker.Join();
    EXPECT_EQ(sleepResult.load(), WAIT_IO_COMPLETION);
    EXPECT_EQ(waitResult.load(), WAIT_IO_COMPLETION);
    EXPECT_EQ(gAPCRuns.load(), 2);
    CloseHandle(never);
}

// An APC already queued on the current thread makes an alertable wait return WAIT_IO_COMPLETION at
// once, without rejecting the invalid handle. Once the APC has run, SleepEx(0, TRUE) finds nothing
// and returns 0.
TEST(Alertable, PendingCallReturnsAtOnceWithoutLookingAtHandles)
{
    gAPCRuns = 0;
    HANDLE self = GetCurrentThread();
    QueueUserAPC(CountAPC, self, 0);
    int notAHandle = 0;
    const HANDLE bad[1] = {&notAHandle};
    EXPECT_EQ(WaitForMultipleObjectsEx(1, bad, FALSE, 0, TRUE), WAIT_IO_COMPLETION);
    EXPECT_EQ(gAPCRuns.load(), 1);
    EXPECT_EQ(SleepEx(0, TRUE), 0u);
}

// A posted thread message wakes an MWMO_INPUTAVAILABLE wait and a QS_ALLEVENTS wait. Each returns
// one past the last handle index, here 1, because the only event is never set.
TEST(MessageWaits, PostedThreadMessageWakesTheWait)
{
    Handles h;
    const HANDLE never[1] = {h.Add(CreateEventW(nullptr, TRUE, FALSE, nullptr))};
    std::atomic<DWORD> exResult{0}, pollResult{0};
    std::atomic<DWORD> id{0};
    std::atomic<int> phase{0};
    std::thread waiter(
        [&]
        {
            MSG msg;
            PeekMessageA(&msg, nullptr, 0, 0, PM_NOREMOVE); // makes the queue
            id = GetCurrentThreadId();
            exResult = MsgWaitForMultipleObjectsEx(1, never, INFINITE, QS_ALLINPUT, MWMO_INPUTAVAILABLE);
            // Removes the first message, so the second wait can only be woken by the new post.
            PeekMessageA(&msg, nullptr, 0, 0, PM_REMOVE);
            phase = 1;
            pollResult = MsgWaitForMultipleObjects(1, never, FALSE, 5000, QS_ALLEVENTS);
        });
    while (id.load() == 0)
        std::this_thread::yield();
    // id is published once the queue exists; this sleep gives the waiter time to block before the
    // post.
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
    EXPECT_TRUE(PostThreadMessageA(id, WM_USER, 1, 2));
    while (phase.load() == 0)
        std::this_thread::yield();
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
    EXPECT_TRUE(PostThreadMessageA(id, WM_USER, 3, 4));
    waiter.join();
    EXPECT_EQ(exResult.load(), 1u);
    EXPECT_EQ(pollResult.load(), 1u);
}

TEST(MessageWaits, OtherWakeMasksIgnoreMessagesAndWaitingMessageReturnsAtOnce)
{
    Handles h;
    const HANDLE never[1] = {h.Add(CreateEventW(nullptr, TRUE, FALSE, nullptr))};
    PostThreadMessageA(GetCurrentThreadId(), WM_USER, 0, 0);
    // A message already in the queue does not wake a plain QS_ALLINPUT wait. It is reported at
    // once with MWMO_INPUTAVAILABLE, even with a zero mask, and also by a QS_ALLEVENTS wait.
    EXPECT_EQ(MsgWaitForMultipleObjects(1, never, FALSE, 10, QS_ALLINPUT), DWORD(WAIT_TIMEOUT));
    EXPECT_EQ(MsgWaitForMultipleObjectsEx(1, never, INFINITE, 0, MWMO_INPUTAVAILABLE), 1u);
    EXPECT_EQ(MsgWaitForMultipleObjects(1, never, FALSE, INFINITE, QS_ALLEVENTS), 1u);
    MSG msg;
    // Drains the queue so the last check sees it empty, and the QS_ALLEVENTS wait then times out.
    while (PeekMessageA(&msg, nullptr, 0, 0, PM_REMOVE))
    {
    }
    EXPECT_EQ(MsgWaitForMultipleObjects(1, never, FALSE, 0, QS_ALLEVENTS), DWORD(WAIT_TIMEOUT));
}

// A limit of 0 is one pass, also for a wait-all whose objects are all available but which sees no message.
TEST(MessageWaits, WaitAllWithLimitZeroMakesOnePass)
{
    Handles h;
    const HANDLE both[2] = {h.Add(CreateEventW(nullptr, FALSE, TRUE, nullptr)),
                            h.Add(CreateEventW(nullptr, FALSE, TRUE, nullptr))};
    // 0xDEAD marks that the waiter has not returned yet.
    std::atomic<DWORD> result{0xDEAD};
    std::thread waiter([&] { result = MsgWaitForMultipleObjects(2, both, TRUE, 0, QS_ALLEVENTS); });
    // Polls for up to two seconds instead of joining, so a wait that never returns is reported
    // instead of hanging the run.
    const double deadline = NTimeUtilities::GetTime() + 2.0;
    while (result.load() == 0xDEAD && NTimeUtilities::GetTime() < deadline)
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    if (result.load() == 0xDEAD)
    {
        waiter.detach();
        ADD_FAILURE() << "wait-all with limit 0 never returned";
        std::quick_exit(1); // the waiter still uses this test's handles
    }
    waiter.join();
    EXPECT_EQ(result.load(), DWORD(WAIT_TIMEOUT));
    EXPECT_EQ(WaitForSingleObject(both[0], 0), DWORD(WAIT_TIMEOUT)); // taken before the time-out: stays taken
}

TEST(EventFunctions, MutexIsReleasedOnlyByItsOwner)
{
    HANDLE mutex = CreateMutexW(nullptr, FALSE, nullptr);
    std::atomic<bool> held{false}, done{false};
    std::thread owner(
        [&]
        {
            WaitForSingleObject(mutex, INFINITE);
            held = true;
            while (!done)
                std::this_thread::yield();
            ReleaseMutex(mutex);
        });
    while (!held)
        std::this_thread::yield();
    // While another thread owns the mutex, SetEvent fails with ERROR_INVALID_HANDLE and PulseEvent
    // also fails; neither frees it.
    SetLastError(0);
    EXPECT_FALSE(SetEvent(mutex));
    EXPECT_EQ(GetLastError(), DWORD(ERROR_INVALID_HANDLE));
    EXPECT_FALSE(PulseEvent(mutex));
    EXPECT_EQ(WaitForSingleObject(mutex, 0), DWORD(WAIT_TIMEOUT)); // still held by the other thread
    done = true;
    owner.join();

    // The test thread now owns the mutex at one level, so SetEvent releasing one level leaves it
    // free for the thread below.
    WaitForSingleObject(mutex, INFINITE);
    EXPECT_TRUE(SetEvent(mutex)); // the owner releases one level
    std::atomic<DWORD> taken{0};
    std::thread([&] { taken = WaitForSingleObject(mutex, 0); }).join();
    EXPECT_EQ(taken.load(), WAIT_OBJECT_0);
    CloseHandle(mutex);
}

TEST(EventFunctions, SignalObjectAndWaitSignalsFirst)
{
    Handles h;
    HANDLE event = h.Add(CreateEventW(nullptr, FALSE, FALSE, nullptr));
    // The signal comes before the wait, so signalling and then waiting on the same auto-reset
    // event, or on a semaphore at count 0, succeeds with no time allowed.
    EXPECT_EQ(SignalObjectAndWait(event, event, 0, FALSE), WAIT_OBJECT_0);
    HANDLE semaphore = h.Add(CreateSemaphoreW(nullptr, 0, 1, nullptr));
    EXPECT_EQ(SignalObjectAndWait(semaphore, semaphore, 0, FALSE), WAIT_OBJECT_0);
    HANDLE mutex = h.Add(CreateMutexW(nullptr, FALSE, nullptr));
    // Signalling a mutex this thread does not own fails with ERROR_NOT_OWNER.
    EXPECT_EQ(SignalObjectAndWait(mutex, event, 0, FALSE), WAIT_FAILED); // not owned
    EXPECT_EQ(GetLastError(), DWORD(ERROR_NOT_OWNER));
    int notAHandle = 0;
    EXPECT_EQ(SignalObjectAndWait(&notAHandle, event, 0, FALSE), WAIT_FAILED);
}

TEST(EventFunctions, ExtendedCreatesHonourTheirFlags)
{
    Handles h;
    HANDLE mutex = h.Add(CreateMutexExW(nullptr, u"bw4-ex-mutex", CREATE_MUTEX_INITIAL_OWNER, 0));
    EXPECT_EQ(GetLastError(), 0u);
    // CREATE_MUTEX_INITIAL_OWNER gave the creator ownership, shown by ReleaseMutex succeeding.
    // Creating the same name through the ANSI call returns the same handle value and sets
    // ERROR_ALREADY_EXISTS.
    EXPECT_TRUE(ReleaseMutex(mutex));
    HANDLE again = h.Add(CreateMutexExA(nullptr, "bw4-ex-mutex", 0, 0));
    EXPECT_EQ(again, mutex);
    EXPECT_EQ(GetLastError(), DWORD(ERROR_ALREADY_EXISTS));
    HANDLE semaphore = h.Add(CreateSemaphoreExW(nullptr, 1, 0, nullptr, 0, 0));
    // A maximum of 0 is accepted, and the initial count of 1 can be taken once.
    EXPECT_EQ(WaitForSingleObject(semaphore, 0), WAIT_OBJECT_0);
    EXPECT_EQ(CreateEventExA(nullptr, "x", 0, 0), nullptr);
}

TEST(WaitableTimers, RelativeDueTimeSetsTheTimerOnTheMainLoop)
{
    NMainLoopThread mainLoop;
    HANDLE timer = CreateWaitableTimerW(nullptr, TRUE, u"bw4-timer");
    // OpenEventW finds the timer by its name and returns the same handle value.
    HANDLE opened = OpenEventW(0, FALSE, u"bw4-timer");
    EXPECT_EQ(opened, timer);
    LARGE_INTEGER due;
    due.QuadPart = 0;
    SetLastError(0);
    // A zero due time, a null timer and a null due time are each refused.
    EXPECT_FALSE(SetWaitableTimer(timer, &due, 0, nullptr, nullptr, FALSE));
    EXPECT_FALSE(SetWaitableTimer(nullptr, &due, 0, nullptr, nullptr, FALSE));
    EXPECT_FALSE(SetWaitableTimer(timer, nullptr, 0, nullptr, nullptr, FALSE));

    due.QuadPart = -200000; // 20 ms
    const auto start = std::chrono::steady_clock::now();
    // Negative due times are relative, in 100-ns units. The timer is not signalled right after
    // being set and fires within the 5 s wait, no sooner than the 15 ms bound, which gives a
    // little slack on the 20 ms due time.
    EXPECT_TRUE(SetWaitableTimer(timer, &due, 0, nullptr, nullptr, FALSE));
    EXPECT_EQ(WaitForSingleObject(timer, 0), DWORD(WAIT_TIMEOUT));
    EXPECT_EQ(WaitForSingleObject(timer, 5000), WAIT_OBJECT_0);
    EXPECT_GE(std::chrono::steady_clock::now() - start, std::chrono::milliseconds(15));
    EXPECT_EQ(WaitForSingleObject(timer, 0), DWORD(WAIT_TIMEOUT)); // auto-reset
    CloseHandle(opened);
    CloseHandle(timer);
}

TEST(WaitHook, ThreadWaitingForTheMainThreadServesItsSentMessages)
{
    NMainLoopThread mainLoop;
    BrixInitialiseThreads();
    std::atomic<int> cancelled{0};
    // The callback lambda captures nothing, so it reaches the counter through this function-local
    // static pointer.
    static std::atomic<int>* sCancelled;
    sCancelled = &cancelled;
    CMessageQueue* queue = nullptr;
    CEventManager::Get().GetQueue(queue, 0);
    // Without a window layer, serving a sent message completes it through its cancel callback.
    mainLoop.RunSync(
        [&]
        {
            // RunSync keeps the test thread waiting while the main loop sends to the queue fetched
            // above. The checks below show that the waiting thread served the send: the callback
            // ran once and no sends remain.
            queue->SendMessageA(false, nullptr, WM_USER, 0, 0, nullptr, 0, false, false,
                                [](HWND, UINT, uint64_t, LRESULT) { sCancelled->fetch_add(1); });
            std::this_thread::sleep_for(std::chrono::milliseconds(20)); // the waiting thread runs its hook
        });
    EXPECT_EQ(cancelled.load(), 1);
    EXPECT_EQ(queue->GetSendCountForTesting(), 0u);
}
