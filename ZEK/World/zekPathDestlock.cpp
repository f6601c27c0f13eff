/*
 * Wraps a pathfinder so that each path it returns also holds a "Destlock" game object that
 * reserves the spot where the path ends. DLEnumer and CanDestlock test whether a point is clear of
 * resting objects and other locks. On a path's first use, StartPath keeps its end or walks back to
 * the nearest clear, passable spot, then moves the lock there with the path radius in m_userData
 * so later tests see it. A mutex-guarded map ties each lock object to its path, which lets
 * ForgetDestlockObject cut the link when the object goes away. DestlockPF tracks its live paths
 * and detaches them when destroyed.
 */
#include "zekPathDestlock.h"

#include "crMath.h"
#include "crStrID.h"
#include "zekGameObject.h"
#include "zekGameSession.h"
#include "zekSessionHelpers.h"
#include "zekPathNearby.h"
#include "zekPathPersist.h"
#include "zekRealm.h"
#include "zekStaticClass.h"
#include "zekTerrain.h"

#include <algorithm>
#include <climits>
#include <mutex>
#include <unordered_map>

namespace ZEK
{

namespace
{

// Class name given to every lock object that DestlockPF::GetPath creates.
const YOK::StrID& DestlockClass()
{
    static const YOK::StrID name("Destlock");
    return name;
}

// Which path holds each lock object, so that a lock freed elsewhere is not reached again.
std::mutex s_locksGuard;
// Map keyed by lock object; in this code it is read and changed only while s_locksGuard is held.
std::unordered_map<GameObject*, DestlockPath*>& Locks()
{
    static std::unordered_map<GameObject*, DestlockPath*> locks;
    return locks;
}

// The max_radius of a class in the session realm's context (0 without one); false for a class outside 0..6.
bool ClassMaxRadius(int pfClass, int& out)
{
    // An invalid class fails before out is written, so callers keep their own initial value.
    if (!PathContext::ValidClass(pfClass))
        return false;
    out = 0;
    if (Realm* realm = CurrentRealm())
        if (const PathContext* context = realm->GetPathContext())
            out = context->classes[size_t(pfClass)].max_radius;
    return true;
}

int ClampRadius(int64_t r)
{
    // Map enumeration takes an int radius, so a reach summed in 64 bits is clamped to 0..INT_MAX
    // rather than truncated.
    return int(std::clamp<int64_t>(r, 0, INT_MAX));
}

uint64_t DistSq(int64_t dx, int64_t dy, int64_t dz = 0)
{
    // Squares are summed in 128 bits because a difference of two int32 coordinates can reach 2^32,
    // whose square alone fills 64 bits. The result saturates at UINT64_MAX instead of wrapping.
    const unsigned __int128 sq = (unsigned __int128)(__int128(dx) * dx) + (unsigned __int128)(__int128(dy) * dy) +
                                 (unsigned __int128)(__int128(dz) * dz);
    return sq > UINT64_MAX ? UINT64_MAX : uint64_t(sq);
}

bool Enumerate(const IMap* map, const YOK::Point& centre, int64_t reach, DLEnumer& e)
{
    // With no map, no object is visited and the enumerator's initial m_result is returned.
    if (map != nullptr)
        map->Enum(centre, ClampRadius(reach), &e);
    return e.m_result;
}

} // namespace

// ---- lock tests ----

EEnumerationStatus DLEnumer::Object(GameObject* obj)
{
    // Lets a caller skip the moving object itself and its own lock, so neither blocks its own
    // destination.
    if (obj == m_exclude1 || obj == m_exclude2)
        return esContinue;
    // For a lock, the radius comes from m_userData read as a signed 32-bit value, which StartPath
    // fills with the path radius. Any other object uses its real radius.
    const int64_t r = (obj->GetEnumFlags() & efDestlock) != 0 ? int64_t(int32_t(obj->m_userData)) : obj->GetRadius();
    const YOK::Point& pos = obj->GetPos();
    const int64_t d = YOK::Sqrt64(DistSq(int64_t(m_point.x) - pos.x, int64_t(m_point.y) - pos.y));
    // Touching counts as blocked: with m_radius 10, r 5 and distance 15, the test 15 >= 15 holds
    // and the point is rejected.
    if (int64_t(m_radius) + r >= d)
    {
        m_result = false;
        return esStop;
    }
    return esContinue;
}

uint32_t DLEnumer::GetFlagsAny()
{
    // Only resting objects and locks are visited, so objects on the move never block a
    // destination.
    return efResting | efDestlock;
}

bool CanDestlock(const IMap* map, const YOK::Point& point, int radius, int pfClass)
{
    int maxRadius = 0;
    if (!ClassMaxRadius(pfClass, maxRadius))
        return false;
    DLEnumer e(nullptr, point, nullptr, radius);
    // The search reach is the radius plus the class's max_radius, so objects up to that radius
    // whose edges reach this circle fall inside the enumeration.
    return Enumerate(map, point, int64_t(radius) + maxRadius, e);
}

bool CanDestlock(const GameObject* object, const YOK::Point& point)
{
    Realm* realm = CurrentRealm();
    if (object == nullptr || realm == nullptr)
        return false;
    // An object without a class is tested as class 0.
    const int pfClass = object->GetClass() != nullptr ? object->GetClass()->m_nPFClass : 0;
    int maxRadius = 0;
    if (!ClassMaxRadius(pfClass, maxRadius))
        return false;
    const IPath* path = object->GetPath();
    const int radius = object->GetRadius();
    // Besides the object itself, the lock of its current path is excluded, so re-testing the spot
    // it already holds does not fail.
    DLEnumer e(object, point, path != nullptr ? path->GetDestlock() : nullptr, radius);
    return Enumerate(realm->GetMap(), point, int64_t(radius) + maxRadius, e);
}

bool IsDestlockableFunc::operator()(const Cell& cell) const
{
    if (realm == nullptr)
        return false;
    const YOK::Point centre = cell.Centre();
    if (checkPassable && (realm->GetTerrain() == nullptr || !realm->GetTerrain()->IsPassable(centre, pfClass)))
        return false;
    int maxRadius = 0;
    // The reach always uses class 0's max_radius, whatever pfClass holds; pfClass only affects the
    // passability check.
    ClassMaxRadius(0, maxRadius);
    DLEnumer e(nullptr, centre, nullptr, radius);
    return Enumerate(realm->GetMap(), centre, int64_t(radius) + maxRadius, e);
}

bool IsDestlockableFunc2::operator()(const Cell& cell) const
{
    const YOK::Point centre = cell.Centre();
    if (checkPassable)
    {
        // Passability is checked on the object's own realm, while CanDestlock then enumerates the
        // current session realm's map.
        const Realm* realm = object != nullptr ? object->GetRealm() : nullptr;
        if (realm == nullptr || realm->GetTerrain() == nullptr || !realm->GetTerrain()->IsPassable(centre, pfClass))
            return false;
    }
    return CanDestlock(object, centre);
}

Cell GetDestlockableCellNearby(const Realm* realm, const Cell& cell, int radius, bool checkPassable, int pfClass,
                               int maxRadius)
{
    if (realm == nullptr)
        return Cell::InvalidCell;
    // GetCellNearby searches around cell, up to maxRadius, for a cell that passes the predicate; a
    // missing realm yields Cell::InvalidCell.
    return GetCellNearby(realm->GetTerrain(), cell, IsDestlockableFunc{realm, radius, checkPassable, pfClass},
                         maxRadius);
}

Cell GetDestlockableCellNearby(const GameObject* object, const Cell& cell, bool checkPassable, int pfClass,
                               int maxRadius)
{
    const Realm* realm = object != nullptr ? object->GetRealm() : nullptr;
    if (realm == nullptr)
        return Cell::InvalidCell;
    return GetCellNearby(realm->GetTerrain(), cell, IsDestlockableFunc2{object, checkPassable, pfClass}, maxRadius);
}

void ForgetDestlockObject(GameObject* object)
{
    // LoseLock runs while s_locksGuard is held, so it must not call SetLock, which takes the same
    // non-recursive mutex.
    std::lock_guard<std::mutex> guard(s_locksGuard);
    auto& locks = Locks();
    if (locks.empty())
        return;
    auto it = locks.find(object);
    if (it == locks.end())
        return;
    it->second->LoseLock();
    locks.erase(it);
}

// ---- DestlockPF ----

IPathfinder* CreateDestlockPathfinder(IPathfinder* inner)
{
    // The wrapper takes ownership of inner and deletes it in its destructor; a null inner gives no
    // wrapper.
    return inner != nullptr ? new DestlockPF(inner) : nullptr;
}

DestlockPF::~DestlockPF()
{
    PathLoadScope::Forget(this);
    // The loop runs over a copy, so it stays valid if Detach changes m_livePaths.
    for (DestlockPath* path : std::set<DestlockPath*>(m_livePaths))
        path->Detach();
    delete m_inner;
}

IPath* DestlockPF::GetPath(const YOK::Point& from, const YOK::Point& to, int stepLength, int stepDuration,
                           int radius, int pfClass, int range, int minRange)
{
    // The single target is passed as a one-element range.
    return GetPath(from, &to, &to + 1, stepLength, stepDuration, radius, pfClass, range, minRange);
}

IPath* DestlockPF::GetPath(const YOK::Point& from, const YOK::Point* first, const YOK::Point* last, int stepLength,
                           int stepDuration, int radius, int pfClass, int range, int minRange)
{
    if (m_inner == nullptr)
        return nullptr;
    IPath* inner = m_inner->GetPath(from, first, last, stepLength, stepDuration, radius, pfClass, range, minRange);
    if (inner == nullptr)
        return nullptr;
    // Each path gets its own lock object, created at ptInvalidPos; StartPath moves it to its real
    // spot later.
    return new DestlockPath(this, inner, CreateGameObject(DestlockClass(), ptInvalidPos), pfClass);
}

void DestlockPF::Invalidate(const YOK::Box& box)
{
    if (m_inner != nullptr)
        m_inner->Invalidate(box);
}

Realm* DestlockPF::GetRealm() const
{
    return m_inner != nullptr ? m_inner->GetRealm() : nullptr;
}

// ---- DestlockPath ----

DestlockPath::DestlockPath(DestlockPF* owner, IPath* inner, GameObject* lock, int pfClass)
    : m_owner(owner), m_inner(inner), m_pfClass(pfClass)
{
    // Registering with the owner lets the owner's destructor detach this path before the inner
    // pathfinder is deleted.
    if (m_owner != nullptr)
        m_owner->AddLive(this);
    SetLock(lock);
}

DestlockPath::~DestlockPath()
{
    PathLoadScope::Forget(this);
    if (m_owner != nullptr)
        m_owner->RemoveLive(this);
    delete m_inner;
    GameObject* lock = m_lock;
    // The lock is unregistered before it may be destroyed, so ForgetDestlockObject cannot reach
    // this dying path through it.
    SetLock(nullptr);
    // While a load runs or a realm is torn down the lock belongs to the load or to the map.
    if (lock != nullptr && !PathLoadScope::Active() && !Realm::InTeardown())
        lock->DestroyObject(true);
}

void DestlockPath::SetLock(GameObject* lock)
{
    std::lock_guard<std::mutex> guard(s_locksGuard);
    auto& locks = Locks();
    if (m_lock != nullptr)
    {
        auto it = locks.find(m_lock);
        // The old entry is removed only if it still points to this path, because another path may
        // have claimed the same lock since, for example during a load.
        if (it != locks.end() && it->second == this)
            locks.erase(it);
    }
    m_lock = lock;
    if (m_lock != nullptr)
        locks[m_lock] = this;
}

void DestlockPath::StartPath()
{
    if (m_inner == nullptr)
        return;
    Realm* realm = m_owner != nullptr ? m_owner->GetRealm() : nullptr;
    const IMap* map = realm != nullptr ? realm->GetMap() : nullptr;
    const Terrain* terrain = realm != nullptr ? realm->GetTerrain() : nullptr;
    std::vector<YOK::Point> points;
    bool delayed = false;
    m_inner->GetPath(points, delayed);
    int stepLength = 0, stepDuration = 0, radius = 0, pfClass = 0;
    m_inner->GetPathInfo(stepLength, stepDuration, radius, pfClass);
    if (points.empty())
    {
        m_destLocked = false;
        return;
    }
    // StartPath and SetLength both treat points.front() as the destination end and points.back()
    // as the start.
    YOK::Point p = points.front();
    if (points.size() < 2 || CanDestlock(map, p, radius, m_pfClass))
        m_destLocked = false;
    else
    {
        m_destLocked = true;
        // The walk goes from the destination segment by segment toward the start. It samples every
        // 50 units from points[i] toward points[i+1] and takes the first passable, clear sample as
        // the new end. For example, a 120-unit segment gets max(120/50, 1) = 2 samples, at 0 and
        // 50 units along.
        for (size_t i = 0; i + 1 < points.size() && m_destLocked; ++i)
        {
            p = points[i];
            const int64_t dx = int64_t(points[i + 1].x) - points[i].x, dy = int64_t(points[i + 1].y) - points[i].y;
            const int64_t len = YOK::Sqrt64(DistSq(dx, dy));
            const int64_t samples = std::max<int64_t>(len / 50, 1);
            const int64_t sx = len == 0 ? dx : dx * 50 / len, sy = len == 0 ? 50 : dy * 50 / len;
            for (int64_t k = 0; k < samples; ++k)
            {
                if (terrain != nullptr && terrain->IsPassable(p, m_pfClass) && CanDestlock(map, p, radius, m_pfClass))
                {
                    m_destLocked = false;
                    points[i] = p;
                    // Points between the old destination and the new end are dropped, so the path
                    // now stops at p.
                    points.erase(points.begin(), points.begin() + ptrdiff_t(i));
                    break;
                }
                // Adding through uint32_t wraps instead of overflowing signed arithmetic.
                p.x = int32_t(uint32_t(p.x) + uint32_t(int32_t(sx)));
                p.y = int32_t(uint32_t(p.y) + uint32_t(int32_t(sy)));
            }
        }
        if (m_destLocked)
        {
            // With no clear spot on the way, only the start point is kept, and the lock goes
            // there.
            points.erase(points.begin(), points.end() - 1);
            p = points.front();
        }
        // The second argument is true only when a clear end was found.
        m_inner->SetPath(points, !m_destLocked);
    }
    if (m_lock != nullptr)
    {
        m_lock->SetPos(p);
        // Stored so that DLEnumer::Object reads this path's radius for the lock.
        m_lock->m_userData = uint32_t(radius);
    }
}

int DestlockPath::GetNextPoint(YOK::Point& point, int& time)
{
    // The path is started lazily on the first GetNextPoint, after any pending rebuild.
    if (ShouldRebuild())
        Rebuild();
    if (m_inner == nullptr)
        return pfFailed;
    if (m_inner->GetStatus() == pfNotStarted)
        StartPath();
    const int status = m_inner->GetNextPoint(point, time);
    // Reaching the end of a path whose destination could not be reserved is reported as
    // pfDestLocked instead of pfFinished.
    return status == pfFinished && m_destLocked ? pfDestLocked : status;
}

int DestlockPath::GetStatus() const
{
    if (m_inner == nullptr)
        return pfFailed;
    const int status = m_inner->GetStatus();
    return status == pfFinished && m_destLocked ? pfDestLocked : status;
}

void DestlockPath::Rebuild()
{
    if (m_inner == nullptr)
    {
        if (m_lock != nullptr)
            m_lock->DetachFromMap();
        return;
    }
    YOK::Point from;
    // Start point, path info, destinations and range are captured before the inner path is
    // deleted, and are used to request an equal path from the current position.
    m_inner->GetCurrentPoint(from);
    int stepLength = 0, stepDuration = 0, radius = 0, pfClass = 0;
    m_inner->GetPathInfo(stepLength, stepDuration, radius, pfClass);
    const YOK::Point* first = nullptr;
    const YOK::Point* last = nullptr;
    m_inner->GetAllDest(first, last);
    const std::vector<YOK::Point> destinations(first, last);
    const int range = m_inner->GetRange();
    delete m_inner;
    m_inner = nullptr;
    if (m_lock != nullptr)
        m_lock->DetachFromMap();
    if (m_owner == nullptr)
        return;
    IPath* answer = m_owner->GetPath(from, destinations.data(), destinations.data() + destinations.size(), stepLength,
                                     stepDuration, radius, pfClass, range, 0);
    // Only the fresh path's inner path is kept. The wrapper is deleted with its own lock, and this
    // path's lock stays in place. If no path comes back, m_inner stays null and the status becomes
    // pfFailed.
    if (auto* fresh = dynamic_cast<DestlockPath*>(answer))
    {
        m_inner = fresh->m_inner;
        fresh->m_inner = nullptr;
    }
    delete answer;
}

void DestlockPath::SetLength(int length)
{
    // Only a path that has not started can be shortened.
    if (m_inner == nullptr || m_inner->GetStatus() != pfNotStarted)
        return;
    std::vector<YOK::Point> points;
    bool delayed = false;
    m_inner->GetPath(points, delayed);
    int64_t left = length;
    // The loop runs from the start end toward the destination, using up length. Example: start S,
    // middle M and destination D with S→M 30, M→D 40 and length 50. After S→M, 20 is left; M→D is
    // cut at 20/40 of the way from M, giving D', M, S with a total of 50.
    for (size_t k = points.size() >= 2 ? points.size() - 1 : 0; k-- > 0;)
    {
        const YOK::Point& a = points[k + 1];
        const YOK::Point& b = points[k];
        // z is interpolated only when both ends have a set z; otherwise the cut point has none.
        const bool hasZ = a.z != YOK::kUnsetZ && b.z != YOK::kUnsetZ;
        const int64_t dx = int64_t(b.x) - a.x, dy = int64_t(b.y) - a.y, dz = hasZ ? int64_t(b.z) - a.z : 0;
        const int64_t d = YOK::Sqrt64(DistSq(dx, dy, dz));
        // When what is left equals the segment exactly, the cut falls on b itself.
        if (left - d > 0)
        {
            left -= d;
            continue;
        }
        YOK::Point cut;
        if (d == 0)
            cut = YOK::Point(int32_t(a.x + dx), int32_t(int64_t(a.y) + left), YOK::kUnsetZ);
        else
            cut = YOK::Point(int32_t(a.x + dx * left / d), int32_t(a.y + dy * left / d),
                             hasZ ? int32_t(a.z + dz * left / d) : YOK::kUnsetZ);
        points[k] = cut;
        // Points beyond the cut, toward the destination, are dropped; if length covers the whole
        // path, nothing changes.
        points.erase(points.begin(), points.begin() + ptrdiff_t(k));
        break;
    }
    m_inner->SetPath(points, false);
}

void DestlockPath::GetCurrentPoint(YOK::Point& point) const
{
    // Every forwarder below leaves its outputs untouched when there is no inner path, for example
    // after a failed Rebuild.
    if (m_inner != nullptr)
        m_inner->GetCurrentPoint(point);
}

void DestlockPath::GetCurrentDestination(YOK::Point& point) const
{
    if (m_inner != nullptr)
        m_inner->GetCurrentDestination(point);
}

bool DestlockPath::IsDelayed() const
{
    return m_inner != nullptr && m_inner->IsDelayed();
}

void DestlockPath::GetDestPoint(YOK::Point& point) const
{
    if (m_inner != nullptr)
        m_inner->GetDestPoint(point);
}

void DestlockPath::GetAllDest(const YOK::Point*& first, const YOK::Point*& last) const
{
    if (m_inner != nullptr)
        m_inner->GetAllDest(first, last);
}

void DestlockPath::GetPathInfo(int& stepLength, int& stepDuration, int& radius, int& pfClass) const
{
    if (m_inner != nullptr)
        m_inner->GetPathInfo(stepLength, stepDuration, radius, pfClass);
}

int DestlockPath::GetRange() const
{
    return m_inner != nullptr ? m_inner->GetRange() : 0;
}

int DestlockPath::GetMinRange() const
{
    return m_inner != nullptr ? m_inner->GetMinRange() : 0;
}

bool DestlockPath::ShouldInvalidate(const YOK::Box& box) const
{
    return m_inner != nullptr && m_inner->ShouldInvalidate(box);
}

void DestlockPath::Invalidate()
{
    if (m_inner != nullptr)
        m_inner->Invalidate();
}

bool DestlockPath::ShouldRebuild() const
{
    return m_inner != nullptr && m_inner->ShouldRebuild();
}

YOK::Point DestlockPath::GetPoint(int i) const
{
    return m_inner != nullptr ? m_inner->GetPoint(i) : ptInvalidPos;
}

int DestlockPath::GetPointsCount() const
{
    return m_inner != nullptr ? m_inner->GetPointsCount() : 0;
}

// ---- saved form ----

const char* DestlockPF::Persist(YOK::IPersistStream& s)
{
    // The scope marks this object as being read or written for the call's duration; DestlockPath's
    // destructor checks it to decide whether to destroy its lock.
    PathLoadScope::Reading reading(this);
    if (s.GetDirection() != YOK::IPersistStream::PersistRead)
    {
        YOK::IPersistent* inner = m_inner;
        // Writing saves the inner pathfinder through the stream; reading takes ownership of a new
        // one and deletes the old.
        return s.Persist(inner);
    }
    IPathfinder* inner = nullptr;
    PATH_P(PathPersist::ReadOwnedRef(s, inner));
    delete m_inner;
    m_inner = inner;
    return nullptr;
}

const char* DestlockPath::Persist(YOK::IPersistStream& s)
{
    PathLoadScope::Reading reading(this);
    if (s.GetDirection() != YOK::IPersistStream::PersistRead)
    {
        // The write order is owner, inner path, lock, then m_destLocked and m_pfClass. The read
        // branch must follow the same order.
        YOK::IPersistent* refs[] = {m_owner, m_inner, m_lock};
        for (YOK::IPersistent*& ref : refs)
            PATH_P(s.Persist(ref));
    }
    else
    {
        DestlockPF* owner = nullptr;
        PATH_P(PathPersist::ReadRef(s, owner));
        // Moving the path between owners' live sets keeps each owner's destructor able to detach
        // it.
        if (m_owner != nullptr)
            m_owner->RemoveLive(this);
        m_owner = owner;
        if (m_owner != nullptr)
            m_owner->AddLive(this);
        IPath* inner = nullptr;
        PATH_P(PathPersist::ReadOwnedRef(s, inner));
        delete m_inner;
        m_inner = inner;
        GameObject* lock = nullptr;
        PATH_P(PathPersist::ReadRef(s, lock));
        // The load scope claims the lock object before SetLock registers it for this path.
        PATH_P(PathLoadScope::ClaimLock(lock));
        SetLock(lock);
    }
    PATH_P(s.Persist(m_destLocked));
    return s.Persist(m_pfClass);
}

} // namespace ZEK
