#pragma once

// Destination locks. DestlockPF wraps another pathfinder and hands out DestlockPaths: each owns the inner path
// and an invisible "Destlock" game object that it places at the route's end when the walk starts, or, when
// that end is taken, at the first free point back along the route, where the route is cut. Standing units
// (efResting) and other locks (efDestlock, radius in their user word) take a point.

#include "zekMap.h"
#include "zekPathfinder.h"

#include <set>

namespace ZEK
{

class DestlockPath;

class DestlockPF : public IPathfinder
{
  public:
    static constexpr uint32_t PersistID = 0x646c7066; // "dlpf"

    DestlockPF() = default;
    explicit DestlockPF(IPathfinder* inner) : m_inner(inner) {}
    ~DestlockPF() override;
    DestlockPF(const DestlockPF&) = delete;
    DestlockPF& operator=(const DestlockPF&) = delete;

    const char* Persist(YOK::IPersistStream& stream) override;
    uint32_t GetPersistID() override { return PersistID; }
    IPath* GetPath(const YOK::Point& from, const YOK::Point& to, int stepLength, int stepDuration, int radius,
                   int pfClass, int range, int minRange) override;
    IPath* GetPath(const YOK::Point& from, const YOK::Point* first, const YOK::Point* last, int stepLength,
                   int stepDuration, int radius, int pfClass, int range, int minRange) override;
    void Invalidate(const YOK::Box& box) override;
    Realm* GetRealm() const override;

    IPathfinder* GetInner() const { return m_inner; }
    void AddLive(DestlockPath* path) { m_livePaths.insert(path); }
    void RemoveLive(DestlockPath* path) { m_livePaths.erase(path); }

  private:
    IPathfinder* m_inner = nullptr;
    // The paths naming this pathfinder, let go when it is freed.
    std::set<DestlockPath*> m_livePaths;
};

class DestlockPath : public IPath
{
  public:
    static constexpr uint32_t PersistID = 0x646c7074; // "dlpt"

    DestlockPath() = default;
    DestlockPath(DestlockPF* owner, IPath* inner, GameObject* lock, int pfClass);
    ~DestlockPath() override;
    DestlockPath(const DestlockPath&) = delete;
    DestlockPath& operator=(const DestlockPath&) = delete;

    const char* Persist(YOK::IPersistStream& stream) override;
    uint32_t GetPersistID() override { return PersistID; }
    int GetNextPoint(YOK::Point& point, int& time) override;
    void GetCurrentPoint(YOK::Point& point) const override;
    void GetCurrentDestination(YOK::Point& point) const override;
    bool IsDelayed() const override;
    void GetDestPoint(YOK::Point& point) const override;
    void GetAllDest(const YOK::Point*& first, const YOK::Point*& last) const override;
    int GetStatus() const override;
    void GetPathInfo(int& stepLength, int& stepDuration, int& radius, int& pfClass) const override;
    int GetRange() const override;
    int GetMinRange() const override;
    GameObject* GetDestlock() const override { return m_lock; }
    // Shortens a route not yet started so that it ends length units along it.
    void SetLength(int length) override;
    bool ShouldInvalidate(const YOK::Box& box) const override;
    void Invalidate() override;
    bool ShouldRebuild() const override;
    void Rebuild() override;
    YOK::Point GetPoint(int i) const override;
    int GetPointsCount() const override;
    void GetPath(std::vector<YOK::Point>&, bool&) const override {}
    void SetPath(const std::vector<YOK::Point>&, bool) override {}

    // Places the lock at the route's end or at the first free point back along it.
    void StartPath();
    bool IsDestLocked() const { return m_destLocked; }
    IPath* GetInner() const { return m_inner; }
    DestlockPF* GetOwner() const { return m_owner; }
    // The owner is going away: a later search again fails.
    void Detach() { m_owner = nullptr; }
    // The lock object was freed elsewhere.
    void LoseLock() { m_lock = nullptr; }

  private:
    void SetLock(GameObject* lock);

    DestlockPF* m_owner = nullptr;
    IPath* m_inner = nullptr;
    GameObject* m_lock = nullptr;
    bool m_destLocked = false;
    int m_pfClass = 0;
};

// The map enumerator of a lock test: offered standing units and locks, it clears the flag at the first one
// (other than the two excluded) whose radius reaches the test point.
class DLEnumer : public IMapEnum
{
  public:
    DLEnumer(const GameObject* exclude1, const YOK::Point& point, const GameObject* exclude2, int radius)
        : m_exclude1(exclude1), m_point(point), m_exclude2(exclude2), m_radius(radius)
    {
    }
    EEnumerationStatus Object(GameObject* obj) override;
    uint32_t GetFlagsAny() override;

    bool m_result = true;

  private:
    const GameObject* m_exclude1;
    YOK::Point m_point;
    const GameObject* m_exclude2;
    int m_radius;
};

// A wrapper over inner; null when inner is.
IPathfinder* CreateDestlockPathfinder(IPathfinder* inner);

// Can a walker of radius and class stand at point: no standing unit or lock within reach. A class outside
// 0..6 can stand nowhere.
bool CanDestlock(const IMap* map, const YOK::Point& point, int radius, int pfClass);
// The same for an object, whose own body and own lock never count.
bool CanDestlock(const GameObject* object, const YOK::Point& point);

// Free-cell tests of the ring search.
struct IsDestlockableFunc
{
    const Realm* realm;
    int radius;
    bool checkPassable;
    int pfClass;
    bool operator()(const Cell& cell) const;
};

struct IsDestlockableFunc2
{
    const GameObject* object;
    bool checkPassable;
    int pfClass;
    bool operator()(const Cell& cell) const;
};

Cell GetDestlockableCellNearby(const Realm* realm, const Cell& cell, int radius, bool checkPassable, int pfClass,
                               int maxRadius);
Cell GetDestlockableCellNearby(const GameObject* object, const Cell& cell, bool checkPassable, int pfClass,
                               int maxRadius);

// Called by the game object's destructor: a path whose lock it was lets go of it.
void ForgetDestlockObject(GameObject* object);

} // namespace ZEK
