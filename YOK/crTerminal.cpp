/*
 * Runs the game window and turns its Win32 input into engine events for registered targets.
 * WndProc, called from Collect's message pump, encodes keyboard, mouse and system events as byte
 * records in s_records, while touch gestures arrive through PostVodirEvent and either go straight
 * to the shell's camera or wait in s_gestures. Process, called after Collect, decodes the records
 * and then the gestures, offering each to the targets until one returns false. Init clears the
 * target list, so targets register after it; Done destroys the window and unregisters its class.
 * Window, cursor and input state lives in the Detail globals shared with the keys and geometry
 * module.
 */
#include "crTerminal.h"

#include "crDebug.h"
#include "crScriptCalls.h"
#include "crTerminalShell.h"

#include "Events/CVodirEvent.h"
#include "Messages/BrixMessages.h"

#include <algorithm>
#include <atomic>
#include <cmath>
#include <cstring>
#include <mutex>
#include <unordered_map>
#include <vector>

namespace YOK
{

// csTerminal guards s_targets, s_records and s_gestures. csTerminalBuffer is held through a whole
// Collect or Process, so pumping and draining never overlap. Both are recursive, so code already
// holding one may enter it again.
CCriticalSection csTerminal("Terminal");
CCriticalSection csTerminalBuffer("TerminalBuffer");

namespace Terminal
{
// Shared with the keys and geometry module.
namespace Detail
{
HWND g_hwnd = nullptr;
std::string g_title;
uint32_t g_flags = 0;
uint32_t g_style = 0;
int g_desktopWidth = 0;
int g_desktopHeight = 0;
int g_windowWidth = 0;
int g_windowHeight = 0;
int g_windowLeft = 0;
int g_windowTop = 0;
std::atomic<bool> g_active{false}; // set by the window thread, read by the game threads
bool g_iconic = false;
bool g_focus = false;
bool g_activationGuard = false;
bool g_clipCursor = false;
uint32_t g_mouseButtons = 0;
Point g_mousePos(0, 0, 2147483647);
Point g_gesturePos(0, 0, 2147483647);
double g_tapTimes[2] = {0, 0};
// It is atomic because Shutdown may run on any thread; Collect consumes it.
std::atomic<bool> g_quitRequest{false};
bool g_quitDialogRequest = false;
bool g_cursorHiddenRequest = false;
bool g_cursorHidden = false;
// Records the last down state of each virtual key, which Process updates after the targets have
// seen the key event; 193 is only the initial bucket count.
std::unordered_map<int, bool> g_keyState(193);
void ApplyCursorClip();
void ClearKeynameMap();
void ResetKeynameMap();
} // namespace Detail

namespace
{
using namespace Detail;

// Win32 values the emulation's headers do not carry yet.
constexpr int kVkHelp = 0x2F;
constexpr UINT kClassDC = 0x0040;
constexpr WPARAM kSizeMinimized = 1;
// Returned for WM_MOUSEACTIVATE to activate the window and discard the click.
constexpr LRESULT kActivateAndEat = 2;
constexpr WPARAM kScScreenSave = 0xF140;
constexpr WPARAM kScMonitorPower = 0xF170;

IShell s_defaultShell;
IShell* s_shell = nullptr;

// Byte records in posting order: a kind byte followed by little-endian 32-bit fields, 13 bytes for
// a key, 17 for the mouse and 5 for a system event.
std::vector<uint8_t> s_records;
std::vector<CVodirEvent> s_gestures;
std::vector<Target*> s_targets;
// Collect takes it with try_to_lock while it pumps messages.
std::mutex s_VodirEventBufferMutex;

enum : uint8_t
{
    KindKeyboard = 0,
    KindMouse = 1,
    KindSystem = 2,
};

// Stores little-endian, so -2 becomes FE FF FF FF and GetInt reads it back as -2.
void PutInt(std::vector<uint8_t>& out, int32_t v)
{
    const uint32_t u = uint32_t(v);
    out.push_back(uint8_t(u));
    out.push_back(uint8_t(u >> 8));
    out.push_back(uint8_t(u >> 16));
    out.push_back(uint8_t(u >> 24));
}

int32_t GetInt(const uint8_t* p)
{
    return int32_t(uint32_t(p[0]) | uint32_t(p[1]) << 8 | uint32_t(p[2]) << 16 | uint32_t(p[3]) << 24);
}

// The script lock and the terminal lock, held while targets run.
class DispatchLock
{
  public:
    DispatchLock()
    {
        // The script lock is taken before csTerminal and released after it.
        if (IScriptCalls* calls = GetScriptCalls())
            calls->EnterScriptLock();
        csTerminal.Enter();
    }
    ~DispatchLock()
    {
        csTerminal.Leave();
        if (IScriptCalls* calls = GetScriptCalls())
            calls->LeaveScriptLock();
    }
};

// Copies the list so a target that unregisters (or registers) while it runs cannot invalidate the walk.
template <class Fn> void Offer(Fn fn)
{
    // Targets see the event in registration order, and the first that returns false stops the
    // walk.
    const std::vector<Target*> targets = s_targets;
    for (Target* target : targets)
        if (!fn(target))
            break;
}

void ToggleHideUI(std::optional<bool> hide)
{
    if (IScriptCalls* calls = GetScriptCalls())
        calls->ToggleHideUI(hide);
}

Point Truncated(const NPointT<float>& p)
{
    return Point(int32_t(p.x), int32_t(p.y), 2147483647);
}

void Activate()
{
    // The guard makes a call nested inside a switch return at once, and a window that is already
    // active is left as it is.
    if (g_active || g_activationGuard)
        return;
    g_activationGuard = true;
    // g_active is set before SystemActivate is queued, so the clip applied next sees the window
    // active.
    g_active = true;
    PostSystemEvent(SystemActivate);
    ApplyCursorClip();
    g_activationGuard = false;
}

void Deactivate()
{
    if (!g_active || g_activationGuard)
        return;
    g_activationGuard = true;
    // SystemInactivate is queued while the window still counts as active. Afterwards buttons,
    // positions and the cursor clip are reset, so nothing stays pressed or confined while
    // inactive.
    PostSystemEvent(SystemInactivate);
    g_active = false;
    g_mouseButtons = 0;
    g_mousePos = Point(0, 0, 2147483647);
    g_gesturePos = Point(0, 0, 2147483647);
    ClipCursor(nullptr);
    g_activationGuard = false;
}

int NormaliseKey(WPARAM wParam, LPARAM lParam)
{
    const int key = int(wParam);
    switch (key)
    {
    case VK_RETURN:
        // Enter whose scan-code byte (bits 16 to 23 of lParam) is 0x9C is reported as
        // VK_SEPARATOR; other Enter presses stay VK_RETURN.
        return ((uint32_t(lParam) >> 16) & 0xFF) == 0x9C ? VK_SEPARATOR : key;
    case VK_INSERT:
        // Insert is reported as the help key, right Windows as left Windows, and the left shift,
        // control and alt codes as the generic ones.
        return kVkHelp;
    case VK_RWIN:
        return VK_LWIN;
    case VK_LSHIFT:
        return VK_SHIFT;
    case VK_LCONTROL:
        return VK_CONTROL;
    case VK_LMENU:
        return VK_MENU;
    default:
        return key;
    }
}

char16_t KeyChar(int key)
{
    // Keeps the low 16 bits of the unshifted character, which is 0 when the key maps to none.
    return char16_t(MapVirtualKeyA(UINT(key), MAPVK_VK_TO_CHAR) & 0xFFFF);
}

// Queued gestures reach the camera (one of the targets) under the same camera lock as the direct path.
void DispatchGestureToTargets(const CVodirEvent& event)
{
    DispatchLock lock;
    GetShell().LockCamera();
    Offer([&](Target* t) { return t->Gesture(event); });
    GetShell().UnlockCamera();
}

void HandleTap(const CVodirEvent& event, const Point& at)
{
    // A tap first moves the mouse to the tap point and dispatches MousePos to the targets at once.
    g_mousePos = at;
    SendMouseEvent(MousePos, at.x, at.y, 0);
    if (GetShell().IsRealmLoaded())
        GetShell().SetHasBeenNewTouchEvent();
    const int64_t touches = event.GetGestureTouches();
    const int64_t taps = event.GetGestureTaps();
    // With two fingers, a double tap toggles the UI (nullopt) and any other tap count gives a
    // right click. Finger counts other than one or two end here, after the mouse move.
    if (touches == 2)
    {
        if (taps == 2)
            ToggleHideUI(std::nullopt);
        else
        {
            SendMouseEvent(RButtonDown, at.x, at.y, 0);
            SendMouseEvent(RButtonUp, at.x, at.y, 0);
        }
        return;
    }
    if (touches != 1)
        return;
    // With one finger, a double tap gives a double click then a button up, and a single tap gives
    // a press and release.
    if (taps == 2)
    {
        SendMouseEvent(LButtonDoubleClick, at.x, at.y, 0);
        SendMouseEvent(LButtonUp, at.x, at.y, 0);
    }
    else if (taps == 1)
    {
        SendMouseEvent(LButtonDown, at.x, at.y, 0);
        SendMouseEvent(LButtonUp, at.x, at.y, 0);
    }
    const double t = event.GetTime();
    // g_tapTimes holds the times of the two previous one-finger taps, and a tap within 1.0 of the
    // older one (the third tap in quick succession) shows the UI and resets both. For taps at
    // 10.0, 10.3 and 10.6: the first gives {0, 10.0}, the second gives {10.0, 10.3}, and at the
    // third 10.6 - 10.0 = 0.6 < 1.0, so the UI is shown.
    if (t - g_tapTimes[0] < 1.0)
    {
        g_tapTimes[0] = g_tapTimes[1] = 0;
        ToggleHideUI(false);
    }
    else
    {
        g_tapTimes[0] = g_tapTimes[1];
        g_tapTimes[1] = t;
    }
}

} // namespace

namespace Detail
{
void ApplyCursorClip()
{
    // Clips to the client rectangle only when clipping is wanted and the size is known; otherwise
    // any clip is released.
    if (g_clipCursor && g_windowWidth != 0 && g_windowHeight != 0)
    {
        const RECT rect = {g_windowLeft, g_windowTop, g_windowLeft + g_windowWidth, g_windowTop + g_windowHeight};
        ClipCursor(&rect);
    }
    else
        ClipCursor(nullptr);
}
} // namespace Detail

IShell* SetShell(IShell* shell)
{
    IShell* previous = s_shell;
    s_shell = shell;
    return previous;
}

IShell& GetShell()
{
    // Falls back to the default shell object when none is set, so callers always get a shell.
    return s_shell != nullptr ? *s_shell : s_defaultShell;
}

Target::~Target()
{
    // Removes only the first matching entry, under csTerminal so that it cannot overlap
    // RegisterTarget or Offer's copy.
    CCriticalSectionGuard guard(csTerminal);
    const auto it = std::find(s_targets.begin(), s_targets.end(), this);
    if (it != s_targets.end())
        s_targets.erase(it);
}

bool Init(const char* title, int width, int height, int flags, unsigned int iconId)
{
    // A second Init while a window exists fails without changing anything.
    if (g_hwnd != nullptr)
        return false;
    g_title = title != nullptr ? title : "";
    {
        CCriticalSectionGuard guard(csTerminal);
        // Drops every registered target, so targets must register after Init.
        s_targets.clear();
    }
    g_hwnd = nullptr;
    g_flags = 0;
    g_desktopWidth = g_desktopHeight = 0;
    g_active = false;

    HINSTANCE instance = GetModuleHandleA(nullptr);
    WNDCLASSEXA wc = {};
    wc.cbSize = sizeof(WNDCLASSEXA);
    // CS_DBLCLKS is needed for the double-click messages WndProc handles.
    wc.style = CS_DBLCLKS | kClassDC;
    wc.lpfnWndProc = &WndProc;
    wc.hInstance = instance;
    wc.hIcon = iconId != 0 ? LoadIconA(instance, MAKEINTRESOURCEA(iconId))
                           : LoadIconA(nullptr, MAKEINTRESOURCEA(32512));
    // The title is also the class name, which Done unregisters by the same text.
    wc.lpszClassName = g_title.c_str();
    if (RegisterClassExA(&wc) == 0)
    {
        if (::DbgCat_Debug.IsEnabled() && !Debug::SetFileLine(__FILE__, __LINE__))
            ::DbgCat_Debug.Critical("Main window class can't be registered!");
        return false;
    }

    // Flag bit 1 means fullscreen, which makes a borderless popup; otherwise the window gets a
    // caption, a system menu and a minimise box. AdjustWindowRectEx then grows the client size
    // into the outer size.
    g_style = (flags & 1) != 0 ? WS_POPUP : (WS_VISIBLE | WS_CAPTION | WS_SYSMENU | WS_MINIMIZEBOX);
    RECT rect = {0, 0, width, height};
    AdjustWindowRectEx(&rect, g_style, FALSE, 0);

    if (HDC dc = CreateDCA("DISPLAY", nullptr, nullptr, nullptr))
    {
        g_desktopWidth = GetDeviceCaps(dc, HORZRES);
        g_desktopHeight = GetDeviceCaps(dc, VERTRES);
        DeleteDC(dc);
    }
    // g_flags is still 0 here, so this first placement is centred; CenterWindow applies the
    // alignment flags once g_flags is set.
    CenterRectOnDesktop(rect);

    HWND hwnd = CreateWindowExA(0, g_title.c_str(), g_title.c_str(), g_style | WS_CLIPSIBLINGS | WS_CLIPCHILDREN,
                                rect.left, rect.top, rect.right - rect.left, rect.bottom - rect.top,
                                GetDesktopWindow(), nullptr, instance, nullptr);
    if (hwnd == nullptr)
    {
        UnregisterClassA(g_title.c_str(), instance);
        if (::DbgCat_Debug.IsEnabled() && !Debug::SetFileLine(__FILE__, __LINE__))
            ::DbgCat_Debug.Critical("RenderWindow::Init(): can not create a window!");
        return false;
    }
    // g_hwnd has to be set before CenterWindow, which moves this window.
    g_hwnd = hwnd;
    ShowWindow(hwnd, SW_SHOW);
    SetFocus(hwnd);
    g_flags = uint32_t(flags);
    // The stored width and height are the client size.
    g_windowWidth = width;
    g_windowHeight = height;
    CenterWindow();
    InitKeynameMap();
    GetShell().SetGameWindow(hwnd);
    return true;
}

void Done()
{
    // DestroyWindow sends WM_DESTROY, where WndProc detaches itself and nulls g_hwnd.
    if (g_hwnd != nullptr && !DestroyWindow(g_hwnd))
    {
        if (::DbgCat_Debug.IsEnabled() && !Debug::SetFileLine(__FILE__, __LINE__))
            ::DbgCat_Debug.Error("Terminal::Done(): can not destroy the window!");
    }
    g_hwnd = nullptr;
    if (!g_title.empty() && !UnregisterClassA(g_title.c_str(), GetModuleHandleA(nullptr)))
    {
        if (::DbgCat_Debug.IsEnabled() && !Debug::SetFileLine(__FILE__, __LINE__))
            ::DbgCat_Debug.Error("Terminal::Done(): can not unregister the window class!");
    }
    ClearKeynameMap();
}

void Shutdown()
{
    // Only sets the flag; the next Collect posts the quit message on the pumping thread.
    g_quitRequest = true;
}

void ShowQuitDialog()
{
    // The request is served at the end of the next Process.
    g_quitDialogRequest = true;
}

void CenterWindow()
{
    // Fullscreen leaves the window where it is and takes the client origin as 0,0. Windowed mode
    // re-centres the outer rectangle and reads the real client origin back, which ApplyCursorClip
    // and the wheel coordinates rely on.
    if ((g_flags & 1) != 0)
        g_windowLeft = g_windowTop = 0;
    else
    {
        RECT rect = {0, 0, g_windowWidth, g_windowHeight};
        AdjustWindowRectEx(&rect, g_style, FALSE, 0);
        CenterRectOnDesktop(rect);
        SetWindowPos(g_hwnd, nullptr, rect.left, rect.top, rect.right - rect.left, rect.bottom - rect.top, 0);
        WINDOWINFO info = {};
        info.cbSize = sizeof(info);
        if (GetWindowInfo(g_hwnd, &info))
        {
            g_windowLeft = info.rcClient.left;
            g_windowTop = info.rcClient.top;
        }
    }
    // Both modes queue SystemSize and re-apply the cursor clip.
    PostSystemEvent(SystemSize);
    ApplyCursorClip();
}

HWND& GetHWND()
{
    // Returns a reference, so a caller's assignment changes the handle every function here uses.
    return g_hwnd;
}

bool IsActive()
{
    return g_active;
}

bool IsIconic()
{
    return g_iconic;
}

bool IsFullscreen()
{
    return (g_flags & 1) != 0;
}

bool Collect()
{
    CCriticalSectionGuard buffer(csTerminalBuffer);
    // Shutdown may be called from any thread (a quit signal's waiter too).
    if (g_quitRequest.exchange(false))
        PostQuitMessage(0);
    // ShowCursor keeps a display counter, so it is called once per change of the requested state
    // and never on repeated requests.
    if (g_cursorHiddenRequest != g_cursorHidden)
    {
        ::ShowCursor(!g_cursorHiddenRequest);
        GetShell().SetWaitMouseCursor(g_cursorHiddenRequest);
        g_cursorHidden = g_cursorHiddenRequest;
    }
    std::unique_lock<std::mutex> pumpLock(s_VodirEventBufferMutex, std::try_to_lock);
    // When another thread holds the mutex, the pump is skipped and true is returned as if still
    // running.
    if (!pumpLock.owns_lock())
        return true;
    bool sawMouseMove = false;
    MSG msg;
    while (PeekMessageA(&msg, nullptr, 0, 0, PM_REMOVE) != 0)
    {
        // WM_QUIT ends the loop at once and returns false; any messages behind it stay queued.
        if (msg.message == WM_QUIT)
            return false;
        TranslateMessage(&msg);
        DispatchMessageA(&msg);
        sawMouseMove = sawMouseMove || msg.message == WM_MOUSEMOVE;
    }
    // After a pump that saw any movement, one MousePos record with the last position is queued
    // behind the MouseMove records.
    if (sawMouseMove)
        PostMouseEvent(MousePos, g_mousePos.x, g_mousePos.y, 0);
    return true;
}

void Process()
{
    CCriticalSectionGuard buffer(csTerminalBuffer);
    CCriticalSectionGuard terminal(csTerminal);
    // A record is decoded only when all its bytes are there; a short tail or an unknown kind byte
    // is skipped one byte at a time.
    for (size_t i = 0; i < s_records.size();)
    {
        const uint8_t kind = s_records[i];
        const size_t left = s_records.size() - i;
        const uint8_t* p = s_records.data() + i + 1;
        if (kind == KindKeyboard && left >= 13)
        {
            // Counting from the kind byte: the event is at 1, vkey at 5, the character at 9 and 10
            // (low byte first), the repeat flag at 11 and padding at 12.
            const KeyboardEvent event = {EKeyboardEvent(GetInt(p)), GetInt(p + 4), char16_t(p[8] | p[9] << 8),
                                         p[10] != 0};
            i += 13;
            {
                DispatchLock lock;
                Offer([&](Target* t) { return t->Keyboard(event); });
            }
            // Key state changes only after the targets have seen the event, and KbdChar records
            // leave it as it is.
            if (event.event == KbdKeyUp)
                g_keyState[event.vkey] = false;
            else if (event.event == KbdKeyDown)
                g_keyState[event.vkey] = true;
        }
        else if (kind == KindMouse && left >= 17)
        {
            i += 17;
            // Mouse records go through SendMouseEvent, which takes the dispatch lock itself.
            SendMouseEvent(EMouseEvent(GetInt(p)), GetInt(p + 4), GetInt(p + 8), GetInt(p + 12));
        }
        else if (kind == KindSystem && left >= 5)
        {
            const ESystemEvent event = ESystemEvent(GetInt(p));
            i += 5;
            // Deactivation forgets every held key before the targets hear of it.
            if (event == SystemInactivate && !g_keyState.empty())
                g_keyState.clear();
            // System events reach the targets under csTerminal only, without the script lock.
            Offer([&](Target* t) { return t->System(event); });
        }
        else
            ++i;
    }
    // The loop re-reads the size each time, so records that targets post during the walk are
    // handled in this same pass before everything is cleared.
    s_records.clear();

    // Gestures are handled after every record. Orientation changes are skipped, and every other
    // kind first updates g_gesturePos.
    for (const CVodirEvent& event : s_gestures)
    {
        const KEventKind kind = event.GetKind();
        if (kind == kKEventAppOrientationDidChange)
            continue;
        const Point at = Truncated(event.GetGestureLocation());
        g_gesturePos = at;
        switch (kind)
        {
        case kKEventGestureSwipe:
        case kKEventGesturePan:
        case kKEventGesturePinch:
        case kKEventGestureRotate:
            DispatchGestureToTargets(event);
            break;
        case kKEventGestureTap:
            HandleTap(event, at);
            break;
        case kKEventGesturePress:
            g_mousePos = at;
            SendMouseEvent(MousePos, at.x, at.y, 0);
            // A press marks a new touch only when it begins and a realm is loaded.
            if (event.GetGestureStatus() == kKGestureBegan && GetShell().IsRealmLoaded())
                GetShell().SetHasBeenNewTouchEvent();
            DispatchGestureToTargets(event);
            break;
        default:
            break;
        }
    }
    s_gestures.clear();

    // The quit dialog request is served once per Process, after all input.
    if (g_quitDialogRequest)
    {
        GetShell().ShowQuitDialog();
        g_quitDialogRequest = false;
    }
}

void RegisterTarget(Target* target)
{
    CCriticalSectionGuard guard(csTerminal);
    // Appends, so targets are offered events in registration order.
    s_targets.push_back(target);
}

void EnterTerminalCS()
{
    // csTerminal is entered twice and csTerminalBuffer once. LeaveTerminalCS undoes them in
    // reverse order on the same thread.
    csTerminal.Enter();
    csTerminal.Enter();
    csTerminalBuffer.Enter();
}

void LeaveTerminalCS()
{
    csTerminalBuffer.Leave();
    csTerminal.Leave();
    csTerminal.Leave();
}

Point GetMousePos()
{
    return g_mousePos;
}

void SetMousePos(int x, int y)
{
    // Unlike the window's own moves, this dispatches MousePos to the targets at once instead of
    // queueing it.
    g_mousePos = Point(x, y, 2147483647);
    SendMouseEvent(MousePos, x, y, 0);
}

Point GetGesturePos()
{
    return g_gesturePos;
}

bool IsLButtonPressed()
{
    return (g_mouseButtons & 1) != 0;
}

bool IsRButtonPressed()
{
    return (g_mouseButtons & 2) != 0;
}

bool IsMButtonPressed()
{
    return (g_mouseButtons & 4) != 0;
}

void ResetForTesting()
{
    CCriticalSectionGuard buffer(csTerminalBuffer);
    CCriticalSectionGuard guard(csTerminal);
    s_records.clear();
    s_gestures.clear();
    s_targets.clear();
    g_keyState.clear();
    g_hwnd = nullptr;
    g_flags = g_style = 0;
    g_desktopWidth = g_desktopHeight = g_windowWidth = g_windowHeight = g_windowLeft = g_windowTop = 0;
    g_active = g_iconic = g_focus = g_activationGuard = g_clipCursor = false;
    g_mouseButtons = 0;
    g_mousePos = g_gesturePos = Point(0, 0, 2147483647);
    g_tapTimes[0] = g_tapTimes[1] = 0;
    g_quitRequest = g_quitDialogRequest = g_cursorHiddenRequest = g_cursorHidden = false;
    ResetKeynameMap();
}

void SetSizesForTesting(int desktopWidth, int desktopHeight, int windowWidth, int windowHeight, bool fullscreen)
{
    g_desktopWidth = desktopWidth;
    g_desktopHeight = desktopHeight;
    g_windowWidth = windowWidth;
    g_windowHeight = windowHeight;
    // Only flag bit 1 (fullscreen) changes; the other flags stay.
    g_flags = fullscreen ? (g_flags | 1u) : (g_flags & ~1u);
}

} // namespace Terminal

using namespace Terminal::Detail;

void CenterRectOnDesktop(RECT& rect)
{
    RECT work = {};
    // Uses the desktop work area. When that cannot be read, it falls back to the device size of
    // the window's DC, or to an empty area without a DC.
    if (!SystemParametersInfoA(SPI_GETWORKAREA, 0, &work, 0))
    {
        HDC dc = GetDC(g_hwnd);
        work = {0, 0, dc != nullptr ? GetDeviceCaps(dc, HORZRES) : 0, dc != nullptr ? GetDeviceCaps(dc, VERTRES) : 0};
        if (dc != nullptr)
            ReleaseDC(g_hwnd, dc);
    }
    const LONG w = rect.right - rect.left;
    const LONG h = rect.bottom - rect.top;
    // Flag 8 puts the window at the top and 0x10 at the bottom, otherwise it is centred
    // vertically; 0x20 and 0x40 do the same for left and right. Example: a 1296 by 808 outer
    // rectangle in a 1920 by 1040 work area at 0,0 gets left (1920 - 1296) / 2 = 312 and top (1040
    // - 808) / 2 = 116.
    LONG top = (g_flags & 8) != 0 ? 0 : (g_flags & 0x10) != 0 ? work.bottom - h : work.top + (work.bottom - work.top - h) / 2;
    LONG left = (g_flags & 0x20) != 0   ? 0
                : (g_flags & 0x40) != 0 ? work.right - w
                                        : work.left + (work.right - work.left - w) / 2;
    // Clamped to 0, so a rectangle larger than the area starts at the top or left edge.
    top = std::max<LONG>(top, 0);
    left = std::max<LONG>(left, 0);
    rect = {left, top, left + w, top + h};
}

void PostKeyboardEvent(Terminal::EKeyboardEvent event, int vkey, char16_t ch, bool repeat)
{
    // Appends a 13-byte keyboard record whose final zero byte is padding; Process reads the
    // character low byte first.
    CCriticalSectionGuard guard(csTerminal);
    Terminal::s_records.push_back(Terminal::KindKeyboard);
    Terminal::PutInt(Terminal::s_records, event);
    Terminal::PutInt(Terminal::s_records, vkey);
    Terminal::s_records.push_back(uint8_t(ch));
    Terminal::s_records.push_back(uint8_t(ch >> 8));
    Terminal::s_records.push_back(repeat ? 1 : 0);
    Terminal::s_records.push_back(0);
}

void PostMouseEvent(Terminal::EMouseEvent event, int x, int y, int wheel)
{
    CCriticalSectionGuard guard(csTerminal);
    // Appends a 17-byte mouse record: the kind byte, then the event, x, y and wheel.
    Terminal::s_records.push_back(Terminal::KindMouse);
    Terminal::PutInt(Terminal::s_records, event);
    Terminal::PutInt(Terminal::s_records, x);
    Terminal::PutInt(Terminal::s_records, y);
    Terminal::PutInt(Terminal::s_records, wheel);
}

void PostSystemEvent(Terminal::ESystemEvent event)
{
    CCriticalSectionGuard guard(csTerminal);
    Terminal::s_records.push_back(Terminal::KindSystem);
    Terminal::PutInt(Terminal::s_records, event);
}

void PostVodirEvent(const CVodirEvent& event)
{
    Terminal::IShell& shell = Terminal::GetShell();
    // The camera lock covers the test and the delivery, so the camera's update never sees a half-applied gesture.
    shell.LockCamera();
    const KGestureStatus status = event.GetGestureStatus();
    // An event skips the queue only while the camera has a touch gesture and its status is neither
    // finished nor cancelled; all others are queued for Process.
    if (shell.CameraHasTouchGesture() && status != kKGestureFinished && status != kKGestureCancelled)
    {
        if (event.GetKind() != kKEventAppOrientationDidChange)
            g_gesturePos = Terminal::Truncated(event.GetGestureLocation());
        shell.CameraGesture(event);
        shell.UnlockCamera();
        return;
    }
    shell.UnlockCamera();
    CCriticalSectionGuard guard(csTerminal);
    // Queued under csTerminal, after the camera lock has been released.
    Terminal::s_gestures.push_back(event);
}

void SendMouseEvent(Terminal::EMouseEvent event, int x, int y, int wheel)
{
    const Terminal::MouseEvent record = {event, x, y, wheel};
    // Dispatched at once on the calling thread instead of being queued.
    Terminal::DispatchLock lock;
    Terminal::Offer([&](Terminal::Target* t) { return t->Mouse(record); });
}

LRESULT CALLBACK WndProc(HWND hwnd, UINT msg, WPARAM wParam, LPARAM lParam)
{
    using namespace Terminal;
    // The low and high words of lParam, used as unsigned client coordinates by the mouse messages.
    const int lo = int(LOWORD(uint32_t(lParam)));
    const int hi = int(HIWORD(uint32_t(lParam)));
    auto button = [&](uint32_t bit, bool down, EMouseEvent event) {
        if (down)
            g_mouseButtons |= bit;
        else
            g_mouseButtons &= ~bit;
        PostMouseEvent(event, lo, hi, 0);
        return LRESULT(0);
    };
    switch (msg)
    {
    case WM_DESTROY:
        if (g_hwnd != nullptr)
        {
            // The window is detached from this procedure and its window data cleared, so later
            // messages go to DefWindowProcA. g_hwnd is nulled so that Done skips DestroyWindow.
            SetWindowLongPtrA(g_hwnd, GWLP_WNDPROC, reinterpret_cast<LONG_PTR>(&DefWindowProcA));
            SetWindowLongPtrA(g_hwnd, 0, 0);
            g_hwnd = nullptr;
        }
        break;
    case WM_MOVE:
        // WM_MOVE carries the client origin as signed 16-bit words, so x is sign-extended through
        // int16_t and y by an arithmetic shift; a window at -8 keeps -8.
        g_windowLeft = int16_t(LOWORD(uint32_t(lParam)));
        g_windowTop = int32_t(uint32_t(lParam)) >> 16;
        break;
    case WM_SIZE:
        // Minimising only sets g_iconic and returns without a SystemSize, and a zero-sized restore
        // posts nothing either.
        if (wParam == kSizeMinimized)
        {
            g_iconic = true;
            return 0;
        }
        g_iconic = false;
        if (lParam != 0)
            PostSystemEvent(SystemSize);
        break;
    case WM_ACTIVATE:
        // Active or click-active (low word 1 or 2) with a zero high word activates; any other
        // state, including activation while minimised, deactivates.
        if (HIWORD(uint32_t(wParam)) == 0 && (LOWORD(uint32_t(wParam)) == 1 || LOWORD(uint32_t(wParam)) == 2))
            Activate();
        else
            Deactivate();
        return 0;
    case WM_SETFOCUS:
        g_focus = true;
        break;
    case WM_KILLFOCUS:
        g_focus = false;
        break;
    case WM_CLOSE:
    case WM_QUIT:
        // Closing does not destroy the window here; it posts WM_QUIT, which ends Collect.
        PostQuitMessage(0);
        return 0;
    case WM_MOUSEACTIVATE:
        if (!g_active && !g_activationGuard)
            Activate();
        // The activating click is discarded, so it does not also reach the game.
        return kActivateAndEat;
    case WM_KEYDOWN:
    case WM_SYSKEYDOWN:
    {
        const int key = NormaliseKey(wParam, lParam);
        // Bit 30 of lParam marks an auto-repeat of a key that is already down.
        PostKeyboardEvent(KbdKeyDown, key, KeyChar(key), (uint32_t(lParam) & 0x40000000u) != 0);
        return 0;
    }
    case WM_KEYUP:
    case WM_SYSKEYUP:
    {
        const int key = NormaliseKey(wParam, lParam);
        PostKeyboardEvent(KbdKeyUp, key, KeyChar(key), false);
        return 0;
    }
    case WM_CHAR:
        // Characters travel with vkey -1.
        PostKeyboardEvent(KbdChar, -1, char16_t(wParam & 0xFFFF), false);
        return 0;
    case WM_SYSCOMMAND:
        // Returning 0 blocks the screen saver and monitor power-off while the window receives
        // these commands.
        if (wParam == kScScreenSave || wParam == kScMonitorPower)
            return 0;
        break;
    case WM_MOUSEMOVE:
        // Without focus, the move goes to DefWindowProcA and the position is not updated.
        if (!g_focus)
            break;
        g_mousePos = Point(lo, hi, 2147483647);
        PostMouseEvent(MouseMove, lo, hi, 0);
        return 0;
    case WM_LBUTTONDOWN:
        return button(1, true, LButtonDown);
    case WM_LBUTTONUP:
        return button(1, false, LButtonUp);
    case WM_LBUTTONDBLCLK:
        return button(1, true, LButtonDoubleClick);
    case WM_RBUTTONDOWN:
        return button(2, true, RButtonDown);
    case WM_RBUTTONUP:
        return button(2, false, RButtonUp);
    case WM_RBUTTONDBLCLK:
        return button(2, true, RButtonDoubleClick);
    case WM_MBUTTONDOWN:
        return button(4, true, MButtonDown);
    case WM_MBUTTONUP:
        return button(4, false, MButtonUp);
    case WM_MBUTTONDBLCLK:
        return button(4, true, MButtonDoubleClick);
    case WM_MOUSEWHEEL:
        // The wheel message carries screen coordinates, so the client origin is subtracted. The
        // delta is the signed high word of wParam, for example 120 or -120 per notch.
        PostMouseEvent(MouseWheel, lo - g_windowLeft, hi - g_windowTop, int16_t(HIWORD(uint32_t(wParam))));
        return 0;
    case WM_BRIX_QUERYRAWEVENTS:
    {
        auto* kinds = reinterpret_cast<std::vector<KEventKind>*>(wParam);
        auto* options = reinterpret_cast<std::unordered_map<KEventKind, unsigned long long>*>(lParam);
        // wParam and lParam point to the caller's kind list and option map. A press option of
        // 0x10A is added only when the caller gave none, and the six gesture kinds are appended.
        if (options != nullptr && options->find(kKEventGesturePress) == options->end())
            (*options)[kKEventGesturePress] = 0x10A;
        if (kinds != nullptr)
            for (KEventKind kind : {kKEventGestureTap, kKEventGesturePress, kKEventGesturePan, kKEventGestureSwipe,
                                    kKEventGestureRotate, kKEventGesturePinch})
                kinds->push_back(kind);
        return 0;
    }
    case WM_BRIX_RAWEVENT:
        // Each raw event goes to PostVodirEvent, which delivers it to the camera directly or
        // queues it.
        PostVodirEvent(Brixwin::GetBrixMessageEvent());
        return 0;
    default:
        break;
    }
    return DefWindowProcA(hwnd, msg, wParam, lParam);
}

} // namespace YOK
