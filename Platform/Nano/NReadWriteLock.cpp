/*
 * Builds the reader/writer lock from one mutex that guards three pieces of state, plus two
 * condition variables. Writers wait on mWriterMayEnter until there is no writer and no reader.
 * Readers wait on mReadersMayEnter until there is no writer and no waiting writer. A writer counts
 * itself in mWritersWaiting while it waits, and that count is what holds new readers back.
 */
#include "NReadWriteLock.h"

#include "NTimeUtilities.h"

#include <cassert>

namespace
{
// Shared wait policy: a negative wait blocks until ready, zero checks once, and a positive wait
// ends at the deadline with the predicate's final value.
template <typename Predicate>
bool WaitFor(std::condition_variable& cv, std::unique_lock<std::mutex>& guard, NInterval waitFor,
             Predicate ready)
{
    if (waitFor < 0.0)
    {
        cv.wait(guard, ready);
        return true;
    }
    if (waitFor == 0.0)
        return ready();
    return cv.wait_until(guard, NTimeUtilities::GetDeadline(waitFor), ready);
}
} // namespace

bool NReadWriteLock::Lock(NInterval waitFor)
{
    std::unique_lock guard(mGuard);
    ++mWritersWaiting;
    bool acquired = WaitFor(mWriterMayEnter, guard, waitFor, [this] { return !mWriter && mReaders == 0; });
    --mWritersWaiting;
    // A writer that timed out must release the readers itself, because only its count in
    // mWritersWaiting kept them out and no Unlock will follow.
    if (acquired)
        mWriter = true;
    else if (mWritersWaiting == 0 && !mWriter)
        mReadersMayEnter.notify_all(); // readers held back by this writer may go now
    return acquired;
}

void NReadWriteLock::Unlock()
{
    // Notified under the lock: a thread that gets the lock may destroy it at once.
    std::lock_guard guard(mGuard);
    assert(mWriter && "NReadWriteLock::Unlock without the exclusive lock");
    mWriter = false;
    mWriterMayEnter.notify_one();
    mReadersMayEnter.notify_all();
}

bool NReadWriteLock::LockShared(NInterval waitFor)
{
    std::unique_lock guard(mGuard);
    bool acquired =
        WaitFor(mReadersMayEnter, guard, waitFor, [this] { return !mWriter && mWritersWaiting == 0; });
    if (acquired)
        ++mReaders;
    return acquired;
}

void NReadWriteLock::UnlockShared()
{
    std::lock_guard guard(mGuard);
    assert(mReaders > 0 && "NReadWriteLock::UnlockShared without a shared lock");
    if (mReaders == 0)
        return;
    if (--mReaders == 0)
        mWriterMayEnter.notify_one();
}
