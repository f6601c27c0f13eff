/*
 * Runs the booted game: it starts five worker threads (game state with Lua, frame building,
 * particles, skinning, sound), each under the crash catcher, and stops them all through g_bQuit.
 * The game-state thread holds s_LuaAndGameStateCS except while it sleeps, and moves the session
 * toward real time. The frame-build thread steps the camera controller and builds scene frames
 * under g_csTerrain, then signals g_FrameBuilt. Renderer and platform calls go through GameLinks
 * hooks when set, else to the Renderer defaults. Controllers are swapped under s_cameraLock, and a
 * terminal shell answers the input layer's questions about the game.
 */
#include "zekAppGame.h"
#include "zekFrameStats.h"
#include "zekAppInternal.h"

#include "FileSystems/fsChangeNotifications.h"
#include "crDebug.h"
#include "crSystem.h"
#include "crTime.h"
#include "luaBase.h"
#include "luaConsole.h"
#include "luaError.h"
#include "luaTerminalTarget.h"
#include "Display/CVodirDisplayManager.h"
#include "Input/BrixInput.h"
#include "luaVars.h"
#include "zekApp.h"
#include "zekAppConstruction.h"
#include "zekAppSaveLoad.h"
#include "zekKeybindings.h"
#include "crTerminalShell.h"
#include "zekClassManager.h"
#include "zekEntityManager.h"
#include "zekSaveGame.h"
#include "BlockBitGrid.h"
#include "Particles/parManager.h"
#include "zekTerrainTextures.h"
#include "crRandom.h"
#include "psFactory.h"
#include "zekSoundConfig.h"
#include "Sound/sndOpenALSound.h"
#include "Sound/sndSoundSystem.h"
#include "zekConsole.h"
#include "zekGameObject.h"
#include "zekGameSession.h"
#include "zekGameState.h"
#include "zekListener.h"
#include "zekMap.h"
#include "zekWalkableSurfaces.h"
#include "qvGameRenderObj.h"
#include "zekAppRenderer.h"
#include "zekAppRendererLinks.h"
#include "zekAppCamera.h"
#include "zekStartupLog.h"
#include "qvRtsCam.h"
#include "qvRoadSystem.h"
#include "qvPreciseSelection.h"
#include "qvCameraScript.h"
#include "qvMaxCam.h"
#include "qvTerrainCursor.h"
#include "reDebugShapes.h"
#include "reRenderObj.h"
#include "reDtmLua.h"
#include "reRenderConfig.h"

#include "reCamera.h"
#include "reEngine.h"
#include "reSceneDescr.h"
#include "qvFontRegistry.h"

#include <brixwin_stdlib.h>
#include "Registry/CBrixRegistryAccessors.h"
#include "Registry/CVodirBrixRegistry.h"

#include <cctype>
#include <chrono>
#include <cstring>
#include <mutex>
#include <optional>
#include <thread>

namespace ZEK
{

// Held by the frame build from its camera step through the build; SetFrameController takes it too,
// so a controller is not swapped during a build.
YOK::CCriticalSection g_csTerrain;
// Starts unsignalled and is signalled once for each frame the build thread builds.
YOK::CSyncEvent g_FrameBuilt(false);

namespace
{
// Script variables looked up by the name in their first argument, with the second as default;
// RunUnfocused non-zero keeps the game state running while the window is inactive.
LuaInt s_nHandlePoolSize("config.HandlePoolSize", 501000);
LuaInt s_nAsyncHandles("config.AsyncHandles", 500000);
LuaInt s_nMaxGameObjectCount("config.MaxGameObjectCount", 200000);
LuaInt s_nMaxGameObjectExCount("config.MaxGameObjectExCount", 10000);
LuaInt s_nMaxGameRenderObjCount("config.MaxGameRenderObjCount", 20000);
LuaInt s_nFmodMemory("config.FmodMemory", 10485760);
LuaInt s_nSoundListenerMinUpdatePeriod("config.SoundListenerMinUpdatePeriod", 10);
LuaInt s_nRunUnfocused("config.RunUnfocused", 0);
LuaInt s_nCursorClipping("config.CursorClipping", 1);
LuaInt s_nPixCaptureThread("qv.PixCaptureThread", 0);

// Stack of the Lua thread unless the registry gives a positive size.
constexpr unsigned kLuaStackSize = 2097152;
constexpr const char* kRegValueLuaStackSize = "LuaStackSize";
constexpr int kStallMs = 200;   // a longer stall is dropped, not caught up
constexpr int kCatchUpMs = 50;  // the most the session catches up per turn
constexpr int kAheadMs = 5;     // the session runs this far ahead of real time

// Selects what the frame build and game turn do; SetRenderMode sets it by name, and Run sets it to
// UI before starting the threads.
std::atomic<int> s_nRenderMode{RenderModeNone};
// Zero while no game-state thread runs; RunGameState sets it on entry and clears it on exit.
std::atomic<DWORD> s_nGameThreadId{0};

} // namespace

// Shared with the render loop's file.
std::atomic<bool> s_bRealmPending{false};
// SetRealm polls this after RequestRealm; ResetRealmHandOver clears it.
std::atomic<bool> s_bWorldReady{false};
std::atomic<Realm*> s_pPendingRealm{nullptr};
// These let FinishBoot run PostLoadBegin, and the post-load wait, only once until
// ResetRealmHandOver clears them.
std::atomic<bool> s_bBootPostLoadBegun{false};
std::atomic<bool> s_bBootPostLoadFinished{false};
// Optional hooks; at each call site a null member falls back to the Renderer or terminal default.
GameLinks s_links;

namespace
{
DWORD SystemTick()
{
    // GetTickCount milliseconds wrap around; GameStateTurn takes a signed difference of ticks, so
    // a wrap still gives a small lag.
    return ::GetTickCount();
}
void SystemSleep(DWORD ms)
{
    std::this_thread::sleep_for(std::chrono::milliseconds(ms));
}
int64_t SystemCounter()
{
    // BuildFramesTurn treats this counter as 10 us units and divides differences by 100000 to get
    // seconds.
    return YOK::QueryPerformanceCounterPrecise(100000);
}
// SetGameClock swaps these functions, putting the system ones back for any null member.
GameClock s_clock{SystemTick, SystemSleep, SystemCounter};

} // namespace

DWORD GameNow()
{
    return s_clock.tick();
}
void GameSleep(DWORD ms)
{
    s_clock.sleep(ms);
}
bool GameRunsUnfocused()
{
    return int(s_nRunUnfocused) != 0;
}
bool GameWindowActive()
{
    return s_links.windowActive != nullptr ? s_links.windowActive() : YOK::Terminal::IsActive();
}

namespace
{
DWORD Now()
{
    return GameNow();
}
void SleepMs(DWORD ms)
{
    GameSleep(ms);
}
bool WindowActive()
{
    return GameWindowActive();
}

// The common thread entry: the body runs under the crash catcher unless a debugger is attached.
unsigned RunThreadProtected(void* body)
{
    // The thread body's function pointer arrives through the void* start argument.
    auto fn = reinterpret_cast<void (*)()>(body);
    // Under a debugger the body runs bare so faults reach the debugger; otherwise Debug::Try runs
    // it with MainCrashFunc as handler.
    if (IsDebuggerPresent())
        fn();
    else
        YOK::Debug::Try(fn, MainCrashFunc);
    return 0;
}

void RunParticleThread()
{
    YOK::SetThreadName("Particles");
    while (!g_bQuit)
    {
        // The 50 ms wait bounds how long the loop goes without checking g_bQuit; particles run
        // only on a fired event while a session exists.
        const bool fired = s_links.waitFrameEvent != nullptr ? s_links.waitFrameEvent(50) : Renderer::WaitFrameEvent(50);
        if (fired && g_pGameSession != nullptr)
        {
            FrameStats::Timer timer(FrameStats::StageParticles);
            if (s_links.processParticles != nullptr)
                s_links.processParticles();
            else
                Renderer::ProcessParticles();
        }
        SleepMs(1);
    }
}

void RunGrannySkinThread()
{
    YOK::SetThreadName("Granny skinning");
    while (!g_bQuit)
    {
        // The timer in the if-initializer spans both branches, so skinning is timed whether the
        // hook or the Renderer does it.
        if (FrameStats::Timer timer(FrameStats::StageSkinning); s_links.skinning != nullptr)
            s_links.skinning();
        else
            Renderer::Skinning();
        SleepMs(1);
    }
}

void RunSoundThread()
{
    YOK::SetThreadName("Sound");
    while (!g_bQuit)
    {
        // Sound runs on the raw system tick roughly every 30 ms, not on the replaceable game
        // clock.
        YOK::Sound::Process(int(::GetTickCount()));
        SleepMs(30);
    }
    // Once quit is seen, fading channels are stopped on this thread before it ends.
    YOK::Sound::StopFadingChannels();
}

} // namespace

void SetGameLinks(const GameLinks& links)
{
    s_links = links;
}

GameLinks& GetGameLinks()
{
    return s_links;
}

void SetGameClock(const GameClock& clock)
{
    // A default GameClock with every member null therefore restores the system clock.
    s_clock.tick = clock.tick != nullptr ? clock.tick : SystemTick;
    s_clock.sleep = clock.sleep != nullptr ? clock.sleep : SystemSleep;
    s_clock.counter = clock.counter != nullptr ? clock.counter : SystemCounter;
}

bool SetRenderMode(const char* name)
{
    if (name == nullptr)
        return false;
    // Names match without regard to case, so "Scene" selects scene mode; a null or unknown name
    // leaves the mode as it was and returns false.
    static const struct
    {
        const char* name;
        int mode;
    } kModes[] = {{"scene", RenderModeScene}, {"ui", RenderModeUI}, {"movie", RenderModeMovie}};
    for (const auto& m : kModes)
        if (strcasecmp(name, m.name) == 0)
        {
            s_nRenderMode = m.mode;
            return true;
        }
    return false;
}

int GetRenderMode()
{
    return s_nRenderMode;
}

bool IsGameThread()
{
    // The zero check makes this false on every thread while no game-state thread runs.
    return s_nGameThreadId != 0 && s_nGameThreadId == GetCurrentThreadId();
}

namespace
{
// Guards which controller is installed against direct gesture delivery from the input thread; the camera's
// own lock guards its state. Never held while a controller is deleted (its input target leaves the terminal).
std::recursive_mutex s_cameraLock;

// The renderer controller the game's controller carries; null without one.
QV::FrameController* RendererController(const Game* game)
{
    // The result is null when the installed controller is not a CameraController wrapper.
    auto* controller =
        game != nullptr ? dynamic_cast<CameraController*>(game->GetFrameController()) : nullptr;
    return controller != nullptr ? controller->Get() : nullptr;
}

// The RTS camera the game drives; null for any other controller. Camera lock held.
QV::RtsCam* CurrentRtsCam(Game* game)
{
    return dynamic_cast<QV::RtsCam*>(RendererController(game));
}

// Platform questions are forwarded here; while it is null they get defaults: no window call, false
// resolution, zero frame width, and the base safe-area insets.
YOK::Terminal::IShell* s_terminalPlatform = nullptr;

// What the terminal asks of the game: its thread, the realm, the wait cursor, the camera's gestures; the
// platform's questions go to the port's shell.
class GameTerminalShell : public YOK::Terminal::IShell
{
  public:
    void SetGameWindow(HWND window) override
    {
        if (s_terminalPlatform != nullptr)
            s_terminalPlatform->SetGameWindow(window);
    }
    void ShowQuitDialog() override
    {
        if (s_terminalPlatform != nullptr)
            s_terminalPlatform->ShowQuitDialog();
    }
    bool GetResolution(int& width, int& height) override
    {
        return s_terminalPlatform != nullptr && s_terminalPlatform->GetResolution(width, height);
    }
    void CacheAspectRatio() override
    {
        if (s_terminalPlatform != nullptr)
            s_terminalPlatform->CacheAspectRatio();
    }
    bool GetSafeAreaInsets(double& top, double& left, double& bottom, double& right) override
    {
        if (s_terminalPlatform != nullptr)
            return s_terminalPlatform->GetSafeAreaInsets(top, left, bottom, right);
        return IShell::GetSafeAreaInsets(top, left, bottom, right);
    }
    float GetFrameWidth() override { return s_terminalPlatform != nullptr ? s_terminalPlatform->GetFrameWidth() : 0.0f; }
    void SetHasBeenNewTouchEvent() override { QV::PreciseSelection::SetHasBeenNewTouchEvent(); }
    // These expose s_cameraLock to the terminal; it is recursive, so a thread already holding it
    // may take it again.
    void LockCamera() override { s_cameraLock.lock(); }
    void UnlockCamera() override { s_cameraLock.unlock(); }
    bool CameraHasTouchGesture() override
    {
        const QV::RtsCam* camera = CurrentRtsCam(TheGame());
        return camera != nullptr && camera->IsGestureHeld();
    }
    void CameraGesture(const CVodirEvent& event) override
    {
        if (QV::RtsCam* camera = CurrentRtsCam(TheGame()))
            camera->Gesture(event);
    }
    void SetWaitMouseCursor(bool on) override
    {
        if (g_pApp != nullptr)
            g_pApp->SetWaitMouseCursor(on);
    }
    bool IsGameThread() override { return ZEK::IsGameThread(); }
    bool IsRealmLoaded() override { return g_pGameSession != nullptr && g_pGameSession->GetRealm() != nullptr; }
};
// InstallTerminalShell registers this one instance's address.
GameTerminalShell s_terminalShell;
} // namespace

void SetTerminalPlatform(YOK::Terminal::IShell* platform)
{
    s_terminalPlatform = platform;
}

YOK::Terminal::IShell* GetTerminalPlatform()
{
    return s_terminalPlatform;
}

void InstallTerminalShell(bool install)
{
    // Only this shell is removed, so a shell someone else installed stays in place.
    if (install)
        YOK::Terminal::SetShell(&s_terminalShell);
    else if (&YOK::Terminal::GetShell() == &s_terminalShell)
        YOK::Terminal::SetShell(nullptr);
}

bool GameRtsCameraPoints(YOK::Point& eye, YOK::Point& lookAt)
{
    // The controller stays installed under the game's camera lock; the camera's own lock keeps its points whole
    // while the frame build moves them.
    std::lock_guard controller(s_cameraLock);
    QV::RtsCam* camera = CurrentRtsCam(TheGame());
    if (camera == nullptr)
        return false;
    // Lock order: s_cameraLock first, then the camera's own lock.
    std::lock_guard points(camera->GetCameraLock());
    camera->GetPositionAndLookat(&eye, &lookAt);
    return true;
}

bool GameKeyboard::Keyboard(const YOK::Terminal::KeyboardEvent& event)
{
    // Windows virtual-key codes for F4 and Alt (the menu key).
    constexpr int kF4 = 115;
    constexpr int kAlt = 18;
    // Only the key-down of F4 while m_held reports Alt posts quit; every other event returns true
    // and passes on.
    if (event.event == YOK::Terminal::KbdKeyDown && event.vkey == kF4 && m_held(kAlt))
    {
        if (s_links.postQuit != nullptr)
            s_links.postQuit();
        else
            Renderer::PostQuit();
        return false; // consumed
    }
    return true;
}

class Game::GameRenderHook : public QV::IRenderHook
{
  public:
    explicit GameRenderHook(Game* game);
    void Render(QV::ERenderEvent event) override;

  private:
    Game* m_pGame;
};

Game::Game() : m_pTerrainCursor(std::make_unique<QV::TerrainCursor>()) {}

Game::~Game()
{
    // The engine's camera is cleared only while it still points at this game's camera, so the
    // engine keeps no pointer to a destroyed camera.
    if (QV::g_pRenderEngine != nullptr && m_pCamera != nullptr && QV::g_pRenderEngine->GetCamera() == m_pCamera.get())
        QV::g_pRenderEngine->SetCamera(nullptr);
    if (g_pGame == this)
        g_pGame = nullptr;
}

void Game::InitPreLoad()
{
    // The factory must exist before the registrations that follow.
    YOK::Persist::Init();
    // Static libraries drop static registrations: the persistent classes and particle behaviours are
    // registered here, once the factory exists.
    RegisterSaveGamePersistence();
    RegisterBlockBitGrid();
    QV::RegisterCameraControllers();
    QV::Particles::RegisterBehaviors();
    m_pKeyboard = std::make_unique<GameKeyboard>();
    YOK::Terminal::RegisterTarget(m_pKeyboard.get());
    TerrainTextures::Load();
    m_pCamera = std::make_unique<QV::Camera>();
    // UpdateCamera replaces this with the engine's camera whenever the engine has one.
    m_pRenderCamera = m_pCamera.get();
    if (QV::g_pRenderEngine != nullptr)
        QV::g_pRenderEngine->SetCamera(m_pCamera.get());
    m_pRenderHook = std::make_unique<GameRenderHook>(this);
    m_pLuaTarget = std::make_unique<CLuaTerminalTarget>();
    YOK::Terminal::RegisterTarget(m_pLuaTarget.get());
    // The game starts without a controller, so scene frames are built from the camera as it
    // stands.
    m_pFrameController.reset();
}

void Game::InstallCameraScripts()
{
    QV::CameraScriptLinks links;
    links.current = []() -> QV::FrameController* { return RendererController(TheGame()); };
    links.install = [](QV::FrameController* controller) {
        Game* game = TheGame();
        if (game == nullptr)
        {
            // The install link owns the controller it is given, so without a game the controller
            // is deleted.
            delete controller;
            return;
        }
        // The current controller again: detach and attach its frame, keep its wrapper.
        auto* current = dynamic_cast<CameraController*>(game->m_pFrameController.get());
        // Wrapping an already-wrapped controller again would give it two owning wrappers, so the
        // current wrapper is passed and SetFrameController only re-attaches it.
        game->SetFrameController(current != nullptr && current->Get() == controller ? current
                                                                                   : new CameraController(controller));
    };
    links.gameCamera = []() -> QV::Camera* {
        Game* game = TheGame();
        return game != nullptr ? game->GetCamera() : nullptr;
    };
    QV::SetCameraScriptLinks(links);
}

void Game::InstallSaveCameraLinks()
{
    SaveCameraLinks& camera = GetSaveCameraLinks();
    camera.persistFrame = PersistCameraFrame;
    camera.getController = []() -> YOK::IPersistent* {
        Game* game = TheGame();
        // Null when the installed controller is not persistent, so no controller is saved.
        return game != nullptr ? dynamic_cast<YOK::IPersistent*>(game->m_pFrameController.get()) : nullptr;
    };
    // A save's controller replaces the installed one; anything else read back is dropped.
    camera.setController = [](YOK::IPersistent* read) {
        Game* game = TheGame();
        if (game == nullptr || read == nullptr)
        {
            delete read;
            return;
        }
        // The read object is owned here: a game controller is installed as it is, a bare renderer
        // controller is wrapped first, and anything else is deleted.
        if (auto* controller = dynamic_cast<IFrameController*>(read))
            game->SetFrameController(controller);
        else if (auto* renderer = dynamic_cast<QV::FrameController*>(read))
            game->SetFrameController(new CameraController(renderer));
        else
            delete read;
    };
}

const char* Game::PersistCameraFrame(YOK::IPersistStream& stream)
{
    Game* game = TheGame();
    if (game == nullptr)
        return nullptr;
    CameraFrame frame = game->m_frame.Get();
    // Twelve floats in order right, up, dir, pos, each x, y, z; the first stream error is returned
    // and leaves m_frame unchanged.
    for (D3DXVECTOR3* v : {&frame.right, &frame.up, &frame.dir, &frame.pos})
        for (float* c : {&v->x, &v->y, &v->z})
            if (const char* err = stream.Persist(*c))
                return err;
    float scale = 1.0f; // the renderer frame's scale: the game's camera is never scaled
    if (const char* err = stream.Persist(scale))
        return err;
    // A loaded frame keeps its axes; the controller read after it places it again.
    if (stream.GetDirection() == YOK::IPersistStream::PersistRead)
        frame.pos = D3DXVECTOR3(NAN, NAN, NAN);
    // This also runs on write, where it stores back the same frame.
    game->m_frame.Set(frame);
    return nullptr;
}

void Game::InitPostLoad()
{
    // PostInit is logged only when it reports true.
    if (QV::g_pRenderEngine != nullptr && QV::g_pRenderEngine->PostInit())
        LogStartupStage("Engine::PostInit");
    if (s_links.warmerInitialise != nullptr)
        s_links.warmerInitialise();
    if (s_links.warmerFlush != nullptr)
        s_links.warmerFlush(-1.0);
    LogStartupStage("shader warmer initialised");
    Console::Init();
    Console::SetLogVisible(g_bDeveloper);
    Keybindings::Init();
    YOK::Terminal::RegisterTarget(Keybindings::Get());
    // Static, because Sound keeps the reader's pointer after this call returns.
    static LuaSoundConfigReader s_soundConfig;
    YOK::Sound::SetConfigReader(&s_soundConfig);
    // OpenAL is the default when no hook creates the sound library.
    YOK::ISoundLib* lib = s_links.createSoundLib != nullptr ? s_links.createSoundLib() : YOK::CreateOpenALSound();
    YOK::Sound::Init(lib, "Data/sound.lua", YOK::Terminal::GetHWND());
    m_pListener = std::make_unique<Listener>();
    m_pListener->Reload();
    m_pListener->SetMinUpdatePeriod(s_nSoundListenerMinUpdatePeriod);
    LogStartupStage("sound and listener");
}

int Game::GetApplicationState() const
{
    // Follows the window only; unlike GameStateTurn, it ignores RunUnfocused.
    return WindowActive() ? 0 : kAppStateInactive;
}

unsigned LuaThreadStackSize()
{
    // A missing or non-positive registry value gives 2097152 bytes; a stored 4194304 gives a 4 MiB
    // Lua stack.
    const NString key = Brixwin::GetBrixAppRegistryKey();
    if (!Brixwin::HasBrixRegistryValue(key, kRegValueLuaStackSize, HKEY_CURRENT_USER))
        return kLuaStackSize;
    const int32_t size = GetBrixRegistryInt32(key, kRegValueLuaStackSize, HKEY_CURRENT_USER);
    return size > 0 ? unsigned(size) : kLuaStackSize;
}

void Game::StartThreads()
{
    // A second call while the threads run does nothing.
    if (m_bThreadsStarted)
        return;
    m_bThreadsStarted = true;
    // Index 0 must stay the Lua thread: its listed stack of 0 is replaced by LuaThreadStackSize at
    // launch. Build frames gets 256 KiB, and the others 64 KiB each.
    static const struct
    {
        void (*body)();
        unsigned stack;
    } kThreads[5] = {
        {RunGameStateThread, 0}, {RunBuildFramesThread, 262144}, {RunParticleThread, 65536},
        {RunGrannySkinThread, 65536}, {RunSoundThread, 65536},
    };
    for (int i = 0; i < 5; ++i)
    {
        const unsigned stack = i == 0 ? LuaThreadStackSize() : kThreads[i].stack;
        const uintptr_t handle = _beginthreadex(nullptr, stack, RunThreadProtected,
                                                reinterpret_cast<void*>(kThreads[i].body), 0, nullptr);
        // A thread that failed to start is left as a null handle, and StopThreads skips it.
        m_hThreads[i] = handle == uintptr_t(-1) ? nullptr : reinterpret_cast<HANDLE>(handle);
    }
}

void Game::StopThreads()
{
    if (!m_bThreadsStarted)
        return;
    // Every worker loop checks g_bQuit. All threads are joined before any handle is closed, and a
    // thread that never sees the flag blocks here indefinitely.
    g_bQuit = true;
    SetLuaThreadRunning(false);
    for (HANDLE& thread : m_hThreads)
        if (thread != nullptr)
            WaitForSingleObject(thread, INFINITE);
    for (HANDLE& thread : m_hThreads)
    {
        if (thread != nullptr)
            CloseHandle(thread);
        thread = nullptr;
    }
    m_bThreadsStarted = false;
    // Cleared so that later loops checking g_bQuit, such as RunEnding, can run.
    g_bQuit = false;
}

void Game::RunGameStateThread()
{
    // The game is looked up when the thread starts; without one, the thread ends at once.
    if (Game* game = TheGame())
        game->RunGameState();
}

void Game::RunBuildFramesThread()
{
    if (Game* game = TheGame())
        game->RunBuildFrames();
}

void Game::RunGameState()
{
    YOK::SetThreadName("Lua");
    // Published before the lock is taken, so IsGameThread is true for the whole run.
    s_nGameThreadId = GetCurrentThreadId();
    {
        YOK::CCriticalSectionGuard lock(s_LuaAndGameStateCS);
        DumpConsoleBuffer();
    }
    SetLuaThreadRunning(true);
    // The lock is held for the whole loop; GameStateTurn lets it go only around its sleeps, so
    // other threads get Lua and game state only then.
    s_LuaAndGameStateCS.Enter();
    // A zero mark makes the first changed frame count trigger per-frame work.
    m_frameMark = 0;
    while (!g_bQuit)
        GameStateTurn();
    s_LuaAndGameStateCS.Leave();
    SetLuaThreadRunning(false);
    s_nGameThreadId = 0;
}

void Game::GameStateTurn()
{
    RunLuaThreadTasks();
    GameSession* session = g_pGameSession;
    // The game counts as inactive only when RunUnfocused is 0 and the window is inactive.
    const bool inactive = int(s_nRunUnfocused) == 0 && !WindowActive();
    const bool paused = s_links.renderPaused != nullptr ? s_links.renderPaused() : Renderer::Paused();
    if (inactive || paused)
    {
        // The lock is released for the sleep so that other threads can use Lua and the game state.
        s_LuaAndGameStateCS.Leave();
        SleepMs(100);
        s_LuaAndGameStateCS.Enter();
        if (session != nullptr)
            session->UpdateOSTime(int(Now())); // paused time is not caught up
        return;
    }
    if (session == nullptr)
    {
        s_LuaAndGameStateCS.Leave();
        SleepMs(1);
        s_LuaAndGameStateCS.Enter();
        return;
    }
    const DWORD now = Now();
    // For example, with OS time 880 and now 1000 the lag is 120: above the 50 ms catch-up, so the
    // session runs to 935. A lag of 300 exceeds the stall limit, so OS time resets to 1000 and the
    // session runs to 1005. A lag of -3 means the session is ahead, so the thread sleeps 3 ms.
    int lag = int(int32_t(now - DWORD(session->GetOSTime())));
    if (lag > kStallMs)
    {
        session->UpdateOSTime(int(now));
        lag = 0;
    }
    else if (lag < 0)
    {
        s_LuaAndGameStateCS.Leave();
        SleepMs(DWORD(-lag));
        s_LuaAndGameStateCS.Enter();
        return;
    }
    // Input, file-change notifications and render callbacks are processed only on turns that run
    // the session.
    YOK::Terminal::Process();
    YOK::FS::ChangeNotifications::Process();
    RenderCallbacksProcess();
    int target = int(now);
    if (lag > kCatchUpMs)
        target = session->GetOSTime() + kCatchUpMs;
    session->Run(target + kAheadMs);

    const unsigned frames = s_links.numFrames != nullptr ? s_links.numFrames() : Renderer::NumFrames();
    // Per-frame work runs once per renderer frame: only when the frame count has changed since the
    // last mark.
    if (frames == m_frameMark)
        return;
    m_frameMark = frames;
    // The timer is optional so it can be stopped while the scripts run and restarted afterwards,
    // keeping script time out of the game-turn stage.
    std::optional<FrameStats::Timer> turn(FrameStats::StageGameTurn);
    if (s_nRenderMode == RenderModeUI)
    {
        if (s_links.buildUI != nullptr)
            s_links.buildUI();
        else
            Renderer::BuildUI();
    }
    WalkableSurfaces::Update();
    if (g_pLua != nullptr)
    {
        turn.reset();
        FrameStats::Timer scripts(FrameStats::StageScripts);
        lua_State* L = g_pLua;
        // The top is restored after the call, so the stack is balanced whether RaiseSignal is
        // missing, succeeds or leaves an error message.
        const int top = lua_gettop(L);
        lua_getglobal(L, "RaiseSignal");
        if (lua_isfunction(L, -1))
        {
            lua_pushstring(L, "OnRender");
            if (lua_pcall(L, 1, 0, 0) != 0)
                ConsoleError(lua_tostring(L, -1) != nullptr ? lua_tostring(L, -1) : "RaiseSignal failed");
        }
        lua_settop(L, top);
    }
    if (!turn)
        turn.emplace(FrameStats::StageGameTurn);
    if (m_pListener)
        m_pListener->Update();
    if (Realm* realm = g_pGameSession != nullptr ? g_pGameSession->GetRealm() : nullptr)
        if (IMap* map = realm->GetMap())
            map->CollectGC();
    SurfaceCacheTick();
    if (s_links.gatherRenderData != nullptr)
        s_links.gatherRenderData();
    else
        Renderer::GatherRenderData();
    // Save and load requests are served last in the frame's work, on this thread, with the
    // game-state lock held.
    ServeSaveLoadRequests();
}

void Game::RunBuildFrames()
{
    YOK::SetThreadName("Build frames");
    while (!g_bQuit)
        BuildFramesTurn();
}

void Game::BuildFramesTurn()
{
    // Developer builds throttle the frame build by 50 ms while the window is inactive.
    if (g_bDeveloper && !WindowActive())
        SleepMs(50);
    const bool builder = s_links.buildFrame != nullptr || Renderer::Exists();
    if (s_nRenderMode != RenderModeScene || !builder)
    {
        SleepMs(10);
        return;
    }
    // The engine skips the build after a world swap, whoever builds the frame.
    const bool skip = QV::g_pRenderEngine != nullptr && QV::g_pRenderEngine->SkipFrameBuild();
    // The wait lasts up to 200 ms; on a skip or a time-out the turn sleeps 1 ms and retries.
    if (skip || !(s_links.waitFrameEvent != nullptr ? s_links.waitFrameEvent(200) : Renderer::WaitFrameEvent(200)))
    {
        SleepMs(1);
        return;
    }
    YOK::CCriticalSectionGuard terrain(g_csTerrain);
    // The mode is checked again under the terrain lock, since it may have changed while the thread
    // waited.
    if (s_nRenderMode != RenderModeScene)
        return;
    const uint64_t t = uint64_t(s_clock.counter()); // units of 10 us
    // Gaps over 100000 units (one second), including a counter that went backwards in unsigned
    // arithmetic, step the controller by 0. A gap of 1666 units steps it by 0.01666 s.
    uint64_t d = t - m_lastCameraStep;
    if (d > 100000)
        d = 0;
    // Scene mode without a controller builds from the camera as it stands. The camera is stepped by the time
    // since its last step, also when the engine then builds nothing (a frame waits to be drawn).
    if (m_pFrameController)
        m_pFrameController->Update(double(d) / 100000.0);
    m_lastCameraStep = t;
    UpdateCamera();
    UpdateDistanceModifiers();
    // The session's game time is used, or 0 without a session.
    const int sceneTime = g_pGameSession != nullptr ? g_pGameSession->GetGameTime() : 0;
    FrameStats::Timer timer(FrameStats::StageBuildFrame);
    const bool built =
        s_links.buildFrame != nullptr ? s_links.buildFrame(sceneTime, true) : Renderer::BuildFrame(sceneTime, true);
    // Nothing built: no frame to signal. An engine that refused reset the build event, so the next turn waits.
    if (!built)
    {
        SleepMs(1);
        return;
    }
    // Signalled only after a frame was actually built.
    g_FrameBuilt.Signal();
}

void Game::UpdateCamera()
{
    // m_pRenderCamera follows the engine's camera whenever the engine has one.
    if (QV::g_pRenderEngine != nullptr && QV::g_pRenderEngine->GetCamera() != nullptr)
        m_pRenderCamera = QV::g_pRenderEngine->GetCamera();
    const CameraFrame frame = m_frame.Get();
    // An unplaced game frame leaves the camera where it was.
    if (m_pCamera == nullptr || !frame.IsInited())
        return;
    CopyFrame(frame, m_pCamera->m_Frame);
    m_pCamera->UpdateMatrices();
}

Game::GameRenderHook::GameRenderHook(Game* game) : m_pGame(game)
{
    // The hook registers itself with the engine as soon as it is built.
    QV::Engine::AddRenderHook(this);
}

void Game::GameRenderHook::Render(QV::ERenderEvent event)
{
    m_pGame->OnRenderEvent(int(event));
}

void Game::OnRenderEvent(int event)
{
    if (event == QV::RenderEventBeginScene)
    {
        // The render thread: the frame build moves the game camera for the next frame meanwhile, so the
        // cursor follows the camera copy of the frame being drawn.
        QV::FrameController* camera = RendererController(this);
        const QV::TFrameDescr* drawn = QV::g_pRenderEngine != nullptr ? QV::g_pRenderEngine->GetRenderFrame() : nullptr;
        // The cursor is updated only for RTS or Max camera controllers, and only when the drawn
        // frame has a ready camera and a scene.
        if (m_pTerrainCursor != nullptr && drawn != nullptr && drawn->cameraReady && drawn->scene != nullptr &&
            (dynamic_cast<QV::RtsCam*>(camera) != nullptr || dynamic_cast<QV::MaxCam*>(camera) != nullptr))
            m_pTerrainCursor->Update(&drawn->scene->camera.m_Frame, &drawn->scene->camera);
    }
    else if (event == QV::RenderEventPostProcessDone && m_pTerrainCursor != nullptr &&
             int(QV::RenderConfig::RenderTerrainCursor) != 0)
    {
        m_pTerrainCursor->Render();
        // The object under the mouse in red. Asked by ray tests only (a hit list): on the render thread a GPU
        // pick would wait for this very frame, and only selectable objects, so no baked grass is unpacked here.
        const YOK::Point mouse = YOK::Terminal::GetMousePos();
        GameObject* selected = nullptr;
        YOK::Point point(0, 0, YOK::kUnsetZ);
        std::vector<GameObject*> hits;
        GameObject* object = m_pTerrainCursor->GetObj(mouse.x, mouse.y, selected, point, &hits, nullptr, true, false);
        if (QV::IRenderObj* render = object != nullptr ? object->GetRenderObj() : nullptr)
            QV::RenderBSphere(render->GetWorldBSphere(), 0xFFFF0000u, 0);
    }
}

void Game::SetRealm()
{
    Realm* realm = g_pGameSession != nullptr ? g_pGameSession->GetRealm() : nullptr;
    if (realm == nullptr)
        return;
    // Without a realm nothing is requested. Otherwise the thread polls in 1 ms steps until the
    // world is ready or quit is set, and only then does the cursor get the realm.
    RequestRealm(realm);
    while (!IsWorldReady() && !g_bQuit)
        SleepMs(1);
    if (m_pTerrainCursor != nullptr)
        m_pTerrainCursor->SetRealm(realm);
}

void RequestRealm(Realm* realm)
{
    s_pPendingRealm = realm; // written before the flag, read after it
    s_bRealmPending.store(true, std::memory_order_release);
}

bool IsRealmPending()
{
    return s_bRealmPending.load(std::memory_order_acquire);
}

bool IsWorldReady()
{
    return s_bWorldReady.load(std::memory_order_acquire);
}

void ResetRealmHandOver()
{
    // Every hand-over and boot flag returns to its start, so a later RequestRealm and FinishBoot
    // run from the beginning.
    s_pPendingRealm = nullptr;
    s_bRealmPending = false;
    s_bWorldReady = false;
    s_bBootPostLoadBegun = false;
    s_bBootPostLoadFinished = false;
}

void Game::SetFrameController(IFrameController* controller)
{
    // A null controller is ignored; the installed controller passed again is only detached and
    // re-attached.
    if (controller == nullptr)
        return;
    // The caller must hold s_LuaAndGameStateCS. It is left and re-entered so that g_csTerrain is
    // taken first, which keeps the swap out of a frame build.
    s_LuaAndGameStateCS.Leave();
    YOK::CCriticalSectionGuard terrain(g_csTerrain);
    s_LuaAndGameStateCS.Enter();
    std::unique_lock camera(s_cameraLock);
    if (m_pFrameController)
        m_pFrameController->AttachFrame(nullptr);
    if (controller != m_pFrameController.get())
    {
        // The old controller's lock state is carried over to the new one.
        const bool locked = IsCameraLocked();
        std::unique_ptr<IFrameController> old = std::move(m_pFrameController);
        // The camera lock is released while the old controller is deleted, following the rule on
        // s_cameraLock.
        camera.unlock();
        old.reset();
        camera.lock();
        m_pFrameController.reset(controller);
        if (locked)
            m_pFrameController->LockCamera();
        else
            m_pFrameController->UnlockCamera();
    }
    // A CameraController seeds its renderer frame from m_frame if that frame is placed.
    m_pFrameController->AttachFrame(&m_frame);
}

bool Game::IsCameraLocked() const
{
    // False without a controller.
    return m_pFrameController && m_pFrameController->IsCameraLocked();
}

void Game::LockCamera()
{
    if (m_pFrameController)
        m_pFrameController->LockCamera();
}

void Game::UnlockCamera()
{
    if (m_pFrameController)
        m_pFrameController->UnlockCamera();
}

void Game::FinishBoot()
{
    while (!AppBoot::PreloadDone())
        SleepMs(1);
    // The flags make repeated calls skip the parts already done, so a second call returns once
    // preload is done.
    if (!s_bBootPostLoadBegun)
    {
        AppBoot::PostLoadBegin();
        s_bBootPostLoadBegun = true;
    }
    if (!s_bBootPostLoadFinished)
    {
        while (!AppBoot::PostLoadDone())
            SleepMs(1);
        AppBoot::Done();
        s_bBootPostLoadFinished = true;
    }
}

void Game::RunEnding()
{
    lua_State* L = g_pLua;
    if (L == nullptr)
        return;
    bool shown = false;
    {
        YOK::CCriticalSectionGuard lock(s_LuaAndGameStateCS);
        const int top = lua_gettop(L);
        lua_getglobal(L, "UI");
        if (lua_istable(L, -1))
        {
            lua_getfield(L, -1, "ShowSplashEnding");
            if (lua_isfunction(L, -1))
            {
                // Set before the call, so an ending that errors still runs the loop below.
                shown = true;
                if (lua_pcall(L, 0, 0, 0) != 0)
                    ConsoleError(lua_tostring(L, -1) != nullptr ? lua_tostring(L, -1) : "UI.ShowSplashEnding");
            }
        }
        lua_settop(L, top);
    }
    // Without an ending screen there is nothing to run until the player quits again.
    if (!shown)
        return;
    double previous = -1.0;
    // Each pass renders, collects input (a false result ends the loop), runs the session to now,
    // and steps the controller by the real seconds since the last pass: 0 on the first pass, 0.016
    // from 5000 ms to 5016 ms.
    while (!g_bQuit)
    {
        RenderScene();
        if (!(s_links.collect != nullptr ? s_links.collect() : YOK::Terminal::Collect()))
            break;
        YOK::Terminal::Process();
        const DWORD now = Now();
        if (g_pGameSession != nullptr)
            g_pGameSession->Run(int(now));
        const double seconds = now * 0.001;
        if (m_pFrameController)
            m_pFrameController->Update(previous < 0 ? 0.0 : seconds - previous);
        previous = seconds;
    }
}

void Game::Run()
{
    // Without a game state the error is ErrGameState. An Init or Start error skips the whole run,
    // but the session is still deleted.
    const char* err = g_pGameState != nullptr ? g_pGameState->Init() : ErrGameState;
    if (err != nullptr)
        DbgCat_Debug.Error("Can not initialize the game");
    else if ((err = g_pGameState->Start()) != nullptr)
        DbgCat_Debug.Error("Can not start the game");
    if (err == nullptr)
    {
        s_nRenderMode = RenderModeUI;
        StartThreads();
        LogStartupStage("game threads started");
        YOK::Terminal::SetCursorClipping(s_nCursorClipping != 0);
        RunRender();
        // Boot is finished before the threads stop, so its post-load steps still find them
        // running.
        FinishBoot();
        StopThreads();
        // Cleared again so the ending loop runs until the player quits once more.
        g_bQuit = false;
        RunEnding();
        // The world leaves the renderer, and the roads their device buffers.
        if (s_links.setTerrain != nullptr)
        {
            s_links.setTerrain(nullptr);
            QV::IRoadSystem::ClearDevResources();
        }
        else
            Renderer::DetachWorld();
        AppBoot::Cleanup();

        {
            // Each shutdown stage runs only if the one before it succeeded; the first error is
            // logged once.
            YOK::CCriticalSectionGuard lock(g_csObjectHierarchy);
            const char* end = g_pGameState->Stop();
            if (end == nullptr)
                end = g_pGameState->Unload();
            if (end == nullptr)
                end = g_pGameState->UnloadWorld();
            if (end == nullptr)
                end = g_pGameState->Done();
            if (end != nullptr)
                DbgCat_Debug.Error("error while ending game");
        }
    }
    // Deleted whether or not the game ran.
    delete g_pGameSession;
    g_pGameSession = nullptr;
}

void Game::Done()
{
    Renderer::SetTerrain(nullptr);
    QV::FontsDone();
    Console::Done();
    m_pRenderHook.reset(); // unregisters itself
    m_pTerrainCursor.reset();
    {
        std::unique_lock camera(s_cameraLock);
        // The controller is moved out under the lock and deleted at the block's end after the
        // unlock, as s_cameraLock requires.
        std::unique_ptr<IFrameController> old = std::move(m_pFrameController);
        camera.unlock();
    }
    // The engine's camera is cleared before the camera is destroyed, and the engine is destroyed
    // after that.
    if (QV::g_pRenderEngine != nullptr && QV::g_pRenderEngine->GetCamera() == m_pCamera.get())
        QV::g_pRenderEngine->SetCamera(nullptr);
    m_pRenderCamera = nullptr;
    m_pCamera.reset();
    Renderer::DestroyEngine();
    m_pKeyboard.reset();
    m_pListener.reset();
    m_pLuaTarget.reset();
    YOK::RandomGenerator::Done();
    Keybindings::Done();
    EntityManager::Done();
    ClassManager::Done();
    YOK::Persist::Done();
    YOK::Sound::Done();
    QV::DoneGameRenderObjFixedAllocator();
}

} // namespace ZEK
