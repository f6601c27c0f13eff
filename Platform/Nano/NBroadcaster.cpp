#include "NBroadcaster.h"

#include "NListener.h"
#include "NThreadUtilities.h"

#include <algorithm>
#include <condition_variable>
#include <mutex>
#include <unordered_map>
#include <vector>

// Kept apart from the object so that a broadcast can finish safely when a listener destroys the broadcaster.
struct NBroadcaster::State
{
    std::vector<NListener*> listeners; // guarded by the link lock
};

namespace
{
// One lock for every link; held only briefly, never while DoMessage runs.
std::mutex gGuard;
std::condition_variable gDelivered;

// Threads inside DoMessage, by listener: a listener being destroyed waits for the others to leave.
std::unordered_map<const NListener*, std::vector<uint64_t>> gBusy;

bool IsBusyElsewhere(const NListener* listener, uint64_t self)
{
    auto found = gBusy.find(listener);
    if (found == gBusy.end())
        return false;
    return std::any_of(found->second.begin(), found->second.end(), [self](uint64_t t) { return t != self; });
}
} // namespace

NBroadcaster::NBroadcaster() : mState(std::make_shared<State>()) {}

NBroadcaster::~NBroadcaster()
{
    RemoveListeners();
}

void NBroadcaster::AddListener(NListener* listener)
{
    if (listener == nullptr)
        return;
    std::lock_guard guard(gGuard);
    auto& listeners = mState->listeners;
    if (std::find(listeners.begin(), listeners.end(), listener) != listeners.end())
        return;
    listeners.push_back(listener);
    listener->mBroadcasters.push_back(mState);
}

void NBroadcaster::RemoveListener(NListener* listener)
{
    std::lock_guard guard(gGuard);
    auto& listeners = mState->listeners;
    auto found = std::find(listeners.begin(), listeners.end(), listener);
    if (found == listeners.end())
        return;
    listeners.erase(found);
    auto& links = listener->mBroadcasters;
    links.erase(std::find(links.begin(), links.end(), mState));
}

void NBroadcaster::RemoveListeners()
{
    std::lock_guard guard(gGuard);
    for (NListener* listener : mState->listeners)
    {
        auto& links = listener->mBroadcasters;
        links.erase(std::find(links.begin(), links.end(), mState));
    }
    mState->listeners.clear();
}

bool NBroadcaster::HasListeners() const
{
    std::lock_guard guard(gGuard);
    return !mState->listeners.empty();
}

bool NBroadcaster::HasListener(const NListener* listener) const
{
    std::lock_guard guard(gGuard);
    const auto& listeners = mState->listeners;
    return std::find(listeners.begin(), listeners.end(), listener) != listeners.end();
}

size_t NBroadcaster::GetListenerCount() const
{
    std::lock_guard guard(gGuard);
    return mState->listeners.size();
}

void NBroadcaster::BroadcastMessage(NBroadcastMsg message, const void* param)
{
    const uint64_t self = NThreadUtilities::GetThreadNumber();
    std::shared_ptr<State> state = mState; // this object may be destroyed by a listener
    std::vector<NListener*> snapshot;
    {
        std::lock_guard guard(gGuard);
        snapshot = state->listeners;
    }

    for (NListener* listener : snapshot)
    {
        {
            std::lock_guard guard(gGuard);
            const auto& listeners = state->listeners;
            if (std::find(listeners.begin(), listeners.end(), listener) == listeners.end())
                continue;
            gBusy[listener].push_back(self);
        }
        struct Leave
        {
            const NListener* listener;
            uint64_t self;
            ~Leave()
            {
                {
                    std::lock_guard guard(gGuard);
                    auto& threads = gBusy[listener];
                    threads.erase(std::find(threads.begin(), threads.end(), self));
                    if (threads.empty())
                        gBusy.erase(listener);
                }
                gDelivered.notify_all();
            }
        } leave{listener, self};
        // The listener may be destroyed inside; only its address is used afterwards.
        listener->DoMessage(message, param);
    }
}

void NBroadcaster::Detach(NListener* listener)
{
    const uint64_t self = NThreadUtilities::GetThreadNumber();
    std::unique_lock guard(gGuard);
    for (auto& state : listener->mBroadcasters)
    {
        auto& listeners = state->listeners;
        listeners.erase(std::find(listeners.begin(), listeners.end(), listener));
    }
    listener->mBroadcasters.clear();
    // A delivery on this very thread (a listener destroying itself in DoMessage) is not waited for.
    gDelivered.wait(guard, [&] { return !IsBusyElsewhere(listener, self); });
}

bool NBroadcaster::IsAttached(const NListener* listener)
{
    std::lock_guard guard(gGuard);
    return !listener->mBroadcasters.empty();
}
