#include "Messages/CEventManager.h"
#include "Threads/CHThread.h"
#include "Windows/CHWindow.h"

#include <Testing/NMainLoopThread.h>

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <thread>

namespace WindowTimerTests
{
std::atomic<int> gTimerProcCalls{0};
std::atomic<DWORD> gTimerProcTick{0};

void CALLBACK CountingTimerProc(HWND, UINT message, UINT_PTR, DWORD tick)
{
    if (message == WM_TIMER)
    {
        gTimerProcCalls.fetch_add(1);
        gTimerProcTick = tick;
    }
}

HWND MakeWindow()
{
    static const bool sRegistered = []
    {
        WNDCLASSEXA record{};
        record.cbSize = sizeof record;
        record.lpfnWndProc = DefWindowProcA;
        record.lpszClassName = "WindowTimerTestWindow";
        return RegisterClassExA(&record) != 0;
    }();
    EXPECT_TRUE(sRegistered);
    BrixWindowInfo info;
    info.create.lpszClass = reinterpret_cast<LPCWSTR>("WindowTimerTestWindow");
    return CHWindow::Create(info)->GetHandle();
}

// Waits (bounded) for a WM_TIMER matching the window and id.
bool WaitForTimer(HWND hwnd, UINT_PTR id, MSG& out)
{
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
    while (std::chrono::steady_clock::now() < deadline)
    {
        while (PeekMessageA(&out, hwnd, WM_TIMER, WM_TIMER, PM_REMOVE))
            if (out.wParam == id && out.message == WM_TIMER)
                return true;
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    return false;
}

int CountTimerMessages(HWND hwnd)
{
    int count = 0;
    MSG msg;
    while (PeekMessageA(&msg, hwnd, WM_TIMER, WM_TIMER, PM_REMOVE))
        ++count;
    return count;
}

class WindowTimers : public ::testing::Test
{
  protected:
    NMainLoopThread mMainLoop; // timers tick on the main run loop
};
} // namespace WindowTimerTests

using WindowTimerTests::WindowTimers;

TEST_F(WindowTimers, WindowTimersPostAndTheirProcedureIsDispatched)
{
    HWND window = WindowTimerTests::MakeWindow();
    EXPECT_EQ(SetTimer(window, 7, 1, nullptr), 7u);
    MSG msg{};
    ASSERT_TRUE(WindowTimerTests::WaitForTimer(window, 7, msg));
    EXPECT_EQ(msg.hwnd, window);
    EXPECT_EQ(msg.lParam, 0);
    // The same window and id replace the timer; now it carries a procedure, which dispatch calls.
    EXPECT_EQ(SetTimer(window, 7, 1, WindowTimerTests::CountingTimerProc), 7u);
    ASSERT_TRUE(WindowTimerTests::WaitForTimer(window, 7, msg));
    WindowTimerTests::gTimerProcCalls = 0;
    if (msg.lParam == 0) // a tick of the old timer may still have been waiting
    {
        ASSERT_TRUE(WindowTimerTests::WaitForTimer(window, 7, msg));
    }
    EXPECT_EQ(DispatchMessageA(&msg), 0);
    EXPECT_EQ(WindowTimerTests::gTimerProcCalls.load(), 1);
    // DefWindowProc runs the procedure of a WM_TIMER that reaches it.
    EXPECT_EQ(DefWindowProcW(window, WM_TIMER, 7, 0), 0);
    EXPECT_EQ(WindowTimerTests::gTimerProcCalls.load(), 2);
    EXPECT_TRUE(KillTimer(window, 7));
    EXPECT_FALSE(KillTimer(window, 7));
    EXPECT_EQ(SetTimer(reinterpret_cast<HWND>(0x1234), 1, 1, nullptr), 0u);
    DestroyWindow(window);
    WindowTimerTests::CountTimerMessages(nullptr);
}

TEST_F(WindowTimers, WindowlessTimersReachTheWinMainThread)
{
    ASSERT_EQ(GetCurrentThreadId(), CHThread::GetMainThread()->GetThreadID())
        << "the test thread holds the main thread's identity";
    const UINT_PTR first = SetTimer(nullptr, 99, 1, nullptr);
    const UINT_PTR second = SetTimer(nullptr, 99, 1, nullptr);
    ASSERT_NE(first, 0u);
    EXPECT_NE(first, second); // each call makes a new timer with its own id
    MSG msg{};
    ASSERT_TRUE(WindowTimerTests::WaitForTimer(reinterpret_cast<HWND>(-1), second, msg));
    EXPECT_EQ(msg.hwnd, nullptr);
    EXPECT_TRUE(KillTimer(nullptr, first));
    EXPECT_TRUE(KillTimer(nullptr, second));
    WindowTimerTests::CountTimerMessages(nullptr);
}

TEST_F(WindowTimers, ATimerKilledFromAnotherThreadNeverFiresAfterwards)
{
    HWND window = WindowTimerTests::MakeWindow();
    const size_t before = CEventManager::Get().GetTimerCountForTesting();
    for (int round = 0; round < 30; ++round)
    {
        ASSERT_EQ(SetTimer(window, 1, 1, nullptr), 1u);
        MSG msg{};
        ASSERT_TRUE(WindowTimerTests::WaitForTimer(window, 1, msg));
        // Killed while it ticks on the main loop and while timers are added and removed elsewhere.
        std::thread churn(
            [window]
            {
                for (UINT_PTR id = 100; id < 110; ++id)
                {
                    SetTimer(window, id, 1, nullptr);
                    KillTimer(window, id);
                }
            });
        std::thread killer([window] { EXPECT_TRUE(KillTimer(window, 1)); });
        killer.join();
        churn.join();
        WindowTimerTests::CountTimerMessages(window);
        // Many periods pass on the main loop; nothing may arrive now.
        for (int i = 0; i < 5; ++i)
        {
            mMainLoop.Flush();
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
        }
        EXPECT_EQ(WindowTimerTests::CountTimerMessages(window), 0) << "round " << round;
    }
    EXPECT_EQ(CEventManager::Get().GetTimerCountForTesting(), before);
    DestroyWindow(window);
}
