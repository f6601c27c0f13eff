// The realm in a saved game: terrain, object map, folder, pass-edit flag, pathfinders, scene parameters and
// diplomacy, in that order.
#include "crStrID.h"
#include "zekDiplomacy.h"
#include "zekMap.h"
#include "zekPathDestlock.h"
#include "zekPathPersist.h"
#include "zekPathStats.h"
#include "zekRealm.h"
#include "zekSceneParams.h"
#include "zekSaveGame.h"
#include "zekTerrain.h"
#include "zekWalkableSurfaces.h"

#include "luaVars.h"
#include "psFactory.h"

#include <optional>

namespace ZEK
{

extern LuaInt g_nNoPassability;

QV::IRoadSystem* g_pRoadSystemDuringPersist = nullptr;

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

// Outer pathfinders hold the inner ones they wrap.
bool Wraps(const IPathfinder* outer, const IPathfinder* inner)
{
    for (const IPathfinder* p = outer; p != nullptr;)
    {
        if (p == inner)
            return true;
        if (auto* d = dynamic_cast<const DestlockPF*>(p))
            p = d->GetInner();
        else if (auto* st = dynamic_cast<const StatsPathfinder*>(p))
            p = st->GetInner();
        else
            p = nullptr;
    }
    return false;
}

} // namespace

// The straight-line, A* and destination-lock pathfinders. The A* one is written first, so the destination-lock
// pathfinder that owns it refers back to it; read back, it must be the one that pathfinder wraps. A realm saved
// without pathfinders gets fresh ones.
const char* Realm::PersistPathfinders(YOK::IPersistStream& s)
{
    if (s.GetDirection() != YOK::IPersistStream::PersistRead)
    {
        YOK::IPersistent* refs[] = {m_pStraightLinePF.get(), m_pAStarPF, m_pDestlockPF.get()};
        for (YOK::IPersistent*& ref : refs)
            REALM_P(s.Persist(ref));
        return nullptr;
    }
    m_pStraightLinePF.reset();
    m_pDestlockPF.reset();
    m_pAStarPF = nullptr;
    IPathfinder* straight = nullptr;
    IPathfinder* astar = nullptr;
    IPathfinder* destlock = nullptr;
    REALM_P(PathPersist::ReadOwnedRef(s, straight));
    m_pStraightLinePF.reset(straight);
    REALM_P(PathPersist::ReadRef(s, astar));
    REALM_P(PathPersist::ReadOwnedRef(s, destlock));
    m_pDestlockPF.reset(destlock);
    // The A* pathfinder must be the one the destination-lock pathfinder owns (one owned by nothing is freed
    // with the load scope), and every pathfinder kept must serve this realm.
    if ((astar != nullptr && !Wraps(destlock, astar)) || (straight != nullptr && straight->GetRealm() != this) ||
        (destlock != nullptr && destlock->GetRealm() != this))
        return YOK::ErrPersist;
    m_pAStarPF = astar;
    if (!straight && !astar && !destlock)
        CreatePathfinders();
    return nullptr;
}

const char* Realm::Persist(YOK::IPersistStream& s)
{
    const bool read = s.GetDirection() == YOK::IPersistStream::PersistRead;
    // Pathfinders and paths that this read makes and nothing keeps are freed when it ends.
    std::optional<PathLoadScope> scope;
    if (read)
        scope.emplace();
    REALM_P(s.Checkpoint("Realm"));
    if (read)
    {
        m_pMap.reset();
        m_pTerrain.reset(new Terrain());
        CreateRoadSystem();
    }
    if (!m_pTerrain)
        return YOK::ErrPersist;
    REALM_P(m_pTerrain->Persist(s));
    if (read)
        CreatePathContext();
    g_pRoadSystemDuringPersist = m_pRoadSystem;
    const char* mapError = PersistPart<IMap>(s, m_pMap);
    g_pRoadSystemDuringPersist = nullptr;
    REALM_P(mapError);
    REALM_P(YOK::PersistText(s, m_strFolder));
    REALM_P(s.Persist(m_bPassEditSuspended));
    REALM_P(PersistPathfinders(s));
    REALM_P((PersistPart<SceneParams>(s, m_pSceneParams)));
    REALM_P((PersistPart<IDiplomacy>(s, m_pDiplomacy)));
    if (read)
    {
        m_pTerrain->InvalidateBoxHeight(GetBox());
        WalkableSurfaces::InitRealm(this);
    }
    return nullptr;
}

void Realm::AdoptParts(Terrain* terrain, IMap* map)
{
    m_pMap.reset(map);
    m_pTerrain.reset(terrain);
}

void RegisterRealmPersistence()
{
    // A realm made for reading starts with pass edits suspended exactly when passability is switched off.
    YOK::Persist::GetFactory()->RegisterCreatorFunc(0x63697479, []() -> YOK::IPersistent* {
        auto* realm = new Realm;
        if (int(g_nNoPassability) != 0)
            realm->SuspendPassEdits();
        return realm;
    });
}

} // namespace ZEK

#undef REALM_P
