/*
 * Keeps one process-wide position into the retry delay table and runs delayed tasks through a
 * replaceable scheduler, falling back to the main run loop when none is set. The position and the
 * scheduler are each shared across threads.
 */
#include "RemoteResources/CVodirRemoteResourceRetry.h"

#include "NRandom.h"
#include "NRunLoop.h"

#include <atomic>
#include <mutex>

namespace
{
std::atomic<size_t> gPosition{0};

std::mutex& SchedulerLock()
{
    static std::mutex* sLock = new std::mutex();
    return *sLock;
}

CVodirRemoteResourceRetry::Scheduler& CurrentScheduler()
{
    static auto* sScheduler = new CVodirRemoteResourceRetry::Scheduler();
    return *sScheduler;
}
} // namespace

double CVodirRemoteResourceRetry::NextDelay()
{
    size_t position = gPosition.load();
    // A failed swap reloads position and tries again; the entry returned is the one read before
    // the move, and the move stops at the last index.
    while (!gPosition.compare_exchange_weak(position, position + 1 < kTableSize ? position + 1 : position))
    {
    }
    const float r = float(NRandom::GetUInt32(0, 99));
    const float factor = 1.0f + 0.1f * (r / 100.0f - 0.5f);
    return kTable[position] * double(factor);
}

void CVodirRemoteResourceRetry::Reset()
{
    gPosition.store(0);
}

size_t CVodirRemoteResourceRetry::GetPosition()
{
    return gPosition.load();
}

void CVodirRemoteResourceRetry::Schedule(double seconds, Task task)
{
    Scheduler scheduler;
    {
        std::lock_guard hold(SchedulerLock());
        // The scheduler is copied under the lock and called outside it, so a scheduler may itself
        // call SetScheduler.
        scheduler = CurrentScheduler();
    }
    if (scheduler)
        scheduler(seconds, std::move(task));
    else
        NRunLoop::AddToMainAsync(task, seconds);
}

void CVodirRemoteResourceRetry::SetScheduler(Scheduler scheduler)
{
    std::lock_guard hold(SchedulerLock());
    CurrentScheduler() = std::move(scheduler);
}
