#pragma once

// The game window and its input. The window procedure (on "WinMain", pumped by Collect) turns messages into
// packed records; Process (on the script thread) hands them to the registered targets in order.

#include "crPoint.h"
#include "crSync.h"

#include <windows.h>

#include <map>
#include <string>

class CVodirEvent;

namespace YOK
{
namespace Terminal
{

enum EKeyboardEvent : int32_t
{
    KbdChar = 0,
    KbdKeyUp = 1,
    KbdKeyDown = 2,
};

struct KeyboardEvent
{
    EKeyboardEvent event;
    int32_t vkey; // -1 for KbdChar
    char16_t ch;
    bool repeat;
};

enum EMouseEvent : int32_t
{
    MouseMove = 0,
    MousePos = 1,
    MouseWheel = 2,
    LButtonDown = 3,
    LButtonUp = 4,
    LButtonDoubleClick = 5,
    RButtonDown = 6,
    RButtonUp = 7,
    RButtonDoubleClick = 8,
    MButtonDown = 9,
    MButtonUp = 10,
    MButtonDoubleClick = 11,
};

struct MouseEvent
{
    EMouseEvent event;
    int32_t x;
    int32_t y;
    int32_t wheel;
};

enum ESystemEvent : int32_t
{
    SystemSize = 0,
    SystemActivate = 1,
    SystemInactivate = 2,
};

// An input receiver. Each operation answers true to pass the record on, false when it consumed it.
class Target
{
  public:
    Target() = default;
    Target(const Target&) = delete;
    Target& operator=(const Target&) = delete;
    // Removes the first registration of this target.
    virtual ~Target();
    virtual bool Keyboard(const KeyboardEvent&) { return true; }
    virtual bool Mouse(const MouseEvent&) { return true; }
    virtual bool System(ESystemEvent) { return true; }
    virtual bool Gesture(const CVodirEvent&) { return true; }
};

// Window life.
bool Init(const char* title, int width, int height, int flags, unsigned int iconId);
void Done();
void Shutdown();
void ShowQuitDialog();
void CenterWindow();
HWND& GetHWND();
bool IsActive();
bool IsIconic();
bool IsFullscreen();

// Input.
bool Collect();
void Process();
void RegisterTarget(Target* target);
void EnterTerminalCS();
void LeaveTerminalCS();
Point GetMousePos();
void SetMousePos(int x, int y);
Point GetGesturePos();
bool IsLButtonPressed();
bool IsRButtonPressed();
bool IsMButtonPressed();

// Keys and buttons.
const std::map<std::string, int>& GetKeyNameMap();
int GetVKeySafe(const char* name, int defaultCode);
std::string GetVKeyNames(int code);
bool IsKeyPressed(int code);
bool IsKeyToggled(int code);
DWORD GetTickCount();

// Cursor.
void ShowCursor();
void HideCursor();
bool IsCursorHidden();
void GetCursorInWindow(int& x, int& y);
void SetCursorInWindow(int x, int y);
void CenterCursor();
void GetNormalizedCursor(float& x, float& y);
void NormalizeWindowPoint(int px, int py, float& x, float& y);
void SetNormalizedCursor(float x, float y);
void SetCursorClipping(bool clip);
// Whether the cursor is kept inside the window while it is active.
bool GetCursorClipping();

// Window and screen.
int GetWindowWidth();
int GetWindowHeight();
int GetDesktopWidth();
int GetDesktopHeight();
int GetWindowLeft();
int GetWindowTop();
void UpdateResolution(int width, int height, bool fullscreen);
void UpdateSafeArea();
int GetSafeAreaX();
int GetSafeAreaY();
int GetSafeAreaWidth();
int GetSafeAreaHeight();
int GetNotchSize();
int GetMode();
int GetModeInfo(int index, int& width, int& height, int& bitsPerPixel, int& refreshRate);

// Test surface: the start state (window gone, queues, targets, tap times, flags and sizes cleared; the key
// names are built again on the next lookup).
void ResetForTesting();
void SetSizesForTesting(int desktopWidth, int desktopHeight, int windowWidth, int windowHeight, bool fullscreen);

} // namespace Terminal

extern CCriticalSection csTerminal;
extern CCriticalSection csTerminalBuffer;

void PostKeyboardEvent(Terminal::EKeyboardEvent event, int vkey, char16_t ch, bool repeat);
void PostMouseEvent(Terminal::EMouseEvent event, int x, int y, int wheel);
void PostSystemEvent(Terminal::ESystemEvent event);
void PostVodirEvent(const CVodirEvent& event);
void SendMouseEvent(Terminal::EMouseEvent event, int x, int y, int wheel);
LRESULT CALLBACK WndProc(HWND hwnd, UINT msg, WPARAM wParam, LPARAM lParam);
void CenterRectOnDesktop(RECT& rect);
void InitKeynameMap();

} // namespace YOK
