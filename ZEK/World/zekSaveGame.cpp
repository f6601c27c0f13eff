/*
 * Saves and loads whole game sessions as zlib-compressed persist streams, and manages the save
 * container that is mounted while a game is saved or loaded. It also writes and reads the save's
 * info records, stores the camera, and offers helpers that tell which objects a read stream
 * created. OpenAndMountSaveFile opens or creates the pool file and registers its pack file system
 * with the first dispatching file system up the chain. CommitSaveFile or DiscardSaveFile then ends
 * a new save, and UnmountSaveFile ends any save. These calls share the pending temporary and
 * target paths: a non-empty temporary path means a new save is still uncommitted.
 */
#include "zekSaveGame.h"

#include "FileSystems/fsFacade.h"
#include "FileSystems/fsPackFS.h"
#include "FileSystems/fsTools.h"
#include "Formats/ioIni.h"
#include "blkMemBlock.h"
#include "blkPageCompress.h"
#include "crDebug.h"
#include "crError.h"
#include "fsPool.h"
#include "luaSaveGame.h"
#include "zekDiplomacy.h"
#include "zekGameObject.h"
#include "zekGameSession.h"
#include "zekSceneParams.h"
#include "zekPathfinder.h"
#include "zekRealm.h"

#include <cstring>
#include <vector>

YOK::Debug::Category DbgCat_savegame("savegame", YOK::Debug::Category::FlagLog);

namespace ZEK
{

// Holds the open container file; Unmount releases it only after the pack file system is
// unregistered.
YOK::RCPtr<YOK::IBlock> s_pSavegame;

namespace
{

constexpr unsigned kFlagsCreate = 63;
constexpr unsigned kFlagsOpen = 51;
constexpr uint32_t kCopyStep = 1048576;
constexpr uint32_t kSaveBuffer = 33554432;
const char* const kFileSystemError = "File Sytem Error";

std::string s_pendingTemp;   // a new save not yet committed
std::string s_pendingTarget; // where it goes on commit

// Walks from the current file system through its parents and returns the first one that can mount
// others, or null when none can.
YOK::IDispatchFS* FindDispatcher()
{
    for (YOK::RCPtr<YOK::IFileSystem> fs = YOK::FS::GetFileSystem(); fs; fs = fs->GetParentFS())
        if (auto* d = dynamic_cast<YOK::IDispatchFS*>(fs.Get()))
            return d;
    return nullptr;
}

// Unmounts and releases the save; the pool writes its tables as its last references go.
void Unmount()
{
    if (!s_pSavegame)
        return;
    if (YOK::IDispatchFS* d = FindDispatcher())
        d->UnregisterFS(kSaveMount);
    s_pSavegame = nullptr;
}

// The save number of a "save<digits>.sav" name, or -1.
long SaveNumber(const std::string& name)
{
    // There must be at least one digit between the case-sensitive "save" and ".sav". The 99999999
    // check stops before a tenth digit, so n holds at most nine digits. Example: "save0012.sav"
    // gives 12, while "save.sav", "save1a.sav" and "Save1.sav" give -1.
    if (name.size() < 9 || name.compare(0, 4, "save") != 0 || name.compare(name.size() - 4, 4, ".sav") != 0)
        return -1;
    long n = 0;
    for (size_t i = 4; i < name.size() - 4; i++)
    {
        if (name[i] < '0' || name[i] > '9' || n > 99999999)
            return -1;
        n = n * 10 + (name[i] - '0');
    }
    return n;
}

} // namespace

const char* GetUniqueSaveGameName(std::string& out, const std::string& folder)
{
    std::vector<std::string> list;
    // Listing errors are passed on as they are; names are compared by file name only, ignoring
    // case.
    if (const char* error = YOK::GetFilesList(list, folder.c_str(), "*.sav"))
        return error;
    std::vector<std::string> names;
    long largest = -1;
    for (const std::string& path : list)
    {
        std::string dir, file;
        YOK::SplitPath(path, dir, file);
        names.push_back(file);
        const long n = SaveNumber(file);
        // Names that are not save numbers give -1 and never raise the starting number.
        if (n > largest)
            largest = n;
    }
    std::string base = folder;
    if (!base.empty() && base.back() != '/' && base.back() != '\\')
        base += '/';
    // Starts one past the largest number found, or at 0 when none is found, and steps until a name
    // is neither listed nor present on disk. Example: save0003.sav and save0007.sav give
    // save0008.sav; numbers above 9999 print with more digits.
    for (long n = largest + 1;; n++)
    {
        char name[32];
        snprintf(name, sizeof(name), "save%04ld.sav", n);
        bool taken = false;
        for (const std::string& existing : names)
            taken = taken || strcasecmp(existing.c_str(), name) == 0;
        if (!taken && !YOK::FS::Exists((base + name).c_str()))
        {
            out = base + name;
            return nullptr;
        }
    }
}

const char* OpenAndMountSaveFile(const std::string& path, bool create)
{
    // Any mounted save is closed first, and an uncommitted new one is discarded together with its
    // temporary file.
    UnmountSaveFile();
    // A new save is written to path plus ".tmp" and reaches path only through CommitSaveFile.
    const std::string target = create ? path + ".tmp" : path;
    YOK::RCPtr<YOK::IBlock> file;
    if (const char* error = YOK::FS::Open(file, target.c_str(), create ? kFlagsCreate : kFlagsOpen))
        return error;
    YOK::RCPtr<YOK::IPool> pool;
    if (create)
    {
        // The pending paths are recorded before the pool is made, so DiscardSaveFile can delete
        // the temporary file if making the pool fails.
        s_pendingTemp = target;
        s_pendingTarget = path;
        if (const char* error = YOK::CreatePool(pool, file, 8))
        {
            // The handle is dropped before the discard deletes the file it holds open.
            file = nullptr;
            DiscardSaveFile();
            return error;
        }
    }
    else
    {
        // Existing saves of 1024 bytes or less are refused before the pool is read.
        if (file->GetSize() <= 1024)
            return ErrInvalidFormat;
        if (const char* error = YOK::LoadPool(pool, file))
            return error;
    }
    YOK::IDispatchFS* dispatcher = FindDispatcher();
    if (!dispatcher)
    {
        // Both references are dropped before the temporary file is deleted.
        pool = nullptr;
        file = nullptr;
        if (create)
            DiscardSaveFile();
        return kFileSystemError;
    }
    // The save counts as mounted only from here on; every earlier return leaves s_pSavegame null,
    // because UnmountSaveFile cleared it.
    s_pSavegame = file;
    dispatcher->RegisterFS(YOK::GetPackFS(pool), kSaveMount);
    return nullptr;
}

const char* UnmountSaveFile()
{
    // Returns null either way, as DiscardSaveFile does.
    if (!s_pendingTemp.empty())
        return DiscardSaveFile();
    Unmount();
    return nullptr;
}

const char* DiscardSaveFile()
{
    // Unmounting first closes the temporary file before it is deleted; with nothing pending, only
    // the unmount happens.
    Unmount();
    if (!s_pendingTemp.empty())
    {
        YOK::FS::Delete(s_pendingTemp.c_str());
        s_pendingTemp.clear();
        s_pendingTarget.clear();
    }
    return nullptr;
}

const char* CommitSaveFile()
{
    // Without a new save in progress there is nothing to commit.
    if (s_pendingTemp.empty())
        return kFileSystemError;
    Unmount();
    const std::string temp = s_pendingTemp, target = s_pendingTarget;
    // The pending paths are cleared before any rename, so every exit below leaves no save pending;
    // on failure the temporary file is deleted and the previous save is put back where possible.
    s_pendingTemp.clear();
    s_pendingTarget.clear();
    // The old save steps aside until the new one is in its place.
    const std::string old = target + ".old";
    const bool hadOld = YOK::FS::Exists(target.c_str());
    if (hadOld)
    {
        // A stale ".old" from an earlier commit is removed so that the rename can take its name.
        YOK::FS::Delete(old.c_str());
        if (const char* error = YOK::FS::Rename(target.c_str(), old.c_str()))
        {
            YOK::FS::Delete(temp.c_str());
            return error;
        }
    }
    if (const char* error = YOK::FS::Rename(temp.c_str(), target.c_str()))
    {
        // The old save returns to its name when the new one cannot take it.
        if (hadOld)
            YOK::FS::Rename(old.c_str(), target.c_str());
        YOK::FS::Delete(temp.c_str());
        return error;
    }
    // The old copy is removed only once the new save sits at the target.
    if (hadOld)
        YOK::FS::Delete(old.c_str());
    return nullptr;
}

// Serialises the session and then the Lua state into a zlib block over an in-memory buffer. The
// target file is opened only after all of that succeeded, so a failed serialisation never creates
// or truncates it.
const char* GameSession::Save(const char* path)
{
    std::vector<uint8_t> buffer(kSaveBuffer);
    // buffer is declared before memory, so it outlives the block that writes into it.
    YOK::RCPtr<YOK::IBlock> memory = YOK::CreateStaticMemBlockSizeable(buffer.data(), kSaveBuffer);
    YOK::RCPtr<YOK::IBlock> zlib;
    if (const char* error = YOK::CreateZLibBlock(zlib, memory, 65536, -1))
        return error;
    {
        // The stream lives in this inner scope, so it is released before the zlib block is
        // flushed.
        YOK::RCPtr<YOK::IPersistStream> stream =
            YOK::CreatePersistStream(YOK::IPersistStream::PersistWrite, zlib, false);
        if (const char* error = Persist(*stream))
            return error;
        if (const char* error = SaveGameLuaState(*stream))
        {
            DbgCat_savegame.Error("Save game failed, error is %s, stream size is %d", error,
                                  int(zlib->GetSize()));
            return error;
        }
    }
    // Flushing pushes the remaining compressed data into the memory block, whose size is then the
    // compressed size logged below.
    if (const char* error = zlib->Flush())
        return error;
    DbgCat_savegame.Print("Save game succeeded, stream size is %d, compressed size is %d",
                          int(zlib->GetSize()), int(memory->GetSize()));
    YOK::RCPtr<YOK::IBlock> file;
    if (const char* error = YOK::FS::Open(file, path, kFlagsCreate))
        return error;
    // Copies the compressed bytes to the file in 1 MiB steps.
    return YOK::CopyBlock(memory, file, kCopyStep);
}

const char* GameSession::Load(const char* path)
{
    // The clocks are reset even when the file then fails to open.
    ResetAnimTime();
    ResetLocalTime();
    ResetGameTime();
    YOK::RCPtr<YOK::IBlock> file;
    if (const char* error = YOK::FS::Open(file, path, kFlagsOpen))
        return error;
    YOK::RCPtr<YOK::IBlock> memory = YOK::CreateDynamicMemBlock(65536);
    // The whole file is read into memory, and its handle is dropped before decompressing.
    if (const char* error = YOK::CopyBlock(file, memory, kCopyStep))
        return error;
    file = nullptr;
    YOK::RCPtr<YOK::IBlock> zlib;
    if (const char* error = YOK::LoadZLibBlock(zlib, memory))
        return error;
    YOK::RCPtr<YOK::IPersistStream> stream =
        YOK::CreatePersistStream(YOK::IPersistStream::PersistRead, zlib, false);
    GameObjectLoadScope objects;
    if (const char* error = Persist(*stream))
    {
        objects.FreeLeftovers(); // the failed realm freed what it held
        return error;
    }
    // The Lua state follows the session data in the stream, the order in which Save wrote them.
    if (const char* error = LoadGameLuaState(*stream))
        return error;
    // The road pieces were registered as they were read: link and shape them.
    if (Realm* realm = GetRealm(); realm != nullptr && realm->GetRoadSystem() != nullptr &&
                                   GetGameObjectLinks().updateRoads)
        GetGameObjectLinks().updateRoads(realm->GetRoadSystem());
    return nullptr;
}

void SavegameInfo::Clear()
{
    *this = SavegameInfo();
}

const char* WriteSavegameInfo(const SavegameInfo& info)
{
    YOK::RCPtr<YOK::IIni> ini = YOK::CreateHashIni();
    // Null StrIDs are written as empty strings.
    auto text = [](const YOK::StrID& id) { return id.c_str() ? id.c_str() : ""; };
    ini->Set("Control", "game", text(info.game));
    ini->Set("Control", "version", info.version.c_str());
    ini->SetInt("Control", "sg_version", info.saveVersion);
    ini->Set("Game", "type", text(info.type));
    ini->Set("Game", "realm", text(info.realm));
    ini->SetInt("Game", "autosave", info.autosave);
    ini->Set("Game", "world", info.world.c_str());
    ini->SetInt("Info", "gtime", info.gameTime);
    ini->Set("Info", "user", info.user.c_str());
    // The ini and the four text files go under the kSaveMount path, into the save mounted there;
    // the first failure stops the rest.
    if (!ini->Save("AppData/Save/savegame.ini"))
        return kFileSystemError;
    if (const char* error = YOK::FS::CreatePath("AppData/Save/info"))
        return error;
    const std::pair<const char*, const std::string*> texts[] = {
        {"AppData/Save/info/realm.txt", &info.realmText},
        {"AppData/Save/info/mission.txt", &info.missionText},
        {"AppData/Save/info/description.txt", &info.descriptionText},
        {"AppData/Save/info/comment.txt", &info.commentText}};
    for (const auto& t : texts)
        if (const char* error = YOK::WriteStringToFile(t.first, *t.second))
            return error;
    return nullptr;
}

const char* ReadSavegameInfo(SavegameInfo& info)
{
    // Cleared first, so absent keys and a missing ini both leave the defaults.
    info.Clear();
    YOK::RCPtr<YOK::IIni> ini = YOK::CreateHashIni("AppData/Save/savegame.ini");
    if (!ini)
        return nullptr;
    auto text = [&](const char* section, const char* key)
    {
        const char* v = ini->Get(section, key);
        return std::string(v ? v : "");
    };
    info.game = YOK::StrID(text("Control", "game").c_str());
    info.version = text("Control", "version");
    info.saveVersion = ini->GetInt("Control", "sg_version");
    info.type = YOK::StrID(text("Game", "type").c_str());
    info.realm = YOK::StrID(text("Game", "realm").c_str());
    info.world = text("Game", "world");
    info.gameTime = ini->GetInt("Info", "gtime");
    info.user = text("Info", "user");
    const std::pair<const char*, std::string*> texts[] = {
        {"AppData/Save/info/realm.txt", &info.realmText},
        {"AppData/Save/info/mission.txt", &info.missionText},
        {"AppData/Save/info/description.txt", &info.descriptionText},
        {"AppData/Save/info/comment.txt", &info.commentText}};
    // Stops at the first text file that fails, leaving the fields read so far filled.
    for (const auto& t : texts)
        if (const char* error = YOK::ReadStringFromFile(t.first, *t.second))
            return error;
    return nullptr;
}

SaveCameraLinks& GetSaveCameraLinks()
{
    // Created on first use; every caller gets the same record.
    static SaveCameraLinks links;
    return links;
}

const char* SaveCamera(const std::string& path)
{
    YOK::RCPtr<YOK::IBlock> file;
    if (const char* error = YOK::FS::Open(file, path.c_str(), kFlagsCreate))
        return error;
    YOK::RCPtr<YOK::IPersistStream> stream =
        YOK::CreatePersistStream(YOK::IPersistStream::PersistWrite, file, false);
    const SaveCameraLinks& links = GetSaveCameraLinks();
    // The frame is written first and the controller second; LoadCamera reads them in that order,
    // so both functions must keep it.
    if (links.persistFrame)
        if (const char* error = links.persistFrame(*stream))
            return error;
    // Without getController, a null controller is written.
    YOK::IPersistent* controller = links.getController ? links.getController() : nullptr;
    return stream->Persist(controller);
}

const char* LoadCamera(const std::string& path)
{
    YOK::RCPtr<YOK::IBlock> file;
    if (const char* error = YOK::FS::Open(file, path.c_str(), kFlagsOpen))
        return error;
    YOK::RCPtr<YOK::IPersistStream> stream =
        YOK::CreatePersistStream(YOK::IPersistStream::PersistRead, file, false);
    const SaveCameraLinks& links = GetSaveCameraLinks();
    if (links.persistFrame)
        if (const char* error = links.persistFrame(*stream))
            return error;
    // The stream creates the controller read back, and this function owns it until it is handed to
    // setController.
    YOK::IPersistent* controller = nullptr;
    if (const char* error = stream->Persist(controller))
        return error;
    if (links.setController)
        links.setController(controller);
    else
        delete controller;
    return nullptr;
}

} // namespace ZEK

namespace ZEK
{
// Finds the number of objects read so far by a binary search over handles, on the rule that
// handles below that number resolve and the rest give null. hi is 2^32, held in 64 bits, so every
// 32-bit handle can be probed. Example: after five objects, handles 0 to 4 resolve and 5 does not,
// so the search ends at 5.
uint32_t CountObjectsRead(YOK::IPersistStream& s)
{
    auto* read = dynamic_cast<YOK::CStreamPSRead*>(&s);
    if (!read)
        return 0;
    // Handles below the count give their objects, the others null.
    uint64_t lo = 0, hi = uint64_t(UINT32_MAX) + 1;
    while (lo < hi)
    {
        const uint64_t mid = (lo + hi) / 2;
        if (read->GetPersistentFromHandle(uint32_t(mid)))
            lo = mid + 1;
        else
            hi = mid;
    }
    return uint32_t(lo);
}

bool MadeByRead(YOK::IPersistStream& s, uint32_t count, YOK::IPersistent* object)
{
    auto* read = dynamic_cast<YOK::CStreamPSRead*>(&s);
    // The next object a read creates takes handle count, so a match there means this read made it;
    // a reference to an earlier object resolves at a lower handle.
    return !read || (object && read->GetPersistentFromHandle(count) == object);
}

void DiscardObjectRead(YOK::IPersistStream& s, uint32_t count, YOK::IPersistent* object)
{
    auto* read = dynamic_cast<YOK::CStreamPSRead*>(&s);
    if (!object || !read || read->GetPersistentFromHandle(count) != object)
        return;
    // Game objects are never deleted here.
    if (!dynamic_cast<GameObject*>(object))
        delete object;
}

void RegisterSaveGamePersistence()
{
    // Registers each subsystem's creators in turn, including the pathfinder classes.
    RegisterRealmPersistence();
    RegisterMapPersistence();
    RegisterGameObjectPersistence();
    SceneParams::RegisterPersistentClass();
    AStarPathfinder::RegisterPersistentClasses();
    RegisterDiplomacy();
}
} // namespace ZEK
