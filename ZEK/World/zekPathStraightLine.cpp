/*
 * Implements a pathfinder that walks straight from the start to one destination and ignores
 * obstacles. StraightLinePF checks that the points lie on the terrain, fills in a missing height
 * and builds a StraightLinePath. Each GetNextPoint call moves the path's current point one step
 * length until it arrives or comes within range. The pathfinder saves only its realm reference,
 * while the path saves every field.
 */
#include "zekPathStraightLine.h"
#include "zekWorldInternal.h"

#include "crMath.h"
#include "zekGameObject.h"
#include "zekPathPersist.h"
#include "zekRealm.h"
#include "zekTerrain.h"

namespace ZEK
{

namespace
{

uint32_t LineDistance(const YOK::Point& a, const YOK::Point& b)
{
    const bool hasZ = a.z != YOK::kUnsetZ && b.z != YOK::kUnsetZ;
    const int64_t dx = int64_t(b.x) - a.x, dy = int64_t(b.y) - a.y, dz = hasZ ? int64_t(b.z) - a.z : 0;
    const unsigned __int128 sq = (unsigned __int128)(__int128(dx) * dx) + (unsigned __int128)(__int128(dy) * dy) +
                                 (unsigned __int128)(__int128(dz) * dz);
    return YOK::Sqrt64(sq > UINT64_MAX ? UINT64_MAX : uint64_t(sq));
}

} // namespace

// ---- StraightLinePF ----

StraightLinePF* CreateStraightLinePathfinder(Realm* realm)
{
    return new StraightLinePF(realm);
}

// A null realm leaves no terrain, so Inside fails and every request returns null.
StraightLinePF::StraightLinePF(Realm* realm) : m_realm(realm), m_terrain(realm != nullptr ? realm->GetTerrain() : nullptr)
{
}

StraightLinePF::~StraightLinePF()
{
    PathLoadScope::Forget(this);
}

bool StraightLinePF::Inside(const YOK::Point& p) const
{
    return m_terrain != nullptr && p.x >= 0 && p.y >= 0 && p.x < m_terrain->GetSizeX() && p.y < m_terrain->GetSizeY();
}

IPath* StraightLinePF::GetPath(const YOK::Point& from, const YOK::Point& to, int stepLength, int stepDuration,
                               int radius, int pfClass, int range, int minRange)
{
    if (!Inside(from) || !Inside(to))
        return nullptr;
    YOK::Point a = from, b = to;
    // One point on the ground and one with a height: the ground one takes the ground's height.
    if ((a.z == YOK::kUnsetZ) != (b.z == YOK::kUnsetZ))
    {
        YOK::Point& ground = a.z == YOK::kUnsetZ ? a : b;
        ground.z = m_terrain->GetGroundHeight(ground);
    }
    // When both heights are unset, or both are set, the points are used as given. A negative range
    // or minRange becomes a large unsigned value.
    return new StraightLinePath(a, b, stepLength, stepDuration, radius, pfClass, unsigned(range), unsigned(minRange));
}

IPath* StraightLinePF::GetPath(const YOK::Point& from, const YOK::Point* first, const YOK::Point* last,
                               int stepLength, int stepDuration, int radius, int pfClass, int range, int minRange)
{
    if (!Inside(from) || first == nullptr || first >= last)
        return nullptr;
    // Only the first destination that lies on the terrain is used, so GetAllDest reports just that
    // one.
    for (const YOK::Point* p = first; p != last; ++p)
        if (Inside(*p))
            return GetPath(from, *p, stepLength, stepDuration, radius, pfClass, range, minRange);
    return nullptr;
}

// ---- StraightLinePath ----

StraightLinePath::StraightLinePath(const YOK::Point& start, const YOK::Point& dest, int stepLength, int stepDuration,
                                   int radius, int pfClass, unsigned range, unsigned minRange)
    : m_start(start), m_dest(dest), m_stepLength(stepLength), m_stepDuration(stepDuration), m_radius(radius),
      m_pfClass(pfClass), m_range(range), m_minRange(minRange), m_current(start)
{
    ComputeStepVector();
}

StraightLinePath::~StraightLinePath()
{
    PathLoadScope::Forget(this);
}

void StraightLinePath::ComputeStepVector()
{
    const bool hasZ = m_dest.z != YOK::kUnsetZ && m_start.z != YOK::kUnsetZ;
    const int64_t dx = int64_t(m_dest.x) - m_start.x, dy = int64_t(m_dest.y) - m_start.y;
    const int64_t dz = hasZ ? int64_t(m_dest.z) - m_start.z : 0;
    const int64_t len = LineDistance(m_start, m_dest);
    if (len == 0)
    {
        m_stepVector = YOK::Point(int32_t(dx), m_stepLength, hasZ ? int32_t(dz) : YOK::kUnsetZ);
        return;
    }
    // Scales the offset to one step length, truncating toward zero: an offset of (300, 400) with
    // length 500 and step 50 gives (30, 40).
    m_stepVector = YOK::Point(int32_t(dx * m_stepLength / len), int32_t(dy * m_stepLength / len),
                              hasZ ? int32_t(dz * m_stepLength / len) : YOK::kUnsetZ);
}

int StraightLinePath::GetNextPoint(YOK::Point& point, int& time)
{
    m_started = true;
    // The end check runs before the move. The call that reaches the destination therefore still
    // returns pfInProgress with that point, and the next call returns pfFinished without touching
    // point or time. With a range, the walk ends once the distance lies strictly between minRange
    // and range.
    if (m_range != 0)
    {
        const uint32_t d = LineDistance(m_current, m_dest);
        if (m_range > d && m_minRange < d)
            return pfFinished;
    }
    else if (SameXYZ(m_current, m_dest))
        return pfFinished;
    bool reached = false;
    const int64_t moved = MoveToward(m_current, m_dest, m_stepLength, reached);
    point = m_current;
    // The step duration is scaled by MoveToward's result over the step length, so step 120,
    // duration 500 and a result of 60 give 250. The product is taken in 128 bits.
    time = m_stepLength != 0 ? int32_t(int64_t(__int128(m_stepDuration) * moved / m_stepLength)) : 0;
    return pfInProgress;
}

int StraightLinePath::GetStatus() const
{
    if (!m_started)
        return pfNotStarted;
    // Only reaching the destination itself reports pfFinished; stopping within range does not.
    return SameXYZ(m_current, m_dest) ? pfFinished : pfInProgress;
}

void StraightLinePath::GetAllDest(const YOK::Point*& first, const YOK::Point*& last) const
{
    first = &m_dest;
    last = &m_dest + 1;
}

void StraightLinePath::GetPathInfo(int& stepLength, int& stepDuration, int& radius, int& pfClass) const
{
    stepLength = m_stepLength;
    stepDuration = m_stepDuration;
    radius = m_radius;
    pfClass = m_pfClass;
}

YOK::Point StraightLinePath::GetPoint(int i) const
{
    if (i == 0)
        return m_start;
    // Index 1, or any other index below 2 such as a negative one, gives the destination.
    return i >= 2 ? ptInvalidPos : m_dest;
}

void StraightLinePath::GetPath(std::vector<YOK::Point>& points, bool& delayed) const
{
    if (m_started)
        return;
    // Before the first step the route is given as destination, then start; SetPath reads it back
    // in the same order.
    points = {m_dest, m_start};
    delayed = false;
}

void StraightLinePath::SetPath(const std::vector<YOK::Point>& points, bool)
{
    // A started path or an empty list is ignored. A single point becomes both start and
    // destination.
    if (m_started || points.empty())
        return;
    m_dest = points.front();
    m_start = points.back();
    ComputeStepVector();
}

// ---- saved form ----

const char* StraightLinePF::Persist(YOK::IPersistStream& s)
{
    PathLoadScope::Reading reading(this);
    if (s.GetDirection() != YOK::IPersistStream::PersistRead)
    {
        YOK::IPersistent* realm = m_realm;
        return s.Persist(realm);
    }
    Realm* realm = nullptr;
    // The realm must have been read earlier in the stream. The terrain is not saved but taken
    // again from the realm.
    PATH_P(PathPersist::ReadEarlierRef(s, realm));
    m_realm = realm;
    m_terrain = realm != nullptr ? realm->GetTerrain() : nullptr;
    return nullptr;
}

const char* StraightLinePath::Persist(YOK::IPersistStream& s)
{
    // Reading and writing share this field order, so any change to it breaks saved games.
    PATH_P(s.Persist(m_started));
    PATH_P(PathPersist::PersistPoint(s, m_start));
    PATH_P(PathPersist::PersistPoint(s, m_dest));
    PATH_P(s.Persist(m_stepLength));
    PATH_P(s.Persist(m_stepDuration));
    PATH_P(s.Persist(m_radius));
    PATH_P(s.Persist(m_pfClass));
    PATH_P(s.Persist(m_range));
    PATH_P(s.Persist(m_minRange));
    PATH_P(PathPersist::PersistPoint(s, m_current));
    return PathPersist::PersistPoint(s, m_stepVector);
}

} // namespace ZEK
