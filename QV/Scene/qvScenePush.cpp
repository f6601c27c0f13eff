#include "qvScenePush.h"

#include "reShadowmap.h"

#include "qvArchitectMode.h"
#include "qvEntity.h"
#include "qvGameRenderObj.h"
#include "qvMesh.h"
#include "qvObjectOutline.h"
#include "qvTerrainVis.h"
#include "reEngine.h"
#include "reRenderObjGC.h"
#include "Particles/parManager.h"
#include "Particles/parRenderObj.h"
#include "qvPreciseSelection.h"
#include "reDelayedOps.h"
#include "reRenderDevice.h"
#include "reRenderQueue.h"
#include "reSceneDescr.h"

#include "luaBase.h"
#include "zekEntity.h"
#include "zekGameObject.h"

#include <algorithm>
#include <atomic>
#include <cmath>

namespace QV
{

namespace
{

constexpr uint32_t kNoFrustumTest = ZEK::gofAlwaysRenderable | ZEK::gofAttachedToCamera;
constexpr uint32_t kOwnSphere = ZEK::gofPosInterpolation | ZEK::gofOrientInterpolation;
constexpr uint32_t kNoCull = ZEK::gofAttachedToBone;

D3DXVECTOR3 VisualPos(const ZEK::GameObject* g)
{
    const YOK::Point p = g->GetVisualPos(g->GetTime(), false);
    return D3DXVECTOR3(float(p.x) * 0.01f, float(p.y) * 0.01f, float(p.z) * 0.01f);
}

} // namespace

float CalcOpacity(ZEK::GameObject* object, const D3DXVECTOR3& eye, float c, int fadeNear, int fadeFar)
{
    if (fadeFar <= 0)
        return float(object->GetVisualOpacity(object->GetTime())) / 100.0f;
    const YOK::Point p = object->GetVisualPos(object->GetTime(), false);
    const float dx = float(p.x) * 0.01f - eye.x;
    const float dy = float(p.y) * 0.01f - eye.y;
    const float d = std::sqrt(dx * dx + dy * dy);
    if (d >= c * float(fadeFar))
        return 0.0f;
    // Vegetation right at the eye goes see-through (35 % at the eye, full at 4 units) and keeps its shadow.
    float h = float(object->GetVisualOpacity(object->GetTime())) / 100.0f;
    if (object->m_vegetation != 0)
        if (IRenderObj* ro = object->GetRenderObj())
        {
            const float l = std::max(ro->GetCameraDistance(), 0.0f);
            if (l < 4.0f)
            {
                ro->SetNearFade(true);
                h *= l * 0.25f * 0.65f + 0.35f;
            }
        }
    if (d >= c * float(fadeNear))
        return h * std::max((c * float(fadeFar) - d) / (c * float(fadeFar) - c * float(fadeNear)), 0.0f);
    return h;
}

namespace
{
std::atomic<float> s_texturePriorityWidth{0.0f};
}

float CalcTexturePriority(float distance, float size, float windowWidth)
{
    return size / std::max(distance, 1.0f) * windowWidth;
}

float CalcTexturePriority(float distance, float size)
{
    return CalcTexturePriority(distance, size, s_texturePriorityWidth.load(std::memory_order_relaxed));
}

void SetTexturePriorityWidth(float windowWidth)
{
    s_texturePriorityWidth.store(windowWidth, std::memory_order_relaxed);
}

RenderObjGC* ScenePush::Collector() const
{
    return m_gc != nullptr ? m_gc : g_pRenderEngine != nullptr ? g_pRenderEngine->GetRenderObjGC() : nullptr;
}

void ScenePush::Discard(IRenderObj* object) const
{
    RenderObjGC* gc = Collector();
    if (gc != nullptr)
        gc->RegisterRenderObject(object);
    else
        delete object;
}

void ScenePush::PrecacheRenderObj(ZEK::GameObject* object)
{
    if (object == nullptr || object->GetRenderObj() != nullptr)
        return;
    // Particle systems are made on the render thread.
    if (object->GetVisualClass() == 1 && !IsRenderThread())
    {
        DelayPrecacheRenderObject(object);
        return;
    }
    GameRenderObj* created = CreateRenderObj(object);
    if (created != nullptr && object->SetRenderObj(created, nullptr) != nullptr)
        delete created;
}

void ScenePush::RecreateRenderObj(ZEK::GameObject* object)
{
    if (object == nullptr)
        return;
    if (IRenderObj* old = object->GetRenderObj())
    {
        object->SetRenderObj(nullptr, old);
        if (auto* gro = dynamic_cast<GameRenderObj*>(old))
            gro->ForgetGameObject();
        Discard(old);
    }
    PrecacheRenderObj(object);
}

void ScenePush::KeepRenderObject(ZEK::GameObject* object, bool shutdownParticles, bool delay)
{
    if (object == nullptr || m_vis == nullptr)
        return;
    IRenderObj* current = object->GetRenderObj();
    auto* gro = dynamic_cast<GameRenderObj*>(current);
    if (current == nullptr && IsRenderThread())
        gro = CreateRenderObj(object);
    if (gro == nullptr)
        return;
    IRenderObj* inner = gro->GetInner();
    if (inner == nullptr)
    {
        if (current == nullptr)
            gro->ForgetGameObject(); // made here for nothing: the collector takes it
        return;
    }
    if (shutdownParticles)
        if (auto* par = dynamic_cast<ParRenderObj*>(inner))
            par->Shutdown(false);
    // The inner object stays where the object stood, in the terrain's scene graph.
    const YOK::Point& at = object->GetPos();
    if (delay)
    {
        m_vis->AddToSceneGraph(inner, float(at.x) * 0.01f, float(at.y) * 0.01f);
        DelayKeepRenderObj(object);
        return;
    }
    RenderObjGC* gc = Collector();
    inner->SetLastUseFrame(gro->GetLastUseFrame());
    if (gc != nullptr && inner->GetSceneGraphIndex() == 0xFFFFFFFFu)
        m_vis->AddToSceneGraph(inner, float(at.x) * 0.01f, float(at.y) * 0.01f);
    gro->ClearRenderObj();
    inner->SetRenderObjCallback(nullptr);
    if (gc != nullptr)
        gc->RegisterRenderObject(inner); // drawn from the scene graph until unused for a few frames
    else
    {
        m_vis->RemoveFromSceneGraph(inner);
        delete inner;
    }
    object->SetRenderObj(nullptr, gro);
    gro->ForgetGameObject();
    // Game render objects join the engine's collector when made; one made beside it joins now.
    if (gc == nullptr)
        delete gro;
    else if (g_pRenderEngine == nullptr || g_pRenderEngine->GetRenderObjGC() != gc)
        gc->RegisterGameRenderObj(gro);
}

void KeepRenderObject(ZEK::GameObject* object, bool shutdownParticles, bool delay)
{
    if (g_pRenderEngine != nullptr && g_pRenderEngine->GetScenePush() != nullptr)
        g_pRenderEngine->GetScenePush()->KeepRenderObject(object, shutdownParticles, delay);
}

namespace
{
template <class F> int MeshCount(ScenePush& push, ZEK::GameObject* object, F&& count)
{
    push.PrecacheRenderObj(object);
    ZEK::Entity* e = object->GetEntity();
    if (e == nullptr)
        return 0;
    if (IRenderObj* ro = object->GetRenderObj())
        return count(ro);
    auto* data = static_cast<StateRenderData*>(
        e->IsStateValid(object->GetState()) ? e->GetStateRenderData(object->GetState(), true) : nullptr);
    IMesh* mesh = data != nullptr ? data->GetMesh(0) : nullptr;
    return mesh != nullptr ? count(mesh) : 0;
}
struct Vertices
{
    int operator()(IRenderObj* ro) const { return int(ro->GetNumVertices()); }
    int operator()(IMesh* m) const { return m->GetNumVertices(); }
};
struct Tris
{
    int operator()(IRenderObj* ro) const { return int(ro->GetNumFaces()); }
    int operator()(IMesh* m) const { return m->GetNumTris(); }
};
} // namespace

int ScenePush::GetObjectNumVertices(ZEK::GameObject* object)
{
    return object != nullptr ? MeshCount(*this, object, Vertices{}) : 0;
}

int ScenePush::GetObjectNumTris(ZEK::GameObject* object)
{
    return object != nullptr ? MeshCount(*this, object, Tris{}) : 0;
}

void ScenePush::Begin(TSceneDescr& scene, uint32_t frameMark, float cosModifier)
{
    m_scene = &scene;
    m_frustum = scene.cullFrustum;
    m_frameMark = frameMark;
    m_cosModifier = cosModifier;
    m_queuedPrecaches = 0;
    GameRenderObj::SetBuildView(scene.viewPos, scene.frameNum);
    GameRenderObj::SetBuildCamera(&scene.camera);
}

GameRenderObj* ScenePush::CreateRenderObj(ZEK::GameObject* object)
{
    if (m_createGate && !m_createGate())
        return nullptr;
    const D3DXVECTOR3 pos = VisualPos(object);
    BSphere sphere{pos, 0.0f};
    bool test = true;
    switch (object->GetVisualClass())
    {
    case 0:
        if (object->GetEntity() == nullptr)
            return nullptr;
        // Kept in game units like the engine always did: a generous sphere.
        sphere.radius = float(object->GetEntity()->GetRadius() * object->GetWorldScale() / 100);
        break;
    case 1:
    case 3:
        sphere.radius = 30.0f;
        break;
    case 4:
    case 5:
        test = false;
        break;
    default:
        return nullptr;
    }
    if (test && !object->IsNoCull() && !(object->GetGameFlags() & kNoFrustumTest) &&
        m_frustum.CompactTest(sphere) == Frustum::kOutside)
        return nullptr;
    if (object->GetVisualClass() == 1)
    {
        // A particle system of a known name, made while no particle system updates.
        const YOK::StrID name = object->GetParSystem();
        if (name.c_str() == nullptr || name.c_str()[0] == 0 || !Particles::Manager::DoExist(name))
            return nullptr;
        YOK::CCriticalSectionGuard guard(g_csParticlesUpdate);
        return new GameRenderObj(object, object->GetTime());
    }
    return new GameRenderObj(object, object->GetTime());
}

void ScenePush::PushGameObject(ZEK::GameObject* object, unsigned pushFlags, uint32_t frameMark, int fadeNear,
                               int fadeFar, unsigned passFlags)
{
    PushGame(object, pushFlags, frameMark, fadeNear, fadeFar, passFlags);
}

void ScenePush::PushRenderObject(IRenderObj* object, unsigned gameFlags, int, float, unsigned passFlags)
{
    PushRender(object, gameFlags, 0, passFlags);
}

bool ScenePush::PushGame(ZEK::GameObject* object, unsigned pushFlags, uint32_t frameMark, int fadeNear, int fadeFar,
                         unsigned passFlags)
{
    if (object == nullptr || m_scene == nullptr || object->m_render == 0)
        return false;
    // The architect view shows no vegetation, small rocks, units or vehicles.
    if (m_scene->camera.m_bOrthographic && (object->m_vegetation != 0 || object->m_unit != 0))
        return false;
    if (object->m_pushMark == frameMark)
        return false;
    object->m_pushMark = frameMark;

    const float opacity = CalcOpacity(object, m_scene->viewPos, m_cosModifier, fadeNear, fadeFar);
    ZEK::Entity* entity = object->GetEntity();
    const uint32_t flags = object->GetGameFlags();
    IRenderObj* ro = object->GetRenderObj();
    if (!(pushFlags & PushCulled) && entity != nullptr)
    {
        if (ro != nullptr && !(flags & kOwnSphere))
        {
            if (m_frustum.CompactTest(ro->GetWorldBSphere()) == Frustum::kOutside)
                return false;
            pushFlags |= PushCulled;
        }
        else if (object->GetVisualClass() == 0)
        {
            // A placed object of known height is tested where it stands, at its own size; others at their
            // visual position and world scale, unless they hang on a bone.
            const YOK::Point& at = object->GetPos();
            BSphere sphere{};
            bool test = true;
            if (object->GetParent() == nullptr && !(flags & kOwnSphere) && at.HasZ())
                sphere = BSphere{D3DXVECTOR3(float(at.x) * 0.01f, float(at.y) * 0.01f, float(at.z) * 0.01f),
                                 float(entity->GetRadius() * object->GetScale() / 100) * 0.01f};
            else if (!(flags & kNoCull))
                sphere = BSphere{VisualPos(object), float(entity->GetRadius() * object->GetWorldScale() / 100) * 0.01f};
            else
                test = false;
            if (test && m_frustum.CompactTest(sphere) == Frustum::kOutside)
                return false;
        }
    }
    if ((passFlags & PassKindMask) == PassReflection)
    {
        const YOK::Point at = object->GetVisualPos(object->GetTime(), false);
        const bool water = m_waterTest ? m_waterTest(at) : m_vis == nullptr || m_vis->TestPointForWater(at, 3);
        if (!water)
            return false;
    }

    if (ZEK::GameObject* parent = object->GetParent())
    {
        const int v = parent->GetFadeWord();
        const int pn = v != 0 ? v / 64 - v % 64 : -1;
        const int pf = v != 0 ? v / 64 : -1;
        PushGame(parent, (flags & kNoCull) ? PushCulled : 0u, frameMark, pn, pf, passFlags);
    }

    if (ro != nullptr)
        ro->UpdateLOD();
    ro = object->GetRenderObj();
    if (ro == nullptr)
    {
        if (entity == nullptr || !Entity::IsStatePrecached(entity, object->GetState()) ||
            (object->GetVisualClass() == 1 && !IsRenderThread()))
        {
            // Made on the render thread with its state's meshes; drawn from a later build on.
            ++m_queuedPrecaches;
            DelayPrecacheRenderObject(object);
            return false;
        }
        GameRenderObj* created = CreateRenderObj(object);
        if (created == nullptr)
            return false;
        if (object->SetRenderObj(created, nullptr) != nullptr)
        {
            delete created;
            return false;
        }
        ro = created;
    }

    if (object->GetVisualClass() != 3)
    {
        // The frame's clock moves the object's animations and its interpolated position: the engine's animation
        // time for real-time animated objects, else its scene time; without an engine, the object's own clock.
        if (auto* gro = dynamic_cast<GameRenderObj*>(ro))
        {
            int time = object->GetTime();
            if (g_pRenderEngine != nullptr)
                time = (flags & ZEK::gofRealTimeAnim) != 0 ? g_pRenderEngine->GetAnimTime()
                                                                       : g_pRenderEngine->GetSceneTime();
            gro->SetAnimTime(time);
            gro->UpdateFrame(false);
        }
        else
            ro->UpdateFrame(false);
        // Outlines go into the frame's debug lists once, with the main pass.
        if ((passFlags & PassKindMask) == 0)
            RenderBoundingBox(*object, *ro, m_scene->camera);
        if (flags & 0x80)
            pushFlags |= 2;
        if (object->IsNoCull())
            pushFlags |= PushCulled;
        ro->SetOpacity((object->GetEnumFlags() & ZEK::efDontMakeTransparent) ? 1.0f : opacity);
        if (!PushRender(ro, flags, pushFlags, passFlags))
            return false;
    }
    ro->SetLastUseFrame(m_scene->frameNum);
    return true;
}

namespace
{
// The stencil byte an object draws with in architect mode: bit 0 marks it (255, no slot, becomes 1), rocks
// and cliffs stay unmarked (2 when they hold no slot). Pick slots keep their bits 1-7, and marking twice
// changes nothing, as the byte is kept across builds.
uint8_t ArchitectStencil(uint8_t value, bool rock)
{
    if (rock)
        return value == PreciseSelection::kNoSlot ? 2 : uint8_t(value & ~1u);
    return value == PreciseSelection::kNoSlot ? 1 : uint8_t(value | 1u);
}

// A candidate of the pending touch gets its pick slot in the stencil byte its inner object draws with; bit 0
// carries the architect-mode mark.
void AllocPickStencil(GameRenderObj& object)
{
    IRenderObj* inner = object.GetInner();
    std::atomic<uint8_t>* storage = inner != nullptr ? inner->GetStencilStorage() : nullptr;
    if (storage == nullptr)
        return;
    // The render thread reads the byte while this frame is built: work on a copy and store it once.
    uint8_t stencil = storage->load(std::memory_order_relaxed);
    ZEK::GameObject* game = object.GetGameObject();
    PreciseSelection::AllocObjectStencil(game, &object.GetWorldBSphere(), reinterpret_cast<char*>(&stencil));
    if (s_VodirIsArchitectMode)
        stencil = ArchitectStencil(stencil, game != nullptr && game->m_rock != 0);
    else if (stencil != PreciseSelection::kNoSlot)
        stencil &= uint8_t(~1u); // a kept slot loses the mark when architect mode ends
    storage->store(stencil, std::memory_order_relaxed);
}
} // namespace

bool ScenePush::PushRender(IRenderObj* object, unsigned gameFlags, unsigned pushFlags, unsigned passFlags)
{
    if (object == nullptr || m_scene == nullptr)
        return false;
    if ((object->GetRenderFlags() & RF_INVISIBLE) || object->GetPushMark() == m_frameMark)
        return false;
    object->SetPushMark(m_frameMark);
    if (!(pushFlags & PushCulled) && m_frustum.CompactTest(object->GetWorldBSphere()) == Frustum::kOutside)
        return false;
    const float final = object->GetFinalOpacity();
    if (final == 0.0f)
        return false;
    unsigned flags = (pushFlags & ~PushCulled) | ((gameFlags & 0x800000) ? 0x4000u : 0u) |
                     (object->GetRenderFlags() & ~0x4007u) | ((gameFlags & 0x80000000u) ? 0x40000u : 0u) |
                     (gameFlags & 0x80000u);
    const float distance = object->GetCameraDistance();
    if (distance < m_shadowRange)
    {
        if (final > 0.6f || object->GetNearFade())
            flags |= RF_SHADOW_CASTER;
        // Meshes near enough feed the shadow map's fit; far ones weigh more in its coefficient.
        if ((passFlags & PassScanShadow) && (flags & RF_MESH))
        {
            const float ratio = m_shadowRange > 0.0f ? distance / m_shadowRange : 0.0f;
            object->SetShadowCoef(ratio * ratio);
            if (m_shadowmap != nullptr)
                m_shadowmap->ScanObject(object);
        }
    }
    object->SetNearFade(false);
    const unsigned kind = passFlags & PassKindMask;
    if (kind == 0)
    {
        if (distance > m_normalMapRange)
            flags |= RF_BEYOND_NORMALMAP;
        else
            flags &= ~RF_BEYOND_NORMALMAP;
    }
    object->SetRenderFlags(flags);
    if (kind == PassShadow && (!(flags & RF_SHADOW_CASTER) || object->HasNoShadow()))
        return false;
    if (kind == 0 && object->GetClassID() == GameRenderObj::kClassID)
        AllocPickStencil(*static_cast<GameRenderObj*>(object));
    if (m_scene->queue == nullptr)
        return false;
    const size_t before = m_scene->queue->GetNumObjects();
    const size_t particlesBefore = PartQueue::s_queue.size();
    object->PushRenderOps(*m_scene->queue);
    if ((passFlags & PassZFill) && final == 1.0f && !object->IsSorted() && m_scene->zpassQueue != nullptr)
        object->PushRenderOps(*m_scene->zpassQueue);
    // A particle system hands its operations to the queue when the frame's particles are built: it is in use
    // all the same, or the collector would delete it while a frame still draws them.
    if (m_scene->queue->GetNumObjects() == before && PartQueue::s_queue.size() == particlesBefore)
        return false;
    object->UpdateOpacity();
    object->SetLastUseFrame(m_scene->frameNum);
    return true;
}

} // namespace QV
