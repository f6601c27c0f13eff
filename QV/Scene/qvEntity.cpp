/*
 * Builds and caches the per-state render data of entities: materials, one mesh per LOD row,
 * shaders and an optional animation, all requested through an exchangeable resource interface that
 * defaults to the mesh factories. PrecacheState fills the entity's own slot and, for an inherited
 * state, the defining slot. When loading fails, or an animated mesh has no animation, it stores
 * error meshes and materials instead. Class texture priorities are collected once per process, and
 * a remembered last precached state per entity shortcuts IsStatePrecached. The entity and state
 * names for messages are globals that PrecacheState sets before loading starts.
 */
#include "qvEntity.h"

#include "qvGrannyFactory.h"
#include "qvMesh.h"
#include "qvSkinMeshFactory.h"
#include "qvStaticMeshFactory.h"
#include "qvVertexMeshRenderObj.h"
#include "reLogCategories.h"
#include "reMaterial.h"
#include "reMaterialManager.h"
#include "reRenderAnim.h"
#include "reRenderConfig.h"

#include "crDebug.h"
#include "crTimeScope.h"
#include "crUtil.h"
#include "zekClassManager.h"
#include "zekEntityManager.h"

#include <algorithm>
#include <cstdarg>
#include <cstdio>
#include <mutex>
#include <strings.h>
#include <unordered_map>

// Category for missing or unknown file extensions and for the static mesh with animation warning.
YOK::Debug::Category DbgCat_EntityPrecacheDbg("EntityPrecacheDbg", 0xFFFFFFF);

namespace QV
{

namespace
{

// Default resources: each request is routed by kind to the matching factory. Static and Granny
// meshes take an instance count; skin and vertex meshes do not.
class FactoryResources : public IEntityResources
{
  public:
    YOK::RCPtr<IMesh> GetMesh(MeshKind kind, const char* path, int instances) override
    {
        switch (kind)
        {
        case KindStatic:
            return StaticMeshFactory::GetMesh(path, instances);
        case KindSkin:
            return SkinMeshFactory::GetMesh(path);
        case KindVertex:
            return VertexMeshFactory::GetMesh(path);
        case KindGranny:
            return GrannyFactory::GetMesh(path, instances);
        }
        // A kind outside the switch yields an empty pointer, which makes PrecacheMesh fail.
        return {};
    }
    // Static meshes have no animation kind, so they fall to the empty default.
    YOK::RCPtr<IRenderAnim> GetAnimation(MeshKind kind, const char* path, YOK::RCPtr<IMesh>& mesh) override
    {
        switch (kind)
        {
        case KindSkin:
            return SkinMeshFactory::GetAnimation(path);
        case KindVertex:
            return VertexMeshFactory::GetAnimation(path, mesh);
        case KindGranny:
            return GrannyFactory::GetAnimation(path);
        default:
            return {};
        }
    }
    Material* GetMaterial(const char* name) override
    {
        return materials != nullptr && name != nullptr ? materials->Get(name) : nullptr;
    }
    // Dispatches on the mesh's own class rather than on a file extension. A static mesh is
    // released without the animation.
    void Uncache(YOK::RCPtr<IMesh>& mesh, YOK::RCPtr<IRenderAnim>& anim) override
    {
        if (!mesh)
            return;
        switch (mesh->GetMeshClass())
        {
        case IMesh::ClassStatic:
            StaticMeshFactory::Uncache(mesh);
            break;
        case IMesh::ClassVertex:
            VertexMeshFactory::Uncache(mesh, anim);
            break;
        case IMesh::ClassSkin:
            SkinMeshFactory::Uncache(mesh, anim);
            break;
        case IMesh::ClassGranny:
            GrannyFactory::Uncache(mesh, anim);
            break;
        default:
            break;
        }
    }
    // Both loaded checks ask only the Granny factory, whatever the file extension.
    bool IsMeshLoaded(const char* path) override { return GrannyFactory::IsMeshLoaded(path); }
    bool IsAnimationLoaded(const char* path) override { return GrannyFactory::IsAnimationLoaded(path); }

    // Set by Entity::SetMaterialManager; while it is null every material lookup fails.
    IMaterialManager* materials = nullptr;
};

FactoryResources g_factories;
// While null, Entity::Resources falls back to g_factories.
IEntityResources* g_resources = nullptr;

// The names of the state being built, for messages.
std::string g_entityName;
// Set by PrecacheState for the state being built and read only by the messages.
std::string g_stateName;

// Class properties gathered once per process.
std::mutex g_propsLock;
bool g_propsCollected = false;
// Filled by CollectProperties; entities missing from it get the priority 1000.
std::unordered_map<const ZEK::Entity*, int> g_texturePriority;

// The last state answered "precached" per entity.
std::mutex g_lastLock;
// Only one state is remembered per entity, and a newer answer replaces it.
std::unordered_map<const ZEK::Entity*, int> g_lastPrecached;

std::mutex g_msgLock;
size_t g_msgCount = 0;
std::string g_lastMsg;

// Formats into a 1024-byte buffer, truncating longer text. It counts the message and keeps it
// under g_msgLock, then logs outside the lock.
__attribute__((format(printf, 2, 3))) void Message(YOK::Debug::Category& cat, const char* fmt, ...)
{
    char buf[1024];
    va_list ap;
    va_start(ap, fmt);
    std::vsnprintf(buf, sizeof buf, fmt, ap);
    va_end(ap);
    {
        std::lock_guard<std::mutex> lock(g_msgLock);
        ++g_msgCount;
        g_lastMsg = buf;
    }
    QV_LOG(cat, "%s", buf);
}

class CEntityPropertyCollector : public ZEK::IClassEnum
{
  public:
    void Enum(const YOK::StrID& className) override
    {
        ZEK::CStaticClass* cls = ZEK::ClassManager::GetStaticClass(className);
        if (cls == nullptr || cls->m_pEntity == nullptr)
            return;
        if (ZEK::ClassManager::IsHeirOf(className, YOK::StrID("CDTObject")))
            cls->m_pEntity->SetCustomDiffuseTextureEnabled(true);
        // A modifier of -1 maps to 1000, which RunMaterial turns into a weight of 1.0.
        g_texturePriority[cls->m_pEntity] = cls->m_nDTMPriorityModifier == -1 ? 1000 : cls->m_nDTMPriorityModifier;
    }
};

// Only the first call after start or after ResetPropertyCollection enumerates the classes. The
// lock makes concurrent callers wait until the map is filled.
void CollectProperties()
{
    std::lock_guard<std::mutex> lock(g_propsLock);
    if (g_propsCollected)
        return;
    g_propsCollected = true;
    CEntityPropertyCollector collector;
    ZEK::ClassManager::EnumAllClasses(&collector);
}

// Case-insensitive, so "SMSH" selects a static mesh as well.
bool ExtIs(const char* ext, const char* want) { return strcasecmp(ext, want) == 0; }

// The flag picks the slot: true is the state's own data, false is the defining data, which
// EntityStateData reads.
StateRenderData* Own(ZEK::Entity* e, int s) { return static_cast<StateRenderData*>(e->GetStateRenderData(s, true)); }
StateRenderData* EntityStateData(ZEK::Entity* e, int s)
{
    return static_cast<StateRenderData*>(e->GetStateRenderData(s, false));
}

// The weight is the entity's priority over 1000; for example 500 gives 0.5, and a null entity
// gives 1.0. A missing material fails the whole state.
bool RunMaterial(const char* name, Material*& slot, const ZEK::Entity* entity)
{
    slot = Entity::Resources().GetMaterial(name);
    if (slot == nullptr)
        return false;
    slot->texPriorityWeight = entity != nullptr ? float(Entity::GetTexturePriority(entity)) / 1000.0f : 1.0f;
    return true;
}

// The instance count comes from the row's first material only when InstancingMethod is 0, so the
// materials must be loaded first. It is capped by MaxInstanceCap; for example 40 with a cap of 16
// gives 16.
bool RunMesh(const char* name, StateRenderData& data, int row, bool idle)
{
    StateRenderData::TLod& lod = data.Row(row);
    int instances = 1;
    if (int(RenderConfig::InstancingMethod) == 0 && !lod.materials.empty() && lod.materials[0].material != nullptr)
        instances = lod.materials[0].material->instanceCount;
    instances = std::min(RenderConfig::MaxInstanceCap.load(), instances);
    return PrecacheMesh(name, lod.mesh, instances, idle);
}

// Rows without a mesh are skipped, and so are empty material slots.
void RunShaders(StateRenderData& data, int row)
{
    StateRenderData::TLod& lod = data.Row(row);
    for (auto& m : lod.materials)
        if (m.material != nullptr && lod.mesh)
            lod.mesh->InitShaders(m.material);
}

// A negative LOD count gives no rows. Each row records its LOD index and switch distance.
StateRenderData* MakeRows(ZEK::Entity* e, int s)
{
    int n = std::max(e->GetStateLODCount(s), 0);
    auto* data = new StateRenderData(n);
    for (int r = 0; r < n; ++r)
    {
        data->Row(r).index = int(e->GetStateLODIdx(s, unsigned(r)));
        data->Row(r).distance = e->GetStateLODDistance(s, unsigned(r));
    }
    return data;
}

// Turns null into an empty string for the %s arguments.
const char* Str(const char* s) { return s != nullptr ? s : ""; }

} // namespace

// A non-positive row count gives no array and a count of 0.
StateRenderData::StateRenderData(int rows)
    : m_rows(rows > 0 ? std::make_unique<TLod[]>(size_t(rows)) : nullptr), m_count(std::max(rows, 0))
{
}

StateRenderData::~StateRenderData() = default;

// Out-of-range rows give null rather than indexing the array.
IMesh* StateRenderData::GetMesh(int row) const
{
    return row >= 0 && row < m_count ? m_rows[size_t(row)].mesh.Get() : nullptr;
}

void Entity::SetResources(IEntityResources* resources) { g_resources = resources; }

IEntityResources& Entity::Resources() { return g_resources != nullptr ? *g_resources : g_factories; }

void Entity::SetMaterialManager(IMaterialManager* manager) { g_factories.materials = manager; }

// Reads under g_propsLock because CollectProperties fills the map.
int Entity::GetTexturePriority(const ZEK::Entity* entity)
{
    std::lock_guard<std::mutex> lock(g_propsLock);
    auto it = g_texturePriority.find(entity);
    return it != g_texturePriority.end() ? it->second : 1000;
}

// Takes g_propsLock before g_lastLock. After the reset, the next precache enumerates the classes
// again and IsStatePrecached re-checks the slots.
void Entity::ResetPropertyCollection()
{
    std::lock_guard<std::mutex> lock(g_propsLock);
    g_propsCollected = false;
    g_texturePriority.clear();
    std::lock_guard<std::mutex> lock2(g_lastLock);
    g_lastPrecached.clear();
}

size_t Entity::GetMessageCount()
{
    std::lock_guard<std::mutex> lock(g_msgLock);
    return g_msgCount;
}

const std::string& Entity::GetLastMessage()
{
    std::lock_guard<std::mutex> lock(g_msgLock);
    return g_lastMsg;
}

// The extension selects the kind. Static meshes get the instance count only for the idle state,
// Granny meshes always get it, and skin and vertex meshes get 1. An unknown extension only logs
// and leaves mesh as it was, so the result reflects mesh as it stands afterwards.
bool PrecacheMesh(const char* path, YOK::RCPtr<IMesh>& mesh, int instances, bool idle)
{
    const char* ext = YOK::GetFileExtension(path);
    if (ext == nullptr)
    {
        Message(DbgCat_EntityPrecacheDbg, "Entity '%s': mesh file '%s' for state '%s' has no extension!",
                g_entityName.c_str(), Str(path), g_stateName.c_str());
        return false;
    }
    IEntityResources& res = Entity::Resources();
    if (ExtIs(ext, "smsh"))
        mesh = res.GetMesh(IEntityResources::KindStatic, path, idle ? instances : 1);
    else if (ExtIs(ext, "skmsh"))
        mesh = res.GetMesh(IEntityResources::KindSkin, path, 1);
    else if (ExtIs(ext, "vmsh"))
        mesh = res.GetMesh(IEntityResources::KindVertex, path, 1);
    else if (ExtIs(ext, "gr2"))
        mesh = res.GetMesh(IEntityResources::KindGranny, path, instances);
    else
        Message(DbgCat_EntityPrecacheDbg, "Entity '%s': mesh file '%s' for state '%s' has unknown extension!",
                g_entityName.c_str(), path, g_stateName.c_str());
    return bool(mesh);
}

bool PrecacheAnimation(const char* path, YOK::RCPtr<IMesh>& mesh, YOK::RCPtr<IRenderAnim>& anim)
{
    // Reset first, so any failing path leaves anim empty.
    anim.Reset();
    const char* ext = YOK::GetFileExtension(path);
    if (ext == nullptr)
    {
        Message(DbgCat_EntityPrecacheDbg, "Entity '%s': animation name '%s' for state '%s' has no extention!",
                g_entityName.c_str(), Str(path), g_stateName.c_str());
        return false;
    }
    IEntityResources& res = Entity::Resources();
    if (ExtIs(ext, "skanm"))
        anim = res.GetAnimation(IEntityResources::KindSkin, path, mesh);
    else if (ExtIs(ext, "vanm"))
        anim = res.GetAnimation(IEntityResources::KindVertex, path, mesh);
    else if (ExtIs(ext, "gr2"))
        anim = res.GetAnimation(IEntityResources::KindGranny, path, mesh);
    else
        Message(DbgCat_EntityPrecacheDbg, "Entity '%s': animation file '%s' for state '%s' has unknown extension!",
                g_entityName.c_str(), path, g_stateName.c_str());
    if (!anim)
        return false;
    // With no mesh to compare against, any loaded animation is accepted.
    if (!mesh || anim->CheckForMesh(mesh.Get()))
        return true;
    Message(DbgCat_QV, "Entity '%s': animation '%s' don't match its mesh!", g_entityName.c_str(), path);
    return false;
}

// Runs three passes in order: all materials of every row, then meshes, then shaders. Meshes read
// the first material's instance count, and shaders need both. The first failure returns false with
// the data half filled, and the caller deletes it. A row with an empty mesh name keeps no mesh.
// The animation is matched against the mesh of row 0.
bool Entity::PrecacheMaterialsMeshesAnims(ZEK::Entity* entity, StateRenderData* data, int state, bool idle)
{
    const int rows = data->GetNumRows();
    for (int r = 0; r < rows; ++r)
    {
        int n = std::max(entity->GetStateNumMaterials(state, unsigned(r)), 0);
        auto& mtls = data->Row(r).materials;
        mtls.resize(size_t(n));
        for (int j = 0; j < n; ++j)
        {
            mtls[size_t(j)].id = entity->GetStateMaterialID(state, j, unsigned(r));
            if (!RunMaterial(entity->GetStateMaterialName(state, j, unsigned(r)), mtls[size_t(j)].material, entity))
                return false;
        }
    }
    for (int r = 0; r < rows; ++r)
    {
        const char* mesh = entity->GetStateMeshName(state, unsigned(r));
        if (mesh != nullptr && *mesh != 0 && !RunMesh(mesh, *data, r, idle))
            return false;
    }
    for (int r = 0; r < rows; ++r)
        RunShaders(*data, r);
    const char* anim = entity->GetStateAnimName(state);
    if (anim == nullptr || *anim == 0)
        return true;
    YOK::RCPtr<IMesh> mesh = rows > 0 ? data->Row(0).mesh : YOK::RCPtr<IMesh>();
    return PrecacheAnimation(anim, mesh, data->animation);
}

StateRenderData* Entity::PrecacheState(ZEK::Entity* entity, int state, bool verbose)
{
    if (entity == nullptr || !entity->IsStateValid(state))
        return nullptr;
    StateRenderData* own = Own(entity, state);
    StateRenderData* defining = EntityStateData(entity, state);
    // Both slots are already filled. The same object is returned as is, and an error stored on the
    // defining entity wins. Otherwise the own data takes the defining animation.
    if (own != nullptr && defining != nullptr)
    {
        if (own == defining)
            return own;
        if (defining->error && defining->storedOnDefining)
            return defining;
        own->animation = defining->animation;
        return own;
    }

    CollectProperties();
    g_entityName = entity->GetName().c_str();
    g_stateName = Str(entity->GetStateName(state));
    // The idle state decides whether static meshes get more than one instance.
    const bool idle = state == ZEK::EntityManager::GetIdleState();

    bool ok = true;
    // On failure the own slot is stored as null, so ok stays false for the steps below.
    if (own == nullptr)
    {
        own = MakeRows(entity, state);
        ok = PrecacheMaterialsMeshesAnims(entity, own, state, idle);
        if (!ok)
        {
            delete own;
            own = nullptr;
        }
        entity->SetStateRenderData(state, own, true);
        // For a state of its own both slots are one: the defining data is what was just stored.
        defining = EntityStateData(entity, state);
    }

    const bool inherited = entity->IsStateInherited(state);
    // The defining data has zero rows, so only the animation is loaded, with no mesh to check it
    // against. It is built only if the own data succeeded, and a failure stores null in the
    // defining slot.
    if (defining == nullptr && inherited)
    {
        StateRenderData* d = nullptr;
        if (ok)
        {
            d = new StateRenderData(0);
            if (!PrecacheMaterialsMeshesAnims(entity, d, state, idle))
            {
                delete d;
                d = nullptr;
            }
        }
        entity->SetStateRenderData(state, d, false);
        defining = d;
        if (own != nullptr && ok && defining != nullptr)
            own->animation = defining->animation;
        else
            ok = false;
    }

    bool animatedFault = false;
    // An animated mesh in row 0 with no animation, here or in the defining data, is a fault. State
    // names starting with '_' are exempt, and for an inherited state the own animation is not
    // counted.
    if (own != nullptr && own->GetNumRows() > 0 && own->Row(0).mesh && !own->Row(0).mesh->IsStatic() &&
        (inherited || !own->animation) && (defining == nullptr || !defining->animation) && g_stateName[0] != '_')
    {
        if (verbose)
            Message(DbgCat_QV, "State '%s'/'%s' has no animation and use animated mesh - %sINHERITED!",
                    g_entityName.c_str(), g_stateName.c_str(), inherited ? "" : "NOT ");
        ok = false;
        animatedFault = true;
    }

    // State -1 takes this path even after a failure, so it may return null instead of error data.
    if (state == -1 || ok)
    {
        if (own == nullptr)
            return nullptr;
        // Zero rows count as not static, while row 0 without a mesh counts as static. A static
        // mesh drops the animation from both slots.
        bool isStatic = own->GetNumRows() == 0 ? false : own->Row(0).mesh ? own->Row(0).mesh->IsStatic() : true;
        if (isStatic && (own->animation || (defining != nullptr && defining->animation)))
        {
            if (verbose)
                Message(DbgCat_EntityPrecacheDbg, "State '%s'/'%s' has static mesh AND animation!!!\n",
                        g_entityName.c_str(), g_stateName.c_str());
            own->animation.Reset();
            if (defining != nullptr)
                defining->animation.Reset();
        }
        return own;
    }

    const char* anim = entity->GetStateAnimName(state);
    // An animated error is chosen either by the fault above or when the state names any animation.
    const bool animated = animatedFault || (anim != nullptr && *anim != 0);
    auto* err = new StateRenderData(1);
    PrecacheMesh(animated ? kErrorAnimatedMesh : kErrorStaticMesh, err->Row(0).mesh, 1, false);
    // The error row gets as many materials as the own row 0 had, but at least one; for example 3
    // materials give 3 error material slots.
    int n = own != nullptr && own->GetNumRows() > 0 ? int(own->Row(0).materials.size()) : 0;
    err->Row(0).materials.resize(size_t(std::max(n, 1)));
    for (auto& m : err->Row(0).materials)
    {
        m.material = Resources().GetMaterial(animated ? kErrorAnimatedMtl : kErrorStaticMtl);
        if (m.material != nullptr)
            m.material->texPriorityWeight = 1.0f;
    }
    RunShaders(*err, 0);
    err->error = true;
    if (animated)
        PrecacheAnimation(kErrorAnim, err->Row(0).mesh, err->animation);
    // For an inherited state the error data goes to the inherited entity's own slot.
    // storedOnDefining is what the early exit tests when it returns the error data.
    if (inherited && entity->GetStateInheritedEntity(state) != nullptr)
    {
        err->storedOnDefining = true;
        entity->GetStateInheritedEntity(state)->SetStateRenderData(state, err, true);
    }
    else
        entity->SetStateRenderData(state, err, true);
    return err;
}

// A match with the remembered state answers at once. Otherwise both slots must be filled, and then
// the state is remembered.
bool Entity::IsStatePrecached(ZEK::Entity* entity, int state)
{
    if (entity == nullptr)
        return false;
    {
        std::lock_guard<std::mutex> lock(g_lastLock);
        auto it = g_lastPrecached.find(entity);
        if (it != g_lastPrecached.end() && it->second == state)
            return true;
    }
    if (!entity->IsStateValid(state) || Own(entity, state) == nullptr ||
        EntityStateData(entity, state) == nullptr)
        return false;
    std::lock_guard<std::mutex> lock(g_lastLock);
    g_lastPrecached[entity] = state;
    return true;
}

// Precaches the state if needed, without verbose messages, and reports whether error data came
// back.
bool Entity::IsErrorState(ZEK::Entity* entity, int state)
{
    if (entity == nullptr || !entity->IsStateValid(state))
        return false;
    StateRenderData* data = PrecacheState(entity, state, false);
    return data != nullptr && data->error;
}

// Releases each row's mesh through the resources together with the shared animation. It forgets
// the remembered state and clears only the defining slot.
void Entity::UncacheState(ZEK::Entity* entity, int state, bool uncacheMeshes, bool)
{
    if (entity == nullptr || !entity->IsStateValid(state))
        return;
    StateRenderData* defining = EntityStateData(entity, state);
    if (defining == nullptr)
        return;
    if (uncacheMeshes)
        for (int r = 0; r < defining->GetNumRows(); ++r)
            Resources().Uncache(defining->Row(r).mesh, defining->animation);
    {
        std::lock_guard<std::mutex> lock(g_lastLock);
        auto it = g_lastPrecached.find(entity);
        if (it != g_lastPrecached.end() && it->second == state)
            g_lastPrecached.erase(it);
    }
    entity->SetStateRenderData(state, nullptr, false);
}

namespace
{
// Resolves entities by index, then name, then entity, skipping names that resolve to none. The
// state list is reused for each entity.
template <class F> void ForEachState(F&& f)
{
    const int n = ZEK::EntityManager::GetNumEntities();
    std::vector<int> states;
    for (int i = 0; i < n; ++i)
    {
        ZEK::Entity* e = ZEK::EntityManager::GetEntity(ZEK::EntityManager::GetEntityName(i));
        if (e == nullptr)
            continue;
        states.clear();
        e->EnumValidStates(states);
        for (int s : states)
            f(e, s);
    }
}
} // namespace

// Clears the defining slot of every valid state and all remembered states.
void Entity::UncacheAll()
{
    ForEachState([](ZEK::Entity* e, int s) { e->SetStateRenderData(s, nullptr, false); });
    std::lock_guard<std::mutex> lock(g_lastLock);
    g_lastPrecached.clear();
}

void PrecacheAllStates()
{
    ForEachState([](ZEK::Entity* e, int s) { Entity::PrecacheState(e, s, true); });
}

void Entity::Init(bool precacheAll)
{
    if (precacheAll)
        PrecacheAllStates();
}

// Precaches only states with no defining data whose meshes and animation the resources already
// report as loaded.
void Entity::PrecacheAllLoadedData()
{
    static int depth = 0;
    YOK::time_scope_t scope("Entity :: PrecacheAllLoadData", depth);
    ForEachState(
        [](ZEK::Entity* e, int s)
        {
            if (EntityStateData(e, s) != nullptr)
                return;
            const int rows = e->GetStateLODCount(s);
            for (int r = 0; r < rows; ++r)
                if (!Resources().IsMeshLoaded(e->GetStateMeshName(s, unsigned(r))))
                    return;
            const char* anim = e->GetStateAnimName(s);
            if (anim != nullptr && *anim != 0 && !Resources().IsAnimationLoaded(anim))
                return;
            PrecacheState(e, s, true);
        });
}

} // namespace QV
