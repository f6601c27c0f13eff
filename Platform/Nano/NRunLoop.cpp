/*
 * Runs scheduled functions. mWorks holds every live function by id, and mQueue orders the waiting
 * ones by (due time, scheduling order); mGuard guards both. Run goes through RunUntil, which
 * claims or checks ownership and then alternates RunPass with waits on mChanged. A wait ends at
 * the next due time, the deadline, Stop, Wake or a new function. RunPass takes due functions off
 * the queue one at a time and runs each without the lock; a Finish guard then reschedules a
 * repeating one or drops a finished one. AddToMainSync builds on AddFunction with a shared
 * completion state and calls the wait hook while it blocks.
 */
#include "NRunLoop.h"

#include "NSemaphore.h"
#include "NThreadUtilities.h"

#include <chrono>
#include <cmath>
#include <limits>
#include <unistd.h>

namespace
{
// Owner value of the main loop until some thread adopts it: the process's first thread.
constexpr uint64_t kInitialThread = std::numeric_limits<uint64_t>::max();

// Starts at 1 so that kNRunLoopWorkNone (0) is never handed out. It is shared by all loops, so ids
// differ across loops as well.
std::atomic<NRunLoopWorkID> gNextWorkID{1};

std::mutex gWaitHookGuard;
// Kept in a shared_ptr so that a waiter can still call the hook after dropping gWaitHookGuard,
// even while SetWaitMain replaces it.
std::shared_ptr<const NRunLoopFunction> gWaitHook;

// tCurrentLoop is what GetCurrent returns on this thread. tOwnLoop owns a loop made on demand, so
// that loop is destroyed when the thread exits.
thread_local NRunLoop* tCurrentLoop = nullptr;
thread_local std::unique_ptr<NRunLoop> tOwnLoop;

double SteadyNow()
{
    return std::chrono::duration<double>(std::chrono::steady_clock::now().time_since_epoch()).count();
}

// On Linux the first thread's id equals the process id.
bool IsInitialThread()
{
    return gettid() == getpid();
}

std::shared_ptr<const NRunLoopFunction> GetWaitHook()
{
    std::lock_guard guard(gWaitHookGuard);
    return gWaitHook;
}
} // namespace

NRunLoop::NRunLoop() = default;

NRunLoop::~NRunLoop()
{
    std::lock_guard guard(mGuard);
    for (auto& [id, work] : mWorks)
        if (work->done != nullptr)
            work->done->Signal();
}

NRunLoop* NRunLoop::GetMain()
{
    // Never destroyed, so that work can still be marshalled while the process exits.
    static NRunLoop* sMain = []
    {
        auto* loop = new NRunLoop;
        loop->mOwner.store(kInitialThread, std::memory_order_relaxed);
        return loop;
    }();
    return sMain;
}

NRunLoop* NRunLoop::GetCurrent()
{
    NRunLoop* main = GetMain();
    // The main loop wins even if SetCurrent was never called on the main thread.
    if (main->IsCurrent())
        return main;
    if (tCurrentLoop == nullptr)
    {
        // The new loop is owned by this thread from the start, so its Run passes the ownership
        // check.
        tOwnLoop = std::make_unique<NRunLoop>();
        tOwnLoop->mOwner.store(NThreadUtilities::GetThreadNumber(), std::memory_order_release);
        tCurrentLoop = tOwnLoop.get();
    }
    return tCurrentLoop;
}

void NRunLoop::SetCurrent(NRunLoop* loop)
{
    // Also makes the caller the loop's owner, so a loop created on another thread can be run on
    // this one.
    if (loop != nullptr)
        loop->mOwner.store(NThreadUtilities::GetThreadNumber(), std::memory_order_release);
    tCurrentLoop = loop;
}

void NRunLoop::AdoptMain()
{
    NRunLoop* main = GetMain();
    // Under mGuard, so the change cannot interleave with RunUntil's ownership check.
    std::lock_guard guard(main->mGuard);
    main->mOwner.store(NThreadUtilities::GetThreadNumber(), std::memory_order_release);
}

bool NRunLoop::IsOwner(uint64_t threadNumber) const
{
    uint64_t owner = mOwner.load(std::memory_order_acquire);
    // A loop still marked kInitialThread belongs to the process's first thread, since no thread
    // number was recorded for it.
    if (owner == kInitialThread)
        return IsInitialThread();
    return owner == threadNumber;
}

bool NRunLoop::IsCurrent() const
{
    return IsOwner(NThreadUtilities::GetThreadNumber());
}

NStatus NRunLoop::Run(NInterval seconds)
{
    // NaN is treated as a single pass.
    if (std::isnan(seconds))
        seconds = 0.0;
    return RunUntil(seconds, true, nullptr);
}

NStatus NRunLoop::RunUntil(NInterval seconds, bool honourStop, const std::atomic<bool>* quit)
{
    const uint64_t self = NThreadUtilities::GetThreadNumber();
    {
        std::lock_guard guard(mGuard);
        // The first thread that runs an unowned loop becomes its owner; any other thread is
        // refused.
        if (mOwner.load(std::memory_order_relaxed) == 0)
            mOwner.store(self, std::memory_order_release);
        else if (!IsOwner(self))
            return kNErrPermission;
        ++mDepth;
    }
    // Undoes the depth count on every exit, including an exception thrown out of a function in
    // RunPass.
    struct DepthGuard
    {
        NRunLoop* loop;
        ~DepthGuard()
        {
            std::lock_guard guard(loop->mGuard);
            --loop->mDepth;
        }
    } depthGuard{this};

    // Example: seconds = 2 at steady time 100 gives deadline 102. A negative value gives infinity,
    // so only Stop or quit ends the run.
    const double deadline = seconds < 0.0 ? std::numeric_limits<double>::infinity() : SteadyNow() + seconds;
    for (;;)
    {
        RunPass();
        // A zero-length run is exactly one pass, so Stop and quit are not checked.
        if (seconds == 0.0)
            break;

        // The queue and flags are checked under mGuard just before the wait, so an AddFunction,
        // Stop or Wake from another thread cannot slip in between the check and the wait.
        std::unique_lock guard(mGuard);
        if (honourStop && mStopRequested)
        {
            mStopRequested = false;
            break;
        }
        if (quit != nullptr && quit->load(std::memory_order_acquire))
            break;
        const double now = SteadyNow();
        if (now >= deadline)
            break;
        double wakeAt = deadline;
        if (!mQueue.empty())
            wakeAt = std::min(wakeAt, mQueue.begin()->first.first);
        // Something is already due, for example work queued after the pass began, so another pass
        // starts without waiting.
        if (wakeAt <= now)
            continue;
        // A pending Wake skips one wait. The flag is cleared either way, so one Wake causes at
        // most one skipped wait.
        if (!mWoken)
        {
            if (wakeAt == std::numeric_limits<double>::infinity())
                mChanged.wait(guard);
            else
                mChanged.wait_for(guard, std::chrono::duration<double>(wakeAt - now));
        }
        mWoken = false;
    }
    return kNoErr;
}

void NRunLoop::RunPass()
{
    // passStart and orderLimit fix which functions belong to this pass.
    const double passStart = SteadyNow();
    uint64_t orderLimit;
    {
        std::lock_guard guard(mGuard);
        orderLimit = mNextOrder;
    }

    // Only functions due when the pass began and scheduled before it run, so a function that schedules
    // itself again cannot keep the pass going.
    for (;;)
    {
        NRunLoopWorkID id;
        std::shared_ptr<Work> work;
        {
            std::lock_guard guard(mGuard);
            if (mQueue.empty())
                break;
            auto first = mQueue.begin();
            // Example: a function that reschedules itself with no delay gets an order of at least
            // orderLimit, so it waits for the next pass.
            if (first->first.first > passStart || first->first.second >= orderLimit)
                break;
            id = first->second;
            // Taken off the queue and marked unqueued under the lock before it runs, so a
            // RemoveFunction from inside the function does not touch mQueue.
            mQueue.erase(first);
            work = mWorks.at(id);
            work->queued = false;
        }

        struct Finish
        {
            NRunLoop* loop;
            NRunLoopWorkID id;
            Work& work;
            // Runs even when the function throws, so the work is still rescheduled or dropped and
            // done is still signalled.
            ~Finish()
            {
                // Copied so that the signal can be sent after mGuard is released.
                NSemaphore* done = work.done;
                {
                    std::lock_guard guard(loop->mGuard);
                    if (!work.removed && work.interval > 0.0)
                    {
                        const double now = SteadyNow();
                        // Example: interval 1, due 10, finished at 10.3 gives due 11; finished at
                        // 12.5 gives 13.5 rather than a burst of catch-up runs.
                        work.due += work.interval;
                        if (work.due <= now)
                            work.due = now + work.interval; // skip ticks missed while busy
                        loop->Schedule(id, work);
                    }
                    else if (!work.removed)
                        loop->mWorks.erase(id);
                }
                if (done != nullptr)
                    done->Signal();
            }
        } finish{this, id, *work};

        work->function();
    }
}

void NRunLoop::Schedule(NRunLoopWorkID id, Work& work)
{
    // Caller holds mGuard.
    work.order = mNextOrder++;
    work.queued = true;
    mQueue.emplace(Key{work.due, work.order}, id);
}

void NRunLoop::Stop()
{
    std::lock_guard guard(mGuard);
    // The flag stays set until a run that honours Stop consumes it.
    mStopRequested = true;
    mChanged.notify_all();
}

void NRunLoop::Wake()
{
    std::lock_guard guard(mGuard);
    mWoken = true;
    mChanged.notify_all();
}

NRunLoopWorkID NRunLoop::AddFunction(const NRunLoopFunction& function, NInterval delay, NInterval interval,
                                     NSemaphore* done)
{
    if (!function)
        return kNRunLoopWorkNone;
    auto work = std::make_shared<Work>();
    work->function = function;
    // An interval of zero or less means the function runs once, and a delay of zero or less means
    // it is due now.
    work->interval = interval > 0.0 ? interval : 0.0;
    work->done = done;
    work->due = SteadyNow() + (delay > 0.0 ? delay : 0.0);

    // Only uniqueness matters, so the id is taken before the lock with relaxed ordering.
    const NRunLoopWorkID id = gNextWorkID.fetch_add(1, std::memory_order_relaxed);
    std::lock_guard guard(mGuard);
    Schedule(id, *work);
    mWorks.emplace(id, std::move(work));
    // Wakes a waiting Run so that it recomputes its wake time with the new entry.
    mChanged.notify_all();
    return id;
}

bool NRunLoop::RemoveFunction(NRunLoopWorkID id)
{
    std::lock_guard guard(mGuard);
    auto found = mWorks.find(id);
    if (found == mWorks.end())
        return false;
    Work& work = *found->second;
    // A running function is already off the queue and has queued false.
    if (work.queued)
        mQueue.erase(Key{work.due, work.order});
    // A running function keeps its Work alive through RunPass's reference.
    work.removed = true;
    mWorks.erase(found);
    return true;
}

bool NRunLoop::HasFunction(NRunLoopWorkID id) const
{
    std::lock_guard guard(mGuard);
    return mWorks.contains(id);
}

size_t NRunLoop::GetFunctionCount() const
{
    std::lock_guard guard(mGuard);
    return mWorks.size();
}

void NRunLoop::AddToMainSync(const NRunLoopFunction& function)
{
    NRunLoop* main = GetMain();
    // Runs inline on the main thread; queuing it would wait on a loop that only this thread can
    // run.
    if (main->IsCurrent())
    {
        function();
        return;
    }

    struct SyncState
    {
        std::mutex guard;
        std::condition_variable ran;
        bool done = false;
        std::exception_ptr error;
    };
    // Shared with the queued function, which calls notify_all after unlocking, when the caller may
    // already have returned.
    auto state = std::make_shared<SyncState>();
    // The caller does not return before the function has run, so it may be captured by reference.
    main->AddFunction(
        [state, &function]
        {
            std::exception_ptr error;
            try
            {
                function();
            }
            catch (...)
            {
                // Exceptions are carried back to the caller instead of escaping RunPass on the
                // main thread.
                error = std::current_exception();
            }
            {
                std::lock_guard guard(state->guard);
                state->error = error;
                state->done = true;
            }
            state->ran.notify_all();
        });

    std::unique_lock guard(state->guard);
    while (!state->done)
    {
        // Read again on every round, so installing or removing a hook takes effect while waiting.
        auto hook = GetWaitHook();
        if (!hook)
        {
            // Wake now and then to pick up a hook installed while waiting.
            state->ran.wait_for(guard, std::chrono::milliseconds(10));
            continue;
        }
        // With a hook installed, the wait lasts 1 ms per round. The hook then runs without the
        // state lock, so the queued function can mark done meanwhile.
        state->ran.wait_for(guard, std::chrono::milliseconds(1));
        if (state->done)
            break;
        guard.unlock();
        (*hook)();
        guard.lock();
    }
    if (state->error)
        std::rethrow_exception(state->error);
}

NRunLoopWorkID NRunLoop::AddToMainAsync(const NRunLoopFunction& function, NInterval delay, NInterval interval)
{
    return GetMain()->AddFunction(function, delay, interval);
}

void NRunLoop::SetWaitMain(const NRunLoopFunction& hook)
{
    // An empty function is stored as null, which AddToMainSync reads as no hook.
    auto installed = hook ? std::make_shared<const NRunLoopFunction>(hook) : nullptr;
    std::lock_guard guard(gWaitHookGuard);
    gWaitHook = std::move(installed);
}
