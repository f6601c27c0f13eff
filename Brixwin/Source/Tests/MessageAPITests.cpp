/*
 * Tests the emulated window message API: filtered peeks, TranslateMessage, sends across threads,
 * hooks, registered messages and broadcasts. The windows belong to a class whose procedure,
 * ReportingProc, answers WM_USER with wParam + 1 and records the calling thread in gLastThread and
 * a count in gCalls. A send's result and gLastThread therefore show whether and where the
 * procedure ran. OwnerThread gives a window to another thread that pumps messages only inside its
 * queued tasks, so a test controls when sends to it can be served. The MessageAPI fixture keeps
 * the main run loop on its own thread and registers the class.
 */
#include "Messages/BrixMessages.h"
#include "Messages/CEventManager.h"
#include "Messages/CMessageQueue.h"
#include "Threads/CHThread.h"
#include "Windows/CHWindow.h"

#include <NSemaphore.h>
#include <Testing/NMainLoopThread.h>

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <functional>
#include <thread>
#include <vector>

namespace MessageAPITests
{
// Calls made through the test windows' procedure: which thread ran it and with what.
std::atomic<DWORD> gLastThread{0};
std::atomic<int> gCalls{0};

LRESULT CALLBACK ReportingProc(HWND hwnd, UINT message, WPARAM wParam, LPARAM lParam)
{
    if (message == WM_USER)
    {
        gLastThread = GetCurrentThreadId();
        gCalls.fetch_add(1);
        return LRESULT(wParam) + 1;
    }
    // Every other message goes to the default procedure.
    return DefWindowProcW(hwnd, message, wParam, lParam);
}

void RegisterTestClass()
{
    // The lambda runs once per process as a function-local static, so the class is registered once
    // however many tests call this. ASSERT_TRUE returns from this void function on failure.
    static const bool sRegistered = []
    {
        WNDCLASSEXW record{};
        record.cbSize = sizeof record;
        record.lpfnWndProc = ReportingProc;
        record.lpszClassName = u"MessageAPITestWindow";
        return RegisterClassExW(&record) != 0;
    }();
    ASSERT_TRUE(sRegistered);
}

HWND MakeWindow()
{
    BrixWindowInfo info;
    info.wide = true;
    info.create.lpszClass = u"MessageAPITestWindow";
    CHWindow* window = CHWindow::Create(info);
    // A failed Create gives a null HWND, which callers check where it matters.
    return window != nullptr ? window->GetHandle() : nullptr;
}

void Drain()
{
    MSG msg;
    // Removes every message waiting for this thread, so a test starts from an empty queue.
    while (PeekMessageA(&msg, nullptr, 0, 0, PM_REMOVE))
    {
    }
}

// A thread that owns a window and runs tasks handed to it; it pumps messages only when a task does.
class OwnerThread
{
  public:
    // The constructor waits until the thread has created its window and set mID, so GetWindow and
    // GetID are valid once it returns. mReady is atomic, and setting it after the plain writes
    // makes them visible here.
    OwnerThread()
    {
        mThread = std::thread(
            [this]
            {
                mID = GetCurrentThreadId();
                mWindow = MakeWindow();
                mReady = true;
                // Tasks run one at a time in the order queued. A looping task holds the thread
                // until it returns, because the quit flag is checked only between tasks.
                while (!mQuit.load())
                {
                    std::function<void()> task;
                    {
                        std::lock_guard lock(mLock);
                        if (!mTasks.empty())
                        {
                            // The task is moved out under the lock and run after the lock is
                            // released, so a task may call Run itself without deadlocking.
                            task = std::move(mTasks.front());
                            mTasks.erase(mTasks.begin());
                        }
                    }
                    if (task)
                        task();
                    else
                        std::this_thread::yield();
                }
                // The window is destroyed on its owner thread, after the last task.
                DestroyWindow(mWindow);
            });
        while (!mReady.load())
            std::this_thread::yield();
    }
    // Joining waits for the current task to return, so any looping task must have its flag cleared
    // before the OwnerThread is destroyed.
    ~OwnerThread()
    {
        mQuit = true;
        mThread.join();
    }
    void Run(std::function<void()> task)
    {
        std::lock_guard lock(mLock);
        mTasks.push_back(std::move(task));
    }
    HWND GetWindow() const { return mWindow; }
    DWORD GetID() const { return mID; }

  private:
    std::thread mThread;
    std::mutex mLock;
    // Guarded by mLock and taken from the front: first in, first out.
    std::vector<std::function<void()>> mTasks;
    std::atomic<bool> mReady{false};
    std::atomic<bool> mQuit{false};
    HWND mWindow = nullptr;
    DWORD mID = 0;
};

// The main run loop on a thread of its own: the test thread may then own windows and run procedures.
class MessageAPI : public ::testing::Test
{
  protected:
    void SetUp() override { RegisterTestClass(); }
    // Built before each test body and kept for the fixture's lifetime.
    NMainLoopThread mMainLoop;
};
} // namespace MessageAPITests

using MessageAPITests::MessageAPI;

TEST_F(MessageAPI, KeyFilterSkipsMouseMessagesButQuitWins)
{
    MessageAPITests::Drain();
    HWND window = MessageAPITests::MakeWindow();
    ASSERT_NE(window, nullptr);
    MSG msg{};
    ASSERT_TRUE(PostMessageA(window, WM_MOUSEMOVE, 0, 0));
    ASSERT_TRUE(PostMessageA(window, WM_KEYDOWN, 'K', 0));
    // The key-range filter skips the earlier mouse message and takes the key.
    ASSERT_TRUE(PeekMessageW(&msg, nullptr, WM_KEYFIRST, WM_KEYLAST, PM_REMOVE));
    EXPECT_EQ(msg.message, UINT(WM_KEYDOWN));
    EXPECT_EQ(msg.hwnd, window);

    // A quit waiting before both comes out of the same filtered peek instead.
    MessageAPITests::Drain();
    PostQuitMessage(5);
    PostMessageA(window, WM_MOUSEMOVE, 0, 0);
    PostMessageA(window, WM_KEYDOWN, 'K', 0);
    // WM_QUIT comes out of a filtered peek even though its number lies outside
    // WM_KEYFIRST..WM_KEYLAST. The mouse and key messages stay queued.
    ASSERT_TRUE(PeekMessageW(&msg, nullptr, WM_KEYFIRST, WM_KEYLAST, PM_REMOVE));
    EXPECT_EQ(msg.message, UINT(WM_QUIT));
    EXPECT_EQ(msg.wParam, 5u);
    EXPECT_TRUE(GetInputState()); // the key is still waiting
    MessageAPITests::Drain();
    EXPECT_FALSE(GetInputState());
    DestroyWindow(window);
}

TEST_F(MessageAPI, TranslateMessagePutsTheCharacterFirst)
{
    MessageAPITests::Drain();
    HWND window = MessageAPITests::MakeWindow();
    PostMessageA(window, WM_USER, 1, 0);
    // With no shift state, 'A' becomes 'a', and the WM_CHAR keeps the key's lParam.
    const MSG key{window, WM_KEYDOWN, 'A', 0x001E0001, 0, {0, 0}};
    EXPECT_TRUE(TranslateMessage(&key));
    MSG msg{};
    // The WM_CHAR is put ahead of the WM_USER posted earlier, so it is read first.
    ASSERT_TRUE(PeekMessageA(&msg, nullptr, 0, 0, PM_REMOVE));
    EXPECT_EQ(msg.message, UINT(WM_CHAR));
    EXPECT_EQ(msg.wParam, WPARAM('a'));
    EXPECT_EQ(msg.lParam, 0x001E0001);
    ASSERT_TRUE(PeekMessageA(&msg, nullptr, 0, 0, PM_REMOVE));
    EXPECT_EQ(msg.message, UINT(WM_USER));

    // A framework key (bit 25) gives a character only for the four control keys, at the back.
    const LPARAM framework = 1 << 25;
    const MSG letter{window, WM_KEYDOWN, 'A', framework, 0, {0, 0}};
    const MSG enter{window, WM_KEYDOWN, VK_RETURN, framework, 0, {0, 0}};
    // A letter with the framework bit still returns TRUE but queues nothing.
    EXPECT_TRUE(TranslateMessage(&letter));
    EXPECT_FALSE(PeekMessageA(&msg, nullptr, 0, 0, PM_NOREMOVE));
    // Enter with the framework bit queues a WM_CHAR whose character is VK_RETURN.
    EXPECT_TRUE(TranslateMessage(&enter));
    ASSERT_TRUE(PeekMessageA(&msg, nullptr, 0, 0, PM_REMOVE));
    EXPECT_EQ(msg.message, UINT(WM_CHAR));
    EXPECT_EQ(msg.wParam, WPARAM(VK_RETURN));
    EXPECT_FALSE(PeekMessageA(&msg, nullptr, 0, 0, PM_REMOVE));
    EXPECT_FALSE(TranslateMessage(&msg)); // not a key message
    DestroyWindow(window);
}

TEST_F(MessageAPI, SendToAnotherThreadsWindowRunsOnTheOwner)
{
    MessageAPITests::OwnerThread owner;
    std::atomic<bool> pumping{true};
    // The owner pumps in a task until pumping is cleared. The send is served from that peek loop,
    // so the procedure runs on the owner thread.
    owner.Run(
        [&]
        {
            MSG msg;
            while (pumping.load())
                PeekMessageW(&msg, nullptr, 0, 0, PM_REMOVE);
        });
    EXPECT_EQ(SendMessageW(owner.GetWindow(), WM_USER, 41, 0), 42);
    EXPECT_EQ(MessageAPITests::gLastThread.load(), owner.GetID());

    DWORD_PTR result = 0;
    // The owner is pumping, so a 1 ms timeout is enough. The result 6 + 1 comes back through the
    // out parameter.
    EXPECT_NE(SendMessageTimeoutA(owner.GetWindow(), WM_USER, 6, 0, SMTO_NORMAL, 1, &result), 0);
    EXPECT_EQ(result, 7u);
    // Clearing the flag ends the owner's task, so its destructor can join.
    pumping = false;

    // A window of this thread runs at once.
    HWND own = MessageAPITests::MakeWindow();
    EXPECT_EQ(SendMessageA(own, WM_USER, 1, 0), 2);
    EXPECT_EQ(MessageAPITests::gLastThread.load(), GetCurrentThreadId());
    DestroyWindow(own);
    // After DestroyWindow, a plain send returns 0 and the timed send reports failure with 0.
    EXPECT_EQ(SendMessageA(own, WM_USER, 1, 0), 0); // gone
    EXPECT_EQ(SendMessageTimeoutW(own, WM_USER, 1, 0, SMTO_NORMAL, 1, &result), 0);
}

TEST_F(MessageAPI, ClearSendsFreesABlockedSenderWithZero)
{
    MessageAPITests::OwnerThread owner;
    const int callsBefore = MessageAPITests::gCalls.load();
    // The task waits until the send is queued for its thread, then ClearSends drops it. The sender
    // is released with 0, and ReportingProc never runs.
    owner.Run(
        [&]
        {
            CMessageQueue* queue = nullptr;
            CEventManager::Get().GetQueue(queue, 0);
            while (queue->GetSendCountForTesting() == 0)
                std::this_thread::yield();
            queue->ClearSends();
        });
    EXPECT_EQ(SendMessageW(owner.GetWindow(), WM_USER, 99, 0), 0);
    EXPECT_EQ(MessageAPITests::gCalls.load(), callsBefore); // the procedure never ran
}

TEST_F(MessageAPI, ThreadsSendingToEachOtherDoNotDeadlock)
{
    MessageAPITests::OwnerThread a;
    MessageAPITests::OwnerThread b;
    constexpr int kRounds = 50;
    std::atomic<int> arrived{0};
    std::atomic<int> good{0};
    auto sendRounds = [&](HWND target)
    {
        for (int i = 0; i < kRounds; ++i)
        {
            // Both send at the same moment; each serves the other's send while it waits for its own.
            arrived.fetch_add(1);
            MSG msg;
            // Each round both threads raise arrived and wait for 2 × (i + 1), a barrier that
            // starts the two sends together. The WM_APP-only filter keeps posts queued while the
            // peek still serves incoming sends.
            while (arrived.load() < 2 * (i + 1))
                PeekMessageW(&msg, nullptr, WM_APP, WM_APP, PM_NOREMOVE); // serves sends only
            // The other owner's procedure answers i + 1. The post stays queued for the count at
            // the end.
            if (SendMessageW(target, WM_USER, WPARAM(i), 0) == i + 1 && PostMessageW(target, WM_USER, 0, 0))
                good.fetch_add(1);
        }
    };
    std::atomic<int> done{0};
    a.Run([&] { sendRounds(b.GetWindow()); done.fetch_add(1); });
    b.Run([&] { sendRounds(a.GetWindow()); done.fetch_add(1); });
    // The last send of one may still wait for the other: both keep serving until both are done.
    a.Run([&] { MSG msg; while (done.load() < 2) PeekMessageW(&msg, nullptr, WM_APP, WM_APP, PM_NOREMOVE); });
    b.Run([&] { MSG msg; while (done.load() < 2) PeekMessageW(&msg, nullptr, WM_APP, WM_APP, PM_NOREMOVE); });
    while (done.load() < 2)
        std::this_thread::yield();
    EXPECT_EQ(good.load(), 2 * kRounds);

    // The posts wait in each owner's queue in order.
    std::atomic<int> posted{0};
    // done already reached 2 above, so each drain adds one, up to 4.
    for (auto* owner : {&a, &b})
        owner->Run(
            [&]
            {
                MSG msg;
                while (PeekMessageW(&msg, nullptr, 0, 0, PM_REMOVE))
                    posted.fetch_add(1);
                done.fetch_add(1);
            });
    while (done.load() < 4)
        std::this_thread::yield();
    // Each owner got kRounds posts: 2 × 50 = 100 in all.
    EXPECT_EQ(posted.load(), 2 * kRounds);
}

// A send to a window of a thread that is blocked - in its message loop or in any wait of the emulation, also
// one for a lock the sender holds - is delivered there and answered; nothing hangs.
TEST_F(MessageAPI, ASendReachesAThreadBlockedInAnyWait)
{
    // hold and release may be null. released lets waits that poll, like the message loop and
    // Sleep, end without an outside signal.
    struct Blocking
    {
        const char* name;
        std::function<void()> hold;                                 // on the test thread, before the owner blocks
        std::function<void(const std::atomic<bool>& released)> wait; // the owner's wait
        std::function<void()> release;                              // on the test thread, after the answer
    };
    HANDLE event = CreateEventW(nullptr, TRUE, FALSE, nullptr);
    // second starts signaled, so the wait-all case blocks only on event.
    HANDLE second = CreateEventW(nullptr, TRUE, TRUE, nullptr);
    CRITICAL_SECTION section;
    InitializeCriticalSection(&section);
    SRWLOCK slim = SRWLOCK_INIT;
    CONDITION_VARIABLE condition = CONDITION_VARIABLE_INIT;
    NSemaphore semaphore(0);
    HWND window = nullptr;
    const std::vector<Blocking> cases = {
        {"its message loop", nullptr,
         [](const std::atomic<bool>& released)
         {
             MSG msg;
             // The WM_APP posted by release wakes GetMessageW, and released is already true by
             // then, so the loop ends.
             while (!released.load() && GetMessageW(&msg, nullptr, 0, 0) > 0)
             {
             }
         },
         [&] { PostMessageW(window, WM_APP, 0, 0); }},
        {"WaitForSingleObject", nullptr, [&](const std::atomic<bool>&) { WaitForSingleObject(event, INFINITE); },
         [&] { SetEvent(event); }},
        {"WaitForMultipleObjects, all of them", nullptr,
         [&](const std::atomic<bool>&)
         {
             const HANDLE both[2] = {second, event};
             WaitForMultipleObjects(2, both, TRUE, INFINITE);
         },
         [&] { SetEvent(event); }},
        {"EnterCriticalSection held by another thread", [&] { EnterCriticalSection(&section); },
         [&](const std::atomic<bool>&)
         {
             // The test thread holds the section through hold, so this blocks until release.
             EnterCriticalSection(&section);
             LeaveCriticalSection(&section);
         },
         [&] { LeaveCriticalSection(&section); }},
        {"AcquireSRWLockExclusive held by another thread", [&] { AcquireSRWLockExclusive(&slim); },
         [&](const std::atomic<bool>&)
         {
             AcquireSRWLockExclusive(&slim);
             ReleaseSRWLockExclusive(&slim);
         },
         [&] { ReleaseSRWLockExclusive(&slim); }},
        {"SleepConditionVariableCS",
         nullptr,
         [&](const std::atomic<bool>& released)
         {
             // Only the owner takes the section here, so only the condition variable blocks it.
             // Release enters and leaves the section before waking: an owner between its check and
             // its sleep still holds the section, so the wake cannot fall into that gap.
             EnterCriticalSection(&section);
             while (!released.load())
                 SleepConditionVariableCS(&condition, &section, INFINITE);
             LeaveCriticalSection(&section);
         },
         [&]
         {
             EnterCriticalSection(&section);
             LeaveCriticalSection(&section);
             WakeAllConditionVariable(&condition);
         }},
        {"Sleep", nullptr,
         [](const std::atomic<bool>& released)
         {
             while (!released.load())
                 Sleep(50);
         },
         nullptr},
        {"EventCallWait", nullptr, [&](const std::atomic<bool>&) { Brixwin::EventCallWait(&semaphore).Wait(); },
         [&] { semaphore.Signal(); }},
    };
    MessageAPITests::OwnerThread owner;
    window = owner.GetWindow();
    for (const Blocking& blocking : cases)
    {
        SCOPED_TRACE(blocking.name);
        // The manual-reset event is reset for every case, since earlier cases leave it set.
        ResetEvent(event);
        std::atomic<bool> released{false};
        std::atomic<bool> answered{false};
        std::atomic<bool> done{false};
        // hold runs on the test thread before the owner's task starts its wait.
        if (blocking.hold)
            blocking.hold();
        owner.Run(
            [&]
            {
                blocking.wait(released);
                // Should the send not have got through, it is served here, so the sender is never stuck.
                MSG msg;
                while (!answered.load())
                    PeekMessageW(&msg, nullptr, WM_APP, WM_APP, PM_NOREMOVE);
                done = true;
            });
        LRESULT answer = 0;
        std::thread sender(
            [&]
            {
                // The send comes from a third thread, so neither the test thread nor the owner is
                // the sender.
                answer = SendMessageW(window, WM_USER, 41, 0);
                answered = true;
            });
        // Waits for the answer itself; the deadline is only a safety net.
        const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(60);
        // An answer within 60 seconds, before any release, shows the send was served while the
        // owner was still blocked.
        while (!answered.load() && std::chrono::steady_clock::now() < deadline)
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
        const bool answeredWhileBlocked = answered.load();
        released = true;
        if (blocking.release)
            blocking.release();
        // After the release the send finishes anyway, through the owner's fallback peek loop if
        // not before, so the sender can be joined.
        while (!answered.load())
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
        sender.join();
        // The owner's task captures this iteration's locals by reference, so it must have ended
        // before the next case replaces them.
        while (!done.load())
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
        EXPECT_TRUE(answeredWhileBlocked);
        EXPECT_EQ(answer, 42);
        EXPECT_EQ(MessageAPITests::gLastThread.load(), owner.GetID());
    }
    BrixwinFreeConditionVariable(&condition);
    BrixwinFreeSRWLock(&slim);
    DeleteCriticalSection(&section);
    CloseHandle(event);
    CloseHandle(second);
}

namespace MessageAPITests
{
std::atomic<int> gHookCalls{0};
HHOOK gFirstHook = nullptr;

// Returning nonzero for WM_USER + 7 stops the chain, and the post then fails. Every other message
// passes on through CallNextHookEx.
LRESULT CALLBACK DroppingHook(int code, WPARAM wParam, LPARAM lParam)
{
    gHookCalls.fetch_add(1);
    const auto* msg = reinterpret_cast<const MSG*>(lParam);
    if (msg->message == WM_USER + 7)
        return 1; // drop it
    return CallNextHookEx(gFirstHook, code, wParam, lParam);
}

LRESULT CALLBACK CountingHook(int, WPARAM, LPARAM)
{
    // Adds 100 so its runs can be told apart from DroppingHook's single counts: 101 means each ran
    // once.
    gHookCalls.fetch_add(100);
    return 0;
}
} // namespace MessageAPITests

TEST_F(MessageAPI, GetMessageHooksSeePostsAndCanDropThem)
{
    MessageAPITests::Drain();
    HWND window = MessageAPITests::MakeWindow();
    // A hook for another thread is skipped; the global one after it runs and chains to the next.
    HHOOK other = SetWindowsHookExW(WH_GETMESSAGE, MessageAPITests::CountingHook, nullptr, GetCurrentThreadId() + 1);
    // gFirstHook is set before any post, so DroppingHook can hand it to CallNextHookEx.
    MessageAPITests::gFirstHook = SetWindowsHookExW(WH_GETMESSAGE, MessageAPITests::DroppingHook, nullptr, 0);
    HHOOK last = SetWindowsHookExA(WH_GETMESSAGE, MessageAPITests::CountingHook, nullptr, 0);
    ASSERT_NE(MessageAPITests::gFirstHook, nullptr);
    EXPECT_EQ(SetWindowsHookExW(15, MessageAPITests::CountingHook, nullptr, 0), nullptr);
    EXPECT_EQ(GetLastError(), DWORD(ERROR_INVALID_HOOK_FILTER));

    MessageAPITests::gHookCalls = 0;
    EXPECT_TRUE(PostMessageA(window, WM_USER + 1, 0, 0));
    // 101 is DroppingHook once plus the global CountingHook once. The hook for another thread ID
    // did not run.
    EXPECT_EQ(MessageAPITests::gHookCalls.load(), 101);
    // The dropped message is never queued, so only WM_USER + 1 can be peeked.
    EXPECT_FALSE(PostMessageA(window, WM_USER + 7, 0, 0));
    MSG msg{};
    ASSERT_TRUE(PeekMessageA(&msg, nullptr, 0, 0, PM_REMOVE));
    EXPECT_EQ(msg.message, UINT(WM_USER + 1));
    EXPECT_FALSE(PeekMessageA(&msg, nullptr, 0, 0, PM_REMOVE));

    EXPECT_TRUE(UnhookWindowsHookEx(MessageAPITests::gFirstHook));
    EXPECT_TRUE(UnhookWindowsHookEx(last));
    EXPECT_TRUE(UnhookWindowsHookEx(other));
    EXPECT_FALSE(UnhookWindowsHookEx(nullptr));
    MessageAPITests::gHookCalls = 0;
    EXPECT_TRUE(PostMessageA(window, WM_USER + 7, 0, 0));
    EXPECT_EQ(MessageAPITests::gHookCalls.load(), 0);
    MessageAPITests::Drain();
    DestroyWindow(window);
}

TEST_F(MessageAPI, RegisteredMessagesAndBroadcasts)
{
    // Some names map to fixed message numbers rather than the registered range.
    EXPECT_EQ(RegisterWindowMessageA("MSWHEEL_ROLLMSG"), UINT(WM_MOUSEWHEEL));
    EXPECT_EQ(RegisterWindowMessageW(u"MSH_SCROLL_LINES_MSG"), 105u);
    const UINT first = RegisterWindowMessageA("MessageAPITests.First");
    const UINT second = RegisterWindowMessageW(u"MessageAPITests.Second");
    // New names get numbers from 0xC000 up, handed out in order. The same name returns its first
    // number, whatever the character width.
    EXPECT_GE(first, 0xC000u);
    EXPECT_EQ(second, first + 1);
    EXPECT_EQ(RegisterWindowMessageW(u"MessageAPITests.First"), first);

    MessageAPITests::Drain();
    HWND one = MessageAPITests::MakeWindow();
    HWND two = MessageAPITests::MakeWindow();
    EXPECT_TRUE(PostMessageW(HWND_BROADCAST, first, 3, 0));
    // Only copies addressed to the two test windows are counted; any others are skipped.
    int seen = 0;
    MSG msg;
    while (PeekMessageW(&msg, nullptr, first, first, PM_REMOVE))
        seen += msg.hwnd == one || msg.hwnd == two ? 1 : 0;
    EXPECT_EQ(seen, 2);
    const int before = MessageAPITests::gCalls.load();
    // A broadcast send returns 0, and the procedure runs for at least the two windows of this
    // class.
    EXPECT_EQ(SendMessageW(HWND_BROADCAST, WM_USER, 0, 0), 0);
    EXPECT_GE(MessageAPITests::gCalls.load() - before, 2);

    // A window's posted messages go with it.
    PostMessageW(one, WM_USER, 0, 0);
    // The later post to the destroyed handle fails as well.
    DestroyWindow(one);
    EXPECT_FALSE(PeekMessageW(&msg, one, 0, 0, PM_REMOVE));
    EXPECT_FALSE(PostMessageW(one, WM_USER, 0, 0));
    DestroyWindow(two);
    MessageAPITests::Drain();
}

namespace MessageAPITests
{
// Reads -1 until the hook first runs.
std::atomic<int> gMouseClicks{-1};

// Reads the framework event the mouse hook is handed, then lets the message through.
LRESULT CALLBACK EventReadingMouseHook(int, WPARAM, LPARAM lParam)
{
    const auto* info = reinterpret_cast<const MOUSEHOOKSTRUCTEX*>(lParam);
    // The event's pointer arrives in dwExtraInfo.
    const auto* event = reinterpret_cast<const CVodirEvent*>(info->base.dwExtraInfo);
    gMouseClicks = event != nullptr ? event->GetMouseClicks() : 0;
    return 0;
}
} // namespace MessageAPITests

TEST_F(MessageAPI, TheMouseHookIsHandedTheFrameworkEvent)
{
    MessageAPITests::Drain();
    HWND window = MessageAPITests::MakeWindow();
    HHOOK hook = SetWindowsHookExW(WH_MOUSE, MessageAPITests::EventReadingMouseHook, nullptr, 0);
    CVodirEvent event(kKEventClassMouse, kKEventMouseDown);
    event.SetMouseClicks(2);
    // PostBrixMessage attaches the event, and the hook runs as the message is posted, so its 2
    // clicks are read before any peek.
    EXPECT_EQ(Brixwin::PostBrixMessage(window, WM_LBUTTONDOWN, 0, 0, event), 1);
    EXPECT_EQ(MessageAPITests::gMouseClicks.load(), 2);
    EXPECT_TRUE(PostMessageA(window, WM_MOUSEMOVE, 0, 0)); // no event: a null extra info
    EXPECT_EQ(MessageAPITests::gMouseClicks.load(), 0);
    UnhookWindowsHookEx(hook);
    MessageAPITests::Drain();
    DestroyWindow(window);
}
