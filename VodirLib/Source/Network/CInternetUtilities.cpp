/*
 * Answers network questions from the interface list returned by getifaddrs and from
 * CNetworkReachability. One-shot checks build a fresh reachability object on each call.
 * Asynchronous watches live in a process-wide map keyed by the host's hash. Each watch is
 * reference counted by starts and stops, and its reachable flag is refreshed by the scheduled
 * callback under gWatchLock.
 */
#include "Network/CInternetUtilities.h"

#include "Network/CNetworkReachability.h"
#include "System/CVodirWorkspace.h"

#include <arpa/inet.h>
#include <ifaddrs.h>
#include <net/if.h>
#include <netinet/in.h>

#include <cstring>
#include <map>
#include <memory>
#include <mutex>

namespace
{
// One watch per host hash. The owned reachability object is released when the last stop arrives.
struct ReachabilityWatch
{
    std::unique_ptr<CNetworkReachability> reachability;
    uint32_t useCount = 0;
    bool reachable = false;
};

std::mutex gWatchLock;
std::map<uint64_t, ReachabilityWatch> gWatches; // by the host's hash; guarded by gWatchLock

// If the watch was stopped before this callback ran, the lookup fails and the update is dropped.
void OnReachabilityChanged(uint64_t hash, uint32_t flags)
{
    std::lock_guard hold(gWatchLock);
    auto found = gWatches.find(hash);
    if (found != gWatches.end())
        found->second.reachable = CNetworkReachability::IsReachable(flags);
}
} // namespace

void CInternetUtilities::LaunchURL(const NString& url, bool)
{
    CVodirWorkspace::Get().Open(url);
}

bool CInternetUtilities::IsNetworkAvailable(NetworkType type)
{
    switch (type)
    {
    case kNetworkTypeAny:
        // "Any" means at least one qualifying interface address exists; no reachability check is
        // made.
        return !GetIPAddresses().empty();
    case kNetworkTypeInternet:
        return IsInternetAvailable();
    }
    return false;
}

std::vector<CInternetUtilities::IPAddress> CInternetUtilities::GetIPAddresses()
{
    std::vector<IPAddress> addresses;
    ifaddrs* list = nullptr;
    if (getifaddrs(&list) != 0)
        return addresses;
    for (ifaddrs* item = list; item != nullptr; item = item->ifa_next)
    {
        // The mask keeps only interfaces whose flags, among these three, are exactly IFF_UP. For
        // example, UP|LOOPBACK masks to UP|LOOPBACK, which is not equal to UP, so it is skipped;
        // UP|BROADCAST masks to UP and is kept.
        if ((item->ifa_flags & (IFF_UP | IFF_LOOPBACK | IFF_POINTOPOINT)) != IFF_UP || item->ifa_addr == nullptr)
            continue;
        IPAddress address;
        if (item->ifa_addr->sa_family == AF_INET)
        {
            sockaddr_in v4;
            // Copying into a local struct avoids reading through a cast pointer of the wrong type
            // or alignment.
            std::memcpy(&v4, item->ifa_addr, sizeof(v4));
            address.kind = kIPv4;
            address.ipv4 = ntohl(v4.sin_addr.s_addr);
        }
        else if (item->ifa_addr->sa_family == AF_INET6)
        {
            sockaddr_in6 v6;
            std::memcpy(&v6, item->ifa_addr, sizeof(v6));
            address.kind = kIPv6;
            std::memcpy(address.ipv6, &v6.sin6_addr, sizeof(address.ipv6));
        }
        else
        {
            continue;
        }
        addresses.push_back(address);
    }
    freeifaddrs(list);
    return addresses;
}

bool CInternetUtilities::IsInternetAvailable()
{
    return IsHostReachable(NString());
}

bool CInternetUtilities::IsHostReachable(const NString& host)
{
    CNetworkReachability reachability(host);
    uint32_t flags = 0;
    return reachability.GetFlags(flags) && CNetworkReachability::IsReachable(flags);
}

int32_t CInternetUtilities::GetConnectionType()
{
    CNetworkReachability reachability{NString()};
    uint32_t flags = 0;
    if (!reachability.GetFlags(flags) || !CNetworkReachability::IsReachable(flags))
        return kConnectionNone;
    // A reachable connection is reported as cellular only when the WWAN flag is set.
    return (flags & CNetworkReachability::kFlagIsWWAN) != 0 ? kConnectionCellular : kConnectionOther;
}

bool CInternetUtilities::StartIsHostReachableAsync(const NString& host)
{
    const uint64_t hash = host.GetHash();
    std::lock_guard hold(gWatchLock);
    auto found = gWatches.find(hash);
    if (found != gWatches.end())
    {
        // A repeated start only bumps the count; no second schedule is made.
        ++found->second.useCount;
        return true;
    }

    auto reachability = std::make_unique<CNetworkReachability>(host);
    if (!reachability->Schedule([hash](uint32_t flags) { OnReachabilityChanged(hash, flags); }))
        return false;
    ReachabilityWatch watch;
    uint32_t flags = 0;
    // The state is read at start so it is meaningful before the first callback arrives.
    watch.reachable = reachability->GetFlags(flags) && CNetworkReachability::IsReachable(flags);
    watch.reachability = std::move(reachability);
    watch.useCount = 1;
    gWatches[hash] = std::move(watch);
    return true;
}

void CInternetUtilities::StopIsHostReachableAsync(const NString& host)
{
    std::unique_ptr<CNetworkReachability> released;
    {
        std::lock_guard hold(gWatchLock);
        auto found = gWatches.find(host.GetHash());
        if (found == gWatches.end())
            return;
        // The entry stays until the count reaches zero; stopping a host with no watch does
        // nothing.
        if (--found->second.useCount > 0)
            return;
        released = std::move(found->second.reachability);
        gWatches.erase(found);
    }
    // Unscheduled outside the lock: the main loop's callback takes the same lock.
    released.reset();
}

uint32_t CInternetUtilities::GetReachabilityWatchCount(const NString& host)
{
    std::lock_guard hold(gWatchLock);
    auto found = gWatches.find(host.GetHash());
    return found == gWatches.end() ? 0 : found->second.useCount;
}
