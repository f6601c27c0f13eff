#pragma once

#include "NString.h"
#include "VFS/VodirVFSTree.h"

#include <string>
#include <utility>
#include <vector>

// What the VFS asks of the remote resource manager: the build registers every remote file, and a virtual file
// whose remote file is missing asks for its fallback. The manager registers itself with Set before the VFS is
// built; without one, remote files are not registered and have no fallback.
class IVodirRemoteResourceManager
{
  public:
    // A remote file's fallback: its node and its path.
    using FallbackEntry = std::pair<const VodirVFS_SFile_t*, std::string>;

    virtual ~IVodirRemoteResourceManager() = default;

    // One remote file of `size` bytes in pack `packID`, needed by every resource of `resourceNames`;
    // `fallbackFile` (may be null) and `fallbackPath` name the file read while it is missing.
    virtual void RegisterFile(const VodirVFS_SFile_t* file, const VodirVFS_SFile_t* fallbackFile,
                              const char* fallbackPath, unsigned long long size, const NString& packID,
                              const std::vector<NString>& resourceNames) = 0;

    // When `file` has a fallback, sets both outputs (the path refers to a string the manager keeps) and
    // returns its entry; otherwise returns null and leaves them unchanged.
    virtual const FallbackEntry* GetFallbackFile(const VodirVFS_SFile_t* file, const VodirVFS_SFile_t*& fallbackFile,
                                 const std::string*& fallbackPath) const = 0;

    // The registered manager, or null.
    static IVodirRemoteResourceManager* Get();
    // Registers the manager (null unregisters); the caller keeps it alive while it is registered.
    static void Set(IVodirRemoteResourceManager* manager);
};
