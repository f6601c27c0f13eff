/*
 * Finds and follows routes on the 50-unit pass grid. AStarPathfinder::Search runs a 4-connected A*
 * from the start's nearest passable cell toward destination cells or a range band, recording each
 * expanded node's link in m_parents. GetPath walks those links back from the best cell,
 * straightens them with Linearize and stores the route as points, goal first. CPath takes points
 * from the back with MoveToward and asks its pathfinder again when it is invalidated or when a
 * partial route runs out. The pathfinder's live-path set links the two for invalidation and
 * teardown.
 */
#include "zekPathfinder.h"
#include "zekSessionHelpers.h"
#include "zekWorldInternal.h"

#include "crMath.h"
#include "zekGameObject.h"
#include "zekPathNearby.h"
#include "zekRealm.h"
#include "zekTerrain.h"

#include <algorithm>
#include <climits>

namespace ZEK
{

namespace
{

int Sign(__int128 v)
{
    return v > 0 ? 1 : (v < 0 ? -1 : 0);
}

// Does the segment a-b cross the box (strict bounds overlap, then the box corners on both sides of its line).
bool SegmentCrosses(const YOK::Point& a, const YOK::Point& b, const YOK::Box& box)
{
    // Strict comparisons: a segment that only touches the box's edge is rejected here.
    if (!(std::min(a.x, b.x) < box.max.x && std::min(a.y, b.y) < box.max.y && std::max(a.x, b.x) > box.min.x &&
          std::max(a.y, b.y) > box.min.y))
        return false;
    // Cross product of (b - a) and (point - a), whose sign gives the side of the line; coordinate
    // differences reach 2^32, so the products need 128 bits.
    auto line = [&](int x, int y) {
        return __int128(int64_t(b.y) - a.y) * (int64_t(x) - a.x) - __int128(int64_t(b.x) - a.x) * (int64_t(y) - a.y);
    };
    const int s0 = Sign(line(box.min.x, box.min.y));
    // A first corner lying exactly on the line counts as no crossing; otherwise the segment
    // crosses when any other corner lies strictly on the opposite side.
    if (s0 == 0)
        return false;
    return s0 * Sign(line(box.max.x, box.min.y)) < 0 || s0 * Sign(line(box.max.x, box.max.y)) < 0 ||
           s0 * Sign(line(box.min.x, box.max.y)) < 0;
}

} // namespace

Cell GetPassableCellNearby(const Terrain* terrain, const Cell& cell, int pfClass, int maxRadius)
{
    return GetCellNearby(
        terrain, cell, [&](const Cell& c) { return terrain->IsPassableGrid(c.x, c.y, pfClass); }, maxRadius);
}

int64_t MoveToward(YOK::Point& current, const YOK::Point& target, int stepLength, bool& reached)
{
    // Distance is planar; z is only interpolated, and only when both points carry a height.
    const bool noZ = target.z == YOK::kUnsetZ || current.z == YOK::kUnsetZ;
    const int64_t dx = int64_t(target.x) - current.x, dy = int64_t(target.y) - current.y;
    const int64_t dz = noZ ? 0 : int64_t(target.z) - current.z;
    // Saved routes may hold any coordinates: the squared length saturates instead of wrapping.
    const unsigned __int128 sq = (unsigned __int128)(__int128(dx) * dx) + (unsigned __int128)(__int128(dy) * dy);
    const int64_t dist = YOK::Sqrt64(sq > UINT64_MAX ? UINT64_MAX : uint64_t(sq));
    // Snaps to the target within one and a half steps: step 10 gives a threshold of 10 + 5 = 15,
    // so a target 15 units away is reached at once while one 16 away moves 10. The return is then
    // the whole remaining distance.
    if (dist == 0 || dist <= int64_t(stepLength) + stepLength / 2)
    {
        current = target;
        reached = true;
        return dist;
    }
    reached = false;
    // Each component is truncated toward zero, so the move can fall short of stepLength; the
    // return is the length actually moved. Step 10 along (30, 40): dist 50, move (6, 8), return
    // 10.
    const int32_t mx = int32_t(int64_t(stepLength) * dx / dist), my = int32_t(int64_t(stepLength) * dy / dist);
    current.x = int32_t(uint32_t(current.x) + uint32_t(mx));
    current.y = int32_t(uint32_t(current.y) + uint32_t(my));
    if (!noZ && int64_t(stepLength) * dz != INT_MAX)
        current.z = int32_t(uint32_t(current.z) + uint32_t(int32_t(stepLength * dz / dist)));
    return YOK::Sqrt64(uint64_t(int64_t(mx) * mx) + uint64_t(int64_t(my) * my));
}

// ---- AStarPathfinder ----

AStarPathfinder* CreateAStarPathfinder(Realm* realm)
{
    return new AStarPathfinder(realm, realm != nullptr ? realm->GetTerrain() : nullptr,
                               realm != nullptr ? realm->GetPathContext() : nullptr);
}

AStarPathfinder::AStarPathfinder(Realm* realm, Terrain* terrain, PathContext* context)
{
    Attach(realm, terrain, context);
}

AStarPathfinder::~AStarPathfinder()
{
    PathLoadScope::Forget(this);
    // Paths outlive nothing: detach any left so they do not reach back into a freed pathfinder.
    for (CPath* path : std::set<CPath*>(m_livePaths))
        path->Detach();
}

void AStarPathfinder::Attach(Realm* realm, Terrain* terrain, PathContext* context)
{
    m_realm = realm;
    m_terrain = terrain;
    m_context = context;
    m_visited.Init(terrain);
    // The script's initial queue size is clamped to 0..2^20 before sizing the heap and the parent
    // table.
    const size_t initial = context != nullptr ? size_t(std::max(0, std::min(context->pqInitSize, 1 << 20))) : 0;
    m_open.reserve(2 * initial + 2);
    m_parents.assign(initial + 1, NoLink);
}

void AStarPathfinder::EnsureParents(size_t count)
{
    // Grown on demand: a class's depth comes from the scripts and may exceed the initial size.
    if (m_parents.size() < count)
        m_parents.resize(std::max(count, m_parents.size() * 2), NoLink);
}

void AStarPathfinder::Push(const Node& node)
{
    m_open.push_back(node);
    size_t i = m_open.size() - 1;
    while (i > 0)
    {
        const size_t parent = (i - 1) / 2;
        if (!(m_open[i].f < m_open[parent].f))
            break;
        std::swap(m_open[i], m_open[parent]);
        i = parent;
    }
}

Node AStarPathfinder::Pop()
{
    const Node top = m_open.front();
    std::swap(m_open.front(), m_open.back());
    m_open.pop_back();
    size_t i = 0;
    const size_t n = m_open.size();
    for (;;)
    {
        const size_t left = 2 * i + 1, right = left + 1;
        if (left >= n)
            break;
        const size_t child = right < n && m_open[right].f < m_open[left].f ? right : left;
        // Min-heap on f; sifts down while the smaller child's f is not above the moved node's, so
        // ties also swap.
        if (!(m_open[child].f <= m_open[i].f))
            break;
        std::swap(m_open[i], m_open[child]);
        i = child;
    }
    return top;
}

bool AStarPathfinder::AddNode(const Cell& cell, uint32_t g, uint32_t link, int64_t rangeSq)
{
    // Marks the cell visited on first arrival and filters out cells that fail the class mask, so a
    // cell enters the heap at most once per search, with the first g that reached it.
    if (!m_visited.Pass(cell))
        return false;
    const uint32_t manhattan = uint32_t(std::abs(int64_t(cell.x) - m_destCentre.x) +
                                        std::abs(int64_t(cell.y) - m_destCentre.y));
    // Manhattan cells to the destination centre, times the cell's own straight cost, weighted by 4
    // against g: 3 cells at cost 10 gives h = 120, where the steps would add 30.
    const int h = int32_t(4u * manhattan * uint32_t(m_context->StraightCost(cell)));
    Node node{cell.x, cell.y, g, g + uint32_t(h), link};
    // Range test only with a single destination key, in squared cells from the destination centre:
    // a positive rangeSq ends the search inside it, a negative one beyond its magnitude.
    if (rangeSq != 0 && m_destinations.size() < 2)
    {
        const int64_t dx = int64_t(m_destCentre.x) - cell.x, dy = int64_t(m_destCentre.y) - cell.y;
        const int64_t d2 = dx * dx + dy * dy;
        if (rangeSq > 0 ? d2 < rangeSq : d2 > -rangeSq)
        {
            m_bestCell = cell;
            m_bestLink = link;
            return true;
        }
        int estimate = h;
        if (rangeSq < 0)
        {
            // Moving outward past a minimum range, f = g - h puts farther cells first, and
            // estimate = -h makes the farthest cell the fallback; unsigned arithmetic keeps the
            // wrap defined.
            node.f = g - uint32_t(h);
            estimate = int32_t(0u - uint32_t(h));
        }
        Push(node);
        if (estimate < m_bestH)
        {
            m_bestCell = cell;
            m_bestH = estimate;
            m_bestLink = link;
        }
        return false;
    }
    Push(node);
    if (h < m_bestH)
    {
        m_bestCell = cell;
        m_bestH = h;
        m_bestLink = link;
    }
    const bool goal = m_destinations.size() == 1 ? cell == m_destCentre : m_destinations.count(cell) != 0;
    if (goal)
    {
        m_bestCell = cell;
        m_bestLink = link;
    }
    return goal;
}

IPath* AStarPathfinder::GetPath(const YOK::Point& from, const YOK::Point& to, int stepLength, int stepDuration,
                                int radius, int pfClass, int range, int minRange)
{
    return GetPath(from, &to, &to + 1, stepLength, stepDuration, radius, pfClass, range, minRange);
}

bool AStarPathfinder::SearchOnly(const YOK::Point& from, const YOK::Point& to, int pfClass, int range, int minRange)
{
    std::vector<YOK::Point> direct;
    const SearchOutcome outcome = Search(from, &to, &to + 1, pfClass, range, minRange, direct);
    return outcome == SearchOutcome::Direct || (outcome == SearchOutcome::Searched && m_reached);
}

AStarPathfinder::SearchOutcome AStarPathfinder::Search(const YOK::Point& from, const YOK::Point* first,
                                                       const YOK::Point* last, int pfClass, int range, int minRange,
                                                       std::vector<YOK::Point>& direct)
{
    m_lastExpanded = 0;
    m_lastCost = 0;
    if (m_terrain == nullptr || m_context == nullptr)
        return SearchOutcome::NoRoute;
    m_context->SetTerrain(m_terrain, pfClass);
    if (!InsideTerrain(m_terrain, from) || first == nullptr || first >= last)
        return SearchOutcome::NoRoute;
    const Cell s0 = Cell::Of(from);
    const Cell s = GetPassableCellNearby(m_terrain, s0, pfClass, -1);
    if (s == Cell::InvalidCell)
        return SearchOutcome::NoRoute;

    m_destinations.clear();
    int64_t sumX = 0, sumY = 0, count = 0;
    int64_t rangeSq = 0;
    // Ranges become whole cells by truncation: range 120 gives r = 2 and r2 = 4, and any range
    // under 50 gives 0, which means no range.
    const int64_t r = range / 50, m = minRange / 50;
    const int64_t r2 = r * r, m2 = m * m;
    for (const YOK::Point* p = first; p != last; ++p)
    {
        if (!InsideTerrain(m_terrain, *p))
            continue;
        const Cell c = Cell::Of(*p);
        // Compared with the raw start cell s0, not the snapped one. Points are stored goal first,
        // so {*p, from} walks from `from` to the destination.
        if (c == s0)
        {
            if (p->x == from.x && p->y == from.y)
                direct = {from};
            else
                direct = {*p, from};
            return SearchOutcome::Direct;
        }
        if (r2 != 0 || m2 != 0)
        {
            const int64_t dx = int64_t(c.x) - s0.x, dy = int64_t(c.y) - s0.y;
            const int64_t d2 = dx * dx + dy * dy;
            if ((m2 == 0 || d2 > m2) && (r2 == 0 || d2 < r2))
            {
                direct = {from};
                return SearchOutcome::Direct;
            }
            // Searches inward with r2 when too far, or outward with -m2 when too near; with
            // several destinations the last one's value is kept. With r = 4 and m = 2, d2 = 25
            // gives 16 and d2 = 1 gives -4.
            rangeSq = (r2 == 0 || d2 < r2) ? -m2 : r2;
        }
        Cell key = c;
        YOK::Point point = *p;
        if (r2 == 0)
        {
            // Without a range, a destination is moved onto a passable cell found with maxRadius
            // 25, and its point becomes that cell's centre.
            const Cell n = GetPassableCellNearby(m_terrain, c, pfClass, 25);
            if (!(n == Cell::InvalidCell) && !(n == c))
            {
                key = n;
                point = n.Centre();
            }
        }
        // A repeated key overwrites the point but is still counted in the sums, which pulls the
        // centre toward it.
        m_destinations[key] = point;
        sumX += key.x;
        sumY += key.y;
        ++count;
    }
    if (m_destinations.empty())
        return SearchOutcome::NoRoute;
    m_destCentre = Cell(int32_t(sumX / count), int32_t(sumY / count));
    m_start = s;
    m_rangeBand = r2 != 0;

    m_visited.Clear();
    m_visited.mask = m_context->PassMask(pfClass);
    m_open.clear();
    m_bestCell = s;
    m_bestH = INT_MAX;
    m_bestLink = NoLink;
    AddNode(s, 0, NoLink, rangeSq);

    bool goal = false;
    // The class depth caps the number of expansions; an invalid class gets 0 and expands no node.
    const uint32_t depth = PathContext::ValidClass(pfClass) ? uint32_t(m_context->classes[size_t(pfClass)].depth) : 0;
    // Links hold 4 x the expansion index in 32 bits.
    const uint32_t limit = std::min(depth, NoLink / 4);
    for (uint32_t j = 0; j < limit && !m_open.empty() && !goal; ++j)
    {
        m_lastExpanded = j + 1;
        const Node node = Pop();
        EnsureParents(size_t(j) + 1);
        // m_parents[j] holds the link of the j-th expanded node, which its neighbours reference as
        // 4 * j + dir.
        m_parents[j] = node.link;
        if (node.x < 0 || node.y < 0)
            break;
        const Cell here(node.x, node.y);
        // Entering a neighbour costs the straight cost of the cell being left.
        const uint32_t g = node.g + uint32_t(m_context->StraightCost(here));
        // The order up, right, down, left gives dir 0..3; GetPath's back table undoes each of them
        // in the same order.
        const Cell around[4] = {{here.x, here.y - 1}, {here.x + 1, here.y}, {here.x, here.y + 1}, {here.x - 1, here.y}};
        for (uint32_t dir = 0; dir < 4; ++dir)
            if (AddNode(around[dir], g, 4 * j + dir, rangeSq))
            {
                goal = true;
                m_lastCost = g;
                break;
            }
    }
    m_reached = goal;
    return SearchOutcome::Searched;
}

IPath* AStarPathfinder::GetPath(const YOK::Point& from, const YOK::Point* first, const YOK::Point* last,
                                int stepLength, int stepDuration, int radius, int pfClass, int range, int minRange)
{
    auto make = [&](const std::vector<YOK::Point>& points, bool delayed) {
        return new CPath(this, first, last, range, minRange, stepLength, stepDuration, radius, pfClass, points,
                         delayed);
    };
    std::vector<YOK::Point> direct;
    switch (Search(from, first, last, pfClass, range, minRange, direct))
    {
    case SearchOutcome::NoRoute:
        return nullptr;
    case SearchOutcome::Direct:
        return make(direct, false);
    case SearchOutcome::Searched:
        break;
    }
    const bool delayed = !m_reached;
    // A partial route that made no progress from the start gives no path.
    if (delayed && m_bestCell == m_start)
        return nullptr;

    m_cellPath.clear();
    m_cellPath.reserve(2 * size_t(Cheb(m_start, m_bestCell)) + 1);
    m_cellPath.push_back(m_bestCell);
    static const int back[4][2] = {{0, 1}, {-1, 0}, {0, -1}, {1, 0}};
    // Follows links back from the best cell: v % 4 is the step that entered the cell and v / 4 is
    // its parent's expansion index, whose own link comes next; the start's NoLink ends the walk.
    // The list runs from goal to start.
    for (uint32_t v = m_bestLink; v != NoLink && v / 4 < m_parents.size();)
    {
        Cell c = m_cellPath.back();
        c.x += back[v % 4][0];
        c.y += back[v % 4][1];
        m_cellPath.push_back(c);
        v = m_parents[v / 4];
    }
    Linearize(*m_context, m_cellPath, stepLength);

    YOK::Point end = ptInvalidPos;
    if (!delayed)
    {
        auto it = m_destinations.find(m_bestCell);
        // Ends on the stored destination point, or on the cell centre for a range band or a cell
        // that is not a key; a delayed route keeps end invalid, so no end point is added.
        end = (m_rangeBand || it == m_destinations.end()) ? m_bestCell.Centre() : it->second;
    }
    CalcPathOfPoints(from, end, stepLength);
    return make(m_pointPath, delayed);
}

void AStarPathfinder::CalcPathOfPoints(const YOK::Point& from, const YOK::Point& endPoint, int stepLength)
{
    m_pointPath.clear();
    for (const Cell& c : m_cellPath)
        m_pointPath.push_back(c.Centre());
    // The corners' lines were tested from centre to centre; the walk from the walker's own point and to the end
    // point was not.
    auto walkPasses = [&](const YOK::Point& a, const YOK::Point& b) {
        return m_context == nullptr || WalkPasses(*m_context, a, b, stepLength);
    };
    // The last entry is the start cell's centre. It becomes `from` itself, unless the walk from
    // `from` to the next corner fails; then `from` is appended and the centre stays as a waypoint.
    if (m_pointPath.empty())
        m_pointPath.push_back(from);
    else if (m_pointPath.size() >= 2 && !walkPasses(from, m_pointPath[m_pointPath.size() - 2]))
        m_pointPath.push_back(from);
    else
        m_pointPath.back() = from;
    if (SameXYZ(endPoint, ptInvalidPos))
        return;
    // Mirrors the start at the goal end: a new first point when endPoint lies outside the first
    // corner's cell or cannot be walked to from the second entry; otherwise the first corner is
    // replaced.
    if (Cell::Of(m_pointPath.front()) != Cell::Of(endPoint))
        m_pointPath.insert(m_pointPath.begin(), endPoint);
    else if (m_pointPath.size() >= 2 && !walkPasses(m_pointPath[1], endPoint))
        m_pointPath.insert(m_pointPath.begin(), endPoint);
    else
        m_pointPath.front() = endPoint;
}

void AStarPathfinder::Invalidate(const YOK::Box& box)
{
    // Zero-sized or inverted boxes are ignored; z is checked only when the box has one.
    if (box.min == box.max || box.min.x > box.max.x || box.min.y > box.max.y ||
        (box.min.z != YOK::kUnsetZ && box.min.z > box.max.z))
        return;
    for (CPath* path : m_livePaths)
        if (path->ShouldInvalidate(box))
            path->Invalidate();
}

// ---- CPath ----

CPath::CPath(AStarPathfinder* pathfinder, const YOK::Point* first, const YOK::Point* last, int range, int minRange,
             int stepLength, int stepDuration, int radius, int pfClass, const std::vector<YOK::Point>& points,
             bool delayed)
    : m_pathfinder(pathfinder), m_stepLength(stepLength), m_stepDuration(stepDuration), m_radius(radius),
      m_pfClass(pfClass), m_destinations(first, last), m_points(points), m_range(range), m_minRange(minRange),
      m_delayed(delayed)
{
    m_current = m_target = YOK::Point(0, 0);
    m_bounds = YOK::Box(YOK::Point(0, 0), YOK::Point(0, 0));
    // Registers in the live set, so Invalidate can reach this path and the pathfinder's destructor
    // can detach it.
    if (m_pathfinder != nullptr)
        m_pathfinder->AddLive(this);
}

CPath::~CPath()
{
    PathLoadScope::Forget(this);
    if (m_pathfinder != nullptr)
        m_pathfinder->RemoveLive(this);
}

void CPath::Detach()
{
    m_pathfinder = nullptr;
}

void CPath::RecomputeBounds()
{
    // A 2D box over the current point, the target and the remaining points.
    YOK::Box b(YOK::Point(m_current.x, m_current.y), YOK::Point(m_current.x, m_current.y));
    auto add = [&](const YOK::Point& p) {
        b.min.x = std::min(b.min.x, p.x);
        b.min.y = std::min(b.min.y, p.y);
        b.max.x = std::max(b.max.x, p.x);
        b.max.y = std::max(b.max.y, p.y);
    };
    add(m_target);
    for (const YOK::Point& p : m_points)
        add(p);
    m_bounds = b;
}

void CPath::Start()
{
    // Points are stored goal first, so the back is the start: it becomes the current point and the
    // next one becomes the target. A single point leaves current equal to target.
    if (!m_points.empty())
    {
        m_current = m_target = m_points.back();
        m_points.pop_back();
    }
    m_stepTime = m_stepDuration;
    if (!m_points.empty())
    {
        m_target = m_points.back();
        m_points.pop_back();
    }
    RecomputeBounds();
    m_started = true;
}

int CPath::GetNextPoint(YOK::Point& point, int& time)
{
    if (!m_started)
        Start();
    // Order matters: a completed, non-delayed route reports finished before the failure and
    // rebuild checks run.
    if (!m_delayed && m_points.empty() && SameXYZ(m_current, m_target))
        return pfFinished;
    if (m_failed)
        return pfFailed;
    if (ShouldRebuild())
    {
        Rebuild();
        if (m_failed)
            return pfFailed;
    }
    if (SameXYZ(m_current, m_target) && !m_points.empty())
    {
        m_target = m_points.back();
        m_points.pop_back();
    }
    bool reached = false;
    const int64_t moved = MoveToward(m_current, m_target, m_stepLength, reached);
    if (reached)
        m_stepTime = m_stepDuration;
    point = YOK::Point(m_current.x, m_current.y, YOK::kUnsetZ);
    // Scales the step duration by the fraction of a step moved: duration 100, step 10 and a
    // 15-unit arrival give 150. A step length of 0 gives time 0.
    time = m_stepLength != 0 ? int32_t(int64_t(__int128(m_stepTime) * moved / m_stepLength)) : 0;
    return pfInProgress;
}

bool CPath::ShouldRebuild() const
{
    // A delayed route is rebuilt once it has used up its points and stands on its last target.
    return m_invalidated || (m_delayed && m_points.empty() && SameXYZ(m_current, m_target));
}

void CPath::Rebuild()
{
    IPath* result = nullptr;
    if (m_pathfinder != nullptr)
        result = m_pathfinder->GetPath(m_current, m_destinations.data(), m_destinations.data() + m_destinations.size(),
                                       m_stepLength, m_stepDuration, m_radius, m_pfClass, m_range, m_minRange);
    CPath* fresh = dynamic_cast<CPath*>(result);
    // No pathfinder, no route, or a path of another type marks this path failed.
    if (fresh == nullptr)
    {
        delete result;
        m_failed = true;
        return;
    }
    // Takes over the fresh, unstarted path's points and flags; deleting it removes it from the
    // live set, and Start then pops its first two points.
    m_points = std::move(fresh->m_points);
    m_stepTime = fresh->m_stepTime;
    m_current = fresh->m_current;
    m_target = fresh->m_target;
    m_bounds = fresh->m_bounds;
    m_delayed = fresh->m_delayed;
    m_invalidated = fresh->m_invalidated;
    m_failed = fresh->m_failed;
    delete fresh;
    Start();
}

bool CPath::ShouldInvalidate(const YOK::Box& box) const
{
    // Cheap bounds test first, then each leg in travel order: current to target, then on through
    // the points from the back.
    if (m_bounds.Box2D_Intersect(box) == 0)
        return false;
    YOK::Point a = m_current;
    YOK::Point b = m_target;
    if (SegmentCrosses(a, b, box))
        return true;
    for (auto it = m_points.rbegin(); it != m_points.rend(); ++it)
    {
        a = b;
        b = *it;
        if (SegmentCrosses(a, b, box))
            return true;
    }
    // When no leg crosses, the bounds are refit to what remains, so they shrink as points are
    // consumed; this is the only write in this const method.
    const_cast<CPath*>(this)->RecomputeBounds();
    return false;
}

int CPath::GetStatus() const
{
    if (!m_started)
        return pfNotStarted;
    if (m_failed)
        return pfFailed;
    if (m_delayed || !m_points.empty() || !SameXYZ(m_current, m_target))
        return pfInProgress;
    return pfFinished;
}

void CPath::GetCurrentPoint(YOK::Point& point) const
{
    point = YOK::Point(m_current.x, m_current.y, YOK::kUnsetZ);
}

void CPath::GetDestPoint(YOK::Point& point) const
{
    // The front of the goal-first list is the final point; once every point is popped, the target
    // is.
    const YOK::Point& p = m_points.empty() ? m_target : m_points.front();
    point = YOK::Point(p.x, p.y, YOK::kUnsetZ);
}

void CPath::GetAllDest(const YOK::Point*& first, const YOK::Point*& last) const
{
    first = m_destinations.data();
    last = first + m_destinations.size();
}

void CPath::GetPathInfo(int& stepLength, int& stepDuration, int& radius, int& pfClass) const
{
    stepLength = m_stepLength;
    stepDuration = m_stepDuration;
    radius = m_radius;
    pfClass = m_pfClass;
}

YOK::Point CPath::GetPoint(int i) const
{
    // Indexes run in travel order. Once started, index 0 is the current target and i counts from
    // the back, so with 3 points i = 1 gives m_points[2]; before start, index 0 is the start
    // point.
    const int n = int(m_points.size());
    if (m_started)
    {
        if (i == 0)
            return m_target;
        if (i >= 1 && i <= n)
            return m_points[size_t(n - i)];
        return ptInvalidPos;
    }
    if (i >= 0 && i < n)
        return m_points[size_t(n - 1 - i)];
    return ptInvalidPos;
}

int CPath::GetPointsCount() const
{
    return int(m_points.size()) + (m_started ? 1 : 0);
}

void CPath::GetPath(std::vector<YOK::Point>& points, bool& delayed) const
{
    // Only an unstarted path exposes or accepts its point list; after Start both calls do nothing
    // and leave the outputs untouched.
    if (m_started)
        return;
    points = m_points;
    delayed = m_delayed;
}

void CPath::SetPath(const std::vector<YOK::Point>& points, bool delayed)
{
    if (m_started)
        return;
    m_points = points;
    m_delayed = delayed;
}

} // namespace ZEK
