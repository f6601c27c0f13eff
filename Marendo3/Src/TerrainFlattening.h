#pragma once

// The terrain-shaping state of construction for the current terrain: the block grid (one bit per height
// vertex already shaped by a building, road or crossroad), the span grids the footprints are drawn into, the
// road grid points, and the measures and drawers built on them. Everything runs on the script thread; the
// statics take no lock of their own.

#include "BlockBitGrid.h"
#include "RSpans.h"
#include "crBox.h"
#include "crPoint.h"
#include "crSpline.h"
#include "zekMap.h"
#include "zekTerrain.h"

#include <memory>
#include <set>
#include <vector>

namespace ZEK
{

class GameObject;
class Realm;

// Road grid points in x, then y order.
struct BS3_GridPoint_Less
{
    bool operator()(const YOK::BS3_GridPoint_t& a, const YOK::BS3_GridPoint_t& b) const
    {
        return a.pt.x != b.pt.x ? a.pt.x < b.pt.x : a.pt.y < b.pt.y;
    }
};

// Points ordered by x, y, then z, for the point sets of the measures.
struct PointLess
{
    bool operator()(const YOK::Point& a, const YOK::Point& b) const
    {
        if (a.x != b.x)
            return a.x < b.x;
        if (a.y != b.y)
            return a.y < b.y;
        return a.z < b.z;
    }
};
using PointSet = std::set<YOK::Point, PointLess>;

// An object's world-space surface triangles by kind (three points each).
struct SurfaceLists
{
    static constexpr int kKinds = 18;
    std::vector<YOK::Point> points[kKinds];
    std::vector<unsigned char> tags[kKinds];
    int counts[kKinds] = {};
    YOK::Box box;

    SurfaceLists(const GameObject* obj, int kindMask);
    // Present: holds triangles and a count that is not 0.
    bool Has(int kind) const { return counts[kind] != 0 && points[kind].size() >= 3; }
};

// Collects the buildings and roads of the object map that are not waiting for destruction.
class BuildingsRoadsEnumer : public IMapEnum
{
  public:
    BuildingsRoadsEnumer() { objects.reserve(10); }
    EEnumerationStatus Object(GameObject* obj) override;
    uint32_t GetFlagsAll() override { return 1; }
    uint32_t GetFlagsAny() override;
    std::vector<GameObject*> objects;
};

// The bounding rectangle of a span grid's non-empty active rows and the reach around it, clamped so that the
// grown rectangle keeps off the map's first and last rows and columns.
struct SpanRect
{
    bool empty = true;
    int minRow = 0, maxRow = 0, minCol = 0, maxCol = 0;
    int64_t left = 0, top = 0, right = 0, bottom = 0;
    int64_t X0() const { return minCol - left; }
    int64_t X1() const { return maxCol + right; }
    int64_t Y0() const { return minRow - top; }
    int64_t Y1() const { return maxRow + bottom; }
};

class TerrainFlattening
{
  public:
    static Terrain* m_pTerrain;
    static std::unique_ptr<BlockBitGrid> m_blockGrid;
    static YOK::RSpans spans;
    static YOK::RSpans spansMax;
    static YOK::RSpans spansEmpty;
    static std::set<YOK::BS3_GridPoint_t, BS3_GridPoint_Less> sBS3Buf;
    static int sBS3BufCount;

    // Binds the state to a terrain and rebuilds the block marks from the world when its serial is new.
    static void SetTerrain(Terrain* terrain);
    // Forgets the bound terrain (the next SetTerrain rebuilds).
    static void Reset();

    // Visible height at a point, interpolated over the two triangles of its 200-unit cell.
    static int GetVisibleHeight(const Terrain& terrain, int x, int y);
    static int GetVisibleHeight(const Terrain& terrain, const YOK::Point& p)
    {
        return GetVisibleHeight(terrain, p.x, p.y);
    }

    // Whether the vertex is blocked; every vertex is without a block grid.
    static bool IsBlocked(int column, int row);
    // Writes the row ranges of the grid's non-empty active rows into the block grid.
    static void WriteBlockedRows(YOK::RSpans& grid, bool set);
    static void CompactBlockGrid();

    static void CrossroadSetBlocked(const GameObject* crossroad, bool set);
    // The road sweep over a road piece's cells; sBS3Buf is emptied first.
    template <class F> static void RoadProcessGridPoints(const GameObject* road, F& functor);
    // The first size value of the road's entity state, 1200 without an entity.
    static int GetRoadWidth(const GameObject* road);
    // Empties sBS3Buf; the road's control points (heights unknown) and width when it is a road piece of a
    // realm with a road system, else false.
    static bool PrepareRoadSweep(const GameObject* road, YOK::Point ctrl[4], int& width);

    static void RestoreTerrain(unsigned long border);
    static int CheckForImpassableTerrain();
    static int CheckSpansNeighbours(YOK::RSpans& footprint, int border);
    static void CheckBlockHeight(int& lower, int& upper, const PointSet& entrances);
    static void CalculateHeightDiversion(YOK::RSpans& low, YOK::RSpans& high, int z, int* rise, int* drop);

    // The rectangle of the grid's non-empty active rows and its reach of border vertices.
    static SpanRect GetSpanRect(YOK::RSpans& grid, int64_t border);
    // For each non-empty row r (minRow <= r < maxRow) with min < max, each column min <= c < max and each
    // vertex of the reach square around (c, r): f(grid, column, row).
    template <class F> static void ExtrudeSpans(YOK::RSpans& grid, const SpanRect& rect, F& f);

    // Height drawing and smoothing.
    static YOK::Box SmoothTerrain(int radius, bool commit);
    template <bool Commit> struct FlattenTerrainOperation;

    // Roads and crossroads.
    static int RoadSmoothTerrain(const GameObject* road, bool test, bool single);
    static int RoadLevelGridPoints(const GameObject* road, bool test, bool single);
    static bool RoadTestForImapassable();
    static bool GetClosestRoadEndPoint(GameObject* road, YOK::Point p, YOK::Point& end,
                                       YOK::Point& direction);
    static void CrossroadLevelTerrain(const GameObject* crossroad);
};

// Plane height at vertex (column, row) of the triangle's plane: 0 for a vertical or a negative plane, else
// the height in units, at most 65535.
int PlaneHeightAt(const D3DXPLANE& plane, int column, int row);
// The same at a map point (units).
int PlaneHeightAt(const D3DXPLANE& plane, const YOK::Point& p);
D3DXPLANE PlaneOfTriangle(const YOK::Point* corners);

// Setters of the height drawer: Commit writes base and visible heights and marks the vertices blocked; a
// preview writes visible heights only.
struct FSetHeight
{
    static void Apply(int column, int row, int height);
};
template <bool Commit> struct FSetMinHeight
{
    static void Apply(int column, int row, int height);
};
template <bool Commit> struct FSetMaxHeight
{
    static void Apply(int column, int row, int height);
};
template <bool Commit> struct FSetUnblockedHeight
{
    static void Apply(int column, int row, int height);
};

// Draws one triangle's plane into the vertices of its rows and merges the rows into the accumulator grid.
template <class Setter> struct FDrawHeight
{
    void* unused = nullptr;
    YOK::RSpans* accumulator = nullptr;
    bool operator()(YOK::RSpans& grid, const YOK::Point* tri) const
    {
        const D3DXPLANE plane = PlaneOfTriangle(tri);
        grid.ForEachActiveRow(
            [&](int r, int c0, int c1)
            {
                for (int c = c0; c <= c1; ++c)
                    Setter::Apply(c, r, PlaneHeightAt(plane, c, r));
                if (accumulator != nullptr && accumulator->RowCount() > 0)
                {
                    accumulator->Mark(r, c0);
                    accumulator->Mark(r, c1);
                }
            });
        return true;
    }
};

// Block marks of triangles (true marks, false clears).
template <bool Set> struct FDrawBlocked
{
    bool operator()(YOK::RSpans& grid, const YOK::Point*) const
    {
        TerrainFlattening::WriteBlockedRows(grid, Set);
        return true;
    }
};

// Block marks of a road sweep.
struct FRoadSetBlocked
{
    bool set = true;
    bool operator()(YOK::RSpans& grid, int, int, int) const
    {
        TerrainFlattening::WriteBlockedRows(grid, set);
        return true;
    }
};

// The flattening of a building or polygon as a terrain operation.
template <bool Commit> struct TerrainFlattening::FlattenTerrainOperation : TTerrainOperation
{
    const std::vector<YOK::Point>* main = nullptr;
    const std::vector<YOK::Point>* max = nullptr;
    int mainCount = 0;
    int maxCount = 0;
    int radius = 0;
    Realm* realm = nullptr;
    // The box the smoothing changed.
    YOK::Box changed;

    void operator()() override;
};

template <class F> void TerrainFlattening::RoadProcessGridPoints(const GameObject* road, F& functor)
{
    YOK::Point ctrl[4];
    int width = 0;
    if (PrepareRoadSweep(road, ctrl, width))
        functor = spans.rasterizeBS3(ctrl, width, functor);
}

template <class F> void TerrainFlattening::ExtrudeSpans(YOK::RSpans& grid, const SpanRect& rect, F& f)
{
    if (rect.empty)
        return;
    for (int r = rect.minRow; r < rect.maxRow; ++r)
    {
        int c0 = 0, c1 = 0;
        if (!grid.ClippedRow(r, c0, c1) || c0 >= c1)
            continue;
        for (int c = c0; c < c1; ++c)
            for (int64_t dy = -rect.top; dy <= rect.bottom; ++dy)
                for (int64_t dx = -rect.left; dx <= rect.right; ++dx)
                    f(grid, int(c + dx), int(r + dy));
    }
}

} // namespace ZEK
