// Critical sections: the caller's 40-byte record keeps Windows' counts and owner; the lock itself is a heap
// recursive mutex behind the record's LockSemaphore field.

#include "Messages/BrixServingWait.h"
#include "Threads/CHThread.h"

#include <NMutex.h>
#include <NSystemUtilities.h>

#include <atomic>
#include <cstring>
#include <pthread.h>

namespace
{
// Selects what OwningThread records: when true, the emulated thread ID of the current CHThread;
// when false, which is the default, the pthread identity.
std::atomic<bool> gUseWinThreadID{false};

NMutex* MutexOf(LPCRITICAL_SECTION cs)
{
    return static_cast<NMutex*>(cs->LockSemaphore);
}

// Returns the CHThread's ID only when the setting is on, the calling thread has a CHThread and
// that ID is nonzero; a thread without a CHThread, or with ID 0, falls back to pthread_self() cast
// to a HANDLE.
HANDLE OwnerIdentity()
{
    if (gUseWinThreadID.load())
    {
        if (CHThread* thread = CHThread::CurrentCHThread())
        {
            if (const unsigned id = thread->GetThreadID())
                return reinterpret_cast<HANDLE>(uintptr_t(id));
        }
    }
    return reinterpret_cast<HANDLE>(pthread_self());
}

// The whole record is zeroed first so its other fields, such as DebugInfo, start null; LockCount
// -1 is Windows' value for a section nobody holds.
void Initialise(LPCRITICAL_SECTION cs, DWORD spinCount)
{
    std::memset(cs, 0, sizeof *cs);
    cs->LockSemaphore = new NMutex(spinCount);
    cs->LockCount = -1;
    cs->SpinCount = spinCount;
}

// Runs only after the mutex is held, so the counts are changed by the owner alone; only the first
// entry records the owner, e.g. entering twice takes LockCount -1, 0, 1 and RecursionCount 0, 1,
// 2.
void NoteEntered(LPCRITICAL_SECTION cs)
{
    cs->LockCount += 1;
    if (cs->RecursionCount++ == 0)
        cs->OwningThread = OwnerIdentity();
}
} // namespace

extern "C" {
// A null pointer reads the setting without changing it; a change affects only owners recorded at
// later first entries.
bool BrixwinThread_UseWinThreadIDInCriticalSections(const bool* value)
{
    if (value != nullptr)
        gUseWinThreadID.store(*value);
    return gUseWinThreadID.load();
}

void WINAPI InitializeCriticalSection(LPCRITICAL_SECTION lpCriticalSection)
{
    Initialise(lpCriticalSection, 0);
}

BOOL WINAPI InitializeCriticalSectionAndSpinCount(LPCRITICAL_SECTION lpCriticalSection, DWORD dwSpinCount)
{
    Initialise(lpCriticalSection, dwSpinCount & 0x7FFFFFFF); // bit 31 is Windows' pre-allocation flag
    return TRUE;
}

BOOL WINAPI InitializeCriticalSectionEx(LPCRITICAL_SECTION lpCriticalSection, DWORD dwSpinCount, DWORD)
{
    // Unlike the spin-count variant, the spin count is passed whole, bit 31 included, and the
    // flags argument is ignored.
    Initialise(lpCriticalSection, dwSpinCount);
    return TRUE;
}

void WINAPI DeleteCriticalSection(LPCRITICAL_SECTION lpCriticalSection)
{
    // The mutex is freed and the record zeroed, so LockSemaphore is null afterwards and the
    // section must be initialised again before any further use.
    delete MutexOf(lpCriticalSection);
    std::memset(lpCriticalSection, 0, sizeof *lpCriticalSection);
}

DWORD WINAPI SetCriticalSectionSpinCount(LPCRITICAL_SECTION lpCriticalSection, DWORD dwSpinCount)
{
    const DWORD previous = DWORD(lpCriticalSection->SpinCount);
    // Only the record's field changes; the NMutex keeps the spin count it was built with. On a
    // single-CPU host 0 is stored, and the previous field value is returned either way.
    lpCriticalSection->SpinCount = NSystemUtilities::GetCPUCount() > 1 ? dwSpinCount : 0;
    return previous;
}

void WINAPI EnterCriticalSection(LPCRITICAL_SECTION lpCriticalSection)
{
    // Waiting for the section serves sends, so its holder may send to this thread's windows.
    NMutex* mutex = MutexOf(lpCriticalSection);
    // -1.0 means no time limit, so this returns only once the mutex is locked.
    Brixwin::WaitServingSends(-1.0, [mutex](double s) { return mutex->Lock(s); });
    NoteEntered(lpCriticalSection);
}

BOOL WINAPI TryEnterCriticalSection(LPCRITICAL_SECTION lpCriticalSection)
{
    // kNTimeNone tries once without waiting, and sends are not served.
    if (!MutexOf(lpCriticalSection)->Lock(kNTimeNone))
        return FALSE;
    NoteEntered(lpCriticalSection);
    return TRUE;
}

void WINAPI LeaveCriticalSection(LPCRITICAL_SECTION lpCriticalSection)
{
    // The counts change while the mutex is still held; unlocking first would let the next owner's
    // NoteEntered run while these updates are under way.
    lpCriticalSection->LockCount -= 1;
    if (--lpCriticalSection->RecursionCount == 0)
        lpCriticalSection->OwningThread = nullptr;
    MutexOf(lpCriticalSection)->Unlock();
}
}
