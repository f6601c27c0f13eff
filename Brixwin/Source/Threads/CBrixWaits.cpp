// Multi-object, alertable and message-aware waits, SignalObjectAndWait and waitable timers.

#include "Messages/BrixServingWait.h"
#include "Messages/CEventManager.h"
#include "Text/BrixNarrowText.h"
#include "Messages/CMessageQueue.h"
#include "Threads/CHAlarmEvent.h"
#include "Threads/CHEvent.h"
#include "Threads/CHMutex.h"
#include "Threads/CHSemaphore.h"
#include "Threads/BrixThreadsInternal.h"
#include "Threads/CHThread.h"
#include "Visual Studio/msvc_wchar.h"

#include <NSpinLock.h>
#include <NTimeUtilities.h>
#include <NTimer.h>

#include <algorithm>
#include <array>
#include <cstring>
#include <mutex>
#include <unistd.h>
#include <vector>

namespace
{
using BrixThreadsInternal::NameFromNarrow;
using BrixThreadsInternal::NameFromWide;
using BrixThreadsInternal::ToSeconds;
using SyncObjects = std::array<CHSyncObject*, MAXIMUM_WAIT_OBJECTS>;

double Now()
{
    return NTimeUtilities::GetTime();
}

// Guards the pool of idle alarm events; TakeAlarmEvent and ReturnAlarmEvent are its only users.
NSpinLock gAlarmEventLock;
std::vector<CHAlarmEvent*>& AlarmEventPool()
{
    static auto* sPool = new std::vector<CHAlarmEvent*>; // alarm events live for the process
    return *sPool;
}

// Reuses an idle alarm event when one is pooled, otherwise makes a new unnamed auto-reset one,
// with the pool lock already dropped. The caller hands it back through ReturnAlarmEvent after
// InvalidateAlarms, so the next wait starts with a new session and no old registrations.
CHAlarmEvent* TakeAlarmEvent()
{
    {
        std::lock_guard lock(gAlarmEventLock);
        std::vector<CHAlarmEvent*>& pool = AlarmEventPool();
        if (!pool.empty())
        {
            CHAlarmEvent* alarm = pool.back();
            pool.pop_back();
            return alarm;
        }
    }
    return new CHAlarmEvent(NString(), false, false);
}

void ReturnAlarmEvent(CHAlarmEvent* alarm)
{
    std::lock_guard lock(gAlarmEventLock);
    AlarmEventPool().push_back(alarm);
}

// Releases and clears the first n positions; null positions (skipped duplicates) are passed over,
// so it serves both a full and a partial acquisition.
void ReleaseSyncObjects(SyncObjects& objects, DWORD n)
{
    for (DWORD i = 0; i < n; ++i)
    {
        if (objects[i] != nullptr)
            objects[i]->Release();
        objects[i] = nullptr;
    }
}

// More handles than a wait takes is refused as Windows does (ERROR_NOT_ENOUGH_MEMORY); a missing array for a
// non-zero count is a bad parameter.
bool CheckHandleCount(DWORD n, const HANDLE* handles, DWORD limit)
{
    if (n > limit)
    {
        SetLastError(ERROR_NOT_ENOUGH_MEMORY);
        return false;
    }
    if (n > 0 && handles == nullptr)
    {
        SetLastError(ERROR_INVALID_PARAMETER);
        return false;
    }
    return true;
}

// Retains the objects of a multi-object wait. A repeated handle is an error in a wait-all and an empty
// position in a wait-any. On failure nothing stays retained and the last error says why.
bool AcquireSyncObjects(DWORD n, const HANDLE* handles, bool waitAll, SyncObjects& objects)
{
    // Cleared first so every position past a failure, and every skipped duplicate, reads as null
    // for ReleaseSyncObjects and the wait loops.
    objects.fill(nullptr);
    if (!CheckHandleCount(n, handles, MAXIMUM_WAIT_OBJECTS))
        return false;
    // A count of zero fails without setting the last error; CheckHandleCount rejects a null array
    // only when the count is non-zero.
    if (n == 0)
        return false;
    for (DWORD i = 0; i < n; ++i)
    {
        // Compares only against the earlier handles, so the first occurrence keeps its index: for
        // handles {A, B, A} in a wait-any, positions 0 and 1 are retained and position 2 stays
        // null.
        if (n > 1 && std::find(handles, handles + i, handles[i]) != handles + i)
        {
            if (waitAll)
            {
                // Gives back the i objects retained so far before failing.
                ReleaseSyncObjects(objects, i);
                SetLastError(ERROR_INVALID_PARAMETER);
                return false;
            }
            continue;
        }
        if (!CHSyncObject::IsSyncObject(handles[i]))
        {
            ReleaseSyncObjects(objects, i);
            SetLastError(ERROR_INVALID_HANDLE);
            return false;
        }
        objects[i] = static_cast<CHSyncObject*>(handles[i]);
        // Each retained object stays alive for the whole wait even if its last handle is closed
        // meanwhile; the caller releases it with ReleaseSyncObjects.
        objects[i]->Retain();
    }
    return true;
}

// Wait-any over several objects, returning the index taken or WAIT_TIMEOUT. A negative limit means
// no deadline (remaining stays -1.0); otherwise each round recomputes the time left and a failed
// round with none left times out, so a limit of 0 makes exactly one round.
DWORD WaitAnyWithAlarms(SyncObjects& objects, DWORD n, double limit)
{
    CHAlarmEvent* alarm = TakeAlarmEvent();
    const double deadline = limit < 0 ? 0.0 : Now() + limit;
    double remaining = limit < 0 ? -1.0 : std::max(deadline - Now(), 0.0);

    // Registered before the first poll, so a change after its poll has already woken the alarm event.
    for (DWORD i = 0; i < n; ++i)
        if (objects[i] != nullptr)
            alarm->AddAlarm(objects[i], int(i));

    DWORD result = WAIT_TIMEOUT;
    std::vector<int32_t> reported;
    for (;;)
    {
        if (remaining != -1.0)
            remaining = std::max(deadline - Now(), 0.0);
        // Lets every object report once more in this round; the reports of the previous round were
        // already taken or tried.
        alarm->ResetAlarms();
        bool acquired = false;
        // Polls in array order, so when several objects are available the lowest index wins.
        for (DWORD i = 0; i < n && !acquired; ++i)
        {
            if (objects[i] != nullptr && objects[i]->Wait(0))
            {
                result = i;
                acquired = true;
            }
        }
        if (!acquired)
        {
            // WaitAndObtainAlarms swaps this vector into the alarm event, so it must be empty to
            // leave nothing stale there.
            reported.clear();
            // On waking, the indices come in report order and each is tried with a non-blocking
            // Wait, since another thread may have taken the object first; if none can be taken the
            // loop polls again.
            if (alarm->WaitAndObtainAlarms(reported, remaining))
            {
                for (int32_t index : reported)
                {
                    if (index >= 0 && DWORD(index) < n && objects[index] != nullptr &&
                        objects[index]->Wait(0))
                    {
                        result = DWORD(index);
                        acquired = true;
                        break;
                    }
                }
            }
        }
        if (acquired)
            break;
        if (remaining == 0.0)
        {
            result = WAIT_TIMEOUT;
            break;
        }
    }
    // Invalidating before pooling starts a new session and cancels every registration, so late
    // reports from these objects cannot wake the next wait that reuses this alarm event.
    alarm->InvalidateAlarms();
    ReturnAlarmEvent(alarm);
    return result;
}

// One object's wait, serving sends meanwhile.
bool WaitObject(CHSyncObject* object, double limit)
{
    return Brixwin::WaitServingSends(limit, [object](double s) { return object->Wait(s); });
}

// Chooses by count and mode: one object goes through WaitObject, wait-all takes the objects one by
// one, and wait-any either polls (limit 0) or sleeps on an alarm event while serving sends.
DWORD InternalWaitOnMultiple(SyncObjects& objects, DWORD n, bool waitAll, double limit)
{
    if (n == 1)
        return WaitObject(objects[0], limit) ? WAIT_OBJECT_0 : WAIT_TIMEOUT;
    if (waitAll)
    {
        // Not atomic: objects are taken in array order, and those taken before a time-out stay taken.
        const double deadline = Now() + limit;
        for (DWORD i = 0; i < n; ++i)
        {
            if (limit <= 0.0)
            {
                if (!objects[i]->Wait(0) && !WaitObject(objects[i], limit))
                    return WAIT_TIMEOUT;
                continue;
            }
            // Each object gets what is left of the shared deadline: with a 2 s limit and 1.5 s
            // spent on object 0, object 1 may wait at most 0.5 s.
            const double now = Now();
            if (now >= deadline || !WaitObject(objects[i], deadline - now))
                return WAIT_TIMEOUT;
        }
        return WAIT_OBJECT_0;
    }
    // A zero limit is answered by one pass without serving sends; null positions are duplicates
    // and are skipped.
    if (limit == 0.0)
    {
        for (DWORD i = 0; i < n; ++i)
            if (objects[i] != nullptr && objects[i]->Wait(0))
                return i;
        return WAIT_TIMEOUT;
    }
    DWORD result = WAIT_TIMEOUT;
    Brixwin::WaitServingSends(limit,
                              [&](double s)
                              {
                                  // A slice of 0 from WaitServingSends is a pure poll, any other
                                  // slice sleeps on alarms for that long; result keeps the last
                                  // slice's outcome for the return.
                                  result = s == 0.0 ? InternalWaitOnMultiple(objects, n, false, 0.0)
                                                    : WaitAnyWithAlarms(objects, n, s);
                                  return result != WAIT_TIMEOUT;
                              });
    return result;
}

// Reports whether any message is queued for the thread, leaving it in the queue.
bool PeekAnyMessage()
{
    MSG msg;
    return PeekMessageA(&msg, nullptr, 0, 0, PM_NOREMOVE) != FALSE;
}

// The polling form of MsgWaitForMultipleObjects that watches the queue (wake mask QS_ALLEVENTS).
DWORD PollObjectsAndMessages(SyncObjects& objects, DWORD n, bool waitAll, DWORD ms)
{
    // timed is false both for a zero limit (one pass) and for INFINITE (no deadline).
    const bool timed = ms != 0 && ms != INFINITE;
    const double deadline = timed ? Now() + ToSeconds(ms) : 0.0;
    // Marks the wait-all objects already taken; they stay taken across passes and are not given
    // back on a time-out.
    std::array<bool, MAXIMUM_WAIT_OBJECTS> taken{};
    // Latched: once a message has been seen it counts for the rest of the call, even if it is
    // removed meanwhile.
    bool messageSeen = false;
    for (;;)
    {
        bool timedOut = false;
        int acquired = -1;
        if (waitAll)
        {
            for (DWORD i = 0; i < n; ++i)
            {
                if (taken[i])
                    continue;
                taken[i] = objects[i]->Wait(0);
                if (!taken[i] && (ms == 0 || (timed && Now() >= deadline)))
                {
                    timedOut = true;
                    break;
                }
            }
            // A limit of 0 is a single pass: without a message it ends timed out even when all were taken.
            if (ms == 0)
                timedOut = true;
        }
        else
        {
            for (DWORD i = 0; i < n; ++i)
            {
                if (objects[i] != nullptr && objects[i]->Wait(0))
                {
                    acquired = int(i);
                    break;
                }
                if (timed && Now() >= deadline)
                {
                    timedOut = true;
                    break;
                }
            }
            if (ms == 0)
                timedOut = true;
        }
        if (!messageSeen)
            messageSeen = PeekAnyMessage();
        if (waitAll)
        {
            // Wait-all needs every object and a message together: with both of 2 objects taken and
            // no message yet, the loop keeps polling until a message arrives or the deadline
            // passes.
            const bool all = std::all_of(taken.begin(), taken.begin() + n, [](bool t) { return t; });
            if (all && messageSeen)
                return WAIT_OBJECT_0;
            if (timedOut)
                return WAIT_TIMEOUT;
        }
        else
        {
            // An available object wins over a message, whose result is WAIT_OBJECT_0 + n.
            if (acquired >= 0)
                return DWORD(acquired);
            if (messageSeen)
                return WAIT_OBJECT_0 + n;
            if (timedOut)
                return WAIT_TIMEOUT;
        }
        // Polls every 3 ms; a deadline passed during the sleep ends the wait without one more
        // pass.
        usleep(3000);
        if (timed && Now() >= deadline)
            return WAIT_TIMEOUT;
    }
}

// Shared by every waitable timer and created on first use.
NTimer& WaitableTimerScheduler()
{
    static NTimer sScheduler(NRunLoop::GetMain()); // runs the expiries on the main run loop
    return sScheduler;
}

// Made auto-reset and unsignalled, so each expiry releases one waiter.
HANDLE CreateWaitableTimerNamed(const NString& name)
{
    // Every call makes a new timer; it is registered as an event so OpenEvent finds it.
    return (new CHEvent(name, false, false))->AsHandle();
}

} // namespace

extern "C"
{
    // Alertable calls wrap the handles with the thread's APC event and recurse non-alertably;
    // other calls retain the objects, wait, and release them.
    DWORD WINAPI WaitForMultipleObjectsEx(DWORD nCount, const HANDLE* lpHandles, BOOL bWaitAll,
                                          DWORD dwMilliseconds, BOOL bAlertable)
    {
        if (bAlertable)
        {
            CHThread* thread = CHThread::CurrentCHThread();
            // APCs already queued run first and end the call before any handle is checked.
            if (thread->DispatchAPCs())
                return WAIT_IO_COMPLETION;
            // The APC event takes the last place.
            if (!CheckHandleCount(nCount, lpHandles, MAXIMUM_WAIT_OBJECTS - 1))
                return WAIT_FAILED;
            // The thread's APC event goes last; the wait-all flag is not honoured in this form.
            std::array<HANDLE, MAXIMUM_WAIT_OBJECTS> copy{};
            // With nCount 0 the copy holds only the APC event, so the wait lasts until an APC
            // arrives or the time runs out.
            if (nCount > 0)
                std::memcpy(copy.data(), lpHandles, nCount * sizeof(HANDLE));
            copy[nCount] = thread->GetAPCEvent()->AsHandle();
            const DWORD result =
                WaitForMultipleObjectsEx(nCount + 1, copy.data(), FALSE, dwMilliseconds, FALSE);
            // Index nCount is the APC event; lower indices, WAIT_TIMEOUT and WAIT_FAILED reach the
            // caller unchanged.
            if (result == nCount)
            {
                thread->DispatchAPCs();
                return WAIT_IO_COMPLETION;
            }
            return result;
        }
        SyncObjects objects;
        if (!AcquireSyncObjects(nCount, lpHandles, bWaitAll != 0, objects))
            return WAIT_FAILED;
        const DWORD result =
            InternalWaitOnMultiple(objects, nCount, bWaitAll != 0, ToSeconds(dwMilliseconds));
        // Gives back only the references taken by AcquireSyncObjects; what the wait itself
        // acquired is not undone.
        ReleaseSyncObjects(objects, nCount);
        return result;
    }

    DWORD WINAPI WaitForMultipleObjects(DWORD nCount, const HANDLE* lpHandles, BOOL bWaitAll,
                                        DWORD dwMilliseconds)
    {
        return WaitForMultipleObjectsEx(nCount, lpHandles, bWaitAll, dwMilliseconds, FALSE);
    }

    // Only MWMO_INPUTAVAILABLE with a queue adds the queue's arrival event; otherwise this is a
    // plain object wait with MWMO_WAITALL and MWMO_ALERTABLE passed on, and the wake-mask argument
    // is ignored.
    DWORD WINAPI MsgWaitForMultipleObjectsEx(DWORD nCount, const HANDLE* pHandles, DWORD dwMilliseconds,
                                             DWORD, DWORD dwFlags)
    {
        const BOOL alertable = (dwFlags & MWMO_ALERTABLE) != 0 ? TRUE : FALSE;
        CMessageQueue* queue = nullptr;
        if ((dwFlags & MWMO_INPUTAVAILABLE) != 0 && CEventManager::Get().GetQueue(queue, 0) &&
            queue != nullptr)
        {
            // The arrival event takes the last place.
            if (!CheckHandleCount(nCount, pHandles, MAXIMUM_WAIT_OBJECTS - 1))
                return WAIT_FAILED;
            // The count check and the fetch of the arrival event happen under one lock; a message
            // already queued returns nCount without waiting.
            queue->LockQueue();
            if (queue->GetMessageCount() > 0)
            {
                queue->UnlockQueue();
                return WAIT_OBJECT_0 + nCount;
            }
            // The arrival event goes last, so a result of nCount means a message came.
            std::array<HANDLE, MAXIMUM_WAIT_OBJECTS> copy{};
            if (nCount > 0)
                std::memcpy(copy.data(), pHandles, nCount * sizeof(HANDLE));
            copy[nCount] = queue->GetMessageReceivedEvent();
            queue->UnlockQueue();
            return WaitForMultipleObjectsEx(nCount + 1, copy.data(), FALSE, dwMilliseconds, alertable);
        }
        return WaitForMultipleObjectsEx(nCount, pHandles, (dwFlags & MWMO_WAITALL) != 0 ? TRUE : FALSE,
                                        dwMilliseconds, alertable);
    }

    // Only the wake mask QS_ALLEVENTS watches the message queue, and then a message already queued
    // returns nCount before any object is polled; any other mask waits on the objects alone.
    DWORD WINAPI MsgWaitForMultipleObjects(DWORD nCount, const HANDLE* pHandles, BOOL fWaitAll,
                                           DWORD dwMilliseconds, DWORD dwWakeMask)
    {
        SyncObjects objects;
        if (!AcquireSyncObjects(nCount, pHandles, fWaitAll != 0, objects))
            return WAIT_FAILED;
        DWORD result;
        if (dwWakeMask != QS_ALLEVENTS)
            result = InternalWaitOnMultiple(objects, nCount, fWaitAll != 0, ToSeconds(dwMilliseconds));
        else if (PeekAnyMessage())
            result = WAIT_OBJECT_0 + nCount;
        else
            result = PollObjectsAndMessages(objects, nCount, fWaitAll != 0, dwMilliseconds);
        ReleaseSyncObjects(objects, nCount);
        return result;
    }

    // Signals one object and then waits on another in a separate step, so other threads may run
    // between the two. Objects of other sync types, such as threads, are not signalled, and the
    // wait still follows.
    DWORD WINAPI SignalObjectAndWait(HANDLE hObjectToSignal, HANDLE hObjectToWaitOn, DWORD dwMilliseconds,
                                     BOOL bAlertable)
    {
        // A handle that is not a sync object fails without setting the last error.
        if (!CHSyncObject::IsSyncObject(hObjectToSignal))
            return WAIT_FAILED;
        auto* object = static_cast<CHSyncObject*>(hObjectToSignal);
        switch (object->GetType())
        {
            case kHandleTypeEvent:
                static_cast<CHEvent*>(object)->Set();
                break;
            case kHandleTypeMutex:
                // Only the owner may release a mutex.
                if (!static_cast<CHMutex*>(object)->Unlock())
                {
                    SetLastError(ERROR_NOT_OWNER);
                    return WAIT_FAILED;
                }
                break;
            case kHandleTypeSemaphore:
                // Signalling a semaphore releases one count; a waiter on it would otherwise never wake.
                if (static_cast<CHSemaphore*>(object)->Increment(1, nullptr))
                {
                    // Increment returns true when it refuses, here when one more count would pass
                    // the semaphore's maximum.
                    SetLastError(ERROR_TOO_MANY_POSTS);
                    return WAIT_FAILED;
                }
                break;
            default:
                break;
        }
        return WaitForSingleObjectEx(hObjectToWaitOn, dwMilliseconds, bAlertable);
    }

    // The security, manual-reset and flag arguments of all four creators are ignored.
    HANDLE WINAPI CreateWaitableTimerW(LPSECURITY_ATTRIBUTES, BOOL, LPCWSTR lpTimerName)
    {
        return CreateWaitableTimerNamed(NameFromWide(lpTimerName));
    }

    HANDLE WINAPI CreateWaitableTimerExW(LPSECURITY_ATTRIBUTES, LPCWSTR lpTimerName, DWORD, DWORD)
    {
        return CreateWaitableTimerNamed(NameFromWide(lpTimerName));
    }

    HANDLE WINAPI CreateWaitableTimerA(LPSECURITY_ATTRIBUTES, BOOL, LPCSTR lpTimerName)
    {
        return CreateWaitableTimerNamed(NameFromNarrow(lpTimerName));
    }

    HANDLE WINAPI CreateWaitableTimerExA(LPSECURITY_ATTRIBUTES, LPCSTR lpTimerName, DWORD, DWORD)
    {
        return CreateWaitableTimerNamed(NameFromNarrow(lpTimerName));
    }

    // A one-shot relative timer: the period, completion routine, its argument and the resume flag
    // are ignored.
    BOOL WINAPI SetWaitableTimer(HANDLE hTimer, const LARGE_INTEGER* lpDueTime, LONG, PTIMERAPCROUTINE,
                                 LPVOID, BOOL)
    {
        // A null handle fails without setting the last error.
        if (hTimer == nullptr)
            return FALSE;
        if (!CHSyncObject::IsSyncObject(hTimer))
        {
            SetLastError(ERROR_INVALID_HANDLE);
            return FALSE;
        }
        // A sync object that is not an event, such as a mutex, comes back null and counts as an
        // invalid handle.
        CHEvent* timer = CHObject::FromHandle<CHEvent>(hTimer, kHandleTypeEvent);
        if (timer == nullptr || lpDueTime == nullptr)
        {
            SetLastError(timer == nullptr ? ERROR_INVALID_HANDLE : ERROR_INVALID_PARAMETER);
            return FALSE;
        }
        if (lpDueTime->QuadPart >= 0)
        {
            // Absolute due times are not supported.
            SetLastError(ERROR_NOT_SUPPORTED);
            return FALSE;
        }
        // Clears a signal left by an earlier expiry, so a later wait waits for the new due time;
        // an expiry still pending from an earlier call is not withdrawn and will also set the
        // timer.
        timer->Reset();
        timer->Retain(); // kept alive until its expiry has run
        // Due times are negative counts of 100 ns: -10,000,000 gives 10,000,000 × 1e-9 × 100 = 1.0
        // s.
        const double delay = -double(lpDueTime->QuadPart) * 1e-9 * 100.0;
        WaitableTimerScheduler().AddTimer(
            [timer]
            {
                timer->Set();
                timer->Release();
            },
            delay);
        return TRUE;
    }

    // Does nothing and reports failure; expiries already scheduled still run.
    BOOL WINAPI CancelWaitableTimer(HANDLE)
    {
        return FALSE;
    }
}
