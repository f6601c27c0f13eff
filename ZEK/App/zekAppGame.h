#pragma once

// The running engine: the game object with its five worker threads ("Lua", "Build frames", "Particles",
// "Granny skinning", "Sound"), the game-state loop, frame building, the render mode, the camera controller
// and the hand-over of a realm to the render loop.

#include "crSync.h"
#include "crTerminal.h"
#include "zekAppBoot.h"
#include "zekGame.h"

#include <windows.h>

#include <atomic>
#include <memory>

namespace ZEK
{

class Realm;

// Taken before the script-and-game-state lock; frame building holds it while it builds.
extern YOK::CCriticalSection g_csTerrain;
// Manual reset; signalled after each built frame.
extern YOK::CSyncEvent g_FrameBuilt;

enum RenderMode
{
    RenderNone = 0,
    RenderUI = 1,
    RenderScene = 2,
    RenderMovie = 3,
};
// "scene", "ui" or "movie" in any case; any other name keeps the mode and gives false.
bool SetRenderMode(const char* name);
int GetRenderMode();
// The calling thread is the "Lua" thread.
bool IsGameThread();

// The camera controller the game installs and drives.
class IFrameController
{
  public:
    virtual ~IFrameController() = default;
    virtual void AttachFrame(CameraFrame* frame) = 0;
    virtual void Update(double seconds) = 0;
    virtual bool IsCameraLocked() const = 0;
    virtual void LockCamera() = 0;
    virtual void UnlockCamera() = 0;
};

// What the game drives of the renderer and the other subsystems; each is optional until they install it.
struct GameLinks
{
    // One turn of the render loop; false once the window's message queue has ended.
    bool (*renderTurn)() = nullptr;
    // The render device's frame count.
    unsigned (*numFrames)() = nullptr;
    // The render-queue pause holds a built frame.
    bool (*renderPaused)() = nullptr;
    void (*buildUI)() = nullptr;
    // The renderer's per-frame gathering on the game-state thread (code renderables, particle data).
    void (*gatherRenderData)() = nullptr;
    // Builds the next scene frame at the given scene time; false when the renderer asks to skip building.
    bool (*buildFrame)(int sceneTime) = nullptr;
    void (*processParticles)() = nullptr;
    void (*skinning)() = nullptr;
    void (*postQuit)() = nullptr;
    // Save and load requests served at the end of a rendered turn.
    void (*serveRequests)() = nullptr;
};
void SetGameLinks(const GameLinks& links);

// The loops' clock; tests install their own.
struct GameClock
{
    DWORD (*tick)() = nullptr;
    void (*sleep)(DWORD ms) = nullptr;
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

    const CameraFrame* GetCameraFrame() const override { return &m_frame; }
    Listener* GetListener() override { return m_pListener.get(); }
    int GetApplicationState() const override;

  private:
    static void RunGameStateThread();
    static void RunBuildFramesThread();
    void RunGameState();
    void RunBuildFrames();
    void FinishBoot();
    void RunEnding();

    CameraFrame m_frame;
    std::unique_ptr<IFrameController> m_pFrameController;
    std::unique_ptr<Listener> m_pListener;
    std::unique_ptr<GameKeyboard> m_pKeyboard;
    bool m_bThreadsStarted = false;
    HANDLE m_hThreads[5] = {};
    unsigned m_frameMark = 0;
    uint64_t m_lastBuild = 0;
};

// The render side of the realm hand-over (until the render loop of its own lands): true while a realm
// waits to be attached; Take... returns it (null to detach) and clears the request.
bool IsRealmPending();
Realm* TakePendingRealm();
// Set once the boot's post-load phase is done; the first realm waits for it.
void SetWorldReady();
bool IsWorldReady();

} // namespace ZEK
