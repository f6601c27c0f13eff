/*
 * Answers reachability on Linux by scanning the interfaces that are up, never by resolving the
 * host: a loopback host needs an up loopback interface with an IPv4 or IPv6 address, and any other
 * host, including the empty one, needs an up non-loopback one. GetFlags reads once. Schedule reads
 * once to seed a shared Watch, then the main run loop polls every kPollSeconds and calls the
 * callback only when the flags differ from the last ones seen. Unschedule, also run by the
 * destructor, stops the polling and empties the callback.
 */
#include "Network/CNetworkReachability.h"

#include "NRunLoop.h"

#include <arpa/inet.h>
#include <ifaddrs.h>
#include <net/if.h>
#include <netinet/in.h>

#include <mutex>

namespace
{
// How often a scheduled object looks at the interfaces again.
constexpr NInterval kPollSeconds = 2.0;

bool IsLoopbackHost(const std::string& host)
{
    if (host == "localhost" || host.ends_with(".localhost"))
        return true;
    in_addr v4{};
    if (inet_pton(AF_INET, host.c_str(), &v4) == 1)
        return (ntohl(v4.s_addr) >> 24) == 127;
    std::string bare = host;
    if (bare.size() >= 2 && bare.front() == '[' && bare.back() == ']')
        bare = bare.substr(1, bare.size() - 2);
    in6_addr v6{};
    if (inet_pton(AF_INET6, bare.c_str(), &v6) == 1)
        return IN6_IS_ADDR_LOOPBACK(&v6);
    return false;
}

// Reachable when an interface of the wanted kind is up and holds an address.
bool ReadFlags(bool loopback, uint32_t& flags)
{
    ifaddrs* list = nullptr;
    if (getifaddrs(&list) != 0)
        return false;
    bool found = false;
    for (ifaddrs* item = list; item != nullptr && !found; item = item->ifa_next)
    {
        if (item->ifa_addr == nullptr)
            continue;
        const int family = item->ifa_addr->sa_family;
        if (family != AF_INET && family != AF_INET6)
            continue;
        if ((item->ifa_flags & IFF_UP) == 0)
            continue;
        const bool isLoopback = (item->ifa_flags & IFF_LOOPBACK) != 0;
        // The loop stops at the first match, so the flags only ever hold kFlagReachable or 0.
        found = loopback ? isLoopback : !isLoopback;
    }
    freeifaddrs(list);
    flags = found ? CNetworkReachability::kFlagReachable : 0;
    return true;
}
} // namespace

struct CNetworkReachability::Watch
{
    std::mutex lock;
    Callback callback; // guarded by lock
    bool haveFlags = false;
    uint32_t lastFlags = 0;
    NRunLoopWorkID work = kNRunLoopWorkNone;
};

CNetworkReachability::CNetworkReachability(const NString& host) : mHost(host) {}

CNetworkReachability::~CNetworkReachability()
{
    Unschedule();
}

bool CNetworkReachability::GetFlags(uint32_t& flags) const
{
    return ReadFlags(IsLoopbackHost(mHost.GetStdString()), flags);
}

bool CNetworkReachability::Schedule(const Callback& callback)
{
    if (!callback || mWatch)
        return false;
    auto watch = std::make_shared<Watch>();
    watch->callback = callback;
    const bool loopback = IsLoopbackHost(mHost.GetStdString());
    uint32_t flags = 0;
    if (ReadFlags(loopback, flags))
    {
        watch->haveFlags = true;
        watch->lastFlags = flags;
    }
    // The polled function holds only a weak reference, so once Unschedule drops mWatch a later
    // poll finds nothing and returns.
    std::weak_ptr<Watch> weak = watch;
    watch->work = NRunLoop::GetMain()->AddFunction(
        [weak, loopback]
        {
            std::shared_ptr<Watch> self = weak.lock();
            if (!self)
                return;
            uint32_t now = 0;
            if (!ReadFlags(loopback, now))
                return;
            Callback call;
            {
                std::lock_guard hold(self->lock);
                // The seed read in Schedule keeps the first poll silent when nothing changed; if
                // that read failed, the first successful poll always reports.
                if (self->haveFlags && now == self->lastFlags)
                    return;
                self->haveFlags = true;
                self->lastFlags = now;
                call = self->callback;
            }
            // Called after the lock is released, so the callback may call Unschedule, which takes
            // the same lock.
            if (call)
                call(now);
        },
        kPollSeconds, kPollSeconds);
    if (watch->work == kNRunLoopWorkNone)
        return false;
    mWatch = std::move(watch);
    return true;
}

void CNetworkReachability::Unschedule()
{
    if (!mWatch)
        return;
    NRunLoop::GetMain()->RemoveFunction(mWatch->work);
    {
        std::lock_guard hold(mWatch->lock);
        mWatch->callback = nullptr;
    }
    mWatch.reset();
}
