// Height drawing and smoothing of the terrain flattening.

#include "TerrainFlattening.h"

#include "dtBitGrid.h"
#include "zekGameSession.h"
#include "zekRealm.h"

#include <algorithm>
#include <cmath>

namespace ZEK
{

using YOK::Point;
using YOK::RSpans;

// Builds the plane through the three corners in hundredths of a map unit; a corner without z
// counts as height 0.
D3DXPLANE PlaneOfTriangle(const Point* corners)
{
    D3DXVECTOR3 v[3];
    for (int i = 0; i < 3; ++i)
        v[i] = D3DXVECTOR3(float(corners[i].x * 0.01), float(corners[i].y * 0.01),
                           float((corners[i].HasZ() ? corners[i].z : 0) * 0.01));
    D3DXPLANE plane;
    D3DXPlaneFromPoints(&plane, &v[0], &v[1], &v[2]);
    return plane;
}

namespace
{

// The plane's height in units at (x, y), given in the plane's scale (map units times 0.01).
int PlaneHeightAtScaled(const D3DXPLANE& plane, double x, double y)
{
    // A z coefficient near zero means a vertical plane with no single height here, so it yields 0.
    if (!(std::fabs(plane.c) > 0.0001f))
        return 0;
    // Solves a*x + b*y + c*h + d = 0 for h in the scaled space; the factor 100 below turns it back
    // into units.
    const double h = -(double(plane.d) + double(plane.a) * x + double(plane.b) * y) / double(plane.c);
    if (!std::isfinite(h) || h < 0)
        return 0;
    // A plane above the height range stands at the top instead of wrapping into a pit.
    return int(std::min(h * 100.0, 65535.0));
}

} // namespace

int PlaneHeightAt(const D3DXPLANE& plane, int column, int row)
{
    // Vertices are 200 units apart, so column 3 lies at x 600 units, which is 6.0 in the plane's
    // scale.
    return PlaneHeightAtScaled(plane, float(column * 200 * 0.01), float(row * 200 * 0.01));
}

int PlaneHeightAt(const D3DXPLANE& plane, const Point& p)
{
    return PlaneHeightAtScaled(plane, p.x * 0.01, p.y * 0.01);
}

namespace
{

struct Vertex
{
    unsigned short* base;
    unsigned short* vis;
};

// The vertex's two heights, or null pointers outside the terrain.
Vertex At(int column, int row)
{
    Terrain* t = TerrainFlattening::m_pTerrain;
    if (t == nullptr || column < 0 || row < 0 || column >= t->GetWidth() || row >= t->GetHeight())
        return {nullptr, nullptr};
    const size_t i = size_t(row) * size_t(t->GetWidth()) + size_t(column);
    return {t->GetHeightMap() + i, t->GetVisibleHeightMap() + i};
}

void MarkBlocked(int column, int row)
{
    if (TerrainFlattening::m_blockGrid)
        TerrainFlattening::m_blockGrid->WriteLine(true, unsigned(column), unsigned(column), unsigned(row));
}

// The shared rule of the setters that keep blocked vertices: write when wanted(base), mark on commit.
template <bool Commit, class Want> void ApplyUnblocked(int column, int row, int height, Want want)
{
    // Without a block grid these setters write nothing, not even a preview.
    if (!TerrainFlattening::m_blockGrid)
        return;
    const Vertex v = At(column, row);
    if (v.base == nullptr || TerrainFlattening::IsBlocked(column, row))
        return;
    // The test reads the base height, so a preview decides against the committed ground rather
    // than against heights an earlier preview wrote.
    if (want(int(*v.base)))
    {
        *v.vis = (unsigned short)height;
        if constexpr (Commit)
            *v.base = (unsigned short)height;
    }
    // On commit the vertex is marked even when want refused the write, so later unblocked setters
    // skip it.
    if constexpr (Commit)
        MarkBlocked(column, row);
}

} // namespace

// Writes both heights and marks the vertex whatever its block state.
void FSetHeight::Apply(int column, int row, int height)
{
    const Vertex v = At(column, row);
    if (v.base == nullptr)
        return;
    *v.base = *v.vis = (unsigned short)height;
    MarkBlocked(column, row);
}

template <bool Commit> void FSetMinHeight<Commit>::Apply(int column, int row, int height)
{
    // Raises only: base 40 under a plane height of 60 becomes 60, while base 80 stays.
    ApplyUnblocked<Commit>(column, row, height, [height](int base) { return base < height; });
}

template <bool Commit> void FSetMaxHeight<Commit>::Apply(int column, int row, int height)
{
    // Lowers only, so the plane acts as a ceiling.
    ApplyUnblocked<Commit>(column, row, height, [height](int base) { return base > height; });
}

template <bool Commit> void FSetUnblockedHeight<Commit>::Apply(int column, int row, int height)
{
    ApplyUnblocked<Commit>(column, row, height, [](int) { return true; });
}

// The definitions live here, so both modes are instantiated for the header's users.
template struct FSetMinHeight<true>;
template struct FSetMinHeight<false>;
template struct FSetMaxHeight<true>;
template struct FSetMaxHeight<false>;
template struct FSetUnblockedHeight<true>;
template struct FSetUnblockedHeight<false>;

template <bool Commit> void TerrainFlattening::FlattenTerrainOperation<Commit>::operator()()
{
    if (m_pTerrain == nullptr || main == nullptr)
        return;
    // Cuts the count to whole triangles held: 10 points with a count of 5 draw 3 triangles.
    const int mainTris = std::min<int>(mainCount, int(main->size() / 3));
    if (max != nullptr)
    {
        const int maxTris = std::min<int>(maxCount, int(max->size() / 3));
        // With a max list, the main triangles first lift vertices to their floor and the max
        // triangles then lower vertices to their ceiling; each pass records its rows in spans for
        // SmoothTerrain.
        spansMax.rasterizeTriangles<false, false>(main->data(), mainTris,
                                                  FDrawHeight<FSetMinHeight<Commit>>{nullptr, &spans});
        spans.SetActiveAll();
        spansMax.rasterizeTriangles<false, false>(max->data(), maxTris,
                                                  FDrawHeight<FSetMaxHeight<Commit>>{nullptr, &spans});
        spans.SetActiveAll();
    }
    else
    {
        spansMax.rasterizeTriangles<false, false>(main->data(), mainTris,
                                                  FDrawHeight<FSetUnblockedHeight<Commit>>{nullptr, &spans});
        spans.SetActiveAll();
    }
    // Smoothing comes after drawing because it blends outward from the rows recorded in spans; its
    // box drives the objects' height update.
    changed = SmoothTerrain(radius, Commit);
    if (g_pGameSession != nullptr && g_pGameSession->GetRealm() != nullptr)
        g_pGameSession->GetRealm()->UpdateObjectsZ(changed);
    if constexpr (Commit)
        CompactBlockGrid();
}

template struct TerrainFlattening::FlattenTerrainOperation<true>;
template struct TerrainFlattening::FlattenTerrainOperation<false>;

namespace
{

// Marks the unblocked vertices around the shaped area for blending.
struct FSetBlurMaskForSmoothing
{
    YOK::BitGrid* mask;
    int x0, y0;
    void operator()(RSpans&, int x, int y) const
    {
        // Blocked vertices, including those marked by a committed drawing, stay out of the blend.
        if (!TerrainFlattening::IsBlocked(x, y))
            mask->Set(x - x0, y - y0, true);
    }
};

} // namespace

YOK::Box TerrainFlattening::SmoothTerrain(int radius, bool commit)
{
    const YOK::Box none(Point(0, 0), Point(0, 0));
    if (m_pTerrain == nullptr)
        return none;
    // The rect grows by radius vertices on every side, giving the band that is blended.
    const SpanRect rect = GetSpanRect(spans, radius);
    if (rect.empty)
        return none;
    const int64_t x0 = rect.X0(), x1 = rect.X1(), y0 = rect.Y0(), y1 = rect.Y1();
    if (x1 - x0 < 0 || y1 - y0 < 0)
        return none;
    const int W = m_pTerrain->GetWidth();
    // One bit per vertex of the grown rect, offset by (x0, y0). Without a block grid it stays
    // clear and nothing is blended, though the box is still invalidated.
    YOK::BitGrid mask(Point(int(x1 - x0), int(y1 - y0)), false);
    if (m_blockGrid)
    {
        FSetBlurMaskForSmoothing f{&mask, int(x0), int(y0)};
        ExtrudeSpans(spans, rect, f);
    }
    unsigned short* V = m_pTerrain->GetVisibleHeightMap();
    unsigned short* B = m_pTerrain->GetHeightMap();
    auto idx = [W](int64_t x, int64_t y) { return size_t(y) * size_t(W) + size_t(x); };
    auto masked = [&](int64_t x, int64_t y) { return mask.Get(int(x - x0), int(y - y0)); };
    auto blend = [&](int64_t x, int64_t y, unsigned inner, unsigned outerBase)
    {
        // Weighted 3 to 2 toward the neighbour nearer the shape: inner 100 and outer 50 give (300
        // + 100) / 5 = 80.
        const unsigned short value = (unsigned short)((3 * inner + 2 * outerBase) / 5);
        V[idx(x, y)] = value;
        if (commit)
            B[idx(x, y)] = value;
    };

    for (int64_t y = y0; y < y1; ++y)
    {
        int c0 = 0, c1 = 0;
        if (!spans.ClippedRow(int(y), c0, c1))
            continue;
        // The row's own shaped columns leave the mask, so no pass overwrites the drawn heights.
        for (int c = c0; c <= c1; ++c)
            mask.Set(int(c - x0), int(y - y0), false);
        // Walks outward from the span's left end; the inner value is the height just blended one
        // step nearer, so the shape's height fades across the band.
        for (int64_t x = c0 - 1; x >= x0 + 1; --x)
            if (masked(x, y))
                blend(x, y, V[idx(x + 1, y)], B[idx(x - 1, y)]);
        for (int64_t x = c1 + 1; x <= x1 - 1; ++x)
            if (masked(x, y))
                blend(x, y, V[idx(x - 1, y)], B[idx(x + 1, y)]);
    }
    // Vertical passes start at the shape's middle row (rows 10 to 20 give 15) and spread up, then
    // down.
    const int64_t centre = rect.minRow + (rect.maxRow - rect.minRow) / 2;
    for (int64_t y = centre; y >= y0; --y)
        for (int64_t x = x0 + 1; x <= x1 - 1; ++x)
            if (masked(x, y))
                blend(x, y, V[idx(x, y + 1)], B[idx(x, y - 1)]);
    for (int64_t y = centre; y <= y1; ++y)
        for (int64_t x = x0 + 1; x <= x1 - 1; ++x)
            if (masked(x, y))
                blend(x, y, V[idx(x, y - 1)], B[idx(x, y + 1)]);

    // The box is in map units, 200 per vertex, and its heights are invalidated before it is
    // returned.
    const YOK::Box box(Point(int(x0 * 200), int(y0 * 200)), Point(int(x1 * 200), int(y1 * 200)));
    m_pTerrain->InvalidateBoxHeight(box);
    return box;
}

} // namespace ZEK
