/*
 * Manages game objects: which addresses are live, their optional extension record, entity binding,
 * flags, fade distances, hierarchy walks and the steps of their death, plus their Lua twins.
 * Objects start out pointing at one shared default extension record and get their own through
 * CreateEx only when they need per-object data. Setting or clearing certain flag bits also keeps
 * two lock-guarded global lists and the map's enumeration in step. Destruction runs in a fixed
 * order: script delete, GC marking, detach from the parent, then detach from the map. Each
 * hierarchy walk holds a HierarchyLock while it visits the attachments.
 */
#include "zekGameObject.h"
#include "zekWorldInternal.h"

#include "crDebug.h"
#include "luaBase.h"
#include "luaError.h"
#include "luaGameLinks.h"
#include "zekClassManager.h"
#include "zekEntity.h"
#include "zekEntityManager.h"
#include "zekGameSession.h"
#include "zekPathDestlock.h"
#include "zekRealm.h"
#include "zekStaticClass.h"
#include "zekTerrain.h"

#include <algorithm>
#include <mutex>
#include <set>
#include <shared_mutex>
#include <string>
#include <unordered_set>
#include <utility>

extern "C"
{
#include "lua.h"
}

// Object errors and invalid-state reports go to separate categories; LogInvalidState uses the
// second.
YOK::Debug::Category DbgCat_GO("GO", 0xFFFFFFF);
YOK::Debug::Category DbgCat_SetStateDbg("SetStateDbg", 0xFFFFFFF);

namespace ZEK
{

namespace
{

YOK::CCriticalSection g_csAlwaysRenderables("AlwaysRenderables");
YOK::CCriticalSection g_csAttachedToCamera("AttachedToCamera");
// An object is in these lists while its gofAlwaysRenderable or gofAttachedToCamera bit is set.
// Each list is touched only under its own critical section.
std::vector<GameObject*> g_alwaysRenderables;
std::vector<GameObject*> g_attachedToCamera;

// Nothing here checks for duplicates. Every caller adds only when the flag goes from clear to set,
// so an object is listed at most once.
void AddToList(YOK::CCriticalSection& cs, std::vector<GameObject*>& list, GameObject* obj)
{
    cs.Enter();
    list.push_back(obj);
    cs.Leave();
}

// The last entry takes the freed place.
void RemoveFromList(YOK::CCriticalSection& cs, std::vector<GameObject*>& list, GameObject* obj)
{
    // Order is not kept: removing A from [A, B, C] leaves [C, B]. An object that is not listed
    // leaves the list unchanged.
    cs.Enter();
    auto it = std::find(list.begin(), list.end(), obj);
    if (it != list.end())
    {
        *it = list.back();
        list.pop_back();
    }
    cs.Leave();
}

// Setting or clearing any of these bits marks the object changed (kChangeBits) in SetGameFlags and
// ClearGameFlags.
constexpr uint32_t kOrientBits = gofOnGround | gofOnWater | gofLockedOrientation | gofMirrored;

// The addresses of the game objects made and not yet freed: pointers kept in script data are checked against
// them before use. Never destroyed, since objects may be freed late at exit.
struct LiveObjects
{
    std::shared_mutex guard;
    std::unordered_set<const void*> addresses;
};

LiveObjects& Live()
{
    // Heap-allocated on first use and never deleted, so checks made during late teardown still
    // find the set. Static initialisation is thread-safe in C++11.
    static LiveObjects* live = new LiveObjects;
    return *live;
}

void AddLive(const GameObject* obj)
{
    LiveObjects& live = Live();
    // Writers take the lock exclusively; IsLiveGameObject takes it shared, so checks can run at
    // the same time.
    std::unique_lock lock(live.guard);
    live.addresses.insert(obj);
}

void RemoveLive(const GameObject* obj)
{
    LiveObjects& live = Live();
    std::unique_lock lock(live.guard);
    live.addresses.erase(obj);
}

} // namespace

// Null is never live. Any other address is live from its constructor's AddLive until its
// destructor's RemoveLive.
bool IsLiveGameObject(const void* p)
{
    if (p == nullptr)
        return false;
    LiveObjects& live = Live();
    std::shared_lock lock(live.guard);
    return live.addresses.count(p) != 0;
}

GameObjectLinks& GetGameObjectLinks()
{
    // Every member is a hook that may be null, and each use below checks its member before calling
    // it.
    static GameObjectLinks links;
    return links;
}

// ---------------------------------------------------------------------------------------------------------------
// Extension record

GameObjectEx::GameObjectEx()
{
    // A fresh record starts in the idle state. When a session exists, it also records the game and
    // animation times of birth.
    m_BaseChannel.state = int16_t(EntityManager::GetIdleState());
    if (g_pGameSession)
    {
        m_tBorn = g_pGameSession->GetGameTime();
        m_tBornAnim = g_pGameSession->GetAnimTime();
    }
}

GameObjectEx::~GameObjectEx()
{
    // The record owns these arrays, the sound state and the path, and frees them with itself.
    delete[] m_pChannels;
    delete[] m_pSoundMoments;
    delete m_pSoundState;
    delete m_pPath;
}

void GameObjectEx::ResetInterpolation()
{
    m_ptPrevPos = ptInvalidPos;
    m_PrevOrientation = YOK::Orientation{0, 0, 4096, 0};
    m_timePos = m_timeAngle = m_timeAxis = 0;
    m_timePosDelta = m_timeAngleDelta = m_timeAxisDelta = 0;
}

GameObjectEx& GameObject::DefaultEx()
{
    // Built once and never freed. Its birth times are forced to zero so they don't depend on
    // whichever session exists at first use. Every object without a record of its own points here,
    // and CreateEx replaces it.
    static GameObjectEx* def = []
    {
        auto* e = new GameObjectEx;
        e->m_tBorn = e->m_tBornAnim = 0;
        return e;
    }();
    return *def;
}

// ---------------------------------------------------------------------------------------------------------------
// Construction and identity

GameObject::GameObject() : m_pEx(&DefaultEx())
{
    // Registered first, so the address counts as live for the whole life of the object.
    AddLive(this);
}

GameObject::GameObject(CStaticClass* cls, bool createTwin, const YOK::Point& pos)
    : m_pClass(cls), m_pEx(&DefaultEx())
{
    AddLive(this);
    // Starts from the class's default enum flags with bit 0 always on.
    m_enumFlags = uint32_t(cls->m_nDefaultEnumFlags) | 1u;
    // Road pieces get their own record at once. Visual class 5 is what the destructor and
    // DestroyObject test to unregister or detach the piece from the road system.
    if (m_enumFlags & efRoad)
    {
        CreateEx();
        m_pEx->m_VisualClass = 5;
        if (QV::IRoadSystem* roads = RoadSystemOfPiece(); roads != nullptr && GetGameObjectLinks().registerRoad)
            GetGameObjectLinks().registerRoad(roads, this);
    }
    // Goes through SetGameFlags, not a plain assignment, so class flags such as always-renderable
    // also enter their global lists.
    SetGameFlags(uint32_t(cls->m_nGameFlags));
    m_state = int16_t(EntityManager::GetIdleState());
    // With a map, an invalid position leaves the object off the map; otherwise it is placed at the
    // object's current clock.
    if (GetMap())
    {
        if (pos == ptInvalidPos)
            DetachFromMap();
        else
            SetPos(pos, GetTime(), 0);
    }
    m_gameFlags |= kChangeBits;
    m_colour = 0x64646464;
    m_groundHeight = YOK::kUnsetZ;
    // Binds the class's entity (an empty name when the class has none). The surface check is off,
    // so efSurfaces from the class stays.
    InitEntity(cls->m_pEntity ? cls->m_pEntity->GetName() : YOK::StrID(), false);
    if (Entity* e = GetEntity())
    {
        // The idle state may not exist in this entity; GetNextValidState(-1) then gives its first
        // valid state.
        if (!e->IsStateValid(m_state))
            m_state = int16_t(e->GetNextValidState(-1));
        Realm* realm = GetRealm();
        // A position given without Z, for a state with build surfaces, is dropped onto the
        // terrain. The x and y come from the position already set. efSurfaces is off during the
        // move and set again afterwards, so SetEnumFlags re-registers the object with the map and
        // invalidates its surfaces at the new place.
        if (!(pos == ptInvalidPos) && !pos.HasZ() && realm && realm->GetTerrain())
        {
            YOK::Box box;
            int kinds = 0;
            e->GetSurfacesBoundBox(m_state, box, kinds);
            if (kinds & asBuild)
            {
                const bool had = (m_enumFlags & efSurfaces) != 0;
                m_enumFlags &= ~uint32_t(efSurfaces);
                YOK::Point at = m_pos;
                at.z = realm->GetTerrain()->GetGroundHeight(pos);
                SetPos(at, GetTime(), 0);
                if (had)
                    SetEnumFlags(efSurfaces);
            }
        }
    }
    InitParSystem();
    // Code-renderable classes get their own record, marked by visual class 3.
    if (uint32_t(cls->m_nClassFlags) & cfCodeRenderable)
    {
        CreateEx();
        m_pEx->m_VisualClass = 3;
    }
    // Minimap and billboard flags come from the class; SetEnumFlags is called only when one of
    // them is still missing.
    uint32_t derived = 0;
    if (cls->m_nMinimapSize > 0)
        derived |= efVisibleOnMinimap;
    if (uint32_t(cls->m_nClassFlags) & cfHasBillboard)
        derived |= efHasBillboard;
    if (derived & ~m_enumFlags)
        SetEnumFlags(derived);
    if (createTwin && g_pLua)
        CreateLuaObject(g_pLua, this, false);
    // Comes last because it reads the entity's state, the billboard flag and the parent.
    GenerateFadeDistances();
}

GameObject::~GameObject()
{
    // The address stops counting as live before any teardown, so script checks made from here on
    // already fail.
    RemoveLive(this);
    ForgetLoadedGameObject(this);
    ForgetDestlockObject(this);
    if (GetGameObjectLinks().forgetGameObject)
        GetGameObjectLinks().forgetGameObject(this);
    DelRelSurf(this);
    if (m_pEx->m_VisualClass == 5)
        if (QV::IRoadSystem* roads = RoadSystemOfPiece(); roads != nullptr && GetGameObjectLinks().unregisterRoad)
            GetGameObjectLinks().unregisterRoad(roads, this);
    if (m_gameFlags & gofAlwaysRenderable)
        RemoveFromList(g_csAlwaysRenderables, g_alwaysRenderables, this);
    if (m_gameFlags & gofAttachedToCamera)
        RemoveFromList(g_csAttachedToCamera, g_attachedToCamera, this);
    // The exchange takes the render object and leaves null atomically, so its owner link is
    // cleared just once even if another thread swaps it at the same moment.
    if (QV::IRenderObj* r = m_pRenderObj.exchange(nullptr, std::memory_order_acq_rel))
        if (GetGameObjectLinks().clearRenderObjOwner)
            GetGameObjectLinks().clearRenderObjOwner(r);
    if (GetGameObjectLinks().forgetHiResObject)
        GetGameObjectLinks().forgetHiResObject(this);
    // Only a record of its own is freed. The pointer then goes back to the shared default, so it
    // never dangles.
    if (!IsDefaultEx())
    {
        if (GetGameObjectLinks().gameObjectDied)
            GetGameObjectLinks().gameObjectDied(this);
        delete m_pEx;
        m_pEx = &DefaultEx();
    }
}

// Returns null for an unknown class. The script twin is made only when the class has cfLuaObject.
GameObject* CreateGameObject(const YOK::StrID& cls, const YOK::Point& pos)
{
    CStaticClass* sc = ClassManager::GetStaticClass(cls);
    if (!sc)
        return nullptr;
    return new GameObject(sc, (uint32_t(sc->m_nClassFlags) & cfLuaObject) != 0, pos);
}

// Does nothing if the object already has its own record. The new record copies the current state
// into its base channel, so animation state is unchanged.
void GameObject::CreateEx() const
{
    if (!IsDefaultEx())
        return;
    auto* ex = new GameObjectEx;
    ex->m_BaseChannel.state = m_state;
    m_pEx = ex;
}

Realm* GameObject::GetRealm() const
{
    return g_pGameSession ? g_pGameSession->GetRealm() : nullptr;
}

QV::IRoadSystem* GameObject::RoadSystemOfPiece() const
{
    // While a store is persisted, that road system takes precedence over the realm's.
    if (g_pRoadSystemDuringPersist != nullptr)
        return g_pRoadSystemDuringPersist;
    Realm* realm = GetRealm();
    return realm != nullptr ? realm->GetRoadSystem() : nullptr;
}

IMap* GameObject::GetMap() const
{
    Realm* r = GetRealm();
    return r ? r->GetMap() : nullptr;
}

int GameObject::GetTime() const
{
    if (!g_pGameSession)
        return 0;
    // Objects with gofRealTimeAnim run on animation time; the others run on game time. Both are 0
    // without a session.
    return (m_gameFlags & gofRealTimeAnim) ? g_pGameSession->GetAnimTime() : g_pGameSession->GetGameTime();
}

GameObject* GameObject::GetAttach(int i) const
{
    const auto& a = m_pEx->m_attaches;
    // Returns null for any index out of range, negative ones included.
    return i >= 0 && size_t(i) < a.size() ? a[size_t(i)] : nullptr;
}

Entity* GameObject::GetEntity() const
{
    // A shapeshifter entity, set by InitEntity, overrides the class's entity.
    if (m_pEx->m_pShapeshifterEntity)
        return m_pEx->m_pShapeshifterEntity;
    return m_pClass ? m_pClass->m_pEntity : nullptr;
}

QV::IRenderObj* GameObject::SetRenderObj(QV::IRenderObj* newObj, QV::IRenderObj* expected)
{
    // Installs newObj only if the current value equals expected. Either way it returns the value
    // found, so the caller succeeded exactly when the result equals what it passed. For example,
    // passing expected = null while X is installed leaves X in place and returns X.
    m_pRenderObj.compare_exchange_strong(expected, newObj, std::memory_order_acq_rel,
                                         std::memory_order_acquire);
    return expected;
}

int GameObject::GetCurrentLOD() const
{
    QV::IRenderObj* r = GetRenderObj();
    // Returns -1 without a render object or without the hook.
    return r && GetGameObjectLinks().getCurrentLOD ? GetGameObjectLinks().getCurrentLOD(r) : -1;
}

namespace
{
// One lock for every object's polyline: edits are rare and the frame build copies only switched-on outlines.
std::mutex& PolylineLock()
{
    // One mutex shared by every object.
    static std::mutex lock;
    return lock;
}
} // namespace

void GameObject::AddPolylinePoint(const YOK::Point& p)
{
    std::lock_guard hold(PolylineLock());
    // Each point is stored as three floats, each coordinate scaled by 0.01.
    m_polyline.push_back(float(p.x * 0.01));
    m_polyline.push_back(float(p.y * 0.01));
    m_polyline.push_back(float(p.z * 0.01));
}

void GameObject::ClearPolyline()
{
    std::lock_guard hold(PolylineLock());
    m_polyline.clear();
}

std::vector<float> GameObject::GetPolyline() const
{
    std::lock_guard hold(PolylineLock());
    return m_polyline;
}

// The hook sees pos as the object's position; the real position is put back afterwards. It is also
// told whether the object is not kept animated.
void GameObject::KeepRenderObject(const YOK::Point& pos, bool flag)
{
    auto keep = GetGameObjectLinks().keepRenderObject;
    if (!keep)
        return;
    const YOK::Point saved = m_pos;
    m_pos = pos;
    keep(this, !(m_gameFlags & gofKeepRenderAnimated), flag);
    m_pos = saved;
}

bool GameObject::SuspendPassEdits() const
{
    // Returns the previous suspension state, which must be handed to ResumePassEdits so that pairs
    // nest. Without a realm it returns false and does nothing.
    bool prev = false;
    if (Realm* r = GetRealm())
        r->SuspendPassEdits(&prev);
    return prev;
}

void GameObject::ResumePassEdits(bool prev) const
{
    if (Realm* r = GetRealm())
        r->ResumePassEdits(&prev);
}

// ---------------------------------------------------------------------------------------------------------------
// Entity binding and fading

void GameObject::InitEntity(YOK::StrID name, bool checkSurfaces)
{
    // Three cases. The class entity's own name drops any shapeshifter. Another non-empty name
    // loads that entity, or the error entity if loading fails, as the shapeshifter. An empty name
    // falls back to the class entity.
    Entity* classEntity = m_pClass ? m_pClass->m_pEntity : nullptr;
    Entity* old = m_pEx->m_pShapeshifterEntity ? m_pEx->m_pShapeshifterEntity : classEntity;
    Entity* entity = nullptr;
    if (classEntity && name == classEntity->GetName())
    {
        if (m_pEx->m_pShapeshifterEntity)
            Exw().m_pShapeshifterEntity = nullptr;
        entity = classEntity;
    }
    else if (!(name == YOK::StrID()))
    {
        entity = EntityManager::GetEntity(name);
        if (!entity)
        {
            if (DbgCat_GO.IsEnabled() && !YOK::Debug::SetFileLine(__FILE__, __LINE__))
                DbgCat_GO.Error("Unable to load entity '%s' for class '%s' (wrong name?)!", name.c_str(),
                                m_pClass ? m_pClass->m_ClassName.c_str() : "");
            entity = EntityManager::GetErrorEntity();
        }
        Exw().m_pShapeshifterEntity = entity;
    }
    else
    {
        if (classEntity)
            Exw().m_pShapeshifterEntity = nullptr;
        else if (m_pEx->m_pShapeshifterEntity)
            Exw().m_pShapeshifterEntity = nullptr;
        entity = classEntity;
    }
    // The relation surfaces go before the entity's surface data is read again.
    DelRelSurf(this);
    if (!entity)
        return;
    YOK::Box box;
    int kinds = 0;
    entity->GetSurfacesBoundBox(m_state, box, kinds);
    // With the check on, an entity whose surfaces bound an empty box loses efSurfaces.
    if (checkSurfaces && box.min == box.max)
        ClearEnumFlags(efSurfaces);
    if (entity->GetObjectFlag())
        m_gameFlags |= gofEntityObjectFlag;
    // Road pieces always keep efSurfaces.
    if (m_pEx->m_VisualClass == 5 && !(m_enumFlags & efSurfaces))
        SetEnumFlags(efSurfaces);
    // Attachment spots are matched by name from the entity being replaced (old), so children keep
    // their places.
    RebindAttachedObjects(m_state, entity, old);
    const std::string& path = entity->GetPath();
    // rfind from position 0 tests for a prefix. Vegetation is matched by substring anywhere in the
    // path.
    auto starts = [&path](const char* p) { return path.rfind(p, 0) == 0; };
    const GameObjectLinks& links = GetGameObjectLinks();
    // Renders when no hook is installed.
    m_render = uint8_t(links.shouldRenderObject == nullptr || links.shouldRenderObject(path.c_str()));
    m_vegetation = uint8_t(path.find("Vegetation/") != std::string::npos ||
                           path.find("Rocks/BeachRocks") != std::string::npos ||
                           path.find("Rocks/SmallRockGroups") != std::string::npos);
    m_rock = uint8_t(starts("Rocks/") || starts("Cliffs/"));
    m_unit = uint8_t(starts("Units/") || starts("Vehicles/"));
}

void GameObject::RebindAttachedObjects(int state, Entity* newEntity, Entity* oldEntity)
{
    // Needs attachments and a new entity; otherwise nothing changes.
    if (m_pEx->m_attaches.empty() || !newEntity)
        return;
    HierarchyLock lock;
    int first = 0, end = 0;
    newEntity->GetStateAttachIndices(state, first, end);
    // Counts how many children each of the state's spots in [first, end) has received during this
    // pass.
    std::vector<int> counters(size_t(std::max(0, end - first)), 0);
    // Without an old entity, names are read from the new one.
    Entity* from = oldEntity ? oldEntity : newEntity;
    for (size_t c = 0; c < m_pEx->m_attaches.size(); ++c)
    {
        GameObject* child = m_pEx->m_attaches[c];
        const int idx = child->m_pEx->m_idxAttachSpot;
        if (idx < 0)
            continue;
        const YOK::StrID name = from->GetAttachName(idx);
        int best = -1;
        // Of the new spots with the same name, the least used wins; ties go to the lowest index.
        // Example: spots 4 and 5 both named "x" and three children on "x" give 4, then 5, then 4.
        for (int i = first; i < end; ++i)
            if (newEntity->GetAttachName(i) == name &&
                (best < 0 || counters[size_t(i - first)] < counters[size_t(best - first)]))
                best = i;
        // A child whose spot name is gone keeps its old index.
        if (best < 0)
            continue;
        child->Exw().m_idxAttachSpot = int16_t(best);
        const YOK::StrID bone = newEntity->GetAttachBone(best);
        // A non-empty bone name means the child follows that bone.
        if (bone.c_str() && *bone.c_str())
            child->m_gameFlags |= gofAttachedToBone;
        else
            child->m_gameFlags &= ~uint32_t(gofAttachedToBone);
        child->m_gameFlags |= gofSpotRebound;
        ++counters[size_t(best - first)];
    }
}

void GameObject::InitParSystem()
{
    // Takes the class's particle file, or clears a stale one when the class has none.
    if (m_pClass && !m_pClass->m_ParSystem.empty())
        Exw().m_idParFile = YOK::StrID(m_pClass->m_ParSystem.c_str());
    else if (!(m_pEx->m_idParFile == YOK::StrID()))
        Exw().m_idParFile = YOK::StrID();
}

// The high 10 bits hold the end (at most 1023), the low 6 bits hold end minus start (0 to 63).
// Example: start 300, end 400 give s = 337 and the word 63 | 400 << 6 = 25663, read back as 337 to
// 400. An end of -1 gives 0, meaning no fade.
uint16_t PackFadeWord(int start, int end)
{
    if (end == -1)
        return 0;
    const int e = std::min(end, 1023);
    const int s = std::clamp(start, e - 63, e);
    return uint16_t((e - s) | (e << 6));
}

void GameObject::GetFadeDistances(int& start, int& end) const
{
    if (m_fade == 0)
    {
        start = end = -1;
        return;
    }
    // Reverses PackFadeWord: end from the high bits, start as end minus the low 6 bits.
    end = m_fade >> 6;
    start = end - (m_fade & 63);
}

void GameObject::GenerateFadeDistances()
{
    int mn = -1, mx = -1, range = -1;
    if (m_pClass)
    {
        mn = m_pClass->m_nFadeDistanceMin;
        mx = m_pClass->m_nFadeDistanceMax;
        range = m_pClass->m_nFadeDistanceRange;
    }
    Entity* e = GetEntity();
    // The entity's state distances are used only when the class lacks one and both state values
    // are non-zero. Their range is half the gap, so half becomes a quarter of it.
    if ((mn < 0 || mx < 0) && e)
    {
        unsigned a = 0, b = 0;
        e->GetStateFadeDistances(m_state, a, b);
        if (a != 0 && b != 0)
        {
            mn = int(a);
            mx = int(b);
            range = (mx - mn) / 2;
        }
    }
    // Cleared first and set again below when it still applies.
    ClearEnumFlags(efVisibleAfterFCR);
    int start = -1, end = -1;
    if (mn >= 0 && mx >= 0)
    {
        const uint64_t id = uint64_t(reinterpret_cast<uintptr_t>(this));
        // Seeded from the object's address, so each object gets its own stable centre in [mn, mx).
        const uint32_t seed = uint32_t(uint32_t(id) * 1534524522u) >> 8;
        // Example: mn 100, mx 200, range -1 and seed % 100 = 30 give centre 130 and half 50. With
        // k = 10000 that makes start 80 and end 180.
        const int centre = mx == mn ? mn : mn + int(seed % uint32_t(mx - mn));
        const int half = (range >= 0 ? range : mx - mn) / 2;
        const GameObjectLinks& links = GetGameObjectLinks();
        // The modifiers are percentages, like the world scale: k is 10000 for a natural-size object.
        const int k = int((m_enumFlags & efHasBillboard ? links.billboardDistanceModifier : links.distanceModifier) *
                          float(GetWorldScale()));
        start = int(int64_t(centre - half) * k / 10000);
        end = int(int64_t(centre + half) * k / 10000);
    }
    GameObject* parent = m_pEx->m_pParent;
    // Only a parent whose fade start is above 0 is followed. A child without a start of its own
    // takes the parent's pair; otherwise its start may move earlier and its end is capped at the
    // parent's.
    if (m_pClass && (uint32_t(m_pClass->m_nClassFlags) & cfFadeWithParent) && parent && parent->m_fade != 0)
    {
        const int pe = parent->m_fade >> 6;
        const int ps = pe - (parent->m_fade & 63);
        if (ps > 0)
        {
            if (start < 1)
            {
                start = ps;
                end = pe;
            }
            else
            {
                start = std::min(start, ps);
                if (end >= pe)
                    end = pe;
            }
        }
    }
    m_fade = PackFadeWord(start, end);
    // An object that never fades, or fades beyond the cull radius, gets efVisibleAfterFCR.
    if (end == -1 || GetGameObjectLinks().fadeCullRadius < std::min(end, 1023))
        SetEnumFlags(efVisibleAfterFCR);
    HierarchyLock lock;
    // Attachments recompute too, since they may follow this object's new fade.
    for (size_t i = 0; i < m_pEx->m_attaches.size(); ++i)
        m_pEx->m_attaches[i]->GenerateFadeDistances();
}

// ---------------------------------------------------------------------------------------------------------------
// Flags

void GameObject::SetGameFlags(uint32_t bits)
{
    // List entry only on a clear-to-set change, which keeps each object at most once per list.
    if ((bits & gofAlwaysRenderable) && !(m_gameFlags & gofAlwaysRenderable))
        AddToList(g_csAlwaysRenderables, g_alwaysRenderables, this);
    if ((bits & gofAttachedToCamera) && !(m_gameFlags & gofAttachedToCamera))
        AddToList(g_csAttachedToCamera, g_attachedToCamera, this);
    m_gameFlags |= bits;
    if (bits & kOrientBits)
        m_gameFlags |= kChangeBits;
    // Only when the caller itself passes change bits is the cached ground height dropped.
    if (bits & kChangeBits)
        m_groundHeight = YOK::kUnsetZ;
    // Real-time animation spreads to every attachment, and through them down the whole subtree.
    if ((bits & gofRealTimeAnim) && !m_pEx->m_attaches.empty())
    {
        HierarchyLock lock;
        for (size_t i = 0; i < m_pEx->m_attaches.size(); ++i)
            m_pEx->m_attaches[i]->SetGameFlags(gofRealTimeAnim);
    }
}

void GameObject::ClearGameFlags(uint32_t bits)
{
    // Leaves a list only if the flag was set, mirroring SetGameFlags.
    if ((bits & gofAlwaysRenderable) && (m_gameFlags & gofAlwaysRenderable))
        RemoveFromList(g_csAlwaysRenderables, g_alwaysRenderables, this);
    if ((bits & gofAttachedToCamera) && (m_gameFlags & gofAttachedToCamera))
        RemoveFromList(g_csAttachedToCamera, g_attachedToCamera, this);
    m_gameFlags &= ~bits;
    if (bits & kOrientBits)
        m_gameFlags |= kChangeBits;
    if ((bits & gofRealTimeAnim) && !m_pEx->m_attaches.empty())
    {
        HierarchyLock lock;
        for (size_t i = 0; i < m_pEx->m_attaches.size(); ++i)
            m_pEx->m_attaches[i]->ClearGameFlags(gofRealTimeAnim);
    }
}

void GameObject::SetEnumFlags(uint32_t bits)
{
    // Does nothing when every bit is already set, so the map and surfaces aren't touched
    // needlessly.
    if ((m_enumFlags & bits) == bits)
        return;
    m_enumFlags |= bits;
    DelRelSurf(this);
    if (IMap* map = GetMap())
    {
        // The map is given the whole flag word, not just the new bits.
        map->SetEnumFlags(this, m_enumFlags);
        // Surfaces are invalidated after efSurfaces is on, so they are rebuilt.
        if (bits & efSurfaces)
            InvalidateSurfaces(-1);
    }
}

void GameObject::ClearEnumFlags(uint32_t bits)
{
    // Does nothing when none of the bits are set.
    if (!(m_enumFlags & bits))
        return;
    const bool surfaces = (bits & efSurfaces) != 0;
    const bool passPrev = surfaces ? SuspendPassEdits() : false;
    // Surfaces are invalidated while efSurfaces is still on, inside a pass-edit suspension that
    // ends after the map update.
    if (surfaces)
        InvalidateSurfaces(-1);
    m_enumFlags &= ~bits;
    DelRelSurf(this);
    if (IMap* map = GetMap())
        map->ClearEnumFlags(this, m_enumFlags);
    if (surfaces)
        ResumePassEdits(passPrev);
}

void GameObject::SetHierarchyGameFlags(uint32_t bits)
{
    // The object first, then each attachment recursively.
    SetGameFlags(bits);
    HierarchyLock lock;
    for (size_t i = 0; i < m_pEx->m_attaches.size(); ++i)
        m_pEx->m_attaches[i]->SetHierarchyGameFlags(bits);
}

void GameObject::ClearHierarchyGameFlags(uint32_t bits)
{
    ClearGameFlags(bits);
    HierarchyLock lock;
    for (size_t i = 0; i < m_pEx->m_attaches.size(); ++i)
        m_pEx->m_attaches[i]->ClearHierarchyGameFlags(bits);
}

void GameObject::SetHierarchyEnumFlags(uint32_t bits)
{
    // One suspension spans the whole subtree, so pass edits are applied once at the end.
    const bool passPrev = SuspendPassEdits();
    SetEnumFlags(bits);
    {
        HierarchyLock lock;
        for (size_t i = 0; i < m_pEx->m_attaches.size(); ++i)
            m_pEx->m_attaches[i]->SetHierarchyEnumFlags(bits);
    }
    ResumePassEdits(passPrev);
}

void GameObject::ClearHierarchyEnumFlags(uint32_t bits)
{
    const bool passPrev = SuspendPassEdits();
    ClearEnumFlags(bits);
    {
        HierarchyLock lock;
        for (size_t i = 0; i < m_pEx->m_attaches.size(); ++i)
            m_pEx->m_attaches[i]->ClearHierarchyEnumFlags(bits);
    }
    ResumePassEdits(passPrev);
}

bool GameObject::HasChanged() const
{
    // Any flagged ancestor counts, since a moving parent moves its children.
    for (const GameObject* o = this; o; o = o->m_pEx->m_pParent)
        if (o->m_gameFlags & kHasChangedBits)
            return true;
    return false;
}

std::vector<GameObject*> GameObject::GetAlwaysRenderables()
{
    g_csAlwaysRenderables.Enter();
    // A copy is returned so callers can iterate without holding the section.
    std::vector<GameObject*> copy = g_alwaysRenderables;
    g_csAlwaysRenderables.Leave();
    return copy;
}

std::vector<GameObject*> GameObject::GetAttachedToCamera()
{
    g_csAttachedToCamera.Enter();
    std::vector<GameObject*> copy = g_attachedToCamera;
    g_csAttachedToCamera.Leave();
    return copy;
}

// ---------------------------------------------------------------------------------------------------------------
// Hierarchy

void GameObject::DetachFromMap()
{
    // Detaches the subtree from the map and marks every position invalid.
    if (IMap* map = GetMap())
        map->Detach(this);
    HierarchyLock lock;
    for (size_t i = 0; i < m_pEx->m_attaches.size(); ++i)
        m_pEx->m_attaches[i]->DetachFromMap();
    m_pos = ptInvalidPos;
    if (HasInterpolation() || !IsDefaultEx())
        if (!IsDefaultEx())
            m_pEx->ResetInterpolation();
    // Interpolation stops until the object is placed again.
    m_gameFlags &= ~uint32_t(gofPosInterpolation | gofOrientInterpolation);
}

// ---------------------------------------------------------------------------------------------------------------
// Death

void GameObject::DestroyObject(bool callDelete)
{
    Realm* realm = GetRealm();
    // Ignored during realm shutdown or when already marked for GC, so a second call does nothing.
    if ((realm && realm->IsShuttingDown()) || (m_gameFlags & gofWaitingGC))
        return;
    const bool passPrev = SuspendPassEdits();
    // Script deletes run first, while the hierarchy and map links are still intact.
    RecursiveCallLuaDelete(callDelete);
    RecursiveMarkForGC();
    // Leaves the parent before the map detach, so the subtree is removed on its own.
    if (GameObject* parent = m_pEx->m_pParent)
        parent->Detach(this);
    RecursiveMapDetach();
    if (m_pEx->m_VisualClass == 5)
        if (QV::IRoadSystem* roads = RoadSystemOfPiece(); roads != nullptr && GetGameObjectLinks().detachRoad)
            GetGameObjectLinks().detachRoad(roads, this);
    ResumePassEdits(passPrev);
}

void GameObject::RecursiveCallLuaDelete(bool callOwn)
{
    lua_State* L = g_pLua;
    if (callOwn && L)
    {
        const int top = lua_gettop(L);
        // The twin is found in __cobjectToCObject under the object's light userdata. Its delete is
        // called as delete(twin, true) through the error handler, and the stack is put back
        // afterwards.
        lua_getglobal(L, "__cobjectToCObject");
        if (lua_istable(L, -1))
        {
            lua_pushlightuserdata(L, this);
            lua_rawget(L, -2);
            if (lua_istable(L, -1))
            {
                lua_pushcfunction(L, luaZK_pcall_errorhandler);
                lua_getfield(L, -2, "delete");
                lua_pushvalue(L, -3);
                lua_pushboolean(L, 1);
                luaZK_pcall_error(L, "delete", 2, 0);
            }
        }
        lua_settop(L, top);
    }
    HierarchyLock lock;
    // Walks backwards and re-checks the size, since a delete may remove attachments. Children
    // always get their own delete called.
    for (size_t i = m_pEx->m_attaches.size(); i-- > 0;)
        if (i < m_pEx->m_attaches.size())
            m_pEx->m_attaches[i]->RecursiveCallLuaDelete(true);
}

void GameObject::RecursiveMarkForGC()
{
    // Queued once: a second mark would free the record twice.
    const bool marked = (m_gameFlags & gofWaitingGC) != 0;
    m_gameFlags |= gofWaitingGC;
    if (IMap* map = GetMap(); map && !marked)
        map->MapMarkForGC(this);
    if (m_gameFlags & gofAlwaysRenderable)
        RemoveFromList(g_csAlwaysRenderables, g_alwaysRenderables, this);
    if (m_gameFlags & gofAttachedToCamera)
        RemoveFromList(g_csAttachedToCamera, g_attachedToCamera, this);
    // A dying object leaves both global lists and stops being enumerable.
    m_gameFlags &= ~uint32_t(gofAlwaysRenderable | gofAttachedToCamera);
    ClearEnumFlags(efEnumerable);
    InvalidateSurfaces(-1);
    HierarchyLock lock;
    for (size_t i = m_pEx->m_attaches.size(); i-- > 0;)
        if (i < m_pEx->m_attaches.size())
            m_pEx->m_attaches[i]->RecursiveMarkForGC();
}

void GameObject::RecursiveMapDetach()
{
    // The path is freed here only for an object with its own record that is not waiting for GC; a
    // marked object keeps it until its record is freed.
    if (!IsDefaultEx() && !(m_gameFlags & gofWaitingGC))
    {
        delete m_pEx->m_pPath;
        m_pEx->m_pPath = nullptr;
    }
    if (IMap* map = GetMap())
    {
        // Detached first, then the position is reset under the lock, and finally the object is
        // removed from the map.
        map->Detach(this);
        {
            HierarchyLock lock;
            m_pos = ptInvalidPos;
            if (!IsDefaultEx())
                m_pEx->ResetInterpolation();
        }
        map->Remove(this);
    }
    HierarchyLock lock;
    for (size_t i = m_pEx->m_attaches.size(); i-- > 0;)
        if (i < m_pEx->m_attaches.size())
            m_pEx->m_attaches[i]->RecursiveMapDetach();
}

void GameObject::SetPath(IPath* path)
{
    // A dying object's path is left unchanged.
    if (m_gameFlags & gofWaitingGC)
        return;
    GameObjectEx& ex = Exw();
    // Takes ownership of path. The previous one is freed unless it is the same pointer.
    if (ex.m_pPath != path)
        delete ex.m_pPath;
    ex.m_pPath = path;
}

// ---------------------------------------------------------------------------------------------------------------
// Script twin

void CreateLuaObject(lua_State* L, const GameObject* obj, bool push)
{
    const int top = lua_gettop(L);
    bool ok = false;
    lua_getglobal(L, "g_Classes");
    if (lua_istable(L, -1) && obj->GetClass())
    {
        lua_getfield(L, -1, obj->GetClass()->m_ClassName.c_str());
        if (lua_istable(L, -1))
        {
            // Calls g_Classes[className].new(classTable, nil, obj) in protected mode.
            lua_getfield(L, -1, "new");
            lua_pushvalue(L, -2);
            lua_pushnil(L);
            lua_pushlightuserdata(L, const_cast<GameObject*>(obj));
            if (lua_pcall(L, 3, 1, 0) == 0)
                ok = true;
            else
            {
                const char* msg = lua_tostring(L, -1);
                if (DbgCat_GO.IsEnabled() && !YOK::Debug::SetFileLine(__FILE__, __LINE__))
                    DbgCat_GO.Error(
                        "Error creating game object - couldn't call 'PlaceObject' Lua function: %s",
                        msg ? msg : "?");
            }
        }
    }
    if (ok && push)
    {
        // The result replaces the g_Classes slot at top + 1, and the rest is dropped, so exactly
        // one value is added. On any failure the stack is restored and nil is pushed when a value
        // was asked for.
        lua_replace(L, top + 1);
        lua_settop(L, top + 1);
        return;
    }
    lua_settop(L, top);
    if (push)
        lua_pushnil(L);
}

void PushLuaObject(lua_State* L, const GameObject* obj)
{
    // An existing twin is reused; a nil lookup creates one.
    lua_getglobal(L, "__cobjectToCObject");
    if (lua_istable(L, -1))
    {
        lua_pushlightuserdata(L, const_cast<GameObject*>(obj));
        lua_rawget(L, -2);
        lua_remove(L, -2);
    }
    if (!lua_isnil(L, -1))
        return;
    lua_pop(L, 1);
    CreateLuaObject(L, obj, true);
}

void InstallGameObjectLinks()
{
    LuaGameLinks& links = GetLuaGameLinks();
    links.pushLuaObject = [](lua_State* L, GameObject* obj)
    {
        // A null object pushes nil.
        if (obj)
            PushLuaObject(L, obj);
        else
            lua_pushnil(L);
    };
    links.getObjectEntity = [](GameObject* obj) -> Entity* { return obj ? obj->GetEntity() : nullptr; };
    links.getEntity = [](const YOK::StrID& name) -> Entity* { return EntityManager::GetEntity(name); };
}

void LogInvalidState(int state, GameObject* obj)
{
    static std::mutex guard;
    static std::set<std::pair<std::string, int>> seen;
    const char* cls = obj && obj->GetClass() ? obj->GetClass()->m_ClassName.c_str() : "";
    {
        std::lock_guard<std::mutex> lock(guard);
        // Each class name and state pair is reported once; the set is touched only under the
        // mutex, and logging happens after it is released.
        if (!seen.emplace(cls, state).second)
            return;
    }
    if (DbgCat_SetStateDbg.IsEnabled() && !YOK::Debug::SetFileLine(__FILE__, __LINE__))
        DbgCat_SetStateDbg.Error(
            "Invalid state %s set for object [%s@%d]",
            EntityManager::GetEntityStateName(state) ? EntityManager::GetEntityStateName(state) : "?", cls,
            int(reinterpret_cast<uintptr_t>(obj)));
}


} // namespace ZEK
