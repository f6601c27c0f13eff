/*
 * Runs the game-state machine over the global session, the application and the realm list
 * installed through SetRealmList; each step checks its collaborators, calls them, and sets the new
 * state once they succeed. A game moves from world (realm list read) to realm (created from a
 * world entry or restored from a save) to running, and Unload and UnloadWorld step back. The world
 * name has its own mutex so GetWorld works from other threads, and a semaphore holds a waiting
 * LoadWorld until WarmingFinished. Save games are written into a mounted save file that is
 * committed as a whole or discarded.
 */
#include "zekGameState.h"
#include "Particles/parManager.h"

#include "Formats/ioVersion.h"
#include "crDebug.h"
#include "crSystem.h"
#include "zekApp.h"
#include "zekAppBoot.h"
#include "zekAppGame.h"
#include "zekGame.h"
#include "zekGameSession.h"
#include "zekListener.h"
#include "zekSaveGame.h"

#include <NSemaphore.h>

#include <windows.h>

#include <atomic>
#include <mutex>

namespace ZEK
{

const char* const ErrGameState = "GameState Error";
GameState* g_pGameState = nullptr;

namespace
{
// Atomic so any thread can read the list pointer while start-up installs it.
std::atomic<IRealmList*> s_pRealmList{nullptr};
// Optional hooks; in Start and Stop a null member falls back to the game object or the particle
// manager.
GameStateLinks s_stateLinks;
} // namespace

void SetRealmList(IRealmList* list)
{
    s_pRealmList = list;
}

IRealmList* GetRealmList()
{
    return s_pRealmList.load();
}

void SetGameStateLinks(const GameStateLinks& links)
{
    s_stateLinks = links;
}

struct GameState::Private
{
    // Kept as an atomic int so GetGameState reads it without a lock.
    std::atomic<int> state{Constructed};
    mutable std::mutex worldLock; // the render loop copies the world without the game-state lock
    std::string world;
    // Points at an entry held by the realm list, so it is cleared whenever the list or the realm
    // goes away.
    const RealmEntry* realm = nullptr;
    // Starts at zero, so a LoadWorld that waits blocks until WarmingFinished signals it.
    NSemaphore warming{0};

    void SetWorld(const std::string& value)
    {
        std::lock_guard<std::mutex> guard(worldLock);
        world = value;
    }
};

GameState::GameState() : m(std::make_unique<Private>()) {}

GameState::~GameState() = default;

const char* GameState::Init()
{
    // Without a session, or when its Init fails, the state stays Constructed.
    if (g_pGameSession == nullptr || !g_pGameSession->Init())
        return ErrGameState;
    m->state = Initialised;
    return nullptr;
}

const char* GameState::Done()
{
    if (g_pGameSession == nullptr)
        return ErrGameState;
    g_pGameSession->Done();
    return nullptr;
}

const char* GameState::LoadWorld(const std::string& world, bool noWait)
{
    IRealmList* list = GetRealmList();
    if (list == nullptr)
        return ErrGameState;
    // The list is reset before each read; the world string is used as a folder prefix, so
    // "Worlds/A/" reads "Worlds/A/realms.xml".
    list->Init();
    if (!list->LoadFile(world + "realms.xml"))
        return ErrGameState;
    // The world and state are set before waiting, so the render loop can see the new world through
    // GetWorld and tell the warmer.
    m->SetWorld(world);
    m->state = WorldLoaded;
    if (!noWait)
        m->warming.Wait();
    return nullptr;
}

const char* GameState::UnloadWorld()
{
    if (IRealmList* list = GetRealmList())
        list->Done();
    m->realm = nullptr; // the entry went with the list
    m->SetWorld(std::string());
    m->state = Initialised;
    return nullptr;
}

const char* GameState::LoadRealmFromWorld(const YOK::StrID& id)
{
    IRealmList* list = GetRealmList();
    const RealmEntry* entry = list != nullptr ? list->FindRealm(id) : nullptr;
    if (entry == nullptr || g_pApp == nullptr || g_pGameSession == nullptr)
        return ErrGameState;
    m->realm = entry;
    // A realm that could not be made is a failed load, never an empty running realm.
    Realm* realm = g_pApp->CreateRealm(entry->folder.c_str());
    if (realm == nullptr)
        return ErrGameState;
    // When the session rejects the realm, it is deleted only if the session did not keep it; a
    // realm the session holds stays its own.
    if (!g_pGameSession->InitRealm(realm))
    {
        if (g_pGameSession->GetRealm() != realm)
            delete realm;
        return ErrGameState;
    }
    m->state = RealmLoaded;
    return nullptr;
}

const char* GameState::LoadRealmFromSave(const std::string& file)
{
    if (g_pGameSession == nullptr)
        return ErrGameState;
    if (const char* err = g_pGameSession->Load(file.c_str()))
        return err;
    // The session's realm folder must match an entry's folder exactly; a save whose realm is not
    // in the loaded world's list fails.
    const std::string folder = g_pGameSession->GetRealmPath();
    IRealmList* list = GetRealmList();
    if (list == nullptr)
        return ErrGameState;
    for (const RealmEntry& entry : list->GetRealms())
        if (entry.folder == folder)
        {
            m->realm = &entry;
            m->state = RealmLoaded;
            return nullptr;
        }
    return ErrGameState;
}

const char* GameState::LoadDefaultRealm()
{
    IRealmList* list = GetRealmList();
    const RealmEntry* entry = list != nullptr ? list->GetDefault() : nullptr;
    if (entry == nullptr)
        return ErrGameState;
    // Going through LoadRealmFromWorld gives the default realm the same creation and session
    // checks as any other.
    return LoadRealmFromWorld(entry->id);
}

const char* GameState::Unload()
{
    // The game's listener is reset before the session drops the realm.
    if (g_pGame != nullptr)
        if (Listener* listener = g_pGame->GetListener())
            listener->Reset();
    if (g_pGameSession == nullptr || !g_pGameSession->DoneRealm())
        return ErrGameState;
    m->realm = nullptr;
    m->state = WorldLoaded;
    return nullptr;
}

const char* GameState::Start()
{
    // An installed hook takes the place of the game object's hand-over.
    if (s_stateLinks.setRealm != nullptr)
        s_stateLinks.setRealm();
    else if (auto* game = dynamic_cast<Game*>(g_pGame))
        game->SetRealm();
    if (g_pGameSession != nullptr)
        g_pGameSession->UpdateOSTime(int(GetTickCount()));
    m->state = Running;
    return nullptr;
}

const char* GameState::Stop()
{
    // Stopping drops every particle system but keeps the realm, returning to RealmLoaded.
    if (s_stateLinks.resetParticles != nullptr)
        s_stateLinks.resetParticles();
    else
        QV::Particles::Manager::Reset();
    m->state = RealmLoaded;
    return nullptr;
}

const char* GameState::SaveSaveGame(const std::string& file)
{
    if (g_pGameSession == nullptr)
        return ErrGameState;
    // The description is filled from the current realm and world before the save file is opened.
    SavegameInfo info;
    InitSavegameInfo(info);
    // The save file is opened and mounted first, so the "AppData/Save" paths below are written
    // into it.
    if (const char* err = OpenAndMountSaveFile(file, true))
        return err;
    // The three parts are written in order, and the first error skips the rest.
    const char* err = g_pGameSession->Save("AppData/Save/savegame.rlm");
    if (err == nullptr)
        err = SaveCamera("AppData/Save/camera.bin");
    if (err == nullptr)
        err = WriteSavegameInfo(info);
    if (err != nullptr)
    {
        DiscardSaveFile(); // the old save stays as it was
        return err;
    }
    g_pGameSession->UpdateOSTime(int(GetTickCount())); // the time spent saving is not caught up
    // The commit's own result is returned, so a failed commit still reports an error.
    return CommitSaveFile();
}

const char* GameState::LoadSaveGame(const std::string& file)
{
    if (const char* err = OpenAndMountSaveFile(file, false))
        return err;
    SavegameInfo info;
    if (const char* err = ReadSavegameInfo(info))
        return err;
    // The save's version is made current before the check, so it stays set even when the save is
    // then rejected.
    g_nCurrentSaveGameVersion = info.saveVersion;
    if (!IsValidSavegame(info))
        return ErrGameState;
    // The load waits for the warmer only when the world changes to one that is a warmer level.
    const bool noWait = info.world == GetWorld() || !IsWarmerLevel(info.world);
    if (LoadWorld(info.world, noWait) != nullptr)
        return ErrGameState;
    // A realm or camera that fails to load takes the world and the realm down with it.
    if (LoadRealmFromSave("AppData/Save/savegame.rlm") != nullptr || LoadCamera("AppData/Save/camera.bin") != nullptr)
    {
        UnloadWorld();
        Unload();
        return ErrGameState;
    }
    // A loaded save starts running and is unpaused at once.
    Start();
    if (g_pGameSession != nullptr)
        g_pGameSession->SetPause(false);
    return nullptr;
}

void GameState::InitSavegameInfo(SavegameInfo& info)
{
    info.Clear();
    info.game = YOK::StrID(YOK::GetAppId().c_str());
    info.version = g_pVersion ? g_pVersion->GetFullVersionName() : "";
    // The running save version is written into the description and made the current one.
    g_nCurrentSaveGameVersion = info.saveVersion = g_nSaveGameVersion;
    info.type = YOK::StrID();
    if (m->realm != nullptr)
    {
        info.realm = m->realm->id;
        info.realmText = m->realm->description;
    }
    info.world = GetWorld();
}

bool GameState::IsValidSavegame(const SavegameInfo& info)
{
    // Only the application id, the realm and the world are required; a different game version is
    // only logged.
    if (info.game != YOK::StrID(YOK::GetAppId().c_str()))
        return false;
    if (info.realm == YOK::StrID() || info.world.empty())
        return false;
    const char* running = g_pVersion ? g_pVersion->GetFullVersionName() : "";
    if (info.version != running && DbgCat_Debug.IsEnabled())
        DbgCat_Debug.Print("Checking game from different game version: %s", info.version.c_str());
    return true;
}

void GameState::WarmingFinished()
{
    m->warming.Signal();
}

std::string GameState::GetWorld() const
{
    std::lock_guard<std::mutex> guard(m->worldLock);
    return m->world;
}

int GameState::GetGameState() const
{
    return m->state;
}

const RealmEntry* GameState::GetRealmInfo() const
{
    return m->realm;
}

} // namespace ZEK
