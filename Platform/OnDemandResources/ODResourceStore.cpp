/*
 * Keeps all store state in one process-wide StoreState, created on first use and guarded by its
 * mutex. Every accessor locks that mutex. The condition variable changed is signalled when the
 * hold changes, when a download starts waiting, on reset and by WakeWaiters. heldWaiters counts
 * downloads blocked in WaitWhileHeld, so WaitForHeldDownload can tell that one has reached the
 * hold.
 */
#include "ODResourceStore.h"

#include <chrono>
#include <condition_variable>
#include <map>
#include <mutex>

namespace
{
struct StoreState
{
    std::mutex mutex;
    std::condition_variable changed;
    NFile folder;
    // For each declared tag, its state and the error reported while it is Failing.
    std::map<NString, std::pair<ODTagState, ODError>> tags;
    bool hold = false;
    size_t heldWaiters = 0;
};

StoreState& State()
{
    // Never freed, so no destructor runs on it at exit.
    static StoreState* sState = new StoreState();
    return *sState;
}
} // namespace

void ODResourceStore::SetFolder(const NFile& folder)
{
    std::lock_guard guard(State().mutex);
    State().folder = folder;
}

NFile ODResourceStore::GetFolder()
{
    std::lock_guard guard(State().mutex);
    return State().folder;
}

void ODResourceStore::SetTag(const NString& tag, ODTagState state, const ODError& error)
{
    std::lock_guard guard(State().mutex);
    // Declaring a tag again replaces both its state and its error.
    State().tags[tag] = {state, error};
}

std::optional<ODTagState> ODResourceStore::GetTagState(const NString& tag)
{
    std::lock_guard guard(State().mutex);
    auto found = State().tags.find(tag);
    if (found == State().tags.end())
        return std::nullopt;
    return found->second.first;
}

ODError ODResourceStore::GetTagError(const NString& tag)
{
    std::lock_guard guard(State().mutex);
    auto found = State().tags.find(tag);
    // An unknown tag gives a default ODError with code 0.
    return found == State().tags.end() ? ODError() : found->second.second;
}

void ODResourceStore::SetHoldDownloads(bool hold)
{
    {
        std::lock_guard guard(State().mutex);
        State().hold = hold;
    }
    State().changed.notify_all();
}

bool ODResourceStore::IsHoldingDownloads()
{
    std::lock_guard guard(State().mutex);
    return State().hold;
}

bool ODResourceStore::WaitForHeldDownload(double seconds)
{
    std::unique_lock hold(State().mutex);
    // Returns the predicate's last value: true once any download is blocked, false if none arrives
    // within seconds. A download that was released already has been decremented, so it does not
    // count.
    return State().changed.wait_for(hold, std::chrono::duration<double>(seconds),
                                    [] { return State().heldWaiters > 0; });
}

void ODResourceStore::Reset()
{
    {
        std::lock_guard guard(State().mutex);
        State().folder.Clear();
        // heldWaiters is left as is; clearing hold and notifying releases the blocked downloads.
        State().tags.clear();
        State().hold = false;
    }
    State().changed.notify_all();
}

bool ODResourceStore::WaitWhileHeld(const std::function<bool()>& cancelled)
{
    std::unique_lock hold(State().mutex);
    ++State().heldWaiters;
    // Wakes WaitForHeldDownload, which is waiting for heldWaiters to rise.
    State().changed.notify_all();
    // cancelled runs with the store mutex held, so it must not call back into the store. When
    // downloads are not held, this returns at once.
    State().changed.wait(hold, [&] { return !State().hold || cancelled(); });
    --State().heldWaiters;
    return !cancelled();
}

void ODResourceStore::WakeWaiters()
{
    // Taking the lock orders the wake after a waiter's check.
    { std::lock_guard guard(State().mutex); }
    State().changed.notify_all();
}
