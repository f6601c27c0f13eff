/*
 * Tests the terminal layer by feeding it window messages and gesture events and checking what
 * registered targets receive. It also covers key-name lookup, safe-area geometry, window setup and
 * the raw-event query. The Terminal fixture installs FakeShell, which answers thread, camera and
 * inset questions and records camera calls, and registers two Recorder targets in a fixed order.
 * Tests send messages through YOK::WndProc or post gesture events, then call Process before
 * reading what the Recorders saw. ResetForTesting runs at both ends so global terminal state does
 * not carry from one test to the next.
 */
#include "crTerminal.h"
#include "crTerminalShell.h"

#include "YOKTestScript.h"

#include "Events/CVodirEvent.h"
#include "Messages/BrixMessages.h"

#include <unordered_map>

#include <Testing/NMainLoopThread.h>

#include <gtest/gtest.h>

#include <string>
#include <thread>
#include <vector>

namespace crTerminalTests
{
using namespace YOK::Terminal;

// Records what reaches it as short texts; consumes keyboard records while `eat` is set.
class Recorder : public Target
{
  public:
    // One entry per call, in arrival order, formatted as the kind followed by the event fields, so
    // tests can compare whole sequences as strings.
    std::vector<std::string> seen;
    bool eat = false;
    // Returning false while eat is set is what the dispatcher treats as consumed; in
    // ConsumingTargetStopsDispatchButKeyStateUpdates the second target then gets nothing.
    bool Keyboard(const KeyboardEvent& e) override
    {
        seen.push_back("key " + std::to_string(e.event) + " " + std::to_string(e.vkey) + " " +
                       std::to_string(int(e.repeat)));
        return !eat;
    }
    bool Mouse(const MouseEvent& e) override
    {
        seen.push_back("mouse " + std::to_string(e.event) + " " + std::to_string(e.x) + "," + std::to_string(e.y));
        return true;
    }
    bool System(ESystemEvent e) override
    {
        seen.push_back("system " + std::to_string(e));
        return true;
    }
    // When set, each gesture record also shows the pointed-to counter, so a test can see the
    // shell's camera lock depth at the moment a target is called.
    int* cameraLocked = nullptr;
    bool Gesture(const CVodirEvent& e) override
    {
        seen.push_back("gesture " + std::to_string(e.GetKind()) +
                       (cameraLocked != nullptr ? " locked " + std::to_string(*cameraLocked) : ""));
        return true;
    }
};

class FakeShell : public IShell
{
  public:
    bool gameThread = true;
    bool cameraBusy = false;
    // LockCamera raises this and UnlockCamera lowers it, so 0 after a call means every lock was
    // matched by an unlock.
    int cameraLocked = 0;
    std::vector<int> cameraSaw; // lock depth at each delivery
    // Read as top, left, bottom, right by GetSafeAreaInsets below.
    double insets[4] = {0, 44, 21, 44};
    bool quitDialogQueueFree = false; // whether another thread could post while the quit dialog was shown
    bool IsGameThread() override { return gameThread; }
    void ShowQuitDialog() override
    {
        // The probe runs on a separate thread and is joined before returning, so the flag records
        // whether another thread could take csTerminal while ShowQuitDialog was running; on
        // success the lock is released at once.
        std::thread([this] {
            quitDialogQueueFree = YOK::csTerminal.TryEnter();
            if (quitDialogQueueFree)
                YOK::csTerminal.Leave();
        }).join();
    }
    void LockCamera() override { ++cameraLocked; }
    void UnlockCamera() override { --cameraLocked; }
    bool CameraHasTouchGesture() override { return cameraBusy; }
    void CameraGesture(const CVodirEvent&) override { cameraSaw.push_back(cameraLocked); }
    bool GetSafeAreaInsets(double& top, double& left, double& bottom, double& right) override
    {
        top = insets[0], left = insets[1], bottom = insets[2], right = insets[3];
        return true;
    }
    float GetFrameWidth() override { return 896.0f; }
};

// Defines the global UI.ToggleHideUI that the tap handling calls; toggles counts the calls and
// lastArg keeps the last argument as text.
const char* kScript = R"(
toggles = 0
lastArg = "none"
UI = { ToggleHideUI = function(hide) toggles = toggles + 1 lastArg = tostring(hide) end }
)";

class Terminal : public ::testing::Test
{
  protected:
    // Resetting first clears targets left by any earlier test, and the previous shell is saved so
    // TearDown can restore it; first is registered before second, which fixes their dispatch
    // order.
    void SetUp() override
    {
        ResetForTesting();
        m_previous = SetShell(&shell);
        RegisterTarget(&first);
        RegisterTarget(&second);
    }
    void TearDown() override
    {
        SetShell(m_previous);
        ResetForTesting();
    }
    // Calls the window procedure directly with no window handle, as the message loop would.
    void Send(UINT msg, WPARAM w, LPARAM l) { YOK::WndProc(nullptr, msg, w, l); }
    // Builds a finished tap gesture; the default location has fractions, and the expected mouse
    // records show them truncated to 10,20.
    CVodirEvent Tap(int touches, int taps, double time, float x = 10.7f, float y = 20.2f)
    {
        CVodirEvent e(kKEventClassGesture, kKEventGestureTap);
        e.SetGestureTouches(touches);
        e.SetGestureTaps(taps);
        e.SetGestureLocation(NPointT<float>(x, y));
        e.SetTime(time);
        e.SetGestureStatus(kKGestureFinished);
        return e;
    }

    FakeShell shell;
    Recorder first;
    Recorder second;
    IShell* m_previous = nullptr;
};

// Each row pairs a raw message with the record the first target should get: event 2 for key down,
// 1 for key up and 0 for a character, whose key reads -1. The two Enter rows differ only in lParam
// bits 16 to 23 (0x9C versus 0x1C) and come out as 108 and 13. Left Shift 0xA0 becomes 16 and 0xA2
// becomes 17, while right Shift 0xA1 stays 161. Bit 30 gives repeat 1 on WM_SYSKEYDOWN but still 0
// on WM_CHAR.
TEST_F(Terminal, KeysAreNormalised)
{
    const struct
    {
        UINT msg;
        WPARAM key;
        LPARAM lParam;
        const char* seen;
    } cases[] = {
        {WM_KEYDOWN, 0x0D, 0x009C0001, "key 2 108 0"}, // numeric keypad Enter
        {WM_KEYDOWN, 0x0D, 0x001C0001, "key 2 13 0"},
        {WM_KEYUP, 0x2D, 0, "key 1 47 0"},             // Insert
        {WM_SYSKEYDOWN, 0xA0, 0x40000000, "key 2 16 1"}, // left Shift, repeated
        {WM_KEYDOWN, 0xA1, 0, "key 2 161 0"},          // right Shift stays
        {WM_KEYDOWN, 0xA2, 0, "key 2 17 0"},
        {WM_KEYDOWN, 0x5C, 0, "key 2 91 0"},
        {WM_CHAR, 'a', 0x40000000, "key 0 -1 0"},
    };
    for (const auto& c : cases)
        Send(c.msg, c.key, c.lParam);
    // All messages are delivered together here, so the records must come out in sending order.
    Process();
    ASSERT_EQ(first.seen.size(), std::size(cases));
    for (size_t i = 0; i < std::size(cases); ++i)
        EXPECT_EQ(first.seen[i], cases[i].seen) << i;
}

TEST_F(Terminal, ConsumingTargetStopsDispatchButKeyStateUpdates)
{
    first.eat = true;
    Send(WM_KEYDOWN, 'A', 0);
    Process();
    EXPECT_EQ(first.seen.size(), 1u);
    EXPECT_TRUE(second.seen.empty());
    // Key state is updated even though the first target consumed the key and dispatch stopped.
    EXPECT_TRUE(IsKeyPressed('A'));
    Send(WM_KEYUP, 'A', 0);
    Process();
    EXPECT_FALSE(IsKeyPressed('A'));
    // Off the game thread the table is not asked.
    Send(WM_KEYDOWN, 'B', 0);
    Process();
    // B was pressed and processed before the flag changes, so only the thread check turns the
    // answer false.
    shell.gameThread = false;
    EXPECT_FALSE(IsKeyPressed('B'));
}

TEST_F(Terminal, QuitDialogLeavesTheQueueOpenForTheWindowThread)
{
    // The fake dialog probes csTerminal from a second thread; true means ShowQuitDialog did not
    // hold the terminal lock while the dialog ran.
    ShowQuitDialog();
    Process();
    EXPECT_TRUE(shell.quitDialogQueueFree);
}

TEST_F(Terminal, RecordsKeepOrderAcrossKinds)
{
    Send(WM_SETFOCUS, 0, 0);
    Send(WM_ACTIVATE, 1, 0);
    Send(WM_ACTIVATE, 2, 0); // already active: nothing more
    Send(WM_MOUSEMOVE, 0, (7 << 16) | 5);
    Send(WM_LBUTTONDOWN, 0, (7 << 16) | 5);
    EXPECT_TRUE(IsLButtonPressed());
    Send(WM_SIZE, 1, 0x00100010); // minimised: nothing posted
    EXPECT_TRUE(IsIconic());
    Send(WM_SIZE, 0, 0);          // restored with no size: nothing posted
    EXPECT_FALSE(IsIconic());
    Send(WM_ACTIVATE, 0, 0);
    // Deactivation also clears the left-button state.
    EXPECT_FALSE(IsLButtonPressed());
    Send(WM_KILLFOCUS, 0, 0);
    Send(WM_MOUSEMOVE, 0, 0x00010001); // without focus: not posted
    Process();
    // Only four records arrive. lParam packs y in the high word and x in the low word, so (7 <<
    // 16) | 5 reads as 5,7. Both targets see the same list because neither consumes.
    const std::vector<std::string> expected = {"system 1", "mouse 0 5,7", "mouse 3 5,7", "system 2"};
    EXPECT_EQ(first.seen, expected);
    EXPECT_EQ(second.seen, expected);
}

TEST_F(Terminal, OneFingerTapClicksAndThreeTapsToggleInterface)
{
    // Loads kScript for this test so the tap handling finds UI.ToggleHideUI.
    YOKTestScript script(kScript);
    YOK::PostVodirEvent(Tap(1, 1, 100.0));
    Process();
    // A one-finger single tap becomes a mouse 1, 3, 4 sequence at the truncated location, and it
    // moves both the mouse and gesture positions there.
    const std::vector<std::string> click = {"mouse 1 10,20", "mouse 3 10,20", "mouse 4 10,20"};
    EXPECT_EQ(first.seen, click);
    EXPECT_EQ(GetMousePos().x, 10);
    EXPECT_EQ(GetGesturePos().y, 20);
    EXPECT_EQ(script.lockDepth, 0);

    // Together with the tap at 100.0, these make three taps within 0.9 seconds, which calls
    // ToggleHideUI once with false.
    YOK::PostVodirEvent(Tap(1, 1, 100.4));
    YOK::PostVodirEvent(Tap(1, 1, 100.9));
    Process();
    EXPECT_EQ(script.Number("toggles"), 1);
    lua_getglobal(script.State(), "lastArg");
    EXPECT_STREQ(lua_tostring(script.State(), -1), "false");
    lua_pop(script.State(), 1);
    // The fourth tap counts afresh.
    YOK::PostVodirEvent(Tap(1, 1, 101.2));
    Process();
    EXPECT_EQ(script.Number("toggles"), 1);

    first.seen.clear();
    // Between them, a two-finger single tap and a two-finger double tap yield these four records
    // and one more ToggleHideUI call, raising toggles to 2.
    YOK::PostVodirEvent(Tap(2, 1, 200.0, 3, 4));
    YOK::PostVodirEvent(Tap(2, 2, 300.0, 3, 4));
    Process();
    const std::vector<std::string> right = {"mouse 1 3,4", "mouse 6 3,4", "mouse 7 3,4", "mouse 1 3,4"};
    EXPECT_EQ(first.seen, right);
    EXPECT_EQ(script.Number("toggles"), 2);
}

TEST_F(Terminal, CameraGestureGoesDirectUnderTheCameraLock)
{
    // With cameraBusy set, an updated pan is handed to CameraGesture inside PostVodirEvent itself.
    // The camera lock is held once during the call and released afterwards, and the gesture
    // position updates without Process.
    shell.cameraBusy = true;
    CVodirEvent pan(kKEventClassGesture, kKEventGesturePan);
    pan.SetGestureStatus(kKGestureUpdated);
    pan.SetGestureLocation(NPointT<float>(30, 40));
    YOK::PostVodirEvent(pan);
    EXPECT_EQ(shell.cameraSaw, std::vector<int>{1});
    EXPECT_EQ(shell.cameraLocked, 0);
    EXPECT_EQ(GetGesturePos().x, 30);
    // A finished gesture is queued for the targets, which get it under the camera lock too.
    pan.SetGestureStatus(kKGestureFinished);
    YOK::PostVodirEvent(pan);
    first.cameraLocked = &shell.cameraLocked;
    Process();
    // The finished pan does not reach CameraGesture again, so cameraSaw keeps its single entry.
    EXPECT_EQ(shell.cameraSaw.size(), 1u);
    EXPECT_EQ(first.seen, std::vector<std::string>{"gesture 46 locked 1"});
    EXPECT_EQ(shell.cameraLocked, 0);
}

TEST_F(Terminal, DestroyedTargetLeavesOnlyItsFirstRegistration)
{
    {
        // third is destroyed at the end of this block while still registered, and the later
        // dispatch must not reach it.
        Recorder third;
        RegisterTarget(&third);
        RegisterTarget(&first);
    }
    // SetMousePos dispatches at once, without Process, and first records one entry per
    // registration.
    SetMousePos(1, 2);
    EXPECT_EQ(first.seen.size(), 2u); // still registered twice
}

TEST_F(Terminal, QuitEndsCollectAndKeepsLaterMessages)
{
    PostQuitMessage(0);
    ASSERT_TRUE(PostThreadMessageA(GetCurrentThreadId(), WM_USER + 5, 0, 0));
    // Collect returns false on the queued WM_QUIT and stops there, leaving the later WM_USER + 5
    // in the thread queue for PeekMessageA.
    EXPECT_FALSE(Collect());
    MSG msg;
    ASSERT_TRUE(PeekMessageA(&msg, nullptr, 0, 0, PM_REMOVE));
    EXPECT_EQ(msg.message, UINT(WM_USER + 5));
    // After Shutdown, only the next Collect reports false; the one after it returns true again.
    Shutdown();
    EXPECT_FALSE(Collect());
    EXPECT_TRUE(Collect());
}

TEST_F(Terminal, SafeAreaAndNotch)
{
    SetSizesForTesting(2688, 1242, 2688, 1242, false);
    UpdateSafeArea();
    // The expected values equal the insets scaled by 2688 / GetFrameWidth() = 2688 / 896 = 3: left
    // 44 gives 132, and bottom 21 gives the 63 taken off the height.
    EXPECT_EQ(GetSafeAreaX(), 132);
    EXPECT_EQ(GetSafeAreaY(), 0);
    EXPECT_EQ(GetSafeAreaWidth(), 2688 - 132);
    EXPECT_EQ(GetSafeAreaHeight(), 1242 - 63);
    EXPECT_EQ(GetNotchSize(), 89);
    // With no side insets, the notch size drops to 0.
    shell.insets[1] = shell.insets[3] = 0;
    UpdateSafeArea();
    EXPECT_EQ(GetNotchSize(), 0);
}

TEST_F(Terminal, FullScreenUsesDesktopSize)
{
    // In full screen the window size reports the desktop size; otherwise it reports the window's
    // own size.
    SetSizesForTesting(2688, 1242, 800, 600, true);
    EXPECT_EQ(GetWindowWidth(), 2688);
    EXPECT_EQ(GetWindowHeight(), 1242);
    SetSizesForTesting(2688, 1242, 800, 600, false);
    EXPECT_EQ(GetWindowWidth(), 800);
    float x = 0, y = 0;
    // Normalised coordinates put the window's right edge at x = 1 and its top at y = -1.
    NormalizeWindowPoint(800, 0, x, y);
    EXPECT_FLOAT_EQ(x, 1.0f);
    EXPECT_FLOAT_EQ(y, -1.0f);
}

// Runs without the fixture, so only ResetForTesting prepares the key-name table.
TEST(TerminalKeys, Names)
{
    ResetForTesting();
    EXPECT_EQ(GetKeyNameMap().size(), 184u);
    const struct
    {
        const char* name;
        int code;
    } cases[] = {{"pageup", 33}, {"PaGeUp", 33}, {"x", 88}, {"'", 222}, {"", 7}, {nullptr, 7}, {"nothing", 7},
                 {"numpadenter", 108}, {" ", 32}};
    // Lookup ignores case, and an empty, null or unknown name returns the given fallback 7.
    for (const auto& c : cases)
        EXPECT_EQ(GetVKeySafe(c.name, 7), c.code) << (c.name ? c.name : "null");
    // GetVKeyNames joins every name for a code with commas in ascending byte order, so " "
    // precedes "SPACE" and "A" precedes "a"; a code with no name gives an empty string.
    EXPECT_EQ(GetVKeyNames(0x6C), "NUMPADENTER,SEPARATOR");
    EXPECT_EQ(GetVKeyNames(32), " ,SPACE");
    EXPECT_EQ(GetVKeyNames(187), "+,=,EQUALS,PLUS");
    EXPECT_EQ(GetVKeyNames(65), "A,a");
    EXPECT_EQ(GetVKeyNames(250), "");
}

} // namespace crTerminalTests

namespace crTerminalTests
{

TEST_F(Terminal, InitCreatesOneWindow)
{
    NMainLoopThread mainLoop;
    Recorder early;
    RegisterTarget(&early);
    ASSERT_TRUE(Init("YOKTerminalTest", 640, 480, 0, 0));
    EXPECT_NE(GetHWND(), nullptr);
    // A second Init fails while a window exists and leaves the first size in place.
    EXPECT_FALSE(Init("YOKTerminalTest", 320, 200, 0, 0));
    EXPECT_EQ(GetWindowWidth(), 640);
    // Init fills the key-name table and Done empties it, as the ESC lookups on either side show.
    EXPECT_EQ(GetVKeySafe("ESC", 0), 27);
    SetMousePos(1, 1);
    EXPECT_TRUE(early.seen.empty()); // Init empties the target list
    Done();
    EXPECT_EQ(GetHWND(), nullptr);
    EXPECT_EQ(GetVKeySafe("ESC", 0), 0); // the names are gone after Done
}

} // namespace crTerminalTests

namespace crTerminalTests
{

TEST_F(Terminal, GestureSetUpAddsKindsAndKeepsGivenPressOption)
{
    std::vector<KEventKind> kinds;
    std::unordered_map<KEventKind, unsigned long long> options;
    // The query passes the kinds vector and the options map as pointers in WPARAM and LPARAM; the
    // handler fills in the six gesture kinds and returns 0.
    EXPECT_EQ(YOK::WndProc(nullptr, WM_BRIX_QUERYRAWEVENTS, WPARAM(&kinds), LPARAM(&options)), 0);
    EXPECT_EQ(kinds, (std::vector<KEventKind>{kKEventGestureTap, kKEventGesturePress, kKEventGesturePan,
                                              kKEventGestureSwipe, kKEventGestureRotate, kKEventGesturePinch}));
    // A press option absent from the map is set to 0x10A; one already present, here 7, is left as
    // given.
    EXPECT_EQ(options[kKEventGesturePress], 0x10Au);
    options[kKEventGesturePress] = 7;
    YOK::WndProc(nullptr, WM_BRIX_QUERYRAWEVENTS, WPARAM(&kinds), LPARAM(&options));
    EXPECT_EQ(options[kKEventGesturePress], 7u);
}

} // namespace crTerminalTests
