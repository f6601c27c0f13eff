// Dispatching and translating messages, and the message functions that do nothing here.

#include "Input/BrixInput.h"
#include "Messages/BrixMessages.h"
#include "Messages/CEventManager.h"
#include "Messages/CMessageQueue.h"
#include "Registry/CBrixRegistryAccessors.h"
#include "Windows/CHWindow.h"
#include "Windows/CWindowManager.h"
#include "Windows/CWindowProcedure.h"

#include <atomic>

namespace
{
// Counts calls to SendInput, which inserts no input; it is atomic so calls from several threads at
// once each count.
std::atomic<unsigned> sSendInputCalls{0};

// Keys that never yield a WM_CHAR: Caps Lock, the VK_PRIOR..VK_DOWN run (Page Up, Page Down, End,
// Home and the arrows), Delete, both Windows keys, F1 to F24, Num Lock and the
// VK_LSHIFT..VK_RCONTROL run (left and right Shift and Control).
bool GivesNoCharacter(UINT key)
{
    return key == VK_CAPITAL || (key >= VK_PRIOR && key <= VK_DOWN) || key == VK_DELETE || key == VK_LWIN ||
           key == VK_RWIN || (key >= VK_F1 && key <= VK_F24) || key == VK_NUMLOCK ||
           (key >= VK_LSHIFT && key <= VK_RCONTROL);
}
} // namespace

namespace Brixwin
{
// A null message answers 0. A WM_TIMER with a timer procedure in lParam calls that procedure
// directly, with GetTickCount as the time, and never reaches the window. Any other message goes to
// the window's procedure through CallWindowProcW or CallWindowProcA, as the caller's width asks.
LRESULT DispatchMessageAW(const MSG* msg, bool unicode)
{
    if (msg == nullptr)
        return 0;
    if (msg->message == WM_TIMER && msg->lParam != 0)
    {
        // A timer procedure: it gets the message in place of the window procedure.
        reinterpret_cast<TIMERPROC>(msg->lParam)(msg->hwnd, WM_TIMER, msg->wParam, GetTickCount());
        return 0;
    }
    // The window stays retained across the procedure call. Every path after a successful retain
    // reaches the Release below.
    CHWindow* window = CWindowManager::RetainWindow(msg->hwnd);
    if (window == nullptr)
        return 0;
    LRESULT result = 0;
    CWindowProcedure* procedure = window->GetWindowProcedure();
    // A window being destroyed, one pending destruction, or one without a procedure gets nothing,
    // and the dispatch answers 0.
    if (!window->IsBeingDestroyed() && !window->IsPendingDestruction() && procedure != nullptr)
        result = unicode ? CallWindowProcW(procedure->AsWndProc(), msg->hwnd, msg->message, msg->wParam, msg->lParam)
                         : CallWindowProcA(procedure->AsWndProc(), msg->hwnd, msg->message, msg->wParam, msg->lParam);
    window->Release();
    return result;
}
} // namespace Brixwin

extern "C"
{
    LRESULT WINAPI DispatchMessageA(const MSG* lpMsg)
    {
        return Brixwin::DispatchMessageAW(lpMsg, false);
    }

    LRESULT WINAPI DispatchMessageW(const MSG* lpMsg)
    {
        return Brixwin::DispatchMessageAW(lpMsg, true);
    }

    BOOL WINAPI TranslateMessage(const MSG* lpMsg)
    {
        if (lpMsg == nullptr)
            return FALSE;
        const UINT message = lpMsg->message;
        if (message != WM_KEYDOWN && message != WM_KEYUP && message != WM_SYSKEYDOWN && message != WM_SYSKEYUP)
            return FALSE;
        const UINT key = UINT(lpMsg->wParam);
        // Framework key messages carry bit 25; their characters come as WM_CHAR from text input, except
        // for these four keys.
        const bool framework = (uint32_t(lpMsg->lParam) & (1u << 25)) != 0;
        // For Backspace, Tab, Return and Escape, the virtual-key code equals the character code,
        // so the key itself is posted as the character (VK_RETURN 0x0D gives WM_CHAR 0x0D).
        // Key-ups and every other framework key only answer TRUE.
        if (framework)
        {
            if (message == WM_KEYDOWN &&
                (key == VK_BACK || key == VK_TAB || key == VK_RETURN || key == VK_ESCAPE))
                Brixwin::PostBrixMessage(lpMsg->hwnd, WM_CHAR, key, lpMsg->lParam);
            return TRUE;
        }
        // From here on, only native key-downs produce a character; a key-up answers TRUE with
        // nothing posted.
        if (message != WM_KEYDOWN && message != WM_SYSKEYDOWN)
            return TRUE;
        if (GivesNoCharacter(key))
            return TRUE;
        // With the Command key remapped to Control, a held Command key gives no character.
        if ((GetKeyState(VK_LWIN) != 0 || GetKeyState(VK_RWIN) != 0) &&
            GetBrixRegistryBoolean("Software\\Brixwin\\Config", "RemapCommandToControl", HKEY_CURRENT_USER))
            return TRUE;
        // The character of the key in the current layout: Shift and Caps Lock give upper case.
        BYTE state[256] = {};
        // The synthetic state holds only Shift's down bit and Caps Lock's toggle bit, so ToAscii
        // never sees Control or Alt.
        if (GetKeyState(VK_SHIFT) != 0)
            state[VK_LSHIFT] = 0x80;
        if ((GetKeyState(VK_CAPITAL) & 1) != 0)
            state[VK_CAPITAL] = 1;
        WORD character = 0;
        MSG charMessage = *lpMsg;
        charMessage.message = WM_CHAR;
        // Only a result of exactly one character is used. A result of 0 or 2 still queues the
        // WM_CHAR, but with wParam 0.
        charMessage.wParam = ToAscii(key, 0, state, &character, 0) == 1 ? WPARAM(character) : 0;
        CMessageQueue* queue = nullptr;
        // Id 0 selects the calling thread's queue, not the queue of the window's owner. The
        // WM_CHAR keeps the key message's hwnd, lParam, time and point.
        if (CEventManager::Get().GetQueue(queue, 0) && queue != nullptr)
            queue->AddMessage(true, charMessage);
        return TRUE;
    }

    // Accelerators are never translated; 0 is the Win32 answer for a message that was not
    // translated.
    int WINAPI TranslateAcceleratorA(HWND, HANDLE, LPMSG)
    {
        return 0;
    }

    int WINAPI TranslateAcceleratorW(HWND, HANDLE, LPMSG)
    {
        return 0;
    }

    BOOL WINAPI TranslateMDISysAccel(HWND, LPMSG)
    {
        return FALSE;
    }

    // Answers 0 events inserted; only the counter changes.
    UINT WINAPI SendInput(UINT, void*, int)
    {
        sSendInputCalls.fetch_add(1);
        return 0;
    }

    void WINAPI mouse_event(DWORD, DWORD, DWORD, DWORD, ULONG_PTR) {}

    // Always answers WAIT_FAILED, without waiting.
    DWORD WINAPI WaitForInputIdle(HANDLE, DWORD)
    {
        return WAIT_FAILED;
    }
}
