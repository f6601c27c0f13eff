// The render loop of the game object: the warmer's level reports, the requests other threads leave for the
// render thread, and one frame by render mode; the queue of script callbacks raised on the render thread.

#include "zekAppGame.h"
#include "zekFrameStats.h"

#include "crDebug.h"
#include "crSystem.h"
#include "luaBase.h"
#include "luaConsole.h"
#include "luaError.h"
#include "luaVars.h"
#include "zekGameSession.h"
#include "zekGameState.h"
#include "zekAppSaveLoad.h"
#include "zekAppRenderer.h"
#include "zekStartupLog.h"
#include "qvUIL.h"
#include "reDtmLua.h"
#include "reShaderCache.h"

#include <cstring>
#include <string>
#include <vector>

namespace ZEK
{

extern std::atomic<bool> s_bRealmPending;
extern std::atomic<bool> s_bWorldReady;
extern std::atomic<Realm*> s_pPendingRealm;
extern std::atomic<bool> s_bBootPostLoadBegun;
extern std::atomic<bool> s_bBootPostLoadFinished;
extern GameLinks s_links;
void GameSleep(DWORD ms);
bool GameRunsUnfocused();

YOK::CCriticalSection s_csRCQueue("RenderCallback Queue");
std::vector<std::string> s_vRCQueue;

namespace
{
std::atomic<DWORD> s_nRenderThreadId{0};

} // namespace

bool IsWarmerLevel(const std::string& world)
{
    if (world.empty())
        return true;
    if (s_links.levels != nullptr)
        for (const char* const* level = s_links.levels; *level != nullptr; ++level)
            if (world == *level)
                return true;
    return false;
}

namespace
{
// Calls terminal.<name>() on this thread; a script error goes to the console.
void CallTerminalCallback(const char* name)
{
    lua_State* L = g_pLua;
    if (L == nullptr)
        return;
    YOK::CCriticalSectionGuard lock(s_LuaAndGameStateCS);
    const int top = lua_gettop(L);
    lua_getglobal(L, "terminal");
    if (lua_istable(L, -1))
    {
        lua_getfield(L, -1, name);
        if (lua_isfunction(L, -1) && lua_pcall(L, 0, 0, 0) != 0)
            ConsoleError(lua_tostring(L, -1) != nullptr ? lua_tostring(L, -1) : name);
    }
    lua_settop(L, top);
}
} // namespace

bool IsRenderThread()
{
    return s_nRenderThreadId != 0 && s_nRenderThreadId == GetCurrentThreadId();
}

void RunRenderCallback(const char* name)
{
    if (name == nullptr)
        return;
    if (IsRenderThread())
    {
        YOK::CCriticalSectionGuard lock(s_csRCQueue);
        s_vRCQueue.emplace_back(name);
        return;
    }
    CallTerminalCallback(name);
}

void RenderCallbacksProcess()
{
    YOK::CCriticalSectionGuard lock(s_csRCQueue);
    for (const std::string& name : s_vRCQueue)
        CallTerminalCallback(name.c_str());
    s_vRCQueue.clear();
}

void Game::RunRender()
{
    YOK::SetThreadName("Render (main)");
    s_nRenderThreadId = GetCurrentThreadId();
    while (!g_bQuit && RenderTurn())
    {
    }
    s_nRenderThreadId = 0;
}

bool Game::RenderTurn()
{
    s_nRenderThreadId = GetCurrentThreadId();
    // Shader warming: only worlds of the warmer's table (or none) are reported.
    if (g_pGameState != nullptr)
    {
        const std::string world = g_pGameState->GetWorld();
        if (world != m_lastWarmedWorld && IsWarmerLevel(world))
        {
            m_lastWarmedWorld = world;
            if (s_links.notifyLevelChange != nullptr)
                s_links.notifyLevelChange(world.empty() ? "NoLevel" : world.c_str());
            g_pGameState->WarmingFinished();
        }
    }
    if (s_links.blockWhilePaused != nullptr)
        s_links.blockWhilePaused();
    if (!(s_links.collect != nullptr ? s_links.collect() : YOK::Terminal::Collect()))
    {
        g_bQuit = true; // the window's message queue has ended
        return false;
    }
    bool out = false;
    RunRender_ProcessRequests(out);
    if (g_bQuit)
        return false;
    // The render engine's answer: the window is active and its device can draw.
    const bool active = s_links.windowActive != nullptr ? s_links.windowActive() : Renderer::WindowActive();
    if (GameRunsUnfocused() || active)
    {
        if (g_bDeveloper && !active)
            GameSleep(50);
        GameSleep(1);
        Renderer::ApplySettings();
        RunRender_RenderFrame();
    }
    else
        GameSleep(100);
    return true;
}

void Game::RunRender_ProcessRequests(bool& out)
{
    out = false;
    ProcessRealmRequest();
    ServeNewTerrainRequest();
}

void Game::ProcessRealmRequest()
{
    if (!s_bRealmPending.load(std::memory_order_acquire))
        return;
    const bool attach = s_pPendingRealm.load() != nullptr;
    bool preload = false;
    if (attach)
    {
        if (!(s_links.initializationCompleted != nullptr ? s_links.initializationCompleted()
                                                          : Renderer::InitializationCompleted()))
        {
            if (AppBoot::PreloadDone())
            {
                // Not under the terrain lock: a world change holds it while it waits for this start-up, and no
                // frame is built before a world is attached.
                if (s_links.lateInit != nullptr)
                    s_links.lateInit();
                else
                    Renderer::LateInit();
                LogStartupStage("Engine::LateInit");
            }
            return;
        }
        if (!s_bBootPostLoadBegun)
        {
            AppBoot::PostLoadBegin();
            s_bBootPostLoadBegun = true;
        }
        if (!s_bBootPostLoadFinished)
        {
            if (!AppBoot::PostLoadDone())
                return;
            AppBoot::Done();
            s_bBootPostLoadFinished = true;
        }
        preload = true;
    }
    else
        preload = s_bBootPostLoadFinished;
    if (preload)
    {
        QV::IShaderCache* cache = QV::GetEngineShaderCache();
        if (s_links.preloadQuant != nullptr ? s_links.preloadQuant() : cache != nullptr && cache->PreloadQuant())
            return;
        if (s_bBootPostLoadFinished && !s_bWorldReady.load(std::memory_order_acquire))
        {
            s_bWorldReady.store(true, std::memory_order_release);
            LogStartupStage("world ready");
        }
    }
    YOK::CCriticalSectionGuard terrain(g_csTerrain);
    if (s_links.setTerrain != nullptr)
        s_links.setTerrain(s_pPendingRealm.load());
    else
        Renderer::SetTerrain(s_pPendingRealm.load());
    s_pPendingRealm = nullptr;
    s_bRealmPending.store(false, std::memory_order_release);
}

void Game::RunRender_RenderFrame()
{
    switch (GetRenderMode())
    {
    case RenderModeNone:
        if (s_links.buildUI != nullptr)
            s_links.buildUI();
        else
            Renderer::BuildUI();
        RenderLoadingScene();
        break;
    case RenderModeUI:
        RenderLoadingScene();
        if (s_links.triggerSceneBuilding != nullptr)
            s_links.triggerSceneBuilding();
        else
            Renderer::TriggerSceneBuilding();
        if (s_links.dtmAsMemoryManager != nullptr)
            s_links.dtmAsMemoryManager();
        else
            YOK::DtmAsMemoryManager();
        break;
    case RenderModeScene:
    {
        FrameStats::CountSceneFrame();
        // No world attached and none on its way (none loaded, or its load failed): nothing is built, so the
        // interface is drawn over the cleared screen as while loading, and the scripts keep their per-frame
        // signal. Not while the game-state thread holds its lock (a world change): the last frame stays.
        if (!(s_links.worldAttached != nullptr ? s_links.worldAttached() : Renderer::WorldAttached()) &&
            !IsRealmPending())
        {
            if (BuildInterface())
                RenderLoadingScene();
            break;
        }
        FrameStats::Timer timer(FrameStats::StageWaitBuilt);
        g_FrameBuilt.Wait(50);
        g_FrameBuilt.Reset();
    }
        [[fallthrough]];
    case RenderModeMovie:
        BuildInterface();
        {
            FrameStats::Timer timer(FrameStats::StageRenderScene);
            RenderScene();
        }
        break;
    default:
        break;
    }
}

bool Game::BuildInterface()
{
    // A world load may hold the script lock while it waits for this loop's warmer report: the UI layer is
    // then left as it is for this frame instead of waiting.
    if (!(s_links.buildUI != nullptr || Renderer::Exists()) || !s_LuaAndGameStateCS.TryEnter())
        return false;
    FrameStats::Timer timer(FrameStats::StageBuildUI);
    if (s_links.buildUI != nullptr)
        s_links.buildUI();
    else
        Renderer::BuildUI();
    s_LuaAndGameStateCS.Leave();
    YOK::CCriticalSectionGuard uil(QV::UIL::s_csUil);
    QV::UIL::BuildImagePlacement();
    return true;
}

void Game::RenderLoadingScene()
{
    if (s_links.renderLoadingScene != nullptr)
        s_links.renderLoadingScene();
    else
        Renderer::RenderLoadingScene();
}

void Game::RenderScene()
{
    const int time = g_pGameSession != nullptr ? g_pGameSession->GetGameTime() : 0;
    if (s_links.renderScene != nullptr)
        s_links.renderScene(time);
    else
        Renderer::RenderScene(time);
}

void Game::BuildFrameManual()
{
    if (s_links.waitFrameEvent != nullptr)
        s_links.waitFrameEvent(-1);
    else
        Renderer::WaitFrameEvent(-1);
    YOK::CCriticalSectionGuard terrain(g_csTerrain);
    if (GetRenderMode() != RenderModeMovie)
        return;
    if (m_pFrameController)
        m_pFrameController->Update(s_links.clockStep != nullptr ? s_links.clockStep()
                                                                : Renderer::ClockStep());
    UpdateCamera();
    // Unlike the building thread: no distance modifiers, no frame-built signal, no wait-frame count-down.
    const int sceneTime = g_pGameSession != nullptr ? g_pGameSession->GetGameTime() : 0;
    if (s_links.buildFrame != nullptr)
        s_links.buildFrame(sceneTime, false);
    else
        Renderer::BuildFrame(sceneTime, false);
}

void Game::WriteScreenshot(const char* file, unsigned long width, unsigned long height)
{
    if (file == nullptr)
        return;
    if (s_links.writeScreenshot != nullptr)
        s_links.writeScreenshot(file, width, height);
    else
        Renderer::WriteScreenshot(file, width, height);
}

bool Game::ScreenshotWritten()
{
    return s_links.screenshotWritten != nullptr ? s_links.screenshotWritten() : Renderer::ScreenshotWritten();
}

} // namespace ZEK
