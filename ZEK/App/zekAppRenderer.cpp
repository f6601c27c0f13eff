#include "zekAppRenderer.h"

#include "Particles/parManager.h"
#include "crTerminal.h"
#include "qvCodeRenderables.h"
#include "qvRoadSystem.h"
#include "reSky.h"
#include "Particles/parRenderer.h"
#include "qvGrannyRenderObj_AnimEx.h"
#include "qvTerrain.h"
#include "qvTerrainAO.h"
#include "qvTerrainVis.h"
#include "luaConsole.h"
#include "luaTerrain.h"
#include "qvUIL.h"
#include "reEngine.h"
#include "reImmediate.h"
#include "reFrame.h"
#include "reRenderConfig.h"
#include "reShaderCache.h"
#include "reTextureManager.h"
#include "zekApp.h"
#include "zekGame.h"
#include "zekStartupLog.h"
#include "zekGameObject.h"
#include "zekGameSession.h"
#include "zekMap.h"
#include "zekRealm.h"

#include <memory>
#include <mutex>
#include <string>

namespace ZEK
{

namespace Renderer
{

// The renderer's side of the current realm's terrain; replaced with the realm. The script table's renderer
// link and construction read it from the game-state thread, so it changes hands under its own lock.
std::unique_ptr<QV::Terrain> s_renderTerrain;
std::mutex s_renderTerrainLock;

namespace
{
void ReplaceRenderTerrain(std::unique_ptr<QV::Terrain> next)
{
    {
        std::lock_guard lock(s_renderTerrainLock);
        s_renderTerrain.swap(next);
    }
    // The old terrain goes once no link call can reach it.
}

// Runs f on the rendered terrain under its lock; nothing while none is rendered.
template <class F> void WithRenderTerrain(F f)
{
    std::lock_guard lock(s_renderTerrainLock);
    if (s_renderTerrain != nullptr)
        f(*s_renderTerrain);
}

} // namespace

bool TestRenderedTerrainForWater(const YOK::Box& box, bool land)
{
    std::lock_guard lock(s_renderTerrainLock);
    QV::TerrainVis* vis = s_renderTerrain != nullptr ? s_renderTerrain->GetVis() : nullptr;
    return vis != nullptr && vis->TestForWater(box, land);
}

namespace
{
// What the script table "terrain" asks of the rendered terrain; each call answers as without a renderer while
// no terrain is rendered.
class TerrainRendererLink final : public ITerrainRendererLink
{
  public:
    bool TestForWater(const YOK::Box& box) override { return TestRenderedTerrainForWater(box, false); }
    bool TestPointForWater(const YOK::Point& p, int level) override
    {
        std::lock_guard lock(s_renderTerrainLock);
        QV::TerrainVis* vis = s_renderTerrain != nullptr ? s_renderTerrain->GetVis() : nullptr;
        return vis != nullptr && vis->TestPointForWater(p, level);
    }
    void SaveBakedTerrainToFile(const char* path) override
    {
        WithRenderTerrain([path](QV::Terrain& t) { Report(t.SaveBakedTerrainToFile(path), path); });
    }
    void SaveBakedTerrainNMapToFile(const char* path) override
    {
        WithRenderTerrain([path](QV::Terrain& t) { Report(t.SaveBakedTerrainNMapToFile(path), path); });
    }
    void SaveBakedTexture(const char* prefix) override
    {
        WithRenderTerrain([prefix](QV::Terrain& t) { t.SaveBakedTexture(prefix); });
    }
    // Loaded at the render thread's next frame start, which logs a failure.
    void LoadBakedTexture(const char* prefix) override
    {
        WithRenderTerrain([prefix](QV::Terrain& t) { t.LoadBakedTexture(prefix); });
    }
    void MarkLayersDirty() override
    {
        WithRenderTerrain([](QV::Terrain& t) { t.MarkLayersDirty(); });
    }
    void RecreateLOD() override
    {
        WithRenderTerrain([](QV::Terrain& t) { t.RecreateLOD(); });
    }
    void InvalidateBakedTerrain() override
    {
        WithRenderTerrain([](QV::Terrain& t) { t.InvalidateBaked(); });
    }
    // Written where LoadAOTexture reads it back.
    void SaveAOTexture(const char* prefix, Terrain& terrain) override
    {
        if (QV::g_pRenderEngine != nullptr)
            QV::TerrainAO::Save((std::string(prefix != nullptr ? prefix : "") + "ao.dds").c_str(), &terrain);
    }
    void LoadAOTexture(const char* prefix) override
    {
        if (QV::g_pRenderEngine != nullptr)
            QV::TerrainAO::Load(prefix);
    }

  private:
    static void Report(const char* error, const char* file)
    {
        if (error != nullptr)
            ConsoleError((std::string(file != nullptr ? file : "") + ": " + error).c_str());
    }
};
TerrainRendererLink s_terrainRendererLink;
} // namespace

void InstallTerrainRendererLink(bool install)
{
    SetTerrainRendererLink(install ? &s_terrainRendererLink : nullptr);
}

namespace
{
QV::Engine* Engine()
{
    return QV::g_pRenderEngine;
}
} // namespace

namespace
{
// The engine made by CreateEngine; g_pRenderEngine points to it while it lives.
std::unique_ptr<QV::Engine> s_ownedEngine;
QV::Engine* (*s_makeEngine)() = nullptr;

// Drawing goes on while the window is inactive only when "qv.RenderUnfocused" asks for it.
bool MayDraw()
{
    return int(QV::RenderConfig::RenderUnfocused.m_Value) != 0 || Engine()->IsWindowActive();
}

void ProcessSky()
{
    if (QV::ISky* sky = Engine()->GetSky())
        sky->Process();
}
} // namespace

void SetEngineFactory(QV::Engine* (*make)())
{
    s_makeEngine = make;
}

bool CreateEngine(int minW, int minH, int w, int h)
{
    DestroyEngine();
    if (QV::g_pRenderEngine != nullptr)
        return false; // an engine the shell did not make is running
    s_ownedEngine.reset(s_makeEngine != nullptr ? s_makeEngine() : new QV::Engine());
    QV::g_pRenderEngine = s_ownedEngine.get();
    QV::EngineOptions options{};
    QV::Engine::LoadOptions(options);
    options.iconId = 101;
    if (options.width < minW || options.height < minH)
    {
        options.width = w;
        options.height = h;
    }
    if (!s_ownedEngine->Init(options))
        return false;
    s_ownedEngine->SetupCursors();
    LogStartupStage("Engine::Init");
    // The cursor the application chose so far.
    if (g_pApp != nullptr)
        s_ownedEngine->SetMouseCursor(g_pApp->GetMouseCursor());
    return true;
}

void DestroyEngine()
{
    if (s_ownedEngine == nullptr)
        return;
    // The world's renderer side goes first: it refers to the engine's device.
    if (QV::g_pRenderEngine == s_ownedEngine.get())
    {
        s_ownedEngine->CleanupFrames();
        s_ownedEngine->SetTerrain(nullptr, nullptr);
    }
    ReplaceRenderTerrain(nullptr);
    s_ownedEngine.reset(); // clears g_pRenderEngine
}

bool Exists()
{
    return Engine() != nullptr;
}

bool WindowActive()
{
    return Engine() != nullptr ? Engine()->IsWindowActive() : YOK::Terminal::IsActive();
}

unsigned NumFrames()
{
    return Engine() != nullptr ? Engine()->GetNumFrames() : 0;
}

bool Paused()
{
    return Engine() != nullptr && int(QV::RenderConfig::PauseRQ.m_Value) != 0 && Engine()->IsFrozenFrameBuilt();
}

double ClockStep()
{
    return Engine() != nullptr ? double(Engine()->GetFrameClockStep()) : 0.0;
}

bool WorldAttached()
{
    return Engine() != nullptr && Engine()->HasTerrain();
}

bool WaitFrameEvent(int milliseconds)
{
    return Engine() == nullptr || Engine()->GetBuildEvent().Wait(milliseconds);
}

bool InitializationCompleted()
{
    return Engine() == nullptr || Engine()->InitializationCompleted();
}

void LateInit()
{
    if (Engine() == nullptr)
        return;
    Engine()->LateInit();
    QV::IRoadSystem::InitDevResources();
}

void SetTerrain(Realm* realm)
{
    if (Engine() == nullptr)
        return;
    Engine()->CleanupFrames();
    std::unique_ptr<QV::Terrain> next;
    if (realm != nullptr && realm->GetTerrain() != nullptr)
        next = std::make_unique<QV::Terrain>(realm->GetTerrain());
    Engine()->SetTerrain(realm != nullptr ? realm->GetMap() : nullptr, next.get());
    ReplaceRenderTerrain(std::move(next));
}

void TriggerSceneBuilding()
{
    if (Engine() != nullptr)
        Engine()->TriggerSceneBuilding();
}

void DetachWorld()
{
    if (Engine() == nullptr)
        return;
    Engine()->CleanupFrames();
    Engine()->SetTerrain(nullptr, nullptr);
    ReplaceRenderTerrain(nullptr);
    QV::IRoadSystem::ClearDevResources();
}

void RenderLoadingScene()
{
    if (Engine() == nullptr)
        return;
    Engine()->ApplyVideoModeChange();
    if (!MayDraw() || !Engine()->IsRenderingPossible())
        return;
    ProcessSky();
    if (QV::g_pTextureManager != nullptr)
        QV::g_pTextureManager->Process();
    Engine()->BeginScenePreGame();
    Engine()->EndScenePreGame();
    Engine()->Flush();
}

void RenderScene(int gameTime)
{
    if (Engine() == nullptr)
        return;
    ProcessSky();
    if (QV::g_pTextureManager != nullptr)
        QV::g_pTextureManager->Process();
    Engine()->ApplyVideoModeChange();
    if (!MayDraw() || YOK::Terminal::IsIconic() || !Engine()->IsRenderingPossible())
        return;
    // One step each of a requested shader precompilation and billboard generation.
    Engine()->PrecompileShaders();
    Engine()->GenerateBillboards();
    // On the render thread this draws the frame built last.
    Engine()->ProcessSingleFrame(gameTime);
}

void WriteScreenshot(const char* file, unsigned long width, unsigned long height)
{
    if (Engine() != nullptr && file != nullptr)
        Engine()->WriteScreenshot(file, width, height);
}

bool ScreenshotWritten()
{
    return Engine() != nullptr && Engine()->ScreenshotWritten();
}

void ApplySettings()
{
    if (Engine() == nullptr)
        return;
    QV::RenderConfig::Reset();
    if (QV::g_pTextureManager != nullptr)
        QV::g_pTextureManager->Reset(false);
}

void BuildUI()
{
    // Without a renderer nothing draws the layer.
    if (Engine() != nullptr)
        QV::UIL::Build();
}

void GatherRenderData()
{
    QV::CodeRenderables::Update();
    QV::Particles::Manager::GatherRenderData();
}

void ProcessParticles()
{
    QV::ProcessParticles();
}

void Skinning()
{
    QV::GrannyAnimProcess();
}

void PostQuit()
{
    if (Engine() != nullptr)
        Engine()->PostQuitMessage();
    else
        YOK::Terminal::Shutdown();
}

bool BuildFrame(int sceneTime, bool countDown)
{
    if (Engine() == nullptr)
        return false;
    Engine()->SetSceneTime(sceneTime);
    // Frames are built over an attached world only.
    if (!Engine()->HasTerrain())
        return false;
    if (!Engine()->ProcessSingleFrame(0))
        return false;
    if (countDown)
        Engine()->DecrementWaitFrames();
    return true;
}

} // namespace Renderer

namespace
{
class CUpdateDistanceModifiers : public IMapEnum
{
  public:
    EEnumerationStatus Object(GameObject* obj) override
    {
        // An attached object gets its fade distances with its parent's.
        if (obj->GetParent() == nullptr)
            obj->GenerateFadeDistances();
        return esContinue;
    }
};
} // namespace

void UpdateDistanceModifiers()
{
    // One mark per call: a second changed modifier is handled by the next frame.
    if (!QV::RenderConfig::BillboardDistanceModifier.TakeChanged() && !QV::RenderConfig::DistanceModifier.TakeChanged())
        return;
    GameObjectLinks& links = GetGameObjectLinks();
    links.billboardDistanceModifier = float(QV::RenderConfig::BillboardDistanceModifier);
    links.distanceModifier = float(QV::RenderConfig::DistanceModifier);
    Realm* realm = g_pGameSession != nullptr ? g_pGameSession->GetRealm() : nullptr;
    IMap* map = realm != nullptr ? realm->GetMap() : nullptr;
    if (map == nullptr)
        return;
    const YOK::Point size = map->GetSize();
    map->BBInvalidatePoint(YOK::Point(0, 0, YOK::kUnsetZ));
    map->BBInvalidatePoint(YOK::Point(size.x - 1, size.y - 1, YOK::kUnsetZ));
    CUpdateDistanceModifiers update;
    map->Enum(&update);
    map->EnumDetached(&update);
    map->EnumOutsiders(&update);
}

} // namespace ZEK
