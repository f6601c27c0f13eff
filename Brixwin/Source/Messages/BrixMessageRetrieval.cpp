// Retrieval: peeking and getting messages, waiting for them, and what the current message reports.

#include "Messages/BrixMessages.h"
#include "Messages/CEventManager.h"
#include "Messages/CMessageQueue.h"
#include "Threads/CHThread.h"

#include <cstring>

namespace
{
// Id 0 selects the calling thread's queue. The GetQueue answer is ignored, so a thread without a
// queue gets null.
CMessageQueue* CurrentQueue()
{
    CMessageQueue* queue = nullptr;
    CEventManager::Get().GetQueue(queue, 0);
    return queue;
}

// Minimum and maximum both 0 turn the range off. A null hwnd accepts any window, and -1 accepts
// only thread messages (null hwnd). For example, with a range of 0x100..0x109, WM_MOUSEMOVE
// (0x200) is skipped.
bool Matches(const BrixwinMessageQueueItem& item, HWND hwnd, UINT minimum, UINT maximum)
{
    if (item.message == WM_QUIT)
        return true;
    const bool filterOff = minimum == 0 && maximum == 0;
    const bool inRange = filterOff || (item.message >= minimum && item.message <= maximum);
    if (hwnd == nullptr)
        return inRange;
    if (hwnd == reinterpret_cast<HWND>(-1))
        return item.hwnd == nullptr && inRange;
    return item.hwnd == hwnd && inRange;
}

// Serves sent messages, then looks for a matching posted message. Returns with the queue locked; the
// caller unlocks it.
BOOL PeekMessageInternal(CMessageQueue& queue, LPMSG msg, HWND hwnd, UINT minimum, UINT maximum, UINT remove)
{
    // Sent messages are served before the lock is taken and before any posted message is examined.
    queue.ProcessSends();
    queue.LockQueue();
    const unsigned count = queue.GetMessageCount();
    BrixwinMessageQueueItem item;
    // The first match in queue order wins. The count is read once, under the lock.
    for (unsigned i = 0; i < count; ++i)
    {
        queue.GetQueueMessage(i, item);
        if (!Matches(item, hwnd, minimum, maximum))
            continue;
        if (msg != nullptr)
            CopyToMSG(item, *msg);
        // The current message is set even for PM_NOREMOVE, so GetMessagePos and GetMessageTime
        // report a peeked message too.
        queue.SetCurrentMessage(item);
        if ((remove & PM_REMOVE) != 0)
            queue.RemoveQueueMessage(i);
        return TRUE;
    }
    return FALSE;
}

BOOL PeekMessageAW(LPMSG msg, HWND hwnd, UINT minimum, UINT maximum, UINT remove)
{
    CMessageQueue* queue = CurrentQueue();
    if (queue == nullptr)
        return FALSE;
    const BOOL found = PeekMessageInternal(*queue, msg, hwnd, minimum, maximum, remove);
    queue->UnlockQueue();
    return found;
}

// Loops until a match is found; a new message that does not match sends it back to waiting. The
// local MSG lets the WM_QUIT test work when msg is null. With no queue, it answers FALSE at once.
BOOL GetMessageAW(LPMSG msg, HWND hwnd, UINT minimum, UINT maximum)
{
    CMessageQueue* queue = CurrentQueue();
    if (queue == nullptr)
        return FALSE;
    MSG local{};
    LPMSG out = msg != nullptr ? msg : &local;
    for (;;)
    {
        if (PeekMessageInternal(*queue, out, hwnd, minimum, maximum, PM_REMOVE))
        {
            queue->UnlockQueue();
            return out->message != WM_QUIT ? TRUE : FALSE;
        }
        // The peek returned with the queue locked, so the wait starts while it is held. The unlock
        // balances that lock before the next peek locks again.
        queue->WaitForNewMessage();
        queue->UnlockQueue();
    }
}
} // namespace

namespace Brixwin
{
BrixwinMessageQueueItem GetBrixCurrentMessage()
{
    CMessageQueue* queue = CurrentQueue();
    return queue != nullptr ? queue->GetCurrentMessage() : BrixwinMessageQueueItem{};
}

CVodirEvent GetBrixMessageEvent()
{
    CMessageQueue* queue = CurrentQueue();
    return queue != nullptr ? queue->GetCurrentMessage().event : CVodirEvent();
}
} // namespace Brixwin

extern "C"
{
    BOOL WINAPI PeekMessageA(LPMSG lpMsg, HWND hWnd, UINT wMsgFilterMin, UINT wMsgFilterMax, UINT wRemoveMsg)
    {
        return PeekMessageAW(lpMsg, hWnd, wMsgFilterMin, wMsgFilterMax, wRemoveMsg);
    }

    BOOL WINAPI PeekMessageW(LPMSG lpMsg, HWND hWnd, UINT wMsgFilterMin, UINT wMsgFilterMax, UINT wRemoveMsg)
    {
        return PeekMessageAW(lpMsg, hWnd, wMsgFilterMin, wMsgFilterMax, wRemoveMsg);
    }

    BOOL WINAPI GetMessageA(LPMSG lpMsg, HWND hWnd, UINT wMsgFilterMin, UINT wMsgFilterMax)
    {
        return GetMessageAW(lpMsg, hWnd, wMsgFilterMin, wMsgFilterMax);
    }

    BOOL WINAPI GetMessageW(LPMSG lpMsg, HWND hWnd, UINT wMsgFilterMin, UINT wMsgFilterMax)
    {
        return GetMessageAW(lpMsg, hWnd, wMsgFilterMin, wMsgFilterMax);
    }

    // FALSE on a thread unknown to CHThread, and TRUE at once without a queue. It waits until any
    // message is queued, so it returns immediately when one is already waiting.
    BOOL WINAPI WaitMessage(void)
    {
        if (CHThread::CurrentCHThread() == nullptr)
            return FALSE;
        CMessageQueue* queue = CurrentQueue();
        if (queue == nullptr)
            return TRUE;
        queue->LockQueue();
        while (queue->GetMessageCount() == 0)
            queue->WaitForNewMessage(false);
        queue->UnlockQueue();
        return TRUE;
    }

    BOOL WINAPI GetInputState(void)
    {
        CMessageQueue* queue = CurrentQueue();
        if (queue == nullptr)
            return FALSE;
        queue->LockQueue();
        const bool input = queue->HasInputMessage();
        queue->UnlockQueue();
        return input ? TRUE : FALSE;
    }

    // MAKELONG keeps 16 bits of each coordinate. x -5 and y 20 give 0x0014FFFB.
    DWORD WINAPI GetMessagePos(void)
    {
        const POINT pt = Brixwin::GetBrixCurrentMessage().pt;
        return DWORD(MAKELONG(pt.x, pt.y));
    }

    LONG WINAPI GetMessageTime(void)
    {
        return LONG(Brixwin::GetBrixCurrentMessage().time);
    }

    LPARAM WINAPI GetMessageExtraInfo(void)
    {
        CMessageQueue* queue = CurrentQueue();
        return queue != nullptr ? queue->GetExtraInfo() : 0;
    }

    // Answers whatever the queue's SetExtraInfo answers, and 0 without a queue.
    LPARAM WINAPI SetMessageExtraInfo(LPARAM lParam)
    {
        CMessageQueue* queue = CurrentQueue();
        return queue != nullptr ? queue->SetExtraInfo(lParam) : 0;
    }
}
