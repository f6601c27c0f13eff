// USER32 window creation, showing, placement, painting, the desktop window and the screen metrics.

#include "GDI/CHDeviceContext.h"
#include "GDI/CHRegion.h"
#include "Messages/BrixMessages.h"
#include "Text/BrixNarrowText.h"
#include "Windows/BrixWindowsInternal.h"
#include "Windows/CHWindow.h"
#include "Windows/CHWindowClass.h"
#include "Windows/CWindowManager.h"

#include "Display/CVodirDisplay.h"
#include "Display/CVodirDisplayManager.h"
#include "Cursors/CVodirCursor.h"
#include "Input/CMouseUtilities.h"
#include "Display/CVodirWindowUpdateBatcher.h"
#include "Window/CVodirWindow.h"

#include <NRunLoop.h>
#include <wingdi.h>
#include <windows.h>

#include <cmath>
#include <mutex>
#include <vector>

namespace
{
// Truncates the float frame to LONG edges and swaps any inverted pair. For example, a frame at x
// 10 with width -4 gives left 6 and right 10 rather than an inverted rectangle.
RECT ToNormalisedRect(const BrixFrame& frame)
{
    RECT r{LONG(frame.x), LONG(frame.y), LONG(frame.x + frame.width), LONG(frame.y + frame.height)};
    if (r.left > r.right)
        std::swap(r.left, r.right);
    if (r.top > r.bottom)
        std::swap(r.top, r.bottom);
    return r;
}

// The deferred-position record behind an HDWP.
class CHWindowPos : public CHObject
{
  public:
    // Holds one DeferWindowPos call's arguments as given, replayed unchanged through SetWindowPos.
    struct Entry
    {
        HWND hwnd;
        HWND insertAfter;
        int x, y, cx, cy;
        UINT flags;
    };
    // The handle type tag lets FromHandle reject an HDWP that names some other kind of object.
    CHWindowPos() : CHObject(kHandleTypeDeferWindowPos, NString()) {}
    // Entries stay in call order, which is the order EndDeferWindowPos applies them in.
    std::vector<Entry> entries;
};

std::mutex& DesktopLock()
{
    // The mutex is allocated once and never deleted, so it stays usable while static objects are
    // being destroyed. The function-local static is initialised only once even when several
    // threads call.
    static std::mutex* sLock = new std::mutex;
    return *sLock;
}

HWND Create(bool wide, DWORD exStyle, const void* className, const void* title, DWORD style, int x, int y,
            int width, int height, HWND parent, HMENU menu, HINSTANCE instance, LPVOID param)
{
    // Both entry points fill the same CREATESTRUCT. wide records whether className and title
    // really are UTF-16, since they are stored as LPCWSTR either way.
    BrixWindowInfo info;
    info.wide = wide;
    info.create.lpCreateParams = param;
    info.create.hInstance = instance;
    info.create.hMenu = menu;
    info.create.hwndParent = parent;
    info.create.cy = height;
    info.create.cx = width;
    info.create.y = y;
    info.create.x = x;
    info.create.style = LONG(style);
    info.create.lpszName = static_cast<LPCWSTR>(title);
    info.create.lpszClass = static_cast<LPCWSTR>(className);
    info.create.dwExStyle = exStyle;
    CHWindow* window = CHWindow::Create(info);
    // A failed creation gives a null HWND.
    return window != nullptr ? window->GetHandle() : nullptr;
}

// Frames differ when their origins or their areas differ: a width-height swap counts as unchanged.
bool FramesDiffer(const BrixFrame& a, const BrixFrame& b)
{
    // Example: {0,0,100,50} and {0,0,50,100} both have area 5000, so they do not differ, while
    // {0,0,100,50} and {1,0,100,50} do.
    return a.x != b.x || a.y != b.y || std::fabs(a.width * a.height) != std::fabs(b.width * b.height);
}

BrixPoint ParentClientOffset(CHWindow* window)
{
    // Coordinates passed to the positioning calls are relative to the parent's client area, and
    // this offset moves them into frame space. A window without a parent gets (0,0).
    CHWindow* parent = window->GetParent();
    return parent != nullptr ? parent->GetClientOffset() : BrixPoint{};
}
} // namespace

extern "C"
{
    HWND WINAPI CreateWindowExA(DWORD dwExStyle, LPCSTR lpClassName, LPCSTR lpWindowName, DWORD dwStyle, int X, int Y,
                                int nWidth, int nHeight, HWND hWndParent, HMENU hMenu, HINSTANCE hInstance,
                                LPVOID lpParam)
    {
        // The A and W forms differ only in the wide flag given to Create.
        return Create(false, dwExStyle, lpClassName, lpWindowName, dwStyle, X, Y, nWidth, nHeight, hWndParent, hMenu,
                      hInstance, lpParam);
    }

    HWND WINAPI CreateWindowExW(DWORD dwExStyle, LPCWSTR lpClassName, LPCWSTR lpWindowName, DWORD dwStyle, int X,
                                int Y, int nWidth, int nHeight, HWND hWndParent, HMENU hMenu, HINSTANCE hInstance,
                                LPVOID lpParam)
    {
        return Create(true, dwExStyle, lpClassName, lpWindowName, dwStyle, X, Y, nWidth, nHeight, hWndParent, hMenu,
                      hInstance, lpParam);
    }

    BOOL WINAPI ShowWindow(HWND hWnd, int nCmdShow)
    {
        CHWindow* window = CHWindow::FromHandle(hWnd);
        if (window == nullptr)
            return 0;
        // Commands out of range (below SW_HIDE or above SW_FORCEMINIMIZE) report success and
        // change nothing.
        if (nCmdShow < 0 || nCmdShow > SW_FORCEMINIMIZE)
            return TRUE;
        // A window being shown brings its class's cursor (or keeps the forced hiding); hiding or minimising one
        // leaves the cursor alone.
        const auto cursorStep = [window]
        {
            // Forced hiding wins over the class cursor, and a class without a cursor leaves the
            // current one in place.
            if (CMouseUtilities::sForceHide)
                CMouseUtilities::HideCursor(false);
            else if (const HCURSOR cursor = window->GetClass()->GetCursor())
                SetCursor(cursor);
        };
        switch (nCmdShow)
        {
            // Hiding changes only visibility; the minimised state is kept for the next show.
            case SW_HIDE:
                window->SetVisible(false);
                break;
            case SW_SHOWMINIMIZED:
                window->SetVisible(true);
                window->SetMinimised(true);
                break;
            // These two minimise without touching visibility, so a hidden window stays hidden.
            case SW_MINIMIZE:
            case SW_FORCEMINIMIZE:
                window->SetMinimised(true);
                break;
            case SW_SHOWMAXIMIZED:
                // Only a window with a framework window is resized to the whole screen frame and
                // attached to that display. It is then restored, shown and given the cursor.
                if (CVodirWindow* framework = window->GetFrameworkWindow())
                {
                    const CVodirDisplay screen = CWindowManager::GetScreen();
                    framework->SetFrame(screen.GetFrame());
                    framework->SetParentDisplay(screen);
                }
                window->SetMinimised(false);
                window->SetVisible(true);
                cursorStep();
                break;
            default:
                // Every other command shows the window. Only SW_SHOWNORMAL and SW_RESTORE restore
                // it, and only a root window shown by SW_SHOWNORMAL, SW_SHOW or SW_SHOWDEFAULT is
                // raised. So SW_SHOWNA, for example, shows the window without restoring or raising
                // it.
                window->SetVisible(true);
                if (nCmdShow == SW_SHOWNORMAL || nCmdShow == SW_RESTORE)
                    window->SetMinimised(false);
                if (window->IsRoot() &&
                    (nCmdShow == SW_SHOWNORMAL || nCmdShow == SW_SHOW || nCmdShow == SW_SHOWDEFAULT))
                    window->SetOrderTop();
                cursorStep();
                break;
        }
        // This runs for every accepted command, including hiding and minimising.
        CVodirCursor::Reset();
        return TRUE;
    }

    BOOL WINAPI ShowWindowAsync(HWND, int)
    {
        return 0;
    }

    BOOL WINAPI IsWindowVisible(HWND hWnd)
    {
        CHWindow* window = ValidWindow(hWnd);
        return window != nullptr && window->IsVisible(true) ? TRUE : FALSE;
    }

    BOOL WINAPI IsIconic(HWND hWnd)
    {
        CHWindow* window = ValidWindow(hWnd);
        return window != nullptr && window->IsMinimised() ? TRUE : FALSE;
    }

    BOOL WINAPI IsZoomed(HWND hWnd)
    {
        ValidWindow(hWnd);
        return FALSE;
    }

    BOOL WINAPI EnableWindow(HWND hWnd, BOOL bEnable)
    {
        CHWindow* window = CHWindow::FromHandle(hWnd);
        if (window == nullptr)
            return TRUE;
        // The result is the previous disabled state, so disabling an enabled window returns FALSE.
        const BOOL wasDisabled = window->IsEnabled() ? FALSE : TRUE;
        window->SetEnabled(bEnable != 0);
        return wasDisabled;
    }

    BOOL WINAPI IsWindowEnabled(HWND hWnd)
    {
        CHWindow* window = CHWindow::FromHandle(hWnd);
        return window != nullptr && window->IsEnabled() ? TRUE : FALSE;
    }

    BOOL WINAPI CloseWindow(HWND)
    {
        return 0;
    }

    BOOL WINAPI ShowOwnedPopups(HWND, BOOL)
    {
        return 0;
    }

    BOOL WINAPI FlashWindow(HWND, BOOL)
    {
        return TRUE;
    }

    BOOL WINAPI FlashWindowEx(void*)
    {
        return 0;
    }

    BOOL WINAPI SetWindowPos(HWND hWnd, HWND hWndInsertAfter, int X, int Y, int cx, int cy, UINT uFlags)
    {
        CHWindow* window = ValidWindow(hWnd);
        if (window == nullptr)
            return FALSE;
        // A window whose kWindowValueFrameworkFrame value is nonzero takes no geometry from this
        // call. The ordering and show or hide steps below still apply to it.
        if (window->GetValue(kWindowValueFrameworkFrame) == 0)
        {
            if ((uFlags & (SWP_NOSIZE | SWP_NOMOVE)) != (SWP_NOSIZE | SWP_NOMOVE))
            {
                // Starting from the current frame keeps whichever of position or size SWP_NOMOVE
                // or SWP_NOSIZE leaves out. Example: a child whose parent's client offset is
                // (4,20), moved to X 10 and Y 30, gets frame origin (14,50).
                BrixFrame rect = window->GetFrame(false);
                if ((uFlags & SWP_NOMOVE) == 0)
                {
                    const BrixPoint offset = ParentClientOffset(window);
                    rect.x = float(X) + offset.x;
                    rect.y = float(Y) + offset.y;
                }
                if ((uFlags & SWP_NOSIZE) == 0)
                {
                    rect.width = float(cx);
                    rect.height = float(cy);
                }
                // The second argument is false only when SWP_NOSENDCHANGING is given.
                window->SetFrame(rect, (uFlags & SWP_NOSENDCHANGING) == 0);
            }
            if ((uFlags & SWP_FRAMECHANGED) != 0)
            {
                // Re-applies the unchanged frame with false, then reports the client size by
                // WM_SIZE; MAKELPARAM keeps 16 bits of each dimension.
                window->SetFrame(window->GetFrame(false), false);
                const BrixFrame client = window->GetFrame(true);
                SendMessageW(hWnd, WM_SIZE, 0, MAKELPARAM(unsigned(client.width), unsigned(client.height)));
            }
        }
        // SWP_NOACTIVATE skips the reorder just as SWP_NOZORDER does, so an ordering request must
        // come without either flag.
        if ((uFlags & (SWP_NOZORDER | SWP_NOACTIVATE)) == 0)
            window->SetOrder(hWndInsertAfter);
        // When both SWP_HIDEWINDOW and SWP_SHOWWINDOW are given, hiding wins.
        if ((uFlags & SWP_HIDEWINDOW) != 0)
            ShowWindow(hWnd, SW_HIDE);
        else if ((uFlags & SWP_SHOWWINDOW) != 0)
            ShowWindow(hWnd, SW_SHOW);
        return TRUE;
    }

    BOOL WINAPI MoveWindow(HWND hWnd, int X, int Y, int nWidth, int nHeight, BOOL bRepaint)
    {
        // The window is retained so the object outlives any destruction done by the
        // WM_WINDOWPOSCHANGED handler. The IsWindow check afterwards detects that case and skips
        // the repaint.
        CHWindow* window = CWindowManager::RetainWindow(hWnd);
        if (window == nullptr)
        {
            SetLastError(ERROR_INVALID_WINDOW_HANDLE);
            return FALSE;
        }
        // Windows with a nonzero kWindowValueFrameworkFrame keep their frame, and the call still
        // succeeds.
        if (window->GetValue(kWindowValueFrameworkFrame) != 0)
        {
            window->Release();
            return TRUE;
        }
        const BrixPoint offset = ParentClientOffset(window);
        const BrixFrame rect{float(X) + offset.x, float(Y) + offset.y, float(nWidth), float(nHeight)};
        const BrixFrame old = window->GetFrame(false);
        window->SetFrame(rect, true);
        // WINDOWPOS reports the caller's parent-relative X and Y rather than the offset frame,
        // with no insert-after window and flags 0.
        WINDOWPOS position{hWnd, nullptr, X, Y, nWidth, nHeight, 0};
        SendMessageW(hWnd, WM_WINDOWPOSCHANGED, 0, reinterpret_cast<LPARAM>(&position));
        // A repaint needs bRepaint, a visible window and a frame change as FramesDiffer judges it,
        // so a pure width-height swap is not repainted.
        if (!CWindowManager::IsWindow(hWnd))
            SetLastError(ERROR_INVALID_WINDOW_HANDLE);
        else if (bRepaint && window->IsVisible(true) && FramesDiffer(old, window->GetFrame(false)))
            SendMessageW(hWnd, WM_PAINT, 0, 0);
        window->Release();
        return TRUE;
    }

    HDWP WINAPI BeginDeferWindowPos(int)
    {
        // The count hint is ignored. The record grows as entries come and holds the reference that
        // EndDeferWindowPos releases.
        return (new CHWindowPos)->AsHandle();
    }

    HDWP WINAPI DeferWindowPos(HDWP hWinPosInfo, HWND hWnd, HWND hWndInsertAfter, int x, int y, int cx, int cy,
                               UINT uFlags)
    {
        // hWnd is not checked until the replay, where SetWindowPos returns FALSE for it and
        // EndDeferWindowPos ignores that result.
        auto* record = CHObject::FromHandle<CHWindowPos>(hWinPosInfo, kHandleTypeDeferWindowPos);
        if (record == nullptr)
            return nullptr;
        record->entries.push_back(CHWindowPos::Entry{hWnd, hWndInsertAfter, x, y, cx, cy, uFlags});
        return hWinPosInfo;
    }

    BOOL WINAPI EndDeferWindowPos(HDWP hWinPosInfo)
    {
        auto* record = CHObject::FromHandle<CHWindowPos>(hWinPosInfo, kHandleTypeDeferWindowPos);
        if (record == nullptr)
            return FALSE;
        {
            // The batcher lives only for the replay loop and ends before the record is cleared and
            // released.
            CVodirWindowUpdateBatcher batch;
            for (const CHWindowPos::Entry& e : record->entries)
                SetWindowPos(e.hwnd, e.insertAfter, e.x, e.y, e.cx, e.cy, e.flags);
        }
        record->entries.clear();
        // Drops the reference BeginDeferWindowPos created; the SetWindowPos results above are not
        // part of the answer.
        record->Release();
        return TRUE;
    }

    BOOL WINAPI GetWindowRect(HWND hWnd, LPRECT lpRect)
    {
        CHWindow* window = ValidWindow(hWnd);
        if (window == nullptr || lpRect == nullptr)
            return FALSE;
        *lpRect = ToNormalisedRect(window->GetFrame(false));
        return TRUE;
    }

    BOOL WINAPI GetClientRect(HWND hWnd, LPRECT lpRect)
    {
        // The client area is taken as the whole window at the origin, so a window rect
        // {10,20,110,70} gives {0,0,100,50}.
        RECT frame{};
        if (!GetWindowRect(hWnd, &frame))
            return FALSE;
        *lpRect = RECT{0, 0, frame.right - frame.left, frame.bottom - frame.top};
        return TRUE;
    }

    BOOL WINAPI GetWindowInfo(HWND hwnd, PWINDOWINFO pwi)
    {
        CHWindow* window = ValidWindow(hwnd);
        if (window == nullptr || pwi == nullptr)
            return FALSE;
        // Both rectangles come normalised from their float frames; the client one uses
        // GetFrame(true).
        pwi->rcWindow = ToNormalisedRect(window->GetFrame(false));
        pwi->rcClient = ToNormalisedRect(window->GetFrame(true));
        pwi->dwStyle = DWORD(window->GetValue(GWL_STYLE));
        pwi->dwExStyle = DWORD(window->GetValue(GWL_EXSTYLE));
        // The status is 1 only when this window is the active one, and borders are reported as 0.
        pwi->dwWindowStatus = GetActiveWindow() == hwnd ? 1 : 0;
        pwi->cxWindowBorders = 0;
        pwi->cyWindowBorders = 0;
        pwi->atomWindowType = window->GetClass()->GetAtom();
        pwi->wCreatorVersion = 0;
        return TRUE;
    }

    BOOL WINAPI GetWindowPlacement(HWND hWnd, WINDOWPLACEMENT* lpwndpl)
    {
        // The caller must set length to sizeof(WINDOWPLACEMENT) first; any other value fails
        // before the window is looked up.
        if (lpwndpl == nullptr || lpwndpl->length != sizeof(WINDOWPLACEMENT))
            return 0;
        CHWindow* window = CHWindow::FromHandle(hWnd);
        if (window == nullptr)
            return 0;
        *lpwndpl = WINDOWPLACEMENT{};
        lpwndpl->length = sizeof(WINDOWPLACEMENT);
        // A zoomed state is checked before a minimised one, so it wins if both are set.
        lpwndpl->showCmd = window->IsZoomed() ? SW_SHOWMAXIMIZED
                           : window->IsMinimised() ? SW_SHOWMINIMIZED
                                                   : SW_SHOWNORMAL;
        // The normal position is simply the current window rectangle.
        GetWindowRect(hWnd, &lpwndpl->rcNormalPosition);
        return TRUE;
    }

    BOOL WINAPI SetWindowPlacement(HWND hWnd, const WINDOWPLACEMENT* lpwndpl)
    {
        if (lpwndpl == nullptr || lpwndpl->length != sizeof(WINDOWPLACEMENT) || !IsWindow(hWnd))
            return 0;
        const RECT& r = lpwndpl->rcNormalPosition;
        // The window is moved without a repaint, then shown with the stored command. The
        // rectangle's origin is passed as MoveWindow's parent-relative X and Y.
        MoveWindow(hWnd, r.left, r.top, r.right - r.left, r.bottom - r.top, FALSE);
        ShowWindow(hWnd, int(lpwndpl->showCmd));
        return TRUE;
    }

    BOOL WINAPI AdjustWindowRect(LPRECT, DWORD, BOOL)
    {
        return TRUE;
    }

    BOOL WINAPI AdjustWindowRectEx(LPRECT, DWORD, BOOL, DWORD)
    {
        return TRUE;
    }

    BOOL WINAPI BringWindowToTop(HWND hWnd)
    {
        CHWindow* window = CHWindow::FromHandle(hWnd);
        if (window == nullptr)
            return 0;
        window->SetOrderTop();
        return TRUE;
    }

    int WINAPI SetWindowRgn(HWND, HRGN, BOOL)
    {
        return TRUE;
    }

    BOOL WINAPI UpdateLayeredWindow(HWND, HDC, POINT*, SIZE*, HDC, POINT*, DWORD, void*, DWORD)
    {
        return TRUE;
    }

    int WINAPI GetWindowRgn(HWND, HRGN)
    {
        return 0;
    }

    BOOL WINAPI InvalidateRect(HWND hWnd, const RECT*, BOOL)
    {
        if (hWnd == nullptr)
        {
            // A null window erases every visible window in turn, each through its own window DC.
            // The rectangle and erase flag are not used.
            for (CHWindow* window : CWindowManager::Get().GetWindows())
            {
                if (!window->IsVisible(true))
                    continue;
                const HWND handle = window->GetHandle();
                HDC dc = GetWindowDC(handle);
                // WM_ERASEBKGND is sent even when no DC was obtained, with a zero wParam.
                SendMessageW(handle, WM_ERASEBKGND, reinterpret_cast<WPARAM>(dc), 0);
                if (dc != nullptr)
                    ReleaseDC(handle, dc);
            }
            return TRUE;
        }
        // The update region stays empty: nothing is painted later.
        return CWindowManager::IsWindow(hWnd) ? TRUE : FALSE;
    }

    BOOL WINAPI ValidateRect(HWND hWnd, const RECT*)
    {
        // A null window runs the same erase pass as InvalidateRect with a null window.
        if (hWnd == nullptr)
            return InvalidateRect(nullptr, nullptr, TRUE);
        return CWindowManager::IsWindow(hWnd) ? TRUE : FALSE;
    }

    BOOL WINAPI RedrawWindow(HWND hWnd, const RECT* lprcUpdate, HRGN hrgnUpdate, UINT flags)
    {
        CHWindow* window = CHWindow::FromHandle(hWnd);
        if (window == nullptr)
            return FALSE;
        if (!window->IsVisible(true))
            return TRUE;
        // The area is chosen in order: the update region's bounding box, then the given rectangle,
        // then the whole window in its own coordinates.
        RECT area{};
        if (hrgnUpdate != nullptr)
            GetRgnBox(hrgnUpdate, &area);
        else if (lprcUpdate != nullptr)
            area = *lprcUpdate;
        else
        {
            const BrixFrame frame = window->GetFrame(false);
            area = RECT{0, 0, LONG(frame.width), LONG(frame.height)};
        }
        // RDW_INTERNALPAINT is treated as an invalidation and cancels RDW_VALIDATE.
        if ((flags & RDW_INTERNALPAINT) != 0)
            flags = (flags | RDW_INVALIDATE) & ~UINT(RDW_VALIDATE);
        if ((flags & RDW_INVALIDATE) != 0)
            InvalidateRect(hWnd, &area, FALSE);
        if ((flags & RDW_UPDATENOW) != 0)
            SendMessageW(hWnd, WM_PAINT, 0, 0);
        if ((flags & RDW_ALLCHILDREN) != 0)
        {
            // GetChildByIndex ends the loop by returning null past the last child.
            for (size_t i = 0; CHWindow* child = window->GetChildByIndex(i); ++i)
            {
                if (!child->IsVisible(false))
                    continue;
                const BrixPoint origin = child->GetFrame(false).GetOrigin();
                // The area is shifted into the child's coordinates, so area {0,0,200,100} over a
                // child at (50,20) becomes {-50,-20,150,80}. The same flags recurse, so
                // RDW_ALLCHILDREN reaches every level.
                RECT moved{area.left - LONG(origin.x), area.top - LONG(origin.y), area.right - LONG(origin.x),
                           area.bottom - LONG(origin.y)};
                RedrawWindow(child->GetHandle(), &moved, nullptr, flags);
            }
        }
        return TRUE;
    }

    BOOL WINAPI UpdateWindow(HWND hWnd)
    {
        CHWindow* window = CHWindow::FromHandle(hWnd);
        if (window == nullptr)
            return FALSE;
        // WM_PAINT goes to every visible window, whether or not it has an update region.
        if (window->IsVisible(true))
            SendMessageW(hWnd, WM_PAINT, 0, 0);
        return TRUE;
    }

    int WINAPI GetUpdateRgn(HWND hWnd, HRGN hRgn, BOOL bErase)
    {
        CHWindow* window = CHWindow::FromHandle(hWnd);
        if (window == nullptr)
            return 0;
        RECT box{};
        // Only the update region's bounding box is copied, so an irregular update region comes
        // back as its bounding rectangle.
        GetRgnBox(window->GetUpdateRegion(), &box);
        if (!SetRectRgn(hRgn, box.left, box.top, box.right, box.bottom))
            return ERROR;
        // The answer is hRgn's type after the copy. WM_ERASEBKGND is sent only when bErase is set
        // and the result is not empty.
        const int type = GetRgnBox(hRgn, &box);
        if (bErase && type != NULLREGION)
            SendMessageW(hWnd, WM_ERASEBKGND, 0, 0);
        return type;
    }

    BOOL WINAPI GetUpdateRect(HWND hWnd, LPRECT lpRect, BOOL bErase)
    {
        CHWindow* window = CHWindow::FromHandle(hWnd);
        if (window == nullptr)
        {
            if (lpRect != nullptr)
                *lpRect = RECT{};
            return TRUE;
        }
        RECT box{};
        // The box is written even when the region is empty, and the return says whether anything
        // needs painting.
        const bool empty = GetRgnBox(window->GetUpdateRegion(), &box) == NULLREGION;
        if (lpRect != nullptr)
            *lpRect = box;
        if (bErase && !empty)
            SendMessageW(hWnd, WM_ERASEBKGND, 0, 0);
        return empty ? FALSE : TRUE;
    }

    BOOL WINAPI LockWindowUpdate(HWND hWndLock)
    {
        CHWindow* window = CHWindow::FromHandle(hWndLock);
        if (window == nullptr)
            return 0;
        CWindowManager::Get().SetUpdateLock(window);
        return TRUE;
    }

    HDC WINAPI BeginPaint(HWND hWnd, LPPAINTSTRUCT lpPaint)
    {
        CHWindow* window = CHWindow::FromHandle(hWnd);
        if (window == nullptr || lpPaint == nullptr)
            return nullptr;
        *lpPaint = PAINTSTRUCT{};
        HDC dc = GetDC(hWnd);
        if (dc == nullptr)
            return nullptr;
        // The clip becomes what of it the update region covers (nothing for a window that is not shown).
        RECT clip{};
        // The clip is the overlap of the DC's current clip bounds and the update region's box. If
        // the DC has no clip region, the current bounds stay zero and the clip comes out empty.
        if (window->IsVisible(true))
        {
            RECT current{};
            if (CHDeviceContext* context = CHDeviceContext::FromHandle(dc))
                if (CHRegion* region = context->GetClipRegion())
                    region->GetBounds(current);
            RECT update{};
            GetRgnBox(window->GetUpdateRegion(), &update);
            IntersectRect(&clip, &current, &update);
        }
        HRGN region = CreateRectRgnIndirect(&clip);
        SelectObject(dc, region); // the DC keeps its own copy
        DeleteObject(region);
        lpPaint->hdc = dc;
        lpPaint->rcPaint = clip;
        // fErase follows WM_ERASEBKGND: a handler that returns 0 has not erased, so the painter is
        // told to erase.
        lpPaint->fErase = SendMessageW(hWnd, WM_ERASEBKGND, reinterpret_cast<WPARAM>(dc), 0) == 0 ? TRUE : FALSE;
        return dc;
    }

    BOOL WINAPI EndPaint(HWND hWnd, const PAINTSTRUCT* lpPaint)
    {
        // Releases the DC that BeginPaint got from GetDC; a null PAINTSTRUCT or DC releases
        // nothing.
        if (lpPaint != nullptr && lpPaint->hdc != nullptr)
            ReleaseDC(hWnd, lpPaint->hdc);
        return TRUE;
    }

    HWND WINAPI GetDesktopWindow(void)
    {
        HWND desktop = nullptr;
        {
            // The lock makes creation happen once when several threads ask at the same time; the
            // size check below runs outside it.
            std::lock_guard lock(DesktopLock());
            desktop = CWindowManager::GetDesktopWindow();
            if (desktop == nullptr)
            {
                // The class atom persists across calls, so the class is registered once per
                // process. If registration fails the atom stays 0, and the next call tries again.
                static ATOM sAtom = 0;
                const HINSTANCE module = GetModuleHandleW(nullptr);
                if (sAtom == 0)
                {
                    WNDCLASSEXW record{};
                    record.cbSize = sizeof record;
                    record.lpfnWndProc = DefWindowProcW;
                    record.hInstance = module;
                    record.lpszClassName = u"*Desktop*";
                    sAtom = RegisterClassExW(&record);
                }
                if (sAtom == 0)
                    return nullptr;
                BrixWindowInfo info;
                info.wide = true;
                // The window is created wide from the class registered above, with WS_EX_TOPMOST.
                // Its handle is stored with the manager for later calls.
                info.noNative = true;
                info.create.hInstance = module;
                info.create.lpszClass = u"*Desktop*";
                info.create.dwExStyle = WS_EX_TOPMOST;
                CHWindow* window = CHWindow::Create(info);
                if (window == nullptr)
                    return nullptr;
                desktop = window->GetHandle();
                CWindowManager::SetDesktopWindow(desktop);
            }
        }
        CHWindow* window = CHWindow::FromHandle(desktop);
        if (window == nullptr)
            return nullptr;
        // The screen size is converted to Win32 units before it is compared with the Win32-pixel
        // frame.
        const BrixPoint size = CWindowManager::ToWin32Size(
            BrixPoint{CWindowManager::GetScreen().GetSize().width, CWindowManager::GetScreen().GetSize().height});
        const BrixFrame frame = window->GetFrame(false);
        // Values count as equal within 15 float epsilons scaled by the larger of 1 and |a|; for a
        // width of 1920 that is about 0.0034 pixels.
        auto near = [](float a, float b) { return std::fabs(a - b) <= 15.0f * std::numeric_limits<float>::epsilon() * std::max(1.0f, std::fabs(a)); };
        if (near(frame.width, size.x) && near(frame.height, size.y))
            return desktop;
        // A rotation that only swaps width and height leaves the frame as it was.
        if (std::fabs(frame.width * frame.height) != std::fabs(size.x * size.y))
            window->SetFrame(BrixFrame{frame.x, frame.y, size.x, size.y}, false);
        return desktop;
    }

    int WINAPI GetSystemMetrics(int nIndex)
    {
        RECT desktop{};
        // Each call may create the desktop window. The screen values are its rectangle, so they
        // follow the same size update that GetDesktopWindow makes.
        if (HWND hwnd = GetDesktopWindow())
            GetWindowRect(hwnd, &desktop);
        switch (nIndex)
        {
            case SM_CXSCREEN:
            case SM_CXFULLSCREEN:
            case SM_CXMAXIMIZED:
            case SM_CXVIRTUALSCREEN:
                return desktop.right - desktop.left;
            case SM_CYSCREEN:
            case SM_CYFULLSCREEN:
            case SM_CYMAXIMIZED:
            case SM_CYVIRTUALSCREEN:
                return desktop.bottom - desktop.top;
            case SM_XVIRTUALSCREEN:
                return desktop.left;
            case SM_YVIRTUALSCREEN:
                return desktop.top;
            case SM_CXVSCROLL:
            case SM_CYHSCROLL:
            case SM_CYVSCROLL:
            case SM_CXHSCROLL:
            case SM_CMOUSEBUTTONS:
                // These are fixed values; any index not listed returns 0.
                return 16;
            case SM_CXCURSOR:
            case SM_CYCURSOR:
            case SM_CXSIZE:
            case SM_CYSIZE:
                return 32;
            case SM_CXDOUBLECLK:
            case SM_CYDOUBLECLK:
                return 12;
            case SM_MOUSEPRESENT:
            case SM_MOUSEWHEELPRESENT:
            case SM_CMONITORS:
                return 1;
            case SM_DIGITIZER:
            {
                const CVodirDisplay screen = CWindowManager::GetScreen();
                // The digitizer flags combine, so a touch screen capable of multi-touch answers
                // NID_READY | NID_MULTI_INPUT.
                return (screen.IsTouchEnabled() ? NID_READY : 0) | (screen.IsMultiTouchCapable() ? NID_MULTI_INPUT : 0);
            }
            default:
                return 0;
        }
    }

    HDESK WINAPI OpenDesktopA(LPCSTR, DWORD, BOOL, DWORD)
    {
        return nullptr;
    }

    HDESK WINAPI OpenDesktopW(LPCWSTR, DWORD, BOOL, DWORD)
    {
        return nullptr;
    }

    HDESK WINAPI OpenInputDesktop(DWORD, BOOL, DWORD dwDesiredAccess)
    {
        // Only read-objects access gets a non-null handle: a fixed value that CloseDesktop accepts
        // like any other.
        if (dwDesiredAccess != DESKTOP_READOBJECTS)
            return nullptr;
        return reinterpret_cast<HDESK>(0x44534B);
    }

    BOOL WINAPI CloseDesktop(HDESK)
    {
        return TRUE;
    }

    BOOL WINAPI EnumDesktopWindows(HDESK, WNDENUMPROC, LPARAM)
    {
        return 0;
    }
}
