// Saved form of the A* pathfinder ("ptfr") and its paths ("path"), the shared point helpers, the load scope
// that settles who owns what a read made, and the creators of all pathfinder and path classes. Counts are not
// trusted: points are read one at a time, so a count larger than the stream fails at the stream's end instead
// of allocating ahead.

#include "psFactory.h"
#include "zekPathDestlock.h"
#include "zekPathPersist.h"
#include "zekPathStats.h"
#include "zekPathStraightLine.h"
#include "zekRealm.h"

#include <map>
#include <set>

namespace ZEK
{

namespace PathPersist
{

const char* PersistPoint(YOK::IPersistStream& s, YOK::Point& p)
{
    PATH_P(s.Persist(p.x));
    PATH_P(s.Persist(p.y));
    return s.Persist(p.z);
}

const char* PersistPoints(YOK::IPersistStream& s, std::vector<YOK::Point>& points)
{
    uint32_t count = uint32_t(points.size());
    PATH_P(s.Persist(count));
    if (s.GetDirection() == YOK::IPersistStream::PersistWrite)
    {
        for (YOK::Point& p : points)
            PATH_P(PersistPoint(s, p));
        return nullptr;
    }
    points.clear();
    for (uint32_t i = 0; i < count; ++i)
    {
        YOK::Point p(0, 0, YOK::kUnsetZ);
        PATH_P(PersistPoint(s, p));
        points.push_back(p);
    }
    return nullptr;
}

} // namespace PathPersist

using namespace PathPersist;

// ---- load scope ----

namespace
{

struct Tracked
{
    bool claimed = false;
    bool reading = false;
};

int s_scopeDepth = 0;
std::map<YOK::IPersistent*, Tracked>* s_tracked = nullptr;
std::set<GameObject*>* s_claimedLocks = nullptr;

template <class T> YOK::IPersistent* MakeTracked()
{
    T* object = new T();
    PathLoadScope::Track(object);
    return object;
}

} // namespace

PathLoadScope::PathLoadScope()
{
    if (s_scopeDepth++ == 0)
    {
        s_tracked = new std::map<YOK::IPersistent*, Tracked>;
        s_claimedLocks = new std::set<GameObject*>;
    }
}

PathLoadScope::~PathLoadScope()
{
    if (s_scopeDepth > 1)
    {
        --s_scopeDepth;
        return;
    }
    // Paths first, so that a freed path leaves its pathfinder's list before that pathfinder goes. Freeing one
    // object may free others it owns; each destructor takes its object off the list.
    for (int pass = 0; pass < 2; ++pass)
        for (bool again = true; again;)
        {
            again = false;
            for (auto& [object, state] : *s_tracked)
            {
                if (state.claimed || (pass == 0 && dynamic_cast<IPath*>(object) == nullptr))
                    continue;
                if (auto* path = dynamic_cast<DestlockPath*>(object))
                    path->LoseLock(); // the lock object is the load's or the map's
                delete object;
                again = true;
                break;
            }
        }
    delete s_tracked;
    s_tracked = nullptr;
    delete s_claimedLocks;
    s_claimedLocks = nullptr;
    s_scopeDepth = 0;
}

bool PathLoadScope::Active()
{
    return s_scopeDepth > 0;
}

void PathLoadScope::Track(YOK::IPersistent* object)
{
    if (s_tracked != nullptr && object != nullptr)
        (*s_tracked)[object] = Tracked();
}

void PathLoadScope::Forget(YOK::IPersistent* object)
{
    if (s_tracked != nullptr)
        s_tracked->erase(object);
}

const char* PathLoadScope::Claim(YOK::IPersistent* object)
{
    if (s_tracked == nullptr || object == nullptr)
        return nullptr;
    auto it = s_tracked->find(object);
    if (it == s_tracked->end())
        return nullptr;
    if (it->second.claimed || it->second.reading)
        return YOK::ErrPersist;
    it->second.claimed = true;
    return nullptr;
}

const char* PathLoadScope::ClaimLock(GameObject* lock)
{
    if (s_claimedLocks == nullptr || lock == nullptr)
        return nullptr;
    return s_claimedLocks->insert(lock).second ? nullptr : YOK::ErrPersist;
}

PathLoadScope::Reading::Reading(YOK::IPersistent* object) : m_object(object)
{
    if (s_tracked != nullptr)
        if (auto it = s_tracked->find(object); it != s_tracked->end())
            it->second.reading = true;
}

PathLoadScope::Reading::~Reading()
{
    if (s_tracked != nullptr)
        if (auto it = s_tracked->find(m_object); it != s_tracked->end())
            it->second.reading = false;
}

// ---- A* pathfinder and path ----

const char* AStarPathfinder::Persist(YOK::IPersistStream& s)
{
    PathLoadScope::Reading reading(this);
    const bool read = s.GetDirection() != YOK::IPersistStream::PersistWrite;
    if (!read)
    {
        YOK::IPersistent* realm = m_realm;
        PATH_P(s.Persist(realm));
    }
    else
    {
        Realm* owner = nullptr;
        PATH_P(ReadEarlierRef(s, owner));
        Attach(owner, owner != nullptr ? owner->GetTerrain() : nullptr,
               owner != nullptr ? owner->GetPathContext() : nullptr);
    }
    uint32_t count = uint32_t(m_livePaths.size());
    PATH_P(s.Persist(count));
    if (!read)
    {
        for (CPath* path : m_livePaths)
        {
            YOK::IPersistent* object = path;
            PATH_P(s.Persist(object));
        }
        return nullptr;
    }
    // Each path joins the live set of the pathfinder it names when it is read, which may be later than here
    // (a path written before its pathfinder is still being read); one that nothing claims is freed with the
    // load scope.
    for (uint32_t i = 0; i < count; ++i)
    {
        CPath* path = nullptr;
        PATH_P(ReadRef(s, path));
    }
    return nullptr;
}

const char* CPath::Persist(YOK::IPersistStream& s)
{
    const bool read = s.GetDirection() != YOK::IPersistStream::PersistWrite;
    if (!read)
    {
        YOK::IPersistent* owner = m_pathfinder;
        PATH_P(s.Persist(owner));
    }
    else
    {
        AStarPathfinder* pathfinder = nullptr;
        PATH_P(ReadRef(s, pathfinder));
        if (m_pathfinder != nullptr)
            m_pathfinder->RemoveLive(this);
        m_pathfinder = pathfinder;
        if (m_pathfinder != nullptr)
            m_pathfinder->AddLive(this);
    }
    PATH_P(s.Persist(m_stepLength));
    PATH_P(s.Persist(m_stepDuration));
    PATH_P(s.Persist(m_radius));
    PATH_P(s.Persist(m_pfClass));
    PATH_P(PersistPoints(s, m_destinations));
    PATH_P(PersistPoints(s, m_points));
    PATH_P(s.Persist(m_stepTime));
    PATH_P(PersistPoint(s, m_current));
    PATH_P(PersistPoint(s, m_target));
    PATH_P(PersistPoint(s, m_bounds.min));
    PATH_P(PersistPoint(s, m_bounds.max));
    PATH_P(s.Persist(m_delayed));
    PATH_P(s.Persist(m_started));
    PATH_P(s.Persist(m_invalidated));
    PATH_P(s.Persist(m_failed));
    PATH_P(s.Persist(m_range));
    return s.Persist(m_minRange);
}

void AStarPathfinder::RegisterPersistentClasses()
{
    YOK::IPersistFactory* factory = YOK::Persist::GetFactory();
    factory->RegisterCreatorFunc(PersistID, MakeTracked<AStarPathfinder>);
    factory->RegisterCreatorFunc(CPath::PersistID, MakeTracked<CPath>);
    factory->RegisterCreatorFunc(DestlockPF::PersistID, MakeTracked<DestlockPF>);
    factory->RegisterCreatorFunc(DestlockPath::PersistID, MakeTracked<DestlockPath>);
    factory->RegisterCreatorFunc(StraightLinePF::PersistID, MakeTracked<StraightLinePF>);
    factory->RegisterCreatorFunc(StraightLinePath::PersistID, MakeTracked<StraightLinePath>);
    factory->RegisterCreatorFunc(StatsPathfinder::PersistID, MakeTracked<StatsPathfinder>);
}

} // namespace ZEK
