/*
 * Keeps, for one terrain at a time, a bit grid of height-map cells held by buildings that change
 * terrain height and by roads, together with shared scratch span grids, and answers height
 * questions about a footprint. SetTerrain must run first: it sizes spans to the terrain and
 * rebuilds the block grid when the terrain or its serial changes, while Reset drops it all.
 * RestoreTerrain, CheckForImpassableTerrain and CheckBlockHeight read the footprint currently held
 * in spans, while CheckSpansNeighbours and CalculateHeightDiversion take their grids as arguments.
 * All of this state is static and shared by every caller.
 */
#include "TerrainFlattening.h"

#include "ConstructionFlags.h"
#include "ConstructionLinks.h"
#include "crPoly2D.h"
#include "zekEntity.h"
#include "zekGameObject.h"
#include "zekGameSession.h"
#include "zekRealm.h"
#include "SiteHelpers.h"

#include <algorithm>
#include <climits>

namespace ZEK
{

using YOK::Point;
using YOK::RSpans;

Terrain* TerrainFlattening::m_pTerrain = nullptr;
std::unique_ptr<BlockBitGrid> TerrainFlattening::m_blockGrid;
// This is the scratch footprint grid: rasterizing a building or a crossroad overwrites it, and the
// checks below read whatever it holds.
RSpans TerrainFlattening::spans(200);
RSpans TerrainFlattening::spansMax(200);
RSpans TerrainFlattening::spansEmpty(200);
std::set<YOK::BS3_GridPoint_t, BS3_GridPoint_Less> TerrainFlattening::sBS3Buf;
int TerrainFlattening::sBS3BufCount = 0;

namespace
{

constexpr int kNoSerial = INT_MIN;
// This holds the serial of m_pTerrain when the grids were built, and any change to it makes
// SetTerrain rebuild.
int s_serial = kNoSerial;

void ClearGrid(RSpans& grid)
{
    grid.ClearRows(0, grid.RowCount() - 1);
    grid.SetActiveAll();
}

} // namespace

SurfaceLists::SurfaceLists(const GameObject* obj, int kindMask)
{
    // The object's surfaces are sorted into kKinds lists, and the attach output is gathered and
    // then dropped.
    static_assert(kKinds == kSurfaceKinds);
    unsigned char attach = 0;
    if (obj != nullptr)
        obj->GatherSurfaces(box, points, tags, counts, kindMask, attach, false);
}

EEnumerationStatus BuildingsRoadsEnumer::Object(GameObject* obj)
{
    // Objects already flagged for collection are left out, and enumeration always continues.
    if (obj != nullptr && !(obj->GetGameFlags() & gofWaitingGC))
        objects.push_back(obj);
    return esContinue;
}

uint32_t BuildingsRoadsEnumer::GetFlagsAny()
{
    return efBuilding | efRoad;
}

void TerrainFlattening::Reset()
{
    m_pTerrain = nullptr;
    m_blockGrid.reset();
    s_serial = kNoSerial;
    spans.Resize(0, 0);
    spansMax.Resize(0, 0);
    sBS3Buf.clear();
    sBS3BufCount = 0;
}

void TerrainFlattening::SetTerrain(Terrain* terrain)
{
    if (terrain == nullptr)
        return;
    // The same terrain at the same serial keeps the existing grids.
    if (terrain == m_pTerrain && terrain->GetSerial() == s_serial)
        return;
    m_pTerrain = terrain;
    s_serial = terrain->GetSerial();

    const int W = terrain->GetWidth(), H = terrain->GetHeight();
    spans.Resize(H, W);
    spansMax.Resize(H, W);
    ClearGrid(spansEmpty);
    // The grid size is rounded up to whole multiples of 32 in each direction, so a 100 by 70
    // terrain gets a 128 by 96 grid.
    m_blockGrid =
        std::make_unique<BlockBitGrid>(unsigned((W + 31) / 32 * 32), unsigned((H + 31) / 32 * 32), false);

    Realm* realm = CurrentRealm();
    IMap* map = realm != nullptr ? realm->GetMap() : nullptr;
    if (map != nullptr)
    {
        BuildingsRoadsEnumer e;
        map->Enum(&e);
        IConstructionRoads* roads = GetConstructionRoads(realm);
        for (GameObject* obj : e.objects)
        {
            if (obj->GetEnumFlags() & efBuilding)
            {
                if (!obj->GetMemberBool(YOK::StrID("change_terrain_height")))
                    continue;
                // Only surface kind 2 is requested, and its points come in triangles; one or two
                // trailing points that make no triangle are skipped.
                const SurfaceLists lists(obj, 1 << 2);
                ClearGrid(spans);
                const std::vector<Point>& tris = lists.points[2];
                for (size_t i = 0; i + 2 < tris.size(); i += 3)
                {
                    // The three edges of each triangle go into spans, whose active rows are then
                    // written to the block grid and cleared before the next building.
                    spans.rasterizeLine<true, false>(tris[i], tris[i + 1]);
                    spans.rasterizeLine<true, false>(tris[i + 1], tris[i + 2]);
                    spans.rasterizeLine<true, false>(tris[i + 2], tris[i]);
                }
                spans.SetActiveAll();
                WriteBlockedRows(spans, true);
                ClearGrid(spans);
            }
            else if (roads != nullptr)
            {
                // A crossroad is blocked by its quadrilateral, and any other road by its swept
                // grid points.
                if (roads->IsCrossroad(obj))
                    CrossroadSetBlocked(obj, true);
                else
                {
                    FRoadSetBlocked f{true};
                    RoadProcessGridPoints(obj, f);
                }
            }
        }
        // CrossroadSetBlocked leaves its quad in spans, so the shared grid is emptied before
        // returning.
        ClearGrid(spans);
    }
    CompactBlockGrid();
}

int TerrainFlattening::GetVisibleHeight(const Terrain& terrain, int x, int y)
{
    const int W = terrain.GetWidth(), H = terrain.GetHeight();
    const unsigned short* h = terrain.GetVisibleHeightMap();
    if (W < 2 || H < 2 || h == nullptr)
        return 0;
    x = std::clamp(x, 0, std::max(terrain.GetSizeX() - 1, 0));
    y = std::clamp(y, 0, std::max(terrain.GetSizeY() - 1, 0));
    // Height cells are 200 units apart. Past the last cell, the column or row is pinned to the
    // final pair with a weight of 200, so the sample comes from the last column or row.
    int i = x / 200, j = y / 200;
    unsigned fx = unsigned(x % 200), fy = unsigned(y % 200);
    if (i >= W - 1)
    {
        i = W - 2;
        fx = 200;
    }
    if (j >= H - 1)
    {
        j = H - 2;
        fy = 200;
    }
    auto at = [&](int c, int r) { return unsigned(h[size_t(r) * W + c]); };
    // Each cell is cut along its diagonal from (i, j) to (i+1, j+1), and the three corners of the
    // containing triangle are weighted, with weights summing to 200. For example, x 250 and y 300
    // give i 1, fx 50, j 1 and fy 100, so the height is (100*h(1,1) + 50*h(2,2) + 50*h(1,2)) /
    // 200.
    if (fy >= fx)
        return int(((200 - fy) * at(i, j) + fx * at(i + 1, j + 1) + (fy - fx) * at(i, j + 1)) / 200);
    return int(((200 - fx) * at(i, j) + fy * at(i + 1, j + 1) + (fx - fy) * at(i + 1, j)) / 200);
}

bool TerrainFlattening::IsBlocked(int column, int row)
{
    // With no grid built every cell reads as blocked, while cells at negative coordinates read as
    // clear.
    if (!m_blockGrid)
        return true;
    if (column < 0 || row < 0)
        return false;
    return m_blockGrid->GetBit(unsigned(column), unsigned(row));
}

void TerrainFlattening::WriteBlockedRows(RSpans& grid, bool set)
{
    if (!m_blockGrid)
        return;
    grid.ForEachActiveRow([set](int r, int c0, int c1)
                          { m_blockGrid->WriteLine(set, unsigned(c0), unsigned(c1), unsigned(r)); });
}

void TerrainFlattening::CompactBlockGrid()
{
    if (!m_blockGrid)
        return;
    for (size_t i = 0; i < m_blockGrid->GetTileCount(); ++i)
        m_blockGrid->CompactTile(unsigned(i));
}

void TerrainFlattening::CrossroadSetBlocked(const GameObject* crossroad, bool set)
{
    IConstructionRoads* roads = GetConstructionRoads(CurrentRealm());
    if (roads == nullptr || crossroad == nullptr)
        return;
    Point pts[4];
    roads->GetRoadPoints(crossroad, pts);
    std::vector<Point> hull;
    YOK::ConvexHull2D(pts, 4, hull);
    // Collinear or repeated points give fewer than four hull corners, and then nothing is marked.
    if (hull.size() < 4)
        return;
    ClearGrid(spans);
    // The hull is cut into two triangles fanned from hull[0], and spans still holds them after
    // return.
    const Point tris[6] = {hull[0], hull[1], hull[2], hull[0], hull[2], hull[3]};
    for (int t = 0; t < 2; ++t)
    {
        const Point* c = tris + t * 3;
        spans.rasterizeLine<true, false>(c[0], c[1]);
        spans.rasterizeLine<true, false>(c[1], c[2]);
        spans.rasterizeLine<true, false>(c[2], c[0]);
    }
    spans.SetActiveAll();
    WriteBlockedRows(spans, set);
}

int TerrainFlattening::GetRoadWidth(const GameObject* road)
{
    const Entity* entity = road != nullptr ? road->GetEntity() : nullptr;
    // Without an entity the width falls back to 1200; otherwise it is the width of the entity's
    // size for the road's current state.
    if (entity == nullptr)
        return 1200;
    int w = 0, h = 0;
    entity->GetStateSize(road->GetState(), w, h);
    return w;
}

bool TerrainFlattening::PrepareRoadSweep(const GameObject* road, Point ctrl[4], int& width)
{
    // The sweep buffer is emptied even when the call fails.
    sBS3Buf.clear();
    sBS3BufCount = 0;
    IConstructionRoads* roads = GetConstructionRoads(CurrentRealm());
    // Only roads of visual class 5 are swept, and only after SetTerrain has given spans rows.
    if (roads == nullptr || road == nullptr || road->GetVisualClass() != 5 || spans.RowCount() == 0)
        return false;
    width = GetRoadWidth(road);
    roads->GetRoadPoints(road, ctrl);
    // Heights are cleared so that only x and y of the control points carry through.
    for (int i = 0; i < 4; ++i)
        ctrl[i].z = YOK::kUnsetZ;
    return true;
}

SpanRect TerrainFlattening::GetSpanRect(RSpans& grid, int64_t border)
{
    SpanRect rect;
    grid.ForEachActiveRow(
        [&](int r, int c0, int c1)
        {
            if (rect.empty)
            {
                rect.empty = false;
                rect.minRow = r;
                rect.minCol = c0;
                rect.maxCol = c1;
            }
            rect.maxRow = r;
            rect.minCol = std::min(rect.minCol, c0);
            rect.maxCol = std::max(rect.maxCol, c1);
        });
    if (rect.empty)
        return rect;
    const int64_t W = m_pTerrain != nullptr ? m_pTerrain->GetWidth() : grid.columns;
    const int64_t H = m_pTerrain != nullptr ? m_pTerrain->GetHeight() : grid.RowCount();
    // Each side grows by at most border, limited by the distance to the grid edge, and by one less
    // on the left and top. For example, minCol 3 with border 5 gives left 2, and maxCol 95 on 100
    // columns gives right 4.
    rect.left = std::min<int64_t>(border, int64_t(rect.minCol) - 1);
    rect.top = std::min<int64_t>(border, int64_t(rect.minRow) - 1);
    rect.right = std::min<int64_t>(border, W - 1 - rect.maxCol);
    rect.bottom = std::min<int64_t>(border, H - 1 - rect.maxRow);
    return rect;
}

void TerrainFlattening::RestoreTerrain(unsigned long border)
{
    if (m_pTerrain == nullptr)
        return;
    const SpanRect rect = GetSpanRect(spans, int64_t(std::min<unsigned long>(border, INT_MAX)));
    if (rect.empty)
        return;
    const int W = m_pTerrain->GetWidth(), H = m_pTerrain->GetHeight();
    // Copying is clipped to the terrain, while the invalidated box in game units, at 200 per cell,
    // uses the rectangle unclipped.
    const int64_t x0 = std::max<int64_t>(rect.X0(), 0), x1 = std::min<int64_t>(rect.X1(), W);
    const int64_t y0 = std::max<int64_t>(rect.Y0(), 0), y1 = std::min<int64_t>(rect.Y1(), H);
    const unsigned short* base = m_pTerrain->GetHeightMap();
    unsigned short* vis = m_pTerrain->GetVisibleHeightMap();
    for (int64_t y = y0; y < y1; ++y)
        for (int64_t x = x0; x < x1; ++x)
            vis[size_t(y) * W + size_t(x)] = base[size_t(y) * W + size_t(x)];
    m_pTerrain->InvalidateBoxHeight(YOK::Box(Point(int(rect.X0() * 200), int(rect.Y0() * 200)),
                                             Point(int(rect.X1() * 200), int(rect.Y1() * 200))));
}

int TerrainFlattening::CheckForImpassableTerrain()
{
    if (m_pTerrain == nullptr)
        return 0;
    const Terrain::HierarchicalBitGrid* impassable = m_pTerrain->GetGrid(Terrain::GridForcedImpassable);
    const Terrain::HierarchicalBitGrid* passable = m_pTerrain->GetGrid(Terrain::GridForcedPassable);
    if (impassable == nullptr)
        return 0;
    int result = 0;
    // Each footprint cell covers 4 by 4 cells of the forced grids. The first forced-impassable
    // cell not also forced-passable gives 4, and the result test then stops every loop.
    spans.ForEachActiveRow(
        [&](int r, int c0, int c1)
        {
            for (int c = c0; c <= c1 && result == 0; ++c)
                for (int j = 0; j < 4 && result == 0; ++j)
                    for (int i = 0; i < 4; ++i)
                    {
                        const unsigned x = unsigned(4 * c + i), y = unsigned(4 * r + j);
                        if (impassable->GetBit(x, y) && !(passable != nullptr && passable->GetBit(x, y)))
                        {
                            result = 4;
                            break;
                        }
                    }
        });
    return result;
}

namespace
{

// Blocked vertices around a footprint, outside its own rows.
struct FGetSpansBlockedNeighbours
{
    RSpans* footprint;
    PointSet* out;
    int width, height;
    void operator()(RSpans&, int x, int y) const
    {
        // Cells off the terrain are skipped, and a row without a footprint span counts as wholly
        // outside.
        if (x < 0 || y < 0 || x >= width || y >= height)
            return;
        int c0 = 0, c1 = 0;
        const bool inside = footprint->ClippedRow(y, c0, c1) && x >= c0 && x <= c1;
        if (!inside && TerrainFlattening::IsBlocked(x, y))
            out->insert(Point(x, y));
    }
};

} // namespace

int TerrainFlattening::CheckSpansNeighbours(RSpans& footprint, int border)
{
    if (m_pTerrain == nullptr)
        return INT_MAX;
    const SpanRect rect = GetSpanRect(footprint, border);
    // A rectangle whose extents with borders turn negative yields INT_MAX, as do a missing terrain
    // and an empty set of blocked neighbours.
    if (rect.empty || int64_t(rect.maxCol) - rect.minCol + rect.left + rect.right < 0 ||
        int64_t(rect.maxRow) - rect.minRow + rect.top + rect.bottom < 0)
        return INT_MAX;
    PointSet found;
    FGetSpansBlockedNeighbours f{&footprint, &found, m_pTerrain->GetWidth(), m_pTerrain->GetHeight()};
    ExtrudeSpans(footprint, rect, f);
    if (found.empty())
        return INT_MAX;
    const unsigned short* base = m_pTerrain->GetHeightMap();
    uint32_t sum = 0;
    // Otherwise the result is the mean base height of the blocked neighbour cells, rounded down.
    for (const Point& p : found)
        sum += base[size_t(p.y) * m_pTerrain->GetWidth() + size_t(p.x)];
    return int(sum / uint32_t(found.size()));
}

void TerrainFlattening::CheckBlockHeight(int& lower, int& upper, const PointSet& entrances)
{
    if (m_pTerrain == nullptr)
        return;
    const int W = m_pTerrain->GetWidth();
    const unsigned short* base = m_pTerrain->GetHeightMap();
    const int tolerance = constPlaceBlockedTolerance, entrance = constPlaceBlockedToleranceEntrnaces;
    // Callers seed lower and upper, and only blocked cells inside the footprint tighten them. A
    // cell of height 500 with tolerance 50 pulls upper to at most 500 and lower to at least 450,
    // and entrance cells use their own tolerance.
    spans.ForEachActiveRow(
        [&](int r, int c0, int c1)
        {
            for (int c = c0; c <= c1; ++c)
            {
                if (!IsBlocked(c, r))
                    continue;
                const int h = base[size_t(r) * W + size_t(c)];
                const int tol = entrances.count(Point(c, r)) ? entrance : tolerance;
                upper = std::min(upper, h);
                lower = std::max(lower, h - tol);
            }
        });
}

void TerrainFlattening::CalculateHeightDiversion(RSpans& low, RSpans& high, int z, int* rise, int* drop)
{
    if (m_pTerrain == nullptr)
        return;
    const int W = m_pTerrain->GetWidth();
    const unsigned short* base = m_pTerrain->GetHeightMap();
    auto clamp32 = [](int64_t v) { return int(std::clamp<int64_t>(v, INT_MIN, INT_MAX)); };
    // Calls f(base, edge height) at both end cells of each non-empty row.
    auto ends = [&](RSpans& grid, auto&& f)
    {
        grid.ForEachActiveRow(
            [&](int r, int c0, int c1)
            {
                // A row's zMin is paired with its first cell and its zMax with its last.
                const YOK::RSpans::SpanZ& z2 = grid.rowsZ[size_t(r)];
                f(int64_t(base[size_t(r) * W + size_t(c0)]), int64_t(z2.zMin));
                f(int64_t(base[size_t(r) * W + size_t(c1)]), int64_t(z2.zMax));
            });
    };
    // TrimActive alters high before it is tested for rows.
    high.TrimActive();
    bool highEmpty = true;
    high.ForEachActiveRow([&](int, int, int) { highEmpty = false; });
    // With no high rows, rise is the largest amount a low end's base sits above z plus its edge,
    // and drop is the largest amount it sits below. For example, base 300, z 200 and edge 50
    // contribute 50 toward rise. Without any low rows, rise comes out as INT_MIN.
    if (highEmpty)
    {
        int64_t largest = INT_MIN, smallest = INT_MAX;
        ends(low,
             [&](int64_t b, int64_t edge)
             {
                 const int64_t e = b - z - edge;
                 largest = std::max(largest, e);
                 smallest = std::min(smallest, e);
             });
        if (rise != nullptr)
            *rise = clamp32(largest);
        if (drop != nullptr)
            *drop = clamp32(-smallest);
        return;
    }
    // Otherwise drop measures how far z plus the edge lifts above the base at low ends, and rise
    // measures how far the base stands above it at high ends.
    int64_t d = INT_MIN;
    ends(low, [&](int64_t b, int64_t edge) { d = std::max(d, z + edge - b); });
    if (drop != nullptr)
        *drop = clamp32(d);
    if (rise != nullptr)
    {
        int64_t r = INT_MIN;
        ends(high, [&](int64_t b, int64_t edge) { r = std::max(r, b - z - edge); });
        *rise = clamp32(r);
    }
}

} // namespace ZEK
