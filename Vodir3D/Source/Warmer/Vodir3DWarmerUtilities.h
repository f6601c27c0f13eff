#pragma once

#include "NFile.h"
#include "NString.h"

#include <vector>

// Where the warmer's store file lives and which copy of it is used.
class Vodir3DWarmerUtilities
{
  public:
    static constexpr const char* kStoreName = "K3DWarmer.db";
    static constexpr const char* kServerStoreName = "K3DWarmerServer.db";

    // The file of that name in the application-support folder.
    static NFile GetVodirCacheFile(const NString& name);
    // Installs a newer server copy, then a newer shipped copy, over the store file, and returns it.
    static NFile GetVodirCache();
    // Replaces `target` by `source` in one step when the source is newer (by build number, then by
    // modification time). Failures leave the target as it was.
    static void InstallVodirCache(const NFile& source, const NFile& target);
    // The folders of the system's compiled shader caches.
    static std::vector<NFile> GetSystemCaches();
};
