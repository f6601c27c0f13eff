/*
 * Gives each road piece a render object that shares process-wide device resources: one vertex
 * declaration, one index buffer for segments and one for crossroads, and a pool of vertex buffers
 * with a free list of indices. CreateRenderObj takes a buffer from the pool, and Recreate fills it
 * through BuildRoadMesh. On the render thread Recreate locks the buffer directly; on other threads
 * it hands a filled copy to DelayLock. UpdateFrame rebuilds a piece when its segment is flagged as
 * changed, and the destructor returns its buffer to the pool.
 */
#include "qvRoadRenderObj.h"

#include <d3d9.h>

#include "qvEntity.h"
#include "qvRoadSystem.h"
#include "reDelayedOps.h"
#include "reEngineLink.h"
#include "reIndexBuffer.h"
#include "reLogCategories.h"
#include "reRenderDevice.h"
#include "reRenderQueue.h"
#include "reShader.h"
#include "reVertexBuffer.h"
#include "zekClassManager.h"
#include "zekEntity.h"
#include "zekEntityManager.h"
#include "zekGameObject.h"
#include "zekStaticClass.h"

#include <cstring>
#include <memory>
#include <vector>

namespace QV
{

// When 0, PushRenderOps queues no road.
ZEK::LuaInt g_nRenderRoads("qv.RenderRoads", 1);
// Cap on pool size, and the number of buffers made up front when the device resources are set up.
ZEK::LuaInt g_nMaxRoadElements("qv.MaxRoadElements", 500);
ZEK::LuaInt g_nRenderRoadSeg("qv.RenderRoadSeg", -1);

namespace
{

// valid is cleared when any shared resource fails. free holds pool indices ready for reuse, taken
// last-in, first-out. material is the road material for pass 1.
struct Resources
{
    IDirect3DVertexDeclaration9* decl = nullptr;
    IndexBuffer roadIB;
    IndexBuffer crossIB;
    std::vector<std::unique_ptr<VertexBuffer>> vbs;
    std::vector<int32_t> free;
    bool valid = false;
    Material* material = nullptr;
};

Resources& Res()
{
    static Resources r;
    return r;
}

template <class Fill>
bool FillIB(IndexBuffer& ib, unsigned count, Fill fill, const char* createError)
{
    // A failure to create or to lock is logged and returns false; a buffer that fails to lock
    // stays created.
    if (!GetEngineLink().CreateIndexBuffer(ib, count, 0, D3DPOOL_MANAGED, __FILE__, __LINE__))
    {
        QV_ERROR(DbgCat_QV, "%s", createError);
        return false;
    }
    auto* p = static_cast<uint16_t*>(ib.Lock(0, count, LockNoOverwrite));
    if (p == nullptr)
    {
        QV_ERROR(DbgCat_QV, "Road System: unable to lock index buffer");
        return false;
    }
    fill(p);
    ib.Unlock();
    return true;
}

// The material of an entity state of "RoadSpline" (LOD row 0, column 0); null without one.
Material* RoadSplineMaterial(int state)
{
    // Returns null for a missing entity, a negative or invalid state, or an empty material name.
    ZEK::Entity* entity = ZEK::EntityManager::GetEntity(YOK::StrID("RoadSpline"));
    if (entity == nullptr || state < 0 || !entity->IsStateValid(state))
        return nullptr;
    const char* name = entity->GetStateMaterialName(state, 0, 0);
    return name != nullptr && name[0] != '\0' ? Entity::Resources().GetMaterial(name) : nullptr;
}

// Ensures the transition state and its shader define are resolved only once, until ResetForTesting
// clears it.
bool g_transitionResolved = false;

} // namespace

// Device resources

void IRoadSystem::InitDevResources()
{
    Resources& r = Res();
    // Starts valid and is cleared on each failure, but the pool is still filled after an index
    // buffer failure.
    r.valid = true;
    IDirect3DDevice9* device = RenderDevice::GetInterface();
    const D3DVERTEXELEMENT9 elements[] = {
        {0, 0, D3DDECLTYPE_FLOAT3, D3DDECLMETHOD_DEFAULT, D3DDECLUSAGE_POSITION, 0},
        {0, 12, D3DDECLTYPE_SHORT2, D3DDECLMETHOD_DEFAULT, D3DDECLUSAGE_TEXCOORD, 0},
        {0, 16, D3DDECLTYPE_D3DCOLOR, D3DDECLMETHOD_DEFAULT, D3DDECLUSAGE_COLOR, 0},
        {0, 20, D3DDECLTYPE_D3DCOLOR, D3DDECLMETHOD_DEFAULT, D3DDECLUSAGE_COLOR, 1},
        D3DDECL_END()};
    // An existing declaration is kept, so a repeated call does not create a second one.
    if (r.decl == nullptr && (device == nullptr || device->CreateVertexDeclaration(elements, &r.decl) < 0))
    {
        QV_ERROR(DbgCat_QV, "Road System: unable to create vertex declaration");
        r.valid = false;
        return;
    }
    if (!FillIB(r.roadIB, kRoadIndices, FillRoadIndices, "Road System: unable to create index buffer") ||
        !FillIB(r.crossIB, kCrossIndices, FillCrossIndices, "Road System: unable to create crossroad index buffer"))
        r.valid = false;
    // Creates up to n buffers, then returns them all to the free list, so later allocations reuse
    // them instead of creating new ones.
    const int n = std::max(0, int(g_nMaxRoadElements));
    r.vbs.reserve(size_t(n));
    for (int j = 0; j < n; ++j)
        RoadDevResources::AllocateVB();
    for (int j = 0; j < n; ++j)
        RoadDevResources::ReleaseVB(j);
    // Transition pieces draw with their own variant of the road shader.
    if (!g_transitionResolved)
    {
        // Marks the transition lookup done even when the state does not exist.
        g_transitionResolved = true;
        const int transition = ZEK::EntityManager::GetEntityStateIdx(YOK::StrID("transition"));
        SetRoadTransitionState(transition);
        if (transition != -1)
            if (Material* m = RoadSplineMaterial(transition))
                m->def.defines = YOK::StrID("|TRANSITION");
    }
}

Material* RoadDevResources::GetRoadMaterial() { return Res().material; }

void RoadDevResources::ResetForTesting()
{
    // Clears the pool's material too, so the next render object looks it up again.
    g_transitionResolved = false;
    Res().material = nullptr;
    SetRoadTransitionState(-1);
}

void IRoadSystem::ClearDevResources()
{
    // The shared material pointer survives; only device objects, the pool and the free list are
    // dropped.
    Resources& r = Res();
    r.roadIB.Free();
    r.crossIB.Free();
    for (auto& vb : r.vbs)
        vb->Free();
    r.vbs.clear();
    r.free.clear();
    if (r.decl != nullptr)
    {
        r.decl->Release();
        r.decl = nullptr;
    }
    r.valid = false;
}

bool RoadDevResources::IsValid() { return Res().valid; }

int RoadDevResources::AllocateVB()
{
    Resources& r = Res();
    if (!r.free.empty())
    {
        // Reuses the most recently released index first.
        const int index = r.free.back();
        r.free.pop_back();
        return index;
    }
    // Returns -1 once the pool reaches the cap or creation fails; each new buffer holds 60
    // vertices, enough for either mesh.
    if (int(r.vbs.size()) >= int(g_nMaxRoadElements))
        return -1;
    auto vb = std::make_unique<VertexBuffer>("RoadSystem");
    if (!GetEngineLink().CreateVertexBuffer(*vb, kRoadVertices, int(sizeof(RoadVertex)), 0, D3DPOOL_MANAGED, __FILE__,
                                            __LINE__))
    {
        QV_ERROR(DbgCat_QV, "Road System: unable to allocate %d-th vertex buffer for road segment", int(r.vbs.size()));
        return -1;
    }
    vb->SetDebugName("RoadSystem");
    r.vbs.push_back(std::move(vb));
    return int(r.vbs.size()) - 1;
}

void RoadDevResources::ReleaseVB(int index)
{
    // Pool sizes only ever grow while the device lives; stale indices after a clear are dropped.
    if (index >= 0 && index < int(Res().vbs.size()))
        Res().free.push_back(index);
}

VertexBuffer* RoadDevResources::GetVB(int index)
{
    Resources& r = Res();
    return index >= 0 && index < int(r.vbs.size()) ? r.vbs[size_t(index)].get() : nullptr;
}

size_t RoadDevResources::GetPoolSize() { return Res().vbs.size(); }
size_t RoadDevResources::GetFreeCount() { return Res().free.size(); }
IndexBuffer* RoadDevResources::GetRoadIB() { return &Res().roadIB; }
IndexBuffer* RoadDevResources::GetCrossIB() { return &Res().crossIB; }

// Road system's render side

RoadRenderObj* RoadSystem::CreateRenderObj(ZEK::GameObject* game)
{
    // Returns null when the device resources are invalid, the object is not a known segment or the
    // pool is exhausted.
    if (!Res().valid || game == nullptr)
        return nullptr;
    RoadRenderObj* obj = nullptr;
    {
        YOK::CCriticalSectionGuard guard(RoadsLock());
        if (Seg(game) == nullptr)
            return nullptr;
        const int vb = RoadDevResources::AllocateVB();
        if (vb < 0)
            return nullptr;
        // The game object's first user slot holds the segment index.
        obj = new RoadRenderObj(this, int(game->GetUserEx(0)), vb);
    }
    // Called after the guard is released; Recreate takes the road lock itself.
    obj->Recreate();
    return obj;
}

void RoadSystem::OnRenderBegin()
{
    // Publishes each built piece's latest visual position for the frame about to render.
    for (RoadSeg_t& s : m_segments)
        if (s.renderObj != nullptr)
            s.renderObj->CopyRenderPos();
}

// RoadRenderObj

RoadRenderObj::RoadRenderObj(RoadSystem* system, int segment, int vb)
    : m_pSystem(system), m_Segment(segment), m_VB(vb)
{
    // Registers itself on the segment, which the destructor undoes only if it is still the
    // registered object.
    RoadSeg_t& s = m_pSystem->Segments()[size_t(segment)];
    s.renderObj = this;
    ZEK::GameObject* g = s.game;
    unsigned long key = 0;
    // Sort key sums: RoadBase kind +10, non-permanent +2, crossroad +1; for example, a
    // non-permanent RoadBase crossroad gets 13.
    if (g != nullptr && g->GetClass() != nullptr &&
        ZEK::ClassManager::IsKindOf(g->GetClass()->m_ClassName, YOK::StrID("RoadBase")))
        key += 10;
    if (g != nullptr && (g->GetGameFlags() & ZEK::gofPermanent) == 0)
        key += 2;
    if (s.IsCrossroad())
        key += 1;
    m_SortKey = key;
    // The first object created fetches the shared material from the idle state.
    if (Res().material == nullptr)
        Res().material = RoadSplineMaterial(ZEK::EntityManager::GetIdleState());
}

RoadRenderObj::~RoadRenderObj()
{
    YOK::CCriticalSectionGuard guard(RoadsLock());
    std::vector<RoadSeg_t>& segs = m_pSystem->Segments();
    if (m_Segment >= 0 && m_Segment < int(segs.size()) && segs[size_t(m_Segment)].renderObj == this)
        segs[size_t(m_Segment)].renderObj = nullptr;
    // The buffer returns to the pool even when the segment no longer points here.
    RoadDevResources::ReleaseVB(m_VB);
}

void RoadRenderObj::CopyRenderPos() { std::memcpy(m_RenderPos, m_VisualPos, sizeof(m_RenderPos)); }

void RoadRenderObj::Recreate()
{
    std::vector<RoadSeg_t>& segs = m_pSystem->Segments();
    if (m_Segment < 0 || m_Segment >= int(segs.size()))
        return;
    ZEK::GameObject* g = segs[size_t(m_Segment)].game;
    // Skips the rebuild when the game object's slot no longer names this segment.
    if (g == nullptr || g->GetUserEx(0) != m_Segment)
        return;
    const YOK::Point vp = g->GetVisualPos(g->GetTime(), false);
    m_VisualPos[0] = float(vp.x) * 0.01f;
    m_VisualPos[1] = float(vp.y) * 0.01f;
    m_VisualPos[2] = vp.HasZ() ? float(vp.z) * 0.01f : 0.0f;

    YOK::CCriticalSectionGuard guard(RoadsLock());
    RoadSeg_t& s = segs[size_t(m_Segment)];
    // Crossroads always sit at height 0 in the stored position.
    if (s.IsCrossroad())
        m_VisualPos[2] = 0.0f;
    VertexBuffer* vb = RoadDevResources::GetVB(m_VB);
    if (vb == nullptr)
        return;
    const bool renderThread = IsRenderThread();
    RoadVertex* target = nullptr;
    std::unique_ptr<uint8_t[]> block;
    if (renderThread)
    {
        target = static_cast<RoadVertex*>(vb->Lock(0, kRoadVertices, LockNoOverwrite));
        // Nothing is written through a failed lock; flag 8 stays so the next frame retries.
        if (target == nullptr)
            return;
    }
    else
    {
        // Off the render thread the mesh is built in a zeroed heap block, whose ownership passes
        // to DelayLock only when the call succeeds.
        block.reset(new uint8_t[kRoadVertices * sizeof(RoadVertex)]());
        target = reinterpret_cast<RoadVertex*>(block.get());
    }
    float radius = 0.0f;
    AABB box = m_BBox;
    BuildRoadMesh(*m_pSystem, m_Segment, target, box, radius);
    if (renderThread)
        vb->Unlock();
    else if (!DelayLock(vb, 0, kRoadVertices, LockNoOverwrite, block.get(), DelayLockGive, false))
        return;
    else
        block.release();
    // A crossroad build yields an empty box, so the previous box is kept.
    if (!s.IsCrossroad())
        m_BBox = box;
    // Vertices are already in world space, so the sphere is centred at the origin.
    m_BSphere.center = D3DXVECTOR3(0.0f, 0.0f, 0.0f);
    m_BSphere.radius = radius;
    s.flags &= ~uint32_t(rsfGeometryChanged);
    // The first successful build copies the position at once, so the piece can draw before the
    // next OnRenderBegin.
    if (!m_Built)
    {
        m_Built = true;
        CopyRenderPos();
    }
}

void RoadRenderObj::SetMaterial(Material*& material)
{
    SetRopMaterial(material, this, material);
    // Mirrors material flag 0x400 into render flag 0x10, and clears it for a null material.
    if (material != nullptr && (material->renderFlags & 0x400) != 0)
        IRenderObj::m_RenderFlags |= 0x10;
    else
        IRenderObj::m_RenderFlags &= ~0x10u;
}

void RoadRenderObj::PushRenderOps(IRenderQueue& queue)
{
    // Unbuilt pieces stay out of the queue, since their vertex buffer was never filled.
    if (int(g_nRenderRoads) != 0 && m_Built)
        queue.Push(this, false);
}

void RoadRenderObj::UpdateFrame(bool)
{
    // Skipped while the road system is locked; the changed flag stays set for a later frame.
    if (m_pSystem->IsLocked())
        return;
    std::vector<RoadSeg_t>& segs = m_pSystem->Segments();
    if (m_Segment >= 0 && m_Segment < int(segs.size()) && (segs[size_t(m_Segment)].flags & rsfGeometryChanged) != 0)
        Recreate();
}

void RoadRenderObj::SetupShaderParams(Shader* shader, RenderMode mode, int pass)
{
    if (shader == nullptr)
        return;
    // Identity, because BuildRoadMesh writes world-space positions.
    const D3DXMATRIX world(1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1);
    // Pass 1 uses the shared road material when one was found.
    Material* m = pass == 1 && Res().material != nullptr ? Res().material : IRenderOp::GetMaterial();
    shader->SetupParams(world, 1.0f, m, m_Vars, m_VarCount, IRenderObj::GetRenderFlags(), mode);
}

void RoadRenderObj::GetGeometryInfo(unsigned& vertices, IndexBuffer*& indexBuffer, unsigned& startIndex,
                                    unsigned& indices, D3DPRIMITIVETYPE& type)
{
    const std::vector<RoadSeg_t>& segs = m_pSystem->Segments();
    // An out-of-range segment draws as a 60-vertex segment.
    const bool cross = m_Segment >= 0 && m_Segment < int(segs.size()) && segs[size_t(m_Segment)].IsCrossroad();
    vertices = cross ? kCrossVertices : kRoadVertices;
    indexBuffer = cross ? &Res().crossIB : &Res().roadIB;
    startIndex = 0;
    indices = cross ? kCrossIndices : kRoadIndices;
    type = D3DPT_TRIANGLELIST;
}

void RoadRenderObj::GetVertexBufferInfo(VertexBuffer*& buffer, unsigned& firstVertex)
{
    buffer = RoadDevResources::GetVB(m_VB);
    firstVertex = 0;
}

IDirect3DVertexDeclaration9* RoadRenderObj::GetVertexDeclaration(RenderMode, bool) { return Res().decl; }

} // namespace QV
