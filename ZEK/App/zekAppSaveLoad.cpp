/*
 * Serves the scripts' requests to save, load, change world and make a new terrain. SaveGame and
 * LoadGame only record a file name under s_requestLock; ServeSaveLoadRequests later takes each
 * request out and acts on it, saving before loading. Loading and world changes first detach the
 * renderer's world, then hold g_csTerrain, the script lock and g_csObjectHierarchy while the game
 * state stops, unloads and loads, and a failure leaves an empty session. A new-terrain request is
 * published through an atomic flag and served by ServeNewTerrainRequest, which resets the realm's
 * terrain and map, refills its layers and tells the renderer and the scripts.
 */
#include "zekAppSaveLoad.h"
#include "zekExitStatus.h"

#include "FileSystems/fsFacade.h"
#include "crDebug.h"
#include "luaBase.h"
#include "luaConsole.h"
#include "luaError.h"
#include "zekApp.h"
#include "zekAppGame.h"
#include "zekGameSession.h"
#include "zekGameState.h"
#include "zekMap.h"
#include "zekRealm.h"
#include "zekTerrain.h"
#include "zekAppRenderer.h"
#include "Particles/parManager.h"

#include <algorithm>
#include <chrono>
#include <mutex>
#include <thread>

namespace ZEK
{

// The error of the last save or load, null on success; DoSaveGame and DoLoadGame clear it before
// trying.
const char* g_LastSaveError = nullptr;
std::string g_strNextWorld;
std::string g_strNextRealm;

extern GameLinks s_links;

namespace
{
std::mutex s_requestLock; // scripts ask on the game-state thread; the requests are read there too
std::string s_strSaveRequest;
std::string s_strLoadRequest;

// Stored last with release order and read with acquire, so a reader that sees it true also sees
// the size, height, type and folders written before it.
std::atomic<bool> g_bSetNewTerrainRequest{false};
YOK::Point g_ptNewMapSize(0, 0, YOK::kUnsetZ);
int g_iNewMapGridHeight = 0;
int g_iNewMapTerrainType = 0;
std::string g_strNewMapRealmFolder;
std::string g_strNewMapRealmGameFolder;

// Appends one slash so file names such as realms.xml can be joined on; an empty name stays empty,
// which ChangeWorld reads as no world to load.
std::string WithSlash(const std::string& world)
{
    return world.empty() || world.back() == '/' ? world : world + "/";
}

void SetWaitCursor(bool on)
{
    if (g_pApp != nullptr)
        g_pApp->SetWaitMouseCursor(on);
}

// Calls a global script function with no arguments, result ignored.
void CallGlobal(const char* name)
{
    lua_State* L = g_pLua;
    if (L == nullptr)
        return;
    // The stack returns to this height whether the global is missing, not a function, fails or
    // succeeds.
    const int top = lua_gettop(L);
    lua_getglobal(L, name);
    if (lua_isfunction(L, -1) && lua_pcall(L, 0, 0, 0) != 0)
        ConsoleError(lua_tostring(L, -1) != nullptr ? lua_tostring(L, -1) : name);
    lua_settop(L, top);
}

// Releases the script lock while the render loop detaches the world, then takes the world's locks in order.
void DetachAndLockWorld()
{
    s_LuaAndGameStateCS.Leave();
    RequestRealm(nullptr);
    // Polls every millisecond and gives up on quit, so the locks below may then be taken with the
    // detach unfinished.
    while (IsRealmPending() && !g_bQuit)
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    // Terrain, then script, then object hierarchy; the caller held the script lock on entry, and
    // UnlockWorld leaves it held as it found it.
    g_csTerrain.Enter();
    s_LuaAndGameStateCS.Enter();
    g_csObjectHierarchy.Enter();
}

void UnlockWorld()
{
    g_csObjectHierarchy.Leave();
    g_csTerrain.Leave();
}

// The game could not stop, unload or load its world: the loops go on over an empty session. The session
// object itself stays: the render, frame-building, particle and sound threads read it without the world's
// locks, so freeing it here would leave them a dangling pointer.
void EmptySession()
{
    // With a session only its realm is dropped; without one the application is asked to make one.
    if (g_pGameSession != nullptr)
        g_pGameSession->DoneRealm();
    else if (g_pApp != nullptr)
        g_pGameSession = g_pApp->CreateGameSession();
    SetWaitCursor(false);
}
} // namespace

void SaveGame(const std::string& file)
{
    std::lock_guard<std::mutex> guard(s_requestLock);
    // A later request replaces one not yet served; an empty name counts as no request.
    s_strSaveRequest = file;
}

void LoadGame(const std::string& file)
{
    std::lock_guard<std::mutex> guard(s_requestLock);
    s_strLoadRequest = file;
}

bool IsGameSaving()
{
    std::lock_guard<std::mutex> guard(s_requestLock);
    return !s_strSaveRequest.empty();
}

bool IsGameLoading()
{
    std::lock_guard<std::mutex> guard(s_requestLock);
    return !s_strLoadRequest.empty();
}

void DoSaveGame()
{
    std::string file;
    {
        std::lock_guard<std::mutex> guard(s_requestLock);
        // Swapping empties the request under the lock, so IsGameSaving answers false once serving
        // starts and a request made meanwhile waits for the next pass.
        file.swap(s_strSaveRequest);
    }
    g_LastSaveError = nullptr;
    SetWaitCursor(true);
    // Without a game state the save fails with ErrGameState.
    g_LastSaveError = g_pGameState != nullptr ? g_pGameState->SaveSaveGame(file) : ErrGameState;
    if (g_LastSaveError != nullptr)
        DbgCat_Debug.Error("Failed saving game: %s", g_LastSaveError);
    SetWaitCursor(false);
}

void DoLoadGame()
{
    std::string file;
    {
        std::lock_guard<std::mutex> guard(s_requestLock);
        file.swap(s_strLoadRequest);
    }
    g_LastSaveError = nullptr;
    // A missing file is reported before any world is touched or locked.
    if (!YOK::FS::Exists(file.c_str()))
    {
        g_LastSaveError = YOK::ErrFileNotFound; // the scripts learn why nothing happened
        return;
    }
    // Without a game state nothing happens and g_LastSaveError stays null.
    if (g_pGameState == nullptr)
        return;
    CallGlobal("MissionAutodone");
    DetachAndLockWorld();
    if (g_pGameState->GetGameState() == GameState::Running)
    {
        // A Stop error skips Unload; either failure empties the session and returns before
        // UnloadWorld and LoadSaveGame.
        if (g_pGameState->Stop() != nullptr || g_pGameState->Unload() != nullptr)
        {
            DbgCat_Debug.Error("Loading of file failed");
            EmptySession();
            UnlockWorld();
            return;
        }
        g_pGameState->UnloadWorld();
    }
    // A game that is not running goes straight to loading the file over the detached world.
    g_LastSaveError = g_pGameState->LoadSaveGame(file);
    if (g_LastSaveError != nullptr)
    {
        // The realm is dropped and the scripts' LoadGameFailed runs while the world's locks are
        // still held.
        if (g_pGameSession != nullptr)
            g_pGameSession->DoneRealm();
        RequestRealm(nullptr); // not waited for
        CallGlobal("LoadGameFailed");
    }
    UnlockWorld();
}

void ServeSaveLoadRequests()
{
    if (IsGameSaving())
        DoSaveGame();
    if (IsGameLoading())
        DoLoadGame();
}

void ReportWorldFailure(const std::string& world)
{
    // Example: world maps/a/ checks maps/a/realms.xml; the message tells a missing list, with the
    // folders searched, from one that exists but could not be read.
    const std::string list = world + "realms.xml";
    if (!YOK::FS::Exists(list.c_str()))
        ReportFailure("the world's realm list " + list + " is missing (" + SearchedFolders(list.c_str()) + ")");
    else
        ReportFailure("the world's realm list " + list + " could not be read (the log gives the line and column)");
}

namespace
{
void ReportRealmFailure(const std::string& world, const std::string& realm, const RealmEntry* info)
{
    // A null entry means the realm is not in the list, and an empty realm name is shown as
    // (default); otherwise the realm's last load problem is quoted when there is one.
    if (info == nullptr)
        ReportFailure("the realm \"" + (realm.empty() ? std::string("(default)") : realm) + "\" is not listed in " +
                      world + "realms.xml");
    else
        ReportFailure("the realm folder " + info->folder + " could not be loaded: " +
                      (Realm::GetLastLoadProblem().empty() ? std::string("its realm could not be made")
                                                           : Realm::GetLastLoadProblem()));
}
} // namespace

void ChangeWorld(const std::string& world, const std::string& realm)
{
    g_strNextWorld = WithSlash(world);
    g_strNextRealm = realm;
    if (g_pGameState == nullptr)
        return;
    DetachAndLockWorld();
    // LoadWorld is told not to wait when the world is the one already loaded or IsWarmerLevel
    // rejects it.
    const bool noWait = g_strNextWorld == g_pGameState->GetWorld() || !IsWarmerLevel(g_strNextWorld);
    GameState& state = *g_pGameState;
    const char* err = nullptr;
    // Only a running game is stopped and unloaded; each step runs only after the one before
    // succeeded, and the first error ends the chain.
    if (state.GetGameState() == GameState::Running)
    {
        err = state.Stop();
        if (err == nullptr)
            err = state.Unload();
        if (err == nullptr)
            err = state.UnloadWorld();
    }
    // An empty world name leaves the game unloaded without an error, so the session is not
    // emptied.
    if (err == nullptr && !g_strNextWorld.empty())
    {
        err = state.LoadWorld(g_strNextWorld, noWait);
        if (err != nullptr)
            ReportWorldFailure(g_strNextWorld);
        if (err == nullptr)
        {
            err = g_strNextRealm.empty() ? state.LoadDefaultRealm()
                                         : state.LoadRealmFromWorld(YOK::StrID(g_strNextRealm.c_str()));
            if (err != nullptr)
            {
                ReportRealmFailure(g_strNextWorld, g_strNextRealm, state.GetRealmInfo());
                state.Unload(); // the realm that failed is not the game's: GetRealm answers none
            }
        }
        if (err == nullptr)
            err = state.Start();
        if (err == nullptr && g_pGameSession != nullptr)
        {
            // A changed world starts with game and animation time paused, its particles from time 0.
            QV::Particles::Manager::ResetTime();
            g_pGameSession->SetPause(true);
            g_pGameSession->SetAnimPause(true);
        }
    }
    if (err != nullptr)
    {
        DbgCat_Debug.Error("Can't change world");
        EmptySession();
    }
    UnlockWorld();
}

void RequestSetNewTerrain(const char* world, const char* realm, const char* realmFolder, const char* realmGameFolder,
                          const YOK::Point& size, int gridHeight, int terrainType)
{
    // Null texts become empty strings; the next world and realm are stored before the flag like
    // the rest.
    g_strNextWorld = WithSlash(world != nullptr ? world : "");
    g_strNextRealm = realm != nullptr ? realm : "";
    g_ptNewMapSize = size;
    g_iNewMapGridHeight = gridHeight;
    g_iNewMapTerrainType = terrainType;
    g_strNewMapRealmFolder = realmFolder != nullptr ? realmFolder : "";
    g_strNewMapRealmGameFolder = realmGameFolder != nullptr ? realmGameFolder : "";
    g_bSetNewTerrainRequest.store(true, std::memory_order_release); // last: the data is complete
}

bool IsSettingNewTerrain()
{
    return g_bSetNewTerrainRequest.load(std::memory_order_acquire);
}

// Two of the given units per cell, rounded up to whole blocks of 16 cells, plus one closing
// vertex. Example: 100 gives 10000 / 200 = 50 cells, rounded to 64, so 65 vertices; 0 gives 1.
int NewTerrainVertices(int metres)
{
    const int cells = int(metres * 100.0) / 200;
    return ((cells + 15) / 16) * 16 + 1;
}

bool ServeNewTerrainRequest()
{
    // False only when no request waits; a served or dropped request answers true.
    if (!g_bSetNewTerrainRequest.load(std::memory_order_acquire))
        return false;
    Realm* realm = g_pGameSession != nullptr ? g_pGameSession->GetRealm() : nullptr;
    Terrain* terrain = realm != nullptr ? realm->GetTerrain() : nullptr;
    IMap* map = realm != nullptr ? realm->GetMap() : nullptr;
    if (terrain == nullptr || map == nullptr)
    {
        g_bSetNewTerrainRequest = false; // dropped: no realm to build it in
        return true;
    }
    {
        // Terrain lock before script lock, the order DetachAndLockWorld uses; both stay held until
        // the renderer and the scripts have been told.
        YOK::CCriticalSectionGuard terrainLock(g_csTerrain);
        YOK::CCriticalSectionGuard scriptLock(s_LuaAndGameStateCS);
        terrain->Reset(NewTerrainVertices(g_ptNewMapSize.x), NewTerrainVertices(g_ptNewMapSize.y));
        // The object map covers the new terrain in game units, as a loaded realm's does.
        realm->SetShuttingDown(true);
        // The map size is read back from the terrain after Reset, so the map matches whatever size
        // Reset settled on.
        map->SetSize(YOK::Point(terrain->GetSizeX(), terrain->GetSizeY(), YOK::kUnsetZ), 8);
        realm->SetShuttingDown(false);
        terrain->ResetGrids();
        // The grid height is scaled by 100 before narrowing to unsigned short: height 5 fills
        // every vertex with 500. The type is narrowed to one byte.
        const unsigned short height = static_cast<unsigned short>(int(g_iNewMapGridHeight * 100.0));
        const unsigned char type = static_cast<unsigned char>(g_iNewMapTerrainType);
        // Heights have one entry per vertex and types one per cell; the water map has its own size
        // and is zeroed.
        const size_t vertices = size_t(terrain->GetWidth()) * terrain->GetHeight();
        const size_t cells = size_t(terrain->GetCellsX()) * terrain->GetCellsY();
        std::fill_n(terrain->GetWaterMap(), size_t(terrain->GetWaterW()) * terrain->GetWaterH(), 0);
        std::fill_n(terrain->GetHeightMap(), vertices, height);
        std::fill_n(terrain->GetVisibleHeightMap(), vertices, height);
        std::fill_n(terrain->GetTypeMap(), cells, type);
        std::fill_n(terrain->GetVisibleTypeMap(), cells, type);
        // The renderer rebuilds its terrain.
        if (s_links.setTerrain != nullptr)
            s_links.setTerrain(realm);
        else
            Renderer::SetTerrain(realm);

        // The texts go to the scripts as arguments, never as code.
        lua_State* L = g_pLua;
        if (L != nullptr)
        {
            const int top = lua_gettop(L);
            lua_getglobal(L, "game");
            if (lua_istable(L, -1))
            {
                lua_getfield(L, -1, "SaveRealm");
                lua_pushstring(L, g_strNextRealm.c_str());
                lua_pushstring(L, g_strNewMapRealmFolder.c_str());
                // On error the message left on the stack is reported, or the function name when it
                // is not a string.
                if (luaZK_pcall_named(L, "game.SaveRealm", 2, 0, 0) != 0)
                    ConsoleError(lua_tostring(L, -1) != nullptr ? lua_tostring(L, -1) : "game.SaveRealm");
                // Drops whatever the call left and keeps the game table on top for the next
                // lookup.
                lua_settop(L, top + 1);
                lua_getfield(L, -1, "SetRealmFolder");
                lua_pushstring(L, g_strNewMapRealmGameFolder.c_str());
                if (luaZK_pcall_named(L, "game.SetRealmFolder", 1, 0, 0) != 0)
                    ConsoleError(lua_tostring(L, -1) != nullptr ? lua_tostring(L, -1) : "game.SetRealmFolder");
            }
            // Pops the game table, or whatever non-table value game held, back to the starting
            // height.
            lua_settop(L, top);
        }
    }
    // Cleared only after the work, so IsSettingNewTerrain stays true while the terrain is rebuilt.
    g_bSetNewTerrainRequest = false;
    return true;
}

} // namespace ZEK
