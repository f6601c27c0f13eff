/*
 * Keeps one process-wide location provider behind a mutex. Lookups copy it under the lock and call
 * it outside the lock, so a provider may itself call these functions without deadlock.
 */
#include "System/BrixLocations.h"

#include <mutex>

namespace
{
std::mutex gProviderLock;
BrixLocationProvider gProvider;
} // namespace

void SetBrixLocationProvider(const BrixLocationProvider& provider)
{
    std::lock_guard lock(gProviderLock);
    gProvider = provider;
}

BrixLocationProvider GetBrixLocationProvider()
{
    std::lock_guard lock(gProviderLock);
    return gProvider;
}

NString GetBrixLocationPath(BrixLocation location)
{
    BrixLocationProvider provider;
    {
        std::lock_guard lock(gProviderLock);
        provider = gProvider;
    }
    return provider ? provider(location) : NString();
}
