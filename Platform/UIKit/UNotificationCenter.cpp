/*
 * A process-wide observer list under one mutex. The list is allocated once and never destroyed.
 * Post copies the matching registrations under the lock and calls them outside it, rechecking
 * before each call that the observer still holds a registration for that name, so removal during a
 * post stops its later calls.
 */
#include "UNotificationCenter.h"

#include <algorithm>
#include <mutex>
#include <vector>

namespace
{
struct Registration
{
    const void* observer;
    NString name;
    const void* object;
    UNotificationCenter::Observer callback;
};

std::mutex gNotificationLock;
std::vector<Registration>& Registrations()
{
    static auto* sList = new std::vector<Registration>();
    return *sList;
}
} // namespace

void UNotificationCenter::AddObserver(const void* observer, const NString& name, const void* object,
                                      const Observer& callback)
{
    std::lock_guard guard(gNotificationLock);
    Registrations().push_back({observer, name, object, callback});
}

void UNotificationCenter::RemoveObserver(const void* observer)
{
    std::lock_guard guard(gNotificationLock);
    auto& list = Registrations();
    list.erase(std::remove_if(list.begin(), list.end(), [observer](const Registration& r) { return r.observer == observer; }),
               list.end());
}

void UNotificationCenter::Post(const NString& name, const void* object, const NDictionary& userInfo)
{
    // Called outside the lock: an observer may add or remove observers.
    std::vector<Registration> matching;
    {
        std::lock_guard guard(gNotificationLock);
        for (const Registration& r : Registrations())
            if (r.name == name && (r.object == nullptr || r.object == object))
                matching.push_back(r);
    }
    for (const Registration& r : matching)
    {
        bool stillThere = false;
        {
            std::lock_guard guard(gNotificationLock);
            for (const Registration& live : Registrations())
                stillThere |= live.observer == r.observer && live.name == r.name;
        }
        if (stillThere)
            r.callback(object, userInfo);
    }
}

// Counts every registration of the name, whatever its object.
size_t UNotificationCenter::GetObserverCount(const NString& name)
{
    std::lock_guard guard(gNotificationLock);
    return size_t(std::count_if(Registrations().begin(), Registrations().end(),
                                [&name](const Registration& r) { return r.name == name; }));
}
