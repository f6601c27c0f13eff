// The default window and dialog procedures: what a window does with the messages its own procedure
// passes on. Everything they send goes through the window's own procedure, synchronously.

#include "Cursors/CHCursor.h"
#include "GDI/CHBitmap.h"
#include "GDI/CHDeviceContext.h"
#include "Messages/BrixMessages.h"
#include "Sound/CBrixAudioDeviceManager.h"
#include "Messages/CEventManager.h"
#include "Input/CHIMEContext.h"
#include "Windows/BrixDefaultProcedures.h"
#include "Text/BrixNarrowText.h"
#include "Windows/CHWindow.h"
#include "Windows/CHWindowClass.h"
#include "Windows/CWindowManager.h"
#include "Windows/CWindowProcedure.h"

#include "Cursors/CVodirCursor.h"
#include "Input/CMouseUtilities.h"

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <functional>
#include <memory>
#include <mutex>

namespace
{
// Every message the default procedures send is synchronous and is treated as wide unless unicode
// is false. The trailing false is passed unchanged to SendBrixMessageAW.
LRESULT Send(HWND hwnd, UINT message, WPARAM wParam, LPARAM lParam, bool unicode = true)
{
    return Brixwin::SendBrixMessageAW(hwnd, message, wParam, lParam, unicode, false);
}

// Each coordinate is cut to 16 bits. For example, -5 packs as 0xFFFB and reads back as -5 only
// through an int16_t cast, as WM_NCHITTEST does.
LPARAM PackPoint(int x, int y)
{
    return MAKELPARAM(x, y);
}

// The window's frame on the screen (GetWindowRect).
RECT ScreenRect(CHWindow* window)
{
    const BrixFrame frame = window->GetFrame(false);
    // Converting the local origin (0,0) with no target window gives the top-left corner in screen
    // space. A window at (100,50) with a 300 by 200 frame yields {100,50,400,250}.
    const BrixPoint origin = CHWindow::ConvertPoint(BrixPoint{}, window, nullptr);
    return RECT{LONG(origin.x), LONG(origin.y), LONG(origin.x + frame.width), LONG(origin.y + frame.height)};
}

// A static control showing a bitmap: the window takes the bitmap's size and the whole bitmap is drawn.
void ShowImage(CHWindow* window, HWND hwnd, CHBitmap* bitmap)
{
    if (bitmap == nullptr)
        return;
    const LONG width = LONG(bitmap->GetWidth());
    // Bottom-up and top-down bitmaps differ in the sign of their height, so a height of -200 is
    // used as 200.
    const LONG height = std::abs(LONG(bitmap->GetHeight()));
    window->SetFrame(BrixFrame{0.0f, 0.0f, float(width), float(height)}, false);
    PAINTSTRUCT paint{};
    // Painting happens right away inside STM_SETIMAGE rather than in a later WM_PAINT, so the
    // image appears only if BeginPaint succeeds at this moment.
    if (BeginPaint(hwnd, &paint) != nullptr)
    {
        if (CHDeviceContext* dc = CHDeviceContext::FromHandle(paint.hdc))
            dc->DrawBitmap(nullptr, bitmap, RECT{0, 0, width, height}, RECT{0, 0, width, height}, SRCCOPY);
        EndPaint(hwnd, &paint);
    }
}

LRESULT HandleWindowMessage(CHWindow* window, HWND hwnd, UINT message, WPARAM wParam, LPARAM lParam)
{
    switch (message)
    {
    case WM_DEVICECHANGE:
        // Device arrival and removal go to the audio device manager, whose answer is returned
        // unchanged.
        return CBrixAudioDeviceManager::DefWindowProcA(message, wParam, lParam);
    case WM_ACTIVATE:
        // An activatable top-level window takes focus and capture; losing activation gives both up.
        if (window->IsRoot() && window->IsActivatable())
        {
            // WA_INACTIVE clears both focus and capture by passing null, while WA_ACTIVE and
            // WA_CLICKACTIVE give both to this window.
            const HWND target = LOWORD(wParam) == WA_INACTIVE ? nullptr : hwnd;
            SetFocus(target);
            SetCapture(target);
        }
        return 0;
    case WM_SETREDRAW:
        window->SetRedrawAllowed(wParam != 0);
        // Turning redraw back on invalidates the window and all its children, so changes made
        // while redraw was off get painted.
        if (wParam != 0)
            RedrawWindow(hwnd, nullptr, nullptr, RDW_INVALIDATE | RDW_INTERNALPAINT | RDW_ALLCHILDREN);
        return 0;
    case WM_SETTEXT:
        // lParam is always read as UTF-16 here; ANSI callers reach this point through
        // DefWindowProcA's conversion.
        window->SetTitle(Brixwin::WideToString(reinterpret_cast<const WCHAR*>(lParam)));
        return 1;
    case WM_GETTEXT:
    {
        auto* buffer = reinterpret_cast<WCHAR*>(lParam);
        if (wParam == 0 || buffer == nullptr)
            return 0;
        const std::u16string title = window->GetTitle().GetUTF16();
        // wParam is the buffer size in characters, including the terminator. A title of "Hello"
        // with wParam 4 copies "Hel", writes 0 at index 3 and returns 3. A wParam of 0 or a null
        // buffer returns 0 without writing anything.
        const size_t count = std::min(title.size(), size_t(wParam) - 1);
        std::memcpy(buffer, title.data(), count * sizeof(WCHAR));
        buffer[count] = 0;
        return LRESULT(count);
    }
    case WM_GETTEXTLENGTH:
        // The length is counted in UTF-16 units without the terminator, matching what WM_GETTEXT
        // copies into a large enough buffer.
        return LRESULT(window->GetTitle().GetUTF16().size());
    case WM_PAINT:
    {
        // A child's frame is the emulation's to paint, between the two.
        PAINTSTRUCT paint{};
        if (BeginPaint(hwnd, &paint) != nullptr && !window->IsRoot())
            Send(hwnd, WM_NCPAINT, 1, 0);
        EndPaint(hwnd, &paint);
        return 1;
    }
    case WM_CLOSE:
        // The window is destroyed immediately. WM_SYSCOMMAND with SC_CLOSE and WM_NCLBUTTONDOWN on
        // HTCLOSE both end up here.
        DestroyWindow(hwnd);
        return 0;
    case WM_ERASEBKGND:
    {
        // Only a brush object is painted with; system-colour numbers and no brush leave the erase to do.
        const HBRUSH brush = window->GetClass()->GetBackgroundBrush();
        // Returning 0 tells the caller the background was not erased, leaving it to erase.
        if (reinterpret_cast<uintptr_t>(brush) < 0x10000)
            return 0;
        const HDC dc = reinterpret_cast<HDC>(wParam);
        const HGDIOBJ previous = SelectObject(dc, brush);
        const BrixFrame frame = window->GetFrame(false);
        PatBlt(dc, 0, 0, int(frame.width), int(frame.height), PATCOPY);
        // The previous object is put back so the class brush is not left selected in a DC the
        // caller owns.
        SelectObject(dc, previous);
        return 1;
    }
    case WM_CANCELMODE:
        ReleaseCapture();
        return 0;
    case WM_SETCURSOR:
        // The default cursor is set only when no cursor is current and the cursor is not hidden,
        // so a cursor chosen elsewhere is kept.
        if (CHCursor::Get() == nullptr && !CMouseUtilities::IsCursorHidden())
            CVodirCursor::SetDefault();
        return 0;
    case WM_SETFONT:
        window->SetFont(reinterpret_cast<HFONT>(wParam));
        // A nonzero low word of lParam asks for a redraw, which is sent as a narrow WM_PAINT.
        if (LOWORD(lParam) != 0)
            Send(hwnd, WM_PAINT, 0, 0, false);
        return 0;
    case WM_GETFONT:
        return reinterpret_cast<LRESULT>(window->GetFont());
    case WM_WINDOWPOSCHANGED:
    {
        const auto* position = reinterpret_cast<const WINDOWPOS*>(lParam);
        // A null WINDOWPOS counts as no flags, so both WM_SIZE and WM_MOVE are sent.
        const UINT flags = position != nullptr ? position->flags : 0;
        const BrixFrame frame = window->GetFrame(true);
        if ((flags & SWP_NOSIZE) == 0)
            Send(hwnd, WM_SIZE, 0, PackPoint(int(frame.width), int(frame.height)));
        if ((flags & SWP_NOMOVE) == 0)
            Send(hwnd, WM_MOVE, 0, PackPoint(int(frame.x), int(frame.y)));
        return 0;
    }
    case WM_CONTEXTMENU:
    {
        CHWindow* parent = window->GetParent();
        // The parent == window check stops a window that is its own parent from sending to itself
        // forever. Otherwise the parent's answer is returned.
        if (parent == nullptr || parent == window)
            return 0;
        return Send(parent->GetHandle(), WM_CONTEXTMENU, WPARAM(hwnd), lParam);
    }
    case WM_NCCREATE:
        // A nonzero answer lets window creation go on.
        return 1;
    case WM_NCHITTEST:
    {
        // The int16_t casts keep negative screen coordinates, so a low word of 0xFFF6 becomes x =
        // -10. A point over the window or one of its children counts as client area.
        const BrixPoint screen{float(int16_t(LOWORD(lParam))), float(int16_t(HIWORD(lParam)))};
        const BrixPoint local = CHWindow::ConvertPoint(screen, nullptr, window);
        return window->FindWindowFromPoint(local, true, 0) != nullptr ? HTCLIENT : HTNOWHERE;
    }
    case WM_NCLBUTTONDOWN:
        if (wParam == HTCLOSE)
            Send(hwnd, WM_SYSCOMMAND, SC_CLOSE, -1);
        return 0;
    case WM_IME_ENDCOMPOSITION:
    {
        // The committed text reaches the window as one WM_CHAR per UTF-16 unit.
        const CHIMEContext* context = window->GetIMEContext();
        const NString result = context != nullptr ? context->GetResultString() : NString();
        for (const char16_t unit : result.GetUTF16())
        {
            // Iteration stops at the first zero unit, so nothing after an embedded terminator is
            // typed.
            if (unit == 0)
                break;
            Send(hwnd, WM_CHAR, WPARAM(unit), 0);
        }
        return 0;
    }
    case WM_SYSCOMMAND:
        if (wParam == SC_CLOSE)
            Send(hwnd, WM_CLOSE, 0, 0);
        return 0;
    case WM_TIMER:
        // Timer messages that fall through to here are dispatched by the event manager using the
        // timer id in wParam.
        CEventManager::Get().InvokeTimer(hwnd, wParam);
        return 0;
    case WM_RBUTTONUP:
    {
        if (GetFocus() != hwnd)
            SetFocus(hwnd);
        const RECT rect = ScreenRect(window);
        // lParam is in client coordinates, and adding the screen origin gives WM_CONTEXTMENU its
        // screen point. A click at (10,20) in a window at (100,50) is sent as (110,70).
        const WORD x = WORD(LOWORD(lParam) + rect.left);
        const WORD y = WORD(HIWORD(lParam) + rect.top);
        return Send(hwnd, WM_CONTEXTMENU, WPARAM(hwnd), MAKELPARAM(x, y));
    }
    case STM_SETIMAGE:
        if (wParam == IMAGE_BITMAP)
            ShowImage(window, hwnd, CHBitmap::FromHandle(reinterpret_cast<const void*>(lParam)));
        return 0;
    case WM_BRIX_RUNCLOSURE:
    {
        // The unique_ptr takes ownership of the std::function the sender allocated with new. It
        // deletes it after the call, even when the function is empty. A null wParam runs nothing.
        std::unique_ptr<std::function<void()>> closure(reinterpret_cast<std::function<void()>*>(wParam));
        if (closure != nullptr && *closure)
            (*closure)();
        return 0;
    }
    default:
        break;
    }
    // The range WM_CTLCOLORMSGBOX through WM_CTLCOLORSTATIC covers every control-colour message,
    // from message boxes to static controls.
    if (message >= WM_CTLCOLORMSGBOX && message <= WM_CTLCOLORSTATIC)
    {
        // Black text on white.
        const HDC dc = reinterpret_cast<HDC>(wParam);
        SetTextColor(dc, 0);
        SetBkColor(dc, 0xFFFFFF);
        // The class brush is returned as the control's background, even when it is a system-colour
        // number.
        return reinterpret_cast<LRESULT>(window->GetClass()->GetBackgroundBrush());
    }
    // Every other message is ignored and answers 0.
    return 0;
}

// Wrappers of the Unicode default procedures, for the ANSI entry points to reach them through
// CallWindowProcA's conversions.
CWindowProcedure* DefaultWindowProcedure()
{
    // The wrapper is built once, on first use, as a function-local static; the same wrapper then
    // serves every DefWindowProcA call.
    static CWindowProcedure* sProcedure =
        CWindowProcedure::Make(GWLP_WNDPROC, reinterpret_cast<const void*>(&DefWindowProcW), true);
    return sProcedure;
}

CWindowProcedure* DefaultDialogProcedure()
{
    static CWindowProcedure* sProcedure =
        CWindowProcedure::Make(DWLP_DLGPROC, reinterpret_cast<const void*>(&DefDlgProcW), true);
    return sProcedure;
}
} // namespace

namespace Brixwin
{
// Returns 0 for a null or unknown window and for a window without a dialog procedure; otherwise
// the message goes to DefDlgProcW.
LRESULT DefDlgProcAW(HWND hwnd, UINT message, WPARAM wParam, LPARAM lParam)
{
    if (hwnd == nullptr)
        return 0;
    CHWindow* window = CWindowManager::RetainWindow(hwnd);
    if (window == nullptr)
        return 0;
    CWindowProcedure* dialogProcedure = window->GetDialogProcedure();
    // The retain lasts only long enough to read the dialog procedure; DefDlgProcW retains the
    // window again itself.
    window->Release();
    if (dialogProcedure == nullptr)
        return 0;
    // The dialog class is registered wide, so its messages arrive in UTF-16 whatever the dialog procedure
    // takes; DefDlgProcW hands them on to that procedure in its own form.
    return DefDlgProcW(hwnd, message, wParam, lParam);
}
} // namespace Brixwin

extern "C"
{
    LRESULT WINAPI DefWindowProcW(HWND hWnd, UINT Msg, WPARAM wParam, LPARAM lParam)
    {
        // The retain keeps the CHWindow alive across the handler, even when the handler destroys
        // the window as WM_CLOSE does. An unknown handle answers 0.
        CHWindow* window = CWindowManager::RetainWindow(hWnd);
        if (window == nullptr)
            return 0;
        const LRESULT result = HandleWindowMessage(window, hWnd, Msg, wParam, lParam);
        window->Release();
        return result;
    }

    LRESULT WINAPI DefWindowProcA(HWND hWnd, UINT Msg, WPARAM wParam, LPARAM lParam)
    {
        // The ANSI entry goes through CallWindowProcA with the wrapped DefWindowProcW, which
        // converts the message to Unicode and its answer back.
        return CallWindowProcA(DefaultWindowProcedure()->AsWndProc(), hWnd, Msg, wParam, lParam);
    }

    LRESULT WINAPI DefDlgProcW(HWND hDlg, UINT Msg, WPARAM wParam, LPARAM lParam)
    {
        CHWindow* window = CWindowManager::RetainWindow(hDlg);
        if (window == nullptr)
            return 0;
        CWindowProcedure* dialogProcedure = window->GetDialogProcedure();
        LRESULT result = 0;
        if (dialogProcedure != nullptr)
            result = CallWindowProcW(dialogProcedure->AsWndProc(), hDlg, Msg, wParam, lParam);
        if (result != 0)
        {
            window->Release();
            // A nonzero answer means the dialog procedure handled the message, so the defaults are
            // skipped. For WM_NOTIFY that answer is dropped and 0 is returned.
            return Msg == WM_NOTIFY ? 0 : result;
        }
        switch (Msg)
        {
        case WM_ACTIVATE:
            // The message is swallowed so that HandleWindowMessage does not set focus and capture
            // for a dialog.
            result = 0; // a dialog gets neither focus nor capture from the default procedure
            break;
        case WM_CLOSE:
        {
            CHWindow* cancel = window->GetChildByID(IDCANCEL);
            // Closing becomes a posted IDCANCEL command, which arrives after this message returns.
            // lParam is the Cancel button's handle, or null when there is none.
            Brixwin::PostBrixMessage(hDlg, WM_COMMAND, IDCANCEL,
                                     reinterpret_cast<LPARAM>(cancel != nullptr ? cancel->GetHandle() : nullptr));
            result = 0;
            break;
        }
        case WM_NEXTDLGCTL:
        {
            const HWND old = GetFocus();
            // With lParam 0, wParam is a direction flag for GetNextDlgTabItem (nonzero means
            // previous); otherwise wParam is the control to focus.
            const HWND next = lParam == 0 ? GetNextDlgTabItem(hDlg, old, wParam != 0) : reinterpret_cast<HWND>(wParam);
            SetFocus(next);
            // A control reporting DLGC_HASSETSEL loses its selection when focus leaves it and has
            // all its text selected when focus arrives.
            if (old != nullptr && (Send(old, WM_GETDLGCODE, 0, 0) & DLGC_HASSETSEL) != 0)
                Send(old, EM_SETSEL, WPARAM(-1), 0);
            if (next != nullptr && (Send(next, WM_GETDLGCODE, 0, 0) & DLGC_HASSETSEL) != 0)
                Send(next, EM_SETSEL, 0, LPARAM(-1));
            result = 0;
            break;
        }
        case DM_GETDEFID:
            // Answers 0 until DM_SETDEFID has run. After that, the low word is the stored ID and
            // the high word is DC_HASDEFID, so ID 1 gives MAKELONG(1, DC_HASDEFID).
            result = window->GetValue(kDialogValueHasDefaultID) != 0
                         ? LRESULT(DWORD(MAKELONG(LOWORD(window->GetValue(kDialogValueDefaultID)), DC_HASDEFID)))
                         : 0;
            break;
        case DM_SETDEFID:
            window->SetValue(kDialogValueHasDefaultID, 1, true);
            // The whole wParam is stored, but DM_GETDEFID keeps only its low word.
            window->SetValue(kDialogValueDefaultID, LONG_PTR(wParam), true);
            result = 1;
            break;
        default:
            // Every other message takes the window defaults, which retain the window a second
            // time.
            result = DefWindowProcW(hDlg, Msg, wParam, lParam);
            break;
        }
        window->Release();
        return result;
    }

    LRESULT WINAPI DefDlgProcA(HWND hDlg, UINT Msg, WPARAM wParam, LPARAM lParam)
    {
        // Uses the same conversion as DefWindowProcA, through the wrapped DefDlgProcW.
        return CallWindowProcA(DefaultDialogProcedure()->AsWndProc(), hDlg, Msg, wParam, lParam);
    }

    // The MDI defaults answer 0 to every message and do nothing else.
    LRESULT WINAPI DefFrameProcW(HWND, HWND, UINT, WPARAM, LPARAM)
    {
        return 0;
    }

    LRESULT WINAPI DefMDIChildProcA(HWND, UINT, WPARAM, LPARAM)
    {
        return 0;
    }

    LRESULT WINAPI DefMDIChildProcW(HWND, UINT, WPARAM, LPARAM)
    {
        return 0;
    }
}
