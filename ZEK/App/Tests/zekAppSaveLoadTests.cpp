/*
 * Tests world changes, saves, loads, new-terrain requests and distance-modifier refreshes against
 * a small stand-up of the game. SaveLoadTest puts a dispatch file system over the host one and
 * registers persistence. It also defines Lua stubs for the save and load hooks and points the app,
 * session, realm list and game-state globals at fixture members. It then holds the Lua and
 * game-state lock as the game-state thread would, and TearDown undoes all of this in reverse
 * order. WorldTest adds game links that record warmer notifications and UI builds. Requests posted
 * by ChangeWorld, SaveGame and LoadGame are served while a RenderThread answers the render side,
 * and the thread is stopped and joined when the helper's scope ends.
 */
#include "zekApp.h"
#include "zekAppGame.h"
#include "zekAppSaveLoad.h"
#include "zekGameState.h"

#include "FileSystems/fsDispatchFS.h"
#include "FileSystems/fsFacade.h"
#include "luaSaveGame.h"
#include "zekFileFixture.h"
#include "zekGameSession.h"
#include "zekMap.h"
#include "zekRealm.h"
#include "zekSaveGame.h"
#include "zekTerrain.h"
#include "zekAppRenderer.h"
#include "zekAppCamera.h"
#include "qvRtsCam.h"
#include "zekGameObject.h"
#include "psFactory.h"

#include <gtest/gtest.h>

#include <thread>

namespace zekAppSaveLoadTests
{

// Every world holds the realms "north" (default) and "south", each in a folder of the world.
struct TwoRealms : ZEK::IRealmList
{
    // Filled by LoadFile and emptied by Done; entry 0 is what GetDefault returns.
    std::vector<ZEK::RealmEntry> realms;
    void Init() override {}
    void Done() override { realms.clear(); }
    bool LoadFile(const std::string& path) override
    {
        // Drops the trailing "realms.xml" to get the world folder, e.g. "Worlds/Main/realms.xml"
        // gives "Worlds/Main/"; the path is assumed to end with that name.
        const std::string world = path.substr(0, path.size() - std::string("realms.xml").size());
        // Any world whose path contains "Missing" has no realm list, which the world-change test
        // uses to get a session with no realm.
        if (world.find("Missing") != std::string::npos)
            return false;
        // Realm folders are the world folder plus a subfolder, so "Worlds/Main/" and "south" give
        // "Worlds/Main/South/", the path the load test checks.
        realms.push_back({YOK::StrID("north"), world + "North/", "North"});
        realms.push_back({YOK::StrID("south"), world + "South/", "South"});
        return true;
    }
    const std::vector<ZEK::RealmEntry>& GetRealms() override { return realms; }
    // Null when no list has loaded, since there is then no first entry.
    const ZEK::RealmEntry* GetDefault() override { return realms.empty() ? nullptr : &realms[0]; }
    // Linear search by id; null when no entry matches.
    const ZEK::RealmEntry* FindRealm(const YOK::StrID& id) override
    {
        for (const ZEK::RealmEntry& r : realms)
            if (r.id == id)
                return &r;
        return nullptr;
    }
};

// A realm of a small flat terrain in the given folder; a folder of a "Broken" world does not load.
struct SmallRealmApp : ZEK::CGameApp
{
    ZEK::Realm* CreateRealm(const char* folder) override
    {
        // A null realm here is how the tests make a world's realm fail to load.
        if (std::string(folder).find("Broken") != std::string::npos)
            return nullptr;
        auto* realm = new ZEK::Realm();
        auto* terrain = new ZEK::Terrain();
        // A 17 by 17 terrain; the map below is created from the terrain's own X and Y size, so the
        // two always agree.
        terrain->Reset(17, 17);
        realm->AdoptParts(terrain, ZEK::Map::CreateMap(
                                       YOK::Point(terrain->GetSizeX(), terrain->GetSizeY(), YOK::kUnsetZ), 4));
        realm->SetFolder(folder);
        return realm;
    }
};

// Level names handed to notifyLevelChange, cleared in every SetUp; it is a namespace global
// because the link lambda captures nothing.
std::vector<std::string> s_warmed;

class SaveLoadTest : public zektest::ScriptFileTest
{
  protected:
    void SetUp() override
    {
        ScriptFileTest::SetUp();
        // The host file system is registered under the empty prefix, so every path reaches it
        // through the dispatcher, which then becomes the global file system.
        YOK::RCPtr<YOK::IDispatchFS> root = YOK::CreateDispatchFS();
        root->RegisterFS(YOK::FS::GetFileSystem(), "");
        YOK::FS::Init(YOK::RCPtr<YOK::IFileSystem>(root.Get()));
        YOK::RegisterTerrainBitGrid();
        ZEK::RegisterSaveGamePersistence();
        // Persistence must be bound to this Lua state before the stubs below use its permanents
        // tables.
        ZEK::LuaInitPlutoPersist(L);
        // The save hook returns a table whose lookups fall through to the save permanents, plus an
        // empty table; LoadGameFailed counts its calls in `failed`, which the load test expects to
        // stay 0.
        ASSERT_EQ(Run(R"(
            function GetLuaSaveGameData() return setmetatable({}, {__index = __indexSavePermanents}), {} end
            function GetLuaLoadGamePermanents() return setmetatable({}, {__index = __indexLoadPermanents}) end
            function LuaLoadGameData(root) end
            failed = 0 function LoadGameFailed() failed = failed + 1 end
        )"),
                  "");
        // TearDown deletes whatever session is current at that time, so a test that replaces it
        // still leaves none behind.
        ZEK::g_pApp = &m_app;
        ZEK::g_pGameSession = new ZEK::GameSession();
        ZEK::SetRealmList(&m_list);
        ZEK::g_pGameState = &m_state;
        s_warmed.clear();
        // A null-terminated list; only "Worlds/Listed/" is listed, so every other world changes
        // without waiting for the warmer.
        static const char* const kLevels[] = {"Worlds/Listed/", nullptr};
        ZEK::GameLinks links;
        links.levels = kLevels;
        ZEK::SetGameLinks(links);
        // Init reports failure as a non-null error text.
        ASSERT_EQ(m_state.Init(), nullptr);
        ZEK::s_LuaAndGameStateCS.Enter(); // as on the game-state thread
    }
    void TearDown() override
    {
        // Released first so the rest of TearDown runs as it would off the game-state thread.
        ZEK::s_LuaAndGameStateCS.Leave();
        // A save or load may leave a file mounted; unmounting it here keeps it from reaching the
        // next test.
        ZEK::UnmountSaveFile();
        ZEK::SetGameLinks({});
        ZEK::g_pGameState = nullptr;
        ZEK::SetRealmList(nullptr);
        delete ZEK::g_pGameSession;
        ZEK::g_pGameSession = nullptr;
        ZEK::g_pApp = nullptr;
        ScriptFileTest::TearDown();
    }
    SmallRealmApp m_app;
    TwoRealms m_list;
    ZEK::GameState m_state;
};

// The render loop on a thread of its own: whole turns (warmer reports, requests, frames), or only the
// requests when the warmer must not be told.
class RenderThread
{
  public:
    explicit RenderThread(bool wholeTurns)
    {
        // The loop checks m_stop each turn and sleeps 1 ms between turns; `out` is written by
        // RunRender_ProcessRequests and not read.
        m_thread = std::thread([this, wholeTurns] {
            while (!m_stop)
            {
                bool out = false;
                if (wholeTurns)
                    m_game.RenderTurn();
                else
                    m_game.RunRender_ProcessRequests(out);
                std::this_thread::sleep_for(std::chrono::milliseconds(1));
            }
        });
    }
    // Stopping and joining here means a RenderThread's scope bounds the render loop, which is how
    // Change and Serve time it around their one call.
    ~RenderThread()
    {
        m_stop = true;
        m_thread.join();
    }

  private:
    // Declared before m_stop and m_thread, so all three exist before the constructor body starts
    // the thread that uses them.
    ZEK::Game m_game;
    std::atomic<bool> m_stop{false};
    std::thread m_thread;
};

class WorldTest : public SaveLoadTest
{
  protected:
    void SetUp() override
    {
        SaveLoadTest::SetUp();
        // Replaces the base fixture's links, which had no callbacks, with the same level list plus
        // recording callbacks.
        static const char* const kLevels[] = {"Worlds/Listed/", nullptr};
        ZEK::GameLinks links;
        links.levels = kLevels;
        links.collect = [] { return true; };
        links.windowActive = [] { return true; };
        // Counts UI builds in s_uiBuilds, reset to 0 at the end of SetUp.
        links.buildUI = [] { ++s_uiBuilds; };
        // Records every level handed to the warmer, so a test can check which worlds waited for
        // it.
        links.notifyLevelChange = [](const char* level) { s_warmed.push_back(level); };
        ZEK::SetGameLinks(links);
        // A clock whose second callback ignores its argument; TearDown sets an empty clock back.
        ZEK::SetGameClock({nullptr, [](DWORD) {}});
        s_uiBuilds = 0;
    }
    void TearDown() override
    {
        ZEK::SetGameClock({});
        // Puts the render mode back to "ui", since one test switches it to "scene".
        ZEK::SetRenderMode("ui");
        SaveLoadTest::TearDown();
    }
    // ChangeWorld runs while a render thread serves its render-side requests; wholeTurns also runs
    // warmer reports and frames.
    void Change(const std::string& world, const std::string& realm, bool wholeTurns = false)
    {
        RenderThread render(wholeTurns);
        ZEK::ChangeWorld(world, realm);
    }
    void Serve()
    {
        RenderThread render(false);
        // Drains queued save and load requests with a render thread answering only requests.
        ZEK::ServeSaveLoadRequests();
    }
    std::string RealmId() const
    {
        return m_state.GetRealmInfo() != nullptr ? m_state.GetRealmInfo()->id.c_str() : "<none>";
    }
    // Static because the buildUI lambda captures nothing.
    static inline int s_uiBuilds = 0;

};

TEST_F(WorldTest, WorldChangesStartPausedAndEmptyOrBrokenWorldsLeaveNone)
{
    Change("Worlds/Main", ""); // the default realm of the world, the folder with its "/"
    EXPECT_EQ(m_state.GetWorld(), "Worlds/Main/");
    EXPECT_EQ(RealmId(), "north");
    EXPECT_EQ(m_state.GetGameState(), ZEK::GameState::Running);
    EXPECT_TRUE(ZEK::g_pGameSession->IsPaused());
    EXPECT_TRUE(s_warmed.empty()); // an unlisted world never waits for the warmer

    // Same world, now with a trailing slash and a named realm: only the realm changes.
    Change("Worlds/Main/", "south");
    EXPECT_EQ(RealmId(), "south");

    // An empty world name takes the state back to Initialised with no world.
    Change("", "");
    EXPECT_EQ(m_state.GetGameState(), ZEK::GameState::Initialised);
    EXPECT_EQ(m_state.GetWorld(), "");

    // The world's realm list does not load; a session is still kept but holds no realm.
    Change("Worlds/Missing/", "");
    ASSERT_NE(ZEK::g_pGameSession, nullptr); // an empty session for the loops
    EXPECT_EQ(ZEK::g_pGameSession->GetRealm(), nullptr);

    Change("Worlds/Broken/", ""); // its realm does not load: the scripts' GetRealm finds none
    EXPECT_EQ(RealmId(), "<none>");
    ASSERT_NE(ZEK::g_pGameSession, nullptr);
    EXPECT_EQ(ZEK::g_pGameSession->GetRealm(), nullptr);
}

TEST_F(WorldTest, ListedWorldInSceneModeWaitsForTheWarmerWithoutBlockingTheRenderLoop)
{
    ZEK::SetRenderMode("scene");
    // Whole turns are needed because the warmer is told from RenderTurn; the change finishes only
    // if the render loop keeps turning while ChangeWorld waits.
    Change("Worlds/Listed/", "", true);
    EXPECT_EQ(m_state.GetGameState(), ZEK::GameState::Running);
    EXPECT_EQ(s_warmed, std::vector<std::string>{"Worlds/Listed/"});
}

TEST_F(WorldTest, SavesAreTakenOnceAndFailedSavesKeepTheOldFile)
{
    Change("Worlds/Main/", "south");
    // Two saves are queued before any is served, and only the later one is written: first.sav
    // never appears.
    ZEK::SaveGame("first.sav");
    ZEK::SaveGame("second.sav");
    EXPECT_TRUE(ZEK::IsGameSaving());
    Serve();
    EXPECT_FALSE(ZEK::IsGameSaving());
    EXPECT_EQ(ZEK::g_LastSaveError, nullptr);
    EXPECT_FALSE(YOK::FS::Exists("first.sav"));
    const std::string saved = Contents("second.sav");
    // More than 1 KiB shows that real state was written, not an empty file.
    EXPECT_GT(saved.size(), 1024u);

    // The save hook now raises an error, so the next save fails.
    Run("GetLuaSaveGameData = function() error('broken') end");
    ZEK::SaveGame("second.sav");
    Serve();
    EXPECT_NE(ZEK::g_LastSaveError, nullptr);
    // The failed save leaves the earlier file byte for byte and no "second.sav.tmp" behind.
    EXPECT_EQ(Contents("second.sav"), saved);
    EXPECT_FALSE(YOK::FS::Exists("second.sav.tmp"));
}

// Copies the current frame, changes only its position and writes it back through the shared frame.
void SetFramePos(ZEK::Game& game, const D3DXVECTOR3& pos)
{
    ZEK::CameraFrame frame = game.GetCameraFrame();
    frame.pos = pos;
    game.GetFrame().Set(frame);
}

// A persistent camera controller: its zoom goes through the save.
class SavedController : public ZEK::IFrameController, public YOK::IPersistent
{
  public:
    void AttachFrame(ZEK::SharedCameraFrame* frame) override { m_frame = frame; }
    void Update(double) override {}
    bool IsCameraLocked() const override { return m_locked; }
    void LockCamera() override { m_locked = true; }
    void UnlockCamera() override { m_locked = false; }
    // Only the zoom is persisted; lock state and the frame pointer are not, and the frame is
    // attached again on load.
    const char* Persist(YOK::IPersistStream& stream) override { return stream.Persist(m_zoom); }
    uint32_t GetPersistID() override { return 0x74736574; } // 'test'
    float m_zoom = 1.0f;
    bool m_locked = false;
    ZEK::SharedCameraFrame* m_frame = nullptr;
};

TEST_F(WorldTest, LoadRestoresWorldRealmAndCameraAndMissingFilesAreReported)
{
    ZEK::Game game;
    // The game is a local, so g_pGame and the camera links are cleared at the end of the test.
    ZEK::g_pGame = &game;
    ZEK::Game::InstallSaveCameraLinks();
    // Registered so the load can rebuild the controller from its persist ID.
    YOK::RegisterPersistentClass<SavedController>();
    auto* saved = new SavedController;
    saved->m_zoom = 1.25f;
    game.SetFrameController(saved);
    Change("Worlds/Main/", "south");
    SetFramePos(game, D3DXVECTOR3(1, 2, 3));
    ZEK::SaveGame("game.sav");
    Serve();
    ASSERT_EQ(ZEK::g_LastSaveError, nullptr);
    // Unmounted so the load below opens the file afresh.
    ZEK::UnmountSaveFile();
    // Moved away so the load has to bring back the saved state.
    SetFramePos(game, D3DXVECTOR3(9, 9, 9));

    // Another world and realm, so the load must restore "Worlds/Main/" and "south".
    Change("Worlds/Other/", "north");
    ZEK::LoadGame("game.sav");
    Serve();
    EXPECT_EQ(ZEK::g_LastSaveError, nullptr);
    EXPECT_EQ(m_state.GetWorld(), "Worlds/Main/");
    EXPECT_EQ(RealmId(), "south");
    EXPECT_EQ(ZEK::g_pGameSession->GetRealmPath(), "Worlds/Main/South/");
    EXPECT_FALSE(ZEK::g_pGameSession->IsPaused()); // a loaded save runs
    EXPECT_EQ(m_state.GetGameState(), ZEK::GameState::Running);
    // The frame keeps its saved axes; its position is left for the controller read after it to place.
    EXPECT_FALSE(game.GetCameraFrame().IsInited());
    // The saved controller replaced the installed one and drives the game's frame.
    auto* loaded = dynamic_cast<SavedController*>(game.GetFrameController());
    ASSERT_NE(loaded, nullptr);
    EXPECT_EQ(loaded->m_zoom, 1.25f);
    EXPECT_EQ(loaded->m_frame, &game.GetFrame());

    // A missing file sets "File Not Found", ends loading, keeps the current realm and does not
    // call LoadGameFailed.
    ZEK::LoadGame("missing.sav");
    Serve();
    EXPECT_FALSE(ZEK::IsGameLoading());
    EXPECT_STREQ(ZEK::g_LastSaveError, "File Not Found");
    EXPECT_EQ(RealmId(), "south");
    EXPECT_EQ(Run("return failed"), "0");
    ZEK::GetSaveCameraLinks() = {};
    ZEK::g_pGame = nullptr;
}

TEST_F(WorldTest, NewTerrainIsFlatAndNamedThroughArguments)
{
    Change("Worlds/Main/", "south");
    Run("game = {SaveRealm = function(r, f) saved = r .. '|' .. f end, "
        "SetRealmFolder = function(f) folder = f end}");
    // The realm name holds a quote and script text and reaches SaveRealm unchanged; 1000 by 512
    // metres gives 513 by 257 vertices.
    ZEK::RequestSetNewTerrain("Worlds/New", "r\") os.exit() --", "Folder/", "Game/", YOK::Point(1000, 512), 5, 3);
    EXPECT_TRUE(ZEK::IsSettingNewTerrain());
    EXPECT_TRUE(ZEK::ServeNewTerrainRequest());
    EXPECT_FALSE(ZEK::IsSettingNewTerrain());
    const ZEK::Terrain* terrain = ZEK::g_pGameSession->GetRealm()->GetTerrain();
    EXPECT_EQ(terrain->GetWidth(), 513);
    EXPECT_EQ(terrain->GetHeight(), 257);
    // Index 1000 lies inside the first row's 513 heights, and index 10 inside the type map.
    EXPECT_EQ(terrain->GetHeightMap()[1000], 500);
    EXPECT_EQ(terrain->GetTypeMap()[10], 3);
    EXPECT_EQ(Run("return saved, folder"), "r\") os.exit() --|Folder/|Game/");
    // The new world name gains a trailing slash.
    EXPECT_EQ(ZEK::g_strNextWorld, "Worlds/New/");
    EXPECT_FALSE(ZEK::ServeNewTerrainRequest()); // served once
}

TEST_F(SaveLoadTest, NewTerrainVerticesPerSide)
{
    const struct
    {
        int metres;
        int vertices;
    } cases[] = {{1024, 513}, {1000, 513}, {512, 257}, {0, 1}};
    for (const auto& c : cases)
        EXPECT_EQ(ZEK::NewTerrainVertices(c.metres), c.vertices) << c.metres;
}

} // namespace zekAppSaveLoadTests

namespace zekAppSaveLoadTests
{
TEST_F(WorldTest, ChangedDistanceModifiersRefreshTheWholeMapOneSettingPerCall)
{
    Change("Worlds/Main/", "south");
    ZEK::IMap* map = ZEK::g_pGameSession->GetRealm()->GetMap();
    YOK::Box box;
    map->GetBBInvalidBox(&box); // drained
    ZEK::UpdateDistanceModifiers();
    ASSERT_FALSE(map->GetBBInvalidBox(&box)); // nothing changed
    // Both settings change at once.
    ASSERT_EQ(Run("SetVar('qv.BillboardDistanceModifier', 50) SetVar('qv.DistanceModifier', 200)"), "");
    // Two changed settings give two calls that each invalidate the whole map, from 0 to the map
    // size.
    for (int call = 0; call < 2; ++call)
    {
        ZEK::UpdateDistanceModifiers();
        ASSERT_TRUE(map->GetBBInvalidBox(&box)) << call;
        const YOK::Point size = map->GetSize();
        EXPECT_EQ(box.min.x, 0) << call;
        EXPECT_EQ(box.max.x, size.x) << call; // exclusive
        EXPECT_EQ(box.max.y, size.y) << call;
    }
    EXPECT_FLOAT_EQ(ZEK::GetGameObjectLinks().billboardDistanceModifier, 50.0f);
    EXPECT_FLOAT_EQ(ZEK::GetGameObjectLinks().distanceModifier, 200.0f);
    ZEK::UpdateDistanceModifiers(); // both marks taken
    EXPECT_FALSE(map->GetBBInvalidBox(&box));
    // Both settings go back to 100, and the two calls apply them one per call.
    ASSERT_EQ(Run("SetVar('qv.BillboardDistanceModifier', 100) SetVar('qv.DistanceModifier', 100)"), "");
    ZEK::UpdateDistanceModifiers();
    ZEK::UpdateDistanceModifiers();
}
} // namespace zekAppSaveLoadTests

namespace zekAppSaveLoadTests
{
TEST_F(WorldTest, RtsCameraComesBackFromASaveAndDrivesTheGameFrame)
{
    ZEK::Game game;
    ZEK::g_pGame = &game;
    ZEK::Game::InstallSaveCameraLinks();
    // Controllers are registered so the load can rebuild the RtsCam from the save; the window
    // query is cleared at the end.
    QV::RegisterCameraControllers();
    QV::RtsCam::SetWindowActiveQuery([] { return true; });
    auto* rts = new QV::RtsCam;
    // The look-at point (20, 20, 0) becomes the rotate centre that is checked after the load.
    rts->SetPosLookAt(D3DXVECTOR3(20, -10, 30), D3DXVECTOR3(20, 20, 0), 0.0f);
    game.SetFrameController(new ZEK::CameraController(rts));
    Change("Worlds/Main/", "south");
    ZEK::SaveGame("cam.sav");
    Serve();
    ASSERT_EQ(ZEK::g_LastSaveError, nullptr);
    ZEK::UnmountSaveFile();
    // Moved away so only the load can bring back the saved rotate centre.
    rts->SetPosLookAt(D3DXVECTOR3(0, -10, 30), D3DXVECTOR3(0, 0, 0), 0.0f);

    ZEK::LoadGame("cam.sav");
    Serve();
    ASSERT_EQ(ZEK::g_LastSaveError, nullptr);
    auto* loaded = dynamic_cast<ZEK::CameraController*>(game.GetFrameController());
    ASSERT_NE(loaded, nullptr);
    EXPECT_FALSE(game.GetCameraFrame().IsInited()); // left for the controller to place
    auto* camera = dynamic_cast<QV::RtsCam*>(loaded->Get());
    ASSERT_NE(camera, nullptr);
    EXPECT_EQ(camera->GetRotateCenter(), D3DXVECTOR3(20, 20, 0));
    // The free update places the game's frame behind the look-at point.
    loaded->Update(0.05);
    const ZEK::CameraFrame frame = game.GetCameraFrame();
    ASSERT_TRUE(frame.IsInited());
    // The eye and the look-at point share x = 20, so the frame lies on that x and above the
    // centre's z.
    EXPECT_NEAR(frame.pos.x, camera->GetEye().x, 1e-4f);
    EXPECT_GT(frame.pos.z, camera->GetRotateCenter().z);
    QV::RtsCam::SetWindowActiveQuery(nullptr);
    ZEK::GetSaveCameraLinks() = {};
    ZEK::g_pGame = nullptr;
}
} // namespace zekAppSaveLoadTests
