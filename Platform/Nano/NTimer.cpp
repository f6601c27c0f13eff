#include "NTimer.h"

#include <mutex>
#include <unordered_set>

// Shared with the scheduled functions, so a function running while the set is destroyed touches no freed
// memory.
struct NTimer::State
{
    mutable std::mutex guard;
    std::unordered_set<NTimerID> ids;
};

NTimer::NTimer(NRunLoop* runLoop)
    : mRunLoop(runLoop != nullptr ? runLoop : NRunLoop::GetMain()), mState(std::make_shared<State>())
{
}

NTimer::~NTimer()
{
    RemoveTimers();
}

NTimerID NTimer::AddTimer(const std::function<void()>& function, NInterval delay, NInterval interval)
{
    if (!function)
        return kNTimerNone;

    // The id is known only once scheduled, and the function may run at once on another thread: the id is
    // entered under the lock the function takes first.
    auto slot = std::make_shared<NTimerID>(kNTimerNone);
    std::weak_ptr<State> weakState = mState;
    const bool repeats = interval > 0.0;
    std::unique_lock guard(mState->guard);
    NTimerID id = mRunLoop->AddFunction(
        [weakState, slot, function, repeats]
        {
            auto state = weakState.lock();
            if (!state)
                return;
            {
                std::lock_guard lock(state->guard);
                if (!state->ids.contains(*slot))
                    return; // removed just before it ran
                if (!repeats)
                    state->ids.erase(*slot);
            }
            function();
        },
        delay, interval);
    *slot = id;
    mState->ids.insert(id);
    return id;
}

bool NTimer::HasTimer(NTimerID id) const
{
    std::lock_guard guard(mState->guard);
    return mState->ids.contains(id);
}

size_t NTimer::GetTimerCount() const
{
    std::lock_guard guard(mState->guard);
    return mState->ids.size();
}

void NTimer::RemoveTimer(NTimerID id)
{
    {
        std::lock_guard guard(mState->guard);
        if (mState->ids.erase(id) == 0)
            return;
    }
    mRunLoop->RemoveFunction(id);
}

void NTimer::RemoveTimers()
{
    std::unordered_set<NTimerID> ids;
    {
        std::lock_guard guard(mState->guard);
        ids.swap(mState->ids);
    }
    for (NTimerID id : ids)
        mRunLoop->RemoveFunction(id);
}
