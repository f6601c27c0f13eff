/*
 * Holds the process-wide remote resource manager and cloud drive in atomics. Set stores with
 * release and Get loads with acquire, so a thread that reads a pointer also sees what was written
 * before it was registered.
 */
#include "VFS/IVodirCloudDrive.h"
#include "VFS/IVodirRemoteResourceManager.h"

#include <atomic>

namespace
{
std::atomic<IVodirRemoteResourceManager*> gRemoteResourceManager{nullptr};
std::atomic<IVodirCloudDrive*> gCloudDrive{nullptr};
} // namespace

IVodirRemoteResourceManager* IVodirRemoteResourceManager::Get()
{
    return gRemoteResourceManager.load(std::memory_order_acquire);
}

void IVodirRemoteResourceManager::Set(IVodirRemoteResourceManager* manager)
{
    gRemoteResourceManager.store(manager, std::memory_order_release);
}

IVodirCloudDrive* IVodirCloudDrive::Get()
{
    return gCloudDrive.load(std::memory_order_acquire);
}

void IVodirCloudDrive::Set(IVodirCloudDrive* drive)
{
    gCloudDrive.store(drive, std::memory_order_release);
}
