// The renderer terrain's object pass: the game objects standing on a scene's visible patches, the always
// renderable ones, those attached to the camera, the outsiders and the render objects registered on each
// patch, pushed through the engine's scene push.
#include "qvTerrain.h"

#include "qvGrassRenderer.h"

#include "hfoc.h"
#include "qvOcclusionList.h"
#include "qvTerrainVis.h"
#include "reRenderConfig.h"
#include "reRenderObj.h"
#include "reSceneDescr.h"
#include "World/zekGameObject.h"
#include "World/zekMap.h"
#include "World/zekTerrain.h"

#include <algorithm>
#include <cmath>
#include <cstdint>

namespace QV
{

ZEK::LuaInt Terrain::FadeCullRadius("const.FadeCullRadius", 90);
ZEK::LuaInt Terrain::RenderAlwaysRenderableObjects("qv.RenderAlwaysRenderableObjects", 1);
ZEK::LuaInt Terrain::EnableOC("qv.EnableOC", 1);
ZEK::LuaInt Terrain::ParallelOC("qv.ParallelOC", 1);
ZEK::LuaInt Terrain::PatchOC("qv.PatchOC", 1);

namespace
{

// Scripts may set these; the object pass keeps no occlusion debug lists of its own.
ZEK::LuaInt s_renderOCFreeze("qv.RenderOCFreeze", 0);
ZEK::LuaInt s_renderSurfOC("qv.RenderSurfOC", 0);
ZEK::LuaInt s_renderTestOC("qv.RenderTestOC", 0);
ZEK::LuaInt s_enableObjOC("qv.EnableObjOC", 1);
ZEK::LuaInt s_renderOC("qv.RenderOC", 0);
ZEK::LuaInt s_renderFirstN("qv.RenderFirstN", -1);

// Scratch lists of the pass: only one BuildRenderQueues runs at a time, and they keep their capacity.
std::vector<ZEK::GameObject*> s_objects;
std::vector<IRenderObj*> s_renderObjects;
OcclusionList s_occlusion;

// The horizon of the pass, made on first use and kept.
THorizon3* Horizon()
{
    static THorizon3* const horizon = H3_Create(H2_Create(2048));
    return horizon;
}

void Fade(const ZEK::GameObject* obj, int& start, int& end)
{
    const int field = obj->GetFadeWord();
    if (field == 0)
    {
        start = end = -1;
        return;
    }
    end = field / 64;
    start = end - field % 64;
}

} // namespace

void Terrain::BuildRenderQueues(TSceneDescr& descr, ITerrainPush& push, ZEK::IMap* map, uint32_t stamp,
                                float cosModifier)
{
    if (int(RenderConfig::MapObjects) == 0)
        return;
    push.SetFrustum(descr.cullFrustum);
    const D3DXVECTOR3 camera = descr.viewPos;
    const float m = cosModifier;
    const int R = FadeCullRadius.m_Value;
    // The scene's kind (1 reflection, 2 shadow) tells the push which pass it fills; the main scene's flags carry
    // the debug displays, the shadow map's scan and the depth pass.
    unsigned flags = descr.renderMode & 3u;
    if (flags == 0)
    {
        if (RenderConfig::ShowSurfaces || RenderConfig::ShowCollisions || RenderConfig::ShowBuildSurfaces ||
            RenderConfig::ShowBlockPass || RenderConfig::ShowSelectionCollisions || RenderConfig::RenderBSpheres ||
            RenderConfig::RenderOBBs)
            flags |= 4;
        if (RenderConfig::Shadowmap != 0)
            flags |= 8;
        if (RenderConfig::ZPass && RenderConfig::EnableZPass)
            flags |= 0x10;
    }
    // Horizon occlusion: objects are collected with the patches and visited near to far; a view steeper than
    // 45 degrees has no horizon and takes the plain path.
    const bool occlusion = EnableOC.m_Value != 0 && !descr.isReflection && !descr.isShadow &&
                           H3_BeginScene(Horizon(), &descr.camera.m_View.m[0][0],
                                         &descr.camera.m_Projection.m[0][0], ParallelOC.m_Value != 0);
    if (occlusion)
        s_occlusion.Clear();
    const unsigned required = ZEK::efVisible | (descr.isReflection ? ZEK::efVisibleInRefl : 0u);
    auto pushable = [required](const ZEK::GameObject* obj) {
        return (obj->GetGameFlags() & ZEK::gofWaitingGC) == 0 && (obj->GetEnumFlags() & required) == required;
    };
    auto pushDirect = [&](ZEK::GameObject* obj, unsigned pushFlags) {
        int start = -1, end = -1;
        Fade(obj, start, end);
        push.PushGameObject(obj, pushFlags, stamp, start, end, flags);
    };

    if (RenderAlwaysRenderableObjects.m_Value != 0)
    {
        s_objects.clear();
        ZEK::GameObject::GetAlwaysRenderableObjects(s_objects);
        for (ZEK::GameObject* obj : s_objects)
            if (obj != nullptr && pushable(obj))
                pushDirect(obj, 0);
    }
    s_objects.clear();
    ZEK::GameObject::GetAttachedToCamera(s_objects);
    for (ZEK::GameObject* obj : s_objects)
        if (obj != nullptr && pushable(obj))
            pushDirect(obj, 0x40);

    // The objects of one patch (or the outsiders, distance -1): skip rules and the fade-range cull.
    auto apply = [&](float patchDistance) {
        const int64_t camX = int64_t(camera.x * 100.0f), camY = int64_t(camera.y * 100.0f);
        for (ZEK::GameObject* obj : s_objects)
        {
            if (obj == nullptr || (obj->GetGameFlags() & (ZEK::gofAlwaysRenderable | ZEK::gofWaitingGC |
                                                          ZEK::gofAttachedToCamera)) != 0)
                continue;
            const int field = obj->GetFadeWord();
            if (field != 0 && field / 64 > 0)
            {
                const double L = double(m) * double(field / 64) * 100.0;
                const double dx = double(obj->GetPos().x - camX), dy = double(obj->GetPos().y - camY);
                if (L < double(patchDistance) * 100.0 || dx * dx / 100.0 >= L * L / 100.0 ||
                    (dx * dx + dy * dy) / 100.0 >= L * L / 100.0)
                    continue;
            }
            pushDirect(obj, 0);
        }
    };

    const int64_t camX = int64_t(camera.x * 100.0f + 0.1f), camY = int64_t(camera.y * 100.0f + 0.1f);
    const int64_t fcr = int64_t(m * float(R) * 100.0f);
    // Grass of the main scene: built near the camera, hidden beyond the fade range.
    const bool grass = m_grass && !descr.isReflection && !descr.isShadow && int(RenderConfig::RenderGrass) != 0 &&
                       int(RenderConfig::GrassDensity) >= 1;
    const double grassRange = double(int(RenderConfig::GrassFadeRangeMax));
    float cameraAbove = 0.0f;
    if (grass)
    {
        const int px = int(std::clamp(double(camera.x) * 100.0 + 0.1, 0.0, double(std::max(0, m_terrain->GetSizeX() - 1))));
        const int py = int(std::clamp(double(camera.y) * 100.0 + 0.1, 0.0, double(std::max(0, m_terrain->GetSizeY() - 1))));
        cameraAbove = camera.z - 0.01f * float(m_terrain->GetGroundHeight(YOK::Point(px, py)));
    }
    for (const VisPatch& entry : descr.visPatches)
    {
        const int size = std::max(1, entry.size);
        if (grass)
        {
            if (grassRange * grassRange > 0.001 && double(entry.distanceSq) > grassRange * grassRange)
                m_grass->CullFarSlots(entry.cellX, entry.cellY, size);
            else
            {
                const float d = std::sqrt(entry.distanceSq + cameraAbove * cameraAbove);
                for (int j = entry.cellY; j < entry.cellY + size; ++j)
                    for (int i = entry.cellX; i < entry.cellX + size; ++i)
                        m_grass->BuildSlot(i, j, d);
            }
        }
        const YOK::Box area(YOK::Point(entry.cellX * 3200, entry.cellY * 3200, int(entry.minHeight * 100.0f)),
                            YOK::Point((entry.cellX + size) * 3200, (entry.cellY + size) * 3200,
                                       int(entry.maxHeight * 100.0f)));
        unsigned all = required;
        const int64_t dx = camX < area.min.x ? area.min.x - camX : camX > area.max.x ? camX - area.max.x : 0;
        const int64_t dy = camY < area.min.y ? area.min.y - camY : camY > area.max.y ? camY - area.max.y : 0;
        if (dx * dx + dy * dy > fcr * fcr)
            all |= ZEK::efVisibleAfterFCR;
        s_objects.clear();
        if (map != nullptr)
        {
            ZEK::CMapAreaBox box(area);
            map->GetObjects(&box, s_objects, all, 0xFFFFFFFFu);
        }
        if (occlusion)
        {
            s_occlusion.CollectObjects(s_objects, std::sqrt(entry.distanceSq), m, camera);
            // The patch's edges occlude what lies beyond its farthest corner.
            if (PatchOC.m_Value != 0 && entry.distanceSq > 0.5f)
            {
                float farthest = 0.0f;
                for (const float cx : {float(area.min.x) * 0.01f, float(area.max.x) * 0.01f})
                    for (const float cy : {float(area.min.y) * 0.01f, float(area.max.y) * 0.01f})
                    {
                        const D3DXVECTOR3 d(cx - camera.x, cy - camera.y, entry.minHeight - camera.z);
                        farthest = std::max(farthest, std::sqrt(d.x * d.x + d.y * d.y + d.z * d.z));
                    }
                s_occlusion.AddPatch(&entry, farthest);
            }
        }
        else
            apply(std::sqrt(entry.distanceSq));
        if (int(RenderConfig::MapRenderObjects) != 0)
        {
            s_renderObjects = m_vis->GetPatchRenderObjects(entry.cellX, entry.cellY);
            for (IRenderObj* obj : s_renderObjects)
                if (obj != nullptr)
                {
                    obj->UpdateBSphere();
                    push.PushRenderObject(obj, obj->GetRenderFlags(), 0, obj->GetFinalOpacity(), flags);
                }
            s_renderObjects.clear();
        }
    }
    if (int(RenderConfig::Outsiders) != 0 && map != nullptr)
    {
        s_objects.clear();
        map->GetOutsiderObjects(s_objects, required, 0xFFFFFFFFu);
        if (occlusion)
            s_occlusion.CollectObjects(s_objects, -1.0f, m, camera);
        else
            apply(-1.0f);
    }
    if (occlusion)
    {
        s_occlusion.Run(Horizon(), camera, push, stamp, flags);
        s_occlusion.Clear();
    }
    s_objects.clear();
}

} // namespace QV
