#include "zekAppGame.h"
#include "zekAppRenderer.h"
#include "reEngine.h"

#include "luaBase.h"
#include "zekGameSession.h"
#include "zekGameState.h"
#include "zekRealm.h"
#include "zekMap.h"
#include "zekTerrain.h"
#include "zekWalkableSurfaces.h"
#include "zekScriptFixture.h"
#include "crTerminalShell.h"
#include "Registry/CBrixRegistryAccessors.h"
#include "Registry/CVodirBrixRegistry.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <thread>

namespace zekAppGameTests
{

std::atomic<DWORD> s_now{0};
int s_gameStateUIBuilds = 0;
std::vector<DWORD> s_sleeps;
unsigned s_frames = 0;
bool s_paused = false;

class GameLoopTest : public zektest::ScriptTest
{
  protected:
    void SetUp() override
    {
        zektest::ScriptTest::SetUp();
        s_now = 100000;
        s_sleeps.clear();
        s_frames = 0;
        s_paused = false;
        ZEK::SetGameClock({[] { return s_now.load(); }, [](DWORD ms) { s_sleeps.push_back(ms); }});
        ZEK::GameLinks links;
        links.numFrames = [] { return s_frames; };
        links.renderPaused = [] { return s_paused; };
        ZEK::SetGameLinks(links);
        Run("function AdvanceRealTime(t, set) set(t) end "
            "function AdvanceGameTime(t, set) set(t) end "
            "signals = 0 function RaiseSignal(name) if name == 'OnRender' then signals = signals + 1 end end "
            "SetVar('config.RunUnfocused', 1)");
        ZEK::g_pGameSession = new ZEK::GameSession();
        ZEK::s_LuaAndGameStateCS.Enter();
    }
    void TearDown() override
    {
        ZEK::s_LuaAndGameStateCS.Leave();
        delete ZEK::g_pGameSession;
        ZEK::g_pGameSession = nullptr;
        ZEK::SetGameLinks({});
        ZEK::SetGameClock({});
        Run("SetVar('config.RunUnfocused', 0)");
        zektest::ScriptTest::TearDown();
    }
    ZEK::Game m_game;
};

TEST_F(GameLoopTest, StallsAreDroppedOrCaughtUpFiftyMsPerTurn)
{
    const struct
    {
        int stall;
        std::vector<int> osTimes; // after each turn, relative to the start
    } cases[] = {
        {250, {255}},            // dropped: the base moves to now
        {120, {55, 110, 125}},   // caught up 50 ms per turn, 5 ms ahead
        {30, {35}},
    };
    for (const auto& c : cases)
    {
        ZEK::g_pGameSession->UpdateOSTime(100000);
        s_now = 100000 + c.stall;
        std::vector<int> seen;
        for (size_t i = 0; i < c.osTimes.size(); ++i)
        {
            m_game.GameStateTurn();
            seen.push_back(ZEK::g_pGameSession->GetOSTime() - 100000);
        }
        EXPECT_EQ(seen, c.osTimes) << c.stall;
        // Ahead of real time: the next turn sleeps the difference and runs nothing.
        s_sleeps.clear();
        m_game.GameStateTurn();
        EXPECT_EQ(s_sleeps, std::vector<DWORD>{5}) << c.stall;
    }
}

TEST_F(GameLoopTest, PauseSleepsWithoutCatchingUpAndFrameWorkRunsOncePerFrame)
{
    ZEK::g_pGameSession->UpdateOSTime(100000);
    s_paused = true;
    s_now = 100400;
    m_game.GameStateTurn();
    EXPECT_EQ(s_sleeps, std::vector<DWORD>{100});
    EXPECT_EQ(ZEK::g_pGameSession->GetOSTime(), 100400); // the paused time is not caught up
    s_paused = false;

    ZEK::GameLinks links;
    links.numFrames = [] { return s_frames; };
    links.buildUI = [] { ++s_gameStateUIBuilds; };
    ZEK::SetGameLinks(links);
    ZEK::SetRenderMode("ui");
    s_gameStateUIBuilds = 0;
    for (unsigned frames : {1u, 1u, 2u}) // the same frame twice: one signal
    {
        s_frames = frames;
        s_now += 10;
        m_game.GameStateTurn();
    }
    EXPECT_EQ(Run("return signals"), "2");
    EXPECT_EQ(s_gameStateUIBuilds, 2); // mode "ui": the game-state loop builds the UI layer
    ZEK::SetRenderMode("scene");
    s_frames = 3;
    s_now += 10;
    m_game.GameStateTurn();
    EXPECT_EQ(s_gameStateUIBuilds, 2); // other modes: the render loop does
    ZEK::SetRenderMode("ui");
}

TEST_F(GameLoopTest, FrameWorkRebuildsDirtyWalkablePatches)
{
    auto* realm = new ZEK::Realm();
    auto* terrain = new ZEK::Terrain();
    terrain->Reset(65, 65);
    realm->AdoptParts(terrain, ZEK::Map::CreateMap(YOK::Point(12800, 12800, YOK::kUnsetZ), 12));
    ZEK::g_pGameSession->InitRealm(realm);
    ZEK::WalkableSurfaces::InitRealm(realm);
    ZEK::WalkableSurfaces::Invalidate(YOK::Box({100, 100, 0}, {200, 200, 0}));
    ASSERT_TRUE(ZEK::WalkableSurfaces::IsDirty(0, 0));
    ZEK::g_pGameSession->UpdateOSTime(int(s_now.load()));
    s_frames = 1;
    s_now += 10;
    m_game.GameStateTurn();
    EXPECT_FALSE(ZEK::WalkableSurfaces::IsDirty(0, 0));
    ZEK::WalkableSurfaces::DoneRealm();
    ZEK::WalkableSurfaces::Update();
}

TEST(zekAppGameModes, RenderModeNames)
{
    ASSERT_TRUE(ZEK::SetRenderMode("SCENE"));
    EXPECT_EQ(ZEK::GetRenderMode(), ZEK::RenderModeScene);
    EXPECT_FALSE(ZEK::SetRenderMode("menu"));
    EXPECT_FALSE(ZEK::SetRenderMode(nullptr));
    EXPECT_EQ(ZEK::GetRenderMode(), ZEK::RenderModeScene);
    EXPECT_TRUE(ZEK::SetRenderMode("Movie"));
    EXPECT_EQ(ZEK::GetRenderMode(), ZEK::RenderModeMovie);
    EXPECT_TRUE(ZEK::SetRenderMode("ui"));
    EXPECT_EQ(ZEK::GetRenderMode(), ZEK::RenderModeUI);
}

int s_built = 0;
bool s_countedDown = false;

TEST(zekAppGameModes, ManualFrameBuildsOnlyInMovieModeAndSignalsNothing)
{
    ZEK::GameLinks links;
    links.buildFrame = [](int, bool countDown) { ++s_built; s_countedDown = countDown; return true; };
    links.waitFrameEvent = [](int) { return true; };
    ZEK::SetGameLinks(links);
    ZEK::Game game;
    s_built = 0;
    ZEK::SetRenderMode("scene");
    game.BuildFrameManual();
    EXPECT_EQ(s_built, 0);
    ZEK::SetRenderMode("movie");
    ZEK::g_FrameBuilt.Reset();
    s_countedDown = true;
    game.BuildFrameManual();
    EXPECT_EQ(s_built, 1);
    EXPECT_FALSE(s_countedDown); // the engine's wait frames are the building thread's to count
    EXPECT_FALSE(ZEK::g_FrameBuilt.Wait(0)); // the render loop's wait is for the building thread's frames
    ZEK::SetRenderMode("ui");
    ZEK::SetGameLinks({});
}

TEST(zekAppGameModes, FrameBuildingOnlyInSceneModeAndWithoutAController)
{
    ZEK::GameLinks links;
    links.buildFrame = [](int, bool countDown) { ++s_built; s_countedDown = countDown; return true; };
    ZEK::SetGameLinks(links);
    ZEK::SetGameClock({[] { return DWORD(1000); }, [](DWORD) {}});
    ZEK::Game game;
    s_built = 0;
    ZEK::g_FrameBuilt.Reset();
    ZEK::SetRenderMode("ui");
    game.BuildFramesTurn();
    EXPECT_EQ(s_built, 0);
    ZEK::SetRenderMode("scene");
    game.BuildFramesTurn(); // no camera controller: the frame is built from the camera as it stands
    EXPECT_EQ(s_built, 1);
    EXPECT_TRUE(s_countedDown);
    EXPECT_TRUE(ZEK::g_FrameBuilt.Wait(0));
    ZEK::g_FrameBuilt.Reset();
    ZEK::SetRenderMode("ui");
    ZEK::SetGameClock({});
    ZEK::SetGameLinks({});
}

// Records the camera steps it is given.
struct StepController : ZEK::IFrameController
{
    std::vector<double>& steps;
    explicit StepController(std::vector<double>& s) : steps(s) {}
    void AttachFrame(ZEK::SharedCameraFrame*) override {}
    void Update(double seconds) override { steps.push_back(seconds); }
    bool IsCameraLocked() const override { return false; }
    void LockCamera() override {}
    void UnlockCamera() override {}
};

std::atomic<int64_t> s_counter{0};
std::atomic<bool> s_refuseBuild{false};

// The building thread steps the camera by the performance counter (units of 10 us, a second at most) since
// its last step, also over a turn that built nothing; a manual build by the render clock's last real-time step.
TEST(zekAppGameModes, CameraStepsComeFromThePerformanceCounterAndTheRenderClock)
{
    ZEK::GameLinks links;
    links.buildFrame = [](int, bool) { return !s_refuseBuild.load(); };
    links.waitFrameEvent = [](int) { return true; };
    links.clockStep = [] { return 0.04; };
    ZEK::SetGameLinks(links);
    ZEK::SetGameClock({[] { return DWORD(1000); }, [](DWORD) {}, [] { return s_counter.load(); }});
    std::vector<double> steps;
    {
        ZEK::Game game;
        {
            YOK::CCriticalSectionGuard lock(ZEK::s_LuaAndGameStateCS);
            game.SetFrameController(new StepController(steps));
        }
        ZEK::SetRenderMode("scene");
        const struct
        {
            int64_t counter;
            bool refused;
        } turns[] = {{5000000, false}, {5002500, false}, {5005000, true}, {5007500, false}, {5007500 + 100001, false}};
        for (const auto& turn : turns)
        {
            s_counter = turn.counter;
            s_refuseBuild = turn.refused;
            game.BuildFramesTurn();
        }
        s_refuseBuild = false;
        ZEK::SetRenderMode("movie");
        game.BuildFrameManual();
    }
    EXPECT_EQ(steps, (std::vector<double>{0.0, 0.025, 0.025, 0.025, 0.0, 0.04}));
    ZEK::g_FrameBuilt.Reset();
    ZEK::SetRenderMode("ui");
    ZEK::SetGameClock({});
    ZEK::SetGameLinks({});
}

// With nothing to build (no world attached and the engine not started) the building thread signals no frame,
// so neither it nor the render loop spins.
TEST(zekAppGameModes, NothingBuiltSignalsNoFrame)
{
    ZEK::SetGameClock({[] { return DWORD(1000); }, [](DWORD) {}});
    QV::Engine engine;
    QV::g_pRenderEngine = &engine;
    {
        ZEK::Game game;
        ZEK::g_FrameBuilt.Reset();
        engine.TriggerSceneBuilding();
        ZEK::SetRenderMode("scene");
        EXPECT_FALSE(ZEK::Renderer::BuildFrame(0, true));
        game.BuildFramesTurn();
        EXPECT_FALSE(ZEK::g_FrameBuilt.Wait(0));
    }
    QV::g_pRenderEngine = nullptr;
    ZEK::SetRenderMode("ui");
    ZEK::SetGameClock({});
}

// An engine whose frame built during a pause of the render queue is drawn again and again: until the pause ends
// its builder has nothing to build.
class PausedEngine : public QV::Engine
{
  public:
    PausedEngine() { m_bFrozenFrameBuilt.store(true); }
    bool HasTerrain() override { return true; }
};

// A turn of the building thread that builds nothing signals no frame, counts no wait frame down and leaves the
// build event reset, so the next turn waits for a wake-up instead of spinning.
TEST(zekAppGameModes, ATurnThatBuildsNothingWaitsForTheNextWakeUp)
{
    ZEK::SetGameClock({[] { return DWORD(1000); }, [](DWORD) {}});
    PausedEngine engine;
    QV::g_pRenderEngine = &engine;
    engine.AddWaitFrames(3);
    {
        ZEK::Game game;
        ZEK::g_FrameBuilt.Reset();
        ZEK::SetRenderMode("scene");
        engine.TriggerSceneBuilding();
        EXPECT_FALSE(ZEK::Renderer::BuildFrame(0, true));
        EXPECT_FALSE(engine.GetBuildEvent().Wait(0));
        engine.TriggerSceneBuilding(); // a stray wake-up
        game.BuildFramesTurn();
        EXPECT_FALSE(ZEK::g_FrameBuilt.Wait(0));
        EXPECT_FALSE(engine.GetBuildEvent().Wait(0));
        EXPECT_EQ(engine.ReadWaitFrames(), 3u);
    }
    QV::g_pRenderEngine = nullptr;
    ZEK::g_FrameBuilt.Reset();
    ZEK::SetRenderMode("ui");
    ZEK::SetGameClock({});
}

bool s_altHeld = false;
int s_quits = 0;

TEST(zekAppGameModes, NoFrameIsBuiltRightAfterTheFramesAreCleanedUp)
{
    ZEK::GameLinks links;
    links.buildFrame = [](int, bool countDown) { ++s_built; s_countedDown = countDown; return true; };
    links.waitFrameEvent = [](int) { return true; };
    ZEK::SetGameLinks(links);
    ZEK::SetGameClock({[] { return DWORD(1000); }, [](DWORD) {}});
    QV::Engine engine;
    QV::g_pRenderEngine = &engine;
    {
        ZEK::Game game;
        s_built = 0;
        ZEK::SetRenderMode("scene");
        game.BuildFramesTurn();
        EXPECT_EQ(s_built, 1);
        engine.CleanupFrames(); // a world swap: the frame built next would show the old world
        game.BuildFramesTurn();
        EXPECT_EQ(s_built, 1);
    }
    QV::g_pRenderEngine = nullptr;
    ZEK::g_FrameBuilt.Reset();
    ZEK::SetRenderMode("ui");
    ZEK::SetGameClock({});
    ZEK::SetGameLinks({});
}

TEST(zekAppGameKeys, AltF4QuitsAndEverythingElsePassesOn)
{
    ZEK::GameLinks links;
    links.postQuit = [] { ++s_quits; };
    ZEK::SetGameLinks(links);
    ZEK::GameKeyboard keyboard([](int code) { return code == 18 && s_altHeld; });
    const struct
    {
        bool alt;
        YOK::Terminal::EKeyboardEvent event;
        int key;
        bool passedOn;
    } cases[] = {
        {true, YOK::Terminal::KbdKeyDown, 115, false},
        {false, YOK::Terminal::KbdKeyDown, 115, true},
        {true, YOK::Terminal::KbdKeyDown, 116, true},
        {true, YOK::Terminal::KbdKeyUp, 115, true},
    };
    for (const auto& c : cases)
    {
        s_altHeld = c.alt;
        s_quits = 0;
        EXPECT_EQ(keyboard.Keyboard({c.event, c.key, 0, false}), c.passedOn) << c.key << c.alt;
        EXPECT_EQ(s_quits, c.passedOn ? 0 : 1) << c.key << c.alt;
    }
    ZEK::SetGameLinks({});
}

struct Controller : ZEK::IFrameController
{
    std::vector<std::string>& log;
    bool locked = false;
    explicit Controller(std::vector<std::string>& l) : log(l) {}
    ~Controller() override { log.push_back("deleted"); }
    void AttachFrame(ZEK::SharedCameraFrame* frame) override { log.push_back(frame ? "attach" : "detach"); }
    void Update(double) override {}
    bool IsCameraLocked() const override { return locked; }
    void LockCamera() override { locked = true; }
    void UnlockCamera() override { locked = false; }
};

TEST(zekAppGameCamera, ControllerSwapKeepsTheLock)
{
    std::vector<std::string> log;
    ZEK::Game game;
    YOK::CCriticalSectionGuard lock(ZEK::s_LuaAndGameStateCS);
    auto* first = new Controller(log);
    game.SetFrameController(first);
    game.LockCamera();
    game.SetFrameController(first); // the same one: kept, attached again
    EXPECT_EQ(game.GetFrameController(), first);
    EXPECT_EQ(log, (std::vector<std::string>{"attach", "detach", "attach"}));

    log.clear();
    auto* second = new Controller(log);
    game.SetFrameController(second);
    EXPECT_EQ(log, (std::vector<std::string>{"detach", "deleted", "attach"}));
    EXPECT_TRUE(game.IsCameraLocked()); // the old camera was locked
}

TEST(zekAppGameThreads, LuaStackSizeFromTheApplicationKey)
{
    const NString key = Brixwin::GetBrixAppRegistryKey();
    Brixwin::DeleteBrixRegistryValue(key, "LuaStackSize", HKEY_CURRENT_USER);
    const struct
    {
        int32_t value;
        unsigned stack;
    } cases[] = {{4194304, 4194304u}, {0, 2097152u}, {-5, 2097152u}};
    EXPECT_EQ(ZEK::LuaThreadStackSize(), 2097152u);
    for (const auto& c : cases)
    {
        ASSERT_EQ(SetBrixRegistryInt32(key, "LuaStackSize", c.value, HKEY_CURRENT_USER), ERROR_SUCCESS);
        EXPECT_EQ(ZEK::LuaThreadStackSize(), c.stack) << c.value;
    }
    Brixwin::DeleteBrixRegistryValue(key, "LuaStackSize", HKEY_CURRENT_USER);
}

TEST(zekAppGameThreads, TasksRunOnTheLuaThreadAndStopEndsEveryThread)
{
    ZEK::Game game;
    game.StopThreads(); // never started: nothing happens
    EXPECT_FALSE(ZEK::g_bQuit);
    ZEK::g_pGame = &game;
    std::atomic<int> onGameThread{-1};
    ZEK::PostLuaThreadTask([&] { onGameThread = ZEK::IsGameThread() ? 1 : 0; });
    game.StartThreads();
    ZEK::InstallTerminalShell(true);
    std::atomic<int> shellSaysGameThread{-1};
    ZEK::PostLuaThreadTask([&] { shellSaysGameThread = YOK::Terminal::GetShell().IsGameThread() ? 1 : 0; });
    for (int i = 0; i < 5000 && shellSaysGameThread < 0; ++i)
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    EXPECT_EQ(onGameThread, 1);
    EXPECT_EQ(shellSaysGameThread, 1); // the terminal's key state follows the game thread
    EXPECT_FALSE(YOK::Terminal::GetShell().IsGameThread());
    ZEK::InstallTerminalShell(false);
    EXPECT_FALSE(ZEK::IsGameThread());
    game.StopThreads();
    EXPECT_FALSE(game.ThreadsStarted());
    EXPECT_FALSE(ZEK::g_bQuit);
    ZEK::g_pGame = nullptr;
}

// A realm list that reads every world as one realm.
struct AnyWorld : ZEK::IRealmList
{
    std::vector<ZEK::RealmEntry> realms;
    void Init() override {}
    void Done() override { realms.clear(); }
    bool LoadFile(const std::string&) override { return true; }
    const std::vector<ZEK::RealmEntry>& GetRealms() override { return realms; }
    const ZEK::RealmEntry* GetDefault() override { return nullptr; }
    const ZEK::RealmEntry* FindRealm(const YOK::StrID&) override { return nullptr; }
};

std::vector<std::string> s_render;
bool s_initCompleted = false;
bool s_worldAttached = false;
int s_preloadQuanta = 0;

class RenderLoopTest : public zektest::ScriptTest
{
  protected:
    void SetUp() override
    {
        zektest::ScriptTest::SetUp();
        s_render.clear();
        s_initCompleted = false;
        s_worldAttached = false;
        s_preloadQuanta = 0;
        static const char* const kLevels[] = {"NoLevel", "Worlds/Listed/", nullptr};
        ZEK::GameLinks links;
        links.collect = [] { return true; };
        links.windowActive = [] { return true; };
        links.levels = kLevels;
        links.notifyLevelChange = [](const char* level) { s_render.push_back(std::string("warm ") + level); };
        links.initializationCompleted = [] { return s_initCompleted; };
        links.lateInit = [] { s_render.push_back("late init"); };
        links.preloadQuant = [] { return s_preloadQuanta-- > 0; };
        links.setTerrain = [](ZEK::Realm* realm) { s_render.push_back(realm ? "attach" : "detach"); };
        links.renderLoadingScene = [] { s_render.push_back("loading"); };
        links.renderScene = [](int) { s_render.push_back("scene"); };
        links.buildUI = [] { s_render.push_back("ui"); };
        links.dtmAsMemoryManager = [] { s_render.push_back("dtm"); };
        links.worldAttached = [] { return s_worldAttached; };
        ZEK::SetGameLinks(links);
        ZEK::SetGameClock({[] { return DWORD(0); }, [](DWORD) {}});
        ZEK::SetRealmList(&m_list);
        ZEK::g_pGameState = &m_state;
        ZEK::SetRenderMode("ui");
        ZEK::ResetRealmHandOver();
    }
    void TearDown() override
    {
        ZEK::ResetRealmHandOver();
        ZEK::g_pGameState = nullptr;
        ZEK::SetRealmList(nullptr);
        ZEK::SetGameClock({});
        ZEK::SetGameLinks({});
        zektest::ScriptTest::TearDown();
    }
    // The render steps of one turn, without the frames drawn.
    std::vector<std::string> Turn()
    {
        s_render.clear();
        EXPECT_TRUE(m_game.RenderTurn());
        std::vector<std::string> steps;
        for (const std::string& s : s_render)
            if (s != "loading" && s != "scene" && s != "ui" && s != "dtm")
                steps.push_back(s);
        return steps;
    }
    AnyWorld m_list;
    ZEK::GameState m_state;
    ZEK::Game m_game;
};

using Steps = std::vector<std::string>;

TEST_F(RenderLoopTest, OnlyWorldsOfTheLevelTableReachTheWarmer)
{
    EXPECT_EQ(Turn(), Steps{}); // no world, as at the start
    ASSERT_EQ(m_state.LoadWorld("Worlds/Unlisted/", true), nullptr);
    EXPECT_EQ(Turn(), Steps{});
    ASSERT_EQ(m_state.LoadWorld("Worlds/Listed/", true), nullptr);
    EXPECT_EQ(Turn(), Steps{"warm Worlds/Listed/"});
    // Mode "ui" draws the loading scene and serves the streamer's memory requests; the UI is built elsewhere.
    EXPECT_EQ(std::vector<std::string>(s_render.end() - 2, s_render.end()), (Steps{"loading", "dtm"}));
    EXPECT_EQ(std::count(s_render.begin(), s_render.end(), "ui"), 0);
    ZEK::SetRenderMode("movie");
    Turn();
    EXPECT_EQ(s_render, (Steps{"ui", "scene"}));
    ZEK::SetRenderMode("ui");
    EXPECT_EQ(Turn(), Steps{});
    // That report lets the next waiting load pass at once.
    EXPECT_EQ(m_state.LoadWorld("Worlds/Listed/", false), nullptr);
    m_state.UnloadWorld();
    EXPECT_EQ(Turn(), Steps{"warm NoLevel"});
}

TEST_F(RenderLoopTest, FirstRealmWaitsForLateStartAndPreloadThenDetachIsServed)
{
    ZEK::Realm realm;
    ZEK::RequestRealm(&realm);
    Turn(); // the warmer's first report
    EXPECT_EQ(Turn(), Steps{"late init"}); // the engine has not finished its start-up
    EXPECT_TRUE(ZEK::IsRealmPending());

    s_initCompleted = true;
    s_preloadQuanta = 2;
    EXPECT_EQ(Turn(), Steps{});
    EXPECT_EQ(Turn(), Steps{});
    EXPECT_TRUE(ZEK::IsRealmPending());
    EXPECT_FALSE(ZEK::IsWorldReady());
    EXPECT_EQ(Turn(), Steps{"attach"});
    EXPECT_FALSE(ZEK::IsRealmPending());
    EXPECT_TRUE(ZEK::IsWorldReady());

    ZEK::RequestRealm(nullptr);
    EXPECT_EQ(Turn(), Steps{"detach"});
    EXPECT_FALSE(ZEK::IsRealmPending());
}

// Scene mode with no world attached and none on its way (none loaded, or its load failed) draws the interface
// over the cleared screen, so frames go on being presented; not while the game-state thread holds its lock.
TEST_F(RenderLoopTest, SceneModeWithoutAWorldDrawsTheInterfaceOverTheClearedScreen)
{
    ZEK::SetRenderMode("scene");
    Turn();
    EXPECT_EQ(s_render, (Steps{"ui", "loading"}));

    s_worldAttached = true;
    ZEK::g_FrameBuilt.Signal();
    Turn();
    EXPECT_EQ(s_render, (Steps{"ui", "scene"}));

    s_worldAttached = false;
    ZEK::Realm realm;
    ZEK::RequestRealm(&realm); // on its way: no interface-only frame
    Turn();
    EXPECT_EQ(std::count(s_render.begin(), s_render.end(), "loading"), 0);
    ZEK::ResetRealmHandOver();

    std::atomic<bool> held{false}, release{false};
    std::thread holder(
        [&]
        {
            YOK::CCriticalSectionGuard lock(ZEK::s_LuaAndGameStateCS);
            held = true;
            while (!release)
                std::this_thread::yield();
        });
    while (!held)
        std::this_thread::yield();
    Turn();
    release = true;
    holder.join();
    EXPECT_EQ(s_render, Steps{});
    ZEK::SetRenderMode("ui");
}

TEST_F(RenderLoopTest, CallbacksRaisedOnTheRenderThreadWaitForTheGameStateTurn)
{
    Run("calls = '' terminal = {OnBinkStopped = function() calls = calls .. 's' end, "
        "OnBinkLooped = function() calls = calls .. 'l' end}");
    Turn(); // this thread is now the render thread
    ZEK::RunRenderCallback("OnBinkStopped");
    ZEK::RunRenderCallback("OnBinkLooped");
    EXPECT_EQ(Run("return calls"), "");
    std::thread([] { ZEK::RunRenderCallback("OnBinkLooped"); }).join(); // elsewhere: at once
    EXPECT_EQ(Run("return calls"), "l");
    ZEK::RenderCallbacksProcess();
    EXPECT_EQ(Run("return calls"), "lsl");
    EXPECT_FALSE(m_game.ScreenshotWritten()); // no render engine
}

} // namespace zekAppGameTests

namespace zekAppGameTests
{

// Records the options the shell starts the engine with; no window, so the start stops there.
class WindowlessEngine : public QV::Engine
{
  public:
    static inline QV::EngineOptions s_options{};
    bool InitTerminal(const QV::EngineOptions& options) override
    {
        s_options = options;
        return false;
    }
};

// The script's InitRenderEngine makes the engine the shell owns; Done destroys it and nothing else.
TEST(zekAppGameEngine, ShellMadeEngineIsDestroyedByDone)
{
    ZEK::Renderer::SetEngineFactory([]() -> QV::Engine* { return new WindowlessEngine; });
    EXPECT_FALSE(ZEK::Renderer::CreateEngine(100000, 1, 64, 48)); // the loaded width is below the minimum
    ASSERT_NE(QV::g_pRenderEngine, nullptr);
    EXPECT_EQ(WindowlessEngine::s_options.iconId, 101u);
    EXPECT_EQ(WindowlessEngine::s_options.width, 64);
    EXPECT_EQ(WindowlessEngine::s_options.height, 48);
    {
        ZEK::Game game;
        game.Done();
    }
    EXPECT_EQ(QV::g_pRenderEngine, nullptr);
    ZEK::Renderer::SetEngineFactory(nullptr);

    QV::Engine foreign; // made elsewhere: left to its maker
    QV::g_pRenderEngine = &foreign;
    EXPECT_FALSE(ZEK::Renderer::CreateEngine(1, 1, 64, 64));
    ZEK::Renderer::DestroyEngine();
    EXPECT_EQ(QV::g_pRenderEngine, &foreign);
    QV::g_pRenderEngine = nullptr;
}

} // namespace zekAppGameTests
