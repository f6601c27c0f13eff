// Condition variables: the caller's word holds a heap list of the waiting threads' wake semaphores, in the
// order they began to wait, so wakes are first come, first served.

#include "Messages/BrixServingWait.h"

#include <windows.h>

#include <NMutex.h>
#include <NReadWriteLock.h>
#include <NSemaphore.h>

#include <algorithm>
#include <atomic>
#include <memory>
#include <vector>

namespace
{
struct ConditionState
{
    NMutex lock{3000};
    std::vector<NSemaphore*> waiters;
};

ConditionState* StateOf(PCONDITION_VARIABLE cv)
{
    std::atomic_ref<PVOID> word(cv->Ptr);
    PVOID current = word.load();
    if (current != nullptr)
        return static_cast<ConditionState*>(current);
    auto* created = new ConditionState;
    if (word.compare_exchange_strong(current, created))
        return created;
    delete created;
    return static_cast<ConditionState*>(current);
}

// One per thread, shared by every condition variable the thread sleeps on.
NSemaphore* WakeSemaphore()
{
    thread_local std::unique_ptr<NSemaphore> tSemaphore;
    if (!tSemaphore)
        tSemaphore = std::make_unique<NSemaphore>(0);
    return tSemaphore.get();
}

// Called with the state locked and the caller's lock just released.
BOOL Sleep(ConditionState* state, DWORD ms)
{
    NSemaphore* semaphore = WakeSemaphore();
    state->waiters.push_back(semaphore);
    state->lock.Unlock();

    if (Brixwin::WaitServingSends(ms == INFINITE ? kNTimeForever : double(ms) * 0.001,
                                  [semaphore](double s) { return semaphore->Wait(s); }))
    {
        // Woken by a token left over from an earlier time-out, this thread is still listed. A listing
        // that outlives the sleep would let a later wake go to the wrong sleep, or to a thread that has
        // ended and freed its semaphore, so it is taken off here.
        StNMutex lock(state->lock);
        std::erase(state->waiters, semaphore);
        return TRUE;
    }

    StNMutex lock(state->lock);
    auto it = std::remove(state->waiters.begin(), state->waiters.end(), semaphore);
    if (it != state->waiters.end())
    {
        state->waiters.erase(it, state->waiters.end());
        // A stray token makes the thread's next sleep return at once; callers re-test their condition.
        semaphore->Signal();
        SetLastError(ERROR_TIMEOUT);
        return FALSE;
    }
    // A waker took this thread off the list and signalled it while the time ran out: that wake belongs to
    // this sleep, so it is taken and reported rather than lost.
    semaphore->Wait();
    return TRUE;
}
} // namespace

extern "C" {
void WINAPI InitializeConditionVariable(PCONDITION_VARIABLE ConditionVariable)
{
    std::atomic_ref<PVOID>(ConditionVariable->Ptr).store(new ConditionState);
}

void WINAPI WakeConditionVariable(PCONDITION_VARIABLE ConditionVariable)
{
    ConditionState* state = StateOf(ConditionVariable);
    StNMutex lock(state->lock);
    if (state->waiters.empty())
        return;
    NSemaphore* first = state->waiters.front();
    state->waiters.erase(state->waiters.begin());
    first->Signal();
}

void WINAPI WakeAllConditionVariable(PCONDITION_VARIABLE ConditionVariable)
{
    ConditionState* state = StateOf(ConditionVariable);
    StNMutex lock(state->lock);
    for (NSemaphore* semaphore : state->waiters)
        semaphore->Signal();
    state->waiters.clear();
}

BOOL WINAPI SleepConditionVariableCS(PCONDITION_VARIABLE ConditionVariable, PCRITICAL_SECTION CriticalSection,
                                     DWORD dwMilliseconds)
{
    ConditionState* state = StateOf(ConditionVariable);
    state->lock.Lock();
    LeaveCriticalSection(CriticalSection);
    const BOOL result = Sleep(state, dwMilliseconds);
    EnterCriticalSection(CriticalSection);
    return result;
}

BOOL WINAPI SleepConditionVariableSRW(PCONDITION_VARIABLE ConditionVariable, PSRWLOCK SRWLock, DWORD dwMilliseconds,
                                      ULONG Flags)
{
    ConditionState* state = StateOf(ConditionVariable);
    state->lock.Lock();
    const bool shared = Flags == CONDITION_VARIABLE_LOCKMODE_SHARED;
    if (shared)
        ReleaseSRWLockShared(SRWLock);
    else
        ReleaseSRWLockExclusive(SRWLock);
    const BOOL result = Sleep(state, dwMilliseconds);
    if (shared)
        AcquireSRWLockShared(SRWLock);
    else
        AcquireSRWLockExclusive(SRWLock);
    return result;
}

void BrixwinFreeConditionVariable(PCONDITION_VARIABLE ConditionVariable)
{
    delete static_cast<ConditionState*>(std::atomic_ref<PVOID>(ConditionVariable->Ptr).exchange(nullptr));
}
}
