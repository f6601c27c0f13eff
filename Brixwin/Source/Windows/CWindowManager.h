#pragma once

#include "Windows/BrixFrame.h"

#include <windows.h>

#include <NListener.h>
#include <NMutex.h>

#include <vector>

class CHWindow;
class CVodirDisplay;
class CVodirWindow;

// The per-desktop state of the window layer: the registry of live windows (every HWND, for IsWindow and
// broadcasts), the top-level windows that have a framework window, keyboard focus, mouse capture, the
// update lock, the application-modal stack, the pushed button and the edit caret; and the one conversion
// between framework points and Win32 pixels. Its fields are guarded by one lock, never held while a message
// is sent; searches work on copies of the lists.
class CWindowManager : public NListener
{
  public:
    static CWindowManager& Get();

    // Live windows: from construction to the end of destruction.
    static void RegisterWindow(CHWindow* window);
    static void UnregisterWindow(CHWindow* window);
    // Whether the handle is a live window (created and not yet destroyed).
    static bool IsWindow(HWND hwnd);
    // The live window behind the handle with one reference taken for the caller, or null.
    static CHWindow* RetainWindow(HWND hwnd);
    // The handles of every live window, in creation order.
    static std::vector<HWND> GetWindowList();

    // Top-level windows with a framework window, in creation order.
    void AddWindow(CHWindow* window);
    void RemoveWindow(CHWindow* window);
    std::vector<CHWindow*> GetWindows();

    CHWindow* GetMouseFocus();
    void SetMouseFocus(CHWindow* window);
    CHWindow* GetKeyboardFocus();
    void SetKeyboardFocus(CHWindow* window);
    CHWindow* GetUpdateLock();
    void SetUpdateLock(CHWindow* window);
    CHWindow* GetAppModal();
    void BeginAppModal(CHWindow* window);
    void EndAppModal(CHWindow* window);
    HWND GetButtonPushed();
    void SetButtonPushed(HWND hwnd);

    // The blinking caret of the focused edit control.
    HWND GetEditBlink();
    void SetEditBlink(CHWindow* window);
    void SetEditBlinkVisible(bool visible);
    bool IsCaretDrawn();
    static void CALLBACK EditFieldBlink(HWND, UINT, UINT_PTR, DWORD);

    // Framework points to Win32 pixels of the screen display, and back.
    static BrixFrame ToWin32(const BrixFrame& frame);
    static BrixPoint ToWin32(const BrixPoint& point);
    static BrixPoint ToWin32Size(const BrixPoint& size);
    static BrixFrame FromWin32(const BrixFrame& frame);
    static BrixPoint FromWin32(const BrixPoint& point);
    static BrixPoint FromWin32Size(const BrixPoint& size);
    static CVodirDisplay GetScreen();

    // The desktop window (made by the window API); broadcasts by send skip it.
    static void SetDesktopWindow(HWND hwnd);
    static HWND GetDesktopWindow();

    void DoMessage(NBroadcastMsg message, const void* param) override;

  private:
    CWindowManager() = default;
    void DrawCaret(HWND caretWindow);

    NMutex mLock{3000};
    CHWindow* mMouseFocus = nullptr;
    CHWindow* mKeyboardFocus = nullptr;
    CHWindow* mUpdateLock = nullptr;
    std::vector<CHWindow*> mModalStack;
    size_t mModalCount = 0;
    HWND mButtonPushed = nullptr;
    HWND mCaretWindow = nullptr;
    bool mCaretEnabled = false;
    bool mCaretDrawn = false;
    UINT_PTR mBlinkTimer = 0;
    std::vector<CHWindow*> mWindows;
};

namespace Brixwin
{
bool IsBrixDesktopWindow(HWND hwnd);
// The framework window behind a live top-level window that is not being destroyed, else null.
CVodirWindow* GetBrixVodirWindow(HWND hwnd);
} // namespace Brixwin
