#include "NMutex.h"

#include "NThreadUtilities.h"
#include "NTimeUtilities.h"

#include <cassert>

NMutex::NMutex(uint32_t spinCount) : mSpinCount(spinCount) {}

NMutex::~NMutex()
{
    assert(!mHeld && "NMutex destroyed while held");
}

bool NMutex::TryAcquire(uint64_t self)
{
    // Caller holds mGuard.
    if (mHeld)
        return false;
    mHeld = true;
    mRecursion = 1;
    mOwner.store(self, std::memory_order_relaxed);
    return true;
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

    {
        std::lock_guard guard(mGuard);
        if (TryAcquire(self))
            return true;
    }
    if (waitFor == kNTimeNone)
        return false;

    for (uint32_t n = 0; n < mSpinCount; ++n)
    {
        if (mOwner.load(std::memory_order_relaxed) == 0)
        {
            std::lock_guard guard(mGuard);
            if (TryAcquire(self))
                return true;
        }
#if defined(__x86_64__) || defined(__i386__)
        __builtin_ia32_pause();
#endif
    }

    std::unique_lock guard(mGuard);
    if (waitFor < 0.0)
    {
        mReleased.wait(guard, [this] { return !mHeld; });
        return TryAcquire(self);
    }
    if (!mReleased.wait_until(guard, NTimeUtilities::GetDeadline(waitFor), [this] { return !mHeld; }))
        return false;
    return TryAcquire(self);
}

void NMutex::Unlock()
{
    assert(IsOwnedByCurrentThread() && "NMutex unlocked by a thread that does not own it");
    if (!IsOwnedByCurrentThread())
        return;
    if (--mRecursion > 0)
        return;
    // Notified under the lock: the next owner may destroy the mutex as soon as it has it.
    std::lock_guard guard(mGuard);
    mHeld = false;
    mOwner.store(0, std::memory_order_relaxed);
    mReleased.notify_one();
}

bool NMutex::IsLocked() const
{
    return mOwner.load(std::memory_order_relaxed) != 0;
}

bool NMutex::IsOwnedByCurrentThread() const
{
    return mOwner.load(std::memory_order_relaxed) == NThreadUtilities::GetThreadNumber();
}
