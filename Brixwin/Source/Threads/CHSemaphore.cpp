/*
 * Implements the counting semaphore on the same state word as the event: a positive count is
 * available units, a negative one counts waiters. Wait always consumes a unit, and Increment hands
 * tokens only to registered waiters, never more than n.
 */
#include "Threads/CHSemaphore.h"

#include <algorithm>

CHSemaphore::CHSemaphore(const NString& name, int initialCount, int maximumCount)
    : CHSyncObject(kHandleTypeSemaphore, name), mMaximumCount(maximumCount),
      mState(uint64_t(uint32_t(initialCount)))
{
}

bool CHSemaphore::Wait(double seconds)
{
    return WaitOnStateWord(mState, mWakeSemaphore, seconds, /*consume=*/true, /*weakRetry=*/false);
}

bool CHSemaphore::Increment(int n, int* previous)
{
    uint64_t word = mState.load();
    SyncStateWord read;
    uint32_t tokens = 0;
    bool refused = false;
    for (;;)
    {
        read = SyncStateWord::Unpack(word);
        // Waiters make the count negative, so the maximum is checked against available units only:
        // count -2, n 3, maximum 5 gives 0 + 3 ≤ 5, two tokens for the waiters and a new count of
        // 1.
        const int64_t available = std::max<int32_t>(read.count, 0);
        if (n < 1 || available + n > mMaximumCount)
        {
            refused = true;
            break;
        }
        const uint32_t waiters = read.count < 0 ? uint32_t(-read.count) : 0;
        tokens = std::min<uint32_t>(uint32_t(n), waiters);
        SyncStateWord next = read;
        next.count = int32_t(int64_t(read.count) + n);
        next.pending += tokens;
        if (int64_t(tokens) > int64_t(waiters) - int64_t(read.timed))
            next.inFlight = true;
        if (mState.compare_exchange_weak(word, next.Pack()))
            break;
    }
    // Also after a refusal: the waiters that could go on must still be told.
    TriggerAlarm();
    if (!refused && read.count < 0 && tokens > 0)
        mWakeSemaphore.Signal(tokens);
    if (previous != nullptr)
        *previous = std::max<int32_t>(read.count, 0);
    return refused;
}
