/*
 * Counting semaphore built from a mutex-guarded count and one condition variable. Wait blocks
 * until the count is positive and takes one; Signal adds counts and wakes waiters.
 */
#include "NSemaphore.h"

#include "NTimeUtilities.h"

NSemaphore::NSemaphore(size_t initialCount) : mCount(initialCount) {}

bool NSemaphore::Wait(NInterval waitFor)
{
    std::unique_lock guard(mGuard);
    auto available = [this] { return mCount > 0; };
    if (waitFor < 0.0)
        mSignalled.wait(guard, available);
    else if (waitFor == 0.0)
    {
        if (!available())
            return false;
    }
    else if (!mSignalled.wait_until(guard, NTimeUtilities::GetDeadline(waitFor), available))
        return false;
    --mCount;
    return true;
}

bool NSemaphore::TryWaitWeak()
{
    // try_to_lock fails rather than blocks while the mutex is busy, even if a count is available.
    std::unique_lock guard(mGuard, std::try_to_lock);
    if (!guard.owns_lock() || mCount == 0)
        return false;
    --mCount;
    return true;
}

void NSemaphore::Signal(size_t count)
{
    if (count == 0)
        return;
    // Notified under the lock: a waiter may destroy the semaphore as soon as it has its count.
    std::lock_guard guard(mGuard);
    mCount += count;
    // One count wakes one waiter. More wake all of them; each rechecks the count, and any that
    // find none go back to waiting.
    if (count == 1)
        mSignalled.notify_one();
    else
        mSignalled.notify_all();
}

size_t NSemaphore::GetCount() const
{
    std::lock_guard guard(mGuard);
    return mCount;
}
