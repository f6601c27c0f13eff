/*
 * Keeps the process-wide window state: a creation-ordered list of live windows used to check and
 * retain handles, and a single manager holding mouse and keyboard focus, the update lock, a stack
 * of application-modal windows, the pushed button and the blinking edit caret, all guarded by
 * mLock. Focus and caret changes read state under the lock, then send or draw with it released,
 * and take it again to store the result. When it hears kBrixMsgWindowDestroyed, the manager drops
 * every reference it holds to the dying window and stops that window's caret. It also converts
 * frames between framework coordinates and Win32 pixels through the current screen.
 */
#include "Windows/CWindowManager.h"

#include "Messages/BrixMessages.h"
#include "Windows/CHWindow.h"

#include "Display/CVodirDisplay.h"
#include "Display/CVodirDisplayManager.h"
#include "Window/CVodirWindow.h"

#include <wingdi.h>

#include <algorithm>
#include <atomic>
#include <mutex>

namespace
{
// Has its own mutex, so handle checks never take the manager's mLock.
struct LiveWindows
{
    std::mutex lock;
    std::vector<CHWindow*> windows; // creation order
};

LiveWindows& GetLiveWindows()
{
    static LiveWindows* sList = new LiveWindows; // lives to process exit
    return *sList;
}

// Null until SetDesktopWindow is called; atomic so that readers on any thread see the stored
// handle.
std::atomic<HWND> sDesktopWindow{nullptr};
// Milliseconds between caret inversions, passed to SetTimer.
constexpr UINT kCaretBlinkTime = 560;
} // namespace

CWindowManager& CWindowManager::Get()
{
    static CWindowManager* sManager = new CWindowManager; // lives to process exit
    return *sManager;
}

void CWindowManager::RegisterWindow(CHWindow* window)
{
    LiveWindows& list = GetLiveWindows();
    std::lock_guard lock(list.lock);
    list.windows.push_back(window);
}

void CWindowManager::UnregisterWindow(CHWindow* window)
{
    LiveWindows& list = GetLiveWindows();
    std::lock_guard lock(list.lock);
    std::erase(list.windows, window);
}

bool CWindowManager::IsWindow(HWND hwnd)
{
    if (hwnd == nullptr)
        return false;
    LiveWindows& list = GetLiveWindows();
    std::lock_guard lock(list.lock);
    // Only tests membership and takes no reference, so the window can be gone right after this
    // returns.
    return std::find(list.windows.begin(), list.windows.end(), reinterpret_cast<CHWindow*>(hwnd)) !=
           list.windows.end();
}

CHWindow* CWindowManager::RetainWindow(HWND hwnd)
{
    if (hwnd == nullptr)
        return nullptr;
    LiveWindows& list = GetLiveWindows();
    std::lock_guard lock(list.lock);
    for (CHWindow* window : list.windows)
        if (window->GetHandle() == hwnd)
            return window->TryRetain() ? window : nullptr;
    return nullptr;
}

std::vector<HWND> CWindowManager::GetWindowList()
{
    LiveWindows& list = GetLiveWindows();
    std::lock_guard lock(list.lock);
    // A snapshot of handles; any of these windows may be destroyed once the lock is dropped.
    std::vector<HWND> handles;
    handles.reserve(list.windows.size());
    for (CHWindow* window : list.windows)
        handles.push_back(window->GetHandle());
    return handles;
}

void CWindowManager::AddWindow(CHWindow* window)
{
    StNMutex lock(mLock);
    mWindows.push_back(window);
}

void CWindowManager::RemoveWindow(CHWindow* window)
{
    StNMutex lock(mLock);
    std::erase(mWindows, window);
}

std::vector<CHWindow*> CWindowManager::GetWindows()
{
    StNMutex lock(mLock);
    // Returned as a copy, so callers can walk it without holding the lock.
    return mWindows;
}

CHWindow* CWindowManager::GetMouseFocus()
{
    StNMutex lock(mLock);
    return mMouseFocus;
}

void CWindowManager::SetMouseFocus(CHWindow* window)
{
    CHWindow* old = nullptr;
    {
        StNMutex lock(mLock);
        // Capture is cleared before the send, so the old window sees no capture holder while it
        // handles WM_CAPTURECHANGED, and the lock is not held while its procedure runs.
        old = mMouseFocus;
        mMouseFocus = nullptr;
    }
    // Nothing is sent when capture moves to the same window; lParam carries the new capture handle
    // or null.
    if (old != nullptr && old != window)
        Brixwin::SendBrixMessageAW(old->GetHandle(), WM_CAPTURECHANGED, 0,
                                   reinterpret_cast<LPARAM>(window != nullptr ? window->GetHandle() : nullptr),
                                   true, false);
    StNMutex lock(mLock);
    mMouseFocus = window;
}

CHWindow* CWindowManager::GetKeyboardFocus()
{
    StNMutex lock(mLock);
    return mKeyboardFocus;
}

void CWindowManager::SetKeyboardFocus(CHWindow* window)
{
    CHWindow* old = nullptr;
    {
        StNMutex lock(mLock);
        // Setting the current focus again sends nothing.
        if (mKeyboardFocus == window)
            return;
        old = mKeyboardFocus;
    }
    const HWND newHandle = window != nullptr ? window->GetHandle() : nullptr;
    const HWND oldHandle = old != nullptr ? old->GetHandle() : nullptr;
    // WM_KILLFOCUS is sent first and names the window gaining focus; the focus field changes only
    // after that send returns.
    if (old != nullptr)
        Brixwin::SendBrixMessageAW(oldHandle, WM_KILLFOCUS, reinterpret_cast<WPARAM>(newHandle), 0, true, false);
    {
        StNMutex lock(mLock);
        mKeyboardFocus = window;
    }
    if (window == nullptr)
        return;
    // The new focus's root is made active, and WM_SETFOCUS is then posted rather than sent, naming
    // the window that lost focus.
    if (CHWindow* root = window->GetRoot())
        SetActiveWindow(root->GetHandle());
    Brixwin::PostBrixMessage(newHandle, WM_SETFOCUS, reinterpret_cast<WPARAM>(oldHandle), 0);
}

CHWindow* CWindowManager::GetUpdateLock()
{
    StNMutex lock(mLock);
    return mUpdateLock;
}

void CWindowManager::SetUpdateLock(CHWindow* window)
{
    StNMutex lock(mLock);
    mUpdateLock = window;
}

CHWindow* CWindowManager::GetAppModal()
{
    StNMutex lock(mLock);
    return mModalStack.empty() ? nullptr : mModalStack.back();
}

void CWindowManager::BeginAppModal(CHWindow* window)
{
    if (window == nullptr)
        return;
    // The window is shown before it becomes the top of the modal stack.
    ShowWindow(window->GetHandle(), SW_SHOW);
    {
        StNMutex lock(mLock);
        mModalStack.push_back(window);
        ++mModalCount;
    }
    if (CVodirWindow* framework = window->GetFrameworkWindow())
        framework->BeginAppModal();
}

void CWindowManager::EndAppModal(CHWindow* window)
{
    {
        StNMutex lock(mLock);
        // The top entry is popped whichever window is passed; the argument only picks which
        // framework window ends its modal state.
        if (mModalStack.empty())
            return;
        mModalStack.pop_back();
        --mModalCount;
    }
    if (window != nullptr)
        if (CVodirWindow* framework = window->GetFrameworkWindow())
            framework->EndAppModal();
}

HWND CWindowManager::GetButtonPushed()
{
    StNMutex lock(mLock);
    return mButtonPushed;
}

void CWindowManager::SetButtonPushed(HWND hwnd)
{
    StNMutex lock(mLock);
    mButtonPushed = hwnd;
}

HWND CWindowManager::GetEditBlink()
{
    StNMutex lock(mLock);
    return mCaretWindow;
}

bool CWindowManager::IsCaretDrawn()
{
    StNMutex lock(mLock);
    return mCaretDrawn;
}

// Inverts the caret rectangle the edit control reports; inverting twice restores the pixels.
void CWindowManager::DrawCaret(HWND caretWindow)
{
    // When no device context is available nothing is drawn, but mCaretDrawn still flips.
    if (HDC dc = GetDC(caretWindow))
    {
        RECT rect{};
        // The edit control fills rect and answers nonzero when it has a caret to show; a zero
        // answer leaves the pixels as they are.
        if (Brixwin::SendBrixMessageAW(caretWindow, WM_BRIX_GETCARETRECT, reinterpret_cast<WPARAM>(dc),
                                       reinterpret_cast<LPARAM>(&rect), true, false) != 0)
            InvertRect(dc, &rect);
        ReleaseDC(caretWindow, dc);
    }
    StNMutex lock(mLock);
    // Records whether the caret is currently inverted on screen, so a later draw can undo it.
    mCaretDrawn = !mCaretDrawn;
}

void CWindowManager::SetEditBlink(CHWindow* window)
{
    HWND old = nullptr;
    UINT_PTR timer = 0;
    bool drawn = false;
    {
        StNMutex lock(mLock);
        old = mCaretWindow;
        mCaretWindow = window != nullptr ? window->GetHandle() : nullptr;
        // A running blink timer is kept and now blinks the new caret window.
        if (window != nullptr)
        {
            if (mBlinkTimer != 0)
                return;
        }
        else
        {
            // Clearing takes the timer and the drawn state out under the lock, then kills the
            // timer and redraws outside it.
            timer = mBlinkTimer;
            mBlinkTimer = 0;
            drawn = mCaretDrawn;
        }
    }
    if (window != nullptr)
    {
        // A thread timer with no window, calling EditFieldBlink every kCaretBlinkTime
        // milliseconds.
        const UINT_PTR id = SetTimer(nullptr, 0, kCaretBlinkTime, &CWindowManager::EditFieldBlink);
        StNMutex lock(mLock);
        mBlinkTimer = id;
        return;
    }
    if (timer != 0)
        KillTimer(nullptr, timer);
    // A caret left inverted is drawn once more, restoring the pixels under it.
    if (drawn && old != nullptr)
        DrawCaret(old);
}

void CWindowManager::SetEditBlinkVisible(bool visible)
{
    HWND caret = nullptr;
    {
        StNMutex lock(mLock);
        mCaretEnabled = visible;
        // Hiding redraws only when the caret is currently inverted, which erases it; showing waits
        // for the next tick.
        if (visible || !mCaretDrawn)
            return;
        caret = mCaretWindow;
    }
    DrawCaret(caret);
}

void CALLBACK CWindowManager::EditFieldBlink(HWND, UINT, UINT_PTR, DWORD)
{
    CWindowManager& manager = Get();
    HWND caret = nullptr;
    {
        StNMutex lock(manager.mLock);
        // Ticks while the caret is hidden or no window holds it draw nothing, so mCaretDrawn keeps
        // its value.
        if (!manager.mCaretEnabled || manager.mCaretWindow == nullptr)
            return;
        caret = manager.mCaretWindow;
    }
    manager.DrawCaret(caret);
}

void CWindowManager::DoMessage(NBroadcastMsg message, const void* param)
{
    // Only the window-destroyed broadcast is handled; its parameter is the dying window.
    if (message != kBrixMsgWindowDestroyed)
        return;
    auto* window = static_cast<CHWindow*>(const_cast<void*>(param));
    bool caret = false;
    bool drawn = false;
    {
        StNMutex lock(mLock);
        if (mMouseFocus == window)
            mMouseFocus = nullptr;
        if (mKeyboardFocus == window)
            mKeyboardFocus = nullptr;
        if (mUpdateLock == window)
            mUpdateLock = nullptr;
        // The window is removed wherever it sits in the modal stack, and the count is set to
        // match.
        std::erase(mModalStack, window);
        mModalCount = mModalStack.size();
        if (mButtonPushed == window->GetHandle())
            mButtonPushed = nullptr;
        caret = mCaretWindow == window->GetHandle();
        if (caret)
        {
            mCaretEnabled = false;
            drawn = mCaretDrawn;
        }
    }
    if (!caret)
        return;
    // An inverted caret is erased first; DrawCaret turns mCaretDrawn false, so
    // SetEditBlink(nullptr) only kills the timer and does not draw again.
    if (drawn)
        DrawCaret(window->GetHandle());
    SetEditBlink(nullptr);
}

CVodirDisplay CWindowManager::GetScreen()
{
    // Falls back to the main display when there is no valid screen device.
    CVodirDisplay screen = CVodirDisplayManager::GetScreenDevice();
    if (!screen.IsValid())
        screen = CVodirDisplay(CVodirDisplay::GetMainDisplayID());
    return screen;
}

// Framework coordinates to Win32 physical pixels through the screen's scale.
BrixFrame CWindowManager::ToWin32(const BrixFrame& frame)
{
    const NRectangleT<float> r =
        GetScreen().ToPhysical(NRectangleT<float>(frame.x, frame.y, frame.width, frame.height));
    return BrixFrame{r.origin.x, r.origin.y, r.size.width, r.size.height};
}

BrixPoint CWindowManager::ToWin32(const BrixPoint& point)
{
    const NPointT<float> p = GetScreen().ToPhysical(NPointT<float>(point.x, point.y));
    return BrixPoint{p.x, p.y};
}

BrixPoint CWindowManager::ToWin32Size(const BrixPoint& size)
{
    const NSizeT<float> s = GetScreen().ToPhysical(NSizeT<float>(size.x, size.y));
    return BrixPoint{s.width, s.height};
}

BrixFrame CWindowManager::FromWin32(const BrixFrame& frame)
{
    const CVodirDisplay screen = GetScreen();
    // With a zero physical scale the frame comes back unchanged.
    if (screen.GetPhysicalScale() == 0.0f)
        return frame;
    const NRectangleT<float> r = screen.FromPhysical(NRectangleT<float>(frame.x, frame.y, frame.width, frame.height));
    return BrixFrame{r.origin.x, r.origin.y, r.size.width, r.size.height};
}

BrixPoint CWindowManager::FromWin32(const BrixPoint& point)
{
    // The point goes through as a zero-size frame, so the zero-scale rule applies to it too.
    const BrixFrame frame = FromWin32(BrixFrame{point.x, point.y, 0, 0});
    return BrixPoint{frame.x, frame.y};
}

BrixPoint CWindowManager::FromWin32Size(const BrixPoint& size)
{
    const CVodirDisplay screen = GetScreen();
    if (screen.GetPhysicalScale() == 0.0f)
        return size;
    const NSizeT<float> s = screen.FromPhysical(NSizeT<float>(size.x, size.y));
    return BrixPoint{s.width, s.height};
}

void CWindowManager::SetDesktopWindow(HWND hwnd)
{
    sDesktopWindow = hwnd;
}

HWND CWindowManager::GetDesktopWindow()
{
    return sDesktopWindow.load();
}

namespace Brixwin
{
bool IsBrixDesktopWindow(HWND hwnd)
{
    // A desktop window not yet made cannot be the handle: no need to make it here.
    return hwnd != nullptr && hwnd == CWindowManager::GetDesktopWindow();
}

CVodirWindow* GetBrixVodirWindow(HWND hwnd)
{
    CHWindow* window = CWindowManager::RetainWindow(hwnd);
    if (window == nullptr)
        return nullptr;
    CVodirWindow* framework = nullptr;
    // Only a live top-level window answers with its framework window; the reference is released
    // before returning, so the result carries no reference.
    if (!window->IsBeingDestroyed() && !window->IsPendingDestruction() && window->IsRoot())
        framework = window->GetFrameworkWindow();
    window->Release();
    return framework;
}
} // namespace Brixwin
