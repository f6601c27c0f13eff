/*
 * Checks the window layer's lifecycle from the outside: the order of creation, show, position,
 * focus, paint and destruction messages, plus frames, text, search, coordinate mapping,
 * properties, metrics and the window manager. One class, registered once per suite, routes every
 * test window to RecorderProc. That procedure appends the messages Recorded picks to gSeen and
 * answers WM_NCCREATE, WM_CREATE and WM_BRIX_STRIPSMNEMONICS from three globals. SetUp resets the
 * log and those answers before each test. Each test clears gSeen just before the step it checks,
 * then compares the log, filtered by Messages, against an expected list.
 */
#include "Messages/BrixMessages.h"
#include <wingdi.h>
#include "Registry/CBrixRegistryAccessors.h"
#include "Windows/CHWindow.h"
#include "Windows/CHWindowClass.h"
#include "Windows/CWindowManager.h"

#include "Window/CVodirWindow.h"

#include <Testing/NMainLoopThread.h>

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace WindowLifecycleTests
{
// One logged message; the defaulted equality lets a whole vector of them be compared against an
// expected list written with braces.
struct Seen
{
    HWND hwnd;
    UINT message;
    WPARAM wParam;
    // Zero for every other message, so expected records write 0 here.
    UINT flags; // WINDOWPOS flags of the position messages

    bool operator==(const Seen&) const = default;
};

// Shared by every window of the test. SetUp empties it, and tests empty it again before the step
// under check.
std::vector<Seen> gSeen;
// Returned for WM_NCCREATE; 0 makes creation return null. SetUp puts it back to 1.
LRESULT gNcCreateAnswer = 1;
// Returned for WM_CREATE; the tests expect -1 to refuse creation and both 0 and 1 to accept it.
LRESULT gCreateAnswer = 0;
// Returned for WM_BRIX_STRIPSMNEMONICS. With 1 the text that reaches WM_SETTEXT has its ampersands
// stripped ("&Save && E&xit" becomes "Save & Exit"); with 0 it arrives unchanged.
LRESULT gStripAnswer = 0;
// A copy of the text carried by the last WM_SETTEXT, taken before the default procedure stores it.
std::u16string gText;

// Only these messages are logged, so every expected list names only them; anything else passes
// through unrecorded.
bool Recorded(UINT message)
{
    switch (message)
    {
        case WM_GETMINMAXINFO:
        case WM_NCCREATE:
        case WM_NCCALCSIZE:
        case WM_CREATE:
        case WM_SHOWWINDOW:
        case WM_WINDOWPOSCHANGING:
        case WM_WINDOWPOSCHANGED:
        case WM_SIZE:
        case WM_MOVE:
        case WM_DESTROY:
        case WM_NCDESTROY:
        case WM_SETFOCUS:
        case WM_KILLFOCUS:
        case WM_CAPTURECHANGED:
        case WM_BRIX_QUERYRAWEVENTS:
        // WM_USER is listed so that a posted WM_USER would show up in the log if it were ever
        // dispatched.
        case WM_USER:
        case WM_PAINT:
        case WM_ERASEBKGND:
            return true;
        default:
            return false;
    }
}

// Logs first and then answers, so a message is recorded even when the answer refuses creation.
LRESULT CALLBACK RecorderProc(HWND hwnd, UINT message, WPARAM wParam, LPARAM lParam)
{
    if (Recorded(message))
    {
        UINT flags = 0;
        // Only the position messages carry a WINDOWPOS in lParam, so only for them is lParam read
        // as one.
        if (message == WM_WINDOWPOSCHANGED || message == WM_WINDOWPOSCHANGING)
            flags = reinterpret_cast<const WINDOWPOS*>(lParam)->flags;
        // wParam is kept only where it means something to the tests: the other window for the
        // focus messages and the show flag for WM_SHOWWINDOW. Everywhere else it is 0.
        gSeen.push_back(
            Seen{hwnd, message,
                 message == WM_KILLFOCUS || message == WM_SETFOCUS || message == WM_SHOWWINDOW ? wParam : 0,
                 flags});
    }
    switch (message)
    {
        case WM_NCCREATE:
            return gNcCreateAnswer;
        case WM_CREATE:
            return gCreateAnswer;
        case WM_BRIX_STRIPSMNEMONICS:
            return gStripAnswer;
        case WM_SETTEXT:
            // lParam is read as a null-terminated UTF-16 string. The message then goes on to
            // DefWindowProcW so that the window's title really changes.
            gText = reinterpret_cast<const char16_t*>(lParam);
            return DefWindowProcW(hwnd, message, wParam, lParam);
        default:
            return DefWindowProcW(hwnd, message, wParam, lParam);
    }
}

// Keeps the log's order. With no window given it returns every logged message; otherwise it
// returns only those for that handle.
std::vector<UINT> Messages(HWND only = nullptr)
{
    std::vector<UINT> messages;
    for (const Seen& seen : gSeen)
        if (only == nullptr || seen.hwnd == only)
            messages.push_back(seen.message);
    return messages;
}

// The windows EnumChildWindows handed to the callback, in the order it handed them.
std::vector<HWND> gVisited;

// Returns FALSE exactly for the handle passed as lParam, which stops the walk at that window.
BOOL CALLBACK VisitUntilMarked(HWND hwnd, LPARAM marked)
{
    gVisited.push_back(hwnd);
    return hwnd != reinterpret_cast<HWND>(marked);
}

// Dispatches everything already queued on this thread and returns once the queue is empty, without
// waiting. This is how posted messages such as WM_SETFOCUS get delivered.
void Pump()
{
    MSG msg;
    while (PeekMessageW(&msg, nullptr, 0, 0, PM_REMOVE))
        DispatchMessageW(&msg);
}

class WindowLifecycle : public ::testing::Test
{
  protected:
    // Runs once for the suite, before any test. The result is not checked, and every window
    // created through Make uses this class.
    static void SetUpTestSuite()
    {
        WNDCLASSEXW record{};
        record.cbSize = sizeof record;
        record.lpfnWndProc = RecorderProc;
        record.lpszClassName = u"LifecycleTests.Recorder";
        RegisterClassExW(&record);
    }
    // Undoes whatever the previous test left in the log and in the three answers.
    void SetUp() override
    {
        gSeen.clear();
        gNcCreateAnswer = 1;
        gCreateAnswer = 0;
        gStripAnswer = 0;
    }
    // Makes a window of the recorder class titled "Recorder", with no menu or id, no instance and
    // no creation data.
    HWND Make(DWORD style, int x, int y, int cx, int cy, HWND parent = nullptr)
    {
        return CreateWindowExW(0, u"LifecycleTests.Recorder", u"Recorder", style, x, y, cx, cy, parent, nullptr,
                               nullptr, nullptr);
    }
    // Constructed before each test body and destroyed after it, so it spans every window call the
    // test makes.
    NMainLoopThread mMainLoop;
};
} // namespace WindowLifecycleTests

using namespace WindowLifecycleTests;

TEST_F(WindowLifecycle, CreationSendsItsMessagesInOrder)
{
    // A visible top-level window, so the expected list below includes both the framework window's
    // show step and the position messages.
    HWND top = Make(WS_OVERLAPPEDWINDOW | WS_VISIBLE, 10, 10, 200, 100);
    ASSERT_NE(top, nullptr);
    // The constructor's show step takes over the hidden framework window: WM_SHOWWINDOW (FALSE) comes first
    // and, with no change of visibility, no position message follows it.
    const std::vector<UINT> topExpected{
        WM_SHOWWINDOW, WM_GETMINMAXINFO,      WM_NCCREATE,         WM_NCCALCSIZE,
        WM_CREATE,     WM_SHOWWINDOW,         WM_WINDOWPOSCHANGED, WM_SIZE,
        WM_MOVE,       WM_WINDOWPOSCHANGING,  WM_WINDOWPOSCHANGED, WM_SIZE,
        WM_MOVE,       WM_BRIX_QUERYRAWEVENTS};
    // Two rounds of position messages follow WM_CREATE, and WM_BRIX_QUERYRAWEVENTS comes last.
    EXPECT_EQ(Messages(top), topExpected);
    ASSERT_FALSE(gSeen.empty());
    // That first WM_SHOWWINDOW carries FALSE.
    EXPECT_EQ(gSeen[0].wParam, WPARAM(FALSE));
    // Cleared so that the child's list starts with its own creation.
    gSeen.clear();
    HWND child = Make(WS_CHILD, 5, 5, 50, 50, top);
    ASSERT_NE(child, nullptr);
    // No WS_VISIBLE: no show step; a child hears WM_NCCALCSIZE again with its frame change.
    const std::vector<UINT> childExpected{WM_GETMINMAXINFO,     WM_NCCREATE,   WM_NCCALCSIZE,
                                          WM_CREATE,            WM_WINDOWPOSCHANGING, WM_NCCALCSIZE,
                                          WM_WINDOWPOSCHANGED,  WM_SIZE,       WM_MOVE,
                                          WM_BRIX_QUERYRAWEVENTS};
    EXPECT_EQ(Messages(child), childExpected);
    // Only the top-level window gets a framework window; the child gets none.
    EXPECT_EQ(CHWindow::FromHandle(child)->GetFrameworkWindow(), nullptr);
    ASSERT_NE(CHWindow::FromHandle(top)->GetFrameworkWindow(), nullptr);
    // GetBrixVodirWindow maps a handle to the same framework window that CHWindow holds, and gives
    // null for a child.
    EXPECT_EQ(Brixwin::GetBrixVodirWindow(top), CHWindow::FromHandle(top)->GetFrameworkWindow());
    EXPECT_EQ(Brixwin::GetBrixVodirWindow(child), nullptr);
    EXPECT_TRUE(IsWindowVisible(top));
    EXPECT_FALSE(IsWindowVisible(child));
    // Destroying the parent takes the child with it, so one call cleans up both.
    DestroyWindow(top);
}

TEST_F(WindowLifecycle, RefusedCreationGivesNullAndAChildNeedsAParent)
{
    // A zero answer to WM_NCCREATE refuses creation.
    gNcCreateAnswer = 0;
    EXPECT_EQ(Make(0, 0, 0, 10, 10), nullptr);
    gNcCreateAnswer = 1;
    // WM_NCCREATE accepts, but -1 from WM_CREATE still refuses.
    gCreateAnswer = -1;
    EXPECT_EQ(Make(0, 0, 0, 10, 10), nullptr);
    // An answer of 1 from WM_CREATE is accepted, so the refusal is tied to -1 and not to any
    // non-zero value.
    gCreateAnswer = 1;
    HWND accepted = Make(0, 0, 0, 10, 10);
    EXPECT_NE(accepted, nullptr);
    DestroyWindow(accepted);
    gCreateAnswer = 0;

    // Cleared first so that the check below sees only the error set by this creation.
    SetLastError(0);
    // WS_CHILD without a parent gives null and ERROR_TLW_WITH_WSCHILD.
    EXPECT_EQ(Make(WS_CHILD, 0, 0, 10, 10), nullptr);
    EXPECT_EQ(GetLastError(), DWORD(ERROR_TLW_WITH_WSCHILD));
    // A class name that was never registered also gives null.
    EXPECT_EQ(CreateWindowExW(0, u"LifecycleTests.Missing", nullptr, 0, 0, 0, 1, 1, nullptr, nullptr, nullptr,
                              nullptr),
              nullptr);
}

TEST_F(WindowLifecycle, DefaultAndNormalisedFrames)
{
    // With CW_USEDEFAULT in all four places, the test expects a 300 by 300 frame at (20, 50).
    HWND top = Make(0, CW_USEDEFAULT, CW_USEDEFAULT, CW_USEDEFAULT, CW_USEDEFAULT);
    RECT rect{};
    ASSERT_TRUE(GetWindowRect(top, &rect));
    EXPECT_EQ(rect.left, 20);
    EXPECT_EQ(rect.top, 50);
    EXPECT_EQ(rect.right - rect.left, 300);
    EXPECT_EQ(rect.bottom - rect.top, 300);
    // The framework window holds the same frame in points (scale 2).
    const NRectangleT<float> points = CHWindow::FromHandle(top)->GetFrameworkWindow()->GetFrame();
    EXPECT_EQ(points.size.width, 150.0f);

    // A negative width is normalised: x 100 with width -50 is expected to give the span from 50 to
    // 100, so the left edge is 50 and the width is 50.
    HWND child = Make(WS_CHILD, 100, 10, -50, 20, top);
    ASSERT_TRUE(GetWindowRect(child, &rect));
    EXPECT_EQ(rect.left, 50);
    EXPECT_EQ(rect.right - rect.left, 50);
    DestroyWindow(top);
}

TEST_F(WindowLifecycle, ARotationIsNoSizeChange)
{
    HWND top = Make(0, 0, 0, 100, 100);
    // The window is first given a 1024 by 768 size, so that the next call only swaps width and
    // height.
    ASSERT_TRUE(SetWindowPos(top, nullptr, 0, 0, 1024, 768, SWP_NOMOVE | SWP_NOZORDER));
    gSeen.clear();
    // The swap to 768 by 1024 is expected to produce just the two position messages, with no
    // WM_SIZE or WM_MOVE.
    ASSERT_TRUE(SetWindowPos(top, nullptr, 0, 0, 768, 1024, SWP_NOMOVE | SWP_NOZORDER));
    const std::vector<UINT> expected{WM_WINDOWPOSCHANGING, WM_WINDOWPOSCHANGED};
    EXPECT_EQ(Messages(top), expected);
    ASSERT_EQ(gSeen.size(), 2u);
    // gSeen[1] is WM_WINDOWPOSCHANGED; the swap is reported with both SWP_NOSIZE and SWP_NOMOVE
    // set.
    EXPECT_NE(gSeen[1].flags & SWP_NOSIZE, 0u);
    EXPECT_NE(gSeen[1].flags & SWP_NOMOVE, 0u);
    DestroyWindow(top);
}

TEST_F(WindowLifecycle, DestructionTakesChildrenFirstAndTheirPostedMessages)
{
    HWND parent = Make(WS_VISIBLE, 0, 0, 100, 100);
    HWND child = Make(WS_CHILD | WS_VISIBLE, 0, 0, 10, 10, parent);
    HWND grandchild = Make(WS_CHILD, 0, 0, 5, 5, child);
    // Queued to the parent and to the hidden grandchild, so the check after the destruction shows
    // that both were dropped.
    PostMessageW(parent, WM_USER, 0, 0);
    PostMessageW(grandchild, WM_USER, 0, 0);
    gSeen.clear();
    // WM_DESTROY goes from the parent down to the grandchild, and WM_NCDESTROY from the grandchild
    // back up. The posted WM_USER messages never appear in between.
    EXPECT_TRUE(DestroyWindow(parent));
    const std::vector<Seen> expected{{parent, WM_DESTROY, 0, 0},      {child, WM_DESTROY, 0, 0},
                                     {grandchild, WM_DESTROY, 0, 0},  {grandchild, WM_NCDESTROY, 0, 0},
                                     {child, WM_NCDESTROY, 0, 0},     {parent, WM_NCDESTROY, 0, 0}};
    EXPECT_EQ(gSeen, expected);
    EXPECT_FALSE(IsWindow(parent));
    EXPECT_FALSE(IsWindow(grandchild));
    MSG msg;
    // Nothing is left in the queue for the destroyed windows.
    EXPECT_FALSE(PeekMessageW(&msg, nullptr, WM_USER, WM_USER, PM_REMOVE));
    // A second destroy fails and sets ERROR_INVALID_WINDOW_HANDLE.
    EXPECT_FALSE(DestroyWindow(parent));
    EXPECT_EQ(GetLastError(), DWORD(ERROR_INVALID_WINDOW_HANDLE));
}

TEST_F(WindowLifecycle, FocusAndCaptureMoveWithTheirMessages)
{
    HWND a = Make(WS_VISIBLE, 0, 0, 100, 100);
    HWND b = Make(WS_VISIBLE, 200, 0, 100, 100);
    // Nothing had focus before, so null comes back.
    EXPECT_EQ(SetFocus(a), nullptr);
    // Delivers the posted WM_SETFOCUS now, so that it cannot leak into the log checked below.
    Pump();
    gSeen.clear();
    EXPECT_EQ(SetFocus(b), a);
    EXPECT_EQ(GetFocus(), b);
    // Counted before the pump: the synchronous WM_KILLFOCUS alone is in the log at this point.
    const size_t beforePump = gSeen.size();
    Pump();
    // Each focus message carries the other window in wParam: a learns that b takes focus, and b
    // learns that it came from a.
    const std::vector<Seen> expected{{a, WM_KILLFOCUS, WPARAM(b), 0}, {b, WM_SETFOCUS, WPARAM(a), 0}};
    EXPECT_EQ(beforePump, 1u) << "KILLFOCUS is sent, SETFOCUS posted";
    EXPECT_EQ(gSeen, expected);
    gSeen.clear();
    SetFocus(b);
    Pump();
    EXPECT_TRUE(gSeen.empty()) << "the focused window again: nothing";
    // A handle that names no window returns null and sets ERROR_INVALID_WINDOW_HANDLE.
    EXPECT_EQ(SetFocus(reinterpret_cast<HWND>(0x10)), nullptr);
    EXPECT_EQ(GetLastError(), DWORD(ERROR_INVALID_WINDOW_HANDLE));

    SetCapture(a);
    gSeen.clear();
    // SetCapture returns the previous holder. WM_CAPTURECHANGED is sent to the window losing
    // capture before the call returns, which is why no pump is needed.
    EXPECT_EQ(SetCapture(b), a);
    ASSERT_EQ(gSeen.size(), 1u);
    EXPECT_EQ(gSeen[0].message, UINT(WM_CAPTURECHANGED));
    EXPECT_EQ(gSeen[0].hwnd, a);
    EXPECT_EQ(GetCapture(), b);

    // The focused window that holds the capture dies: both are cleared.
    DestroyWindow(b);
    EXPECT_EQ(GetFocus(), nullptr);
    EXPECT_EQ(GetCapture(), nullptr);
    DestroyWindow(a);
}

TEST_F(WindowLifecycle, TextSearchPointsValuesAndProperties)
{
    // Made directly rather than through Make, so that it gets a title of its own for the searches
    // below.
    HWND top = CreateWindowExW(0, u"LifecycleTests.Recorder", u"Unique title", WS_VISIBLE, 100, 50, 300, 200,
                               nullptr, nullptr, nullptr, nullptr);
    HWND child = Make(WS_CHILD | WS_VISIBLE, 10, 20, 50, 50, top);

    gStripAnswer = 1;
    // With the strip answer at 1, "&Save && E&xit" reaches WM_SETTEXT as "Save & Exit".
    EXPECT_TRUE(SetWindowTextW(top, u"&Save && E&xit"));
    EXPECT_EQ(gText, u"Save & Exit");
    gStripAnswer = 0;
    EXPECT_TRUE(SetWindowTextW(top, u"&Save && E&xit"));
    EXPECT_EQ(gText, u"&Save && E&xit");
    // The title is plain ASCII, so the narrow and wide lengths are both 14.
    EXPECT_EQ(GetWindowTextLengthW(top), 14);
    EXPECT_EQ(GetWindowTextLengthA(top), 14);
    SetWindowTextA(top, "Unique title");
    char title[32];
    // A 7-character buffer takes 6 characters and the terminator, and the count returned is 6.
    EXPECT_EQ(GetWindowTextA(top, title, 7), 6);
    EXPECT_STREQ(title, "Unique");

    EXPECT_EQ(FindWindowA(nullptr, "Unique title"), top);
    EXPECT_EQ(FindWindowW(u"LifecycleTests.Recorder", u"Unique title"), top);
    EXPECT_EQ(FindWindowA("LifecycleTests.Other", nullptr), nullptr);
    // FindWindowExA with a parent still finds nothing among its children.
    EXPECT_EQ(FindWindowExA(top, nullptr, nullptr, "Recorder"), nullptr) << "children are never found";

    // The top-level window is at (100, 50) and the child sits 10 and 20 inside it, covering
    // 110..160 by 70..120; (115, 75) falls in the child.
    EXPECT_EQ(WindowFromPoint(POINT{115, 75}), child);
    // (300, 200) lies within the top-level window's 100..400 by 50..250 but outside the child.
    EXPECT_EQ(WindowFromPoint(POINT{300, 200}), top);
    // Here the point is in the parent's own coordinates: (15, 25) lies in the child's 10..60 by
    // 20..70.
    EXPECT_EQ(ChildWindowFromPoint(top, POINT{15, 25}), child);

    POINT points[2] = {{115, 75}, {0, 0}};
    // Mapping from screen to the child subtracts (110, 70), so (115, 75) becomes (5, 5) and (0, 0)
    // becomes (-110, -70). The return packs dx in the low word and dy in the high word.
    const int packed = MapWindowPoints(nullptr, child, points, 2);
    EXPECT_EQ(points[0].x, 5);
    EXPECT_EQ(points[0].y, 5);
    EXPECT_EQ(packed, MAKELONG(-110, -70));
    POINT point{115, 75};
    ScreenToClient(child, &point);
    EXPECT_EQ(point.x, 5);
    // ClientToScreen undoes ScreenToClient exactly.
    ClientToScreen(child, &point);
    EXPECT_EQ(point.x, 115);
    EXPECT_EQ(point.y, 75);

    EXPECT_EQ(GetParent(child), top);
    EXPECT_EQ(GetAncestor(child, GA_ROOT), top);
    EXPECT_TRUE(IsChild(top, child));
    // The old value, 0, is returned, since the slot was never set.
    EXPECT_EQ(SetWindowLongPtrA(child, GWLP_USERDATA, 42), 0);
    EXPECT_EQ(GetWindowLongPtrA(child, GWLP_USERDATA), 42);
    // The word read of the same slot also gives 42.
    EXPECT_EQ(GetWindowWord(child, GWLP_USERDATA), 42);
    EXPECT_TRUE(SetPropA(child, "Prop", reinterpret_cast<HANDLE>(7)));
    // A key set with a narrow name is found with the same wide name.
    EXPECT_EQ(GetPropW(child, u"Prop"), reinterpret_cast<HANDLE>(7));
    EXPECT_EQ(GetPropW(child, u"PROP"), nullptr); // another key
    EXPECT_EQ(RemovePropA(child, "Prop"), reinterpret_cast<HANDLE>(7));
    EXPECT_EQ(GetPropA(child, "Prop"), nullptr);
    EXPECT_EQ(GetPropA(reinterpret_cast<HWND>(0x10), "Prop"), nullptr);
    EXPECT_EQ(GetLastError(), DWORD(ERROR_INVALID_WINDOW_HANDLE));

    // While foreground changes are locked, SetForegroundWindow on a child still returns TRUE.
    EXPECT_TRUE(LockSetForegroundWindow(LSFW_LOCK));
    EXPECT_TRUE(SetForegroundWindow(child));
    EXPECT_TRUE(LockSetForegroundWindow(LSFW_UNLOCK));
    // 3 is neither LSFW_LOCK nor LSFW_UNLOCK, so it is refused.
    EXPECT_FALSE(LockSetForegroundWindow(3));
    DestroyWindow(top);
}

TEST_F(WindowLifecycle, DesktopAndScreenMetrics)
{
    EXPECT_EQ(GetSystemMetrics(SM_CXSCREEN), 2048);
    EXPECT_EQ(GetSystemMetrics(SM_CYSCREEN), 1536);
    EXPECT_EQ(GetSystemMetrics(SM_CXICON), 0);
    EXPECT_EQ(GetSystemMetrics(SM_CMOUSEBUTTONS), 16);
    // The digitizer is reported as ready and as taking several inputs at once.
    EXPECT_EQ(GetSystemMetrics(SM_DIGITIZER), NID_READY | NID_MULTI_INPUT);
    HWND desktop = GetDesktopWindow();
    // Each call returns the same desktop handle.
    EXPECT_EQ(GetDesktopWindow(), desktop);
    EXPECT_TRUE(Brixwin::IsBrixDesktopWindow(desktop));
    EXPECT_EQ(CHWindow::FromHandle(desktop)->GetFrameworkWindow(), nullptr);
    // FindWindowW searches the top-level windows, and the desktop is not one of them.
    EXPECT_EQ(FindWindowW(u"*Desktop*", nullptr), nullptr) << "not among the top-level windows";
}

TEST_F(WindowLifecycle, ShowingOrderingAndPlacement)
{
    HWND top = Make(0, 0, 0, 100, 100);
    HWND first = Make(WS_CHILD, 0, 0, 10, 10, top);
    HWND second = Make(WS_CHILD, 0, 0, 10, 10, top);
    gSeen.clear();
    // Called twice on a hidden child; only the first call changes visibility.
    EXPECT_TRUE(ShowWindow(first, SW_SHOW));
    EXPECT_TRUE(ShowWindow(first, SW_SHOW));
    // Showing a visible window again: WM_SHOWWINDOW without a position change.
    std::vector<UINT> shown = Messages(first);
    EXPECT_EQ(std::count(shown.begin(), shown.end(), UINT(WM_SHOWWINDOW)), 2);
    EXPECT_EQ(std::count(shown.begin(), shown.end(), UINT(WM_WINDOWPOSCHANGED)), 1);
    // Command 12 is outside the SW_ values; the call still returns TRUE and changes nothing.
    EXPECT_TRUE(ShowWindow(first, 12)) << "an unknown command does nothing";

    // Showing leaves a child's place among its siblings; the position calls and BringWindowToTop move it.
    CHWindow* parent = CHWindow::FromHandle(top);
    // Index 0 is the first child created, and showing it did not move it.
    EXPECT_EQ(parent->GetChildByIndex(0), CHWindow::FromHandle(first));
    // HWND_BOTTOM puts second at index 0, so the bottom of the order is index 0.
    EXPECT_TRUE(SetWindowPos(second, HWND_BOTTOM, 0, 0, 0, 0, SWP_NOMOVE | SWP_NOSIZE));
    EXPECT_EQ(parent->GetChildByIndex(0), CHWindow::FromHandle(second));
    // Inserting after first puts second above it, at index 1.
    EXPECT_TRUE(SetWindowPos(second, first, 0, 0, 0, 0, SWP_NOMOVE | SWP_NOSIZE));
    EXPECT_EQ(parent->GetChildByIndex(1), CHWindow::FromHandle(second));
    // BringWindowToTop moves first back to the highest index of the two.
    EXPECT_TRUE(BringWindowToTop(first));
    EXPECT_EQ(parent->GetChildByIndex(1), CHWindow::FromHandle(first));
    EXPECT_TRUE(SetWindowPos(first, reinterpret_cast<HWND>(0x10), 0, 0, 0, 0, SWP_NOMOVE | SWP_NOSIZE));
    EXPECT_EQ(parent->GetChildByIndex(1), CHWindow::FromHandle(first)) << "not a window: no change";

    gSeen.clear();
    // One MoveWindow is expected to produce two WM_WINDOWPOSCHANGED messages for second.
    EXPECT_TRUE(MoveWindow(second, 5, 6, 20, 30, FALSE));
    std::vector<UINT> moved = Messages(second);
    EXPECT_EQ(std::count(moved.begin(), moved.end(), UINT(WM_WINDOWPOSCHANGED)), 2);
    RECT rect{};
    GetWindowRect(second, &rect);
    EXPECT_EQ(rect.left, 5);
    // The bottom is y plus height: 6 + 30 = 36.
    EXPECT_EQ(rect.bottom, 36);
    GetClientRect(second, &rect);
    // The client width equals the window width of 20, so the window has no frame to subtract.
    EXPECT_EQ(rect.right, 20);

    WINDOWPLACEMENT placement{};
    // With length still 0 the call is refused; it has to be sizeof the structure.
    EXPECT_FALSE(GetWindowPlacement(second, &placement));
    placement.length = sizeof placement;
    EXPECT_TRUE(GetWindowPlacement(second, &placement));
    // The window was never shown, yet the placement still reports SW_SHOWNORMAL, and its normal
    // position keeps the top of 6 from the move.
    EXPECT_EQ(placement.showCmd, UINT(SW_SHOWNORMAL));
    EXPECT_EQ(placement.rcNormalPosition.top, 6);

    HDWP defer = BeginDeferWindowPos(2);
    // The deferred move to x 1 with width 3 takes effect at EndDeferWindowPos, giving a right edge
    // of 1 + 3 = 4.
    defer = DeferWindowPos(defer, second, nullptr, 1, 2, 3, 4, SWP_NOZORDER);
    EXPECT_TRUE(EndDeferWindowPos(defer));
    GetWindowRect(second, &rect);
    EXPECT_EQ(rect.left, 1);
    EXPECT_EQ(rect.right, 4);
    // A handle that names no window reads as not visible and sets ERROR_INVALID_WINDOW_HANDLE.
    EXPECT_FALSE(IsWindowVisible(reinterpret_cast<HWND>(0x10)));
    EXPECT_EQ(GetLastError(), DWORD(ERROR_INVALID_WINDOW_HANDLE));
    DestroyWindow(top);
}

TEST_F(WindowLifecycle, ManagerModalStackCaretAndConversion)
{
    CWindowManager& manager = CWindowManager::Get();
    HWND a = Make(0, 0, 0, 10, 10);
    HWND b = Make(0, 0, 0, 10, 10);
    // Modal windows stack: ending b, the newer one, leaves a as the modal window.
    manager.BeginAppModal(CHWindow::FromHandle(a));
    manager.BeginAppModal(CHWindow::FromHandle(b));
    manager.EndAppModal(CHWindow::FromHandle(b));
    EXPECT_EQ(manager.GetAppModal(), CHWindow::FromHandle(a));
    // a was created hidden, so BeginAppModal is what made it visible.
    EXPECT_TRUE(IsWindowVisible(a)) << "shown when it became modal";
    manager.EndAppModal(CHWindow::FromHandle(a));
    // Ending with nothing left on the stack is accepted and changes nothing.
    manager.EndAppModal(nullptr); // an empty stack: nothing
    EXPECT_EQ(manager.GetAppModal(), nullptr);

    // The caret window's death stops its blinking.
    manager.SetEditBlink(CHWindow::FromHandle(b));
    EXPECT_EQ(manager.GetEditBlink(), b);
    manager.SetEditBlinkVisible(true);
    // Destroying the window that owned the blinking caret clears both the caret window and the
    // drawn state.
    DestroyWindow(b);
    EXPECT_EQ(manager.GetEditBlink(), nullptr);
    EXPECT_FALSE(manager.IsCaretDrawn());

    // The origin stays the origin. Sizes double (10 becomes 20), and FromWin32 halves every field
    // of a frame, so (20, 40, 60, 80) becomes (10, 20, 30, 40).
    EXPECT_EQ(CWindowManager::ToWin32(BrixPoint{0, 0}), (BrixPoint{0, 0}));
    EXPECT_EQ(CWindowManager::ToWin32Size(BrixPoint{10, 10}), (BrixPoint{20, 20}));
    EXPECT_EQ(CWindowManager::FromWin32(BrixFrame{20, 40, 60, 80}), (BrixFrame{10, 20, 30, 40}));
    DestroyWindow(a);
}

TEST_F(WindowLifecycle, StylesBecomeFrameworkAttributes)
{
    auto attributes = [](HWND hwnd) { return CHWindow::FromHandle(hwnd)->GetFrameworkWindow()->GetAttributes(); };
    HWND framed = Make(WS_OVERLAPPEDWINDOW, 0, 0, 10, 10);
    // Only the bits in the 0xD4 mask are compared. The framed style and the bordered popup are
    // expected to give different values there, and the topmost window is expected to give no
    // attributes at all.
    EXPECT_EQ(attributes(framed) & 0xD4u, 0x54u);
    HWND popup = Make(WS_POPUP | WS_BORDER, 0, 0, 10, 10);
    EXPECT_EQ(attributes(popup) & 0xD4u, 0x04u);
    HWND topmost = CreateWindowExW(WS_EX_TOPMOST, u"LifecycleTests.Recorder", nullptr, WS_OVERLAPPEDWINDOW, 0, 0, 10,
                                   10, nullptr, nullptr, nullptr, nullptr);
    EXPECT_EQ(attributes(topmost), 0u);
    // Setting this registry flag and then writing the style again makes the same framed style give
    // different attribute bits.
    SetBrixRegistryBoolean("Software\\Brixwin\\Config", "ForceBorderlessWindow", true, HKEY_CURRENT_USER);
    SetWindowLongW(framed, GWL_STYLE, WS_OVERLAPPEDWINDOW);
    EXPECT_EQ(attributes(framed) & 0xD4u, 0x40u);
    // The flag is switched off again so that later tests see the default.
    SetBrixRegistryBoolean("Software\\Brixwin\\Config", "ForceBorderlessWindow", false, HKEY_CURRENT_USER);
    for (HWND hwnd : {framed, popup, topmost})
        DestroyWindow(hwnd);
}

TEST_F(WindowLifecycle, EnumerationEnablingAndWindowInfo)
{
    HWND top = Make(WS_VISIBLE, 10, 20, 100, 50);
    HWND first = Make(WS_CHILD, 0, 0, 10, 10, top);
    HWND grandA = Make(WS_CHILD, 0, 0, 5, 5, first);
    HWND grandB = Make(WS_CHILD, 0, 0, 5, 5, first);
    HWND second = Make(WS_CHILD, 0, 0, 10, 10, top);
    gVisited.clear();
    // The walk is depth-first. FALSE at grandA skips grandB, its sibling, but the walk still goes
    // on to second, and the call returns TRUE.
    EXPECT_TRUE(EnumChildWindows(top, VisitUntilMarked, reinterpret_cast<LPARAM>(grandA)));
    // FALSE for grandA ends the walk among its siblings only.
    const std::vector<HWND> visited{first, grandA, second};
    EXPECT_EQ(gVisited, visited);
    // A null parent is refused.
    EXPECT_FALSE(EnumChildWindows(nullptr, VisitUntilMarked, 0));
    (void)grandB;

    // EnableWindow returns whether the window was disabled before: FALSE here, TRUE on
    // re-enabling.
    EXPECT_FALSE(EnableWindow(second, FALSE));
    EXPECT_FALSE(IsWindowEnabled(second));
    EXPECT_TRUE(EnableWindow(second, TRUE));
    // A handle that names no window still returns TRUE.
    EXPECT_TRUE(EnableWindow(reinterpret_cast<HWND>(0x10), TRUE));

    WINDOWINFO info{};
    ASSERT_TRUE(GetWindowInfo(top, &info));
    EXPECT_EQ(info.rcWindow.left, 10);
    // The client rectangle is reported in screen coordinates with no frame inset: 10 + 100 = 110.
    EXPECT_EQ(info.rcClient.right, 110);
    EXPECT_EQ(info.dwStyle & WS_VISIBLE, DWORD(WS_VISIBLE));
    EXPECT_EQ(info.atomWindowType, CHWindow::FromHandle(top)->GetClass()->GetAtom());
    DestroyWindow(top);
}

TEST_F(WindowLifecycle, PaintingMessagesAndOwnDeviceContexts)
{
    HWND top = Make(WS_VISIBLE, 0, 0, 100, 100);
    HWND hidden = Make(WS_CHILD, 0, 0, 10, 10, top);
    gSeen.clear();
    // Four paint calls on the visible top-level window and its hidden child. Only the top-level
    // window hears anything, five messages in the order below.
    EXPECT_TRUE(UpdateWindow(top));
    EXPECT_TRUE(UpdateWindow(hidden));
    EXPECT_TRUE(RedrawWindow(top, nullptr, nullptr, RDW_UPDATENOW));
    EXPECT_TRUE(InvalidateRect(nullptr, nullptr, TRUE));
    // Each WM_PAINT reaches the default procedure, whose BeginPaint erases the background.
    const std::vector<UINT> painted{WM_PAINT, WM_ERASEBKGND, WM_PAINT, WM_ERASEBKGND, WM_ERASEBKGND};
    EXPECT_EQ(Messages(top), painted);
    EXPECT_TRUE(Messages(hidden).empty()) << "not effectively visible";
    RECT update{1, 1, 1, 1};
    // Everything was painted, so FALSE is returned and the rectangle is zeroed rather than left at
    // its 1s.
    EXPECT_FALSE(GetUpdateRect(top, &update, FALSE));
    EXPECT_TRUE(update.left == 0 && update.right == 0);
    // A handle that names no window returns TRUE here.
    EXPECT_TRUE(GetUpdateRect(reinterpret_cast<HWND>(0x10), nullptr, FALSE));
    HRGN region = CreateRectRgn(1, 2, 30, 40);
    EXPECT_EQ(GetUpdateRgn(top, region, TRUE), NULLREGION); // the window's empty region, copied
    RECT box{1, 1, 1, 1};
    EXPECT_EQ(GetRgnBox(region, &box), NULLREGION);
    // A handle that names no window gives 0 rather than a region type.
    EXPECT_EQ(GetUpdateRgn(reinterpret_cast<HWND>(0x10), region, FALSE), 0);
    DeleteObject(region);
    EXPECT_FALSE(InvalidateRect(reinterpret_cast<HWND>(0x10), nullptr, TRUE));
    EXPECT_TRUE(LockWindowUpdate(top));
    // Locking with null is refused once a window holds the lock.
    EXPECT_FALSE(LockWindowUpdate(nullptr));
    DestroyWindow(top);

    WNDCLASSEXW record{};
    record.cbSize = sizeof record;
    // A class with CS_OWNDC, so every GetDC on its windows is expected to give back the same
    // context.
    record.style = CS_OWNDC;
    record.lpfnWndProc = DefWindowProcW;
    record.lpszClassName = u"LifecycleTests.OwnDC";
    RegisterClassExW(&record);
    HWND owner = CreateWindowExW(0, u"LifecycleTests.OwnDC", nullptr, 0, 0, 0, 40, 30, nullptr, nullptr, nullptr,
                                 nullptr);
    HDC first = GetDC(owner);
    HDC again = GetDC(owner);
    EXPECT_EQ(first, again) << "a CS_OWNDC window keeps one device context";
    EXPECT_TRUE(ReleaseDC(owner, first));
    // Each of the two GetDC calls is matched by a release, and both releases succeed.
    EXPECT_TRUE(ReleaseDC(owner, again));
    // The context of this window reports its 40-pixel width as HORZRES.
    EXPECT_EQ(GetDeviceCaps(GetDC(owner), HORZRES), 40);
    ReleaseDC(owner, GetDC(owner));
    DestroyWindow(owner);
}
