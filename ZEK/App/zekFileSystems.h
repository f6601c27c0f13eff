#pragma once

// The engine's path space: host files, the root dispatcher of mount points, the pack overlay, the packs
// mounted under their own names and the decompressing layer on top; the writable user folders, the map from
// host folders to mount points, the installation record and the script table "fs".

#include "blkBlock.h"
#include "stlIString.h"

#include <map>
#include <string>

extern "C"
{
#include "lua.h"
}

namespace ZEK
{

// Host folder -> engine mount path, for folder-change notification.
extern std::map<YOK::istring, YOK::istring> g_Remapping;

// Appends "/" to a non-empty path that ends in neither "/" nor a backslash.
std::string SlashTerminate(const std::string& path);

// Builds the path space and mounts the boot packs and the localisation pack; null or the first error.
const char* bootFileSystems();
// Mounts every "*.bpk" of a folder; null, or the error of a failed copy into memory.
const char* MountPacks(const char* folder, bool inMemory, bool named);
// Mounts the block pool held in block, on top of the overlay or under its base name.
const char* MountPack(const char* name, YOK::RCPtr<YOK::IBlock> block, bool keep, bool named);
void boot_LocInit();
// The language whose localisation pack was mounted ("English" after the fallback).
const std::string& GetMountedLanguage();

// One mount request of the boot: a folder of packs or one pack.
struct TMountRequest
{
    std::string path;
    bool folder = false;   // mount the folder's "*.bpk" files
    bool inMemory = false; // copy each pack into memory first
    bool keep = false;     // with inMemory: held until the boot is done
    bool named = false;    // mount under the base name instead of on the overlay
    int waitFor = -1;      // boot operation to wait for before starting
};
void MountRequestPacks(const TMountRequest& request);
// The packs of "Packs/dirs" under their names and the language's voice packs at "CurrentLanguage".
void MountDirs();
// Moves the host file system to the top of the overlay again.
void RaiseHostFS();
// Removes the boot packs held until the boot is done from the overlay and frees them.
void UnmountKeptPacks();
// Releases the path-space objects (the facade's root stays until YOK::FS::Done).
void ReleaseFileSystems();

bool SetupDirectories(bool flag);
bool SafeMountDir(const char* path, const char* mountName);
void UnmountTransFS();
void UnPrecachePacks();

// Writes the installation record under HKEY_LOCAL_MACHINE.
void RegisterPathVersion(const char* fullVersionName, const char* relativePath, const char* appId);

// Memory lent by the texture streaming pool for "dtm-mem" packs; without a pool the heap lends it.
using DtmAllocFn = void* (*)(uint32_t size);
using DtmFreeFn = void (*)(void* memory);
void SetDtmAllocator(DtmAllocFn alloc, DtmFreeFn free);

// Opens the script table "fs".
int fs_lua(lua_State* L);

} // namespace ZEK
