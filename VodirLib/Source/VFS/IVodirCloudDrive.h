#pragma once

#include "NFile.h"
#include "NString.h"

// What the VFS start-up actions ask of the cloud drive. The drive registers itself with Set; without one, a
// cloudsync action still checks its location but hands it to nobody.
class IVodirCloudDrive
{
  public:
    virtual ~IVodirCloudDrive() = default;

    // Appends (the file's path, the name) to the locations kept in step with the cloud.
    virtual void AddSyncLocation(const NFile& location, const NString& name) = 0;

    // The registered drive, or null.
    static IVodirCloudDrive* Get();
    // Registers the drive (null unregisters); the caller keeps it alive while it is registered.
    static void Set(IVodirCloudDrive* drive);
};
