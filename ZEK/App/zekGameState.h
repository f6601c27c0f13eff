#pragma once

// The state machine of the running game: which world (a folder with its realm list) is loaded, which realm
// of it, and whether the game runs; it also fills and checks a save game's description.

#include "crStrID.h"

#include <memory>
#include <string>
#include <vector>

namespace ZEK
{

struct SavegameInfo;

extern const char* const ErrGameState; // "GameState Error"

// One entry of a world's realm list: the realm's id, its folder (ending in "/") and its description.
struct RealmEntry
{
    YOK::StrID id;
    std::string folder;
    std::string description;
};

// The realm list of the loaded world, read from the world's "realms.xml". The realm module installs its
// reader at start-up; without one no world loads.
class IRealmList
{
  public:
    virtual ~IRealmList() = default;
    virtual void Init() = 0; // the default entry becomes the first
    virtual void Done() = 0; // empties the list
    virtual bool LoadFile(const std::string& path) = 0;
    virtual const std::vector<RealmEntry>& GetRealms() = 0;
    virtual const RealmEntry* GetDefault() = 0; // null without entries
    virtual const RealmEntry* FindRealm(const YOK::StrID& id) = 0;
};
void SetRealmList(IRealmList* list);
IRealmList* GetRealmList();

// What the game state asks of the game object and the renderer; each is optional until they install it.
struct GameStateLinks
{
    void (*setRealm)() = nullptr;       // in place of the game object's hand-over of the session's realm
    void (*resetParticles)() = nullptr; // drops every particle system
};
void SetGameStateLinks(const GameStateLinks& links);

class GameState
{
  public:
    enum State
    {
        Constructed = 0,
        Initialised = 1, // no world
        WorldLoaded = 2, // realm list read, no realm
        RealmLoaded = 3, // not running
        Running = 4,
    };

    GameState();
    virtual ~GameState();
    GameState(const GameState&) = delete;
    GameState& operator=(const GameState&) = delete;

    // Operations that can fail return ErrGameState (or the session's own error), null on success; the
    // state changes only on success.
    virtual const char* Init();
    virtual const char* Done();
    // Reads "<world>realms.xml"; unless noWait, then waits until the render loop has told the shader warmer.
    virtual const char* LoadWorld(const std::string& world, bool noWait);
    virtual const char* UnloadWorld();
    virtual const char* LoadRealmFromWorld(const YOK::StrID& id);
    virtual const char* LoadRealmFromSave(const std::string& file);
    virtual const char* LoadDefaultRealm();
    virtual const char* Unload();
    virtual const char* Start();
    virtual const char* Stop();
    // Writes a new save to file (replacing it only when every part was written) / loads one, its world and
    // realm, and starts it.
    virtual const char* LoadSaveGame(const std::string& file);
    virtual const char* SaveSaveGame(const std::string& file);
    virtual void InitSavegameInfo(SavegameInfo& info);
    virtual bool IsValidSavegame(const SavegameInfo& info);

    // Told by the render loop once the shader warmer knows of a new world; lets one waiting load pass.
    void WarmingFinished();
    // Any thread.
    std::string GetWorld() const;
    int GetGameState() const;
    const RealmEntry* GetRealmInfo() const;

  private:
    struct Private;
    std::unique_ptr<Private> m;
};

extern GameState* g_pGameState;

} // namespace ZEK
