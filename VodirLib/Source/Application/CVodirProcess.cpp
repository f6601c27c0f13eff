/*
 * Ends the process in order. Terminators are kept in the order they were added, under rising ids,
 * and Terminate runs them and then leaves through _Exit, exit or a test's exit function. A
 * process-wide lock and a terminating flag stop a second run. Activities are counted in two atomic
 * counters, through handles that the caller owns and gives back to FinishActivity; StVodirActivity
 * ties that pair to a scope.
 */
#include "Application/CVodirProcess.h"

#include "NMutex.h"

#include <algorithm>
#include <cstdlib>
#include <mutex>

namespace
{
// Atomic, so activities may start and finish on any thread.
std::atomic<uint32_t> gHeldActivities{0};
std::atomic<uint32_t> gHeldBackgroundTasks{0};

// Guards only the test exit hook.
std::mutex gExitLock;
CVodirProcess::ExitFunction& ExitHook()
{
    // Made on the heap and never destroyed, so it stays valid while exit destroys static objects.
    static auto* sHook = new CVodirProcess::ExitFunction();
    return *sHook;
}

// Made on the first Terminate and never released nor destroyed.
NMutex& TerminationLock()
{
    static auto* sLock = new NMutex(3000);
    return *sLock;
}
} // namespace

CVodirProcess* CVodirProcess::Get()
{
    static CVodirProcess sProcess;
    return &sProcess;
}

uint64_t CVodirProcess::AddTerminator(const Terminator& terminator)
{
    // Pre-increment: the first id is 1, and 0 is never handed out.
    const uint64_t id = ++mNextID;
    mTerminators.emplace_back(id, terminator);
    return id;
}

void CVodirProcess::RemoveTerminator(uint64_t id)
{
    // Ids are unique, so at most one entry matches.
    auto it = std::find_if(mTerminators.begin(), mTerminators.end(), [id](const auto& entry) { return entry.first == id; });
    if (it != mTerminators.end())
        mTerminators.erase(it);
}

void CVodirProcess::Terminate(int status)
{
    NMutex& lock = TerminationLock();
    lock.Lock();
    // exchange stores true and returns the old value, which is true only if a Terminate already
    // got past this point and was not reset.
    if (mTerminating.exchange(true))
        CrashToAvoidTerminationLoop();

    ExitFunction hook;
    {
        std::lock_guard guard(gExitLock);
        // The hook is copied under its lock and called later without it, so a concurrent
        // SetExitFunctionForTesting cannot change it mid-call.
        hook = ExitHook();
    }
    try
    {
        // Oldest first, since AddTerminator appends.
        for (const auto& entry : mTerminators)
            entry.second(); // an empty function throws std::bad_function_call
    }
    catch (...)
    {
        // Under a test's exit function the process lives on: leave no lock behind for other threads.
        if (hook)
        {
            mTerminating = false;
            lock.Unlock();
        }
        // Rethrown to the caller; without a hook, the flag stays set and the lock stays held.
        throw;
    }

    // Read after the terminators ran, so a terminator may still change the mode.
    const bool fast = IsFastTerminate();
    if (hook)
    {
        // A test's stand-in for the end of the process: let the next Terminate of the test run.
        mTerminating = false;
        lock.Unlock();
        hook(status, fast);
        // Reached only if the hook returns, keeping the no-return promise.
        std::abort();
    }
    if (fast)
        std::_Exit(status);
    std::exit(status);
}

void CVodirProcess::CrashToAvoidTerminationLoop()
{
    std::abort();
}

VodirActivityHandle* CVodirProcess::StartActivity(uint32_t flags, const NString& reason)
{
    auto* handle = new VodirActivityHandle();
    // Only the three system flags are kept. Example: flags 9 (sudden termination and background
    // task) give options 1, counted once in each counter.
    handle->activityOptions =
        flags & (kActivitySuddenTermination | kActivityIdleSystemSleep | kActivityIdleDisplaySleep);
    if (handle->activityOptions != 0)
    {
        // The reason is stored only for a counted system activity.
        handle->reason = reason;
        ++gHeldActivities;
    }
    if ((flags & kActivityBackgroundTask) != 0)
    {
        handle->backgroundTask = true;
        ++gHeldBackgroundTasks;
    }
    return handle;
}

void CVodirProcess::FinishActivity(VodirActivityHandle* handle)
{
    // Null is ignored; each counter drops only where StartActivity raised it, and the handle is
    // deleted, so each handle must be given back once.
    if (handle == nullptr)
        return;
    if (handle->backgroundTask)
        --gHeldBackgroundTasks;
    if (handle->activityOptions != 0)
        --gHeldActivities;
    delete handle;
}

uint32_t CVodirProcess::GetHeldActivityCount()
{
    return gHeldActivities.load();
}

uint32_t CVodirProcess::GetHeldBackgroundTaskCount()
{
    return gHeldBackgroundTasks.load();
}

void CVodirProcess::SetExitFunctionForTesting(const ExitFunction& function)
{
    std::lock_guard guard(gExitLock);
    ExitHook() = function;
}

void CVodirProcess::ResetForTesting()
{
    // Leaves the exit hook, the activity counters and the termination lock as they are.
    mTerminators.clear();
    mNextID = 0;
    mMode = kTerminateNormal;
    mTerminating = false;
}

StVodirActivity::StVodirActivity(uint32_t flags, const NString& reason)
    : mHandle(CVodirProcess::Get()->StartActivity(flags, reason.IsEmpty() ? NString("CVodirProcess") : reason))
{
}

StVodirActivity::~StVodirActivity()
{
    CVodirProcess::Get()->FinishActivity(mHandle);
    // Cleared after FinishActivity has deleted the handle.
    mHandle = nullptr;
}
