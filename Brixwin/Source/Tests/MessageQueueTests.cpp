/*
 * Exercises the emulated Win32 message queue: PeekMessage filtering by window, message range and
 * WM_QUIT, GetMessage blocking across threads, queues created by a post before the thread asks for
 * its own, ClearSends completing pending senders, and the mouse position stamped on posts. The
 * first three tests use per-thread queues reached through CEventManager and the Win32 calls. The
 * first one drains the calling thread's queue at start and end so leftovers never reach another
 * test. The last two build standalone CMessageQueue objects from a number and call their methods
 * directly.
 */
#include "Messages/CEventManager.h"
#include "Messages/CMessageQueue.h"
#include "Windows/CWindowManager.h"

#include "Input/CVodirMouse.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <thread>

namespace
{
// Removes every pending message on the calling thread; a null window with a 0,0 range matches
// everything.
void DrainQueue()
{
    MSG msg;
    while (PeekMessageA(&msg, nullptr, 0, 0, PM_REMOVE))
    {
    }
}

// Gives distinct HWND values so window filtering can be tested without creating windows.
HWND FakeWindow(uintptr_t value)
{
    return reinterpret_cast<HWND>(value);
}
} // namespace

TEST(MessageQueue, PeekFiltersByRangeAndWindowAndQuitAlwaysMatches)
{
    DrainQueue();
    CMessageQueue* queue = nullptr;
    // Asking with 0 yields the calling thread's queue, the same one PeekMessageA reads below.
    ASSERT_EQ(CEventManager::Get().GetQueue(queue, 0), 1);
    // The window message goes in first, so the thread message behind it proves filtering skips
    // over non-matching entries.
    queue->AddMessage(false, FakeWindow(0x10), WM_USER + 5, 0, 0);
    queue->AddMessage(false, nullptr, WM_USER + 1, 7, 8);
    MSG msg{};

    // (HWND)-1: thread messages only; the window message in front stays.
    ASSERT_TRUE(PeekMessageA(&msg, reinterpret_cast<HWND>(-1), 0, 0, PM_REMOVE));
    EXPECT_EQ(msg.message, UINT(WM_USER + 1));
    EXPECT_EQ(msg.wParam, 7u);
    EXPECT_EQ(msg.lParam, 8);
    // Only WM_USER + 5 for window 0x10 remains, and it lies outside WM_USER + 6..9.
    EXPECT_FALSE(PeekMessageA(&msg, nullptr, WM_USER + 6, WM_USER + 9, PM_REMOVE));
    // Window 0x20 matches nothing left in the queue.
    EXPECT_FALSE(PeekMessageA(&msg, FakeWindow(0x20), 0, 0, PM_REMOVE));

    // PM_NOREMOVE returns the same message each time.
    ASSERT_TRUE(PeekMessageA(&msg, FakeWindow(0x10), 0, 0, PM_NOREMOVE));
    // The W variant reads the same queue, and an equal min and max selects exactly WM_USER + 5.
    ASSERT_TRUE(PeekMessageW(&msg, nullptr, WM_USER + 5, WM_USER + 5, PM_NOREMOVE));
    EXPECT_EQ(msg.hwnd, FakeWindow(0x10));
    // GetMessageTime reports the time of the last message retrieved, even when it was only peeked.
    EXPECT_EQ(GetMessageTime(), LONG(msg.time));

    PostQuitMessage(3); // behind the window message, but it matches any filter
    // Both the window and the range miss, yet WM_QUIT comes back; the window message is still
    // queued until the final drain.
    ASSERT_TRUE(PeekMessageA(&msg, FakeWindow(0x99), WM_USER + 100, WM_USER + 100, PM_REMOVE));
    EXPECT_EQ(msg.message, UINT(WM_QUIT));
    EXPECT_EQ(msg.wParam, 3u);
    DrainQueue();
}

TEST(MessageQueue, GetMessageWaitsForAPostAndEndsOnQuit)
{
    std::atomic<DWORD> id{0};
    std::atomic<int> received{0};
    BOOL last = TRUE;
    std::thread pump(
        [&]
        {
            MSG msg;
            // Peeking first makes the thread's queue exist before its id is published to the
            // posting thread.
            PeekMessageA(&msg, nullptr, 0, 0, PM_NOREMOVE);
            id = GetCurrentThreadId();
            while ((last = GetMessageA(&msg, nullptr, 0, 0)) != FALSE)
                received.fetch_add(int(msg.wParam));
        });
    while (id.load() == 0)
        std::this_thread::yield();
    // Gives the pump time to block inside GetMessageA, so the waiting path is what gets woken.
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
    EXPECT_TRUE(PostThreadMessageW(id, WM_USER, 5, 0));
    EXPECT_TRUE(PostThreadMessageA(id, WM_USER, 6, 0));
    EXPECT_TRUE(PostThreadMessageA(id, WM_QUIT, 0, 0));
    pump.join();
    // 5 + 6 = 11; WM_QUIT ends the loop with FALSE and is never added.
    EXPECT_EQ(received.load(), 11);
    EXPECT_FALSE(last);
}

TEST(MessageQueue, PostsToAThreadBeforeItAsksForItsQueueAreKept)
{
    CMessageQueue* early = nullptr;
    CMessageQueue* own = nullptr;
    MSG msg{};
    BOOL found = FALSE;
    std::thread later(
        [&]
        {
            const DWORD self = GetCurrentThreadId();
            // Posts to itself before any queue lookup, so the queue comes into being from the post
            // alone.
            PostThreadMessageA(self + 0, WM_USER, 9, 0); // to itself, making the queue by id
            CEventManager::Get().GetQueue(early, self);
            CEventManager::Get().GetQueue(own, 0);
            found = PeekMessageA(&msg, nullptr, 0, 0, PM_REMOVE);
        });
    later.join();
    // Lookup by this thread's id and lookup by 0 must land on the same queue, or the early post
    // would be lost.
    EXPECT_EQ(early, own);
    EXPECT_TRUE(found);
    EXPECT_EQ(msg.wParam, 9u);
}

TEST(MessageQueue, ClearSendsCompletesEverySenderWithZero)
{
    static std::atomic<int> sCancels{0};
    static std::atomic<LRESULT> sLast{-1};
    CMessageQueue queue(0xFFFF0001);
    auto cancel = [](HWND, UINT, uint64_t data, LRESULT result)
    {
        sCancels.fetch_add(int(data));
        sLast = result;
    };
    // The number before the callback is handed back to it as data; sends 1 and 2 sum to the 3
    // checked below.
    queue.SendMessageA(false, nullptr, WM_USER, 0, 0, nullptr, 1, false, false, cancel);
    queue.SendMessageA(true, nullptr, WM_USER, 0, 0, nullptr, 2, false, false, cancel);
    // The buffer-carrying add also counts as a pending send, giving three in all.
    EXPECT_EQ(queue.AddMessage(nullptr, WM_USER, 0, std::vector<uint8_t>{1, 2, 3}), TRUE);
    EXPECT_EQ(queue.GetSendCountForTesting(), 3u);
    // A zero timeout checks that the received event is already signaled.
    EXPECT_EQ(WaitForSingleObject(queue.GetMessageReceivedEvent(), 0), WAIT_OBJECT_0);
    queue.ClearSends();
    EXPECT_EQ(queue.GetSendCountForTesting(), 0u);
    EXPECT_EQ(sCancels.load(), 3);
    // Every cancelled sender is completed with result 0.
    EXPECT_EQ(sLast.load(), 0);
}

TEST(MessageQueue, APostWithoutAnEventCarriesTheMousePositionInWin32Pixels)
{
    const NPointT<float> saved = CVodirMouse::GetPosition();
    CVodirMouse::SetPosition(NPointT<float>(12.0f, 34.0f));
    // The expected point goes through the same conversion to Win32 pixels the queue is supposed to
    // apply.
    const BrixPoint expected = CWindowManager::ToWin32(BrixPoint{12.0f, 34.0f});
    CMessageQueue queue(0xFFFF0002);
    queue.AddMessage(false, nullptr, WM_USER, 0, 0);
    BrixwinMessageQueueItem item;
    // GetQueueMessage is called between LockQueue and UnlockQueue.
    queue.LockQueue();
    ASSERT_TRUE(queue.GetQueueMessage(0, item));
    queue.UnlockQueue();
    // The saved position is restored before the checks, so a failing expectation leaves the mouse
    // as it was.
    CVodirMouse::SetPosition(saved);
    EXPECT_EQ(item.pt.x, LONG(expected.x));
    EXPECT_EQ(item.pt.y, LONG(expected.y));
    EXPECT_NE(item.time, 0u);
}
