// The realm in a saved game: terrain, object map, folder, pass-edit flag, pathfinders, scene parameters and
// diplomacy, in that order.
#include "crStrID.h"
#include "zekDiplomacy.h"
#include "zekMap.h"
#include "zekRealm.h"
#include "zekSceneParams.h"
#include "zekSaveGame.h"
#include "zekTerrain.h"

#include "psFactory.h"

namespace ZEK
{

namespace
{

#define REALM_P(x)                                                                                           \
    do                                                                                                       \
    {                                                                                                        \
        if (const char* e_ = (x))                                                                            \
            return e_;                                                                                       \
    } while (0)

// Writes an owned part as an object reference, or reads one back as T into the owner.
template <class T, class U> const char* PersistPart(YOK::IPersistStream& s, std::unique_ptr<U>& part)
{
    YOK::IPersistent* p = part.get();
    if (s.GetDirection() != YOK::IPersistStream::PersistRead)
        return s.Persist(p);
    const uint32_t before = CountObjectsRead(s);
    if (const char* error = s.Persist(p))
    {
        DiscardObjectRead(s, before, p);
        return error;
    }
    T* typed = dynamic_cast<T*>(p);
    // Only an object this read made can become the part: anything read before belongs elsewhere.
    if (p && (!typed || !MadeByRead(s, before, p)))
    {
        DiscardObjectRead(s, before, p);
        return YOK::ErrPersist;
    }
    part.reset(typed);
    return nullptr;
}

} // namespace

const char* Realm::Persist(YOK::IPersistStream& s)
{
    const bool read = s.GetDirection() == YOK::IPersistStream::PersistRead;
    REALM_P(s.Checkpoint("Realm"));
    if (read)
    {
        m_pMap.reset();
        m_pTerrain.reset(new Terrain());
    }
    if (!m_pTerrain)
        return YOK::ErrPersist;
    REALM_P(m_pTerrain->Persist(s));
    if (read)
        CreatePathContext();
    REALM_P((PersistPart<IMap>(s, m_pMap)));
    REALM_P(YOK::PersistText(s, m_strFolder));
    REALM_P(s.Persist(m_bPassEditSuspended));
    // The straight-line, A* and destination-lock pathfinders: none until the pathfinding code gives them a
    // persistent form; a save that holds one is not ours to read.
    for (int i = 0; i < 3; i++)
    {
        YOK::IPersistent* none = nullptr;
        const uint32_t before = read ? CountObjectsRead(s) : 0;
        const char* error = s.Persist(none);
        if (read && (error || none))
        {
            DiscardObjectRead(s, before, none);
            return error ? error : YOK::ErrPersist;
        }
        if (error)
            return error;
    }
    REALM_P((PersistPart<SceneParams>(s, m_pSceneParams)));
    REALM_P((PersistPart<IDiplomacy>(s, m_pDiplomacy)));
    if (read)
        m_pTerrain->InvalidateBoxHeight(GetBox());
    return nullptr;
}

void Realm::AdoptParts(Terrain* terrain, IMap* map)
{
    m_pMap.reset(map);
    m_pTerrain.reset(terrain);
}

void RegisterRealmPersistence()
{
    YOK::Persist::GetFactory()->RegisterCreatorFunc(0x63697479,
                                                    []() -> YOK::IPersistent* { return new Realm; });
}

} // namespace ZEK
