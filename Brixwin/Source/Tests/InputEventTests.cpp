/*
 * Drives framework events through a window's handler and checks the Win32 messages, parameters and
 * API results a recording window procedure receives. The suite registers two window classes whose
 * procedure, RecorderProc, appends each input message to gSeen together with the kind of framework
 * event attached to it. Dispatch runs framework calls on an NMainLoopThread, but the messages they
 * post are only delivered when the test thread calls Pump, so every check of gSeen follows a Pump.
 * gSeen, gRawKinds and the handler's static state are shared globals, which is why SetUp clears
 * them before each test.
 */
#include "Input/CHWindowEventHandler.h"
#include "Messages/BrixMessages.h"
#include "Messages/CEventManager.h"
#include "Windows/CHWindow.h"
#include "Windows/CWindowManager.h"

#include "Device/Vodir3DImGUI.h"
#include "Events/CVodirEvent.h"
#include "Gestures/CVodirGestureRecogniser.h"
#include "Input/CMouseUtilities.h"
#include "Input/CVodirKeyboard.h"
#include "Input/CVodirMouse.h"
#include "Window/CVodirMenuItem.h"
#include "Window/CVodirWindow.h"

#include <imm.h>
#include <windows.h>

#include <Testing/NMainLoopThread.h>

#include <gtest/gtest.h>

#include <atomic>
#include <thread>
#include <vector>

namespace InputEventTests
{
// One recorded message; lParam is narrowed to 32 bits, so tests compare it with uint32_t values
// such as MAKELPARAM results.
struct Seen
{
    UINT message;
    WPARAM wParam;
    uint32_t lParam;
    KEventKind kind; // of the attached framework event
};

// Shared between RecorderProc and the tests. SetUp clears gSeen and gRawKinds, but gLastRawEvent
// keeps the last raw event until another one arrives.
std::vector<Seen> gSeen;
// Event kinds the window reports when asked with WM_BRIX_QUERYRAWEVENTS; a kind listed here
// reaches the window whole as WM_BRIX_RAWEVENT instead of being translated into mouse messages.
std::vector<KEventKind> gRawKinds;
CVodirEvent gLastRawEvent;

// Decides which messages get recorded: the keyboard and mouse ranges, touch, raw events,
// activation, the IME start, end and composition messages, WM_SYSCOMMAND and WM_MOUSELEAVE.
// Everything else passes unrecorded, so the expected message lists stay short.
bool IsInput(UINT message)
{
    return (message >= WM_KEYFIRST && message <= WM_KEYLAST) || (message >= WM_MOUSEFIRST && message <= WM_MOUSELAST) ||
           message == WM_BRIX_RAWEVENT || message == WM_TOUCH || message == WM_ACTIVATE ||
           (message >= WM_IME_STARTCOMPOSITION && message <= WM_IME_COMPOSITION) || message == WM_SYSCOMMAND || message == WM_MOUSELEAVE;
}

LRESULT CALLBACK RecorderProc(HWND hwnd, UINT message, WPARAM wParam, LPARAM lParam)
{
    // The handler asks the window which event kinds it wants raw by passing a vector through
    // wParam; the reply appends gRawKinds and returns at once, without default processing.
    if (message == WM_BRIX_QUERYRAWEVENTS)
    {
        auto* kinds = reinterpret_cast<std::vector<KEventKind>*>(wParam);
        kinds->insert(kinds->end(), gRawKinds.begin(), gRawKinds.end());
        return 0;
    }
    if (IsInput(message))
    {
        // Reads the framework event attached to the message being delivered, so each record can be
        // checked against the event that produced it.
        const CVodirEvent event = Brixwin::GetBrixMessageEvent();
        if (message == WM_BRIX_RAWEVENT)
            gLastRawEvent = event;
        gSeen.push_back(Seen{message, wParam, uint32_t(lParam), event.GetKind()});
    }
    // Every message, recorded or not, still reaches DefWindowProcW; the IME tests depend on this
    // default handling.
    return DefWindowProcW(hwnd, message, wParam, lParam);
}

// Message numbers of gSeen in arrival order, so that whole sequences can be compared in one
// assertion.
std::vector<UINT> Messages()
{
    std::vector<UINT> messages;
    for (const Seen& seen : gSeen)
        messages.push_back(seen.message);
    return messages;
}

// The handler derives the key message's wParam and lParam from the code and the modifiers; for
// example, kKKeyA gives 0x61 unshifted and 0x41 with left Shift.
CVodirEvent KeyEvent(KEventKind kind, KKeyCode key, uint32_t modifiers = 0)
{
    CVodirEvent event(kKEventClassKeyboard, kind);
    event.SetKeyCode(key);
    event.SetKeyModifiers(modifiers);
    return event;
}

CVodirEvent TextEvent(KEventKind kind, const char* text)
{
    CVodirEvent event(kKEventClassText, kind);
    event.SetText(NString(text));
    return event;
}

// Coordinates are in points. At the test screen's scale of 2, the handler reports (10, 10) as
// pixel (20, 20).
CVodirEvent MouseEvent(KEventKind kind, float x, float y, uint32_t button = 0, int32_t clicks = 1)
{
    CVodirEvent event(kKEventClassMouse, kind);
    event.SetMouseLocation(NPointT<float>(x, y));
    event.SetMouseButton(button);
    event.SetMouseClicks(clicks);
    return event;
}

// Fixture that owns one test window and a main-loop thread. Make must run before Framework or
// Dispatch, because both look the window up through mWindow.
class InputEvents : public ::testing::Test
{
  protected:
    // Registers a plain class and a class with CS_DBLCLKS once for the whole suite; the result of
    // RegisterClassExW is not checked.
    static void SetUpTestSuite()
    {
        for (const auto& [name, style] : {std::pair{u"InputEventTests.Plain", 0u}, std::pair{u"InputEventTests.Double", UINT(CS_DBLCLKS)}})
        {
            WNDCLASSEXW record{};
            record.cbSize = sizeof record;
            record.style = style;
            record.lpfnWndProc = RecorderProc;
            record.lpszClassName = name;
            RegisterClassExW(&record);
        }
    }

    void SetUp() override
    {
        gSeen.clear();
        gRawKinds.clear();
        // Resets the event handler's static state so that nothing from an earlier test carries
        // over.
        CHWindowEventHandler::ResetStaticsForTesting();
    }

    void TearDown() override
    {
        // Tests that destroy their own window either set mWindow to nullptr or replace it through
        // Make, so the window is not destroyed twice.
        if (mWindow != nullptr)
            DestroyWindow(mWindow);
    }

    // A visible, active 200 x 100 pixel window at the screen's origin (100 x 50 points).
    HWND Make(const char16_t* className = u"InputEventTests.Plain")
    {
        // Selecting the framework window activates it and produces activation messages. Pump
        // delivers them, and gSeen is then cleared so a test sees only what its own events cause.
        mWindow = CreateWindowExW(0, className, u"Input", WS_VISIBLE, 0, 0, 200, 100, nullptr, nullptr, nullptr,
                                  nullptr);
        Framework()->Select();
        Pump();
        gSeen.clear();
        return mWindow;
    }

    // Looks up the framework window behind mWindow; it is only called after Make.
    CVodirWindow* Framework() const { return CHWindow::FromHandle(mWindow)->GetFrameworkWindow(); }

    NStatus Dispatch(CVodirEvent event)
    {
        NStatus result = 0;
        // DispatchEvent runs synchronously on the main-loop thread. The status is captured by
        // reference and returned once RunSync comes back, while any messages it posted stay queued
        // until Pump.
        mMainLoop.RunSync([&] { result = Framework()->DispatchEvent(event); });
        return result;
    }

    static void Pump()
    {
        MSG msg;
        // Drains every queued message of the calling thread, so all messages posted by dispatched
        // events are recorded before a test inspects gSeen.
        while (PeekMessageW(&msg, nullptr, 0, 0, PM_REMOVE))
            DispatchMessageW(&msg);
    }

    NMainLoopThread mMainLoop;
    HWND mWindow = nullptr;
};

int gRawInputCalls = 0;

// Returns 7 rather than 0, so a test can tell whether CallWindowProcW actually reached this
// procedure.
LRESULT CALLBACK RawInputCountingProc(HWND, UINT message, WPARAM, LPARAM)
{
    if (message == WM_INPUT)
        gRawInputCalls++;
    return 7;
}

// The event the hook dispatches and the window it goes to. The hook resets gNested to nullptr
// before dispatching, so the event is dispatched only once even if the hook fires again.
CVodirEvent* gNested = nullptr;
CVodirWindow* gNestedSource = nullptr;

// Dispatches the nested event while the handler is posting the first event's message.
LRESULT CALLBACK NestingHook(int code, WPARAM wParam, LPARAM lParam)
{
    if (gNested != nullptr)
    {
        CVodirEvent nested = *gNested;
        gNested = nullptr;
        // The nested dispatch must report kNErrNotHandled; the test then checks that its key
        // message is delivered after the outer one.
        EXPECT_EQ(gNestedSource->DispatchEvent(nested), kNErrNotHandled);
    }
    return CallNextHookEx(nullptr, code, wParam, lParam);
}
} // namespace InputEventTests

using namespace InputEventTests;

TEST_F(InputEvents, TapReachesARawEventWindowWholeAndOtherwiseBecomesMouseMessages)
{
    CVodirEvent tap(kKEventClassGesture, kKEventGestureTap);
    tap.SetGestureLocation(NPointT<float>(10.0f, 12.0f));
    tap.SetTouchLocation(NPointT<float>(10.0f, 12.0f));
    tap.SetGestureTaps(1);
    tap.SetGestureTouches(1);

    // Every gesture kind is raw for this window, so the tap arrives as a single WM_BRIX_RAWEVENT
    // that carries the whole event.
    gRawKinds = {kKEventGestureTap, kKEventGestureSwipe, kKEventGesturePan, kKEventGesturePinch, kKEventGestureRotate,
                 kKEventGesturePress};
    Make();
    NStatus result = -1;
    // The tap enters through the gesture recogniser rather than the window, which delivers it to
    // the window that Make selected.
    mMainLoop.RunSync([&] { result = CVodirGestureRecogniser::Get()->DispatchEvent(tap); });
    EXPECT_EQ(result, 0);
    Pump();
    ASSERT_EQ(Messages(), std::vector<UINT>{WM_BRIX_RAWEVENT});
    EXPECT_EQ(gLastRawEvent.GetKind(), kKEventGestureTap);
    // Win32 pixels: the screen's scale is 2.
    EXPECT_EQ(gLastRawEvent.GetGestureLocation(), NPointT<float>(20.0f, 24.0f));
    EXPECT_EQ(gLastRawEvent.GetTouchLocation(), NPointT<float>(20.0f, 24.0f));
    DestroyWindow(mWindow);

    // The second window reports no raw kinds, so the same tap is translated into a move, a press
    // and a release.
    gSeen.clear();
    gRawKinds.clear();
    Make();
    mMainLoop.RunSync([&] { CVodirGestureRecogniser::Get()->DispatchEvent(tap); });
    Pump();
    const std::vector<UINT> mouse{WM_MOUSEMOVE, WM_LBUTTONDOWN, WM_LBUTTONUP};
    std::vector<UINT> seen;
    // WM_SETCURSOR is dropped before comparing, since only the move, press and release are
    // checked.
    for (UINT message : Messages())
        if (message != WM_SETCURSOR)
            seen.push_back(message);
    EXPECT_EQ(seen, mouse);
    // Tap (10, 12) in points, doubled by the scale of 2, gives MAKELPARAM(20, 24) in the
    // button-down message, the second record.
    ASSERT_GE(gSeen.size(), 2u);
    EXPECT_EQ(gSeen[1].lParam, uint32_t(MAKELPARAM(20, 24))); // client coordinates in pixels
    EXPECT_EQ(gSeen[1].kind, kKEventMouseDown);
}

TEST_F(InputEvents, TheAKeyGivesKeyAndCharacterMessages)
{
    struct Case
    {
        uint32_t modifiers;
        WPARAM key;
    };
    // Unshifted A is expected with wParam 0x61 and shifted A with 0x41. Each case resets the
    // handler's statics and gSeen so that the Shift state of one case cannot affect the other.
    for (const Case& c : {Case{0, 0x61}, Case{kKKeyModifierLShift, 0x41}})
    {
        SCOPED_TRACE(c.modifiers);
        if (mWindow == nullptr)
            Make();
        gSeen.clear();
        CHWindowEventHandler::ResetStaticsForTesting();
        Dispatch(KeyEvent(kKEventKeyDown, kKKeyA, c.modifiers));
        Dispatch(TextEvent(kKEventTextInput, c.key == 0x61 ? "a" : "A"));
        Dispatch(KeyEvent(kKEventKeyUp, kKKeyA, c.modifiers));
        Pump();
        ASSERT_EQ(Messages(), (std::vector<UINT>{WM_KEYDOWN, WM_CHAR, WM_KEYUP}));
        EXPECT_EQ(gSeen[0].wParam, c.key);
        // Keystroke lParam in the Win32 layout: repeat count 1 in the low word and scan code 0x1E
        // in bits 16 to 23. The key-up value additionally sets bit 30 (previous state) and bit 31
        // (transition).
        EXPECT_EQ(gSeen[0].lParam, 0x021E0001u);
        EXPECT_EQ(gSeen[0].kind, kKEventKeyDown);
        EXPECT_EQ(gSeen[1].wParam, c.key == 0x61 ? WPARAM('a') : WPARAM('A'));
        EXPECT_EQ(gSeen[2].wParam, c.key);
        EXPECT_EQ(gSeen[2].lParam, 0xC21E0001u);
    }
}

TEST_F(InputEvents, AKeyHeldThroughDeactivationIsReleasedOnActivation)
{
    Make();
    // B is pressed and never released by an event, so deactivating and then activating the window
    // must produce the WM_KEYUP by itself.
    Dispatch(KeyEvent(kKEventKeyDown, kKKeyB));
    CVodirEvent deactivate(kKEventClassWindow, kKEventWindowDidDeactivate);
    deactivate.SetWindow(Framework());
    Dispatch(deactivate);
    CVodirEvent activate(kKEventClassWindow, kKEventWindowDidActivate);
    activate.SetWindow(Framework());
    Dispatch(activate);
    Pump();
    const std::vector<UINT> expected{WM_KEYDOWN, WM_ACTIVATE, WM_ACTIVATE, WM_KEYUP};
    ASSERT_EQ(Messages(), expected);
    EXPECT_EQ(gSeen[1].wParam, WPARAM(WA_INACTIVE));
    EXPECT_EQ(gSeen[2].wParam, WPARAM(WA_ACTIVE));
    // The synthesized release carries the lowercase code 'b', and the framework keyboard no longer
    // reports B as held.
    EXPECT_EQ(gSeen[3].wParam, WPARAM('b'));
    KKeyboardState state{};
    CVodirKeyboard::Get()->GetKeyboardState(state);
    EXPECT_EQ(state[kKKeyB], 0);
}

TEST_F(InputEvents, WheelDeltaIsAtMostThreeNotches)
{
    Make();
    struct Case
    {
        float amount;
        int16_t delta;
    };
    // Delta is the amount times 120, clamped to three notches: 5 gives 600, capped at 360; -1
    // gives -120; 0.5 gives 60.
    for (const Case& c : {Case{5.0f, 360}, Case{-1.0f, -120}, Case{0.5f, 60}})
    {
        gSeen.clear();
        CVodirEvent scroll = MouseEvent(kKEventMouseScrolled, 10.0f, 10.0f);
        scroll.SetMouseScroll(NVectorT<float>(0.0f, c.amount));
        EXPECT_EQ(Dispatch(scroll), 0);
        Pump();
        ASSERT_EQ(Messages(), std::vector<UINT>{WM_MOUSEWHEEL});
        // The wheel delta sits in the high word of wParam and is read as signed so that -120 keeps
        // its sign.
        EXPECT_EQ(int16_t(HIWORD(gSeen[0].wParam)), c.delta);
        // (10, 10) in points becomes (20, 20) in pixels at the scale of 2. Because the window sits
        // at the screen's origin, screen and client pixels coincide.
        EXPECT_EQ(gSeen[0].lParam, uint32_t(MAKELPARAM(20, 20))); // screen pixels
        // The handler's own mouse state reports the same clamped delta.
        EXPECT_EQ(CHWindowEventHandler::GetMouseState(false).wheel, c.delta);
    }
}

TEST_F(InputEvents, AnEvenClickCountIsADoubleClickOnlyForClassesThatAskForIt)
{
    struct Case
    {
        const char16_t* className;
        UINT second;
    };
    // Only the CS_DBLCLKS class turns the second left press, which carries a click count of 2,
    // into WM_LBUTTONDBLCLK; the plain class gets another WM_LBUTTONDOWN.
    for (const Case& c : {Case{u"InputEventTests.Plain", WM_LBUTTONDOWN}, Case{u"InputEventTests.Double", WM_LBUTTONDBLCLK}})
    {
        Make(c.className);
        Dispatch(MouseEvent(kKEventMouseDown, 10.0f, 10.0f, kKMouseButton1, 1));
        Dispatch(MouseEvent(kKEventMouseUp, 10.0f, 10.0f, kKMouseButton1, 1));
        // A right-button press while the left is held carries both flags.
        Dispatch(MouseEvent(kKEventMouseDown, 10.0f, 10.0f, kKMouseButton1, 2));
        Dispatch(MouseEvent(kKEventMouseDown, 10.0f, 10.0f, kKMouseButton2, 1));
        Dispatch(MouseEvent(kKEventMouseUp, 10.0f, 10.0f, kKMouseButton2, 1));
        Dispatch(MouseEvent(kKEventMouseUp, 10.0f, 10.0f, kKMouseButton1, 2));
        Pump();
        const std::vector<UINT> expected{WM_LBUTTONDOWN, WM_LBUTTONUP, c.second, WM_RBUTTONDOWN, WM_RBUTTONUP, WM_LBUTTONUP};
        ASSERT_EQ(Messages(), expected);
        EXPECT_EQ(gSeen[3].wParam, WPARAM(MK_LBUTTON | MK_RBUTTON));
        // Every press is matched by a release, so no button is left in the handler's state.
        EXPECT_EQ(CHWindowEventHandler::GetMouseState(false).buttons, 0u);
        DestroyWindow(mWindow);
        // Cleared so that TearDown and the next iteration do not reuse the destroyed handle.
        mWindow = nullptr;
        gSeen.clear();
    }
}

TEST_F(InputEvents, AnEventArrivingDuringAnotherIsHandledAfterIt)
{
    Make();
    CVodirEvent second = KeyEvent(kKEventKeyDown, kKKeyC);
    gNested = &second;
    gNestedSource = Framework();
    // The hook stays installed only around the dispatch of D, so NestingHook dispatches the C
    // key-down while D is still being handled.
    HHOOK hook = SetWindowsHookExW(WH_GETMESSAGE, NestingHook, nullptr, 0);
    Dispatch(KeyEvent(kKEventKeyDown, kKKeyD));
    UnhookWindowsHookEx(hook);
    // A nullptr here shows that the hook ran and consumed the nested event.
    EXPECT_EQ(gNested, nullptr);
    Dispatch(KeyEvent(kKEventKeyUp, kKKeyC));
    Dispatch(KeyEvent(kKEventKeyUp, kKKeyD));
    Pump();
    // D and C go down, then C and D come up. D's key-down comes first even though C was dispatched
    // while D was in progress.
    ASSERT_EQ(gSeen.size(), 4u);
    EXPECT_EQ(gSeen[0].wParam, WPARAM('d'));
    EXPECT_EQ(gSeen[1].wParam, WPARAM('c'));
}

TEST_F(InputEvents, TouchesOfATouchWindowOpenWithGetTouchInputInfo)
{
    Make();
    CVodirEvent touches(kKEventClassTouch, kKEventTouchMulti);
    for (int i = 0; i < 2; ++i)
    {
        CVodirEvent child(kKEventClassTouch, kKEventTouchChanged);
        child.SetTouchLocation(NPointT<float>(10.0f + float(i), 20.0f));
        child.SetTouchRawType(i == 0 ? kKRawTouchDown : kKRawTouchMoved);
        child.SetTouchRadius(3.0f);
        child.SetID(uint64_t(7 + i));
        touches.AddChild(child);
    }
    EXPECT_EQ(Dispatch(touches), kNErrNotHandled); // not a touch window yet
    ASSERT_TRUE(RegisterTouchWindow(mWindow, 0));
    EXPECT_TRUE(IsTouchWindow(mWindow, nullptr));
    EXPECT_EQ(Dispatch(touches), 0);
    Pump();
    ASSERT_EQ(Messages(), std::vector<UINT>{WM_TOUCH});
    // wParam counts the two child touches, and lParam holds the handle used to read them.
    EXPECT_EQ(gSeen[0].wParam, 2u);
    const auto handle = reinterpret_cast<HTOUCHINPUT>(uintptr_t(gSeen[0].lParam));
    TOUCHINPUT inputs[3]{};
    ASSERT_TRUE(GetTouchInputInfo(handle, 3, inputs, sizeof(TOUCHINPUT)));
    // Touch coordinates are in hundredths of a pixel: 10 points × 2 × 100 is 2000, 11 gives 2200
    // and 20 gives 4000. The second child's ID, 7 + 1, is 8, and a radius of 3 gives a contact
    // width of 6.
    EXPECT_EQ(inputs[0].x, 2000);
    EXPECT_EQ(inputs[1].x, 2200);
    EXPECT_EQ(inputs[0].y, 4000);
    EXPECT_EQ(inputs[0].dwFlags, DWORD(TOUCHEVENTF_DOWN));
    EXPECT_EQ(inputs[1].dwFlags, DWORD(TOUCHEVENTF_MOVE));
    EXPECT_EQ(inputs[1].dwID, 8u);
    EXPECT_EQ(inputs[0].cxContact, 6u);
    EXPECT_EQ(inputs[2].dwID, 0u); // only two records
    // Closing releases the handle, so reading it or closing it a second time then fails.
    EXPECT_TRUE(CloseTouchInputHandle(handle));
    EXPECT_FALSE(GetTouchInputInfo(handle, 3, inputs, sizeof(TOUCHINPUT)));
    EXPECT_FALSE(CloseTouchInputHandle(handle));

    // Switching touch events off forgets the window's saved touches.
    gSeen.clear();
    // This dispatch makes a new touch handle and leaves it open, so only UnregisterTouchWindow can
    // invalidate it.
    Dispatch(touches);
    Pump();
    ASSERT_EQ(gSeen.size(), 1u);
    ASSERT_TRUE(UnregisterTouchWindow(mWindow));
    EXPECT_FALSE(GetTouchInputInfo(reinterpret_cast<HTOUCHINPUT>(uintptr_t(gSeen[0].lParam)), 3, inputs, 0));
}

TEST_F(InputEvents, CompositionAndCommittedTextReachTheIMEContext)
{
    Make();
    Dispatch(TextEvent(kKEventTextCompositionChanged, "\xE3\x81\x8B"));
    HIMC himc = ImmGetContext(mWindow);
    ASSERT_NE(himc, nullptr);
    // The context is updated during Dispatch itself, before anything is pumped: the cursor is
    // reported at 1, and there is no result string yet.
    EXPECT_EQ(ImmGetCompositionStringW(himc, GCS_CURSORPOS, nullptr, 0), 1);
    EXPECT_EQ(ImmGetCompositionStringW(himc, GCS_RESULTSTR, nullptr, 0), IMM_ERROR_NODATA);
    Dispatch(TextEvent(kKEventTextInput, "\xE6\x97\xA5\xE6\x9C\xAC\xE8\xAA\x9E"));
    Pump();
    // The default procedure turns the end of the composition into the committed characters.
    const std::vector<UINT> expected{WM_IME_STARTCOMPOSITION, WM_IME_COMPOSITION, WM_IME_COMPOSITION,
                                     WM_IME_ENDCOMPOSITION,   WM_CHAR,            WM_CHAR,
                                     WM_CHAR};
    ASSERT_EQ(Messages(), expected);
    // The first composition message flags the composition string and the cursor; the second flags
    // the committed result.
    EXPECT_EQ(gSeen[1].lParam, uint32_t(GCS_COMPSTR | GCS_CURSORPOS));
    EXPECT_EQ(gSeen[2].lParam, uint32_t(GCS_RESULTSTR));

    struct Case
    {
        DWORD size;
        LONG result;
        std::u16string copied;
    };
    // Sizes are in bytes. A size of 0 asks for the length, 6 for three UTF-16 units; 16 bytes
    // copies the three units plus a terminating null and returns 8; 4 bytes copies only two units
    // and returns 4. The buffer starts filled with 'x' so that only the copied units match.
    for (const Case& c : {Case{0, 6, u""}, Case{16, 8, std::u16string(u"日本語\0", 4)}, Case{4, 4, u"日本"}})
    {
        SCOPED_TRACE(c.size);
        char16_t buffer[8] = {u'x', u'x', u'x', u'x', u'x', u'x', u'x', u'x'};
        EXPECT_EQ(ImmGetCompositionStringW(himc, GCS_RESULTSTR, c.size == 0 ? nullptr : buffer, c.size), c.result);
        EXPECT_EQ(std::u16string(buffer, c.copied.size()), c.copied);
    }
    // Once the text is committed the composition string is empty, which reports no data, while a
    // null context is reported as an error.
    EXPECT_EQ(ImmGetCompositionStringW(himc, GCS_COMPSTR, nullptr, 0), IMM_ERROR_NODATA);
    EXPECT_EQ(ImmGetCompositionStringW(nullptr, GCS_COMPSTR, nullptr, 0), IMM_ERROR_GENERAL);
    EXPECT_TRUE(ImmReleaseContext(mWindow, himc));
    // A pointer that is not a context handle cannot be released.
    EXPECT_FALSE(ImmReleaseContext(mWindow, reinterpret_cast<HIMC>(&gSeen)));
}

TEST_F(InputEvents, WhileTheDebugGUIHoldsTheInputTheGameGetsNone)
{
    Make();
    gRawInputCalls = 0;
    Vodir3DImGUI::sBlockGameInput = true;
    // While sBlockGameInput is set, posting keyboard or mouse messages fails and nothing is
    // queued, whereas WM_ACTIVATE is still posted.
    EXPECT_FALSE(PostMessageW(mWindow, WM_KEYDOWN, 'A', 0));
    EXPECT_FALSE(PostMessageW(mWindow, WM_LBUTTONDOWN, 0, 0));
    EXPECT_TRUE(PostMessageW(mWindow, WM_ACTIVATE, WA_ACTIVE, 0)); // not input: delivered
    // WM_INPUT is answered with 0 without calling the procedure, as the unchanged counter shows.
    EXPECT_EQ(CallWindowProcW(RawInputCountingProc, mWindow, WM_INPUT, RIM_INPUT, 0), 0);
    EXPECT_EQ(gRawInputCalls, 0);
    // The cursor stays at the stored point while the live one moves.
    const NPointT<float> savedStored = CMouseUtilities::sStoredMousePosition;
    const NPointT<float> savedLive = CVodirMouse::GetPosition();
    CMouseUtilities::sStoredMousePosition = NPointT<float>(3.0f, 4.0f);
    CVodirMouse::SetPosition(NPointT<float>(200.0f, 100.0f));
    POINT cursor{};
    // While blocked, GetCursorPos reports the stored point (3, 4); afterwards it reports the live
    // (200, 100), so the first result is smaller on both axes.
    EXPECT_TRUE(GetCursorPos(&cursor));
    Vodir3DImGUI::sBlockGameInput = false;
    POINT live{};
    GetCursorPos(&live);
    CMouseUtilities::sStoredMousePosition = savedStored;
    CVodirMouse::SetPosition(savedLive);
    EXPECT_LT(cursor.x, live.x);
    EXPECT_LT(cursor.y, live.y);

    // Framework input leaves the game's pointer, wheel and key state alone meanwhile.
    Vodir3DImGUI::sBlockGameInput = true;
    // Dispatch still succeeds, yet the button press, the wheel and the Shift change below must
    // leave the handler's state untouched.
    EXPECT_EQ(Dispatch(MouseEvent(kKEventMouseDown, 10.0f, 10.0f, kKMouseButton1, 1)), 0);
    CVodirEvent scroll = MouseEvent(kKEventMouseScrolled, 10.0f, 10.0f);
    scroll.SetMouseScroll(NVectorT<float>(0.0f, 1.0f));
    EXPECT_EQ(Dispatch(scroll), 0);
    Dispatch(KeyEvent(kKEventKeyModifiersChanged, kKKeyNone, kKKeyModifierLShift));
    Vodir3DImGUI::sBlockGameInput = false;
    const Brixwin::KMouseState mouse = CHWindowEventHandler::GetMouseState(false);
    EXPECT_EQ(mouse.buttons, 0u);
    EXPECT_EQ(mouse.wheel, 0);
    EXPECT_EQ(CHWindowEventHandler::GetKeyboardModifiers(), 0u);
    Pump();
    // Only the WM_ACTIVATE posted earlier reaches the window; the dispatched mouse and key events
    // post nothing while blocked.
    EXPECT_EQ(Messages(), std::vector<UINT>{WM_ACTIVATE});
    // With the block lifted, WM_INPUT reaches the procedure, which returns 7 and counts the call.
    EXPECT_EQ(CallWindowProcW(RawInputCountingProc, mWindow, WM_INPUT, RIM_INPUT, 0), 7);
    EXPECT_EQ(gRawInputCalls, 1);
}

TEST_F(InputEvents, TheIgnoreActivationCommandTogglesItsFlag)
{
    // The item is created with new and handed back through Release at the end, not deleted.
    auto* menuItem = new CVodirMenuItem(NString("Ignore activation"), CEventManager::kCommandIgnoreActivateMessages);
    CVodirMenuItem& item = *menuItem;
    CVodirEvent status(kKEventClassCommand, kKEventCommandUpdateStatus);
    status.SetCommandID(CEventManager::kCommandIgnoreActivateMessages);
    status.SetCommandMenuItem(&item);
    item.SetEnabled(false);
    // An update-status request for this command enables the item.
    EXPECT_EQ(CEventManager::Get().ProcessEvent(status), 0);
    EXPECT_TRUE(item.IsEnabled());
    // sIgnoreActivateMsgs is process-wide, so the test works from its current value, and
    // processing the command twice returns the flag to where it started.
    const bool before = CEventManager::sIgnoreActivateMsgs.load();
    CVodirEvent process(kKEventClassCommand, kKEventCommandProcess);
    process.SetCommandID(CEventManager::kCommandIgnoreActivateMessages);
    process.SetCommandMenuItem(&item);
    EXPECT_EQ(CEventManager::Get().ProcessEvent(process), 0);
    EXPECT_EQ(CEventManager::sIgnoreActivateMsgs.load(), !before);
    EXPECT_EQ(item.IsChecked(), !before);
    EXPECT_EQ(CEventManager::Get().ProcessEvent(process), 0);
    EXPECT_EQ(CEventManager::sIgnoreActivateMsgs.load(), before);
    process.SetCommandID(2202);
    // The same event carrying command ID 2202 is answered with -12 instead of 0.
    EXPECT_EQ(CEventManager::Get().ProcessEvent(process), -12);
    menuItem->Release();
}

TEST_F(InputEvents, ACommittedCompositionReachesTheDefaultProcedureAsCharacters)
{
    Make();
    Dispatch(TextEvent(kKEventTextCompositionChanged, "\xE3\x81\xAB"));
    Dispatch(TextEvent(kKEventTextInput, "\xE6\x97\xA5\xE6\x9C\xAC")); // the two units of "日本"
    Pump();
    std::vector<Seen> characters;
    for (const Seen& seen : gSeen)
        if (seen.message == WM_CHAR)
            characters.push_back(seen);
    ASSERT_EQ(characters.size(), 2u);
    EXPECT_EQ(characters[0].wParam, WPARAM(u'日'));
    EXPECT_EQ(characters[1].wParam, WPARAM(u'本'));
    // The characters of a committed composition arrive with an lParam of 0.
    EXPECT_EQ(characters[0].lParam, 0u);

    // A later composition that is abandoned commits nothing: the earlier text is not typed again.
    gSeen.clear();
    Dispatch(TextEvent(kKEventTextCompositionChanged, "\xE3\x81\x8B"));
    // Changing the composition to empty text ends it, and only the start, update and end messages
    // may follow.
    Dispatch(TextEvent(kKEventTextCompositionChanged, ""));
    Pump();
    EXPECT_EQ(Messages(), (std::vector<UINT>{WM_IME_STARTCOMPOSITION, WM_IME_COMPOSITION, WM_IME_ENDCOMPOSITION}));
}

TEST_F(InputEvents, OtherThreadsReadConsistentPointerAndModifierState)
{
    Make();
    std::atomic<bool> done{false};
    std::atomic<int> torn{0};
    // The reader polls the handler's mouse state and the key state while the main-loop thread
    // dispatches, and counts in torn any state that mixes two updates.
    std::thread reader(
        [&]
        {
            while (!done.load())
            {
                const Brixwin::KMouseState state = CHWindowEventHandler::GetMouseState(false);
                // Buttons go down and up in pairs and the movement is summed in steps of 2 pixels.
                if (state.buttons != 0 && state.buttons != kKMouseButton1)
                    ++torn;
                if (int(state.x) % 2 != 0)
                    ++torn;
                (void)GetKeyState(VK_LBUTTON);
                (void)GetKeyState(VK_SHIFT);
            }
        });
    // Each round presses and releases button 1 around a move of 1 point, and turns left Shift on
    // in even rounds and off in odd ones.
    for (int i = 0; i < 50; ++i)
    {
        Dispatch(MouseEvent(kKEventMouseDown, 10.0f, 10.0f, kKMouseButton1, 1));
        CVodirEvent moved = MouseEvent(kKEventMouseMoved, 10.0f, 10.0f);
        moved.SetMouseDelta(NVectorT<float>(1.0f, 0.0f));
        Dispatch(moved);
        Dispatch(MouseEvent(kKEventMouseUp, 10.0f, 10.0f, kKMouseButton1, 1));
        Dispatch(KeyEvent(kKEventKeyModifiersChanged, kKKeyNone, i % 2 == 0 ? uint32_t(kKKeyModifierLShift) : 0u));
    }
    done = true;
    reader.join();
    EXPECT_EQ(torn.load(), 0);
    // 50 moves of 1 point at the scale of 2 add up to 100 pixels when read with true; with false,
    // the same call reports an x of 0.
    EXPECT_EQ(CHWindowEventHandler::GetMouseState(true).x, 100.0f);
    EXPECT_EQ(CHWindowEventHandler::GetMouseState(false).x, 0.0f);
    Pump();
}

TEST_F(InputEvents, TrackMouseEventOnAnInactiveWindowLeavesAtOnce)
{
    Make();
    auto flags = [this] { return CHWindow::FromHandle(mWindow)->GetValue(-1060); };
    // Another window takes the activation.
    HWND other = CreateWindowExW(0, u"InputEventTests.Plain", u"Other", WS_VISIBLE, 0, 0, 10, 10, nullptr, nullptr,
                                 nullptr, nullptr);
    CHWindow::FromHandle(other)->GetFrameworkWindow()->Select();
    TRACKMOUSEEVENT track{sizeof track, TME_LEAVE, mWindow, 0};
    // Tracking is requested while the other window is active, so a leave message is produced at
    // once and no flags are kept. Destroying the other window and pumping delivers it.
    ASSERT_TRUE(TrackMouseEvent(&track));
    DestroyWindow(other);
    Pump();
    EXPECT_EQ(flags(), 0);
    ASSERT_FALSE(gSeen.empty());
    EXPECT_EQ(gSeen.back().message, UINT(WM_MOUSELEAVE));

    // Active: the flags stay until the next leave message ends them.
    Framework()->Select();
    gSeen.clear();
    ASSERT_TRUE(TrackMouseEvent(&track));
    // With the window active, the request is kept until a WM_MOUSELEAVE is posted. Posting it
    // clears the flags even before it is delivered.
    EXPECT_EQ(flags(), TME_LEAVE);
    PostMessageW(mWindow, WM_MOUSELEAVE, 0, 0);
    EXPECT_EQ(flags(), 0);
    Pump();
}

// Saved event IDs are 32-bit and wrap, skipping 0: after 0xFFFFFFFF the next ID is 1. Both events
// share the owner &owner, so clearing that group removes them together, and later reads or clears
// of either ID fail.
TEST(SavedEvents, IdsSkipZeroAndGroupsAreForgottenTogether)
{
    CEventManager& manager = CEventManager::Get();
    // The counter is set directly to its last value so the wrap happens on the next save.
    manager.SetNextEventIDForTesting(0xFFFFFFFF);
    int owner = 0;
    const uint32_t last = manager.SaveEvent(&owner, CVodirEvent(kKEventClassTouch, kKEventTouchMulti));
    const uint32_t wrapped = manager.SaveEvent(&owner, CVodirEvent(kKEventClassTouch, kKEventTouchMulti));
    EXPECT_EQ(last, 0xFFFFFFFFu);
    EXPECT_EQ(wrapped, 1u);
    KEventKind kind = kKEventNone;
    EXPECT_TRUE(manager.ReadEvent(wrapped, [&](const CVodirEvent& event) { kind = event.GetKind(); }));
    EXPECT_EQ(kind, kKEventTouchMulti);
    manager.ClearEventGroup(&owner);
    EXPECT_FALSE(manager.ClearEvent(last));
    EXPECT_FALSE(manager.ReadEvent(wrapped, [](const CVodirEvent&) {}));
}
