#pragma once

// The save container: a block-pool file with a pack file system, mounted at "AppData/Save" while a game is
// saved or loaded. A new save is built in a temporary file next to its target and only replaces the target
// when it is committed, so a failed save never costs the old file.

#include "blkBlock.h"
#include "crStrID.h"
#include "psStream.h"

#include <string>

namespace ZEK
{

inline constexpr const char* kSaveMount = "AppData/Save";

// The next free "save%04d.sav" in folder: one past the largest such number there, never an existing name.
const char* GetUniqueSaveGameName(std::string& out, const std::string& folder);

// Opens an existing save (create false) or starts a new one (create true) and mounts it; a save file of
// 1024 bytes or less is "Invalid Format". A new save lives in "<path>.tmp" until CommitSaveFile.
const char* OpenAndMountSaveFile(const std::string& path, bool create);
// Unmounts and closes the save; a new save that was not committed is discarded. Always null.
const char* UnmountSaveFile();
// Ends a new save: unmounts it and moves it over its target.
const char* CommitSaveFile();
// Drops a new save: unmounts it and deletes the temporary file; the target stays as it was.
const char* DiscardSaveFile();

// The open save file, null when none is mounted.
extern YOK::RCPtr<YOK::IBlock> s_pSavegame;

struct SavegameInfo
{
    YOK::StrID game;
    std::string version;
    int saveVersion = 0;
    YOK::StrID type;
    YOK::StrID realm;
    std::string world;
    int gameTime = 0;
    std::string user;
    std::string realmText, missionText, descriptionText, commentText;
    int autosave = 0;

    void Clear();
};

const char* WriteSavegameInfo(const SavegameInfo& info);
// A save without "savegame.ini" reads as a cleared record.
const char* ReadSavegameInfo(SavegameInfo& info);

// The camera's frame and its controller, supplied by the renderer and the game.
struct SaveCameraLinks
{
    const char* (*persistFrame)(YOK::IPersistStream& stream) = nullptr;
    YOK::IPersistent* (*getController)() = nullptr;
    // Takes the controller read back (null when it is none) and marks the frame's position invalid.
    void (*setController)(YOK::IPersistent* controller) = nullptr;
};
SaveCameraLinks& GetSaveCameraLinks();

const char* SaveCamera(const std::string& path);
const char* LoadCamera(const std::string& path);

inline constexpr int g_nSaveGameVersion = 6;

} // namespace ZEK

namespace ZEK
{
// The save version being read; the object map skips a per-slot box in saves of version 5 and lower.
extern int g_nCurrentSaveGameVersion;
// Registers the creators of the realm ("city"), the object map ("_map"), game objects ("gobj"), the scene
// parameters and the diplomacy table with the persist factory.
void RegisterSaveGamePersistence();
void RegisterRealmPersistence();
void RegisterMapPersistence();

// How many objects a read stream has made so far (0 for any other stream).
uint32_t CountObjectsRead(YOK::IPersistStream& s);
// Frees an unwanted object of a reference just read, when that read made it (count is the number of objects
// read before it). Objects read earlier belong to others; game objects are left to the load's scope.
void DiscardObjectRead(YOK::IPersistStream& s, uint32_t count, YOK::IPersistent* object);
// Whether the reference just read made the object (true when the stream cannot tell).
bool MadeByRead(YOK::IPersistStream& s, uint32_t count, YOK::IPersistent* object);
} // namespace ZEK
