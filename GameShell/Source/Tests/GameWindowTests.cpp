/*
 * Checks what handing a native window to the game does: the messages posted to it, the window
 * controller, mouse controller and cloud drive state it updates, and a quit that clicks the
 * window's close box. Each test registers a window class with a default procedure so that real
 * windows can be created. The tests then read the posted messages back from the window's queue
 * with PeekMessageW.
 */
#include "GameShellFixture.h"

#include "Cloud/CVodirCloudDrive.h"
#include "Controllers/CVodirGameMouseController.h"
#include "Controllers/CVodirGameWindowController.h"
#include "Window/CVodirWindow.h"

#include "Testing/NMainLoopThread.h"

#include "NRunLoop.h"
#include "UWindow.h"

#include <windows.h>

#include <vector>

namespace GameWindowTests
{
LRESULT CALLBACK GameWindowProc(HWND hwnd, UINT message, WPARAM wParam, LPARAM lParam)
{
    // Every message gets default handling; the tests read posted messages from the queue, not from
    // this procedure.
    return DefWindowProcW(hwnd, message, wParam, lParam);
}

// One queued message, compared field by field so that a whole ordered sequence can be checked with
// one equality.
struct Posted
{
    UINT message;
    WPARAM wParam;
    LPARAM lParam;
    bool operator==(const Posted&) const = default;
};

class GameWindowFixture : public GameShellFixture
{
  protected:
    void SetUp() override
    {
        GameShellFixture::SetUp();
        WNDCLASSEXW record{};
        record.cbSize = sizeof record;
        record.lpfnWndProc = GameWindowProc;
        record.lpszClassName = u"GameWindowTests.Game";
        RegisterClassExW(&record);
        // The in-game flag is cleared before and after each test, since SetGameWindow sets it on
        // the shared cloud drive.
        CVodirCloudDrive::Get()->SetInGame(false);
    }
    void TearDown() override
    {
        CVodirCloudDrive::Get()->SetInGame(false);
        GameShellFixture::TearDown();
    }

    // The messages the game window has waiting, in order, of the kinds the hand-over posts.
    static std::vector<Posted> Waiting(HWND hwnd)
    {
        std::vector<Posted> seen;
        MSG msg;
        // Messages of other kinds are removed and dropped too, so each call drains the window's
        // whole queue.
        while (PeekMessageW(&msg, hwnd, 0, 0, PM_REMOVE))
            if (msg.message == WM_SIZE || msg.message == WM_ACTIVATE || msg.message == WM_ACTIVATEAPP ||
                msg.message == WM_SETFOCUS || msg.message == WM_NCACTIVATE)
                seen.push_back(Posted{msg.message, msg.wParam, msg.lParam});
        return seen;
    }

    NMainLoopThread mMainLoop;
};

TEST_F(GameWindowFixture, HandingOverTheWindowPostsItsActivationAndSize)
{
    CVodirGame game;
    HWND hwnd = CreateWindowExW(0, u"GameWindowTests.Game", u"Game", WS_OVERLAPPED, 0, 0, 640, 480, nullptr,
                                nullptr, nullptr, nullptr);
    ASSERT_NE(hwnd, nullptr);
    // Draining first leaves only what SetGameWindow posts for the comparison.
    Waiting(hwnd); // what creation itself left behind

    RECT client{};
    ASSERT_TRUE(GetClientRect(hwnd, &client));
    game.SetGameWindow(hwnd);
    // WM_SIZE carries width in the low word and height in the high word; a 600 by 440 client area
    // gives 0x01B80258.
    const LPARAM size = LPARAM((DWORD(client.right) & 0xFFFF) | (DWORD(client.bottom) << 16));
    // Order is checked too: size, then activation, app activation, focus and non-client
    // activation.
    EXPECT_EQ(Waiting(hwnd), (std::vector<Posted>{{WM_SIZE, 0, size},
                                                  {WM_ACTIVATE, 1, 0},
                                                  {WM_ACTIVATEAPP, 1, 0},
                                                  {WM_SETFOCUS, 0, 0},
                                                  {WM_NCACTIVATE, 1, 0}}));
    EXPECT_EQ(game.GetWindowController()->GetWindow(), hwnd);
    EXPECT_TRUE(CVodirCloudDrive::Get()->IsInGame());
    // Handing over a window also marks a mouse restore as pending and tells the cloud drive the
    // game is running.
    EXPECT_TRUE(game.GetMouseController()->IsRestorePending());
    DestroyWindow(hwnd);
}

TEST_F(GameWindowFixture, NoWindowOnlyClearsTheController)
{
    CVodirGame game;
    // A null window leaves the controller empty and sets neither the in-game flag nor the pending
    // restore.
    game.SetGameWindow(nullptr);
    EXPECT_EQ(game.GetWindowController()->GetWindow(), nullptr);
    EXPECT_FALSE(CVodirCloudDrive::Get()->IsInGame());
    EXPECT_FALSE(game.GetMouseController()->IsRestorePending());
}
// A game that quits through its window's close box.
class CloseBoxGame : public CVodirGame
{
  public:
    int32_t GetPropertyNumber(unsigned int code) const override
    {
        // Answering 1 for "qbcw" is what sends DoEventAppShouldQuit down the close-box path; every
        // other code keeps the base answer.
        return code == VodirPropertyCode("qbcw") ? 1 : CVodirGame::GetPropertyNumber(code);
    }
};

TEST_F(GameWindowFixture, QuitByTheCloseBoxClicksItAndBringsTheWindowForward)
{
    CloseBoxGame game;
    HWND hwnd = CreateWindowExW(0, u"GameWindowTests.Game", u"Game", WS_OVERLAPPED, 0, 0, 640, 480, nullptr,
                                nullptr, nullptr, nullptr);
    ASSERT_NE(hwnd, nullptr);
    game.SetGameWindow(hwnd);
    CVodirWindow* framework = game.GetWindowController()->GetVodirWindow();
    ASSERT_NE(framework, nullptr);
    MSG msg;
    // Empties the queue so the click checked below can only come from the quit event.
    while (PeekMessageW(&msg, hwnd, 0, 0, PM_REMOVE))
    {
    }
    UWindow other;
    // Making another window key on the main loop takes activation from the game window, so the
    // test can see the quit bring it back.
    NRunLoop::AddToMainSync([&other] { other.MakeKeyWindow(); });
    EXPECT_FALSE(framework->IsActive());

    CVodirEvent event(kKEventClassApplication, kKEventAppShouldQuit);
    // The handler returns 0 and posts WM_NCLBUTTONDOWN with HTCLOSE and a zero lParam to the game
    // window.
    EXPECT_EQ(game.DoEventAppShouldQuit(event), 0);
    bool clicked = false;
    while (PeekMessageW(&msg, hwnd, 0, 0, PM_REMOVE))
        clicked = clicked || (msg.message == WM_NCLBUTTONDOWN && msg.wParam == HTCLOSE && msg.lParam == 0);
    EXPECT_TRUE(clicked);
    EXPECT_TRUE(framework->IsActive());
    DestroyWindow(hwnd);
}
} // namespace GameWindowTests
