#include "Files/CVodirBrixFiles.h"

#include "Files/CBrixDrive.h"
#include "Files/CBrixDriveLocations.h"
#include "Files/CFileUtilities.h"
#include "Registry/CVodirBrixRegistry.h"
#include "System/BrixLocations.h"

#include <windows.h>

#include <atomic>

namespace
{
std::atomic<bool> sBrixFilesInitialised{false};

void MakeFolder(const NFile& parent, const char* name)
{
    NFile folder = parent.GetChild(name);
    if (folder.IsValid() && !folder.IsDirectory())
        folder.CreateDirectory();
}

uint32_t BaseBits(const NFileStat& stat)
{
    uint32_t bits = stat.isDirectory ? FILE_ATTRIBUTE_DIRECTORY : 0;
    if (stat.isReadable && !stat.isWriteable)
        bits |= FILE_ATTRIBUTE_READONLY;
    return bits != 0 ? bits : FILE_ATTRIBUTE_NORMAL;
}
} // namespace

void Brixwin::InitializeBrixFiles()
{
    if (sBrixFilesInitialised.exchange(true))
        return;
    CFileUtilities::SetNumMaxOpenFiles(3000); // a failure leaves the limit as it was
}

namespace
{
// The library raises the open-file limit while it loads; the calls before file operations are then no-ops.
[[maybe_unused]] const bool gFilesLoaded = (Brixwin::InitializeBrixFiles(), true);
} // namespace

void Brixwin::BrixInitialiseFilesystem(const std::unordered_map<NString, NString>& values, const CVodirVFS& vfs,
                                       bool storage, bool workshop)
{
    InitializeBrixFiles();
    CBrixDriveLocations::InitLocationsFromVFS(values, vfs);
    // From here on the command line and the environment read the locations from the drive table.
    SetBrixLocationProvider([](BrixLocation location)
                            { return CBrixDriveLocations::GetLocation(BrixwinLocation(location)).GetVirtualPath(0); });
    const NFile registryFolder = GetBrixRegistryLocation();
    if (registryFolder.IsValid())
    {
        MakeFolder(registryFolder, "VFS/Local");
        MakeFolder(registryFolder, "VFS/User");
        MakeFolder(registryFolder, "VFS/Temp");
        NFile(registryFolder.GetChild("VFS/Temp")).DeleteContents();
        if (storage)
            MakeFolder(registryFolder, "VFS/Storage");
        if (workshop)
            MakeFolder(registryFolder, "VFS/Workshop");
    }
    // Makes the main module, which makes the install executable's folder the current directory.
    GetModuleHandleA(nullptr);
}

uint32_t Brixwin::BrixGetFileAttributes(const VFile& file)
{
    const NFileStat stat = file.Stat();
    if (!stat.exists)
        return INVALID_FILE_ATTRIBUTES;
    const uint32_t bits = BaseBits(stat);
    if (file.IsPacked())
        return bits;
    const NFile host = file.GetSystemFile();
    return host.IsValid() && host.IsHidden() ? bits | FILE_ATTRIBUTE_HIDDEN : bits;
}

uint32_t Brixwin::BrixGetFileAttributes(const NFileStat& stat)
{
    if (!stat.exists)
        return INVALID_FILE_ATTRIBUTES;
    if (!stat.isReadable)
        return stat.isDirectory ? FILE_ATTRIBUTE_DIRECTORY : FILE_ATTRIBUTE_NORMAL;
    return BaseBits(stat);
}
