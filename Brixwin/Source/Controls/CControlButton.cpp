/*
 * Implements the button window class. The checked, indeterminate and pushed bits share one window
 * value, and the mouse handlers drive the pushed bit through BM_SETSTATE. A press followed by a
 * release inside the button toggles the automatic kinds through BM_SETCHECK, then sends WM_COMMAND
 * to the parent. The window manager records which button holds the mouse, so a drag shows that
 * button pressed or released. An auto radio button that becomes checked clears the rest of its
 * group.
 */
#include "Controls/CControlButton.h"

#include "Messages/BrixMessages.h"
#include "Windows/CHWindow.h"
#include "Windows/CWindowManager.h"

#include <set>

namespace CControlButtonLocal
{
DWORD KindOf(HWND hwnd)
{
    // The type-mask bits select the kind; a style holding BS_AUTOCHECKBOX gives BS_AUTOCHECKBOX
    // whatever other style bits are set.
    return DWORD(GetWindowLongW(hwnd, GWL_STYLE)) & BS_TYPEMASK;
}

LONG_PTR GetState(HWND hwnd)
{
    CHWindow* window = CHWindow::FromHandle(hwnd);
    // A handle with no window object reads as state 0: unchecked and not pushed.
    return window != nullptr ? window->GetValue(kButtonValueState) : 0;
}

void SetState(HWND hwnd, LONG_PTR state)
{
    if (CHWindow* window = CHWindow::FromHandle(hwnd))
        window->SetValue(kButtonValueState, state, true);
}

// BM_SETCHECK(0) to every other auto radio button of the button's group.
void UncheckGroup(HWND hwnd)
{
    HWND parent = GetParent(hwnd);
    // Seeding the set with the button itself also ends a walk that comes back round to it.
    std::set<HWND> met{hwnd};
    // The walk also stops at a control met before: a group whose members are hidden can cycle without
    // coming back to this button.
    for (HWND next = GetNextDlgGroupItem(parent, hwnd, FALSE); next != nullptr && met.insert(next).second;
         next = GetNextDlgGroupItem(parent, next, FALSE))
        if (KindOf(next) == BS_AUTORADIOBUTTON)
            SendMessageW(next, BM_SETCHECK, 0, 0);
}

bool InClient(HWND hwnd, LPARAM lParam)
{
    RECT client{};
    GetClientRect(hwnd, &client);
    // Coordinates are signed 16-bit, so a release above or left of the button gives negative
    // values and counts as outside.
    const int x = short(LOWORD(lParam)), y = short(HIWORD(lParam));
    return x >= client.left && x < client.right && y >= client.top && y < client.bottom;
}
} // namespace CControlButtonLocal

using namespace CControlButtonLocal;

LRESULT CALLBACK CControlButton::WindowProc(HWND hwnd, UINT msg, WPARAM wParam, LPARAM lParam)
{
    switch (msg)
    {
        case WM_CREATE:
        {
            // Default creation runs first; a nonzero result is passed on unchanged and the button
            // is not set up.
            const LRESULT result = DefWindowProcW(hwnd, msg, wParam, lParam);
            if (result != 0)
                return result;
            // Only group boxes get the hit-transparent value; other kinds leave it unset.
            if (KindOf(hwnd) == BS_GROUPBOX)
                if (CHWindow* window = CHWindow::FromHandle(hwnd))
                    window->SetValue(kButtonValueHitTransparent, 1, true);
            return 0;
        }
        case WM_GETDLGCODE:
            switch (KindOf(hwnd))
            {
                case BS_PUSHBUTTON: return DLGC_BUTTON | DLGC_UNDEFPUSHBUTTON;
                case BS_DEFPUSHBUTTON: return DLGC_BUTTON | DLGC_DEFPUSHBUTTON;
                case BS_RADIOBUTTON: return DLGC_BUTTON | DLGC_RADIOBUTTON;
                default: return DLGC_BUTTON;
            }
        case BM_GETCHECK:
            return GetState(hwnd) & BST_CHECKED;
        case BM_SETCHECK:
        {
            // The pushed bit is kept, and only the checked and indeterminate bits come from
            // wParam: wParam 3 on a pushed button stores pushed, checked and indeterminate
            // together.
            const LONG_PTR state = (GetState(hwnd) & BST_PUSHED) | LONG_PTR(wParam & (BST_CHECKED | BST_INDETERMINATE));
            SetState(hwnd, state);
            if ((state & BST_CHECKED) != 0 && KindOf(hwnd) == BS_AUTORADIOBUTTON)
                UncheckGroup(hwnd);
            return 0;
        }
        case BM_GETSTATE:
            return GetState(hwnd);
        case BM_SETSTATE:
            // Only the pushed bit changes; checked and indeterminate are kept.
            SetState(hwnd, wParam != 0 ? (GetState(hwnd) | BST_PUSHED) : (GetState(hwnd) & ~LONG_PTR(BST_PUSHED)));
            return 0;
        case WM_MOUSEMOVE:
            // While the left button is held after a press on this button, leaving the client area
            // shows it released and coming back shows it pushed.
            if ((wParam & MK_LBUTTON) != 0 && CWindowManager::Get().GetButtonPushed() == hwnd)
                SendMessageW(hwnd, BM_SETSTATE, InClient(hwnd, lParam) ? 1 : 0, 0);
            return 0;
        case WM_LBUTTONDOWN:
            // A disabled button ignores the press, so a later release finds no pushed bit and
            // sends nothing.
            if (IsWindowEnabled(hwnd))
            {
                SetCapture(hwnd);
                SendMessageW(hwnd, BM_SETSTATE, 1, 0);
                CWindowManager::Get().SetButtonPushed(hwnd);
            }
            return 0;
        case WM_LBUTTONUP:
        {
            // The state is read before BM_SETSTATE clears the pushed bit, because a click counts
            // only if the press left the button pushed and the release falls inside.
            const LONG_PTR state = GetState(hwnd);
            SendMessageW(hwnd, BM_SETSTATE, 0, 0);
            if ((state & BST_PUSHED) != 0 && InClient(hwnd, lParam))
            {
                switch (KindOf(hwnd))
                {
                    case BS_AUTORADIOBUTTON:
                        SendMessageW(hwnd, BM_SETCHECK, 1, 0);
                        UncheckGroup(hwnd);
                        break;
                    case BS_AUTO3STATE:
                        // An auto three-state button cycles unchecked, checked, indeterminate and
                        // back: indeterminate gives 0, checked gives 2 and unchecked gives 1.
                        SendMessageW(hwnd, BM_SETCHECK,
                                     (state & BST_INDETERMINATE) != 0 ? 0 : (state & BST_CHECKED) != 0 ? 2 : 1, 0);
                        break;
                    case BS_AUTOCHECKBOX:
                        SendMessageW(hwnd, BM_SETCHECK, (state & BST_CHECKED) != 0 ? 0 : 1, 0);
                        break;
                    default:
                        break;
                }
                CWindowManager::Get().SetButtonPushed(nullptr);
                // The parent gets the control ID in the low word and notification code 0 in the
                // high word, with the button's handle as lParam.
                SendMessageW(GetParent(hwnd), WM_COMMAND, WPARAM(LOWORD(GetWindowLongW(hwnd, GWL_ID))),
                             reinterpret_cast<LPARAM>(hwnd));
            }
            if (GetCapture() == hwnd)
                ReleaseCapture();
            return 0;
        }
        default:
            // Buttons answer 1 to the mnemonic-stripping query; every other message goes to the
            // default procedure.
            if (msg == WM_BRIX_STRIPSMNEMONICS)
                return 1;
            return DefWindowProcW(hwnd, msg, wParam, lParam);
    }
}
