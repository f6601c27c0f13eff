/*
 * Entity keeps states and a state table: an entry v above 0 names m_states[v-1], 0 names nothing,
 * and -1 to -3 name slot -v-1, which holds a state and an entity to inherit from. Direct resolves
 * one entry; Followed keeps looking the same state number up in slot entities, up to
 * kMaxInheritDepth steps. Mesh, material, surface and collision getters use Direct, while
 * animation, sound, moment and spot getters use Followed. Persist reads and writes every field in
 * one shared order, Validate checks a loaded table, and spot indices from 2000 up reach slot
 * entities' attaches.
 */
#include "zekEntity.h"

#include "crDebug.h"
#include "crMath.h"
#include "Sound/sndSoundSystem.h"
#include "zekEntityManager.h"
#include "zekEntityStore.h"
#include "luaTableReader.h"

#include <cstdlib>

#include <mutex>
#include <set>

namespace ZEK
{

namespace
{

YOK::Debug::Category DbgCat_ZEK_Entity("ZEK_Entity", 0xFFFFFFF);

// Runs the stream over n ints in order; because Persist takes each int by reference, the same loop
// reads or writes.
const char* PInts(YOK::IPersistStream& s, int32_t* v, int n)
{
    for (int i = 0; i < n; ++i)
        ZEK_P(s.Persist(v[i]));
    return nullptr;
}

const char* PPoint(YOK::IPersistStream& s, YOK::Point& p)
{
    ZEK_P(s.Persist(p.x));
    ZEK_P(s.Persist(p.y));
    return s.Persist(p.z);
}

const char* PBox(YOK::IPersistStream& s, YOK::Box& b)
{
    ZEK_P(PPoint(s, b.min));
    return PPoint(s, b.max);
}

// Stores the count first, then each element through each. On read the vector is cleared and an
// element is appended before each callback fills it, so a failure part-way leaves the elements
// read so far; on write the current size is the count.
template <class T, class F> const char* PList(YOK::IPersistStream& s, std::vector<T>& v, F each)
{
    uint32_t n = static_cast<uint32_t>(v.size());
    ZEK_P(EntityStore::PersistCount(s, n));
    if (s.GetDirection() == YOK::IPersistStream::PersistRead)
    {
        v.clear();
        for (uint32_t i = 0; i < n; ++i)
        {
            v.emplace_back();
            ZEK_P(each(v.back()));
        }
        return nullptr;
    }
    for (auto& e : v)
        ZEK_P(each(e));
    return nullptr;
}

bool IsRead(YOK::IPersistStream& s)
{
    return s.GetDirection() == YOK::IPersistStream::PersistRead;
}

const YOK::StrID& DefaultName()
{
    // GetStateName returns this name's c_str for unnamed states, so it must be a static that
    // outlives the call.
    static const YOK::StrID name("default");
    return name;
}

// Scales a raw time by the state's speed modifier as a percentage: raw 500 with m 50 gives 1000,
// and with m 200 gives 250. m 0 gives 0 and m -1 gives -(raw*100), so 500 becomes -50000;
// otherwise the product is taken in 64 bits so raw*100 cannot overflow before the divide.
int ScaleTime(int raw, int m)
{
    if (m == 0)
        return 0;
    if (m == -1)
        return -(raw * 100);
    return static_cast<int>(static_cast<int64_t>(raw) * 100 / m);
}

// Names of entities already reported for a bad spot index; shared by LogInvalidSpot and
// GetInvalidSpotReportCount under g_reportedLock.
std::mutex g_reportedLock;
std::set<YOK::StrID> g_reported;

void LogInvalidSpot(const YOK::StrID& name)
{
    std::lock_guard<std::mutex> guard(g_reportedLock);
    auto& reported = g_reported;
    // insert gives false for a name already in the set, so each entity is logged at most once
    // however often it misuses a spot.
    if (!reported.insert(name).second)
        return;
    if (DbgCat_ZEK_Entity.IsEnabled() && !YOK::Debug::SetFileLine(__FILE__, __LINE__))
        DbgCat_ZEK_Entity.Print("Invalid spot accessed for entity %s", name.c_str());
}

// Inheritance walks stop after this many steps, so a store whose entities inherit in a circle cannot hang.
constexpr int kMaxInheritDepth = 16;

} // namespace

// --- persistence
// ------------------------------------------------------------------------------------------------

const char* Entity::State::TMtlPair::Persist(YOK::IPersistStream& s)
{
    ZEK_P(EntityStore::PersistStrID(s, id));
    return YOK::PersistText(s, name);
}

const char* Entity::State::LOD::Persist(YOK::IPersistStream& s)
{
    ZEK_P(YOK::PersistText(s, mesh));
    ZEK_P(s.Persist(distance));
    ZEK_P(s.Persist(index));
    return PList(s, materials, [&](TMtlPair& m) { return m.Persist(s); });
}

const char* Entity::State::Persist(YOK::IPersistStream& s)
{
    // The call order here is a state's layout in the store and is shared by reading and writing,
    // so adding or moving a field changes both and makes older stores misread.
    ZEK_P(s.Persist(occlusionCount));
    ZEK_P(EntityStore::PersistStrID(s, name));
    ZEK_P(EntityStore::PersistStrID(s, name2));
    ZEK_P(PList(s, lods, [&](LOD& l) { return l.Persist(s); }));
    ZEK_P(s.Persist(fadeNear));
    ZEK_P(s.Persist(fadeFar));
    ZEK_P(YOK::PersistText(s, animName));
    ZEK_P(s.Persist(flags));
    ZEK_P(s.Persist(stepLength));
    ZEK_P(PInts(s, step, 3));
    ZEK_P(s.Persist(attachFirst));
    ZEK_P(s.Persist(attachEnd));
    ZEK_P(s.Persist(hasSpotRanges));
    if (hasSpotRanges)
    {
        // The range count is not stored but taken from the current spot type map, so reading needs
        // the same map size as writing; on write a vector of another size is refused rather than
        // written short.
        uint32_t n = EntityStore::GetSpotTypeMapSize();
        if (IsRead(s))
            spotRanges.assign(n, {0, 0});
        else if (spotRanges.size() != n)
            return YOK::ErrPersist;
        for (auto& r : spotRanges)
        {
            ZEK_P(s.Persist(r.first));
            ZEK_P(s.Persist(r.second));
        }
    }
    else if (IsRead(s))
        spotRanges.clear();
    ZEK_P(s.Persist(singleSpotType));
    ZEK_P(s.Persist(singleSpotIndex));
    // Each surface kind is written as its surface list followed by its hash.
    for (int k = 0; k < kSurfaceKinds; ++k)
    {
        ZEK_P(PList(s, surfaces[k],
                    [&](Surface& f)
                    {
                        ZEK_P(s.Persist(f.tag));
                        for (auto& c : f.corners)
                            ZEK_P(PPoint(s, c));
                        return static_cast<const char*>(nullptr);
                    }));
        ZEK_P(s.Persist(surfaceHashes[k]));
    }
    ZEK_P(PBox(s, surfacesBox));
    ZEK_P(s.Persist(surfacesKindMask));
    ZEK_P(s.Persist(surfacesRadius));
    ZEK_P(s.Persist(animDuration));
    ZEK_P(s.Persist(actionMoment));
    ZEK_P(s.Persist(speedModifier));
    ZEK_P(EntityStore::PersistStrID(s, sound));
    ZEK_P(PInts(s, sphere, 4));
    ZEK_P(PInts(s, box, 6));
    ZEK_P(s.Persist(width));
    ZEK_P(s.Persist(height));
    ZEK_P(s.Persist(spare));
    ZEK_P(PList(s, spheres,
                [&](EntityPersist::Sphere& p)
                {
                    ZEK_P(s.Persist(p.x));
                    ZEK_P(s.Persist(p.y));
                    ZEK_P(s.Persist(p.z));
                    return s.Persist(p.radius);
                }));
    ZEK_P(PList(s, obbs,
                [&](EntityPersist::OBB& b)
                {
                    for (auto& e : b.edges)
                        ZEK_P(PPoint(s, e));
                    return PPoint(s, b.centre);
                }));
    {
        uint32_t n = static_cast<uint32_t>(moments.size());
        ZEK_P(EntityStore::PersistCount(s, n)); // stored as an i32; the same four bytes
        // A count above INT32_MAX would turn negative in the i32 form, so it is refused before
        // anything is read or written.
        if (n > 0x7FFFFFFF)
            return YOK::ErrPersist;
        if (IsRead(s))
            moments.clear();
        for (uint32_t i = 0; i < n; ++i)
        {
            if (IsRead(s))
                moments.emplace_back();
            ZEK_P(EntityStore::PersistStrID(s, moments[i].type));
            ZEK_P(s.Persist(moments[i].time));
            ZEK_P(EntityStore::PersistStrID(s, moments[i].sound));
        }
    }
    ZEK_P(s.Persist(terrainDecal));
    return s.Persist(looping);
}

const char* Entity::Attach::Persist(YOK::IPersistStream& s)
{
    ZEK_P(EntityStore::PersistStrID(s, name));
    ZEK_P(EntityStore::PersistStrID(s, annotation));
    ZEK_P(EntityStore::PersistStrID(s, bone));
    ZEK_P(PInts(s, pos, 3));
    ZEK_P(s.Persist(angle));
    ZEK_P(s.Persist(anglePrecise));
    ZEK_P(s.Persist(scale));
    for (float& f : transform)
        ZEK_P(s.Persist(f));
    return nullptr;
}

template <class T> static const char* PersistRef(YOK::IPersistStream& s, T*& ref)
{
    // The stream sees the reference as an IPersistent pointer; on write that is just ref upcast.
    YOK::IPersistent* obj = ref;
    const char* err = s.Persist(obj);
    if (IsRead(s))
    {
        // A reference to a record of another class is a damaged store.
        ref = dynamic_cast<T*>(obj);
        // A null reference reads back as null without error; only a non-null record of the wrong
        // class fails.
        if (!err && obj && !ref)
            return YOK::ErrPersist;
    }
    return err;
}

const char* Entity::Persist(YOK::IPersistStream& s)
{
    const bool read = IsRead(s);
    ZEK_P(EntityStore::PersistStrID(s, m_name));
    ZEK_P(EntityStore::PersistStrID(s, m_name2));
    ZEK_P(PersistRef(s, m_spareState));
    ZEK_P(s.Persist(m_stateCount));
    ZEK_P(s.Persist(m_stateTableSize));
    ZEK_P(s.Persist(m_extraStateCount));
    {
        // Totals are summed in 64 bits so two large counts cannot wrap; m_states holds the main
        // and extra states together, and negative counts are refused.
        int64_t total = int64_t(m_stateCount) + m_extraStateCount;
        if (m_stateCount < 0 || m_extraStateCount < 0 || m_stateTableSize < 0)
            return YOK::ErrPersist;
        uint32_t n = static_cast<uint32_t>(total);
        if (total > 0x7FFFFFFF)
            return YOK::ErrPersist;
        if (read)
        {
            // Called with a copy and without the stream, it reads nothing: the count already came
            // from the two fields above.
            uint32_t check = n;
            ZEK_P(EntityStore::PersistCountLimitOnly(check));
            m_states.clear();
            for (uint32_t i = 0; i < n; ++i)
            {
                m_states.emplace_back();
                ZEK_P(m_states.back().Persist(s));
            }
        }
        else
        {
            if (m_states.size() != n)
                return YOK::ErrPersist;
            for (auto& st : m_states)
                ZEK_P(st.Persist(s));
        }
    }
    ZEK_P(s.Persist(m_channelSwitch));
    ZEK_P(s.Persist(m_noStateTable));
    if (!m_noStateTable)
    {
        // The table's length is m_stateTableSize from above, not a count of its own; without a
        // table the vector is only cleared on read.
        uint32_t n = static_cast<uint32_t>(m_stateTableSize);
        if (read)
        {
            ZEK_P(EntityStore::PersistCountLimitOnly(n));
            m_stateTable.clear();
            for (uint32_t i = 0; i < n; ++i)
            {
                int32_t v = 0;
                ZEK_P(s.Persist(v));
                m_stateTable.push_back(v);
            }
        }
        else
        {
            if (m_stateTable.size() != n)
                return YOK::ErrPersist;
            for (auto& v : m_stateTable)
                ZEK_P(s.Persist(v));
        }
    }
    else if (read)
        m_stateTable.clear();
    {
        // Attaches use a plain int32 count; a negative count read from the store is refused before
        // any element is read.
        int32_t n = static_cast<int32_t>(m_attaches.size());
        ZEK_P(s.Persist(n));
        if (read)
        {
            uint32_t check = static_cast<uint32_t>(n);
            if (n < 0)
                return YOK::ErrPersist;
            ZEK_P(EntityStore::PersistCountLimitOnly(check));
            m_attaches.clear();
            for (int32_t i = 0; i < n; ++i)
            {
                m_attaches.emplace_back();
                ZEK_P(m_attaches.back().Persist(s));
            }
        }
        else
            for (auto& a : m_attaches)
                ZEK_P(a.Persist(s));
    }
    ZEK_P(PBox(s, m_surfacesBox));
    ZEK_P(s.Persist(m_radius));
    ZEK_P(s.Persist(m_billboardIndex));
    ZEK_P(s.Persist(m_customDiffuse));
    ZEK_P(s.Persist(m_shadowBias));
    ZEK_P(s.Persist(m_spareFlag));
    ZEK_P(s.Persist(m_objectFlag));
    ZEK_P(s.Persist(m_rendererCache));
    ZEK_P(s.Persist(m_surfaceKinds));
    ZEK_P(YOK::PersistText(s, m_path));
    ZEK_P(s.Persist(m_materialFactor));
    {
        uint32_t n = static_cast<uint32_t>(m_inheritedSounds.size());
        ZEK_P(EntityStore::PersistCount(s, n));
        if (read)
        {
            m_inheritedSounds.clear();
            for (uint32_t i = 0; i < n; ++i)
            {
                int32_t k = 0;
                YOK::StrID v;
                ZEK_P(s.Persist(k));
                ZEK_P(EntityStore::PersistStrID(s, v));
                // A repeated key in the store keeps the value read last.
                m_inheritedSounds[k] = v;
            }
        }
        else
            for (auto& [k, v] : m_inheritedSounds)
            {
                int32_t key = k;
                YOK::StrID val = v;
                ZEK_P(s.Persist(key));
                ZEK_P(EntityStore::PersistStrID(s, val));
            }
    }
    // Every slot is stored as its entity, its state and its text, in slot order.
    for (auto& slot : m_slots)
    {
        ZEK_P(PersistRef(s, slot.entity));
        ZEK_P(PersistRef(s, slot.state));
        ZEK_P(YOK::PersistText(s, slot.text));
    }
    if (read)
    {
        // LOD multipliers are not stored but recomputed from m_path after each read, so m_path
        // must be read before this point.
        m_lodMultiplier = EntityManager::GetLODMultiplier(m_path.c_str());
        m_architectLodMultiplier = EntityManager::GetArchitectLODMultiplier(m_path.c_str(), m_lodMultiplier);
    }
    return nullptr;
}

const char* Entity::Validate() const
{
    // Persist does not call this, so loaded data is checked only when the caller asks. Table
    // entries must lie between -3 and the state count, since positive entries are 1-based (v equal
    // to the count names the last state), and a negative entry needs a slot with an entity or a
    // state; attach bounds and spot ranges must not run backwards.
    const int32_t total = static_cast<int32_t>(m_states.size());
    for (int32_t v : m_stateTable)
    {
        if (v > total || v < -3)
            return YOK::ErrPersist;
        if (v < 0 && m_slots[-v - 1].entity == nullptr && m_slots[-v - 1].state == nullptr)
            return YOK::ErrPersist;
    }
    for (const auto& st : m_states)
    {
        if (st.attachFirst > st.attachEnd)
            return YOK::ErrPersist;
        for (const auto& r : st.spotRanges)
            if (r.first > r.second)
                return YOK::ErrPersist;
    }
    return nullptr;
}

// --- state resolution
// -------------------------------------------------------------------------------------------

const Entity::State* Entity::Direct(int s, const State** slotState, int* slot) const
{
    // Without a table the idle state is the only one and maps to the first state. Otherwise an
    // entry v above 0 gives m_states[v-1], 0 or below -3 gives null, and -1 to -3 give slot -v-1's
    // own state, so v -2 gives slot 1. The slot's entity is not followed here, so the result may
    // be null even for a valid state.
    if (m_noStateTable)
    {
        if (s != EntityManager::GetIdleState() || m_states.empty())
            return nullptr;
        return &m_states[0];
    }
    if (s < 0 || s >= static_cast<int>(m_stateTable.size()))
        return nullptr;
    int v = m_stateTable[s];
    if (v > 0)
        return v <= static_cast<int>(m_states.size()) ? &m_states[v - 1] : nullptr;
    if (v == 0 || v < -3)
        return nullptr;
    if (slot)
        *slot = -v - 1;
    if (slotState)
        *slotState = m_slots[-v - 1].state;
    return m_slots[-v - 1].state;
}

const Entity::State* Entity::Followed(int s, int* firstSlot) const
{
    // Each step looks up the same state number in the next entity's table; a non-negative entry or
    // a tableless entity ends the walk through Direct there, and a negative one moves to that
    // slot's entity. Only the first hop's slot is reported, since attach offsets are taken against
    // this entity's slots. A null slot entity or kMaxInheritDepth steps give null.
    const Entity* e = this;
    for (int depth = 0; e && depth < kMaxInheritDepth; ++depth)
    {
        if (e->m_noStateTable)
            return e->Direct(s);
        if (s < 0 || s >= static_cast<int>(e->m_stateTable.size()))
            return nullptr;
        int v = e->m_stateTable[s];
        if (v >= 0)
            return e->Direct(s);
        if (v < -3)
            return nullptr;
        if (depth == 0 && firstSlot)
            *firstSlot = -v - 1;
        e = e->m_slots[-v - 1].entity;
    }
    return nullptr;
}

void Entity::Build(const YOK::StrID& name, const std::string& path, std::vector<State> states, int channelSwitch)
{
    m_name = name;
    m_path = path;
    m_states = std::move(states);
    m_stateCount = static_cast<int32_t>(m_states.size());
    m_noStateTable = false;
    // The table is the identity in 1-based form: three states give {1, 2, 3}, so no state is
    // inherited.
    m_stateTable.resize(m_states.size());
    for (size_t i = 0; i < m_states.size(); ++i)
        m_stateTable[i] = static_cast<int32_t>(i + 1);
    m_stateTableSize = static_cast<int32_t>(m_stateTable.size());
    m_channelSwitch = channelSwitch;
    m_surfaceKinds = 0;
    bool first = true;
    // The kind mask takes every state, but the bound box only the states whose box is not empty;
    // if all are empty m_surfacesBox keeps its earlier value.
    for (const State& st : m_states)
    {
        m_surfaceKinds |= static_cast<uint32_t>(st.surfacesKindMask);
        if (st.surfacesBox.IsEmpty())
            continue;
        if (first)
            m_surfacesBox = st.surfacesBox;
        else
        {
            m_surfacesBox.min = YOK::Minimize(m_surfacesBox.min, st.surfacesBox.min);
            m_surfacesBox.max = YOK::Maximize(m_surfacesBox.max, st.surfacesBox.max);
        }
        first = false;
    }
}

bool Entity::IsStateValid(int s) const
{
    if (m_noStateTable)
        return s == EntityManager::GetIdleState();
    // Any non-zero entry counts, so an inherited state is valid even when its chain resolves to
    // nothing.
    return s >= 0 && s < static_cast<int>(m_stateTable.size()) && m_stateTable[s] != 0;
}

void Entity::EnumValidStates(std::vector<int>& out) const
{
    out.clear();
    if (m_noStateTable)
    {
        out.push_back(EntityManager::GetIdleState());
        return;
    }
    for (int i = 0; i < static_cast<int>(m_stateTable.size()); ++i)
        if (m_stateTable[i] != 0)
            out.push_back(i);
}

int Entity::GetNextValidState(int s) const
{
    if (m_noStateTable)
        return s < EntityManager::GetIdleState() ? EntityManager::GetIdleState() : -1;
    // The search starts at s+1, or at 0 for any s of -1 or below; -1 means no later state. Without
    // a table the idle state is returned for any s before it and -1 after.
    for (int i = s < -1 ? 0 : s + 1; i < static_cast<int>(m_stateTable.size()); ++i)
        if (m_stateTable[i] != 0)
            return i;
    return -1;
}

bool Entity::IsStateInherited(int s) const
{
    if (m_noStateTable || s < 0 || s >= static_cast<int>(m_stateTable.size()))
        return false;
    return m_stateTable[s] < 0;
}

Entity* Entity::GetStateInheritedEntity(int s) const
{
    // Only the first hop is reported; the state itself may come from further along the chain.
    if (!IsStateInherited(s) || m_stateTable[s] < -3)
        return nullptr;
    return m_slots[-m_stateTable[s] - 1].entity;
}

const char* Entity::GetStateName(int s) const
{
    const State* st = Followed(s);
    if (!st)
        return nullptr;
    return st->name == YOK::StrID::empty ? DefaultName().c_str() : st->name.c_str();
}

StateRenderData* Entity::GetStateRenderData(int s, bool slotState) const
{
    // With slotState, or for a state of this entity, Direct is used, which for an inherited entry
    // is the slot's own state; otherwise the data of the state reached by Followed is shared.
    const State* st = (slotState || !IsStateInherited(s)) ? Direct(s) : Followed(s);
    return st ? st->renderData.get() : nullptr;
}

void Entity::SetStateRenderData(int s, StateRenderData* d, bool slotState)
{
    // Takes ownership of d: it replaces and frees any earlier data, or is deleted at once when no
    // state resolves, so the caller must not use d afterwards. const_cast is needed because both
    // resolvers return const pointers.
    State* st = const_cast<State*>((slotState || !IsStateInherited(s)) ? Direct(s) : Followed(s));
    if (st)
        st->renderData.reset(d);
    else
        delete d;
}

const char* Entity::GetStateMeshName(int s, unsigned lod) const
{
    // Mesh and LOD data come from Direct, so an inherited entry answers with its slot's own state,
    // not with the state at the end of the chain.
    const State* st = Direct(s);
    return st && lod < st->lods.size() ? st->lods[lod].mesh.c_str() : nullptr;
}

const char* Entity::GetStateAnimName(int s) const
{
    const State* st = Followed(s);
    return st ? st->animName.c_str() : nullptr;
}

int Entity::GetStateNumMaterials(int s, unsigned lod) const
{
    const State* st = Direct(s);
    return st && lod < st->lods.size() ? static_cast<int>(st->lods[lod].materials.size()) : 0;
}

const char* Entity::GetStateMaterialName(int s, int i, unsigned lod) const
{
    // No checks are made: s must resolve through Direct, and lod and i must lie below
    // GetStateLODCount and GetStateNumMaterials.
    return Direct(s)->lods[lod].materials[i].name.c_str();
}

YOK::StrID Entity::GetStateMaterialID(int s, int i, unsigned lod) const
{
    return Direct(s)->lods[lod].materials[i].id;
}

int Entity::GetStateLODCount(int s) const
{
    const State* st = Direct(s);
    return st ? static_cast<int>(st->lods.size()) : 0;
}

unsigned Entity::GetStateLODIdx(int s, unsigned lod) const
{
    const State* st = Direct(s);
    return st && lod < st->lods.size() ? st->lods[lod].index : 0;
}

unsigned Entity::GetStateLODDistance(int s, unsigned lod) const
{
    // As with material lookups, the state and lod must be valid before the call.
    return Direct(s)->lods[lod].distance;
}

void Entity::GetStateFadeDistances(int s, unsigned& nearDist, unsigned& farDist) const
{
    const State* st = Direct(s);
    nearDist = st ? st->fadeNear : 0;
    farDist = st ? st->fadeFar : 0;
}

unsigned Entity::GetStateFlags(int s) const
{
    const State* st = Direct(s);
    return st ? st->flags : 0;
}

void Entity::SetStateAnimSpeedModifier(int s, int v)
{
    // The modifier set here is the divisor ScaleTime applies in GetStateAnimDuration and
    // GetStateActionMoment.
    if (State* st = FollowedMutable(s))
        st->speedModifier = v;
}

int Entity::GetStateAnimSpeedModifier(int s) const
{
    const State* st = Followed(s);
    return st ? st->speedModifier : 0;
}

unsigned Entity::GetStateSurfsHash(int s, int kind) const
{
    const State* st = Direct(s);
    return st && kind >= 0 && kind < kSurfaceKinds ? st->surfaceHashes[kind] : 0;
}

int Entity::GetStateAnimDuration(int s) const
{
    const State* st = Followed(s);
    // Durations come back scaled by the state's speed modifier: raw 600 at modifier 150 gives 400.
    return st ? ScaleTime(st->animDuration, st->speedModifier) : 0;
}

int Entity::GetStateActionMoment(int s) const
{
    const State* st = Followed(s);
    return st ? ScaleTime(st->actionMoment, st->speedModifier) : 0;
}

void Entity::GetStateBSphere(int s, YOK::Point& c, int& r) const
{
    const State* st = Followed(s);
    // sphere holds the centre in its first three ints and the radius in the fourth; a missing
    // state gives zeros.
    c = st ? YOK::Point(st->sphere[0], st->sphere[1], st->sphere[2]) : YOK::Point(0, 0, 0);
    r = st ? st->sphere[3] : 0;
}

void Entity::GetStateBox(int s, YOK::Point& mn, YOK::Point& mx) const
{
    const State* st = Followed(s);
    mn = st ? YOK::Point(st->box[0], st->box[1], st->box[2]) : YOK::Point(0, 0, 0);
    mx = st ? YOK::Point(st->box[3], st->box[4], st->box[5]) : YOK::Point(0, 0, 0);
}

void Entity::GetStateSize(int s, int& w, int& h) const
{
    const State* st = Followed(s);
    w = st ? st->width : 0;
    h = st ? st->height : 0;
}

bool Entity::IsStateTerrainDecal(int s) const
{
    const State* st = Followed(s);
    return st && st->terrainDecal;
}

bool Entity::IsStateAnimLooping(int s) const
{
    const State* st = Followed(s);
    return st && st->looping;
}

YOK::StrID Entity::GetStateSound(int s) const
{
    // An inherited state can carry its own sound in m_inheritedSounds, which wins over the sound
    // of the state it inherits.
    if (IsStateInherited(s))
    {
        auto it = m_inheritedSounds.find(s);
        if (it != m_inheritedSounds.end())
            return it->second;
    }
    const State* st = Followed(s);
    return st ? st->sound : YOK::StrID::empty;
}

int Entity::GetStateMoments(int s, const TMoment*& m) const
{
    const State* st = Followed(s);
    // The pointer is null when there are no moments, so callers can rely on the count alone.
    m = st && !st->moments.empty() ? st->moments.data() : nullptr;
    return st ? static_cast<int>(st->moments.size()) : 0;
}

void Entity::GetStateAttachIndices(int s, int& first, int& end) const
{
    int slot = -1;
    const State* st = Followed(s, &slot);
    if (!st)
    {
        first = end = 0;
        return;
    }
    // Attach indices of a state reached through a slot are raised by 2000*(slot+1) so Spot can map
    // them back: slot 1 with attachFirst 5 gives 4005, and Spot(4005) reads attach 5 of
    // m_slots[1]'s entity.
    int add = slot >= 0 ? 2000 * (slot + 1) : 0;
    first = st->attachFirst + add;
    end = st->attachEnd + add;
}

void Entity::GetStateTypeAttachIndices(int s, int type, int& first, int& end) const
{
    int slot = -1;
    const State* st = Followed(s, &slot);
    if (!st)
    {
        first = end = 0;
        return;
    }
    // A state with a single spot answers only for type kSpotTypeBase+singleSpotType, covering that
    // one index; otherwise spotRanges is indexed by type minus kSpotTypeBase. An unknown type
    // gives -1, -1, while a missing state gives 0, 0.
    if (st->singleSpotIndex >= 0)
    {
        if (type != kSpotTypeBase + st->singleSpotType)
        {
            first = end = -1;
            return;
        }
        first = st->singleSpotIndex;
        end = st->singleSpotIndex + 1;
    }
    else
    {
        int k = type - kSpotTypeBase;
        if (st->spotRanges.empty() || k < 0 || k >= static_cast<int>(st->spotRanges.size()))
        {
            first = end = -1;
            return;
        }
        first = st->spotRanges[k].first;
        end = st->spotRanges[k].second;
    }
    if (slot >= 0)
    {
        first += 2000 * (slot + 1);
        end += 2000 * (slot + 1);
    }
}

int Entity::GetStateStepLength(int s) const
{
    const State* st = Followed(s);
    // -1 here and the vector (-1, -1, -1) below mark a missing state.
    return st ? st->stepLength : -1;
}

YOK::Point Entity::GetStateStepVector(int s) const
{
    const State* st = Followed(s);
    return st ? YOK::Point(st->step[0], st->step[1], st->step[2]) : YOK::Point(-1, -1, -1);
}

int Entity::GetNumStateSurfaces(int s, int kind) const
{
    const State* st = Direct(s);
    return st && kind >= 0 && kind < kSurfaceKinds ? static_cast<int>(st->surfaces[kind].size()) : 0;
}

int Entity::GetNumStateOcclusionSurfaces(int s) const
{
    const State* st = Direct(s);
    return st ? st->occlusionCount : 0;
}

void Entity::GetSurfacesBoundBox(int s, YOK::Box& box, int& kinds) const
{
    if (const State* st = Direct(s))
    {
        box = st->surfacesBox;
        kinds = st->surfacesKindMask;
    }
}

int Entity::GetSurfacesRadius(int s) const
{
    const State* st = Direct(s);
    return st ? st->surfacesRadius : 0;
}

void Entity::GetSurfaceFace(int s, int i, Surface& out, int kind) const
{
    const State* st = Direct(s);
    // When nothing is found the caller gets a default surface whose corners are at the origin with
    // z unset.
    out = Surface{};
    for (auto& c : out.corners)
        c = YOK::Point(0, 0, YOK::kUnsetZ);
    if (st && kind >= 0 && kind < kSurfaceKinds && i >= 0 && i < static_cast<int>(st->surfaces[kind].size()))
        out = st->surfaces[kind][i];
}

const Entity::Surface* Entity::GetSurfaces(int s, int kind) const
{
    const State* st = Direct(s);
    if (!st || kind < 0 || kind >= kSurfaceKinds || st->surfaces[kind].empty())
        return nullptr;
    return st->surfaces[kind].data();
}

static uint32_t CornerEdgeLength(const YOK::Point& a, const YOK::Point& b)
{
    // Corners come from the store: squares of far-apart corners leave 64 bits and are capped.
    const auto square = [](int64_t d) { return (unsigned __int128)(d < 0 ? -d : d) * uint64_t(d < 0 ? -d : d); };
    unsigned __int128 sq = square(int64_t(b.x) - a.x) + square(int64_t(b.y) - a.y);
    // Height counts only when both corners have a z value; otherwise the length is measured in the
    // plane.
    if (a.HasZ() && b.HasZ())
        sq += square(int64_t(b.z) - a.z);
    return YOK::Sqrt64(sq > UINT64_MAX ? UINT64_MAX : uint64_t(sq));
}

void Entity::GetSurfacesAsBoxes(int s, int kind, std::vector<YOK::Point>& out) const
{
    const State* st = Direct(s);
    if (!st || kind < 0 || kind >= kSurfaceKinds)
        return;
    // Each triangle is emitted as three points, the ends of its longest edge first and the third
    // corner last; ties keep the earlier edge. A triangle whose longest edge matches an emitted
    // triple's first two points in reverse is skipped, so two halves of a quad count once: (b, c,
    // a) absorbs a later triangle with longest edge c-b. out is not cleared, so points the caller
    // passed in can also match.
    for (const Surface& f : st->surfaces[kind])
    {
        const YOK::Point& a = f.corners[0];
        const YOK::Point& b = f.corners[1];
        const YOK::Point& c = f.corners[2];
        const YOK::Point* box[3] = {&a, &b, &c};
        uint32_t best = CornerEdgeLength(a, b);
        if (uint32_t l = CornerEdgeLength(b, c); l > best)
        {
            best = l;
            box[0] = &b, box[1] = &c, box[2] = &a;
        }
        if (CornerEdgeLength(c, a) > best)
            box[0] = &c, box[1] = &a, box[2] = &b;
        bool pair = false;
        for (size_t i = 0; i + 2 < out.size() && !pair; i += 3)
            pair = out[i] == *box[1] && out[i + 1] == *box[0];
        if (!pair)
            for (const YOK::Point* p : box)
                out.push_back(*p);
    }
}

void Entity::GetStateSurfacesConvexBounds(int s, int kind, std::vector<YOK::Point>& out, int margin) const
{
    out.clear();
    const State* st = Direct(s);
    if (!st || kind < 0 || kind >= kSurfaceKinds || st->surfaces[kind].empty())
        return;
    YOK::Box box;
    for (const Surface& f : st->surfaces[kind])
        for (const YOK::Point& p : f.corners)
            box.Extend(p);
    // The box grows by margin on each side in x and y: x 0 to 10 and y 0 to 20 with margin 2 give
    // corners (-2,-2), (-2,22), (12,22), (12,-2), emitted in that order at z 0.
    box.min.x -= margin;
    box.min.y -= margin;
    box.max.x += margin;
    box.max.y += margin;
    if (margin != YOK::kUnsetZ)
    {
        if (box.min.HasZ())
            box.min.z -= margin;
        if (box.max.HasZ())
            box.max.z += margin;
    }
    out.push_back(YOK::Point(box.min.x, box.min.y, 0));
    out.push_back(YOK::Point(box.min.x, box.max.y, 0));
    out.push_back(YOK::Point(box.max.x, box.max.y, 0));
    out.push_back(YOK::Point(box.max.x, box.min.y, 0));
}

const std::vector<EntityPersist::Sphere>* Entity::GetCollisionSpheres(int s) const
{
    const State* st = Direct(s);
    // The pointer is into the state's own vector, so it holds only while the entity's states are
    // not rebuilt or read again.
    return st ? &st->spheres : nullptr;
}

const std::vector<EntityPersist::OBB>* Entity::GetCollisionBoxes(int s) const
{
    const State* st = Direct(s);
    return st ? &st->obbs : nullptr;
}

// --- moments
// ----------------------------------------------------------------------------------------------------

const YOK::StrID& Entity::SilenceSound()
{
    return YOK::Sound::SILENCE;
}

bool Entity::LoadMoments(const YOK::StrID& stateName)
{
    State* state = nullptr;
    // Only the first m_stateCount states are searched, and the first with a matching name wins;
    // false means no such state.
    for (int i = 0; i < m_stateCount && i < static_cast<int>(m_states.size()); ++i)
        if (m_states[i].name == stateName)
        {
            state = &m_states[i];
            break;
        }
    if (!state)
        return false;
    YOK::RCPtr<CTableEnum> tables;
    // A missing or unreadable table leaves the moments as they were and still counts as success.
    if (GetLuaTablesEnum(tables, "AnimMoments.%s.%s", m_name.c_str(), stateName.c_str()) || !tables)
        return true;
    std::vector<TMoment> work;
    int sounds = 0;
    for (; tables->IsValid(); tables->Next())
    {
        // A non-numeric key parses as 0 and is skipped below.
        const long key = std::strtol(tables->GetKey().c_str(), nullptr, 10);
        // Keys that are not positive numbers are not moments; a bound keeps a stray huge key from eating
        // memory.
        if (key < 1 || key > 0x10000)
            continue;
        // Keys are 1-based positions: keys 1 and 3 give three moments, the second left default.
        if (work.size() < static_cast<size_t>(key))
            work.resize(key);
        TMoment& m = work[key - 1];
        YOK::RCPtr<CValueEnum> values;
        if (tables->GetValueEnum(values) || !values)
            continue;
        for (; values->IsValid(); values->Next())
        {
            const std::string field = values->GetKey();
            if (field == "type")
                m.type = YOK::StrID(values->GetStringValue().c_str());
            else if (field == "time")
            {
                int t = 0;
                if (!values->GetIntegerValue(t))
                    m.time = t;
            }
            else if (field == "sound")
            {
                const std::string text = values->GetStringValue();
                m.sound = YOK::StrID(text.c_str());
                sounds += !text.empty();
            }
        }
        values = nullptr;
    }
    tables = nullptr;
    // Only moments with a non-empty sound count toward the limit of 12 in this warning.
    if (sounds > 12 && DbgCat_ZEK_Entity.IsEnabled() && !YOK::Debug::SetFileLine(__FILE__, __LINE__))
        DbgCat_ZEK_Entity.Print("%s[%s]: too many moments, increase MAX_SOUND_MOMENTS", m_name.c_str(),
                                stateName.c_str());
    // A list of one moment gets a leading resABM moment at time 0 with the silence sound, so it
    // then holds two.
    if (work.size() == 1)
        work.insert(work.begin(), TMoment{YOK::StrID("resABM"), 0, SilenceSound()});
    state->moments = std::move(work);
    return true;
}

int Entity::GetStateMomentsCount(int s) const
{
    const State* st = Followed(s);
    return st ? static_cast<int>(st->moments.size()) : 0;
}

int Entity::GetStateMomentsCount(int s, YOK::StrID type) const
{
    const State* st = Followed(s);
    int n = 0;
    if (st)
        for (const auto& m : st->moments)
            n += m.type == type;
    return n;
}

void Entity::GetStateMoment(int s, int i, YOK::StrID& type, int& time) const
{
    // s must resolve and i must lie below GetStateMomentsCount(s); nothing is checked.
    const TMoment& m = Followed(s)->moments[i];
    type = m.type;
    time = m.time;
}

Entity::TMoment Entity::IterateMoments(int s, int time, bool reversed, int n, YOK::StrID type,
                                       int* index) const
{
    const State* st = Followed(s);
    if (!st)
    {
        if (index)
            *index = -1;
        // A missing state gives index -1 and a moment with time -1.
        return TMoment{YOK::StrID::empty, -1, YOK::StrID::empty};
    }
    return IterateMomentList(st->moments.data(), static_cast<int>(st->moments.size()), st->animDuration,
                             st->looping, time, reversed, n, type, index);
}

int Entity::GetStateTimeToMoment(int s, int time, bool reversed, YOK::StrID type, int n) const
{
    // Returns the time field of the found moment, which GetStateMoment hands out as a distance.
    return IterateMoments(s, time, reversed, n, type, nullptr).time;
}

YOK::StrID Entity::GetStateTypeOfMoment(int s, int time, bool reversed, int n) const
{
    return IterateMoments(s, time, reversed, n, YOK::StrID::empty, nullptr).type;
}

void Entity::GetStateMoment(int s, int time, bool reversed, int n, int& distance, YOK::StrID& type,
                            int& index) const
{
    TMoment m = IterateMoments(s, time, reversed, n, YOK::StrID::empty, &index);
    distance = m.time;
    type = m.type;
}

// --- spots
// ------------------------------------------------------------------------------------------------------

const Entity::Attach* Entity::Spot(int i) const
{
    // -1 means no spot and is not reported. Indices below both 2000 and the attach count address
    // this entity; 2000 to 7999 address attach i%2000 of slot i/2000-1's entity, so 6003 gives
    // attach 3 of slot 2. Everything else, including an own index past the end, reports the entity
    // name once and yields null.
    if (i == -1)
        return nullptr;
    if (i >= 0 && i < static_cast<int>(m_attaches.size()) && i < 2000)
        return &m_attaches[i];
    if (i >= 2000 && i <= 7999)
    {
        const Entity* e = m_slots[i / 2000 - 1].entity;
        int k = i % 2000;
        if (e && k < static_cast<int>(e->m_attaches.size()))
            return &e->m_attaches[k];
    }
    LogInvalidSpot(m_name);
    return nullptr;
}

YOK::StrID Entity::GetAttachName(int i) const
{
    const Attach* a = Spot(i);
    return a ? a->name : YOK::StrID::empty;
}

YOK::StrID Entity::GetAttachAnnotation(int i) const
{
    const Attach* a = Spot(i);
    return a ? a->annotation : YOK::StrID::empty;
}

YOK::StrID Entity::GetAttachBone(int i) const
{
    const Attach* a = Spot(i);
    return a ? a->bone : YOK::StrID::empty;
}

YOK::Point Entity::GetAttachPos(int i) const
{
    const Attach* a = Spot(i);
    return a ? YOK::Point(a->pos[0], a->pos[1], a->pos[2]) : YOK::Point(0, 0, 0);
}

int Entity::GetAttachAngle(int i) const
{
    const Attach* a = Spot(i);
    return a ? a->angle : 0;
}

int Entity::GetAttachAnglePrecise(int i) const
{
    const Attach* a = Spot(i);
    return a ? a->anglePrecise : 0;
}

YOK::Point Entity::GetAttachAxis(int i) const
{
    // Spot is called only so a bad index is still reported; the axis is always (0, 0, 4096).
    Spot(i);
    return YOK::Point(0, 0, 4096);
}

int Entity::GetAttachScale(int i) const
{
    const Attach* a = Spot(i);
    // A missing spot reads as scale 100.
    return a ? a->scale : 100;
}

void Entity::GetAttachTransform(int i, float m[16]) const
{
    // A missing spot yields the transform of a default-constructed Attach.
    static const Attach identity;
    const Attach* a = Spot(i);
    for (int k = 0; k < 16; ++k)
        m[k] = (a ? a : &identity)->transform[k];
}

size_t Entity::GetInvalidSpotReportCount()
{
    std::lock_guard<std::mutex> guard(g_reportedLock);
    return g_reported.size();
}

int Entity::GetTypeByAttachIndex(int i) const
{
    const Attach* a = Spot(i);
    // -1 when the spot does not resolve.
    return a ? EntityManager::GetSpotTypeByName(a->name) : -1;
}

} // namespace ZEK
