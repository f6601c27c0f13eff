/*
 * Holds one thread's message queue, with a deque of posted messages and a deque of messages sent
 * by other threads. Both deques, the current message and the post counter are guarded by one
 * NMutex. Posting pushes an item under the lock, bumps mPostSerial and wakes waiters through a
 * condition variable. The event and byte-carrying variants also signal a named Win32 event. The
 * reader locks the queue with LockQueue, indexes and removes posted items, and sleeps in
 * WaitForNewMessage. Sent items are drained on the owning thread by ProcessSends or abandoned by
 * ClearSends.
 */
#include "Messages/CMessageQueue.h"

#include "Messages/BrixMessages.h"
#include "Windows/CWindowManager.h"

#include "Input/CVodirMouse.h"

#include <NRunLoop.h>

#include <algorithm>
#include <cstdio>
#include <utility>

CMessageQueue::CMessageQueue(DWORD threadID) : mThreadID(threadID)
{
    char name[32];
    std::snprintf(name, sizeof name, "MessageArrived-thread%u", unsigned(threadID));
    // An auto-reset event, initially unsignalled, named per thread id. Thread 1234, for example,
    // gives "MessageArrived-thread1234".
    mMessageReceived = CreateEventA(nullptr, FALSE, FALSE, name);
}

CMessageQueue::~CMessageQueue()
{
    CloseHandle(mMessageReceived);
}

bool CMessageQueue::GetQueueMessage(unsigned index, BrixwinMessageQueueItem& out) const
{
    if (index >= mPosted.size())
        return false;
    out = mPosted[index];
    return true;
}

void CMessageQueue::RemoveQueueMessage(unsigned index)
{
    // An index past the end is ignored.
    if (index < mPosted.size())
        mPosted.erase(mPosted.begin() + index);
}

bool CMessageQueue::HasInputMessage() const
{
    return std::any_of(mPosted.begin(), mPosted.end(),
                       [](const BrixwinMessageQueueItem& item)
                       {
                           const UINT m = item.message;
                           // WM_MOUSEMOVE (0x200) lies below WM_LBUTTONDOWN (0x201), so mouse
                           // movement does not count as input here, and neither does the wheel.
                           const bool button = m >= WM_LBUTTONDOWN && m <= WM_MOUSELAST && m != WM_MOUSEWHEEL;
                           const bool key = m == WM_KEYDOWN || m == WM_KEYUP || m == WM_SYSKEYDOWN ||
                                            m == WM_SYSKEYUP;
                           return button || key;
                       });
}

void CMessageQueue::RemoveWindowMessages(HWND hwnd)
{
    StNMutex lock(mLock);
    std::erase_if(mPosted, [hwnd](const BrixwinMessageQueueItem& item) { return item.hwnd == hwnd; });
}

void CMessageQueue::WaitForNewMessage(bool wakeForSends)
{
    // Compares a post count rather than the deque's size, so a post that another reader has
    // already taken still ends the wait, and spurious wakeups are re-checked.
    const uint64_t serial = mPostSerial;
    mChanged.wait(mLock, [&] { return mPostSerial != serial || (wakeForSends && !mSent.empty()); });
}

void CMessageQueue::AddMessage(bool front, HWND hwnd, UINT message, WPARAM wParam, LPARAM lParam, DWORD)
{
    // An empty event is not valid, so the other overload stamps the message with the tick count
    // and the current mouse position.
    AddMessage(front, hwnd, message, wParam, lParam, CVodirEvent());
}

void CMessageQueue::AddMessage(bool front, HWND hwnd, UINT message, WPARAM wParam, LPARAM lParam,
                               const CVodirEvent& event)
{
    BrixwinMessageQueueItem item;
    item.hwnd = hwnd;
    item.message = message;
    item.wParam = wParam;
    item.lParam = lParam;
    // Dividing by 0.001 multiplies the event time by 1000, reduced modulo 0xFFFFFFFF to fit a
    // DWORD; a time of 12.5 gives 12500.
    item.time = event.IsValid() ? DWORD(uint64_t(event.GetTime() / 0.001) % 0xFFFFFFFFull) : GetTickCount();
    const NPointT<float> location =
        event.IsClass(kKEventClassMouse) ? event.GetMouseLocation() : CVodirMouse::GetOffsetPosition();
    // The framework's float point is converted to Win32 pixels before it is truncated to LONG.
    const BrixPoint point = CWindowManager::ToWin32(BrixPoint{location.x, location.y});
    item.pt = POINT{LONG(point.x), LONG(point.y)};
    item.event = event;
    {
        StNMutex lock(mLock);
        if (front)
            mPosted.push_front(std::move(item));
        else
            mPosted.push_back(std::move(item));
        ++mPostSerial;
    }
    // Waiters are woken only after the lock is released, so they can take it at once.
    mChanged.notify_one();
    SetEvent(mMessageReceived);
}

void CMessageQueue::AddMessage(bool front, const MSG& msg)
{
    BrixwinMessageQueueItem item;
    item.hwnd = msg.hwnd;
    item.message = msg.message;
    item.wParam = msg.wParam;
    item.lParam = msg.lParam;
    // The message keeps its own time and point instead of being stamped.
    item.time = msg.time;
    item.pt = msg.pt;
    {
        StNMutex lock(mLock);
        if (front)
            mPosted.push_front(item);
        else
            mPosted.push_back(item);
        ++mPostSerial;
    }
    mChanged.notify_one();
}

BOOL CMessageQueue::AddMessage(HWND hwnd, UINT message, WPARAM wParam, std::vector<uint8_t> data)
{
    BrixwinSendMessageQueueItem item;
    item.hwnd = hwnd;
    item.message = message;
    item.wParam = wParam;
    item.time = GetTickCount();
    const NPointT<float> mouse = CVodirMouse::GetOffsetPosition();
    item.pt = POINT{LONG(mouse.x), LONG(mouse.y)};
    item.unicode = true;
    item.force = true;
    item.payload = std::move(data);
    {
        StNMutex lock(mLock);
        mSent.push_back(std::move(item));
        // The bytes do not move once queued (deque elements are stable), so lParam can point at them.
        mSent.back().lParam = mSent.back().payload.empty() ? 0 : LPARAM(mSent.back().payload.data());
    }
    mChanged.notify_one();
    // Answers SetEvent's result, so a failure to signal is reported as FALSE.
    return SetEvent(mMessageReceived);
}

// No time or point is stamped on a send, and the Win32 event is not signalled; front lets the send
// jump ahead of those already waiting.
void CMessageQueue::SendMessageA(bool front, HWND hwnd, UINT message, WPARAM wParam, LPARAM lParam,
                                 BrixwinSendCallback callback, uint64_t callbackData, bool unicode,
                                 bool force, BrixwinSendCallback cancel)
{
    BrixwinSendMessageQueueItem item;
    item.hwnd = hwnd;
    item.message = message;
    item.wParam = wParam;
    item.lParam = lParam;
    item.callback = callback;
    item.callbackData = callbackData;
    item.unicode = unicode;
    item.force = force;
    item.cancel = cancel;
    {
        StNMutex lock(mLock);
        if (front)
            mSent.push_front(std::move(item));
        else
            mSent.push_back(std::move(item));
    }
    mChanged.notify_one();
}

bool CMessageQueue::TakeFrontSend(BrixwinSendMessageQueueItem& out)
{
    // Takes one item at a time under the lock, so each delivery runs unlocked and may post or send
    // to this same queue.
    StNMutex lock(mLock);
    if (mSent.empty())
        return false;
    out = std::move(mSent.front());
    mSent.pop_front();
    return true;
}

size_t CMessageQueue::ProcessSends()
{
    // The main thread may share its thread id, and so this queue, with the WinMain thread; what waits
    // here is for the WinMain thread.
    if (NRunLoop::GetMain()->IsCurrent())
        return 0;
    size_t served = 0;
    BrixwinSendMessageQueueItem item;
    while (TakeFrontSend(item))
    {
        Brixwin::DeliverSentMessage(item);
        // The bytes that lParam pointed at are dropped once the message is delivered.
        item.payload.clear();
        ++served;
    }
    return served;
}

void CMessageQueue::ClearSends()
{
    BrixwinSendMessageQueueItem item;
    while (TakeFrontSend(item))
    {
        item.payload.clear();
        if (item.cancel != nullptr)
            item.cancel(item.hwnd, item.message, item.callbackData, 0);
    }
}

size_t CMessageQueue::GetSendCountForTesting()
{
    StNMutex lock(mLock);
    return mSent.size();
}

BrixwinMessageQueueItem CMessageQueue::GetCurrentMessage()
{
    StNMutex lock(mLock);
    return mCurrent;
}

void CMessageQueue::SetCurrentMessage(const BrixwinMessageQueueItem& item)
{
    StNMutex lock(mLock);
    mCurrent = item;
}

LPARAM CMessageQueue::SetExtraInfo(LPARAM value)
{
    // Answers the previous value; this takes no lock.
    return std::exchange(mExtraInfo, value);
}
