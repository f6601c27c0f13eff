#include "zekAppRenderer.h"

#include "Particles/parManager.h"
#include "Particles/parRenderer.h"
#include "qvGrannyRenderObj_AnimEx.h"
#include "qvTerrain.h"
#include "qvUIL.h"
#include "reEngine.h"
#include "reFrame.h"
#include "reRenderConfig.h"
#include "reShaderCache.h"
#include "reTextureManager.h"
#include "zekGame.h"
#include "zekGameObject.h"
#include "zekGameSession.h"
#include "zekMap.h"
#include "zekRealm.h"

#include <memory>

namespace ZEK
{

namespace Renderer
{

namespace
{
QV::Engine* Engine()
{
    return QV::g_pRenderEngine;
}
} // namespace

bool Exists()
{
    return Engine() != nullptr;
}

unsigned NumFrames()
{
    return Engine() != nullptr ? Engine()->GetNumFrames() : 0;
}

bool Paused()
{
    return Engine() != nullptr && int(QV::RenderConfig::PauseRQ.m_Value) != 0 && Engine()->IsFrozenFrameBuilt();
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
    if (Engine() != nullptr)
        Engine()->LateInit();
}

// The renderer's side of the current realm's terrain; replaced with the realm.
std::unique_ptr<QV::Terrain> s_renderTerrain;

void SetTerrain(Realm* realm)
{
    if (Engine() == nullptr)
        return;
    Engine()->CleanupFrames();
    std::unique_ptr<QV::Terrain> next;
    if (realm != nullptr && realm->GetTerrain() != nullptr)
        next = std::make_unique<QV::Terrain>(realm->GetTerrain());
    Engine()->SetTerrain(realm != nullptr ? realm->GetMap() : nullptr, next.get());
    s_renderTerrain = std::move(next);
}

void TriggerSceneBuilding()
{
    if (Engine() != nullptr)
        Engine()->TriggerSceneBuilding();
}

void RenderLoadingScene()
{
    if (Engine() == nullptr)
        return;
    Engine()->ApplyVideoModeChange();
    if (!Engine()->IsRenderingPossible())
        return;
    if (QV::g_pTextureManager != nullptr)
        QV::g_pTextureManager->Process();
}

void RenderScene(int gameTime)
{
    if (Engine() == nullptr)
        return;
    if (QV::g_pTextureManager != nullptr)
        QV::g_pTextureManager->Process();
    Engine()->ApplyVideoModeChange();
    if (!Engine()->IsRenderingPossible())
        return;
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
    if (Engine() != nullptr)
        QV::RenderConfig::Reset();
}

void BuildUI()
{
    // Without a renderer nothing draws the layer.
    if (Engine() != nullptr)
        QV::UIL::Build();
}

void GatherRenderData()
{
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

bool BuildFrame(int sceneTime, bool countDown)
{
    if (Engine() == nullptr)
        return false;
    Engine()->SetSceneTime(sceneTime);
    if (Engine()->HasTerrain())
    {
        Engine()->ProcessSingleFrame(0);
        if (countDown)
            Engine()->DecrementWaitFrames();
    }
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
    // The settings are percentages; the objects take factors.
    links.billboardDistanceModifier = float(QV::RenderConfig::BillboardDistanceModifier) / 100.0f;
    links.distanceModifier = float(QV::RenderConfig::DistanceModifier) / 100.0f;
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
