// The site queries of the build mode: terrain types and water around a site, walkable structures under it,
// its surfaces as a polygon, and its area marked into a script grid.

#include "BlockPassHull.h"
#include "ConstructionFlags.h"
#include "CoordMath.h"
#include "LuaConstruction.h"
#include "LuaConstructionArgs.h"
#include "ObjectBounds.h"
#include "TerrainFlattening.h"
#include "crCmpDist3D.h"
#include "crMath.h"
#include "crPoly2D.h"
#include "zekEntity.h"
#include "zekEntityManager.h"
#include "zekGameObject.h"
#include "zekGrid.h"
#include "zekRealm.h"
#include "zekStaticClass.h"
#include "zekWalkableSurfaces.h"
#include "SiteHelpers.h"

#include <algorithm>
#include <climits>
#include <map>

namespace ZEK
{

using YOK::kUnsetZ;
using YOK::Point;

namespace
{

// Floor and ceiling of a / b for b > 0.
int64_t FloorDiv(int64_t a, int64_t b)
{
    // FloorDiv(-7, 2) gives -((7 + 1) / 2) = -4, while plain division would give -3; b must be
    // above 0.
    return a >= 0 ? a / b : -((-a + b - 1) / b);
}
int64_t CeilDiv(int64_t a, int64_t b)
{
    // CeilDiv(-7, 2) = -FloorDiv(7, 2) = -3.
    return -FloorDiv(-a, b);
}

// Terrain types under each rasterised triangle: fails once too many cells are of other types.
struct FTestTerrainType
{
    const std::vector<int>* types;
    const Terrain* terrain;
    bool* ok;
    bool operator()(YOK::RSpans& grid, const Point*) const
    {
        const int cellsX = terrain->GetCellsX(), cellsY = terrain->GetCellsY();
        const unsigned char* map = terrain->GetTypeMap();
        // b counts every active cell and n the cells whose type is not listed; a cell outside the
        // type map, or with no map at all, reads as type -1.
        int64_t b = 0, n = 0;
        grid.ForEachActiveRow(
            [&](int r, int c0, int c1)
            {
                for (int c = c0; c <= c1; ++c)
                {
                    ++b;
                    const bool known = map != nullptr && r < cellsY && c < cellsX;
                    const int type = known ? map[size_t(r) * size_t(cellsX) + size_t(c)] : -1;
                    // An empty type list makes every cell a mismatch.
                    if (types->empty() || std::find(types->begin(), types->end(), type) == types->end())
                        ++n;
                }
            });
        *ok = n < b * int64_t(constTerrainTypeCheckTolerance) / 100;
        // ok holds when mismatches stay below the tolerance percentage of the cells: 200 cells at
        // tolerance 10 pass with up to 19 mismatches.
        return *ok;
    }
};

} // namespace

int l_IsTerrainTypeUnder(lua_State* L)
{
    GameObject* obj = nullptr;
    std::vector<int> types;
    Args args(L, 2, 2);
    if (args.Object(1, obj).Read(2, types).Failed())
        return PushFalse(L);
    Terrain* terrain = TerrainOf(obj);
    if (terrain == nullptr)
        return PushFalse(L);
    // Only kind 2 surfaces are tested; an object without them gets false.
    const SurfaceLists lists(obj, 1 << 2);
    if (!lists.Has(2))
        return PushFalse(L);
    TerrainFlattening::SetTerrain(terrain);
    // ok starts true and keeps that value unless the functor runs.
    bool ok = true;
    const std::vector<Point>& tris = lists.points[2];
    TerrainFlattening::spans.rasterizeTriangles<false, false>(tris.data(), int(tris.size() / 3),
                                                              FTestTerrainType{&types, terrain, &ok});
    return LuaPushValue(L, ok);
}

namespace
{

// The tests of points k = 1..count along start + k * step that lie inside the box [0, w) x [0, h).
bool WalkHasWater(const Terrain& terrain, const Point& start, int64_t vx, int64_t vy, int64_t count, int z)
{
    // Each axis narrows lo..hi to the k that keep that coordinate inside the map, so the loop
    // tests only in-map points: start.x 50, vx -20, width 1000 gives a = CeilDiv(-949, 20) = -47
    // and b = FloorDiv(50, 20) = 2, so k stops at 2 (x = 10).
    int64_t lo = 1, hi = count;
    auto axis = [&](int64_t s, int64_t v, int64_t size)
    {
        if (v == 0)
        {
            // A zero step on an axis keeps every k when the start is inside and none when it is
            // outside (hi 0 empties the loop).
            if (s < 0 || s >= size)
                hi = 0;
            return;
        }
        // 0 <= s + k v <= size - 1
        int64_t a = v > 0 ? CeilDiv(-s, v) : CeilDiv(s - (size - 1), -v);
        int64_t b = v > 0 ? FloorDiv(size - 1 - s, v) : FloorDiv(s, -v);
        lo = std::max(lo, a);
        hi = std::min(hi, b);
    };
    axis(start.x, vx, terrain.GetSizeX());
    axis(start.y, vy, terrain.GetSizeY());
    for (int64_t k = lo; k <= hi; ++k)
    {
        const Point p(Clamp32(start.x + k * vx), Clamp32(start.y + k * vy), z);
        if (terrain.IsPointUnderWater(p))
            return true;
    }
    return false;
}

} // namespace

int l_HasWaterAround(lua_State* L)
{
    GameObject* obj = nullptr;
    int range = 0, step = 0, angleStep = 0;
    Args args(L, 4, 4);
    args.Object(1, obj).Read(2, range).Read(3, step).Read(4, angleStep);
    // Steps that never advance would never end the scan.
    if (!args.error && angleStep <= 0)
        args.error = "\narg 4 - angle step above 0 expected.";
    if (!args.error && step <= 0)
        args.error = "\narg 3 - step above 0 expected.";
    if (args.Failed())
        return PushFalse(L);
    Terrain* terrain = TerrainOf(obj);
    if (terrain == nullptr)
        return PushFalse(L);
    const Poly build = ObjectBounds(ConstructionInfo(obj)).build;
    if (build.empty())
        return PushFalse(L);
    const Point p = obj->GetVisualPos(obj->GetTime(), false);

    int lo = 0, hi = 360;
    // The facing test applies only when the object reports spot indices first..last of the
    // Facewater type with last - first equal to 2; the first two of those spots set the arc.
    const int faceWater = EntityManager::GetSpotTypeByName(YOK::StrID("Facewater"));
    int first = -1, last = -1;
    if (faceWater >= 0)
        obj->GetSpotIndices(obj->GetState(), faceWater, first, last);
    const bool facing = first >= 0 && last - first == 2;
    if (facing)
    {
        int a[2];
        for (int i = 0; i < 2; ++i)
        {
            const Point s = obj->GetSpotPos(first + i);
            // A negative angle is raised by 21600, then (m + 30) / 60 rounds it onto the 0..360
            // scale used below.
            int m = YOK::Atan2Precise(Clamp32(int64_t(s.y) - p.y), Clamp32(int64_t(s.x) - p.x));
            if (m < 0)
                m += 21600;
            a[i] = (m + 30) / 60;
        }
        // An arc across 0 lifts its smaller end by 360, so 350 and 10 become lo 350, hi 370.
        if (std::abs(a[0] - a[1]) > 180)
            (a[0] < a[1] ? a[0] : a[1]) += 360;
        lo = std::min(a[0], a[1]);
        hi = std::max(a[0], a[1]);
        // Two spots at the same angle leave no arc and give false.
        if (hi <= lo)
            return PushFalse(L);
    }

    const size_t n = build.size();
    size_t edgeStart = 0;
    // Rays run from hi down to just above lo; without the facing arc that is 360 down to
    // angleStep, and angle 0 is the same ray as 360.
    for (int64_t a = hi; a > lo; a -= angleStep)
    {
        int sine = 0, cosine = 0;
        YOK::SinCos(int(a), sine, cosine);
        // SinCos is scaled by 4096, so dx, dy span a ray of length range from the object's
        // position.
        const int64_t dx = int64_t(range) * cosine / 4096, dy = int64_t(range) * sine / 4096;
        const int64_t len = YOK::HypotDiff(dx, dy, 0);
        // The walk step is that ray scaled to length step; a zero-length ray walks straight along
        // y.
        const int64_t vx = len ? dx * step / len : 0, vy = len ? dy * step / len : step;
        const Point end(Clamp32(p.x + dx), Clamp32(p.y + dy));
        bool crossed = false;
        Point start;
        // The search starts from the edge that matched the last ray, since the next angle usually
        // crosses the same edge or one near it; start is where the ray leaves the footprint.
        for (size_t i = 0; i < n && !crossed; ++i)
        {
            const size_t e = (edgeStart + i) % n;
            if (YOK::IntersectSegmentWithSegment2D(Point(p.x, p.y), end, build[e], build[(e + 1) % n], start))
            {
                crossed = true;
                edgeStart = e;
            }
        }
        // A ray that misses the footprint refuses a facing site and is skipped otherwise.
        if (!crossed)
        {
            if (facing)
                return PushFalse(L);
            continue;
        }
        // The number of steps is range / step rounded up: range 250, step 100 gives 3.
        const int64_t count = range >= 1 ? (int64_t(range) + step - 1) / step : 0;
        const bool wet = WalkHasWater(*terrain, start, vx, vy, count, p.z);
        // Without the facing arc one wet ray suffices; with it every ray must find water.
        if (!facing && wet)
            return LuaPushValue(L, true);
        if (facing && !wet)
            return PushFalse(L);
    }
    // Reaching the end means every facing ray found water (true), or no ray found any (false).
    return LuaPushValue(L, facing);
}

namespace
{

// Samples above this many per object are not taken: an outsized border would otherwise stall the script.
constexpr size_t kMaxWalkableSamples = 1u << 20;

// Each edge runs from the previous point to the current one; its start is added unless it repeats
// the last sample, then points every s units short of the edge's end: length 250, s 100 gives
// offsets 0, 100 and 200, all at the start's z.
void SampleRing(const std::vector<Point>& ring, int s, std::vector<Point>& out)
{
    const size_t n = ring.size();
    for (size_t i = 0; i < n && out.size() < kMaxWalkableSamples; ++i)
    {
        const Point& a = ring[(i + n - 1) % n];
        const Point& b = ring[i];
        if (out.empty() || !(out.back() == a))
            out.push_back(a);
        const int64_t dx = int64_t(b.x) - a.x, dy = int64_t(b.y) - a.y;
        const int64_t len = YOK::HypotDiff(dx, dy, 0);
        for (int64_t k = s; k < len && out.size() < kMaxWalkableSamples; k += s)
            out.emplace_back(Clamp32(a.x + dx * k / len), Clamp32(a.y + dy * k / len), a.z);
    }
}

// Maxima are inclusive: a shrunk octagon of one point is still sampled, an inverted one is empty.
bool OctInverted(const Octagon& o)
{
    return o.box.max.x < o.box.min.x || o.box.max.y < o.box.min.y;
}

} // namespace

int l_GetWalkablePlaceObjects(lua_State* L)
{
    std::vector<GameObject*> list;
    int border = 0;
    Args args(L, 2, 2);
    if (args.Read(1, list).Read(2, border).Failed())
        return PushEmptyTable(L);
    std::vector<GameObject*> owners;
    for (GameObject* obj : list)
    {
        if (obj == nullptr)
            continue;
        ConstructionInfo info(obj);
        // z is zeroed before the bounds are built.
        info.position.z = 0;
        const ObjectBounds bounds(info);
        Octagon o = bounds.build.GetBoundOct();
        // A border of 0 becomes -5.
        o.Widen(border != 0 ? border : -5);
        if (o.IsEmpty() || OctInverted(o))
            continue;
        std::vector<Point> ring = o.ToPoly();
        for (Point& q : ring)
        {
            // Each ring corner takes the z of the nearest build point that has one, by 2D
            // distance; 128-bit squares cannot overflow for 32-bit coordinates, ties keep the
            // first point, and a corner with no such point stays unset.
            unsigned __int128 best = ~(unsigned __int128)0;
            int32_t z = kUnsetZ;
            for (const Point& b : bounds.build)
            {
                if (!b.HasZ())
                    continue;
                const int64_t dx = int64_t(b.x) - q.x, dy = int64_t(b.y) - q.y;
                const unsigned __int128 d =
                    (unsigned __int128)(__int128(dx) * dx) + (unsigned __int128)(__int128(dy) * dy);
                if (d < best)
                {
                    best = d;
                    z = b.z;
                }
            }
            q.z = z;
        }
        // A ring whose first corner has no z is skipped, since the inner rings take that corner's
        // height.
        if (ring.empty() || !ring[0].HasZ())
            continue;
        const int32_t innerZ = ring[0].z;
        std::vector<Point> samples, inner;
        SampleRing(ring, 100, samples);
        for (;;)
        {
            // Each round pulls the octagon in by (size % 200 + 401) / 2 on each axis: width 1000
            // shrinks by 200 a side, width 950 by 275.
            const int64_t width = std::max<int64_t>(int64_t(o.box.max.x) - o.box.min.x, 0);
            const int64_t height = std::max<int64_t>(int64_t(o.box.max.y) - o.box.min.y, 0);
            // Shrinking stops below 400 units on either axis or at the sample cap; inner rings are
            // sampled every 200 units, the outer ring every 100.
            if (width < 400 || height < 400 || samples.size() + inner.size() >= kMaxWalkableSamples)
                break;
            o.Grow(Point(Clamp32(-((width % 200 + 401) / 2)), Clamp32(-((height % 200 + 401) / 2)), 0));
            if (OctInverted(o))
                break;
            std::vector<Point> shrunk = o.ToPoly();
            for (Point& q : shrunk)
                q.z = innerZ;
            SampleRing(shrunk, 200, inner);
        }
        samples.insert(samples.end(), inner.begin(), inner.end());
        for (const Point& q : samples)
        {
            GameObject* owner = nullptr;
            // Each sample's walkable owner is kept once, in the order first found.
            WalkableSurfaces::GetHeight(q, &owner, false);
            if (owner != nullptr && std::find(owners.begin(), owners.end(), owner) == owners.end())
                owners.push_back(owner);
        }
    }
    LuaPushObjList(L, owners);
    return 1;
}

int l_GetRelativeSurfacesPoly(lua_State* L)
{
    GameObject* obj = nullptr;
    int typeMask = 0, offset = 0;
    Args args(L, 3, 3);
    args.Object(1, obj).Read(2, typeMask).Read(3, offset);
    // The search for the highest bit has no end for a negative mask.
    if (!args.error && typeMask < 0)
        args.error = "\narg 2 - type mask of 0 or above expected.";
    if (args.Failed())
        return PushFalse(L);
    std::vector<Point> hull;
    const CStaticClass* cls = obj->GetClass();
    const Point* begin = nullptr;
    const Point* end = nullptr;
    // A block-pass class with a non-empty hull uses that hull directly, and typeMask is not
    // consulted.
    if (cls != nullptr && (uint32_t(cls->m_nClassFlags) & cf3DBlockPass) &&
        GetBlockPassHull(TerrainOf(obj), obj, begin, end) && begin != end)
    {
        hull.assign(begin, end);
    }
    else
    {
        int type = -1;
        // The highest set bit picks the surface kind: mask 0b1010 gives 3, and mask 0 gives false.
        for (int bit = 30; bit >= 0; --bit)
            if (typeMask & (1 << bit))
            {
                type = bit;
                break;
            }
        if (type < 0 || type >= kSurfaceKinds)
            return PushFalse(L);
        std::vector<Entity::Surface> surfaces;
        obj->GetRelativeSurfaces(type, surfaces);
        if (surfaces.empty())
            return PushFalse(L);
        std::vector<Point> pts;
        // The three corners of every surface feed one convex hull.
        for (const Entity::Surface& s : surfaces)
            pts.insert(pts.end(), s.corners, s.corners + 3);
        YOK::ConvexHull2D(pts.data(), uint32_t(pts.size()), hull);
    }
    if (offset != 0 && !hull.empty())
    {
        std::vector<Point> grown;
        // A nonzero offset moves the hull's edges outward or inward by offset.
        YOK::OffsetConvexPoly(hull.data(), uint32_t(hull.size()), offset, grown);
        hull = grown;
    }
    return LuaPushValue(L, hull);
}

int l_SetGridValueForBuildSurface(lua_State* L)
{
    int value = 0, cellSize = 0, margin = 0;
    Grid** grid = nullptr;
    GameObject* obj = nullptr;
    Args args(L, 5, 5);
    if (args.Read(1, value).Read(2, grid).Read(3, cellSize).Object(4, obj).Read(5, margin).Failed())
        return 0;
    SetGridValueForBuildSurface(value, grid != nullptr ? *grid : nullptr, cellSize,
                                ObjectBounds(ConstructionInfo(obj)).build, margin);
    return 0;
}

void SetGridValueForBuildSurface(int value, Grid* grid, int cellSize, const std::vector<Point>& build,
                                 int margin)
{
    if (grid == nullptr || build.empty())
        return;
    const int64_t side = grid->side;
    const int64_t cs = cellSize;
    // A cell size of 0 maps every coordinate to cell 0; the edge crossing below is skipped for
    // cell sizes of 0 or less.
    auto div = [cs](int64_t a) { return cs == 0 ? int64_t(0) : a / cs; };
    int64_t ymin = INT64_MAX, ymax = INT64_MIN;
    for (const Point& q : build)
    {
        ymin = std::min<int64_t>(ymin, q.y);
        ymax = std::max<int64_t>(ymax, q.y);
    }
    // The build's rows, widened by margin and rounded up at the top: ymin 250, ymax 520, margin 0
    // and cs 100 give rows 2 to 6.
    const int64_t first = div(ymin - margin), last = div(ymax + margin + cs - 1);
    // Rows outside the grid are never written, so only the grid's rows keep ranges.
    std::map<int64_t, std::pair<int64_t, int64_t>> rows;
    auto rowRange = [&](int64_t r0, int64_t r1, auto&& fn)
    {
        for (int64_t r = std::max<int64_t>(r0, 0); r <= std::min<int64_t>(r1, side - 1); ++r)
            fn(r);
    };
    auto widen = [&](int64_t r, int64_t c0, int64_t c1)
    {
        // A new row starts empty as (side, -1), so its first widening sets both ends.
        auto it = rows.try_emplace(r, side, -1).first;
        it->second.first = std::min({it->second.first, c0, c1});
        it->second.second = std::max({it->second.second, c0, c1});
    };
    auto mark = [&](int64_t x, int64_t y)
    {
        // x 250, margin 50, cs 100 widens columns 2 to 3 on every row the point's margin reaches.
        const int64_t c0 = div(x - margin), c1 = div(x + margin + cs - 1);
        rowRange(div(y - margin), div(y + margin + cs - 1), [&](int64_t r) { widen(r, c0, c1); });
    };
    const size_t n = build.size();
    for (size_t i = 0; i < n; ++i)
    {
        const Point& q = build[i];
        const Point& prev = build[(i + n - 1) % n];
        mark(q.x, q.y);
        // Horizontal edges add only their endpoints.
        if (q.y == prev.y || cs <= 0)
            continue;
        const int64_t lo = std::min<int64_t>(q.y, prev.y), hi = std::max<int64_t>(q.y, prev.y);
        // For each row line an edge crosses, x is interpolated in 128-bit and clamped to a quarter
        // of the 64-bit range so mark's margin sums cannot overflow: prev (0,0), q (400,200), cs
        // 100 gives x 0, 200 and 400 on rows 0 to 2.
        rowRange(CeilDiv(lo, cs), hi / cs,
                 [&](int64_t r)
                 {
                     const __int128 x = __int128(prev.x) + __int128(r * cs - prev.y) *
                                                               (int64_t(q.x) - prev.x) /
                                                               (int64_t(q.y) - prev.y);
                     mark(int64_t(std::clamp<__int128>(x, INT64_MIN / 4, INT64_MAX / 4)), r * cs);
                 });
    }
    rowRange(first, last,
             [&](int64_t r)
             {
                 // Each marked row is filled from its lowest to its highest column, clamped to the
                 // grid; rows with no mark stay untouched.
                 auto it = rows.find(r);
                 if (it == rows.end())
                     return;
                 for (int64_t c = std::max<int64_t>(it->second.first, 0);
                      c <= std::min<int64_t>(it->second.second, side - 1); ++c)
                     Grid::Set(grid, int(c), int(r), float(value));
             });
}

} // namespace ZEK
