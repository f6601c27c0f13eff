#include "NMutex.h"

#include "NThreadUtilities.h"
#include "NTimeUtilities.h"

#include <linux/futex.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <cassert>
#include <cerrno>
#include <chrono>
#include <ctime>

namespace
{

// Sleeps while *word holds expected, at most until the deadline (none for time_point::max()).
void WaitWhile(std::atomic<uint32_t>& word, uint32_t expected, std::chrono::steady_clock::time_point deadline)
{
    timespec limit{};
    timespec* timeout = nullptr;
    if (deadline != std::chrono::steady_clock::time_point::max())
    {
        const auto left = deadline - std::chrono::steady_clock::now();
        if (left <= std::chrono::steady_clock::duration::zero())
            return;
        const auto ns = std::chrono::duration_cast<std::chrono::nanoseconds>(left).count();
        limit.tv_sec = time_t(ns / 1000000000);
        limit.tv_nsec = long(ns % 1000000000);
        timeout = &limit;
    }
    syscall(SYS_futex, reinterpret_cast<uint32_t*>(&word), FUTEX_WAIT_PRIVATE, expected, timeout, nullptr, 0);
}

void WakeOne(std::atomic<uint32_t>& word)
{
    syscall(SYS_futex, reinterpret_cast<uint32_t*>(&word), FUTEX_WAKE_PRIVATE, 1, nullptr, nullptr, 0);
}

} // namespace

NMutex::NMutex(uint32_t spinCount) : mSpinCount(spinCount) {}

NMutex::~NMutex()
{
    assert(mState.load(std::memory_order_relaxed) == kFree && "NMutex destroyed while held");
}

void NMutex::Acquired(uint64_t self)
{
    mRecursion = 1;
    mOwner.store(self, std::memory_order_relaxed);
}

bool NMutex::Lock(NInterval waitFor)
{
    const uint64_t self = NThreadUtilities::GetThreadNumber();

    // Only this thread ever stores its own number, so the owner check needs no lock.
    if (mOwner.load(std::memory_order_relaxed) == self)
    {
        ++mRecursion;
        return true;
    }

    uint32_t state = kFree;
    if (mState.compare_exchange_strong(state, kHeld, std::memory_order_acquire, std::memory_order_relaxed))
    {
        Acquired(self);
        return true;
    }
    if (waitFor == kNTimeNone)
        return false;

    for (uint32_t n = 0; n < mSpinCount; ++n)
    {
        state = kFree;
        if (mState.load(std::memory_order_relaxed) == kFree &&
            mState.compare_exchange_strong(state, kHeld, std::memory_order_acquire, std::memory_order_relaxed))
        {
            Acquired(self);
            return true;
        }
#if defined(__x86_64__) || defined(__i386__)
        __builtin_ia32_pause();
#endif
    }

    // Marked as waited on before each sleep, so the release that frees the word wakes a sleeper. A thread that
    // gets the lock this way keeps the mark: at worst its release wakes one sleeper for nothing.
    const auto deadline = NTimeUtilities::GetDeadline(waitFor);
    while (mState.exchange(kHeldWithWaiters, std::memory_order_acquire) != kFree)
    {
        if (std::chrono::steady_clock::now() >= deadline)
            return false;
        WaitWhile(mState, kHeldWithWaiters, deadline);
    }
    Acquired(self);
    return true;
}

void NMutex::Unlock()
{
    assert(IsOwnedByCurrentThread() && "NMutex unlocked by a thread that does not own it");
    if (!IsOwnedByCurrentThread())
        return;
    if (--mRecursion > 0)
        return;
    mOwner.store(0, std::memory_order_relaxed);
    // The next owner may destroy the mutex as soon as the word is free: only the wake, which tolerates a
    // vanished address, follows the release.
    if (mState.exchange(kFree, std::memory_order_release) == kHeldWithWaiters)
        WakeOne(mState);
}

bool NMutex::IsLocked() const
{
    return mState.load(std::memory_order_relaxed) != kFree;
}

bool NMutex::IsOwnedByCurrentThread() const
{
    return mOwner.load(std::memory_order_relaxed) == NThreadUtilities::GetThreadNumber();
}
