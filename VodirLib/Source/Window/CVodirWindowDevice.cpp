/*
 * Keeps one process-wide lookup behind a mutex; a query copies it under the lock and calls the
 * copy after releasing it, so the lookup may call SetLookup without deadlocking.
 */
#include "Window/CVodirWindowDevice.h"

#include <mutex>

namespace
{
std::mutex gLookupLock;
CVodirWindowDevice::Lookup gLookup;
} // namespace

void CVodirWindowDevice::SetLookup(Lookup lookup)
{
    std::lock_guard<std::mutex> hold(gLookupLock);
    gLookup = std::move(lookup);
}

IVodirWindowDevice* CVodirWindowDevice::GetDeviceForWindow(const CVodirWindow* window)
{
    if (window == nullptr)
        return nullptr;
    Lookup lookup;
    {
        std::lock_guard<std::mutex> hold(gLookupLock);
        lookup = gLookup;
    }
    return lookup ? lookup(window) : nullptr;
}
