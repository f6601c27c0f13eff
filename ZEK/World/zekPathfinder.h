#pragma once

// Path finders and the routes they hand out. IPathfinder answers requests from a point to one of several
// destinations with a range band; IPath gives the route one step at a time. AStarPathfinder searches the
// 50-unit pass cells of the realm's terrain; CPath is its route, searched again when cut short or crossed by
// a terrain edit. Status values: 0 not started, 1 in progress, 2 finished, 3 destination locked, 4 failed.

#include "crBox.h"
#include "psStream.h"
#include "zekPathfind.h"

#include <cstdint>
#include <map>
#include <set>
#include <vector>

namespace ZEK
{

class GameObject;
class Realm;
class Terrain;

enum PathStatus : int
{
    pfNotStarted = 0,
    pfInProgress = 1,
    pfFinished = 2,
    pfDestLocked = 3,
    pfFailed = 4,
};

class IPath;

class IPathfinder : public YOK::IPersistent
{
  public:
    virtual IPath* GetPath(const YOK::Point& from, const YOK::Point& to, int stepLength, int stepDuration, int radius,
                           int pfClass, int range, int minRange) = 0;
    virtual IPath* GetPath(const YOK::Point& from, const YOK::Point* first, const YOK::Point* last, int stepLength,
                           int stepDuration, int radius, int pfClass, int range, int minRange) = 0;
    virtual void Invalidate(const YOK::Box& box) = 0;
    virtual Realm* GetRealm() const = 0;
};

class IPath : public YOK::IPersistent
{
  public:
    virtual int GetNextPoint(YOK::Point& point, int& time) = 0;
    virtual void GetCurrentPoint(YOK::Point& point) const = 0;
    virtual void GetCurrentDestination(YOK::Point& point) const = 0;
    virtual bool IsDelayed() const = 0;
    virtual void GetDestPoint(YOK::Point& point) const = 0;
    virtual void GetAllDest(const YOK::Point*& first, const YOK::Point*& last) const = 0;
    virtual int GetStatus() const = 0;
    virtual void GetPathInfo(int& stepLength, int& stepDuration, int& radius, int& pfClass) const = 0;
    virtual int GetRange() const = 0;
    virtual int GetMinRange() const = 0;
    virtual GameObject* GetDestlock() const { return nullptr; }
    virtual void SetLength(int) {}
    virtual bool ShouldInvalidate(const YOK::Box& box) const = 0;
    virtual void Invalidate() = 0;
    virtual bool ShouldRebuild() const = 0;
    virtual void Rebuild() = 0;
    virtual YOK::Point GetPoint(int i) const = 0;
    virtual int GetPointsCount() const = 0;
    virtual void GetPath(std::vector<YOK::Point>& points, bool& delayed) const = 0;
    virtual void SetPath(const std::vector<YOK::Point>& points, bool delayed) = 0;
};

// The nearest cell, by rings of growing Chebyshev distance, that passes test(cell); the invalid cell when none
// does within maxRadius (-1: the whole map).
template <class Test> Cell GetCellNearby(const Terrain* terrain, const Cell& cell, Test test, int maxRadius);
// GetCellNearby with the class's passability as the test.
Cell GetPassableCellNearby(const Terrain* terrain, const Cell& cell, int pfClass, int maxRadius);

// One step of a walker from current toward target: a jump onto it within 1.5 steps, else stepLength along the
// x-y line (z follows when both are known). Returns the length moved; reached tells whether it jumped.
int64_t MoveToward(YOK::Point& current, const YOK::Point& target, int stepLength, bool& reached);

struct Node
{
    int32_t x = 0;
    int32_t y = 0;
    uint32_t g = 0;
    uint32_t f = 0;
    uint32_t link = 0;
};

class CPath;

class AStarPathfinder : public IPathfinder
{
  public:
    static constexpr uint32_t PersistID = 0x70746672; // "ptfr"
    static constexpr uint32_t NoLink = 0xFFFFFFFFu;

    AStarPathfinder() = default;
    AStarPathfinder(Realm* realm, Terrain* terrain, PathContext* context);
    ~AStarPathfinder() override;

    const char* Persist(YOK::IPersistStream& stream) override;
    uint32_t GetPersistID() override { return PersistID; }
    IPath* GetPath(const YOK::Point& from, const YOK::Point& to, int stepLength, int stepDuration, int radius,
                   int pfClass, int range, int minRange) override;
    IPath* GetPath(const YOK::Point& from, const YOK::Point* first, const YOK::Point* last, int stepLength,
                   int stepDuration, int radius, int pfClass, int range, int minRange) override;
    void Invalidate(const YOK::Box& box) override;
    Realm* GetRealm() const override { return m_realm; }

    // Binds the realm's terrain and context and sizes the search tables.
    void Attach(Realm* realm, Terrain* terrain, PathContext* context);
    bool AddNode(const Cell& cell, uint32_t g, uint32_t link, int64_t rangeSq);
    // The route's points, end first: the corners' centres between from and the end point. When the walk with
    // the step length from `from` to the first corner, or from the last corner to the end point, would step
    // into a cell that does not pass, the start or goal cell's centre stays in the route between them.
    void CalcPathOfPoints(const YOK::Point& from, const YOK::Point& endPoint, int stepLength = 0);

    // For CPath.
    void AddLive(CPath* path) { m_livePaths.insert(path); }
    void RemoveLive(CPath* path) { m_livePaths.erase(path); }
    const std::set<CPath*>& LivePaths() const { return m_livePaths; }
    const std::vector<Cell>& CellPath() const { return m_cellPath; }
    size_t ParentCapacity() const { return m_parents.size(); }
    // Nodes expanded by the last search, and the cost of its route when it reached a goal (else 0).
    uint32_t LastExpanded() const { return m_lastExpanded; }
    uint32_t LastCost() const { return m_lastCost; }
    // The search a request from `from` to `to` runs, stopping when a destination is expanded, with no route
    // built; true when a destination was reached. LastExpanded and LastCost tell the rest.
    bool SearchOnly(const YOK::Point& from, const YOK::Point& to, int pfClass, int range = 0, int minRange = 0);

    static void RegisterPersistentClasses();

  private:
    enum class SearchOutcome
    {
        NoRoute,  // no start cell or destination: no path
        Direct,   // answered without a search: the route is `direct`
        Searched, // m_reached tells whether a destination was reached
    };
    SearchOutcome Search(const YOK::Point& from, const YOK::Point* first, const YOK::Point* last, int pfClass,
                         int range, int minRange, std::vector<YOK::Point>& direct);
    void Push(const Node& node);
    Node Pop();
    void EnsureParents(size_t count);

    Realm* m_realm = nullptr;
    Terrain* m_terrain = nullptr;
    PathContext* m_context = nullptr;
    std::set<CPath*> m_livePaths;
    PathMap m_visited;
    std::vector<Node> m_open;
    Cell m_bestCell;
    int m_bestH = 0;
    uint32_t m_bestLink = NoLink;
    Cell m_destCentre;
    Cell m_start;
    bool m_rangeBand = false;
    bool m_reached = false;
    std::map<Cell, YOK::Point> m_destinations;
    std::vector<Cell> m_cellPath;
    std::vector<YOK::Point> m_pointPath;
    std::vector<uint32_t> m_parents;
    uint32_t m_lastExpanded = 0;
    uint32_t m_lastCost = 0;
};

// The A* pathfinder of a realm, over its terrain and path context.
AStarPathfinder* CreateAStarPathfinder(Realm* realm);

class CPath : public IPath
{
  public:
    static constexpr uint32_t PersistID = 0x70617468; // "path"

    CPath() = default;
    CPath(AStarPathfinder* pathfinder, const YOK::Point* first, const YOK::Point* last, int range, int minRange,
          int stepLength, int stepDuration, int radius, int pfClass, const std::vector<YOK::Point>& points,
          bool delayed);
    ~CPath() override;
    CPath(const CPath&) = delete;
    CPath& operator=(const CPath&) = delete;

    const char* Persist(YOK::IPersistStream& stream) override;
    uint32_t GetPersistID() override { return PersistID; }
    int GetNextPoint(YOK::Point& point, int& time) override;
    void GetCurrentPoint(YOK::Point& point) const override;
    void GetCurrentDestination(YOK::Point& point) const override { point = m_target; }
    bool IsDelayed() const override { return m_delayed; }
    void GetDestPoint(YOK::Point& point) const override;
    void GetAllDest(const YOK::Point*& first, const YOK::Point*& last) const override;
    int GetStatus() const override;
    void GetPathInfo(int& stepLength, int& stepDuration, int& radius, int& pfClass) const override;
    int GetRange() const override { return m_range; }
    int GetMinRange() const override { return m_minRange; }
    bool ShouldInvalidate(const YOK::Box& box) const override;
    void Invalidate() override { m_invalidated = true; }
    bool ShouldRebuild() const override;
    void Rebuild() override;
    YOK::Point GetPoint(int i) const override;
    int GetPointsCount() const override;
    void GetPath(std::vector<YOK::Point>& points, bool& delayed) const override;
    void SetPath(const std::vector<YOK::Point>& points, bool delayed) override;

    const YOK::Box& Bounds() const { return m_bounds; }
    AStarPathfinder* GetPathfinder() const { return m_pathfinder; }
    // The pathfinder is going away: a later search again fails.
    void Detach();

  private:
    void Start();
    void RecomputeBounds();

    AStarPathfinder* m_pathfinder = nullptr;
    int m_stepLength = 0;
    int m_stepDuration = 0;
    int m_radius = 0;
    int m_pfClass = 0;
    std::vector<YOK::Point> m_destinations;
    std::vector<YOK::Point> m_points;
    int m_range = 0;
    int m_minRange = 0;
    int m_stepTime = 0;
    YOK::Point m_current{0, 0};
    YOK::Point m_target{0, 0};
    YOK::Box m_bounds;
    bool m_delayed = false;
    bool m_started = false;
    bool m_invalidated = false;
    bool m_failed = false;
};

// Ownership while a realm is read. The persist factory's creators of every pathfinder and path class track
// what they make; a reader that keeps an object (a realm its pathfinders, a wrapper its inner pathfinder, a
// game object or a wrapping path its path) claims it. A second claim, or a claim of an object whose own read
// is still running (a cycle), fails the load. When the outermost scope ends, every tracked object left
// unclaimed is freed: a hostile save can name pathfinders and paths, for instance through a path that is then
// discarded, that nothing owns. Outside a scope claims always succeed and nothing is tracked.
class PathLoadScope
{
  public:
    PathLoadScope();
    ~PathLoadScope();
    PathLoadScope(const PathLoadScope&) = delete;
    PathLoadScope& operator=(const PathLoadScope&) = delete;

    static bool Active();
    static void Track(YOK::IPersistent* object);
    // Called by the destructors: a freed object leaves the scope.
    static void Forget(YOK::IPersistent* object);
    // Null, or the persist error when the object is claimed already or still being read.
    static const char* Claim(YOK::IPersistent* object);
    // A lock object may belong to one destination-lock path only.
    static const char* ClaimLock(GameObject* lock);

    // Marks an object's own read as running for its lifetime.
    class Reading
    {
      public:
        explicit Reading(YOK::IPersistent* object);
        ~Reading();
        Reading(const Reading&) = delete;
        Reading& operator=(const Reading&) = delete;

      private:
        YOK::IPersistent* m_object;
    };
};

} // namespace ZEK
