/*
 * Owns a fixed pool of grass slots with their own buffers and fills them from the terrain's baked
 * descriptors, one patch at a time. The constructor makes the shared vertex declaration, the
 * scratch arrays and the slots, and gathers each baked-grass class's first material, merged into
 * material IDs, and its raw mesh. BuildSlot thins a patch, groups it by material, quantises it
 * into a cube and appends meshes slot after slot, with one render object per material run; every
 * slot of the patch shares the object list. GetSlot evicts the stalest patch when no slot is free.
 * The statics point at the newest renderer and are cleared only by it.
 */
#include "qvGrassRenderer.h"

#include "qvEntity.h"
#include "qvGrannyFactory.h"
#include "qvGrass.h"
#include "qvGrassRenderObj.h"
#include "qvMesh.h"
#include "qvStaticMesh.h"
#include "qvStaticMeshFactory.h"
#include "qvTerrain.h"
#include "reDX9Error.h"
#include "reDelayedOps.h"
#include "reEngine.h"
#include "reEngineLink.h"
#include "reMaterial.h"
#include "reRenderConfig.h"
#include "reRenderDevice.h"
#include "reRenderObjGC.h"
#include "World/zekEntity.h"
#include "World/zekEntityManager.h"
#include "World/zekTerrain.h"

#include "crSync.h"

#include <algorithm>
#include <climits>

namespace QV
{

namespace
{

// The material flags that make two grass materials differ.
constexpr uint32_t kMaterialIdentityFlags = 0x1 | 0x2 | 0x8 | 0x40 | 0x200;

void FreeRaw(MeshRawData* raw)
{
    // A null pointer is accepted and ignored.
    if (raw == nullptr)
        return;
    delete[] raw->vertices;
    delete[] raw->indices;
    delete raw;
}

} // namespace

GrassRenderer* GrassRenderer::s_current = nullptr;

GrassRenderer::GrassRenderer(ZEK::Terrain* terrain, RenderDevice* device)
    : YOK::StatsSender(550), DeviceLostRestorer(RestorePass2), m_terrain(terrain), m_device(device)
{
    // Its keys may name meshes of a previous renderer.
    s_GrassUpNormalsCache.clear();
    if (IDirect3DDevice9* d3d = RenderDevice::GetInterface())
    {
        // On failure the declaration stays null, the error is reported, and construction goes on.
        const HRESULT hr = d3d->CreateVertexDeclaration(s_GrassDecl, &m_decl);
        if (hr < 0)
        {
            m_decl = nullptr;
            DX9Critical(hr, "Grass Renderer vertex declaration failed");
        }
    }
    // The newest renderer takes over the shared statics, replacing any earlier declaration, even
    // with null.
    s_current = this;
    GrassRenderObj::s_decl = m_decl;
    GrassSlot::s_pTerrain = terrain;
    // Update later compares the configured sizes against those of this allocation.
    GrassSlot::AllocScratch(RenderConfig::GrassVertexBufferSize, RenderConfig::GrassIndexBufferSize);
    MakeSlots();

    // An entry is pushed for every class, even one with no material, so an entry's index in
    // m_renderData is its class index, the classIndex that descriptors resolve to.
    for (const YOK::StrID& cls : ZEK::BakedGrass::GetClassList())
    {
        Material* material = nullptr;
        MeshRawData* raw = nullptr;
        ZEK::Entity* entity = ZEK::EntityManager::GetEntityByClass(cls);
        const int idle = ZEK::EntityManager::GetIdleState();
        // Only row 0 of the precached idle state is used.
        StateRenderData* data = entity != nullptr ? Entity::PrecacheState(entity, idle, true) : nullptr;
        if (data != nullptr && data->GetNumRows() > 0)
        {
            StateRenderData::TLod& lod = data->Row(0);
            if (!lod.materials.empty())
                material = lod.materials.front().material;
            const char* mesh = entity->GetStateMeshName(idle, 0);
            const int kind = lod.mesh ? lod.mesh->GetMeshClass() : 0;
            // Only static and Granny meshes get raw data; other classes keep the material but add
            // nothing to BuildSlot's radius.
            if (mesh != nullptr && (kind == IMesh::ClassStatic || kind == IMesh::ClassGranny))
            {
                raw = new MeshRawData();
                const bool ok = kind == IMesh::ClassStatic ? StaticMeshFactory::GetRAWMeshData(mesh, raw)
                                                           : GrannyFactory::GetRAWMeshData(mesh, raw);
                if (!ok)
                {
                    FreeRaw(raw);
                    raw = nullptr;
                }
            }
        }
        AddRenderData(material, raw);
    }
}

GrassRenderer::~GrassRenderer()
{
    // Objects are deleted at once here, with no deferral to the collector.
    DeleteSlots();
    // An older renderer's destructor leaves the statics of the current one untouched.
    if (s_current == this)
    {
        GrassSlot::FreeScratch();
        GrassSlot::s_pTerrain = nullptr;
        s_current = nullptr;
    }
    for (GrassRenderData& data : m_renderData)
        FreeRaw(data.raw);
    m_renderData.clear();
    m_materials.clear();
    if (m_decl != nullptr)
        m_decl->Release();
    if (GrassRenderObj::s_decl == m_decl)
        GrassRenderObj::s_decl = nullptr;
}

void GrassRenderer::SetSceneTerrain(Terrain* terrain)
{
    // Slots made later by MakeSlots take m_scene as well.
    m_scene = terrain;
    for (GrassSlot* slot : m_slots)
        slot->scene = terrain;
}

Terrain* GrassRenderer::SceneGraph() const
{
    return m_scene != nullptr ? m_scene : GrassRenderObj::SceneTerrain();
}

void GrassRenderer::MakeSlots()
{
    // A negative setting makes no slots.
    const int count = std::max(0, int(RenderConfig::MaxGrassSlots));
    for (int i = 0; i < count; ++i)
    {
        auto* slot = new GrassSlot();
        slot->scene = m_scene;
        slot->CreateBuffers();
        m_slots.push_back(slot);
    }
}

void GrassRenderer::DeleteSlots()
{
    // Held patches are freed first, so their objects leave the scene graph before the slots go.
    for (GrassSlot* slot : m_slots)
        if (!slot->free)
            FreeSlot(slot->column, slot->row, false);
    for (GrassSlot* slot : m_slots)
        delete slot;
    m_slots.clear();
}

void GrassRenderer::AddRenderData(Material* material, MeshRawData* raw)
{
    GrassRenderData data;
    if (material != nullptr)
        data.material = GetMaterialID(material);
    else
    {
        // No material to draw with: nothing of the class is baked.
        FreeRaw(raw);
        raw = nullptr;
    }
    // The entry is pushed even without a material, to keep indices aligned with class indices.
    data.raw = raw;
    m_renderData.push_back(data);
}

unsigned char GrassRenderer::GetMaterialID(Material* m)
{
    for (size_t i = 0; i < m_materials.size(); ++i)
    {
        const Material* p = m_materials[i];
        // Materials match on diffuse and normal textures, blend mode and the identity flags; the
        // first of a matching group is the one drawn for all of them.
        if (p->textures[MtlDiffuseMap] == m->textures[MtlDiffuseMap] &&
            p->textures[MtlNormalMap] == m->textures[MtlNormalMap] && p->alphaBlendMode == m->alphaBlendMode &&
            ((p->renderFlags ^ m->renderFlags) & kMaterialIdentityFlags) == 0)
            return (unsigned char)i;
    }
    m_materials.push_back(m);
    // The new material's ID is its position, the list size before the push.
    return (unsigned char)(m_materials.size() - 1);
}

void GrassRenderer::Upload(GrassSlot& slot)
{
    // Slots whose buffers failed or were freed are not uploaded.
    if (!slot.buffersCreated)
        return;
    // now is true only on the render thread; both locks copy from the static scratch arrays,
    // starting at element 0.
    const bool now = IsRenderThread();
    if (slot.vertexCount > 0)
        DelayLock(&slot.vertexBuffer, 0, int(slot.vertexCount), LockNoOverwrite, GrassSlot::s_pVertices,
                  DelayLockCopy, now);
    if (slot.indexCount > 0)
        DelayLock(&slot.indexBuffer, 0, int(slot.indexCount), LockNoOverwrite, GrassSlot::s_pIndices, DelayLockCopy,
                  now);
}

void GrassRenderer::BuildSlot(int column, int row, float distance)
{
    // Already built: only visibility and the frame stamp.
    bool found = false;
    // A patch may span several slots; all of them are refreshed, so shared objects are touched
    // once per slot.
    for (GrassSlot* slot : m_slots)
        if (!slot->free && slot->column == column && slot->row == row)
        {
            slot->lastUsedFrame = GrassSlot::CurrentFrame();
            for (GrassRenderObj* obj : slot->renderObjects)
            {
                obj->SetVisible();
                obj->SetCameraDistance(distance);
            }
            slot->hidden = false;
            found = true;
        }
    // Nothing is built without terrain or outside the grass grid.
    if (found || m_terrain == nullptr || column < 0 || row < 0 || column >= m_terrain->GetGrassW() ||
        row >= m_terrain->GetGrassH())
        return;

    // The grass lock is held for the rest of the build, slot claims and object creation included.
    YOK::CCriticalSectionGuard guard(ZEK::Terrain::csGrass);
    const std::vector<uint32_t>& descriptors = m_terrain->GetGrassVector(column, row);
    if (descriptors.empty())
        return;
    // One list per material ID, reused between calls.
    m_lists.resize(m_materials.size());
    for (auto& list : m_lists)
        list.clear();

    int count = 0;
    // Thinning depends only on the descriptor, so the same ones survive each rebuild at the same
    // density.
    const int density = RenderConfig::GrassDensity;
    for (uint32_t d : descriptors)
    {
        if (!Grass::KeepDescriptor(d, density))
            continue;
        ++count;
        ZEK::BakedGrass::TData t;
        ZEK::BakedGrass::ResolveDescriptor(d, column, row, t, m_terrain);
        // Descriptors with an unknown class or material are counted but not drawn.
        if (t.classIndex < m_renderData.size() && m_renderData[t.classIndex].material < m_lists.size())
            m_lists[m_renderData[t.classIndex].material].push_back(t);
    }
    if (count == 0 || m_materials.empty())
        return;

    // Extent and the largest mesh radius.
    bool any = false;
    // The extent starts at the first object's position and grows over the rest.
    int mn[3] = {0, 0, 0}, mx[3] = {0, 0, 0};
    float radius = 0.0f;
    for (const auto& list : m_lists)
        for (const ZEK::BakedGrass::TData& t : list)
        {
            const int p[3] = {t.position.x, t.position.y, t.position.z};
            for (int a = 0; a < 3; ++a)
            {
                mn[a] = any ? std::min(mn[a], p[a]) : p[a];
                mx[a] = any ? std::max(mx[a], p[a]) : p[a];
            }
            any = true;
            if (const MeshRawData* raw = m_renderData[t.classIndex].raw)
                radius = std::max(radius, raw->radius);
        }
    // With no raw mesh in the patch, or a NaN radius, nothing is built.
    if (!(radius > 0.0f))
        return;
    const Grass::Cube cube = Grass::QuantisationCube(mn, mx);
    const BSphere textureSphere{D3DXVECTOR3(0, 0, 0), radius};

    GrassSlot* slot = nullptr;
    std::vector<GrassSlot*> patchSlots;
    std::vector<GrassRenderObj*> objects;
    uint32_t vertexMark = 0, indexMark = 0;
    // Marks the slot as held by this patch and stamps it with the current frame.
    const auto claim = [&](GrassSlot* s) {
        patchSlots.push_back(s);
        s->column = column;
        s->row = row;
        s->free = false;
        s->lastUsedFrame = GrassSlot::CurrentFrame();
    };
    // The object covers the range from the marks to the slot's current counts.
    const auto makeObject = [&](size_t k) {
        auto* obj = new GrassRenderObj(m_materials[k], slot, vertexMark, slot->vertexCount, indexMark,
                                       slot->indexCount, cube.inverse, textureSphere);
        objects.push_back(obj);
        return obj;
    };
    bool stop = false;
    for (size_t k = 0; k < m_lists.size() && !stop; ++k)
    {
        if (m_lists[k].empty())
            continue;
        // A slot is taken only at the first non-empty list, so a patch with no listed objects
        // takes none.
        if (slot == nullptr)
        {
            slot = GetSlot();
            if (slot == nullptr)
                break;
            claim(slot);
        }
        for (ZEK::BakedGrass::TData& t : m_lists[k])
        {
            GrassRenderData& data = m_renderData[t.classIndex];
            // AppendMesh returns false when the slot is full.
            if (slot->AppendMesh(data, t, m_materials[k], cube.quantise))
                continue;
            // Full: close the run, upload and go on in the next slot.
            if (slot->vertexCount != vertexMark && slot->indexCount != indexMark)
                makeObject(k)->SetCameraDistance(distance);
            Upload(*slot);
            // Slots this patch already claimed are not free and have age 0, so GetSlot never
            // returns one of them here.
            GrassSlot* next = GetSlot();
            if (next == nullptr)
            {
                // With no slot left, the objects made so far are still handed out below.
                stop = true;
                break;
            }
            claim(next);
            next->CopyBounds(*slot);
            slot = next;
            vertexMark = indexMark = 0;
            // An object that does not fit an empty slot is dropped.
            slot->AppendMesh(data, t, m_materials[k], cube.quantise);
        }
        if (stop)
            break;
        // A run makes an object only when both the vertex and index counts moved past the marks.
        if (slot->vertexCount != vertexMark && slot->indexCount != indexMark)
            makeObject(k);
        // The next material's run starts where this one ended.
        vertexMark = slot->vertexCount;
        indexMark = slot->indexCount;
    }

    if (patchSlots.empty() || objects.empty())
        return;
    GrassSlot* last = patchSlots.back();
    Upload(*last);
    // Earlier slots take the last slot's bounds, so every slot of the patch reports the same ones.
    for (GrassSlot* s : patchSlots)
        if (s != last)
            s->CopyBounds(*last);
    // Every slot gets the whole object list, so freeing the patch through any one of them frees
    // all of it.
    for (GrassSlot* s : patchSlots)
        s->SetROList(objects);
}

GrassSlot* GrassRenderer::GetSlot()
{
    std::vector<Grass::SlotAge> ages;
    ages.reserve(m_slots.size());
    for (const GrassSlot* slot : m_slots)
    {
        // A slot without buffers is never handed out.
        Grass::SlotAge a;
        // A slot without buffers is marked not free and given frame INT_MAX, so its age is
        // negative.
        a.free = slot->free && slot->buffersCreated;
        a.lastUsedFrame = slot->buffersCreated ? slot->lastUsedFrame : INT_MAX;
        ages.push_back(a);
    }
    const int pick = Grass::PickSlot(ages, GrassSlot::CurrentFrame());
    if (pick < 0)
        return nullptr;
    GrassSlot* slot = m_slots[size_t(pick)];
    // Eviction frees the slot's whole patch, its other slots included; off the render thread,
    // object deletion is deferred.
    if (!slot->free)
        FreeSlot(slot->column, slot->row, !IsRenderThread());
    return slot;
}

void GrassRenderer::FreeSlot(int column, int row, bool deferDelete)
{
    std::vector<GrassRenderObj*> objects;
    {
        YOK::CCriticalSectionGuard guard(ZEK::Terrain::csGrass);
        for (GrassSlot* slot : m_slots)
            if (!slot->free && slot->column == column && slot->row == row)
            {
                // The list is taken from the first match, since all slots of a patch share it.
                if (objects.empty())
                    objects = slot->renderObjects;
                slot->Reset();
            }
    }
    // Scene removal and deletion happen after the lock is released.
    Terrain* scene = SceneGraph();
    RenderObjGC* gc = g_pRenderEngine != nullptr ? g_pRenderEngine->GetRenderObjGC() : nullptr;
    for (GrassRenderObj* obj : objects)
    {
        if (scene != nullptr)
            scene->RemoveFromSceneGraph(obj);
        // Deferred objects go to the engine's collector when there is one; otherwise they are
        // deleted at once.
        if (deferDelete && gc != nullptr)
            gc->RegisterRenderObject(obj);
        else
            delete obj;
    }
}

void GrassRenderer::CullFarSlots(int column, int row, int size)
{
    // Hides patches in the square from column to column+size and row to row+size; hidden slots
    // stay held, and BuildSlot shows them again.
    for (GrassSlot* slot : m_slots)
        if (!slot->free && !slot->hidden && slot->column >= column && slot->column < column + size &&
            slot->row >= row && slot->row < row + size)
        {
            for (GrassRenderObj* obj : slot->renderObjects)
                obj->SetInvisible();
            slot->hidden = true;
        }
}

void GrassRenderer::Update()
{
    YOK::CCriticalSectionGuard guard(ZEK::Terrain::csGrass);
    // A slot's stamp is raised to the latest frame any of its objects was used in, so drawn
    // patches stay fresh for GetSlot.
    for (GrassSlot* slot : m_slots)
        if (!slot->free)
            for (GrassRenderObj* obj : slot->renderObjects)
                slot->lastUsedFrame = std::max(slot->lastUsedFrame, int(obj->GetLastUseFrame()));
    const int v = RenderConfig::GrassVertexBufferSize, i = RenderConfig::GrassIndexBufferSize;
    // Only the current renderer reacts, and only when a buffer size changed.
    if (s_current != this || (v == GrassSlot::s_vertexBufferKB && i == GrassSlot::s_indexBufferKB))
        return;
    GetEngineLink().CleanupFrames();
    ClearDevResources();
    // The scratch is resized after the held patches and buffers have been freed and before the
    // slots are remade at the new size.
    GrassSlot::AllocScratch(v, i);
    DeleteSlots();
    MakeSlots();
}

void GrassRenderer::Invalidate()
{
    if (m_terrain == nullptr)
        return;
    YOK::CCriticalSectionGuard guard(ZEK::Terrain::csGrass);
    std::vector<std::pair<int, int>> patches;
    m_terrain->GetInvVectorGrass(patches);
    // Each invalidated patch is freed with deferred deletion, and the terrain's list is cleared
    // while still under the lock.
    for (const auto& [column, row] : patches)
        FreeSlot(column, row, true);
    m_terrain->ClearInvVectorGrass();
}

void GrassRenderer::ClearDevResources()
{
    // Every held patch is freed at once: the frames that could draw its objects were cleaned up before.
    for (GrassSlot* slot : m_slots)
        if (!slot->free)
            FreeSlot(slot->column, slot->row, false);
    // The slots stay in the pool without buffers until RestoreDevResources creates them again.
    for (GrassSlot* slot : m_slots)
        slot->FreeBuffers();
}

bool GrassRenderer::RestoreDevResources(unsigned)
{
    // The result is true whether or not buffer creation succeeds; GetSlot skips slots without
    // buffers.
    for (GrassSlot* slot : m_slots)
        slot->CreateBuffers();
    return true;
}

} // namespace QV
