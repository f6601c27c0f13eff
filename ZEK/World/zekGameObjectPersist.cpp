// A game object in a saved game: the "gobj" body and the extension record, field by field. Reading checks
// what the rest of the object relies on: the class must exist, attach indexes must name spots of the parent.
#include "psFactory.h"
#include "zekEntityManager.h"
#include "zekEntityStore.h"
#include "zekGameObject.h"
#include "zekPathPersist.h"
#include "zekStaticClass.h"
#include "zekClassManager.h"
#include "zekSaveGame.h"

#include <set>

namespace ZEK
{

namespace
{

// Leaves the enclosing function with the first non-null error a persist step returns; null means
// the step succeeded and the next field follows, so reading and writing walk the same fields in
// the same order.
#define GO_P(x)                                                                                              \
    do                                                                                                       \
    {                                                                                                        \
        if (const char* e_ = (x))                                                                            \
            return e_;                                                                                       \
    } while (0)

const char* PersistOrientation(YOK::IPersistStream& s, YOK::Orientation& o)
{
    return o.Persist(s);
}

// The stream holds no field names, so this order is the format: reading and writing must list the
// channel fields identically.
const char* PersistChannel(YOK::IPersistStream& s, AnimChannel& c)
{
    GO_P(s.Persist(c.state));
    GO_P(s.Persist(c.flags));
    GO_P(s.Persist(c.start));
    GO_P(s.Persist(c.weight[0]));
    GO_P(s.Persist(c.weight[1]));
    GO_P(s.Persist(c.tWeight[0]));
    GO_P(s.Persist(c.tWeight[1]));
    GO_P(s.Persist(c.speed[0]));
    GO_P(s.Persist(c.speed[1]));
    GO_P(s.Persist(c.tSpeed[0]));
    return s.Persist(c.tSpeed[1]);
}

// An object reference read back as a game object; anything else fails the load.
const char* PersistObjectRef(YOK::IPersistStream& s, GameObject*& obj)
{
    // Writing sends the object as a plain persistent reference. Reading first records how many
    // objects have been read, so that whatever a failed or wrongly typed read created can be
    // dropped again by DiscardObjectRead.
    YOK::IPersistent* p = obj;
    if (s.GetDirection() != YOK::IPersistStream::PersistRead)
        return s.Persist(p);
    const uint32_t before = CountObjectsRead(s);
    if (const char* error = s.Persist(p))
    {
        DiscardObjectRead(s, before, p);
        return error;
    }
    // A null reference stays null and succeeds; a reference that reads back as anything other than
    // a GameObject is discarded and fails the load.
    obj = dynamic_cast<GameObject*>(p);
    if (p && !obj)
    {
        DiscardObjectRead(s, before, p);
        return YOK::ErrPersist;
    }
    return nullptr;
}

// The spots of one type in the entity's state: first is -1 when there are none.
void SpotRange(const Entity* e, int state, int type, int& first, int& end)
{
    // Both ends start at -1, so a missing entity, a negative type, or an empty or inverted range
    // (e.g. first 4, end 4) all give the same "none" answer.
    first = -1;
    end = -1;
    if (!e || type < 0)
        return;
    e->GetStateTypeAttachIndices(state, type, first, end);
    if (first < 0 || end <= first)
    {
        first = -1;
        end = -1;
    }
}

} // namespace

// The attach index is stored as the spot's name plus its offset from the first spot of that spot's
// type in the parent's current state, not as a raw index. For example, index 7 in a type range
// starting at 5 is written as offset 2; if the range read back is [10, 13), the index becomes 12.
// An offset of -1 means no spot. The parent must already be set, which is why PersistEx handles
// the parent reference before calling this.
const char* GameObject::PersistAttachIndex(YOK::IPersistStream& s)
{
    const bool read = s.GetDirection() == YOK::IPersistStream::PersistRead;
    GameObject* parent = m_pEx->m_pParent;
    const Entity* e = parent ? parent->GetEntity() : nullptr;
    const int parentState = parent ? parent->GetState() : 0;
    std::string name;
    int16_t offset = -1;
    if (!read)
    {
        const int idx = m_pEx->m_idxAttachSpot;
        if (idx != -1 && e)
        {
            const int type = e->GetTypeByAttachIndex(idx);
            int first, end;
            SpotRange(e, parentState, type, first, end);
            const YOK::StrID spot = e->GetAttachName(idx);
            name = spot.c_str() ? spot.c_str() : "";
            offset = int16_t(idx - first);
        }
    }
    GO_P(YOK::PersistText(s, name));
    GO_P(s.Persist(offset));
    if (!read)
        return nullptr;
    int16_t idx = -1;
    if (offset != -1)
    {
        const int type = EntityManager::GetSpotTypeByName(YOK::StrID(name.c_str()));
        int first, end;
        SpotRange(e, parentState, type, first, end);
        // Only an offset inside the parent's range names a spot.
        if (first != -1 && offset >= 0 && first + offset < end)
            idx = int16_t(first + offset);
    }
    // When nothing resolved and the extension is still the default one, Exw is not called, so a
    // default record is not replaced only to hold -1.
    if (idx != -1 || !IsDefaultEx())
        Exw().m_idxAttachSpot = idx;
    return nullptr;
}

const char* GameObject::PersistEx(YOK::IPersistStream& s)
{
    const bool read = s.GetDirection() == YOK::IPersistStream::PersistRead;
    GameObjectEx& ex = *m_pEx;

    YOK::StrID shapeshifter = ex.m_pShapeshifterEntity ? ex.m_pShapeshifterEntity->GetName() : YOK::StrID();
    GO_P(EntityStore::PersistStrID(s, shapeshifter));
    // An empty name means no shapeshifter; a non-empty one re-initialises the entity under that
    // name before the rest of the record is read.
    if (read && shapeshifter.c_str() && *shapeshifter.c_str())
        InitEntity(shapeshifter, false);

    uint32_t count = uint32_t(ex.m_attaches.size());
    GO_P(s.Persist(count));
    if (read)
    {
        // The count is read first and each child is appended as it resolves; a failed child read
        // returns at once, leaving only the entries read so far in the list.
        ex.m_attaches.clear();
        for (uint32_t i = 0; i < count; i++)
        {
            GameObject* child = nullptr;
            GO_P(PersistObjectRef(s, child));
            ex.m_attaches.push_back(child);
        }
    }
    else
        for (GameObject* child : ex.m_attaches)
            GO_P(PersistObjectRef(s, child));

    GO_P(PathPersist::PersistPoint(s, ex.m_ptPrevPos));
    GO_P(PersistOrientation(s, ex.m_PrevOrientation));

    bool hasSound = ex.m_pSoundState != nullptr;
    GO_P(s.Persist(hasSound));
    if (hasSound)
    {
        // The flag says whether a sound record follows; reading allocates one only when the object
        // has none yet.
        if (read && !ex.m_pSoundState)
            ex.m_pSoundState = new ObjectSoundState;
        ObjectSoundState& snd = *ex.m_pSoundState;
        GO_P(EntityStore::PersistStrID(s, snd.sound));
        GO_P(s.Persist(snd.startTime));
        GO_P(s.Persist(snd.loopStart));
        GO_P(s.Persist(snd.loopStart)); // the stream holds the loop start twice
        GO_P(s.Persist(snd.loopEnd));
    }

    // The current path, owned by the object.
    if (!read)
    {
        YOK::IPersistent* path = ex.m_pPath;
        GO_P(s.Persist(path));
    }
    else
    {
        // The path read back replaces the old one; the old path is deleted unless it is the very
        // same pointer, and a null read leaves the object with no path.
        IPath* path = nullptr;
        GO_P(PathPersist::ReadOwnedRef(s, path));
        if (ex.m_pPath != path)
            delete ex.m_pPath;
        ex.m_pPath = path;
    }

    // This must come before PersistAttachIndex below, which resolves the spot against this
    // parent's entity and state.
    GO_P(PersistObjectRef(s, ex.m_pParent));

    // The twelve times go through in this fixed order, which is part of the stream format.
    int32_t* times[] = {&ex.m_tBorn,
                        &ex.m_tBornAnim,
                        &ex.m_timePos,
                        &ex.m_timeAngle,
                        &ex.m_timeAxis,
                        &ex.m_timeColorModifier,
                        &ex.m_timeOpacity,
                        &ex.m_timePosDelta,
                        &ex.m_timeAngleDelta,
                        &ex.m_timeAxisDelta,
                        &ex.m_timeColorModifierDelta,
                        &ex.m_timeOpacityDelta};
    for (int32_t* t : times)
        GO_P(s.Persist(*t));
    GO_P(EntityStore::PersistStrID(s, ex.m_idParFile));
    GO_P(EntityStore::PersistStrID(s, ex.m_idMaterial));
    GO_P(s.Persist(ex.m_color));
    GO_P(PersistAttachIndex(s));
    GO_P(s.Persist(ex.m_siModulation));
    GO_P(s.Persist(ex.m_animSpeedModifier));
    GO_P(s.Persist(ex.m_VisualClass));
    GO_P(s.Persist(ex.m_nPlayer));
    GO_P(PersistChannel(s, ex.m_BaseChannel));
    bool hasChannels = ex.m_pChannels != nullptr;
    GO_P(s.Persist(hasChannels));
    // The block of seven channels is all or nothing: the flag records whether it exists, and
    // reading allocates it when needed.
    if (hasChannels)
    {
        if (read && !ex.m_pChannels)
            ex.m_pChannels = new AnimChannel[7];
        for (int i = 0; i < 7; i++)
            GO_P(PersistChannel(s, ex.m_pChannels[i]));
    }
    GO_P(s.Persist(ex.m_ChannelMajorMask));
    GO_P(s.Persist(ex.m_ChannelMinorMask));
    // Each user value passes through a long on its way to and from the stream.
    for (int64_t& v : ex.m_userValues)
    {
        long value = long(v);
        GO_P(s.Persist(value));
        v = value;
    }
    return nullptr;
}

const char* GameObject::Persist(YOK::IPersistStream& s)
{
    const bool read = s.GetDirection() == YOK::IPersistStream::PersistRead;
    GO_P(s.Checkpoint("GameObject"));
    // The class is stored by name and looked up again on reading, so the saved data does not
    // depend on class pointers.
    YOK::StrID className = m_pClass ? m_pClass->m_ClassName : YOK::StrID();
    GO_P(EntityStore::PersistStrID(s, className));
    if (read)
    {
        // An object must have a class: a name that no longer names one fails the load.
        m_pClass = ClassManager::GetStaticClass(className);
        if (!m_pClass)
            return YOK::ErrPersist;
        // The entity comes from the class; a class without an entity initialises with an empty
        // name.
        InitEntity(m_pClass->m_pEntity ? m_pClass->m_pEntity->GetName() : YOK::StrID(), false);
    }
    uint32_t gameFlags = m_gameFlags;
    GO_P(s.Persist(gameFlags));
    if (read) // the list memberships follow once the object is complete
        m_gameFlags = gameFlags & ~uint32_t(gofAlwaysRenderable | gofAttachedToCamera);
    GO_P(s.Persist(m_enumFlags));
    GO_P(s.Persist(m_mapSlot));
    YOK::Point pos = m_pos;
    GO_P(PathPersist::PersistPoint(s, pos));
    if (read)
    {
        m_pos = pos;
        // Finds the object already there; what it does is end a move that was running when the game was
        // saved.
        if (!(pos == ptInvalidPos))
            SetPos(pos, GetTime(), 0);
    }
    GO_P(PersistOrientation(s, m_orient));
    GO_P(s.Persist(m_scale));
    GO_P(s.Persist(m_userData));
    // For classes with cf3DBlockPass, the user data read from the stream is replaced by 0.
    if (read && (uint32_t(m_pClass->m_nClassFlags) & cf3DBlockPass))
        m_userData = 0;
    YOK::StrID stateName;
    if (!read)
    {
        const char* n = EntityManager::GetEntityStateName(m_state);
        stateName = YOK::StrID(n ? n : "");
    }
    // The state is stored by name and mapped back to an index on reading.
    GO_P(EntityStore::PersistStrID(s, stateName));
    if (read)
        m_state = int16_t(EntityManager::GetEntityStateIdx(stateName));
    bool hasEx = !IsDefaultEx();
    GO_P(s.Persist(hasEx));
    if (hasEx)
    {
        // CreateEx must run before PersistEx, which writes through m_pEx.
        if (read)
            CreateEx();
        GO_P(PersistEx(s));
    }
    if (read)
    {
        // The cached ground height and render object are cleared, so both are rebuilt for the
        // loaded position.
        m_groundHeight = YOK::kUnsetZ;
        m_pRenderObj.store(nullptr, std::memory_order_release);
        SetGameFlags(kChangeBits | (gameFlags & uint32_t(gofAlwaysRenderable | gofAttachedToCamera)));
        GenerateFadeDistances();
        // Road pieces always get visual class 5 and are registered with their road system, but
        // only when a registration hook is set.
        if (m_enumFlags & efRoad)
        {
            Exw().m_VisualClass = 5;
            if (QV::IRoadSystem* roads = RoadSystemOfPiece(); roads != nullptr && GetGameObjectLinks().registerRoad)
                GetGameObjectLinks().registerRoad(roads, this);
        }
    }
    // The colour is the last field, written after the extension record.
    GO_P(s.Persist(m_colour));
    return nullptr;
}

namespace
{
// This set holds every game object the factory creates while a load scope is open. Nested scopes
// share one set: only the outermost scope creates it and deletes it.
std::set<GameObject*>* s_loaded = nullptr;
int s_loadDepth = 0;
} // namespace

void RegisterGameObjectPersistence()
{
    // Each object the creator makes while a GameObjectLoadScope is open is recorded, so
    // FreeLeftovers can delete objects a failed load left behind.
    YOK::Persist::GetFactory()->RegisterCreatorFunc(0x676F626A,
                                                    []() -> YOK::IPersistent*
                                                    {
                                                        auto* obj = new GameObject;
                                                        if (s_loaded)
                                                            s_loaded->insert(obj);
                                                        return obj;
                                                    });
}

GameObjectLoadScope::GameObjectLoadScope()
{
    if (s_loadDepth++ == 0)
        s_loaded = new std::set<GameObject*>;
}

GameObjectLoadScope::~GameObjectLoadScope()
{
    if (--s_loadDepth == 0)
    {
        delete s_loaded;
        s_loaded = nullptr;
    }
}

void GameObjectLoadScope::FreeLeftovers()
{
    // The loop takes begin() again each time because every delete shrinks the set underneath it.
    while (s_loaded && !s_loaded->empty())
        delete *s_loaded->begin(); // the destructor takes it off the list
}

void ForgetLoadedGameObject(GameObject* obj)
{
    // Erasing a pointer that is not in the set, or erasing while no scope is open, does nothing.
    if (s_loaded)
        s_loaded->erase(obj);
}

} // namespace ZEK

#undef GO_P
