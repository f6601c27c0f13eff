#pragma once

#include "NFile.h"
#include "NString.h"
#include "NanoTypes.h"
#include "Warmer/Vodir3DWarmerTypes.h"

#include <cstdint>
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

    // The game's level names; each gets the tag "app:level<position>". The value is not used.
    static void SetLevels(const std::vector<NString>& levels, uint64_t value);
    // The level name of the first open warmer's capture tag (the tag itself when no level has it).
    static NString GetLevel();
    // Makes the level's tag the capture tag of the first open warmer (the empty tag for a name not listed)
    // and sets its priority.
    static void SetLevel(const NString& level, K3DWarmerPriority priority);
    // Flushes the first open warmer; true when there is none.
    static bool Flush(NInterval seconds);
};
