// Windows entry points for threads, thread-local slots, named events, mutexes and semaphores, and
// single-object waits.

#include "Messages/BrixServingWait.h"
#include "Text/BrixCodePage.h"
#include "Text/BrixNarrowText.h"
#include "Threads/CHEvent.h"
#include "Threads/CHMutex.h"
#include "Threads/CHSemaphore.h"
#include "Threads/BrixThreadsInternal.h"
#include "Threads/CHThread.h"
#include "Visual Studio/msvc_wchar.h"

#include <NData.h>
#include <NThread.h>
#include <NStringEncoder.h>

#include <climits>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <sched.h>
#include <unistd.h>

namespace
{
using BrixThreadsInternal::NameFromNarrow;
using BrixThreadsInternal::NameFromWide;
using BrixThreadsInternal::ToSeconds;

// Returns what FromHandle yields for the thread type; every caller treats null as a handle that is
// not a thread.
CHThread* ThreadFromHandle(HANDLE h)
{
    return CHObject::FromHandle<CHThread>(h, kHandleTypeThread);
}

template <class T> HANDLE FindExisting(HandleType type, const NString& name)
{
    // The found object is retained, so each create or open of an existing name gets its own
    // reference; when nothing is found the last error is left untouched.
    CHObject* existing = CHObject::FindAndRetainByName(type, name);
    if (existing == nullptr)
        return nullptr;
    SetLastError(ERROR_ALREADY_EXISTS);
    return existing->AsHandle();
}

HANDLE CreateEventNamed(BOOL manualReset, BOOL initialState, const NString& name)
{
    // An existing event is returned as it is, so the manual-reset and initial-state arguments only
    // take effect for a new event.
    if (HANDLE existing = FindExisting<CHEvent>(kHandleTypeEvent, name))
        return existing;
    return (new CHEvent(name, manualReset != 0, initialState != 0))->AsHandle();
}

HANDLE CreateMutexNamed(BOOL initialOwner, const NString& name)
{
    if (HANDLE existing = FindExisting<CHMutex>(kHandleTypeMutex, name))
        return existing;
    HANDLE mutex = (new CHMutex(name, initialOwner != 0))->AsHandle();
    // Only a new mutex clears the last error; an existing one keeps ERROR_ALREADY_EXISTS, and its
    // initial-owner argument is ignored.
    SetLastError(ERROR_SUCCESS);
    return mutex;
}

HANDLE CreateSemaphoreNamed(LONG initialCount, LONG maximumCount, const NString& name)
{
    if (HANDLE existing = FindExisting<CHSemaphore>(kHandleTypeSemaphore, name))
        return existing;
    // A negative count becomes a large unsigned value and is clamped, e.g. -1 becomes 0xFFFFFFFF
    // and then INT_MAX; the initial count is not limited to the maximum here.
    const uint32_t initial =
        uint32_t(initialCount) > uint32_t(INT_MAX) ? uint32_t(INT_MAX) : uint32_t(initialCount);
    // A maximum of zero or less is taken as INT_MAX.
    const int maximum = maximumCount <= 0 ? INT_MAX : int(maximumCount);
    return (new CHSemaphore(name, int(initial), maximum))->AsHandle();
}

HANDLE OpenNamed(HandleType type, const NString& name)
{
    // Unlike the create path, no error code is set, whether the name is found or not.
    CHObject* existing = CHObject::FindAndRetainByName(type, name);
    return existing != nullptr ? existing->AsHandle() : nullptr;
}

// A mutex reached through an event function is released one level, and only by its owner: releasing a
// mutex another thread holds would hand its lock to a third.
BOOL UnlockOwnedMutex(CHMutex* mutex)
{
    // A false result from Unlock is reported as ERROR_INVALID_HANDLE.
    if (!mutex->Unlock())
    {
        SetLastError(ERROR_INVALID_HANDLE);
        return FALSE;
    }
    return TRUE;
}

DWORD WaitOne(CHSyncObject* object, DWORD ms)
{
    // The extra reference keeps the object alive if another thread closes its handle during the
    // wait; ToSeconds turns INFINITE into -1, which means no limit.
    object->Retain();
    const bool acquired = Brixwin::WaitServingSends(ToSeconds(ms), [object](double s) { return object->Wait(s); });
    object->Release();
    return acquired ? WAIT_OBJECT_0 : WAIT_TIMEOUT;
}
} // namespace

extern "C"
{
    HANDLE WINAPI CreateThread(LPSECURITY_ATTRIBUTES, SIZE_T dwStackSize,
                               LPTHREAD_START_ROUTINE lpStartAddress, LPVOID lpParameter,
                               DWORD dwCreationFlags, LPDWORD lpThreadId)
    {
        auto* thread = new CHThread(NString());
        thread->Retain(); // the running thread's reference, released when it ends
        // CREATE_SUSPENDED becomes the suspended flag; every other creation flag is ignored.
        thread->Create(reinterpret_cast<void*>(lpStartAddress), true,
                       (dwCreationFlags & CREATE_SUSPENDED) != 0, lpParameter, dwStackSize);
        // The ID is read after Create, so the thread is already started or suspended by then.
        if (lpThreadId != nullptr)
            *lpThreadId = thread->GetThreadID();
        return thread->AsHandle();
    }

    BOOL WINAPI TerminateThread(HANDLE hThread, DWORD dwExitCode)
    {
        // Returns TRUE even when the handle is not a thread.
        if (CHThread* thread = ThreadFromHandle(hThread))
            thread->ExitThread(dwExitCode);
        return TRUE;
    }

    DWORD WINAPI SuspendThread(HANDLE hThread)
    {
        CHThread* thread = ThreadFromHandle(hThread);
        // 0xFFFFFFFF is the DWORD -1 that Windows returns when the handle is not a thread.
        return thread != nullptr ? thread->Suspend() : 0xFFFFFFFF;
    }

    DWORD WINAPI ResumeThread(HANDLE hThread)
    {
        CHThread* thread = ThreadFromHandle(hThread);
        return thread != nullptr ? thread->Resume() : 0xFFFFFFFF;
    }

    BOOL WINAPI GetExitCodeThread(HANDLE hThread, LPDWORD lpExitCode)
    {
        CHThread* thread = ThreadFromHandle(hThread);
        if (thread == nullptr)
        {
            // A null handle fails without setting a last error; any other non-thread handle sets
            // ERROR_INVALID_HANDLE.
            if (hThread != nullptr)
                SetLastError(ERROR_INVALID_HANDLE);
            return FALSE;
        }
        if (lpExitCode != nullptr)
            *lpExitCode = thread->GetThreadResult();
        return TRUE;
    }

    void WINAPI ExitThread(DWORD dwExitCode)
    {
        CHThread* thread = CHThread::CurrentCHThread();
        if (thread != nullptr)
            thread->ExitThread(dwExitCode);
        // The process ends here if there is no CHThread or if its ExitThread returns.
        std::abort();
    }

    BOOL WINAPI SetThreadPriority(HANDLE hThread, int nPriority)
    {
        CHThread* thread = ThreadFromHandle(hThread);
        if (thread == nullptr)
            return FALSE;
        thread->SetPriority(nPriority);
        return TRUE;
    }

    int WINAPI GetThreadPriority(HANDLE hThread)
    {
        CHThread* thread = ThreadFromHandle(hThread);
        return thread != nullptr ? thread->GetPriority() : 1;
    }

    DWORD WINAPI GetCurrentThreadId(void)
    {
        return CHThread::GetCurrentThreadID();
    }

    HANDLE WINAPI GetCurrentThread(void)
    {
        return CHThread::CurrentCHThread()->AsHandle();
    }

    DWORD WINAPI GetThreadId(HANDLE Thread)
    {
        CHThread* thread = ThreadFromHandle(Thread);
        return thread != nullptr ? thread->GetThreadID() : 0;
    }

    HANDLE WINAPI Vodir_GetCurrentProcess(void)
    {
        // INVALID_HANDLE_VALUE is the same -1 value that Windows uses as the current-process
        // pseudo-handle.
        return INVALID_HANDLE_VALUE;
    }

    DWORD WINAPI QueueUserAPC(PAPCFUNC pfnAPC, HANDLE hThread, ULONG_PTR dwData)
    {
        CHThread* thread = ThreadFromHandle(hThread);
        // Returns FALSE for a null routine or a non-thread handle; otherwise AddAPC's result is
        // passed back.
        if (pfnAPC == nullptr || thread == nullptr)
            return FALSE;
        return thread->AddAPC(pfnAPC, dwData);
    }

    DWORD_PTR WINAPI SetThreadAffinityMask(HANDLE, DWORD_PTR)
    {
        // Affinity is ignored, and 1 is reported as the previous mask.
        return 1;
    }

    DWORD WINAPI SetThreadIdealProcessor(HANDLE, DWORD)
    {
        return 0;
    }

    DWORD WINAPI TlsAlloc(void)
    {
        // TLS and FLS indexes come from the same CHThread slot space, so either family's functions
        // work on the other's indexes.
        return CHThread::NextTLSIndex();
    }

    LPVOID WINAPI TlsGetValue(DWORD dwTlsIndex)
    {
        return CHThread::GetTLSValue(dwTlsIndex);
    }

    BOOL WINAPI TlsSetValue(DWORD dwTlsIndex, LPVOID lpTlsValue)
    {
        // SetTLSValue returns 0 on success.
        return CHThread::SetTLSValue(dwTlsIndex, lpTlsValue) == 0 ? TRUE : FALSE;
    }

    BOOL WINAPI TlsFree(DWORD dwTlsIndex)
    {
        return CHThread::FreeSlot(dwTlsIndex);
    }

    DWORD WINAPI FlsAlloc(PFLS_CALLBACK_FUNCTION)
    {
        // The callback is dropped, so it is never run when a thread ends or a slot is freed.
        return CHThread::NextTLSIndex();
    }

    PVOID WINAPI FlsGetValue(DWORD dwFlsIndex)
    {
        return CHThread::GetTLSValue(dwFlsIndex);
    }

    BOOL WINAPI FlsSetValue(DWORD dwFlsIndex, PVOID lpFlsData)
    {
        return CHThread::SetTLSValue(dwFlsIndex, lpFlsData) == 0 ? TRUE : FALSE;
    }

    BOOL WINAPI FlsFree(DWORD dwFlsIndex)
    {
        return CHThread::FreeSlot(dwFlsIndex);
    }

    HANDLE WINAPI CreateEventW(LPSECURITY_ATTRIBUTES, BOOL bManualReset, BOOL bInitialState, LPCWSTR lpName)
    {
        return CreateEventNamed(bManualReset, bInitialState, NameFromWide(lpName));
    }

    HANDLE WINAPI CreateEventA(LPSECURITY_ATTRIBUTES, BOOL bManualReset, BOOL bInitialState, LPCSTR lpName)
    {
        return CreateEventNamed(bManualReset, bInitialState, NameFromNarrow(lpName));
    }

    HANDLE WINAPI CreateEventExW(LPSECURITY_ATTRIBUTES, LPCWSTR lpName, DWORD dwFlags, DWORD)
    {
        // The two flag bits give the manual-reset and initial state; the access mask is ignored.
        return CreateEventNamed((dwFlags & CREATE_EVENT_MANUAL_RESET) != 0,
                                (dwFlags & CREATE_EVENT_INITIAL_SET) != 0, NameFromWide(lpName));
    }

    HANDLE WINAPI CreateEventExA(LPSECURITY_ATTRIBUTES, LPCSTR, DWORD, DWORD)
    {
        return nullptr;
    }

    HANDLE WINAPI CreateMutexExW(LPSECURITY_ATTRIBUTES, LPCWSTR lpName, DWORD dwFlags, DWORD)
    {
        return CreateMutexNamed((dwFlags & CREATE_MUTEX_INITIAL_OWNER) != 0, NameFromWide(lpName));
    }

    HANDLE WINAPI CreateMutexExA(LPSECURITY_ATTRIBUTES, LPCSTR lpName, DWORD dwFlags, DWORD)
    {
        return CreateMutexNamed((dwFlags & CREATE_MUTEX_INITIAL_OWNER) != 0, NameFromNarrow(lpName));
    }

    HANDLE WINAPI CreateSemaphoreExW(LPSECURITY_ATTRIBUTES, LONG lInitialCount, LONG lMaximumCount,
                                     LPCWSTR lpName, DWORD, DWORD)
    {
        return CreateSemaphoreNamed(lInitialCount, lMaximumCount, NameFromWide(lpName));
    }

    HANDLE WINAPI CreateSemaphoreExA(LPSECURITY_ATTRIBUTES, LONG lInitialCount, LONG lMaximumCount,
                                     LPCSTR lpName, DWORD, DWORD)
    {
        return CreateSemaphoreNamed(lInitialCount, lMaximumCount, NameFromNarrow(lpName));
    }

    BOOL WINAPI RegisterWaitForSingleObject(PHANDLE, HANDLE, WAITORTIMERCALLBACK, PVOID, ULONG, ULONG)
    {
        return FALSE;
    }

    BOOL WINAPI UnregisterWait(HANDLE)
    {
        return FALSE;
    }

    LCID WINAPI GetThreadLocale(void)
    {
        return 0;
    }

    BOOL WINAPI AttachThreadInput(DWORD, DWORD, BOOL)
    {
        return FALSE;
    }

    HANDLE WINAPI OpenEventW(DWORD, BOOL, LPCWSTR lpName)
    {
        // Returns null when no event has the name; the access and inherit arguments are ignored.
        return OpenNamed(kHandleTypeEvent, NameFromWide(lpName));
    }

    HANDLE WINAPI OpenEventA(DWORD, BOOL, LPCSTR lpName)
    {
        return OpenNamed(kHandleTypeEvent, NameFromNarrow(lpName));
    }

    BOOL WINAPI SetEvent(HANDLE hEvent)
    {
        // The handle is checked before the cast; a sync object that is neither an event nor a
        // mutex is left alone and TRUE is returned.
        if (!CHSyncObject::IsSyncObject(hEvent))
            return FALSE;
        auto* object = static_cast<CHSyncObject*>(hEvent);
        if (object->GetType() == kHandleTypeEvent)
            static_cast<CHEvent*>(object)->Set();
        else if (object->GetType() == kHandleTypeMutex)
            return UnlockOwnedMutex(static_cast<CHMutex*>(object));
        return TRUE;
    }

    BOOL WINAPI ResetEvent(HANDLE hEvent)
    {
        // A handle that is not an event is ignored, and TRUE is still returned.
        if (CHEvent* event = CHObject::FromHandle<CHEvent>(hEvent, kHandleTypeEvent))
            event->Reset();
        return TRUE;
    }

    BOOL WINAPI PulseEvent(HANDLE hEvent)
    {
        if (!CHSyncObject::IsSyncObject(hEvent))
            return FALSE;
        auto* object = static_cast<CHSyncObject*>(hEvent);
        if (object->GetType() == kHandleTypeEvent)
        {
            // The pulse is a Set followed at once by a Reset, so the event always ends
            // unsignalled.
            static_cast<CHEvent*>(object)->Set();
            static_cast<CHEvent*>(object)->Reset();
        }
        else if (object->GetType() == kHandleTypeMutex)
        {
            return UnlockOwnedMutex(static_cast<CHMutex*>(object));
        }
        return TRUE;
    }

    HANDLE WINAPI CreateMutexW(LPSECURITY_ATTRIBUTES, BOOL bInitialOwner, LPCWSTR lpName)
    {
        return CreateMutexNamed(bInitialOwner, NameFromWide(lpName));
    }

    HANDLE WINAPI CreateMutexA(LPSECURITY_ATTRIBUTES, BOOL bInitialOwner, LPCSTR lpName)
    {
        return CreateMutexNamed(bInitialOwner, NameFromNarrow(lpName));
    }

    HANDLE WINAPI OpenMutexW(DWORD, BOOL, LPCWSTR lpName)
    {
        return OpenNamed(kHandleTypeMutex, NameFromWide(lpName));
    }

    HANDLE WINAPI OpenMutexA(DWORD, BOOL, LPCSTR lpName)
    {
        return OpenNamed(kHandleTypeMutex, NameFromNarrow(lpName));
    }

    BOOL WINAPI ReleaseMutex(HANDLE hMutex)
    {
        // A null handle counts as success.
        if (hMutex == nullptr)
            return TRUE;
        CHMutex* mutex = CHObject::FromHandle<CHMutex>(hMutex, kHandleTypeMutex);
        if (mutex == nullptr)
        {
            SetLastError(ERROR_INVALID_HANDLE);
            return FALSE;
        }
        // A false result means the caller does not own the mutex.
        if (!mutex->Unlock())
        {
            SetLastError(ERROR_NOT_OWNER);
            return FALSE;
        }
        return TRUE;
    }

    HANDLE WINAPI CreateSemaphoreW(LPSECURITY_ATTRIBUTES, LONG lInitialCount, LONG lMaximumCount,
                                   LPCWSTR lpName)
    {
        return CreateSemaphoreNamed(lInitialCount, lMaximumCount, NameFromWide(lpName));
    }

    HANDLE WINAPI CreateSemaphoreA(LPSECURITY_ATTRIBUTES, LONG lInitialCount, LONG lMaximumCount,
                                   LPCSTR lpName)
    {
        return CreateSemaphoreNamed(lInitialCount, lMaximumCount, NameFromNarrow(lpName));
    }

    HANDLE WINAPI OpenSemaphoreW(DWORD, BOOL, LPCWSTR lpName)
    {
        return OpenNamed(kHandleTypeSemaphore, NameFromWide(lpName));
    }

    HANDLE WINAPI OpenSemaphoreA(DWORD, BOOL, LPCSTR lpName)
    {
        return OpenNamed(kHandleTypeSemaphore, NameFromNarrow(lpName));
    }

    BOOL WINAPI ReleaseSemaphore(HANDLE hSemaphore, LONG lReleaseCount, LPLONG lpPreviousCount)
    {
        CHSemaphore* semaphore = CHObject::FromHandle<CHSemaphore>(hSemaphore, kHandleTypeSemaphore);
        if (semaphore == nullptr)
            return FALSE;
        int previous = 0;
        // A true result from Increment is treated as failure, and *lpPreviousCount is then left
        // unwritten; the release count is passed through unchecked.
        if (semaphore->Increment(int(lReleaseCount), &previous))
            return FALSE;
        if (lpPreviousCount != nullptr)
            *lpPreviousCount = previous;
        return TRUE;
    }

    DWORD WINAPI WaitForSingleObject(HANDLE hHandle, DWORD dwMilliseconds)
    {
        // An invalid handle gives WAIT_FAILED with ERROR_INVALID_HANDLE.
        if (!CHSyncObject::IsSyncObject(hHandle))
        {
            SetLastError(ERROR_INVALID_HANDLE);
            return WAIT_FAILED;
        }
        return WaitOne(static_cast<CHSyncObject*>(hHandle), dwMilliseconds);
    }

    DWORD WINAPI WaitForSingleObjectEx(HANDLE hHandle, DWORD dwMilliseconds, BOOL bAlertable)
    {
        if (!CHSyncObject::IsSyncObject(hHandle))
        {
            SetLastError(ERROR_INVALID_HANDLE);
            return WAIT_FAILED;
        }
        if (!bAlertable)
            return WaitOne(static_cast<CHSyncObject*>(hHandle), dwMilliseconds);
        CHThread* thread = CHThread::CurrentCHThread();
        // APCs already queued are run first, and the wait is skipped.
        if (thread->DispatchAPCs())
            return WAIT_IO_COMPLETION;
        const HANDLE handles[2] = {hHandle, thread->GetAPCEvent()->AsHandle()};
        // The inner call is not alertable, so it cannot re-enter this path; index 1 is the APC
        // event, and any other result (the object, a time-out or a failure) is returned as it is.
        const DWORD result = WaitForMultipleObjectsEx(2, handles, FALSE, dwMilliseconds, FALSE);
        if (result == 1)
        {
            thread->DispatchAPCs();
            return WAIT_IO_COMPLETION;
        }
        return result;
    }

    void WINAPI Sleep(DWORD dwMilliseconds)
    {
        // A zero sleep only yields the CPU and serves no sends.
        if (dwMilliseconds == 0)
        {
            sched_yield();
            return;
        }
        // A sleep is a wait too: a thread with windows serves what is sent to them meanwhile.
        Brixwin::WaitServingSends(ToSeconds(dwMilliseconds),
                                  [](double seconds)
                                  {
                                      // Negative seconds stand for INFINITE; pause() returns after
                                      // each signal handler, so the loop sleeps again forever.
                                      if (seconds < 0.0)
                                          for (;;)
                                              pause();
                                      // Seconds are rounded to whole microseconds, e.g. 1500 ms
                                      // becomes 1.5 s and then 1500000.
                                      NThread::USleep(uint64_t(std::llround(seconds * 1e6))); // 64-bit: long sleeps must not wrap
                                      return false;
                                  });
    }

    DWORD WINAPI SleepEx(DWORD dwMilliseconds, BOOL bAlertable)
    {
        if (bAlertable)
        {
            CHThread* thread = CHThread::CurrentCHThread();
            // As in WaitForSingleObjectEx, APCs that are already queued end the sleep at once.
            if (thread->DispatchAPCs())
                return WAIT_IO_COMPLETION;
            CHEvent* apcEvent = thread->GetAPCEvent();
            // Fails with ERROR_INVALID_HANDLE and 0 when the APC event is not a sync object.
            if (!CHSyncObject::IsSyncObject(apcEvent))
            {
                SetLastError(ERROR_INVALID_HANDLE);
                return 0;
            }
            // The reference keeps the APC event alive for the length of the wait.
            apcEvent->Retain();
            const bool signalled =
                Brixwin::WaitServingSends(ToSeconds(dwMilliseconds), [apcEvent](double s) { return apcEvent->Wait(s); });
            apcEvent->Release();
            if (signalled)
            {
                thread->DispatchAPCs();
                return WAIT_IO_COMPLETION;
            }
            // A time-out returns 0, the same value as a non-alertable sleep.
            return 0;
        }
        // Calls the Sleep entry point of this file, so a non-alertable sleep also serves sends.
        Sleep(dwMilliseconds);
        return 0;
    }
}
