#pragma once

// The running engine: the game object with its five worker threads ("Lua", "Build frames", "Particles",
// "Granny skinning", "Sound"), the game-state loop, frame building, the render mode, the camera controller
// and the hand-over of a realm to the render loop.

#include "crSync.h"
#include "Sound/sndSoundLib.h"
#include "crTerminal.h"
#include "crTerminalShell.h"
#include "zekAppBoot.h"
#include "zekGame.h"

#include <windows.h>

#include <atomic>
#include <memory>
#include <string>

namespace YOK
{
class IPersistStream;
}
namespace QV
{
class Camera;
class TerrainCursor;
}

namespace ZEK
{

class Realm;

// Taken before the script-and-game-state lock; frame building holds it while it builds.
extern YOK::CCriticalSection g_csTerrain;
// Manual reset; signalled after each built frame.
extern YOK::CSyncEvent g_FrameBuilt;

enum RenderMode
{
    RenderModeNone = 0,
    RenderModeUI = 1,
    RenderModeScene = 2,
    RenderModeMovie = 3,
};
// Answers the terminal's questions about the game (its thread, the realm, the wait cursor, the camera); the
// platform's half (the game window, the quit dialog, the display, the safe area) goes to the platform shell.
void InstallTerminalShell(bool install);
// The port's answers to the terminal's platform questions; null answers as without a platform.
void SetTerminalPlatform(YOK::Terminal::IShell* platform);
YOK::Terminal::IShell* GetTerminalPlatform();

// The eye and look-at point of the game's strategy camera (game units); false when another camera or none
// is installed. Safe from the script thread while frames are built.
bool GameRtsCameraPoints(YOK::Point& eye, YOK::Point& lookAt);

// "scene", "ui" or "movie" in any case; any other name keeps the mode and gives false.
bool SetRenderMode(const char* name);
int GetRenderMode();
// The calling thread is the "Lua" thread.
bool IsGameThread();
// The "Lua" thread's stack: the application key's "LuaStackSize" under HKEY_CURRENT_USER when positive, else 2 MiB.
unsigned LuaThreadStackSize();

// The camera controller the game installs and drives.
class IFrameController
{
  public:
    virtual ~IFrameController() = default;
    virtual void AttachFrame(SharedCameraFrame* frame) = 0;
    virtual void Update(double seconds) = 0;
    virtual bool IsCameraLocked() const = 0;
    virtual void LockCamera() = 0;
    virtual void UnlockCamera() = 0;
};

// What the game drives of the renderer and the other subsystems; each is optional until they install it.
struct GameLinks
{
    // Pumps the window's messages into input records; false once the queue has ended (default: the
    // terminal's own).
    bool (*collect)() = nullptr;
    // The render engine: start-up, the world it draws, the warmer and the drawing of one frame.
    bool (*initializationCompleted)() = nullptr;
    void (*lateInit)() = nullptr;
    bool (*preloadQuant)() = nullptr; // true while the shader preload has more work
    void (*setTerrain)(Realm* realm) = nullptr; // null detaches; drops the built frames first
    void (*notifyLevelChange)(const char* level) = nullptr;
    const char* const* levels = nullptr; // the warmer's level table, null-terminated
    // The shader warmer: its level table handed over (then "NoLevel"), and its pending work run for at most
    // the given seconds (-1: no limit).
    void (*warmerInitialise)() = nullptr;
    bool (*warmerFlush)(double seconds) = nullptr;
    bool (*windowActive)() = nullptr;
    void (*renderLoadingScene)() = nullptr;
    void (*renderScene)(int gameTime) = nullptr;
    void (*triggerSceneBuilding)() = nullptr;
    // The texture streamer's memory lending: serves pending requests while the loading scene is drawn.
    void (*dtmAsMemoryManager)() = nullptr;
    void (*writeScreenshot)(const char* file, unsigned long width, unsigned long height) = nullptr;
    bool (*screenshotWritten)() = nullptr;
    // The render device's frame count.
    unsigned (*numFrames)() = nullptr;
    // The render-queue pause holds a built frame.
    bool (*renderPaused)() = nullptr;
    void (*buildUI)() = nullptr;
    // The renderer's per-frame gathering on the game-state thread (code renderables, particle data).
    void (*gatherRenderData)() = nullptr;
    // Builds the next scene frame at the given scene time, counting down the engine's wait frames when asked;
    // false when nothing was built (no renderer, or no world attached).
    bool (*buildFrame)(int sceneTime, bool countDown) = nullptr;
    void (*processParticles)() = nullptr;
    void (*skinning)() = nullptr;
    void (*postQuit)() = nullptr;
    // Blocks while the application is paused in the background.
    void (*blockWhilePaused)() = nullptr;
    // Waits for the render engine's frame event (-1: without limit); true when it fired.
    bool (*waitFrameEvent)(int milliseconds) = nullptr;
    // The render engine clock's last real-time step in seconds (a step over two seconds is 0).
    double (*clockStep)() = nullptr;
    // A world is attached to the render engine (render thread).
    bool (*worldAttached)() = nullptr;
    // The sound backend the game starts (default: OpenAL; the system falls back to silence by itself).
    YOK::ISoundLib* (*createSoundLib)() = nullptr;
};
void SetGameLinks(const GameLinks& links);
GameLinks& GetGameLinks();

// The loops' clock; tests install their own.
struct GameClock
{
    DWORD (*tick)() = nullptr;
    void (*sleep)(DWORD ms) = nullptr;
    // The performance counter in units of 10 microseconds (the frame builder's camera steps).
    int64_t (*counter)() = nullptr;
};
void SetGameClock(const GameClock& clock);

// Alt+F4 quits; every other record is passed on.
class GameKeyboard : public YOK::Terminal::Target
{
  public:
    using KeyHeld = bool (*)(int code);
    explicit GameKeyboard(KeyHeld held = YOK::Terminal::IsKeyPressed) : m_held(held) {}
    bool Keyboard(const YOK::Terminal::KeyboardEvent& event) override;

  private:
    KeyHeld m_held;
};

class Game : public IGame, public IBootGame
{
  public:
    Game();
    ~Game() override;
    Game(const Game&) = delete;
    Game& operator=(const Game&) = delete;

    void InitPreLoad() override;
    void InitPostLoad() override;
    // Runs until the player quits, then tears the world down.
    void Run();
    void Done();

    void StartThreads();
    void StopThreads();
    bool ThreadsStarted() const { return m_bThreadsStarted; }

    // Hands the session's realm to the render loop; the first realm of a run waits for the world to be ready.
    void SetRealm();
    // Caller holds the script-and-game-state lock; the controller is taken over (never null).
    void SetFrameController(IFrameController* controller);
    IFrameController* GetFrameController() const { return m_pFrameController.get(); }
    bool IsCameraLocked() const;
    void LockCamera();
    void UnlockCamera();

    // One turn of the game-state loop, with the script-and-game-state lock held.
    void GameStateTurn();
    // One turn of frame building.
    void BuildFramesTurn();

    // The render loop on the calling thread, until quit; one turn of it, false once it should end.
    void RunRender();
    bool RenderTurn();
    void RunRender_ProcessRequests(bool& out);
    void RunRender_RenderFrame();
    void RenderLoadingScene() override;
    void RenderScene();
    // The render loop's build of the interface layer, unless the game-state thread holds its lock; true when
    // built.
    bool BuildInterface();
    // Movie mode: builds one frame on the calling thread (script RenderFrame).
    void BuildFrameManual();
    void WriteScreenshot(const char* file, unsigned long width, unsigned long height);
    bool ScreenshotWritten();

    CameraFrame GetCameraFrame() const override { return m_frame.Get(); }
    // The game camera (from InitPreLoad) and the camera the render engine used for the last built frame.
    QV::Camera* GetCamera() const { return m_pCamera.get(); }
    QV::Camera* GetRenderCamera() const { return m_pRenderCamera; }
    // Made with the game; follows the realm and, each frame, the RTS or orbit camera.
    QV::TerrainCursor* GetTerrainCursor() const { return m_pTerrainCursor.get(); }
    SharedCameraFrame& GetFrame() { return m_frame; }
    // The game's camera frame in a save ("camera.bin"); registered by InitPreLoad.
    static const char* PersistCameraFrame(YOK::IPersistStream& stream);
    // Saves carry the frame and the installed controller (when it persists); a loaded controller is installed.
    static void InstallSaveCameraLinks();
    // The camera script tables reach the current controller through the game; registered with the scripts.
    static void InstallCameraScripts();
    Listener* GetListener() override { return m_pListener.get(); }
    int GetApplicationState() const override;

  private:
    // Registered with the render engine while the game exists.
    class GameRenderHook;
    void OnRenderEvent(int event);
    // The render camera from the engine; the game camera from the controlled frame.
    void UpdateCamera();
    static void RunGameStateThread();
    static void RunBuildFramesThread();
    void RunGameState();
    void RunBuildFrames();
    void FinishBoot();
    void ProcessRealmRequest();
    void RunEnding();

    std::string m_lastWarmedWorld;
    SharedCameraFrame m_frame;
    std::unique_ptr<QV::Camera> m_pCamera;
    QV::Camera* m_pRenderCamera = nullptr;
    std::unique_ptr<GameRenderHook> m_pRenderHook;
    std::unique_ptr<QV::TerrainCursor> m_pTerrainCursor;
    std::unique_ptr<IFrameController> m_pFrameController;
    std::unique_ptr<Listener> m_pListener;
    std::unique_ptr<GameKeyboard> m_pKeyboard;
    std::unique_ptr<YOK::Terminal::Target> m_pLuaTarget; // after the keyboard: the scripts see what it passes on
    bool m_bThreadsStarted = false;
    HANDLE m_hThreads[5] = {};
    unsigned m_frameMark = 0;
    uint64_t m_lastCameraStep = 0; // performance counter at the building thread's last camera step
};

// The realm hand-over: a realm to attach (null to detach) waits until the render loop has served it.
void RequestRealm(Realm* realm);
bool IsRealmPending();
// Set once the boot's post-load phase and the shader preload are done; the first realm waits for it.
bool IsWorldReady();
// Back to the state before the first run: no request, world not ready, boot phases not begun.
void ResetRealmHandOver();

// Script callbacks "terminal.<name>": raised on the render thread they wait for the game-state thread's next
// turn; elsewhere they run at once.
void RunRenderCallback(const char* name);
void RenderCallbacksProcess();
bool IsRenderThread();

// The empty world or an entry of the warmer's level table: the worlds whose loads wait for the warmer.
bool IsWarmerLevel(const std::string& world);

} // namespace ZEK
