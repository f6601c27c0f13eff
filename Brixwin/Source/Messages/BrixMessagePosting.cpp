// Posting: the one posting path with its hooks, thread messages, messages with data and flushing.

#include "Device/Vodir3DImGUI.h"
#include "Messages/BrixMessages.h"
#include "Messages/CEventManager.h"
#include "Messages/CMessageQueue.h"
#include "Windows/CHWindow.h"
#include "Windows/CWindowManager.h"

namespace
{
// Queues a message with no window, so only a null window filter or the -1 filter finds it. FALSE
// when the thread has no queue.
BOOL PostToThread(DWORD threadID, UINT message, WPARAM wParam, LPARAM lParam)
{
    CMessageQueue* queue = nullptr;
    if (!CEventManager::Get().GetQueue(queue, threadID) || queue == nullptr)
        return FALSE;
    queue->AddMessage(false, nullptr, message, wParam, lParam);
    return TRUE;
}

// WM_MOUSELEAVE lies outside the WM_MOUSEFIRST..WM_MOUSELAST range, so it is added by hand.
bool IsMouseMessage(UINT message)
{
    return (message >= WM_MOUSEFIRST && message <= WM_MOUSELAST) || message == WM_MOUSELEAVE;
}

bool IsKeyMessage(UINT message)
{
    return message == WM_KEYDOWN || message == WM_KEYUP || message == WM_SYSKEYDOWN || message == WM_SYSKEYUP;
}

// Keys, characters, input-method text, the mouse in and outside the client area, touches and raw input: what
// the debug GUI keeps from the game while it holds the input.
bool IsInputMessage(UINT message)
{
    return message == WM_INPUT || (message >= WM_KEYFIRST && message <= WM_KEYLAST) ||
           (message >= WM_IME_STARTCOMPOSITION && message <= WM_IME_COMPOSITION) ||
           (message >= WM_NCMOUSEMOVE && message <= WM_NCXBUTTONDBLCLK) || IsMouseMessage(message) ||
           message == WM_TOUCH;
}

// A client point of the window in screen coordinates.
POINT ClientToScreenPoint(HWND hwnd, LPARAM lParam)
{
    // lParam packs client x in the low word and y in the high word. The int16_t casts keep
    // negative positions, so a low word of 0xFFFB gives x = -5 rather than 65531.
    BrixPoint point{float(int16_t(LOWORD(lParam))), float(int16_t(HIWORD(lParam)))};
    if (CHWindow* window = CWindowManager::RetainWindow(hwnd))
    {
        const BrixPoint client = window->GetClientOffset();
        // Adding the client offset makes the point window-relative; converting to a null target
        // then gives screen coordinates. When the window is gone, the raw client point is
        // returned.
        point = CHWindow::ConvertPoint(BrixPoint{point.x + client.x, point.y + client.y}, window, nullptr);
        window->Release();
    }
    return POINT{LONG(point.x), LONG(point.y)};
}
} // namespace

namespace Brixwin
{
namespace
{
// The order matters. The debug-GUI block drops input first, before any hook sees it. A null window
// posts straight to the calling thread with no hooks. HWND_BROADCAST recurses per window. Only
// after that do the hooks run and the owner thread's queue take the message. An attached event is
// copied into the queue; otherwise flags is.
long PostBrixMessageInternal(HWND hwnd, UINT message, WPARAM wParam, LPARAM lParam, const CVodirEvent* event,
                             DWORD flags)
{
    if (Vodir3DImGUI::sBlockGameInput && IsInputMessage(message))
        return 0;
    if (hwnd == nullptr)
        return PostToThread(GetCurrentThreadId(), message, wParam, lParam);
    if (hwnd == HWND_BROADCAST)
    {
        long result = 0;
        // The broadcast stops at the first window that drops the message and answers 0. With three
        // windows and the second dropping, the third never gets it.
        for (HWND window : CWindowManager::GetWindowList())
            if ((result = PostBrixMessageInternal(window, message, wParam, lParam, event, flags)) == 0)
                break;
        return result;
    }
    if (!PostHooksAllow(hwnd, message, wParam, lParam, event))
        return 0;
    CHWindow* window = CWindowManager::RetainWindow(hwnd);
    if (window == nullptr)
        return 0;
    // The thread id is read before Release; the window pointer is not touched afterwards. A window
    // with no owning thread (id 0) is dropped rather than sent to the caller's queue.
    const DWORD threadID = window->GetThreadID();
    window->Release();
    CMessageQueue* queue = nullptr;
    if (threadID == 0 || !CEventManager::Get().GetQueue(queue, threadID) || queue == nullptr)
        return 0;
    if (event != nullptr)
        queue->AddMessage(false, hwnd, message, wParam, lParam, *event);
    else
        queue->AddMessage(false, hwnd, message, wParam, lParam, flags);
    return 1;
}
} // namespace

// The hooks run in a fixed order: mouse, low-level keyboard, then get-message. The first hook that
// answers nonzero drops the message, and the hooks after it never run.
bool PostHooksAllow(HWND hwnd, UINT message, WPARAM wParam, LPARAM lParam, const CVodirEvent* event)
{
    CEventManager& manager = CEventManager::Get();
    if (IsMouseMessage(message) && manager.IsHookActive(WH_MOUSE))
    {
        MOUSEHOOKSTRUCTEX info{};
        // The hit-test code is always HTCLIENT, and mouseData is taken from wParam as it stands.
        info.base.pt = ClientToScreenPoint(hwnd, lParam);
        info.base.hwnd = hwnd;
        info.base.wHitTestCode = HTCLIENT;
        info.base.dwExtraInfo = reinterpret_cast<ULONG_PTR>(event);
        info.mouseData = DWORD(wParam);
        if (manager.InvokeHook(WH_MOUSE, HC_ACTION, message, reinterpret_cast<LPARAM>(&info)) != 0)
            return false;
    }
    if (IsKeyMessage(message) && manager.IsHookActive(WH_KEYBOARD_LL))
    {
        // A keystroke's lParam holds the scan code in bits 16-23, extended in bit 24, Alt in bit
        // 29 and the previous key state in bit 30. For example, 0x011C0001 gives scanCode 0x11C
        // with LLKHF_EXTENDED set. Bit 30 is passed on as 0x40.
        const auto bits = uint32_t(lParam);
        const bool extended = (bits & (1u << 24)) != 0;
        KBDLLHOOKSTRUCT info{};
        info.vkCode = DWORD(wParam);
        info.scanCode = ((bits >> 16) & 0xFF) + (extended ? 0x100 : 0);
        info.flags = (extended ? LLKHF_EXTENDED : 0) | ((bits & (1u << 29)) != 0 ? LLKHF_ALTDOWN : 0) |
                     ((bits & (1u << 30)) != 0 ? 0x40 : 0) |
                     (message == WM_KEYUP || message == WM_SYSKEYUP ? LLKHF_UP : 0);
        info.time = 0;
        // time is always 0, and dwExtraInfo carries the target window rather than input extra
        // info.
        info.dwExtraInfo = reinterpret_cast<ULONG_PTR>(hwnd);
        if (manager.InvokeHook(WH_KEYBOARD_LL, HC_ACTION, message, reinterpret_cast<LPARAM>(&info)) != 0)
            return false;
    }
    if (manager.IsHookActive(WH_GETMESSAGE))
    {
        // The get-message hook sees the message with time 0 and point (0,0), and it gets wParam 0.
        MSG msg{hwnd, message, wParam, lParam, 0, POINT{0, 0}};
        if (manager.InvokeHook(WH_GETMESSAGE, HC_ACTION, 0, reinterpret_cast<LPARAM>(&msg)) != 0)
            return false;
    }
    return true;
}

long PostBrixMessage(HWND hwnd, UINT message, WPARAM wParam, LPARAM lParam, DWORD flags)
{
    return PostBrixMessageInternal(hwnd, message, wParam, lParam, nullptr, flags);
}

long PostBrixMessage(HWND hwnd, UINT message, WPARAM wParam, LPARAM lParam, const CVodirEvent& event, DWORD flags)
{
    return PostBrixMessageInternal(hwnd, message, wParam, lParam, &event, flags);
}

// Unlike PostBrixMessage, a null window is dropped here, not posted to the thread. The hooks and
// the debug-GUI block are not applied. A broadcast gives each non-desktop window its own copy of
// data and always answers 0. A window without a procedure is dropped. Otherwise the answer is the
// queue's AddMessage result.
long PostBrixMessageWithData(HWND hwnd, UINT message, WPARAM wParam, std::vector<uint8_t> data)
{
    if (hwnd == nullptr)
        return 0;
    if (hwnd == HWND_BROADCAST)
    {
        for (HWND window : CWindowManager::GetWindowList())
            if (!IsBrixDesktopWindow(window))
                PostBrixMessageWithData(window, message, wParam, data);
        return 0;
    }
    CHWindow* window = CWindowManager::RetainWindow(hwnd);
    if (window == nullptr)
        return 0;
    const DWORD threadID = window->GetThreadID();
    const bool hasProcedure = window->GetWindowProcedure() != nullptr;
    window->Release();
    CMessageQueue* queue = nullptr;
    if (!hasProcedure || threadID == 0 || !CEventManager::Get().GetQueue(queue, threadID) || queue == nullptr)
        return 0;
    return queue->AddMessage(hwnd, message, wParam, std::move(data));
}

// Nothing happens when the window, its owning thread or that thread's queue is missing.
void FlushBrixMessages(HWND hwnd)
{
    CHWindow* window = CWindowManager::RetainWindow(hwnd);
    if (window == nullptr)
        return;
    const DWORD threadID = window->GetThreadID();
    window->Release();
    CMessageQueue* queue = nullptr;
    if (threadID != 0 && CEventManager::Get().GetQueue(queue, threadID) && queue != nullptr)
        queue->RemoveWindowMessages(hwnd);
}
} // namespace Brixwin

extern "C"
{
    // The A and W forms post the same message; nothing about the width is recorded here.
    BOOL WINAPI PostMessageA(HWND hWnd, UINT Msg, WPARAM wParam, LPARAM lParam)
    {
        return Brixwin::PostBrixMessage(hWnd, Msg, wParam, lParam) != 0 ? TRUE : FALSE;
    }

    BOOL WINAPI PostMessageW(HWND hWnd, UINT Msg, WPARAM wParam, LPARAM lParam)
    {
        return Brixwin::PostBrixMessage(hWnd, Msg, wParam, lParam) != 0 ? TRUE : FALSE;
    }

    BOOL WINAPI PostThreadMessageA(DWORD idThread, UINT Msg, WPARAM wParam, LPARAM lParam)
    {
        return PostToThread(idThread, Msg, wParam, lParam);
    }

    BOOL WINAPI PostThreadMessageW(DWORD idThread, UINT Msg, WPARAM wParam, LPARAM lParam)
    {
        return PostToThread(idThread, Msg, wParam, lParam);
    }

    // Matches lets WM_QUIT through every filter, so the next GetMessage on this thread takes it
    // whatever window or range it asks for.
    void WINAPI PostQuitMessage(int nExitCode)
    {
        PostToThread(GetCurrentThreadId(), WM_QUIT, WPARAM(nExitCode), 0);
    }
}
