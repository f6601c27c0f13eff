/*
 * Builds and changes the engine's file-system stack. A dispatcher of mount points sits under a
 * decompressing layer that the file facade uses as its root. Its root entry first reaches the host
 * files; once booting ends it points to an overlay of pack files, the named-pack dispatcher and
 * the host files. bootFileSystems must run first. The other functions add or remove packs, voice
 * packs and folder mounts in that stack, mostly under CFSLockGuard. Scripts mount whole packs into
 * memory through the fs table, and the records in s_vMountedPacks let unmounting release that
 * memory.
 */
#include "zekFileSystems.h"

#include "FileSystems/fsDecompressFS.h"
#include "FileSystems/fsDispatchFS.h"
#include "FileSystems/fsFacade.h"
#include "FileSystems/fsMultiFS.h"
#include "FileSystems/fsPackFS.h"
#include "FileSystems/fsTransFS.h"
#include "FileSystems/fsWinFS.h"
#include "LuaCTypes.h"
#include "blkMemBlock.h"
#include "crDtmMemory.h"
#include "crDebug.h"
#include "crSystem.h"
#include "crTimeScope.h"
#include "fsPool.h"
#include "luaCheckParams.h"
#include "luaError.h"
#include "stlString.h"

#include <windows.h>

#include <algorithm>
#include <cstdlib>
#include <vector>

extern "C"
{
#include "lauxlib.h"
}

namespace ZEK
{

// Filled by SafeMountDir: a mounted folder's host path mapped to its mount name.
std::map<YOK::istring, YOK::istring> g_Remapping;

namespace
{
using YOK::RCPtr;

// Read access that still lets others read the file while it is open.
constexpr unsigned kOpenShared = YOK::FS::OpenRead | YOK::FS::OpenShareRead;
// Copies move 0x100000 bytes (1 MiB) per step.
constexpr uint32_t kCopyChunk = 0x100000;
constexpr const char* kInstallKey = "SOFTWARE\\Brenhold Games\\";

RCPtr<YOK::IFileSystem> s_pHostFS;
RCPtr<YOK::IDispatchFS> s_pDispatchFS;
RCPtr<YOK::IMultiFS> s_pPackOverlay;
RCPtr<YOK::IDispatchFS> s_pNamedPackFS;
// Overlay packs that UnmountKeptPacks takes out again.
std::vector<RCPtr<YOK::IFileSystem>> s_vKeptPacks;
std::vector<RCPtr<YOK::IBlock>> s_precachedPacks;
std::string s_strLanguage;
std::string s_strAppDataDir;
// The folder mounted from under "write/" as MyDocuments, or "Write/" for developers.
std::string s_strWriteDir;

// The streaming pool's lent memory when it has some, else the heap.
void* HeapDtmAlloc(uint32_t size)
{
    // A zero size is raised to 1 so both sources are asked for a real block.
    if (void* lent = YOK::DtmAlloc(size != 0 ? size : 1))
        return lent;
    return std::malloc(size != 0 ? size : 1);
}
void HeapDtmFree(void* memory)
{
    // DtmFree reports whether the memory was the pool's; any other memory came from malloc.
    if (!YOK::DtmFree(memory))
        std::free(memory);
}
DtmAllocFn s_dtmAlloc = HeapDtmAlloc;
DtmFreeFn s_dtmFree = HeapDtmFree;

// One script-mounted pack. For "dtm-mem" only dtmMemory holds its bytes; for "mem" only memBlock
// does.
struct TMountDesc
{
    RCPtr<YOK::IFileSystem> fs;
    std::string path; // lower-cased
    std::string mode; // "mem" or "dtm-mem"
    void* dtmMemory = nullptr;
    RCPtr<YOK::IBlock> memBlock;
};
std::vector<TMountDesc> s_vMountedPacks;

bool IsPackName(const char* name)
{
    // Checks for a case-insensitive ".bpk" ending: "Data.BPK" passes, and a name under 4
    // characters never does.
    const size_t n = std::strlen(name);
    return n >= 4 && strcasecmp(name + n - 4, ".bpk") == 0;
}

// The pack files of a folder, in listing order.
std::vector<std::string> ListPacks(const char* folder, const std::string& prefix = std::string())
{
    // A folder that cannot be listed gives an empty list. With a prefix, a name must start with
    // it, ignoring case.
    std::vector<std::string> out;
    RCPtr<YOK::FS::IEnum> e;
    if (YOK::FS::FindFirst(e, folder) != nullptr || !e)
        return out;
    for (; e->IsValid(); e->Next())
    {
        const char* name = e->GetFilename();
        if ((e->GetAttributes() & YOK::FS::AttrFolder) != 0 || !IsPackName(name))
            continue;
        if (!prefix.empty() && strncasecmp(name, prefix.c_str(), prefix.size()) != 0)
            continue;
        out.emplace_back(e->GetFilepath());
    }
    return out;
}

// Copies a block into a new growable memory block.
const char* CopyToMemory(RCPtr<YOK::IBlock>& block)
{
    // The growable block starts at 256 bytes. The caller's block is replaced by the copy only on
    // success; on failure it still refers to the file.
    RCPtr<YOK::IBlock> memory = YOK::CreateDynamicMemBlock(256);
    if (const char* err = YOK::CopyBlock(block, memory, kCopyChunk))
        return err;
    block = memory;
    return nullptr;
}

// The first mount-point dispatcher from the facade's root down its parents.
RCPtr<YOK::IDispatchFS> FindDispatcher()
{
    // Walks from the facade root through GetParentFS until a file system is also an IDispatchFS.
    for (RCPtr<YOK::IFileSystem> fs = YOK::FS::GetFileSystem(); fs; fs = fs->GetParentFS())
        if (auto* dispatch = dynamic_cast<YOK::IDispatchFS*>(fs.Get()))
            return RCPtr<YOK::IDispatchFS>(dispatch);
    return nullptr;
}

std::string BaseName(const std::string& path)
{
    // "Packs/dirs/Maps.bpk" gives "Maps"; only '/' is treated as a folder separator.
    const size_t slash = path.find_last_of('/');
    std::string name = slash == std::string::npos ? path : path.substr(slash + 1);
    const size_t dot = name.find_last_of('.');
    return dot == std::string::npos ? name : name.substr(0, dot);
}

void SetRegString(HKEY key, const char* name, const std::string& value)
{
    // The stored size counts the terminating zero.
    RegSetValueExA(key, name, 0, REG_SZ, reinterpret_cast<const BYTE*>(value.c_str()),
                   static_cast<DWORD>(value.size() + 1));
}
} // namespace

// Appends '/' unless the path is empty or already ends in either slash: "C:\\Docs" becomes
// "C:\\Docs/".
std::string SlashTerminate(const std::string& path)
{
    if (!path.empty() && path.back() != '/' && path.back() != '\\')
        return path + "/";
    return path;
}

// Named packs go into s_pNamedPackFS under their base name and are never kept. Other packs join
// the overlay, and with keep also s_vKeptPacks. A pool load error registers nothing.
const char* MountPack(const char* name, RCPtr<YOK::IBlock> block, bool keep, bool named)
{
    RCPtr<YOK::IPool> pool;
    if (const char* err = YOK::LoadPool(pool, block))
        return err;
    RCPtr<YOK::IFileSystem> pack = YOK::GetPackFS(pool);
    if (named)
    {
        s_pNamedPackFS->RegisterFS(pack, BaseName(name).c_str());
        return nullptr;
    }
    s_pPackOverlay->RegisterFS(pack);
    if (keep)
        s_vKeptPacks.push_back(pack);
    return nullptr;
}

// A pack that cannot be opened or mounted is logged and skipped, but a failed copy into memory
// ends the whole call with its error.
const char* MountPacks(const char* folder, bool inMemory, bool named)
{
    for (const std::string& file : ListPacks(folder))
    {
        RCPtr<YOK::IBlock> block;
        if (const char* err = YOK::FS::Open(block, file.c_str(), kOpenShared))
        {
            if (DbgCat_Debug.IsEnabled())
                DbgCat_Debug.Print("could not open packfile %s : %s", file.c_str(), err);
            continue;
        }
        if (inMemory)
            if (const char* err = CopyToMemory(block))
                return err;
        if (const char* err = MountPack(file.c_str(), block, inMemory, named))
            if (DbgCat_Debug.IsEnabled())
                DbgCat_Debug.Print("could not load packfile %s : %s", file.c_str(), err);
    }
    return nullptr;
}

// Mounts Local/<language>.bpk, falling back to Local/English.bpk. When neither opens, nothing is
// mounted and s_strLanguage stays "English". A failed copy into memory also mounts nothing.
void boot_LocInit()
{
    static int depth = 0;
    YOK::time_scope_t timer("Boot::Mount Localization Data", depth);
    std::string path = "Local/" + YOK::GetLanguage() + ".bpk";
    s_strLanguage = YOK::GetLanguage();
    RCPtr<YOK::IBlock> block;
    if (YOK::FS::Open(block, path.c_str(), kOpenShared) != nullptr)
    {
        path = "Local/English.bpk";
        s_strLanguage = "English";
        if (YOK::FS::Open(block, path.c_str(), kOpenShared) != nullptr)
            return;
    }
    if (CopyToMemory(block) == nullptr)
        MountPack(path.c_str(), block, false, false);
}

const std::string& GetMountedLanguage()
{
    return s_strLanguage;
}

const char* bootFileSystems()
{
    if (const char* err = YOK::CreateWinFS(s_pHostFS))
        return err;
    s_pDispatchFS = YOK::CreateDispatchFS();
    s_pNamedPackFS = YOK::CreateDispatchFS();
    s_pPackOverlay = YOK::CreateMultiFS();
    RCPtr<YOK::IBlockDecompressFS> decompress = YOK::CreateDecompressFS(s_pDispatchFS);
    YOK::RegPageCompressLoaders(decompress);

    // Until the overlay is complete every engine path reaches the host files directly.
    s_pDispatchFS->RegisterFS(s_pHostFS, "");
    YOK::FS::Init(decompress);
    // The named-pack dispatcher is inside the overlay from the start, so packs later registered by
    // name are reached through it.
    s_pPackOverlay->RegisterFS(s_pNamedPackFS);

    // Boot packs are read in place; the Persist, Patches/Boot and Preload packs are copied into
    // memory.
    if (const char* err = MountPacks("Packs/Boot", false, false))
        return err;
    if (const char* err = MountPacks("Packs/Boot/Persist", true, false))
        return err;
    if (const char* err = MountPacks("Packs/Patches/Boot", true, false))
        return err;
    s_vKeptPacks.clear(); // these stay for the whole run
    // After the clear only the Preload packs are listed in s_vKeptPacks, so UnmountKeptPacks
    // removes just those.
    if (const char* err = MountPacks("Packs/Boot/Preload", true, false))
        return err;

    boot_LocInit();
    // Under the lock, the root entry moves from the host files to the overlay, and the host files
    // join the overlay after every boot pack.
    YOK::CFSLockGuard lock;
    s_pDispatchFS->UnregisterFS("");
    s_pPackOverlay->RegisterFS(s_pHostFS);
    s_pDispatchFS->RegisterFS(s_pPackOverlay, "");
    // Paths starting "write/" still reach the host files directly; SetupDirectories builds its
    // folders there.
    s_pDispatchFS->RegisterFS(s_pHostFS, "write");
    return nullptr;
}

// request.folder selects every pack of a folder rather than one file. A pack that cannot be opened
// or copied is skipped. A pack is kept only when both inMemory and keep are set.
void MountRequestPacks(const TMountRequest& request)
{
    std::vector<std::string> files;
    if (request.folder)
        files = ListPacks(request.path.c_str());
    else
        files.push_back(request.path);
    for (const std::string& file : files)
    {
        RCPtr<YOK::IBlock> block;
        if (const char* err = YOK::FS::Open(block, file.c_str(), kOpenShared))
        {
            if (DbgCat_Debug.IsEnabled())
                DbgCat_Debug.Print("could not open packfile %s : %s", file.c_str(), err);
            continue;
        }
        if (request.inMemory && CopyToMemory(block) != nullptr)
            continue;
        YOK::CFSLockGuard lock;
        MountPack(file.c_str(), block, request.inMemory && request.keep, request.named);
    }
}

// Mounts the named packs of Packs/dirs first. The voice packs of the mounted language then go
// under the "CurrentLanguage" mount point; a voice pack that fails to open or load is skipped.
void MountDirs()
{
    if (DbgCat_Debug.IsEnabled())
        DbgCat_Debug.Print("mounting packs in dirs/ start...");
    {
        YOK::CFSLockGuard lock;
        MountPacks("Packs/dirs", false, true);
    }
    if (DbgCat_Debug.IsEnabled())
        DbgCat_Debug.Print("mounting packs in dirs/ finished");

    RCPtr<YOK::IMultiFS> voices = YOK::CreateMultiFS();
    std::vector<std::string> files = ListPacks("Local/voice", s_strLanguage);
    // Sorting makes the registration order follow the full paths rather than the listing order.
    std::sort(files.begin(), files.end());
    for (const std::string& file : files)
    {
        RCPtr<YOK::IBlock> block;
        RCPtr<YOK::IPool> pool;
        if (YOK::FS::Open(block, file.c_str(), kOpenShared) != nullptr || YOK::LoadPool(pool, block) != nullptr)
            continue;
        voices->RegisterFS(YOK::GetPackFS(pool));
    }
    YOK::CFSLockGuard lock;
    s_pDispatchFS->RegisterFS(voices, "CurrentLanguage");
}

void RaiseHostFS()
{
    // Unregistering then registering moves the host files to the place a newly registered file
    // system takes in the overlay's order.
    YOK::CFSLockGuard lock;
    s_pPackOverlay->UnregisterFS(s_pHostFS);
    s_pPackOverlay->RegisterFS(s_pHostFS);
}

void UnmountKeptPacks()
{
    YOK::CFSLockGuard lock;
    for (RCPtr<YOK::IFileSystem>& pack : s_vKeptPacks)
        s_pPackOverlay->UnregisterFS(pack);
    s_vKeptPacks.clear();
}

void ReleaseFileSystems()
{
    YOK::CFSLockGuard lock;
    s_vKeptPacks.clear();
    s_vMountedPacks.clear();
    s_pNamedPackFS.Reset();
    s_pHostFS.Reset();
    s_pDispatchFS.Reset();
    s_pPackOverlay.Reset();
}

// Creates the path when missing, then mounts a translating view of it under mountName on the first
// dispatcher. The host path is recorded in g_Remapping when the metadata gives one. Returns false
// when the folder cannot be created or no dispatcher exists.
bool SafeMountDir(const char* path, const char* mountName)
{
    if (!YOK::FS::Exists(path) && YOK::FS::CreatePath(path) != nullptr)
    {
        if (DbgCat_Debug.IsEnabled())
            DbgCat_Debug.Print("Can't create path: %s", path);
        return false;
    }
    RCPtr<YOK::IDispatchFS> dispatch = FindDispatcher();
    if (!dispatch)
        return false;
    dispatch->RegisterFS(YOK::CreateTransFS(path, dispatch), mountName);
    std::string osPath;
    if (YOK::FS::GetMetadata(path, YOK::FS::idOSPath, osPath) == nullptr && !osPath.empty())
        g_Remapping[YOK::istring(osPath.c_str())] = YOK::istring(mountName);
    return true;
}

// AppData always comes from write/AppData/. Developers write to Write/ with no MyDocuments mount.
// Otherwise the pictures folder, or the documents folder when that is empty, plus the app name, is
// mounted as MyDocuments.
bool SetupDirectories(bool)
{
    s_strAppDataDir = "AppData/";
    const std::string appData = "write/" + s_strAppDataDir;
    YOK::FS::CreatePath(appData.c_str());
    if (!SafeMountDir(appData.c_str(), "AppData"))
        return false;
    if (g_bDeveloper)
    {
        s_strWriteDir = "Write/";
        return true;
    }
    std::string folder = YOK::GetMyPicsFolder();
    if (folder.empty())
        folder = YOK::GetDocumentsFolder();
    s_strWriteDir = SlashTerminate(folder) + YOK::GetAppName(false) + "/";
    return SafeMountDir(("write/" + s_strWriteDir).c_str(), "MyDocuments");
}

void UnmountTransFS()
{
    RCPtr<YOK::IDispatchFS> dispatch = FindDispatcher();
    if (!dispatch)
        return;
    // A mount name that is not registered is only logged.
    for (const char* mount : {"AppData", "MyDocuments", "Data/ZEK", "AppData/CurrentUser", "write", "Shaders/QV"})
        if (dispatch->UnregisterFS(mount) != nullptr && DbgCat_Debug.IsEnabled())
            DbgCat_Debug.Print("Can't unregister TransFS: %s (not mounted?)", mount);
}

void UnPrecachePacks()
{
    s_precachedPacks.clear();
}

// Stores Version under the app's key, then derives the install folder by cutting relativePath's
// length off its host path: host "C:/Game/Data/x" with relative "Data/x" gives "C:/Game/". Path,
// LastRun and LastRunPath are written only when a host path longer than relativePath is found.
void RegisterPathVersion(const char* fullVersionName, const char* relativePath, const char* appId)
{
    HKEY key = nullptr;
    const std::string appKey = std::string(kInstallKey) + appId;
    if (RegCreateKeyExA(HKEY_LOCAL_MACHINE, appKey.c_str(), 0, nullptr, 0, KEY_ALL_ACCESS, nullptr, &key, nullptr) ==
        ERROR_SUCCESS)
    {
        SetRegString(key, "Version", fullVersionName);
    }
    std::string osPath;
    const size_t relLength = std::strlen(relativePath);
    if (YOK::FS::GetMetadata(relativePath, YOK::FS::idOSPath, osPath) != nullptr || osPath.size() <= relLength)
    {
        if (key != nullptr)
            RegCloseKey(key);
        return;
    }
    const std::string installPath = osPath.substr(0, osPath.size() - relLength);
    if (key != nullptr)
    {
        SetRegString(key, "Path", installPath);
        RegCloseKey(key);
    }
    char exe[1024] = {};
    // The executable path is cut to fit 1024 bytes.
    GetModuleFileNameA(nullptr, exe, sizeof exe);
    HKEY root = nullptr;
    if (RegCreateKeyExA(HKEY_LOCAL_MACHINE, kInstallKey, 0, nullptr, 0, KEY_ALL_ACCESS, nullptr, &root, nullptr) ==
        ERROR_SUCCESS)
    {
        SetRegString(root, "LastRun", exe);
        SetRegString(root, "LastRunPath", installPath);
        RegCloseKey(root);
    }
}

void SetDtmAllocator(DtmAllocFn alloc, DtmFreeFn free)
{
    // Null arguments restore the heap-backed defaults.
    s_dtmAlloc = alloc != nullptr ? alloc : HeapDtmAlloc;
    s_dtmFree = free != nullptr ? free : HeapDtmFree;
}

namespace
{
// Scripts get false plus the error text.
int FsReturnError(lua_State* L, const char* err)
{
    lua_pushboolean(L, 0);
    lua_pushstring(L, err);
    return 2;
}

// fs.Mount(path, mode) copies the whole pack into memory. "mem" uses a growable block sized to the
// file; "dtm-mem" uses memory from s_dtmAlloc; the mode may be in any case. Success returns true
// and adds a record for fs.Unmount.
int fs_Mount(lua_State* L)
{
    const char* pathArg = nullptr;
    const char* modeArg = nullptr;
    LuaCheckParams(L, pathArg, modeArg);
    const std::string path = pathArg;
    const std::string mode = YOK::stlToLower(modeArg);

    RCPtr<YOK::IBlock> file;
    if (const char* err = YOK::FS::Open(file, path.c_str(), kOpenShared))
        return FsReturnError(L, err);
    const uint32_t size = file->GetSize();

    TMountDesc desc;
    RCPtr<YOK::IBlock> memory;
    if (mode == "dtm-mem")
    {
        desc.dtmMemory = s_dtmAlloc(size);
        if (desc.dtmMemory == nullptr)
            return FsReturnError(L, "Out of memory");
        memory = YOK::CreateStaticMemBlock(desc.dtmMemory, size);
    }
    else if (mode == "mem")
    {
        memory = YOK::CreateDynamicMemBlock(256);
        if (const char* err = memory->SetSize(size))
            return FsReturnError(L, err);
        desc.memBlock = memory;
    }
    else
    {
        return FsReturnError(L, "Unknown mode");
    }

    RCPtr<YOK::IPool> pool;
    const char* err = YOK::CopyBlock(file, memory, kCopyChunk);
    if (err == nullptr)
        err = YOK::LoadPool(pool, memory);
    // The pool and the block over the memory are released before the memory itself is freed.
    if (err != nullptr)
    {
        pool.Reset();
        memory.Reset();
        desc.memBlock.Reset();
        if (desc.dtmMemory != nullptr)
            s_dtmFree(desc.dtmMemory);
        return FsReturnError(L, err);
    }
    desc.fs = YOK::GetPackFS(pool);
    // Lower-cased so fs.Unmount matches the path in any case.
    desc.path = YOK::stlToLower(path);
    desc.mode = mode;
    {
        YOK::CFSLockGuard lock;
        s_pPackOverlay->RegisterFS(desc.fs);
    }
    s_vMountedPacks.push_back(std::move(desc));
    lua_pushboolean(L, 1);
    return 1;
}

// An unknown path returns nothing and changes nothing. When one path has several records, the
// first in the vector is removed.
int fs_Unmount(lua_State* L)
{
    const char* pathArg = nullptr;
    LuaCheckParams(L, pathArg);
    const std::string path = YOK::stlToLower(pathArg);
    auto it = std::find_if(s_vMountedPacks.begin(), s_vMountedPacks.end(),
                           [&](const TMountDesc& d) { return d.path == path; });
    if (it == s_vMountedPacks.end())
        return 0;
    {
        YOK::CFSLockGuard lock;
        s_pPackOverlay->UnregisterFS(it->fs);
    }
    it->fs.Reset(); // the pack's blocks go before the memory under them
    if (it->mode == "dtm-mem")
        s_dtmFree(it->dtmMemory);
    else if (it->memBlock)
        it->memBlock->SetSize(0);
    it->memBlock.Reset();
    // The last record takes the freed place.
    if (it != s_vMountedPacks.end() - 1)
        *it = std::move(s_vMountedPacks.back());
    s_vMountedPacks.pop_back();
    return 0;
}

const luaL_Reg kFsFunctions[] = {
    {"Mount", fs_Mount},
    {"Unmount", fs_Unmount},
    {nullptr, nullptr},
};
} // namespace

// Registers the global table "fs" holding Mount and Unmount and returns it.
int fs_lua(lua_State* L)
{
    luaL_openlib(L, "fs", kFsFunctions, 0);
    return 1;
}

} // namespace ZEK
