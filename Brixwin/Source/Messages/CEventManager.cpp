/*
 * Provides one process-wide manager for per-thread message queues, window timers, hook chains,
 * registered message names and saved framework events. All of these tables live in heap statics
 * that are never freed, and each has its own lock. A timer follows this path: AddTimer starts a
 * periodic multimedia timer keyed by a serial number. TimerCallback runs on the timer's thread,
 * finds the record by that serial, runs the post hooks and picks the target thread. It then posts
 * WM_TIMER to that thread's queue, and InvokeTimer later runs the timer procedure with no lock
 * held.
 */
#include "Messages/CEventManager.h"

#include "Application/CVodirApplication.h"
#include "Events/CVodirEvent.h"
#include "Window/CVodirMenuItem.h"

#include "Messages/BrixMessages.h"
#include "Messages/CHHook.h"
#include "Messages/CMessageQueue.h"
#include "Threads/CHThread.h"
#include "Windows/CHWindow.h"
#include "Windows/CWindowManager.h"

#include <NMutex.h>

#include <algorithm>
#include <atomic>
#include <map>
#include <memory>
#include <mutex>
#include <vector>

namespace
{
// Set once, when Get first runs, so Exists can answer without creating the manager.
std::atomic<CEventManager*> sManager{nullptr};

// Every queue ever made, searched by thread id; its lock guards only this list, not the queues
// inside it.
struct QueueRegistry
{
    std::mutex lock;
    std::vector<CMessageQueue*> queues; // never removed
};

QueueRegistry& GetQueueRegistry()
{
    static QueueRegistry* sRegistry = new QueueRegistry; // lives to process exit
    return *sRegistry;
}

// The calling thread's own queue, so its lookups skip the registry.
thread_local CMessageQueue* tCurrentThreadQueue = nullptr;

// One AddTimer call: the caller's window and id, the procedure passed back in WM_TIMER's lParam,
// and the multimedia timer that drives it.
struct TimerRecord
{
    // Null for a thread timer, which is then identified by multimediaID rather than timerID.
    HWND window = nullptr;
    UINT_PTR timerID = 0;
    TIMERPROC procedure = nullptr;
    UINT multimediaID = 0;
    uint64_t serial = 0; // the multimedia callback's user value: records are found again by it, never by
                         // address, so a record freed by another thread is never touched
};

// Timers, hooks and names have separate locks, so hook or name calls never wait on a timer tick.
struct Tables
{
    // Recursive: a timer added or killed from the main thread while a callback holds it.
    NMutex timerLock{3000};
    // Owned here; erasing an entry frees the record, and callbacks only ever hold copies.
    std::vector<std::unique_ptr<TimerRecord>> timers;
    // Pre-incremented under the timer lock, so serials start at 1 and are unique within the run.
    uint64_t nextSerial = 0;

    std::mutex hookLock;
    // Indexed by hook type, each chain in installation order.
    std::vector<CHHook*> chains[CEventManager::kHookChainCount];

    std::mutex nameLock;
    // The name at index i has message number i + 1.
    std::vector<NString> names;
};

Tables& GetEventTables()
{
    static Tables* sTables = new Tables; // timers may still fire while statics are torn down
    return *sTables;
}

// With the timer lock held.
TimerRecord* FindTimer(Tables& tables, HWND hwnd, UINT_PTR timerID)
{
    for (auto& record : tables.timers)
    {
        // With a window, the window plus the caller's id must match; without one, the id is the
        // multimedia id AddTimer returned. For example, AddTimer(nullptr, 7, ...) answering 12 is
        // later found by FindTimer(nullptr, 12).
        const bool match = hwnd != nullptr ? record->window == hwnd && record->timerID == timerID
                                           : record->window == nullptr && record->multimediaID == timerID;
        if (match)
            return record.get();
    }
    return nullptr;
}

// Used by the timer callback, whose only key is the serial it was given as its user value.
TimerRecord* FindTimerBySerial(Tables& tables, uint64_t serial)
{
    for (auto& record : tables.timers)
        if (record->serial == serial)
            return record.get();
    return nullptr;
}

// A hook installed for thread 0 watches every thread.
bool WatchesThread(const CHHook* hook, DWORD threadID)
{
    return hook->GetThreadID() == 0 || hook->GetThreadID() == threadID;
}
} // namespace

CEventManager& CEventManager::Get()
{
    // A function static, so it is built once even when threads race. It is published to sManager
    // before it registers as an application event handler, and it is not registered when there is
    // no application yet.
    static CEventManager* sInstance = []
    {
        auto* manager = new CEventManager; // lives to process exit
        sManager = manager;
        if (CVodirApplication* application = CVodirApplication::Get())
            application->AddEventHandler(manager);
        return manager;
    }();
    return *sInstance;
}

NStatus CEventManager::DoEventCommandUpdateStatus(CVodirEvent& event)
{
    // Any other command answers -12; for this command the menu item is always enabled.
    if (event.GetCommandID() != kCommandIgnoreActivateMessages)
        return -12;
    if (CVodirMenuItem* item = event.GetCommandMenuItem())
        item->SetEnabled(true);
    return 0;
}

NStatus CEventManager::DoEventCommandProcess(CVodirEvent& event)
{
    if (event.GetCommandID() != kCommandIgnoreActivateMessages)
        return -12;
    // Flips the flag, then checks the menu item to match the new state.
    const bool ignore = !sIgnoreActivateMsgs.load();
    sIgnoreActivateMsgs.store(ignore);
    if (CVodirMenuItem* item = event.GetCommandMenuItem())
        item->SetChecked(ignore);
    return 0;
}

bool CEventManager::Exists()
{
    return sManager.load() != nullptr;
}

CMessageQueue* CEventManager::GetCurrentThreadQueue()
{
    return tCurrentThreadQueue;
}

int CEventManager::GetQueue(CMessageQueue*& queue, DWORD threadID)
{
    // Thread id 0 means the calling thread; when its queue is already cached it is answered
    // without taking the registry lock.
    if (threadID == 0)
    {
        if (tCurrentThreadQueue != nullptr)
        {
            queue = tCurrentThreadQueue;
            return 1;
        }
        threadID = GetCurrentThreadId();
    }
    // Only a lookup for the caller's own thread fills the thread_local cache, so a queue found for
    // another thread is never cached here.
    const bool own = threadID == GetCurrentThreadId();
    QueueRegistry& registry = GetQueueRegistry();
    std::lock_guard lock(registry.lock);
    for (CMessageQueue* candidate : registry.queues)
    {
        if (candidate->GetThreadID() == threadID)
        {
            queue = candidate;
            if (own)
                tCurrentThreadQueue = candidate;
            return 1;
        }
    }
    // Made under the registry lock, so two threads asking for the same id get one queue. The call
    // always answers 1.
    queue = new CMessageQueue(threadID);
    registry.queues.push_back(queue);
    if (own)
        tCurrentThreadQueue = queue;
    return 1;
}

UINT_PTR CEventManager::AddTimer(HWND hwnd, UINT_PTR timerID, UINT interval, TIMERPROC procedure)
{
    Tables& tables = GetEventTables();
    auto record = std::make_unique<TimerRecord>();
    record->window = hwnd;
    record->timerID = timerID;
    record->procedure = procedure;
    // The lock is taken only after the record is filled, and it is held until return.
    StNMutex lock(tables.timerLock);
    record->serial = ++tables.nextSerial;
    // Held across scheduling: a first tick waits for the record to be in the list.
    record->multimediaID = timeSetEvent(interval, 0, TimerCallback, DWORD_PTR(record->serial), TIME_PERIODIC);
    // When the timer cannot be started, the record is freed with its unique_ptr and nothing is
    // listed.
    if (record->multimediaID == 0)
        return 0;
    // With a window the caller's id comes back, for example 7; without one the multimedia id comes
    // back, and that is the key for later calls.
    const UINT_PTR id = hwnd != nullptr ? timerID : record->multimediaID;
    tables.timers.push_back(std::move(record));
    return id;
}

int CEventManager::RemoveTimer(HWND hwnd, UINT_PTR timerID)
{
    Tables& tables = GetEventTables();
    // The callback checks for the record under this same lock before it posts, so after this
    // returns no further WM_TIMER is queued.
    StNMutex lock(tables.timerLock);
    TimerRecord* record = FindTimer(tables, hwnd, timerID);
    // An unknown window/id pair answers 0 and touches no timer.
    if (record == nullptr)
        return 0;
    timeKillEvent(record->multimediaID);
    std::erase_if(tables.timers, [record](const auto& entry) { return entry.get() == record; });
    return 1;
}

// Runs when a WM_TIMER is dispatched. The fields are copied under the lock and the procedure runs
// after it is released, so the procedure may add or remove timers. A missing record or a null
// procedure does nothing.
void CEventManager::InvokeTimer(HWND hwnd, UINT_PTR timerID)
{
    Tables& tables = GetEventTables();
    HWND window = nullptr;
    UINT_PTR id = 0;
    TIMERPROC procedure = nullptr;
    {
        StNMutex lock(tables.timerLock);
        TimerRecord* record = FindTimer(tables, hwnd, timerID);
        if (record == nullptr || record->procedure == nullptr)
            return;
        window = record->window;
        id = record->timerID;
        procedure = record->procedure;
    }
    // The timer procedure receives the current tick count as its time argument.
    procedure(window, WM_TIMER, id, GetTickCount());
}

size_t CEventManager::GetTimerCountForTesting()
{
    Tables& tables = GetEventTables();
    StNMutex lock(tables.timerLock);
    return tables.timers.size();
}

// Runs on the multimedia timer thread, once per period.
void CEventManager::TimerCallback(UINT, UINT, DWORD_PTR user, DWORD_PTR, DWORD_PTR)
{
    Tables& tables = GetEventTables();
    TimerRecord copy;
    {
        StNMutex lock(tables.timerLock);
        TimerRecord* record = FindTimerBySerial(tables, uint64_t(user));
        if (record == nullptr)
            return;
        // A copy, so the hooks and queue lookup below work without holding the lock and without
        // touching a record that RemoveTimer may free.
        copy = *record;
    }
    // The timer procedure travels as lParam, so InvokeTimer or the dispatcher can run it.
    const LPARAM procedure = reinterpret_cast<LPARAM>(copy.procedure);
    DWORD threadID = 0;
    if (copy.window != nullptr)
    {
        // Hooks run with no lock held, since they may post, send or kill timers themselves.
        if (!Brixwin::PostHooksAllow(copy.window, WM_TIMER, copy.timerID, procedure))
            return;
        // The window is retained only while its thread id is read; a window that is gone drops
        // this tick.
        CHWindow* window = CWindowManager::RetainWindow(copy.window);
        if (window == nullptr)
            return;
        threadID = window->GetThreadID();
        window->Release();
    }
    else if (CHThread* main = CHThread::GetMainThread())
        threadID = main->GetThreadID();
    CMessageQueue* queue = nullptr;
    // Without a target thread the tick is dropped; GetQueue makes the target's queue when it is
    // missing.
    if (threadID == 0 || !Get().GetQueue(queue, threadID) || queue == nullptr)
        return;
    // Queued only while the timer still exists, so no tick lands after RemoveTimer has returned.
    StNMutex lock(tables.timerLock);
    // The record is checked again because it may have been removed while the lock was released
    // above.
    if (FindTimerBySerial(tables, uint64_t(user)) == nullptr)
        return;
    // This is the same id AddTimer answered, so InvokeTimer(window, wParam) finds the record
    // again.
    const WPARAM wParam = copy.window != nullptr ? copy.timerID : copy.multimediaID;
    queue->AddMessage(false, copy.window, WM_TIMER, wParam, procedure);
}

bool CEventManager::AddHook(CHHook* hook)
{
    // Types outside 0 to kHookChainCount - 1 have no chain. Adding the same hook twice lists it
    // twice.
    if (hook == nullptr || hook->GetHookType() < 0 || hook->GetHookType() >= kHookChainCount)
        return false;
    Tables& tables = GetEventTables();
    std::lock_guard lock(tables.hookLock);
    tables.chains[hook->GetHookType()].push_back(hook);
    return true;
}

void CEventManager::RemoveHook(CHHook* hook)
{
    Tables& tables = GetEventTables();
    std::lock_guard lock(tables.hookLock);
    // Removes every copy of the hook from every chain.
    for (auto& chain : tables.chains)
        std::erase(chain, hook);
}

bool CEventManager::IsHookActive(int type)
{
    if (type < 0 || type >= kHookChainCount)
        return false;
    Tables& tables = GetEventTables();
    std::lock_guard lock(tables.hookLock);
    // Counts hooks for any thread, not only the caller's.
    return !tables.chains[type].empty();
}

LRESULT CEventManager::InvokeHook(int type, int code, WPARAM wParam, LPARAM lParam)
{
    if (type < 0 || type >= kHookChainCount)
        return 0;
    Tables& tables = GetEventTables();
    const DWORD self = GetCurrentThreadId();
    CHHook* chosen = nullptr;
    {
        // The chosen hook is retained under the lock and run after the lock is released, so its
        // procedure may add or remove hooks.
        std::lock_guard lock(tables.hookLock);
        for (CHHook* hook : tables.chains[type])
        {
            if (WatchesThread(hook, self))
            {
                chosen = hook;
                chosen->Retain();
                break;
            }
        }
    }
    if (chosen == nullptr)
        return 0;
    const LRESULT result = chosen->Execute(code, wParam, lParam);
    chosen->Release();
    return result;
}

LRESULT CEventManager::InvokeHook(CHHook* hook, int code, WPARAM wParam, LPARAM lParam)
{
    if (hook == nullptr)
        return 0;
    Tables& tables = GetEventTables();
    const DWORD self = GetCurrentThreadId();
    CHHook* chosen = nullptr;
    {
        std::lock_guard lock(tables.hookLock);
        // Only the first chain that holds the hook is searched. A hook that is in no chain, or
        // that has no later hook watching this thread, answers 0.
        for (auto& chain : tables.chains)
        {
            auto it = std::find(chain.begin(), chain.end(), hook);
            if (it == chain.end())
                continue;
            for (++it; it != chain.end(); ++it)
            {
                if (WatchesThread(*it, self))
                {
                    chosen = *it;
                    chosen->Retain();
                    break;
                }
            }
            break;
        }
    }
    if (chosen == nullptr)
        return 0;
    const LRESULT result = chosen->Execute(code, wParam, lParam);
    chosen->Release();
    return result;
}

unsigned CEventManager::RegisterMessage(const NString& name)
{
    Tables& tables = GetEventTables();
    std::lock_guard lock(tables.nameLock);
    // A name registered before gets its old number back. For example, "A" then "B" give 1 and 2,
    // and "A" again gives 1.
    for (size_t i = 0; i < tables.names.size(); ++i)
        if (tables.names[i] == name)
            return unsigned(i + 1);
    // Once kMaxRegisteredMessages names are stored, a new name answers 0.
    if (tables.names.size() >= kMaxRegisteredMessages)
        return 0;
    tables.names.push_back(name);
    return unsigned(tables.names.size());
}

namespace
{
// The owner is only compared with, never dereferenced.
struct SavedEvent
{
    const void* owner = nullptr;
    CVodirEvent event;
};

NMutex& SavedEventLock()
{
    static NMutex lock(3000);
    return lock;
}

std::map<uint32_t, SavedEvent>& SavedEvents()
{
    static std::map<uint32_t, SavedEvent> events;
    return events;
}

std::atomic<uint32_t> sNextEventID{1};
} // namespace

uint32_t CEventManager::SaveEvent(const void* owner, const CVodirEvent& event)
{
    // When the counter wraps, fetch_add hands out 0, which is skipped. For example, after
    // 0xFFFFFFFF the next call gets 0 and then takes 1. An id still saved from before the wrap is
    // overwritten.
    uint32_t id = sNextEventID.fetch_add(1);
    if (id == 0)
        id = sNextEventID.fetch_add(1);
    StNMutex lock(SavedEventLock());
    SavedEvents()[id] = SavedEvent{owner, event};
    return id;
}

bool CEventManager::ReadEvent(uint32_t id, const std::function<void(const CVodirEvent&)>& reader)
{
    StNMutex lock(SavedEventLock());
    const auto found = SavedEvents().find(id);
    if (found == SavedEvents().end())
        return false;
    // The reader runs while the store's lock is held, so the event cannot be cleared during the
    // read.
    reader(found->second.event);
    return true;
}

bool CEventManager::ClearEvent(uint32_t id)
{
    StNMutex lock(SavedEventLock());
    return SavedEvents().erase(id) != 0;
}

void CEventManager::ClearEventGroup(const void* owner)
{
    StNMutex lock(SavedEventLock());
    // Removes every event that was saved with this owner.
    std::erase_if(SavedEvents(), [owner](const auto& entry) { return entry.second.owner == owner; });
}

void CEventManager::SetNextEventIDForTesting(uint32_t id)
{
    sNextEventID = id;
}
