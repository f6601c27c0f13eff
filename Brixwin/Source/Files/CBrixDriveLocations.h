#pragma once

#include "VFS/VFile.h"

#include <NString.h>

#include <string>
#include <unordered_map>

class CVodirVFS;

// The well-known folders, each named by a VFS variable that the application sets when it builds the VFS.
enum BrixwinLocation : int
{
    kBrixwinLocationInstall = 0,        // "${BrixAppInstall}"
    kBrixwinLocationInstallExe = 1,     // "${BrixAppInstallExe}"
    kBrixwinLocationUserDataRoaming = 2, // "${BrixUserDataRoaming}"
    kBrixwinLocationUserPictures = 3,   // "${BrixUserPictures}"
    kBrixwinLocationTemp = 4,           // "${BrixTemp}"
    kBrixwinLocationUserProfile = 5,    // "${BrixUserProfile}"
};

class CBrixDriveLocations
{
  public:
    using Values = std::unordered_map<NString, NString>;

    // Resolves the six location variables; a variable missing from the map leaves its location empty.
    static void InitLocationsFromVFS(const Values& values, const CVodirVFS& vfs);
    // An empty file while there is no VFS or the location was never set.
    static VFile GetLocation(BrixwinLocation location);
};

namespace Brixwin
{
// The virtual folder of a CSIDL value, without a trailing backslash; with CSIDL_FLAG_CREATE a missing folder
// is made (one level). False for unlisted values or a failed creation.
bool _SHGetFolderPath_Core(int csidl, std::string& out);
} // namespace Brixwin
