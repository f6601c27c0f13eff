// Slim reader/writer locks: the caller's word holds a heap reader/writer lock, made on first use.

#include "Messages/BrixServingWait.h"

#include <windows.h>

#include <NReadWriteLock.h>

#include <atomic>

namespace
{
NReadWriteLock* LockOf(PSRWLOCK lock)
{
    std::atomic_ref<PVOID> word(lock->Ptr);
    PVOID current = word.load();
    if (current != nullptr)
        return static_cast<NReadWriteLock*>(current);
    auto* created = new NReadWriteLock;
    if (word.compare_exchange_strong(current, created))
        return created;
    delete created; // another thread installed its lock first
    return static_cast<NReadWriteLock*>(current);
}
} // namespace

extern "C" {
void WINAPI InitializeSRWLock(PSRWLOCK SRWLock)
{
    std::atomic_ref<PVOID>(SRWLock->Ptr).store(new NReadWriteLock);
}

// Waiting for the lock serves sends, as every wait of the emulation does.
void WINAPI AcquireSRWLockExclusive(PSRWLOCK SRWLock)
{
    NReadWriteLock* lock = LockOf(SRWLock);
    Brixwin::WaitServingSends(-1.0, [lock](double s) { return lock->Lock(s); });
}

void WINAPI ReleaseSRWLockExclusive(PSRWLOCK SRWLock)
{
    LockOf(SRWLock)->Unlock();
}

void WINAPI AcquireSRWLockShared(PSRWLOCK SRWLock)
{
    NReadWriteLock* lock = LockOf(SRWLock);
    Brixwin::WaitServingSends(-1.0, [lock](double s) { return lock->LockShared(s); });
}

void WINAPI ReleaseSRWLockShared(PSRWLOCK SRWLock)
{
    LockOf(SRWLock)->UnlockShared();
}

BOOLEAN WINAPI TryAcquireSRWLockExclusive(PSRWLOCK SRWLock)
{
    return LockOf(SRWLock)->Lock(kNTimeNone) ? TRUE : FALSE;
}

BOOLEAN WINAPI TryAcquireSRWLockShared(PSRWLOCK SRWLock)
{
    return LockOf(SRWLock)->LockShared(kNTimeNone) ? TRUE : FALSE;
}

void BrixwinFreeSRWLock(PSRWLOCK SRWLock)
{
    delete static_cast<NReadWriteLock*>(std::atomic_ref<PVOID>(SRWLock->Ptr).exchange(nullptr));
}
}
