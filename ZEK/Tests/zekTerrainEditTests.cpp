#include "zekTerrain.h"

#include <gtest/gtest.h>

namespace zekTerrainEditTests
{

using ZEK::Terrain;
using YOK::Box;
using YOK::Point;

// 33 x 17 samples: 6400 x 3200 units, pass grids 128 x 64, ground at the given height.
void Make(Terrain& t, unsigned short ground)
{
    t.Reset(33, 17);
    std::fill(t.GetHeightMap(), t.GetHeightMap() + 33 * 17, ground);
    std::fill(t.GetVisibleHeightMap(), t.GetVisibleHeightMap() + 33 * 17, ground);
    t.ResetGrids();
    Box ignored;
    t.TakeInvBoxHeight(ignored);
    t.TakeInvBoxType(ignored);
    t.TakeInvBoxPass(ignored);
}

Box Flat(int x0, int y0, int x1, int y1)
{
    return Box(Point(x0, y0), Point(x1, y1));
}

} // namespace zekTerrainEditTests

using namespace zekTerrainEditTests;

TEST(zekTerrainEdit, CirclesStayOffTheLastRowAndColumn)
{
    Terrain t;
    Make(t, 0);
    t.SetHeightCircle(Point(6400, 3200), 1000, 2000, 500);
    for (int x = 0; x < 33; ++x)
        EXPECT_EQ(t.GetHeightMap()[16 * 33 + x], 0) << x;
    for (int y = 0; y < 17; ++y)
        EXPECT_EQ(t.GetVisibleHeightMap()[y * 33 + 32], 0) << y;
    EXPECT_EQ(t.GetHeightMap()[15 * 33 + 31], 500);
    EXPECT_EQ(t.GetVisibleHeightMap()[15 * 33 + 31], 500);
    Box inv;
    t.TakeInvBoxHeight(inv);
    EXPECT_EQ(inv, Flat(4400, 1200, 6400, 3200));
    t.GetInvBoxHeight(inv);
    EXPECT_TRUE(inv.IsEmpty()); // taken and cleared

    // The blend ring: at distance 1500 of (1000, 2000) halfway back to the old value.
    Make(t, 1000);
    t.SetHeightCircle(Point(1000, 1000), 1000, 2000, 0);
    EXPECT_EQ(t.GetHeightMap()[5 * 33 + 5], 0);
    EXPECT_EQ(t.GetHeightMap()[5 * 33 + 5 + 7], 400); // 1400 units away: 0.4 of the way back
    EXPECT_EQ(t.GetHeightMap()[5 * 33 + 16], 1000);  // beyond the outer radius
    // Inner not below outer: only the disc changes.
    Make(t, 1000);
    t.SetHeightCircle(Point(1000, 1000), 400, 400, 7);
    EXPECT_EQ(t.GetHeightMap()[5 * 33 + 7], 7);
    EXPECT_EQ(t.GetHeightMap()[5 * 33 + 8], 1000);

    // Water on its own 800-unit lattice.
    t.SetWaterCircle(Point(1600, 1600), 0, 0, 300);
    EXPECT_EQ(t.GetWaterMap()[2 * 9 + 2], 300);
    EXPECT_EQ(t.GetWaterMap()[2 * 9 + 3], 0);
}

TEST(zekTerrainEdit, PassTrianglesAndSpans)
{
    Terrain t;
    Make(t, 100);
    const Point tri[3] = {Point(1000, 1000, 500), Point(2000, 1000, 500), Point(1000, 2000, 500)};
    const uint64_t before = t.HashGrids();
    t.SetPassTriangle(tri, 255, 0);
    EXPECT_EQ(t.HashGrids(), before);
    Box inv;
    t.TakeInvBoxPass(inv);
    EXPECT_EQ(inv, Flat(950, 950, 2051, 2051)); // clipped to the terrain box, which has no height

    // Block pass: land and water blocked over the triangle.
    t.GetGrid(Terrain::GridWaterPass)->Fill(true);
    t.SetPassTriangle(tri, 253, 1);
    EXPECT_FALSE(t.IsPassableMask(Point(1100, 1100), 1));
    EXPECT_FALSE(t.IsPassableMask(Point(1100, 1100), 2));
    EXPECT_TRUE(t.IsPassableMask(Point(1900, 1900), 1)); // the other half of the square
    EXPECT_TRUE(t.IsPassableMask(Point(900, 1100), 1));

    // Walk surface half under the ground: only where it stands at or above the surface.
    Terrain w;
    Make(w, 100);
    for (int y = 0; y < 17; ++y)
        for (int x = 8; x < 33; ++x)
            w.GetVisibleHeightMap()[y * 33 + x] = 1000;
    w.GetGrid(Terrain::GridLandPass)->Fill(false);
    const Point walk[3] = {Point(0, 0, 500), Point(3200, 0, 500), Point(0, 3200, 500)};
    w.SetPassTriangle(walk, 254, 4);
    EXPECT_TRUE(w.IsPassableMask(Point(500, 500), 1));
    EXPECT_TRUE(w.GetGrid(Terrain::GridRoad)->GetBit(10, 10));
    EXPECT_FALSE(w.IsPassableMask(Point(1800, 100), 1)); // ground at 1000 there
    EXPECT_FALSE(w.GetGrid(Terrain::GridRoad)->GetBit(1800 / 50, 2));

    // Spans: x1 < x0 changes nothing; a span past the grid is clipped.
    const uint64_t h = w.HashGrids();
    w.SetPassSpan(5, 10, 9, 0, 0, 254, 0);
    EXPECT_EQ(w.HashGrids(), h);
    w.SetPassSpan(5, 100, 100000, 0, 0, 254, 0);
    EXPECT_TRUE(w.GetGrid(Terrain::GridLandPass)->GetBit(127, 5));

    // Triangles reaching outside the terrain and the span tables write only inside.
    const Point wide[3] = {Point(-500000, -500000, 0), Point(900000, 2000, 0), Point(2000, 900000, 0)};
    w.SetPassTriangle(wide, 253, 1);
    EXPECT_FALSE(w.IsPassableMask(Point(100, 100), 1));
    w.SetHeightTriangle(wide, Terrain::HeightBoth);
    w.SetTypeTriangle(wide, 5, false);
}

TEST(zekTerrainEdit, HeightAndTypeTriangles)
{
    Terrain t;
    Make(t, 0);
    // A plane rising 1 unit per unit of x: heights at x = 0, 200, 400 are 1000, 1200, 1400.
    const Point tri[3] = {Point(0, 0, 1000), Point(2000, 0, 3000), Point(0, 2000, 1000)};
    t.SetHeightTriangle(tri, Terrain::HeightVisible);
    EXPECT_EQ(t.GetVisibleHeightMap()[0], 1000);
    EXPECT_NEAR(t.GetVisibleHeightMap()[2], 1400, 1);
    EXPECT_EQ(t.GetHeightMap()[2], 0);
    Box inv;
    t.TakeInvBoxHeight(inv);
    EXPECT_EQ(inv, Flat(0, 0, 2201, 2201));
    t.SetHeightTriangle(tri, Terrain::HeightCopy);
    EXPECT_EQ(t.GetVisibleHeightMap()[2], 0);
    // A vertical plane sets 0.
    const D3DXPLANE vertical(1, 0, 0, -5);
    t.GetHeightMap()[3] = 77;
    t.SetHeightSpan(0, 3, 3, vertical, Terrain::HeightBase);
    EXPECT_EQ(t.GetHeightMap()[3], 0);

    // Type span slope limit: a vertex next to a 100-unit step keeps its type at the default 30.
    Terrain s;
    Make(s, 0);
    s.GetVisibleHeightMap()[5 * 33 + 10] = 100;
    s.SetTypeSpan(5, 0, 31, 6);
    EXPECT_EQ(s.GetVisibleTypeMap()[5 * 32 + 2], 6);
    EXPECT_EQ(s.GetVisibleTypeMap()[5 * 32 + 9], 0);
    EXPECT_EQ(s.GetVisibleTypeMap()[5 * 32 + 10], 0);
    EXPECT_EQ(s.GetTypeMap()[5 * 32 + 2], 0); // spans paint the visible map only
    const Point cover[3] = {Point(0, 0), Point(6000, 0), Point(0, 3000)};
    s.SetTypeTriangle(cover, 0, true); // restore from the type map
    EXPECT_EQ(s.GetVisibleTypeMap()[5 * 32 + 2], 0);

    std::map<unsigned char, unsigned char> table{{0, 8}};
    s.SetBaseLayer(0);
    s.RemapType(table);
    EXPECT_EQ(s.GetTypeMap()[0], 8);
    EXPECT_EQ(s.GetBaseLayer(), 8);
    s.TakeInvBoxType(inv);
    EXPECT_EQ(inv, Flat(0, 0, 6400, 3200));
}

TEST(zekTerrainEdit, AreaHeightsScaleAndGrassList)
{
    Terrain t;
    Make(t, 100);
    std::fill(t.GetWaterMap(), t.GetWaterMap() + 9 * 5, 300);
    EXPECT_EQ(t.GetAreaHeightMin(Point(1000, 1000), 300, true), 100);
    EXPECT_EQ(t.GetAreaHeightMax(Point(1000, 1000), 300, true), 300);
    EXPECT_EQ(t.GetAreaHeightAvg(Point(1000, 1000), 300, true), 300);
    EXPECT_EQ(t.GetAreaHeightAvg(Point(1000, 1000), 300, false), 100);
    for (int r : {0, -5})
    {
        unsigned short lo = 9, hi = 9, avg = 9;
        t.GetAreaHeightInfo(Point(1000, 1000), r, true, &lo, &hi, &avg);
        EXPECT_EQ(lo + hi + avg, 0) << r;
    }

    t.ScaleHeight(3, 2);
    EXPECT_EQ(t.GetHeightMap()[0], 150);
    EXPECT_EQ(t.GetWaterMap()[0], 450);
    t.ScaleHeight(5, 0);
    EXPECT_EQ(t.GetVisibleHeightMap()[0], 0);

    t.InvalidateGrassPatch(1, 0);
    t.InvalidateGrassPatch(1, 0);
    t.InvalidateGrassPatch(Flat(0, 0, 6400, 3200));
    std::vector<std::pair<int, int>> patches;
    t.TakeInvVectorGrass(patches);
    EXPECT_EQ(patches, (std::vector<std::pair<int, int>>{{1, 0}, {0, 0}}));
    t.GetInvVectorGrass(patches);
    EXPECT_TRUE(patches.empty());
}

TEST(zekTerrainEdit, EdgeWalkFillsRowSpans)
{
    for (int r = 0; r < 10; ++r)
        ZEK::nSpans[r][0] = 8192, ZEK::nSpans[r][1] = -1;
    ZEK::WalkTriangleEdge(Point(10, 10, 0), Point(260, 210, 100), 50);
    // Rows 0..4: the edge enters and leaves each row.
    EXPECT_EQ(ZEK::nSpans[0][0], 0);
    EXPECT_EQ(ZEK::nSpans[0][1], 1);
    EXPECT_EQ(ZEK::nSpans[4][1], 5);
    EXPECT_EQ(ZEK::nSpansZ[4][1], 100);
    EXPECT_EQ(ZEK::nSpans[5][0], 8192);
}
