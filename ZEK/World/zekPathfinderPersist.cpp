// Saved form of the A* pathfinder ("ptfr") and its paths ("path"). Counts are not trusted: points are read one
// at a time, so a count larger than the stream fails at the stream's end instead of allocating ahead.

#include "psFactory.h"
#include "zekPathfinder.h"
#include "zekRealm.h"
#include "zekSaveGame.h"

namespace ZEK
{

#define PF_P(expr)                                                                                                     \
    do                                                                                                                 \
    {                                                                                                                  \
        if (const char* err_ = (expr))                                                                                 \
            return err_;                                                                                               \
    } while (0)

namespace
{

const char* PersistPoint(YOK::IPersistStream& s, YOK::Point& p)
{
    PF_P(s.Persist(p.x));
    PF_P(s.Persist(p.y));
    return s.Persist(p.z);
}

const char* PersistPoints(YOK::IPersistStream& s, std::vector<YOK::Point>& points)
{
    uint32_t count = uint32_t(points.size());
    PF_P(s.Persist(count));
    if (s.GetDirection() == YOK::IPersistStream::PersistWrite)
    {
        for (YOK::Point& p : points)
            PF_P(PersistPoint(s, p));
        return nullptr;
    }
    points.clear();
    for (uint32_t i = 0; i < count; ++i)
    {
        YOK::Point p(0, 0, YOK::kUnsetZ);
        PF_P(PersistPoint(s, p));
        points.push_back(p);
    }
    return nullptr;
}

// Reads a reference of type T (null allowed); an error or another type frees what the read made.
template <class T> const char* ReadRef(YOK::IPersistStream& s, T*& out)
{
    YOK::IPersistent* object = nullptr;
    const uint32_t before = CountObjectsRead(s);
    const char* error = s.Persist(object);
    out = dynamic_cast<T*>(object);
    if (error != nullptr || (object != nullptr && out == nullptr))
    {
        out = nullptr;
        DiscardObjectRead(s, before, object);
        return error != nullptr ? error : YOK::ErrPersist;
    }
    return nullptr;
}

} // namespace

const char* AStarPathfinder::Persist(YOK::IPersistStream& s)
{
    const bool read = s.GetDirection() != YOK::IPersistStream::PersistWrite;
    if (!read)
    {
        YOK::IPersistent* realm = m_realm;
        PF_P(s.Persist(realm));
    }
    else
    {
        Realm* owner = nullptr;
        PF_P(ReadRef(s, owner));
        Attach(owner, owner != nullptr ? owner->GetTerrain() : nullptr,
               owner != nullptr ? owner->GetPathContext() : nullptr);
    }
    uint32_t count = uint32_t(m_livePaths.size());
    PF_P(s.Persist(count));
    if (!read)
    {
        for (CPath* path : m_livePaths)
        {
            YOK::IPersistent* object = path;
            PF_P(s.Persist(object));
        }
        return nullptr;
    }
    for (uint32_t i = 0; i < count; ++i)
    {
        // A path the read made and frees leaves the live set as it goes.
        CPath* path = nullptr;
        PF_P(ReadRef(s, path));
        // A path joins the live set of the pathfinder it names; one naming another is not ours.
        if (path != nullptr && path->GetPathfinder() != this)
            return YOK::ErrPersist;
    }
    return nullptr;
}

const char* CPath::Persist(YOK::IPersistStream& s)
{
    const bool read = s.GetDirection() != YOK::IPersistStream::PersistWrite;
    if (!read)
    {
        YOK::IPersistent* owner = m_pathfinder;
        PF_P(s.Persist(owner));
    }
    else
    {
        AStarPathfinder* pathfinder = nullptr;
        PF_P(ReadRef(s, pathfinder));
        if (m_pathfinder != nullptr)
            m_pathfinder->RemoveLive(this);
        m_pathfinder = pathfinder;
        if (m_pathfinder != nullptr)
            m_pathfinder->AddLive(this);
    }
    PF_P(s.Persist(m_stepLength));
    PF_P(s.Persist(m_stepDuration));
    PF_P(s.Persist(m_radius));
    PF_P(s.Persist(m_pfClass));
    PF_P(PersistPoints(s, m_destinations));
    PF_P(PersistPoints(s, m_points));
    PF_P(s.Persist(m_stepTime));
    PF_P(PersistPoint(s, m_current));
    PF_P(PersistPoint(s, m_target));
    PF_P(PersistPoint(s, m_bounds.min));
    PF_P(PersistPoint(s, m_bounds.max));
    PF_P(s.Persist(m_delayed));
    PF_P(s.Persist(m_started));
    PF_P(s.Persist(m_invalidated));
    PF_P(s.Persist(m_failed));
    PF_P(s.Persist(m_range));
    return s.Persist(m_minRange);
}

void AStarPathfinder::RegisterPersistentClasses()
{
    YOK::Persist::GetFactory()->RegisterCreatorFunc(PersistID, []() -> YOK::IPersistent* { return new AStarPathfinder(); });
    YOK::Persist::GetFactory()->RegisterCreatorFunc(CPath::PersistID, []() -> YOK::IPersistent* { return new CPath(); });
}

} // namespace ZEK
