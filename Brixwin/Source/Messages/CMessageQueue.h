#pragma once

#include <windows.h>

#include "Events/CVodirEvent.h"

#include <NMutex.h>

#include <condition_variable>
#include <cstddef>
#include <cstdint>
#include <deque>
#include <vector>

class CHEvent;

// One posted message: the MSG fields, then the framework event that produced the message (empty for other
// messages).
struct BrixwinMessageQueueItem
{
    HWND hwnd = nullptr;
    UINT message = 0;
    WPARAM wParam = 0;
    LPARAM lParam = 0;
    DWORD time = 0;
    POINT pt{0, 0};
    CVodirEvent event;
};

inline void CopyToMSG(const BrixwinMessageQueueItem& item, MSG& msg)
{
    msg = MSG{item.hwnd, item.message, item.wParam, item.lParam, item.time, item.pt};
}

// Called with the window procedure's result once a sent message is handled (or with 0 when it is abandoned).
using BrixwinSendCallback = void (*)(HWND hwnd, UINT message, uint64_t callbackData, LRESULT result);

// One message another thread sent to this queue's thread and may be waiting for.
struct BrixwinSendMessageQueueItem
{
    HWND hwnd = nullptr;
    UINT message = 0;
    WPARAM wParam = 0;
    LPARAM lParam = 0;
    DWORD time = 0;
    POINT pt{0, 0};
    BrixwinSendCallback callback = nullptr;
    uint64_t callbackData = 0;
    bool unicode = false;
    bool force = false;
    BrixwinSendCallback cancel = nullptr;
    std::vector<uint8_t> payload; // lParam points into it when not empty
};

// A thread's message queue: posted messages in arrival order (with a way to jump the line), messages sent by
// other threads (served before anything is retrieved), the current message and the extra-info value.
// Queues are made by CEventManager::GetQueue and live until the process ends.
class CMessageQueue
{
  public:
    explicit CMessageQueue(DWORD threadID);
    ~CMessageQueue();
    CMessageQueue(const CMessageQueue&) = delete;
    CMessageQueue& operator=(const CMessageQueue&) = delete;

    void LockQueue() { mLock.Lock(); }
    void UnlockQueue() { mLock.Unlock(); }

    // The caller holds the queue lock for these three.
    unsigned GetMessageCount() const { return unsigned(mPosted.size()); }
    bool GetQueueMessage(unsigned index, BrixwinMessageQueueItem& out) const;
    void RemoveQueueMessage(unsigned index);
    // Whether a mouse-button or key message is waiting (GetInputState).
    bool HasInputMessage() const;

    // Removes every posted message for the window; takes the lock itself.
    void RemoveWindowMessages(HWND hwnd);

    // With the lock held: releases it while waiting for a new post (or for a send to serve, when asked),
    // and holds it again on return. Returns at once when asked to wake for sends and one is waiting.
    void WaitForNewMessage(bool wakeForSends = true);

    // Posts a message without a framework origin: stamped with the tick count and the mouse position;
    // the flags are not used.
    void AddMessage(bool front, HWND hwnd, UINT message, WPARAM wParam, LPARAM lParam, DWORD flags = 0);
    // Posts a message carrying a copy of the framework event: stamped with the event's time and, for a
    // mouse event, its location (else the mouse position) in Win32 pixels.
    void AddMessage(bool front, HWND hwnd, UINT message, WPARAM wParam, LPARAM lParam, const CVodirEvent& event);
    // Posts a ready-made message without setting the arrival event (a translated character goes first).
    void AddMessage(bool front, const MSG& msg);
    // Queues a message carrying bytes on the sent side, delivered as a forced Unicode send.
    BOOL AddMessage(HWND hwnd, UINT message, WPARAM wParam, std::vector<uint8_t> data);

    void SendMessageA(bool front, HWND hwnd, UINT message, WPARAM wParam, LPARAM lParam,
                      BrixwinSendCallback callback, uint64_t callbackData, bool unicode, bool force,
                      BrixwinSendCallback cancel);

    // Serves every sent message now waiting, on the calling (owning) thread; answers how many. The main
    // thread serves none: it never runs a window procedure.
    size_t ProcessSends();
    // Abandons every sent message now waiting: each sender is completed with 0.
    void ClearSends();
    size_t GetSendCountForTesting();

    BrixwinMessageQueueItem GetCurrentMessage();
    void SetCurrentMessage(const BrixwinMessageQueueItem& item);
    LPARAM GetExtraInfo() const { return mExtraInfo; }
    LPARAM SetExtraInfo(LPARAM value);

    DWORD GetThreadID() const { return mThreadID; }
    HANDLE GetMessageReceivedEvent() const { return mMessageReceived; }

  private:
    bool TakeFrontSend(BrixwinSendMessageQueueItem& out);

    const DWORD mThreadID;
    LPARAM mExtraInfo = 0;
    NMutex mLock{3000};
    std::condition_variable_any mChanged;
    std::deque<BrixwinMessageQueueItem> mPosted;
    uint64_t mPostSerial = 0; // counts posts, so a waiter sees one even if it was taken again
    std::deque<BrixwinSendMessageQueueItem> mSent;
    BrixwinMessageQueueItem mCurrent;
    HANDLE mMessageReceived;
};
