// Sending: synchronous sends that wait on the owning thread, sends with completion callbacks, and the
// delivery of sends queued for this thread.

#include "Messages/BrixMessages.h"
#include "Messages/CEventManager.h"
#include "Messages/CMessageQueue.h"
#include "Threads/CHThread.h"
#include "Windows/CHWindow.h"
#include "Windows/CWindowManager.h"
#include "Windows/CWindowProcedure.h"

#include <NRunLoop.h>
#include <NSemaphore.h>

#include <atomic>

namespace
{
// What a blocked sender waits on; lives on its stack until the semaphore is signalled.
struct SendWait
{
    // Signalled once, by CompleteSend. result is atomic because the serving thread writes it and
    // the waiting thread reads it.
    NSemaphore done;
    std::atomic<LRESULT> result{0};
};

// Serves as both the result callback and the cancel callback, so an abandoned send leaves result
// 0. data is the SendWait's address carried through uint64_t.
void CompleteSend(HWND, UINT, uint64_t data, LRESULT result)
{
    auto* wait = reinterpret_cast<SendWait*>(data);
    wait->result = result;
    wait->done.Signal();
}

bool IsGoing(CHWindow* window)
{
    return window->IsBeingDestroyed() || window->IsPendingDestruction();
}

LRESULT CallProcedure(CWindowProcedure* procedure, HWND hwnd, UINT message, WPARAM wParam, LPARAM lParam,
                      bool unicode)
{
    return unicode ? CallWindowProcW(procedure->AsWndProc(), hwnd, message, wParam, lParam)
                   : CallWindowProcA(procedure->AsWndProc(), hwnd, message, wParam, lParam);
}
} // namespace

namespace Brixwin
{
// A broadcast sends to each non-desktop window in turn, waits for each one, and answers 0.
// Otherwise the send goes through SendBrixMessageCallbackAW with CompleteSend for both callbacks,
// and the thread waits only when that call accepted the message. When the procedure ran on this
// thread, CompleteSend has already signalled. A window with no procedure is not accepted, so the
// answer is 0 with no wait.
LRESULT SendBrixMessageAW(HWND hwnd, UINT message, WPARAM wParam, LPARAM lParam, bool unicode, bool force)
{
    if (hwnd == nullptr)
        return 0;
    if (hwnd == HWND_BROADCAST)
    {
        for (HWND window : CWindowManager::GetWindowList())
            if (!IsBrixDesktopWindow(window))
                SendBrixMessageAW(window, message, wParam, lParam, unicode, force);
        return 0;
    }
    CHWindow* window = CWindowManager::RetainWindow(hwnd);
    if (window == nullptr)
        return 0;
    LRESULT result = 0;
    if (force || !IsGoing(window))
    {
        SendWait wait;
        if (SendBrixMessageCallbackAW(hwnd, message, wParam, lParam, CompleteSend, uint64_t(&wait), unicode, force,
                                      CompleteSend) != 0)
        {
            EventCallWait(&wait.done).Wait();
            result = wait.result.load();
        }
    }
    window->Release();
    return result;
}

// A broadcast answers 1 only when every non-desktop window accepted the message. Each window gets
// the same callbackData.
long SendBrixMessageCallbackAW(HWND hwnd, UINT message, WPARAM wParam, LPARAM lParam,
                               BrixwinSendCallback callback, uint64_t callbackData, bool unicode, bool force,
                               BrixwinSendCallback cancel)
{
    if (hwnd == nullptr)
        return 0;
    if (hwnd == HWND_BROADCAST)
    {
        long all = 1;
        for (HWND window : CWindowManager::GetWindowList())
            if (!IsBrixDesktopWindow(window) &&
                SendBrixMessageCallbackAW(window, message, wParam, lParam, callback, callbackData, unicode, force,
                                          cancel) == 0)
                all = 0;
        return all;
    }
    CHWindow* window = CWindowManager::RetainWindow(hwnd);
    if (window == nullptr)
        return 0;
    long result = 0;
    CWindowProcedure* procedure = window->GetWindowProcedure();
    const DWORD owner = window->GetThreadID();
    // A window that is going, with no force, calls only the cancel callback, with 0, and answers
    // 0. A window without a procedure gets nothing and calls neither callback.
    if (!force && IsGoing(window))
    {
        if (cancel != nullptr)
            cancel(hwnd, message, callbackData, 0);
    }
    else if (procedure == nullptr)
    {
    }
    else if (owner == GetCurrentThreadId() && !NRunLoop::GetMain()->IsCurrent())
    {
        // The main thread never runs a window procedure, even when its id is the owner's.
        const LRESULT answer = CallProcedure(procedure, hwnd, message, wParam, lParam, unicode);
        // On the owner's own thread, the callback runs before this call returns 1.
        if (callback != nullptr)
            callback(hwnd, message, callbackData, answer);
        result = 1;
    }
    else
    {
        // A window without an owning thread has no queue to send to (0 would be the caller's own).
        CMessageQueue* queue = nullptr;
        // Here 1 means queued, not answered. The owner thread's DeliverSentMessage later calls
        // either callback or cancel.
        if (owner != 0 && CEventManager::Get().GetQueue(queue, owner) && queue != nullptr)
        {
            queue->SendMessageA(false, hwnd, message, wParam, lParam, callback, callbackData, unicode, force,
                                cancel);
            result = 1;
        }
    }
    window->Release();
    return result;
}

// A missing window counts as having no procedure and takes the cancel path. Release runs only when
// the retain succeeded.
void DeliverSentMessage(BrixwinSendMessageQueueItem& item)
{
    CHWindow* window = CWindowManager::RetainWindow(item.hwnd);
    CWindowProcedure* procedure = window != nullptr ? window->GetWindowProcedure() : nullptr;
    if (procedure == nullptr || (!item.force && IsGoing(window)))
    {
        // Undeliverable: the sender is released with 0.
        if (item.cancel != nullptr)
            item.cancel(item.hwnd, item.message, item.callbackData, 0);
    }
    else
    {
        const LRESULT answer = CallProcedure(procedure, item.hwnd, item.message, item.wParam, item.lParam,
                                             item.unicode);
        if (item.callback != nullptr)
            item.callback(item.hwnd, item.message, item.callbackData, answer);
    }
    if (window != nullptr)
        window->Release();
}
} // namespace Brixwin

extern "C"
{
    LRESULT WINAPI SendMessageA(HWND hWnd, UINT Msg, WPARAM wParam, LPARAM lParam)
    {
        return Brixwin::SendBrixMessageAW(hWnd, Msg, wParam, lParam, false, false);
    }

    LRESULT WINAPI SendMessageW(HWND hWnd, UINT Msg, WPARAM wParam, LPARAM lParam)
    {
        return Brixwin::SendBrixMessageAW(hWnd, Msg, wParam, lParam, true, false);
    }

    // The flags and the time-out are not used: the send always waits for its result.
    LRESULT WINAPI SendMessageTimeoutA(HWND hWnd, UINT Msg, WPARAM wParam, LPARAM lParam, UINT, UINT,
                                       PDWORD_PTR lpdwResult)
    {
        // target is decided before the send. An existing window answers 1 even when the send gave
        // 0, for example while it is being destroyed, and *lpdwResult is then 0.
        const bool target = hWnd == HWND_BROADCAST || CWindowManager::IsWindow(hWnd);
        const LRESULT result = Brixwin::SendBrixMessageAW(hWnd, Msg, wParam, lParam, false, false);
        if (lpdwResult != nullptr)
            *lpdwResult = DWORD_PTR(result);
        return target ? 1 : 0;
    }

    LRESULT WINAPI SendMessageTimeoutW(HWND hWnd, UINT Msg, WPARAM wParam, LPARAM lParam, UINT, UINT,
                                       PDWORD_PTR lpdwResult)
    {
        const bool target = hWnd == HWND_BROADCAST || CWindowManager::IsWindow(hWnd);
        const LRESULT result = Brixwin::SendBrixMessageAW(hWnd, Msg, wParam, lParam, true, false);
        if (lpdwResult != nullptr)
            *lpdwResult = DWORD_PTR(result);
        return target ? 1 : 0;
    }

    // No cancel callback is passed, so an abandoned message calls nothing. dwData becomes
    // callbackData.
    BOOL WINAPI SendMessageCallbackA(HWND hWnd, UINT Msg, WPARAM wParam, LPARAM lParam,
                                     SENDASYNCPROC lpResultCallBack, ULONG_PTR dwData)
    {
        return Brixwin::SendBrixMessageCallbackAW(hWnd, Msg, wParam, lParam,
                                                  reinterpret_cast<BrixwinSendCallback>(lpResultCallBack),
                                                  dwData, false, false, nullptr) != 0
                   ? TRUE
                   : FALSE;
    }

    BOOL WINAPI SendMessageCallbackW(HWND hWnd, UINT Msg, WPARAM wParam, LPARAM lParam,
                                     SENDASYNCPROC lpResultCallBack, ULONG_PTR dwData)
    {
        return Brixwin::SendBrixMessageCallbackAW(hWnd, Msg, wParam, lParam,
                                                  reinterpret_cast<BrixwinSendCallback>(lpResultCallBack),
                                                  dwData, true, false, nullptr) != 0
                   ? TRUE
                   : FALSE;
    }
}
