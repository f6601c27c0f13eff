// USER32 window tree, search, activation, focus, capture, coordinates, values, properties and text.

#include "Messages/BrixMessages.h"
#include "Text/BrixNarrowText.h"
#include "Windows/BrixWindowsInternal.h"
#include "Windows/CHWindow.h"
#include "Windows/CHWindowClass.h"
#include "Windows/CWindowManager.h"

#include "Window/CVodirWindow.h"

#include <shellapi.h>
#include <windows.h>

#include <atomic>
#include <cstring>
#include <string>

namespace Brixwin
{
// True while foreground changes are locked.
std::atomic<bool> gCanSetForegroundWindow{false};
} // namespace Brixwin

namespace
{
// Searches depth-first through every level below parent, reading children by index until
// GetChildByIndex answers null; parent itself is never a match.
bool IsDescendant(CHWindow* parent, CHWindow* window)
{
    for (size_t i = 0; CHWindow* child = parent->GetChildByIndex(i); ++i)
        if (child == window || IsDescendant(child, window))
            return true;
    return false;
}

void EnumChildren(CHWindow* parent, WNDENUMPROC procedure, LPARAM lParam)
{
    // Children are gathered before any callback runs, so a callback that adds or removes children
    // does not disturb the index walk; each one is checked again with IsWindow before use.
    std::vector<CHWindow*> children;
    for (size_t i = 0; CHWindow* child = parent->GetChildByIndex(i); ++i)
        children.push_back(child);
    for (CHWindow* child : children)
    {
        if (!CWindowManager::IsWindow(child->GetHandle()))
            continue;
        if (!procedure(child->GetHandle(), lParam))
            return; // ends the walk among these siblings only
        // Grandchildren are visited right after their parent and before the next sibling; a false
        // answer inside that nested walk returns only from the nested call.
        if (child->GetNumChildren() != 0)
            EnumChildren(child, procedure, lParam);
    }
}

HWND FindTopLevel(const BrixResourceName* className, const NString* title)
{
    // Answers the first live window in the manager's list that passes both filters; a null filter
    // accepts anything, so with both null the first live window is the answer.
    for (CHWindow* window : CWindowManager::Get().GetWindows())
    {
        if (!CWindowManager::IsWindow(window->GetHandle()))
            continue;
        if (className != nullptr)
        {
            CHWindowClass* windowClass = window->GetClass();
            // A numeric name is matched against the class atom and a string name against the class
            // name text, with no case folding here.
            const bool match = className->IsNumber() ? windowClass->GetAtom() == className->number
                                                     : windowClass->GetClassName().name == className->name;
            if (!match)
                continue;
        }
        if (title != nullptr && window->GetTitle() != *title)
            continue;
        return window->GetHandle();
    }
    return nullptr;
}

HANDLE PropertyOf(HWND hwnd, const BrixResourceName& name)
{
    CHWindow* window = ValidWindow(hwnd);
    // An invalid handle reads as a missing property, null.
    return window != nullptr ? window->GetProperty(name) : nullptr;
}

BOOL SetPropertyOf(HWND hwnd, const BrixResourceName& name, HANDLE data)
{
    CHWindow* window = ValidWindow(hwnd);
    if (window == nullptr)
        return FALSE;
    // An invalid handle fails with FALSE; setting an existing name replaces its value.
    window->SetProperty(name, data);
    return TRUE;
}

HANDLE RemovePropertyOf(HWND hwnd, const BrixResourceName& name)
{
    CHWindow* window = ValidWindow(hwnd);
    if (window == nullptr)
        return nullptr;
    // Removal stores null under the name and answers the old value, so a name never set answers
    // null.
    HANDLE old = window->GetProperty(name);
    window->SetProperty(name, nullptr);
    return old;
}

BrixResourceName NarrowName(LPCSTR text)
{
    // IS_INTRESOURCE treats a pointer whose value fits in 16 bits as an integer atom, so
    // (LPCSTR)0x8001 becomes number 0x8001 instead of being read as text.
    return IS_INTRESOURCE(text) ? BrixResourceName::FromNumber(WORD(reinterpret_cast<ULONG_PTR>(text)))
                                : BrixResourceName::FromNarrow(text);
}

BrixResourceName WideName(LPCWSTR text)
{
    return IS_INTRESOURCE(text) ? BrixResourceName::FromNumber(WORD(reinterpret_cast<ULONG_PTR>(text)))
                                : BrixResourceName::FromWide(text);
}

BrixPoint ClientOffsetOf(CHWindow* window)
{
    // A null window adds no offset, so in MapWindowPoints a null or unknown handle acts as a
    // window whose client area starts at its origin.
    return window != nullptr ? window->GetClientOffset() : BrixPoint{};
}
} // namespace

extern "C"
{
    HWND WINAPI GetParent(HWND hWnd)
    {
        CHWindow* window = ValidWindow(hWnd);
        CHWindow* parent = window != nullptr ? window->GetParent() : nullptr;
        return parent != nullptr ? parent->GetHandle() : nullptr;
    }

    HWND WINAPI SetParent(HWND hWndChild, HWND hWndNewParent)
    {
        CHWindow* window = CHWindow::FromHandle(hWndChild);
        CHWindow* parent = hWndNewParent != nullptr ? CHWindow::FromHandle(hWndNewParent) : nullptr;
        // A null new parent detaches the child, while a non-null handle that does not resolve
        // fails with ERROR_INVALID_WINDOW_HANDLE and leaves the child as it was.
        if (window == nullptr || (hWndNewParent != nullptr && parent == nullptr))
        {
            SetLastError(ERROR_INVALID_WINDOW_HANDLE);
            return nullptr;
        }
        CHWindow* old = window->GetParent();
        window->SetParent(parent);
        return old != nullptr ? old->GetHandle() : nullptr;
    }

    HWND WINAPI GetAncestor(HWND hwnd, UINT gaFlags)
    {
        CHWindow* window = CHWindow::FromHandle(hwnd);
        if (window == nullptr)
            return nullptr;
        if (gaFlags == GA_PARENT)
        {
            CHWindow* parent = window->GetParent();
            return parent != nullptr ? parent->GetHandle() : nullptr;
        }
        // GA_ROOT and GA_ROOTOWNER give the same answer from GetRoot, and any other flag answers
        // null.
        if (gaFlags == GA_ROOT || gaFlags == GA_ROOTOWNER)
            return window->GetRoot()->GetHandle();
        return nullptr;
    }

    BOOL WINAPI IsChild(HWND hWndParent, HWND hWnd)
    {
        CHWindow* parent = CHWindow::FromHandle(hWndParent);
        CHWindow* window = CHWindow::FromHandle(hWnd);
        if (parent == nullptr || window == nullptr)
            return FALSE;
        // The desktop counts as the parent of every window that resolves, and this is checked
        // before any tree search.
        if (Brixwin::IsBrixDesktopWindow(hWndParent))
            return TRUE;
        return IsDescendant(parent, window) ? TRUE : FALSE;
    }

    HWND WINAPI GetWindow(HWND hWnd, UINT uCmd)
    {
        CHWindow* window = ValidWindow(hWnd);
        // Only GW_OWNER is answered, and only a WS_POPUP window has an owner: its parent, unless
        // that parent is the desktop.
        if (window == nullptr || uCmd != GW_OWNER || (DWORD(window->GetValue(GWL_STYLE)) & WS_POPUP) == 0)
            return nullptr;
        CHWindow* parent = window->GetParent();
        if (parent == nullptr || Brixwin::IsBrixDesktopWindow(parent->GetHandle()))
            return nullptr;
        return parent->GetHandle();
    }

    HWND WINAPI GetTopWindow(HWND)
    {
        // No z-order is kept, so there is never a top window to answer.
        return nullptr;
    }

    BOOL WINAPI EnumChildWindows(HWND hWndParent, WNDENUMPROC lpEnumFunc, LPARAM lParam)
    {
        CHWindow* parent = CHWindow::FromHandle(hWndParent);
        if (parent == nullptr || lpEnumFunc == nullptr)
            return FALSE;
        EnumChildren(parent, lpEnumFunc, lParam);
        return TRUE;
    }

    BOOL WINAPI EnumWindows(WNDENUMPROC, LPARAM)
    {
        // No windows are enumerated and the callback is never called.
        return 0;
    }

    HWND WINAPI ChildWindowFromPoint(HWND hWndParent, POINT Point)
    {
        CHWindow* window = CHWindow::FromHandle(hWndParent);
        if (window == nullptr)
            return nullptr;
        // The point is used as given, with no conversion from screen coordinates as
        // WindowFromPoint does.
        CHWindow* hit = window->FindWindowFromPoint(BrixPoint{float(Point.x), float(Point.y)}, true, 1, 0);
        return hit != nullptr ? hit->GetHandle() : nullptr;
    }

    HWND WINAPI WindowFromPoint(POINT Point)
    {
        for (CHWindow* window : CWindowManager::Get().GetWindows())
        {
            if (!CWindowManager::IsWindow(window->GetHandle()))
                continue;
            // A null source in ConvertPoint is screen space, as in ScreenToClient, so the point is
            // brought into each window's own coordinates before the hit test.
            const BrixPoint local =
                CHWindow::ConvertPoint(BrixPoint{float(Point.x), float(Point.y)}, nullptr, window);
            CHWindow* hit = window->FindWindowFromPoint(local, true, 0xFFFFFFFF, 0);
            if (hit == nullptr)
                continue;
            // A visible, enabled hit wins; one that answers DLGC_STATIC to WM_GETDLGCODE yields to
            // its parent, so a static label reports the control that holds it.
            if (hit->IsVisible(false) && hit->IsEnabled())
            {
                if (SendMessageW(hit->GetHandle(), WM_GETDLGCODE, 0, 0) == DLGC_STATIC)
                    if (CHWindow* parent = hit->GetParent())
                        return parent->GetHandle();
                return hit->GetHandle();
            }
            // An invisible or disabled child hit ends the search with null, while such a hit that
            // is not a child lets later windows be tried.
            if (hit->IsChild())
                return nullptr;
        }
        return nullptr;
    }

    HWND WINAPI FindWindowW(LPCWSTR lpClassName, LPCWSTR lpWindowName)
    {
        // A null pointer means no filter, passed to FindTopLevel as a null pointer rather than an
        // empty name.
        const BrixResourceName className = lpClassName != nullptr ? WideName(lpClassName) : BrixResourceName();
        const NString title = lpWindowName != nullptr ? Brixwin::WideToString(lpWindowName) : NString();
        return FindTopLevel(lpClassName != nullptr ? &className : nullptr, lpWindowName != nullptr ? &title : nullptr);
    }

    HWND WINAPI FindWindowA(LPCSTR lpClassName, LPCSTR lpWindowName)
    {
        const BrixResourceName className = lpClassName != nullptr ? NarrowName(lpClassName) : BrixResourceName();
        const bool hasTitle = lpWindowName != nullptr && lpWindowName[0] != 0; // an empty title counts as none
        const NString title = hasTitle ? Brixwin::NarrowToString(lpWindowName) : NString();
        return FindTopLevel(lpClassName != nullptr ? &className : nullptr, hasTitle ? &title : nullptr);
    }

    HWND WINAPI FindWindowExA(HWND, HWND, LPCSTR lpszClass, LPCSTR lpszWindow)
    {
        // The parent and after-child handles are ignored, so only top-level windows are searched
        // and the first match is always the answer.
        return FindWindowA(lpszClass, lpszWindow);
    }

    HWND WINAPI FindWindowExW(HWND, HWND, LPCWSTR lpszClass, LPCWSTR lpszWindow)
    {
        return FindWindowW(lpszClass, lpszWindow);
    }

    HWND WINAPI GetActiveWindow(void)
    {
        // The active window is the first in the manager's list whose framework window reports
        // active; windows without one are skipped.
        for (CHWindow* window : CWindowManager::Get().GetWindows())
        {
            CVodirWindow* framework = window->GetFrameworkWindow();
            if (framework != nullptr && framework->IsActive())
                return window->GetHandle();
        }
        return nullptr;
    }

    HWND WINAPI GetForegroundWindow(void)
    {
        // Foreground and active are the same window here.
        return GetActiveWindow();
    }

    HWND WINAPI SetActiveWindow(HWND hWnd)
    {
        const HWND old = GetActiveWindow();
        // While foreground changes are locked the window is not raised, but the window active
        // before the call is still answered.
        if (!Brixwin::gCanSetForegroundWindow.load())
            if (CHWindow* window = CHWindow::FromHandle(hWnd))
                window->SetOrderTop();
        return old;
    }

    BOOL WINAPI SetForegroundWindow(HWND hWnd)
    {
        // While locked, the call reports success without raising anything; unlocked, a null or
        // unknown handle fails.
        if (Brixwin::gCanSetForegroundWindow.load())
            return TRUE;
        if (hWnd == nullptr)
            return FALSE;
        CHWindow* window = CHWindow::FromHandle(hWnd);
        if (window == nullptr)
            return 0;
        window->SetOrderTop();
        return TRUE;
    }

    BOOL WINAPI AllowSetForegroundWindow(DWORD)
    {
        // Has no effect and always reports failure.
        return 0;
    }

    BOOL WINAPI LockSetForegroundWindow(UINT uLockCode)
    {
        if (uLockCode == LSFW_LOCK || uLockCode == LSFW_UNLOCK)
        {
            // LSFW_LOCK sets the flag and LSFW_UNLOCK clears it; any other code fails and leaves
            // it unchanged.
            Brixwin::gCanSetForegroundWindow = uLockCode == LSFW_LOCK;
            return TRUE;
        }
        return FALSE;
    }

    HWND WINAPI GetFocus(void)
    {
        CHWindow* window = CWindowManager::Get().GetKeyboardFocus();
        return window != nullptr ? window->GetHandle() : nullptr;
    }

    HWND WINAPI SetFocus(HWND hWnd)
    {
        CHWindow* window = nullptr;
        // A null hWnd clears the focus; a handle that RetainWindow cannot resolve fails with
        // ERROR_INVALID_WINDOW_HANDLE, and a resolved one is released after SetKeyboardFocus.
        if (hWnd != nullptr && (window = CWindowManager::RetainWindow(hWnd)) == nullptr)
        {
            SetLastError(ERROR_INVALID_WINDOW_HANDLE);
            return nullptr;
        }
        // The old focus is read before the change so it can be answered.
        const HWND old = GetFocus();
        CWindowManager::Get().SetKeyboardFocus(window);
        if (window != nullptr)
            window->Release();
        return old;
    }

    HWND WINAPI GetCapture(void)
    {
        CHWindow* window = CWindowManager::Get().GetMouseFocus();
        return window != nullptr ? window->GetHandle() : nullptr;
    }

    HWND WINAPI SetCapture(HWND hWnd)
    {
        CHWindow* window = nullptr;
        // Unlike SetFocus, an unknown handle answers null here without setting a last error.
        if (hWnd != nullptr && (window = CWindowManager::RetainWindow(hWnd)) == nullptr)
            return nullptr;
        const HWND old = GetCapture();
        CWindowManager::Get().SetMouseFocus(window);
        if (window != nullptr)
            window->Release();
        return old;
    }

    BOOL WINAPI ReleaseCapture(void)
    {
        CWindowManager::Get().SetMouseFocus(nullptr);
        return TRUE;
    }

    BOOL WINAPI ScreenToClient(HWND hWnd, LPPOINT lpPoint)
    {
        CHWindow* window = CHWindow::FromHandle(hWnd);
        if (window == nullptr || lpPoint == nullptr)
            return 0;
        // The screen point is brought into window coordinates and then the client offset is
        // removed: window point (30,40) with offset (4,20) gives (26,20).
        const BrixPoint point = CHWindow::ConvertPoint(BrixPoint{float(lpPoint->x), float(lpPoint->y)}, nullptr, window);
        const BrixPoint offset = window->GetClientOffset();
        *lpPoint = POINT{LONG(point.x - offset.x), LONG(point.y - offset.y)};
        return TRUE;
    }

    BOOL WINAPI ClientToScreen(HWND hWnd, LPPOINT lpPoint)
    {
        CHWindow* window = CHWindow::FromHandle(hWnd);
        if (window == nullptr || lpPoint == nullptr)
            return 0;
        // The reverse order of ScreenToClient: the client offset is added first, then the point is
        // carried out to screen space.
        const BrixPoint offset = window->GetClientOffset();
        const BrixPoint point = CHWindow::ConvertPoint(
            BrixPoint{float(lpPoint->x) + offset.x, float(lpPoint->y) + offset.y}, window, nullptr);
        *lpPoint = POINT{LONG(point.x), LONG(point.y)};
        return TRUE;
    }

    int WINAPI MapWindowPoints(HWND hWndFrom, HWND hWndTo, LPPOINT lpPoints, UINT cPoints)
    {
        if (lpPoints == nullptr || cPoints == 0)
            return 0;
        LONG dx = 0, dy = 0;
        // Equal handles give no shift at all, even when neither resolves.
        if (hWndFrom != hWndTo)
        {
            CHWindow* from = CHWindow::FromHandle(hWndFrom);
            CHWindow* to = CHWindow::FromHandle(hWndTo);
            // The source client origin is carried into the target window's coordinates and the
            // target's client offset removed, giving one shift for every point: an origin landing
            // at (50,60) with target offset (0,20) gives dx 50, dy 40.
            const BrixPoint offset = CHWindow::ConvertPoint(ClientOffsetOf(from), from, to);
            const BrixPoint toOffset = ClientOffsetOf(to);
            dx = LONG(offset.x - toOffset.x);
            dy = LONG(offset.y - toOffset.y);
        }
        for (UINT i = 0; i < cPoints; ++i)
        {
            lpPoints[i].x += dx;
            lpPoints[i].y += dy;
        }
        // MAKELONG puts dx in the low word and dy in the high word, each cut to 16 bits.
        return MAKELONG(dx, dy);
    }

    WORD WINAPI GetWindowWord(HWND hWnd, int nIndex)
    {
        CHWindow* window = ValidWindow(hWnd);
        // Only the low 16 bits of the stored value are answered; an invalid handle answers 0.
        return window != nullptr ? WORD(window->GetValue(nIndex) & 0xFFFF) : 0;
    }

    WORD WINAPI SetWindowWord(HWND hWnd, int nIndex, WORD wNewWord)
    {
        CHWindow* window = ValidWindow(hWnd);
        if (window == nullptr)
            return 0;
        const WORD old = WORD(window->GetValue(nIndex) & 0xFFFF);
        // The word is stored zero-extended as the whole value, so any upper bits held before are
        // cleared.
        window->SetValue(nIndex, LONG_PTR(wNewWord), false);
        return old;
    }

    HANDLE WINAPI GetPropA(HWND hWnd, LPCSTR lpString)
    {
        // Both atoms and strings are accepted as property names, through NarrowName and WideName.
        return PropertyOf(hWnd, NarrowName(lpString));
    }

    HANDLE WINAPI GetPropW(HWND hWnd, LPCWSTR lpString)
    {
        return PropertyOf(hWnd, WideName(lpString));
    }

    BOOL WINAPI SetPropA(HWND hWnd, LPCSTR lpString, HANDLE hData)
    {
        return SetPropertyOf(hWnd, NarrowName(lpString), hData);
    }

    BOOL WINAPI SetPropW(HWND hWnd, LPCWSTR lpString, HANDLE hData)
    {
        return SetPropertyOf(hWnd, WideName(lpString), hData);
    }

    HANDLE WINAPI RemovePropA(HWND hWnd, LPCSTR lpString)
    {
        return RemovePropertyOf(hWnd, NarrowName(lpString));
    }

    HANDLE WINAPI RemovePropW(HWND hWnd, LPCWSTR lpString)
    {
        return RemovePropertyOf(hWnd, WideName(lpString));
    }

    int WINAPI GetWindowTextA(HWND hWnd, LPSTR lpString, int nMaxCount)
    {
        // A null buffer or a count below 1 answers 0 without writing to the buffer.
        if (lpString == nullptr || nMaxCount <= 0)
            return 0;
        if (!IsWindow(hWnd))
        {
            lpString[0] = 0;
            return 0;
        }
        // The buffer is cleared first so a procedure that writes nothing leaves empty text; the
        // last unit is forced to 0 and the length is counted with strlen instead of taking
        // WM_GETTEXT's answer.
        lpString[0] = 0;
        SendMessageA(hWnd, WM_GETTEXT, WPARAM(nMaxCount), reinterpret_cast<LPARAM>(lpString));
        lpString[nMaxCount - 1] = 0;
        return int(std::strlen(lpString));
    }

    int WINAPI GetWindowTextW(HWND hWnd, LPWSTR lpString, int nMaxCount)
    {
        if (lpString == nullptr || nMaxCount <= 0)
            return 0;
        // Unlike the narrow version, the buffer is cleared before the IsWindow check.
        lpString[0] = 0;
        if (!IsWindow(hWnd))
            return 0;
        SendMessageW(hWnd, WM_GETTEXT, WPARAM(nMaxCount), reinterpret_cast<LPARAM>(lpString));
        lpString[nMaxCount - 1] = 0;
        return int(std::char_traits<char16_t>::length(lpString));
    }

    // The length comes from the window itself (WM_GETTEXTLENGTH), not a fixed 0.
    int WINAPI GetWindowTextLengthA(HWND hWnd)
    {
        return IsWindow(hWnd) ? int(SendMessageA(hWnd, WM_GETTEXTLENGTH, 0, 0)) : 0;
    }

    int WINAPI GetWindowTextLengthW(HWND hWnd)
    {
        return IsWindow(hWnd) ? int(SendMessageW(hWnd, WM_GETTEXTLENGTH, 0, 0)) : 0;
    }

    BOOL WINAPI SetWindowTextA(HWND hWnd, LPCSTR lpString)
    {
        // Narrow text is converted and handed on so the mnemonic rule lives in one place; a null
        // pointer stays null.
        const std::u16string wide = lpString != nullptr ? Brixwin::NarrowToWide(lpString) : std::u16string();
        return SetWindowTextW(hWnd, lpString != nullptr ? wide.c_str() : nullptr);
    }

    BOOL WINAPI SetWindowTextW(HWND hWnd, LPCWSTR lpString)
    {
        if (!IsWindow(hWnd))
            return FALSE;
        std::u16string text = lpString != nullptr ? std::u16string(lpString) : std::u16string();
        // A nonzero answer to WM_BRIX_STRIPSMNEMONICS turns stripping on: "Save && &Quit" becomes
        // "Save & Quit", and a lone trailing "&" is dropped.
        if (SendMessageW(hWnd, WM_BRIX_STRIPSMNEMONICS, 0, 0) != 0)
        {
            // "&&" shows one ampersand, a single "&" only marks the mnemonic.
            std::u16string stripped;
            for (size_t i = 0; i < text.size(); ++i)
            {
                if (text[i] != u'&')
                    stripped += text[i];
                else if (i + 1 < text.size() && text[i + 1] == u'&')
                {
                    stripped += u'&';
                    ++i;
                }
            }
            text = std::move(stripped);
        }
        // A null lpString is sent as null, not as empty text, and TRUE is answered whatever
        // WM_SETTEXT returns.
        SendMessageW(hWnd, WM_SETTEXT, 0, reinterpret_cast<LPARAM>(lpString != nullptr ? text.c_str() : nullptr));
        return TRUE;
    }

    BOOL WINAPI ScrollWindow(HWND, int, int, const RECT*, const RECT*)
    {
        // The scroll functions below do nothing: positions and ranges read as 0, and only
        // SetScrollRange reports success.
        return 0;
    }

    int WINAPI ScrollWindowEx(HWND, int, int, const RECT*, const RECT*, HRGN, LPRECT, UINT)
    {
        return 0;
    }

    BOOL WINAPI GetScrollRange(HWND, int, LPINT, LPINT)
    {
        return 0;
    }

    BOOL WINAPI SetScrollRange(HWND, int, int, int, BOOL)
    {
        return TRUE;
    }

    int WINAPI SetScrollPos(HWND, int, int, BOOL)
    {
        return 0;
    }

    int WINAPI SetScrollInfo(HWND, int, const void*, BOOL)
    {
        return 0;
    }

    int WINAPI GetScrollPos(HWND, int)
    {
        return 0;
    }

    BOOL WINAPI EnableScrollBar(HWND, UINT, UINT)
    {
        return 0;
    }

    // Shell drag and drop: no files are ever dropped.
    void WINAPI DragAcceptFiles(HWND, BOOL) {}

    void WINAPI DragFinish(HDROP) {}

    BOOL WINAPI DragQueryPoint(HDROP, LPPOINT)
    {
        // No drop point is ever answered.
        return 0;
    }
}
