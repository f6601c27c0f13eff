/*
 * Keeps the process-wide entity tables and reads or writes them as one persisted store.
 * LoadFromBlock drives Persist with a read stream while the factory functions that
 * RegisterPersistentClasses installs put every record they make into a thread-local arena. Only
 * when Persist and each arena entity's Validate succeed are the new entities and arena records
 * moved into the global tables; otherwise the earlier header and entity list are put back and the
 * arena is freed. During a load, every count read is bounded by the block size. A successful load
 * then rebuilds the state index map and registers the "es" and "sp" script constants.
 */
#include "zekEntityManager.h"

#include "FileSystems/fsFacade.h"
#include "LuaCTypes.h"
#include "blkMemBlock.h"
#include "crDebug.h"
#include "luaBase.h"
#include "luaClassManager.h"
#include "luaError.h"
#include "luaGameLinks.h"
#include "psFactory.h"
#include "zekClassManager.h"
#include "zekEntity.h"
#include "zekEntityStore.h"

#include <cctype>
#include <memory>
#include <unordered_map>
#include <vector>

namespace ZEK
{

namespace
{

YOK::Debug::Category DbgCat_ZEK_EntityStore("ZEK_Entity", 0xFFFFFFF);

// All global entity data, reached only through T(); entity pointers in entities and entityMap
// point into records held by owned.
struct Tables
{
    std::vector<YOK::StrID> stateNames;
    std::unordered_map<YOK::StrID, int> stateIndex;
    std::vector<YOK::StrID> entityNames;
    std::vector<std::pair<YOK::StrID, int32_t>> spotTypeMap; // kept in the order read
    std::vector<YOK::StrID> spotTypeNames;
    int32_t spotTypeCount = 0;
    YOK::Box maxSurfacesBox{YOK::Point(0, 0, 0), YOK::Point(0, 0, 0)};
    // originSpotType is read from the store, and LoadFromBlock then replaces it when a state or
    // spot type is named origin.
    int32_t maxSurfacesRadius = 0, maxRadius = 0, originSpotType = -1;
    std::vector<std::pair<YOK::StrID, Entity*>> entities; // in store order
    std::unordered_map<YOK::StrID, Entity*> entityMap;
    // Every record made while reading; the manager owns them all.
    std::vector<std::unique_ptr<YOK::IPersistent>> owned;
};

// The function-local static is built on the first call, so any caller, even during static
// initialisation, gets the constructed tables.
Tables& T()
{
    static Tables t;
    return t;
}

// The global tables a store's header sets; a failed load puts back what was there.
void CopyHeader(Tables& to, const Tables& from)
{
    to.stateNames = from.stateNames;
    to.entityNames = from.entityNames;
    to.spotTypeMap = from.spotTypeMap;
    to.spotTypeNames = from.spotTypeNames;
    to.spotTypeCount = from.spotTypeCount;
    to.maxSurfacesBox = from.maxSurfacesBox;
    to.maxSurfacesRadius = from.maxSurfacesRadius;
    to.maxRadius = from.maxRadius;
    to.originSpotType = from.originSpotType;
}

// Per-thread bound on counts read from a store; 0xFFFFFFFF means no bound, and LoadFromBlock sets
// it to the block size in bytes for the length of one load.
thread_local uint32_t t_countLimit = 0xFFFFFFFF;
// Non-null only on the thread running LoadFromBlock, between the start of its read and the end of
// Persist.
thread_local std::vector<std::unique_ptr<YOK::IPersistent>>* t_arena = nullptr;

// Entity records are made only while a store loads, which owns them; anywhere else (a saved game naming their
// ids) they would have no owner, so the factory refuses them there.
template <class R> YOK::IPersistent* Make()
{
    if (!t_arena)
        return nullptr;
    auto* p = new R;
    t_arena->emplace_back(p);
    return p;
}

// The script host finds entities by name through the manager.
void LinkScriptHost()
{
    GetLuaGameLinks().getEntity = &EntityManager::GetEntity;
}

EntityManager::LODMultiplierHook g_lodHook = nullptr;
EntityManager::ArchitectLODMultiplierHook g_archHook = nullptr;

} // namespace

namespace EntityStore
{
void SetCountLimit(uint32_t limit)
{
    t_countLimit = limit;
}
const char* PersistCountLimitOnly(uint32_t n)
{
    // For example, with a limit of 4096 a count of 5000 yields ErrPersist, which stops the read
    // before anything is sized by it.
    return n > t_countLimit ? YOK::ErrPersist : nullptr;
}
const char* PersistCount(YOK::IPersistStream& s, uint32_t& n)
{
    ZEK_P(s.Persist(n));
    // Only read counts are checked; written counts come from in-memory sizes.
    if (s.GetDirection() == YOK::IPersistStream::PersistRead)
        return PersistCountLimitOnly(n);
    return nullptr;
}
const char* PersistStrID(YOK::IPersistStream& s, YOK::StrID& id)
{
    // The id's text is the payload both ways: written as is, or overwritten by the read and turned
    // back into an id.
    std::string text = id.c_str();
    ZEK_P(YOK::PersistText(s, text));
    if (s.GetDirection() == YOK::IPersistStream::PersistRead)
        id = YOK::StrID(text.c_str());
    return nullptr;
}
uint32_t GetSpotTypeMapSize()
{
    return static_cast<uint32_t>(T().spotTypeMap.size());
}
} // namespace EntityStore

static Entity* LookupForClasses(const char* name)
{
    return EntityManager::GetEntity(YOK::StrID(name));
}

void EntityManager::RegisterPersistentClasses()
{
    auto* f = YOK::Persist::GetFactory();
    // Each id equals the GetPersistID of the type it makes, so every record written by Persist is
    // recreated by its own Make.
    f->RegisterCreatorFunc(0x656E7474u, &Make<Entity>);
    f->RegisterCreatorFunc(0x6E747374u, &Make<Entity::State>);
    f->RegisterCreatorFunc(0x656C6F64u, &Make<Entity::State::LOD>);
    f->RegisterCreatorFunc(0x6E746174u, &Make<Entity::Attach>);
    f->RegisterCreatorFunc(0x656D746Cu, &Make<Entity::State::TMtlPair>);
    SetStaticClassEntityLookup(&LookupForClasses);
    LinkScriptHost();
}

Entity* EntityManager::GetEntity(const YOK::StrID& name)
{
    // The empty name never reaches the map and always gives null.
    if (name == YOK::StrID::empty)
        return nullptr;
    auto it = T().entityMap.find(name);
    return it == T().entityMap.end() ? nullptr : it->second;
}

Entity* EntityManager::GetEntityByClass(const YOK::StrID& cls)
{
    CStaticClass* record = ClassManager::GetStaticClass(cls);
    return record ? record->m_pEntity : nullptr;
}

Entity* EntityManager::GetErrorEntity()
{
    return GetEntity(YOK::StrID("error"));
}
int EntityManager::GetNumEntities()
{
    return static_cast<int>(T().entityNames.size());
}

YOK::StrID EntityManager::GetEntityName(int i)
{
    // Out-of-range indices give the empty id rather than failing.
    return i >= 0 && i < GetNumEntities() ? T().entityNames[i] : YOK::StrID::empty;
}

const char* EntityManager::GetEntityStateName(int i)
{
    // An invalid index gives placeholder text, never null, so callers may print the result
    // directly.
    if (i < 0 || i >= static_cast<int>(T().stateNames.size()))
        return "--invalid state--";
    return T().stateNames[i].c_str();
}

int EntityManager::GetEntityStateIdx(YOK::StrID name)
{
    auto it = T().stateIndex.find(name);
    return it == T().stateIndex.end() ? -1 : it->second;
}

int EntityManager::GetSpotTypeByName(const YOK::StrID& name)
{
    // Linear search in the order read, so the first entry of a repeated name wins; index 3 gives
    // 0x100003.
    for (const auto& [n, idx] : T().spotTypeMap)
        if (n == name)
            return kSpotTypeBase + idx;
    return -1;
}

YOK::StrID EntityManager::GetSpotNameByType(int type)
{
    // The inverse of GetSpotTypeByName: 0x100003 gives k 3, and types below the base or past
    // spotTypeCount or the name list give the empty id.
    int k = type - kSpotTypeBase;
    if (type < kSpotTypeBase || k >= T().spotTypeCount || k >= static_cast<int>(T().spotTypeNames.size()))
        return YOK::StrID::empty;
    return T().spotTypeNames[k];
}

int EntityManager::GetOriginSpotType()
{
    return T().originSpotType;
}
void EntityManager::GetMaxSurfacesBox(YOK::Box& box)
{
    box = T().maxSurfacesBox;
}
int EntityManager::GetMaxSurfacesRadius()
{
    return T().maxSurfacesRadius;
}
int EntityManager::GetMaxRadius()
{
    return T().maxRadius;
}

static const char* PersistNames(YOK::IPersistStream& s, std::vector<YOK::StrID>& v)
{
    // On write, n is the vector's size; on read, it is replaced by the stored count.
    uint32_t n = static_cast<uint32_t>(v.size());
    ZEK_P(EntityStore::PersistCount(s, n));
    if (s.GetDirection() == YOK::IPersistStream::PersistRead)
    {
        // Grown as names arrive, so a damaged count cannot allocate ahead of the data.
        v.clear();
        for (uint32_t i = 0; i < n; ++i)
        {
            YOK::StrID id;
            ZEK_P(EntityStore::PersistStrID(s, id));
            v.push_back(id);
        }
        return nullptr;
    }
    for (auto& id : v)
        ZEK_P(EntityStore::PersistStrID(s, id));
    return nullptr;
}

// One body serves reading and writing, so the field order below is the store layout for both
// directions.
const char* EntityManager::Persist(YOK::IPersistStream& s)
{
    Tables& t = T();
    const bool read = s.GetDirection() == YOK::IPersistStream::PersistRead;
    uint32_t version = 0x00010000;
    ZEK_P(s.Persist(version));
    ZEK_P(PersistNames(s, t.stateNames));
    ZEK_P(PersistNames(s, t.entityNames));
    {
        uint32_t n = static_cast<uint32_t>(t.spotTypeMap.size());
        ZEK_P(EntityStore::PersistCount(s, n));
        if (read)
        {
            t.spotTypeMap.clear();
            for (uint32_t i = 0; i < n; ++i)
            {
                std::pair<YOK::StrID, int32_t> entry{YOK::StrID::empty, 0};
                ZEK_P(EntityStore::PersistStrID(s, entry.first));
                ZEK_P(s.Persist(entry.second));
                t.spotTypeMap.push_back(entry);
            }
        }
        else
            for (auto& [name, idx] : t.spotTypeMap)
            {
                ZEK_P(EntityStore::PersistStrID(s, name));
                ZEK_P(s.Persist(idx));
            }
    }
    ZEK_P(PersistNames(s, t.spotTypeNames));
    ZEK_P(s.Persist(t.spotTypeCount));
    // The box is six ints, min x, y, z and then max x, y, z.
    for (int32_t* v : {&t.maxSurfacesBox.min.x, &t.maxSurfacesBox.min.y, &t.maxSurfacesBox.min.z,
                       &t.maxSurfacesBox.max.x, &t.maxSurfacesBox.max.y, &t.maxSurfacesBox.max.z})
        ZEK_P(s.Persist(*v));
    ZEK_P(s.Persist(t.maxSurfacesRadius));
    ZEK_P(s.Persist(t.maxRadius));
    ZEK_P(s.Persist(t.originSpotType));
    uint32_t n = static_cast<uint32_t>(t.entities.size());
    ZEK_P(EntityStore::PersistCount(s, n));
    if (!read)
    {
        for (auto& [name, e] : t.entities)
        {
            YOK::StrID key = name;
            ZEK_P(EntityStore::PersistStrID(s, key));
            YOK::IPersistent* obj = e;
            ZEK_P(s.Persist(obj));
        }
        return nullptr;
    }
    for (uint32_t i = 0; i < n; ++i)
    {
        YOK::StrID key;
        ZEK_P(EntityStore::PersistStrID(s, key));
        YOK::IPersistent* obj = nullptr;
        ZEK_P(s.Persist(obj));
        // A record of any other type fails the load; a null record is kept as a null entry, which
        // LoadFromBlock later drops.
        auto* e = dynamic_cast<Entity*>(obj);
        if (obj && !e)
            return YOK::ErrPersist;
        // t.entities has been emptied by LoadFromBlock, so it holds only this store's entries.
        t.entities.emplace_back(key, e);
    }
    return nullptr;
}

const char* EntityManager::LoadFromBlock(YOK::RCPtr<YOK::IBlock> block, lua_State* L)
{
    if (!block)
        return YOK::ErrPersist;
    Tables& t = T();
    // before keeps the current entity list and header so a failed load can put them back;
    // t.entities is left empty for the new read.
    Tables before;
    std::swap(before.entities, t.entities);
    CopyHeader(before, t);
    std::vector<std::unique_ptr<YOK::IPersistent>> arena;
    t_arena = &arena;
    EntityStore::SetCountLimit(block->GetSize());
    auto stream = YOK::CreatePersistStream(YOK::IPersistStream::PersistRead, block, false);
    const char* err = stream ? Persist(*stream) : YOK::ErrPersist;
    // Cleared before validation, so no factory call after the read can land in this local arena.
    t_arena = nullptr;
    EntityStore::SetCountLimit(0xFFFFFFFF);
    // Every record read must be whole and consistent before any of it is kept.
    if (!err)
        for (auto& p : arena)
            if (auto* e = dynamic_cast<Entity*>(p.get()))
                if ((err = e->Validate()) != nullptr)
                    break;
    if (err)
    {
        if (DbgCat_ZEK_EntityStore.IsEnabled() && !YOK::Debug::SetFileLine(__FILE__, __LINE__))
            DbgCat_ZEK_EntityStore.Print("Error on persisting (load) entities");
        // Nothing of a damaged store is kept, so no entity can point at an unread record.
        t.entities.swap(before.entities);
        CopyHeader(t, before);
        return err;
    }
    if (!L)
        L = g_pLua;
    // The new entries go after the earlier ones, and a name that is already mapped is repointed to
    // the newer entity.
    std::vector<std::pair<YOK::StrID, Entity*>> loaded;
    loaded.swap(t.entities);
    t.entities = std::move(before.entities);
    for (auto& [name, e] : loaded)
    {
        if (!e)
            continue;
        t.entities.emplace_back(name, e);
        t.entityMap[name] = e;
    }
    // Moving the records into owned keeps them alive until Done; without it they would be freed
    // when arena goes out of scope, leaving every loaded pointer dangling.
    for (auto& p : arena)
        t.owned.push_back(std::move(p));
    LinkScriptHost();
    t.stateIndex.clear();
    // Filled from the last index down, so for a repeated name the lowest index is the one kept.
    for (int i = static_cast<int>(t.stateNames.size()) - 1; i >= 0; --i)
        t.stateIndex[t.stateNames[i]] = i; // first match wins
    // For example, prefix "es" and state "walk" give "esWalk".
    auto constName = [](const char* prefix, const YOK::StrID& name)
    {
        std::string text = name.c_str();
        if (!text.empty())
            text[0] = static_cast<char>(std::toupper(static_cast<unsigned char>(text[0])));
        return prefix + text;
    };
    // Case-insensitive, so "Origin" and "ORIGIN" both match.
    auto isOrigin = [](const YOK::StrID& name)
    {
        std::string text = name.c_str();
        for (auto& c : text)
            c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
        return text == "origin";
    };
    // A state named origin sets its state index; a spot type of that name, looked at afterwards,
    // overrides it with kSpotTypeBase plus its index.
    for (int i = 0; i < static_cast<int>(t.stateNames.size()); ++i)
    {
        if (L)
            LuaRegConst(L, constName("es", t.stateNames[i]).c_str(), i);
        if (isOrigin(t.stateNames[i]))
            t.originSpotType = i;
    }
    for (const auto& [name, idx] : t.spotTypeMap)
    {
        if (L)
            LuaRegConst(L, constName("sp", name).c_str(), kSpotTypeBase + idx);
        if (isOrigin(name))
            t.originSpotType = kSpotTypeBase + idx;
    }
    return nullptr;
}

const char* EntityManager::SaveToFile(const char* path)
{
    YOK::RCPtr<YOK::IBlock> block;
    if (const char* err = YOK::FS::Open(block, path, 0x2E))
    {
        if (DbgCat_ZEK_EntityStore.IsEnabled() && !YOK::Debug::SetFileLine(__FILE__, __LINE__))
            DbgCat_ZEK_EntityStore.Print("Can't open entity persist file %s", path ? path : "");
        return err;
    }
    auto stream = YOK::CreatePersistStream(YOK::IPersistStream::PersistWrite, block, false);
    const char* err = stream ? Persist(*stream) : YOK::ErrPersist;
    // The block is flushed only after a whole store was written.
    if (!err)
        err = block->Flush();
    if (err && DbgCat_ZEK_EntityStore.IsEnabled() && !YOK::Debug::SetFileLine(__FILE__, __LINE__))
        DbgCat_ZEK_EntityStore.Print("Error on persisting (save) entities");
    return err;
}

static int l_PersistEntitiesToFile(lua_State* L)
{
    const char* path = nullptr;
    TLuaParams<const char*> params(L, path);
    if (!params.IsOK())
    {
        LuaError(L, params.GetError(), 1);
        return 0;
    }
    // The save result is not passed back, so the script function returns no values either way.
    EntityManager::SaveToFile(path);
    return 0;
}

void EntityManager::RegisterScriptFunctions(lua_State* L)
{
    lua_register(L, "PersistEntitiesToFile", l_PersistEntitiesToFile);
}

void EntityManager::Done()
{
    Tables& t = T();
    // The max box, the radii and originSpotType are left as they are; a later load replaces them.
    t.entityMap.clear();
    t.entities.clear();
    t.owned.clear();
    t.stateNames.clear();
    t.stateIndex.clear();
    t.entityNames.clear();
    t.spotTypeMap.clear();
    t.spotTypeNames.clear();
    t.spotTypeCount = 0;
}

void EntityManager::SetLODMultiplierHooks(LODMultiplierHook lod, ArchitectLODMultiplierHook architect)
{
    g_lodHook = lod;
    g_archHook = architect;
}

float EntityManager::GetLODMultiplier(const char* path)
{
    // Without a hook every path gets 1.0; without the architect hook the given multiplier comes
    // back unchanged.
    return g_lodHook ? g_lodHook(path) : 1.0f;
}

float EntityManager::GetArchitectLODMultiplier(const char* path, float lodMultiplier)
{
    return g_archHook ? g_archHook(path, lodMultiplier) : lodMultiplier;
}

} // namespace ZEK
