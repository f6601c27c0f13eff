#pragma once

#include <cstddef>

class CMessageQueue;

namespace Brixwin
{
// While a thread with a message queue (every thread that owns a window has one) blocks in the emulation -
// a wait, a sleep, a lock, a send of its own - it keeps serving the messages other threads send to its
// windows, so a send cannot deadlock against a thread that waits for the sender. The main thread serves none:
// it runs no window procedure.

// The calling thread's queue when it serves sends while it waits; null on the main thread and on a thread
// that has no queue.
CMessageQueue* QueueServedWhileWaiting();

// The slices of a wait that serves sends: short at first and after a served message, then growing, so a
// long wait sleeps instead of spinning while a send still reaches it within a few milliseconds.
class ServingWaitClock
{
  public:
    explicit ServingWaitClock(double seconds); // < 0: no limit
    // The next slice, given whether the last round served a message; 0 (one last try) once the limit has passed.
    double NextSlice(bool served);
    bool Expired() const;

    static constexpr double kFirstSlice = 0.001;
    static constexpr double kLastSlice = 0.008;

  private:
    double mDeadline = 0.0;
    bool mLimited = false;
    double mSlice = kFirstSlice / 2.0;
};

size_t ServeSends(CMessageQueue* queue);

// Runs `attempt(seconds)` - a wait of at most that long (0: one try, < 0: no limit) that answers whether it
// got what it waited for - for up to `seconds`, serving sends between slices when the thread serves them.
template <class Attempt>
bool WaitServingSends(double seconds, Attempt&& attempt)
{
    if (attempt(0.0))
        return true;
    if (seconds == 0.0)
        return false;
    CMessageQueue* queue = QueueServedWhileWaiting();
    if (queue == nullptr)
        return attempt(seconds);
    ServingWaitClock clock(seconds);
    for (;;)
    {
        if (attempt(clock.NextSlice(ServeSends(queue) > 0)))
            return true;
        if (clock.Expired())
            return false;
    }
}
} // namespace Brixwin
