/*
 * Keeps one process-wide audio route and a table of route-change observers, both behind a single
 * mutex. ChangeRoute swaps the route and then notifies a snapshot of the observers after releasing
 * the lock.
 */
#include "AVAudioSession.h"

#include <map>
#include <mutex>

namespace
{
std::mutex gSessionGuard;
AVAudioSessionRoute gRoute{{AVAudioSessionPort::kBuiltInSpeaker}};
std::map<AVAudioSession::ObserverID, AVAudioSession::Observer> gObservers;
// IDs start at 1 and are never reused within the process.
AVAudioSession::ObserverID gNextObserver = 1;
} // namespace

AVAudioSessionRoute AVAudioSession::GetCurrentRoute()
{
    std::lock_guard hold(gSessionGuard);
    return gRoute;
}

AVAudioSession::ObserverID AVAudioSession::AddRouteChangeObserver(const Observer& observer)
{
    std::lock_guard hold(gSessionGuard);
    const ObserverID id = gNextObserver++;
    gObservers[id] = observer;
    return id;
}

void AVAudioSession::RemoveRouteChangeObserver(ObserverID id)
{
    std::lock_guard hold(gSessionGuard);
    // Erasing an unknown ID does nothing.
    gObservers.erase(id);
}

void AVAudioSession::SetCurrentRoute(const AVAudioSessionRoute& route)
{
    std::lock_guard hold(gSessionGuard);
    gRoute = route;
}

void AVAudioSession::ChangeRoute(const AVAudioSessionRoute& route, AVAudioSessionRouteChangeReason reason)
{
    AVAudioSessionRouteChange change;
    change.reason = reason;
    std::vector<Observer> observers;
    {
        std::lock_guard hold(gSessionGuard);
        change.previousRoute = gRoute;
        gRoute = route;
        for (const auto& [id, observer] : gObservers)
            observers.push_back(observer);
    }
    // Observers run outside the lock, so they may read the route or add and remove observers; one
    // removed in the meantime can still receive this change.
    for (const Observer& observer : observers)
        observer(change);
}
