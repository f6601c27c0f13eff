#pragma once

#include <windows.h>

#include <Events/CVodirEventHandler.h>
#include <NString.h>

#include <atomic>
#include <cstdint>
#include <functional>

class CHHook;
class CVodirEvent;
class CMessageQueue;

// Keeps the threads' message queues by thread id, and the process-wide tables of message delivery: window
// timers, hook chains and registered message names. Queues are made on first need, for the calling thread
// or for a thread id that a message is addressed to, and live until the process ends. A handler of the
// application's events for its one framework command.
class CEventManager : public CVodirEventHandler
{
  public:
    // The framework command that switches ignoring activation messages on and off.
    static constexpr int32_t kCommandIgnoreActivateMessages = 2201;
    static inline std::atomic<bool> sIgnoreActivateMsgs{false};

    static constexpr int kHookChainCount = 15; // WH_JOURNALRECORD (0) to WH_MOUSE_LL (14)
    static constexpr unsigned kMaxRegisteredMessages = 0x4000; // 0xC000 to 0xFFFF

    // The manager, made on first call (the hosted WinMain start-up makes it before WinMain runs).
    static CEventManager& Get();
    static bool Exists();

    // That thread's queue (0: the calling thread), made when missing. 1 with the queue.
    int GetQueue(CMessageQueue*& queue, DWORD threadID);
    // The calling thread's queue once this thread has asked for it (GetQueue for itself), else null; makes
    // nothing and takes no lock.
    static CMessageQueue* GetCurrentThreadQueue();

    // Window timers run on the main run loop: each period posts WM_TIMER to the window (or, without one,
    // to the thread that runs WinMain). AddTimer answers the caller's id with a window, else the new
    // timer's own id; 0 on failure. Once RemoveTimer has returned, the timer posts nothing more.
    UINT_PTR AddTimer(HWND hwnd, UINT_PTR timerID, UINT interval, TIMERPROC procedure);
    int RemoveTimer(HWND hwnd, UINT_PTR timerID);
    void InvokeTimer(HWND hwnd, UINT_PTR timerID);
    size_t GetTimerCountForTesting();

    // Hook chains, each in installation order. A hook runs with a reference of its own, so unhooking
    // while it runs on another thread is safe. AddHook fails for a type without a chain.
    bool AddHook(CHHook* hook);
    void RemoveHook(CHHook* hook);
    bool IsHookActive(int type);
    // The first hook of the chain that watches the calling thread (or every thread) runs; 0 without one.
    LRESULT InvokeHook(int type, int code, WPARAM wParam, LPARAM lParam);
    // The next such hook after the given one.
    LRESULT InvokeHook(CHHook* hook, int code, WPARAM wParam, LPARAM lParam);

    // The name's number, counting from 1 in registration order; 0 once the message range is full.
    unsigned RegisterMessage(const NString& name);

    // Saved framework events (the touch-input handles): ids from 1, never 0, each owned by the handler that
    // saved it. ReadEvent runs `reader` on the saved event under the store's lock; false without one.
    uint32_t SaveEvent(const void* owner, const CVodirEvent& event);
    bool ReadEvent(uint32_t id, const std::function<void(const CVodirEvent&)>& reader);
    bool ClearEvent(uint32_t id);
    void ClearEventGroup(const void* owner);
    // Where the next SaveEvent counts from (tests of the wrap past 0).
    void SetNextEventIDForTesting(uint32_t id);

    NStatus DoEventCommandUpdateStatus(CVodirEvent& event) override;
    NStatus DoEventCommandProcess(CVodirEvent& event) override;

  private:
    CEventManager() = default;
    static void TimerCallback(UINT id, UINT message, DWORD_PTR user, DWORD_PTR, DWORD_PTR);
};
