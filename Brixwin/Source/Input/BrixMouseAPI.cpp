// The cursor position, the double-click time, mouse-leave tracking and the handler's mouse state.

#include "Device/Vodir3DImGUI.h"
#include "Input/BrixInput.h"
#include "Input/CHWindowEventHandler.h"

#include "Messages/BrixMessages.h"
#include "Windows/CHWindow.h"
#include "Windows/CWindowManager.h"

#include "Input/CMouseUtilities.h"
#include "Input/CVodirMouse.h"
#include "Window/CVodirWindow.h"

#include <NTimeUtilities.h>

#include <algorithm>
#include <mutex>

namespace BrixMouseAPI
{
// The CHWindow value slot that holds each window's TRACKMOUSEEVENT flags.
constexpr int kWindowValueTrackingFlags = -1060;

// Guards sTrackingCount and both hook handles.
std::mutex sTrackingLock;
// The number of windows whose tracking flags are nonzero; both hooks are installed while it is
// above 0.
int sTrackingCount = 0;
HHOOK sMessageHook = nullptr;
HHOOK sMouseHook = nullptr;

DWORD TrackingFlags(HWND hwnd)
{
    CHWindow* window = CHWindow::FromHandle(hwnd);
    return window != nullptr ? DWORD(window->GetValue(kWindowValueTrackingFlags)) : 0;
}

LRESULT CALLBACK TrackMouseEventHook(int code, WPARAM wParam, LPARAM lParam)
{
    const auto* msg = reinterpret_cast<const MSG*>(lParam);
    // A window that tracks leaving and receives a WM_ACTIVATE with WA_INACTIVE is also posted
    // WM_MOUSELEAVE.
    if (msg != nullptr && msg->message == WM_ACTIVATE && LOWORD(msg->wParam) == WA_INACTIVE &&
        (TrackingFlags(msg->hwnd) & TME_LEAVE) != 0)
        PostMessageA(msg->hwnd, WM_MOUSELEAVE, 0, 0);
    return CallNextHookEx(sMessageHook, code, wParam, lParam);
}

LRESULT CALLBACK TrackMouseEventHook_MouseLeave(int code, WPARAM message, LPARAM lParam)
{
    const auto* info = reinterpret_cast<const MOUSEHOOKSTRUCTEX*>(lParam);
    const HWND hwnd = info != nullptr ? info->base.hwnd : nullptr;
    // The flags are read before the hook chain runs, so the check below uses the window's flags as
    // they were when the message arrived.
    const DWORD flags = TrackingFlags(hwnd);
    const LRESULT result = CallNextHookEx(sMouseHook, code, message, lParam);
    if (message == WM_MOUSELEAVE && (flags & TME_LEAVE) != 0)
    {
        // One leave message ends the tracking, as on Windows.
        TRACKMOUSEEVENT cancel{sizeof(TRACKMOUSEEVENT), TME_CANCEL | TME_LEAVE, hwnd, 0};
        // This cancel goes through TrackMouseEvent, so it also updates sTrackingCount and may
        // remove both hooks.
        TrackMouseEvent(&cancel);
    }
    return result;
}

// The framework window under the point, cached for a tenth of a second; a cached window that is gone is
// looked up again at once.
CVodirWindow* CachedWindowFor(CVodirMouse* mouse)
{
    const std::vector<CHWindow*> windows = CWindowManager::Get().GetWindows();
    CVodirWindow* cached = mouse->GetCachedWindow();
    // The cached pointer is trusted only if a listed window still owns it, so a destroyed window's
    // pointer is never reused.
    const bool live = std::any_of(windows.begin(), windows.end(),
                                  [cached](CHWindow* window) { return window->GetFrameworkWindow() == cached; });
    const double now = NTimeUtilities::GetTime();
    // A window cached at 10.00 s and still listed is reused at 10.05 s, and looked up again at
    // 10.10 s.
    if (!live || now - mouse->GetTimeLastCache() >= 0.1)
    {
        mouse->SetCachedWindow(nullptr);
        // Each eligible window overwrites the previous one, so the cache ends on the last
        // non-desktop window with a framework window in list order, or stays null. Its frame is
        // stored with it for GetCursorPos's hit test.
        for (CHWindow* window : windows)
            if (CVodirWindow* framework = window->GetFrameworkWindow();
                framework != nullptr && !Brixwin::IsBrixDesktopWindow(window->GetHandle()))
            {
                mouse->SetCachedWindow(framework);
                mouse->SetCachedWindowFrame(framework->GetFrame());
            }
        // The time is stamped whether or not a window was found.
        mouse->SetTimeLastCache(now);
    }
    return mouse->GetCachedWindow();
}
} // namespace BrixMouseAPI

using namespace BrixMouseAPI;

namespace Brixwin
{
void GetMouseState(KMouseState& state, bool keepPosition, bool reset)
{
    // The handler supplies the snapshot and, with reset, zeroes its own movement and wheel.
    state = CHWindowEventHandler::GetMouseState(reset);
    if (keepPosition)
        return;
    POINT point{};
    GetCursorPos(&point);
    state.x = float(point.x);
    state.y = float(point.y);
}
} // namespace Brixwin

extern "C"
{
    BOOL WINAPI GetCursorPos(LPPOINT lpPoint)
    {
        if (lpPoint == nullptr)
            return FALSE;
        CVodirMouse* mouse = CVodirMouse::Get();
        // Starts from the framework's offset mouse position, in framework coordinates.
        NPointT<float> point = CVodirMouse::GetOffsetPosition();
        // A locked position, or the debug GUI holding the input, keeps the game at the stored point.
        if ((CMouseUtilities::sOverrideBitset & CMouseUtilities::sOverrideLockPositionMask) != 0 ||
            Vodir3DImGUI::sBlockGameInput)
            point = CMouseUtilities::sStoredMousePosition;
        if (CVodirWindow* window = CachedWindowFor(mouse))
        {
            const NRectangleT<float> frame = mouse->GetCachedWindowFrame();
            const bool inside = point.x >= frame.origin.x && point.x <= frame.origin.x + frame.size.width &&
                                point.y >= frame.origin.y && point.y <= frame.origin.y + frame.size.height;
            // Inside the cached frame (edges included), the point is mapped from global to window
            // coordinates, through the window's virtual mapping and back to global. Outside the
            // frame, it stays as it is.
            if (inside)
                point = window->ToGlobal(window->ToVirtual(window->FromGlobal(point, &frame), &frame), &frame);
        }
        // The conversion to Win32 pixels comes last, and the result is truncated to LONG.
        const BrixPoint win32 = CWindowManager::ToWin32(BrixPoint{point.x, point.y});
        *lpPoint = POINT{LONG(win32.x), LONG(win32.y)};
        return TRUE;
    }

    BOOL WINAPI SetCursorPos(int X, int Y)
    {
        // The reverse path: Win32 coordinates go to framework coordinates, and the framework mouse
        // moves there.
        const BrixPoint point = CWindowManager::FromWin32(BrixPoint{float(X), float(Y)});
        CVodirMouse::SetPosition(NPointT<float>(point.x, point.y));
        return TRUE;
    }

    BOOL WINAPI GetPhysicalCursorPos(LPPOINT lpPoint)
    {
        // Physical and logical coordinates are the same here; these report TRUE whatever
        // GetCursorPos answered.
        GetCursorPos(lpPoint);
        return TRUE;
    }

    BOOL WINAPI SetPhysicalCursorPos(int X, int Y)
    {
        SetCursorPos(X, Y);
        return TRUE;
    }

    // Both conversions leave the point as it is.
    BOOL WINAPI PhysicalToLogicalPoint(HWND, LPPOINT) { return TRUE; }
    BOOL WINAPI LogicalToPhysicalPoint(HWND, LPPOINT) { return TRUE; }

    UINT WINAPI GetDoubleClickTime(void)
    {
        // The framework time is in seconds and is truncated to milliseconds: 0.5 gives 500.
        return UINT(CVodirMouse::Get()->GetDoubleClickTime() * 1000.0);
    }

    BOOL WINAPI TrackMouseEvent(LPTRACKMOUSEEVENT lpEventTrack)
    {
        if (lpEventTrack == nullptr)
            return FALSE;
        // The reference taken here is held until Release below. A handle the window manager does
        // not know answers FALSE.
        CHWindow* window = CWindowManager::RetainWindow(lpEventTrack->hwndTrack);
        if (window == nullptr)
            return FALSE;
        const DWORD flags = lpEventTrack->dwFlags;
        const DWORD old = DWORD(window->GetValue(kWindowValueTrackingFlags));
        DWORD next = old;
        // Whether the window is active is judged by the framework window of its root.
        CVodirWindow* framework = Brixwin::GetBrixVodirWindow(window->GetRoot()->GetHandle());
        // TME_CANCEL clears the given flags. Otherwise they are added only while the root's
        // framework window is active; an inactive window keeps its old flags and gets
        // WM_MOUSELEAVE at once.
        if ((flags & TME_CANCEL) != 0)
            next = old & ~flags;
        else if (framework != nullptr && framework->IsActive())
            next = old | flags;
        else
            PostMessageA(window->GetHandle(), WM_MOUSELEAVE, 0, 0);
        window->SetValue(kWindowValueTrackingFlags, LONG_PTR(next), true);
        window->Release();

        std::lock_guard lock(sTrackingLock);
        // The count changes only when a window goes from no flags to some or back, so repeated
        // requests for one window count once.
        if (old == 0 && next != 0)
            ++sTrackingCount;
        else if (old != 0 && next == 0)
            --sTrackingCount;
        // Both hooks are installed together with the first tracking window and removed together
        // with the last.
        if (sTrackingCount > 0 && sMessageHook == nullptr)
        {
            sMessageHook = SetWindowsHookExW(WH_GETMESSAGE, TrackMouseEventHook, nullptr, 0);
            sMouseHook = SetWindowsHookExW(WH_MOUSE, TrackMouseEventHook_MouseLeave, nullptr, 0);
        }
        else if (sTrackingCount == 0 && sMessageHook != nullptr)
        {
            UnhookWindowsHookEx(sMessageHook);
            UnhookWindowsHookEx(sMouseHook);
            sMessageHook = sMouseHook = nullptr;
        }
        return TRUE;
    }
}
