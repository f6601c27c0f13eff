/*
 * Tests the TerrainFlattening statics: the block grid that SetTerrain builds from marked buildings
 * and road pieces, visible-height interpolation, restoring a footprint, and the height checks run
 * over the shared spans. The static state (m_blockGrid, spans, the terrain set last) carries over
 * between calls in a test, so every test first fixes it with SetTerrain, ClearRows or Footprint.
 * The fixture's SetBase, SetVis, Base and Vis read and write the base and visible height maps by
 * column and row, at 200 units per vertex.
 */
#include "FlatteningFixture.h"

#include <climits>

namespace TerrainFlatteningTests
{

using constructiontest::Point;
using ZEK::TerrainFlattening;

class TerrainFlatteningTest : public constructiontest::FlatteningTest
{
};

TEST_F(TerrainFlatteningTest, BlockMarksComeFromMarkedBuildingsOncePerSerial)
{
    // Only the building whose change_terrain_height member is true leaves marks.
    ZEK::GameObject* marked = MakeTwin("House", Point(1000, 1000, kGround));
    ZEK::GameObject* plain = MakeTwin("House", Point(3000, 3000, kGround));
    marked->SetMemberBool(YOK::StrID("change_terrain_height"), true);
    plain->SetMemberBool(YOK::StrID("change_terrain_height"), false);
    TerrainFlattening::SetTerrain(terrain);

    // The 800-unit square at (1000, 1000) covers vertices 5..9; the unmarked building leaves nothing.
    EXPECT_TRUE(TerrainFlattening::IsBlocked(5, 5));
    EXPECT_TRUE(TerrainFlattening::IsBlocked(9, 9));
    // Vertex 10 lies just past the square, and column 4 lies just before it.
    EXPECT_FALSE(TerrainFlattening::IsBlocked(10, 10));
    EXPECT_FALSE(TerrainFlattening::IsBlocked(4, 5));
    EXPECT_FALSE(TerrainFlattening::IsBlocked(16, 16));

    // Same serial: no rebuild, so a mark cleared by hand stays cleared.
    TerrainFlattening::m_blockGrid->WriteLine(false, 5, 5, 5);
    TerrainFlattening::SetTerrain(terrain);
    EXPECT_FALSE(TerrainFlattening::IsBlocked(5, 5));
    // A new terrain (new serial) rebuilds from the world.
    realm->terrain = std::make_unique<ZEK::Terrain>();
    terrain = realm->terrain.get();
    // The new terrain needs the fixture's size before SetTerrain reads it.
    terrain->Reset(W, H);
    TerrainFlattening::SetTerrain(terrain);
    EXPECT_TRUE(TerrainFlattening::IsBlocked(5, 5));
}

TEST_F(TerrainFlatteningTest, RoadAndCrossroadMarksCrossroadsNeedFourHullPoints)
{
    // The crossroad's square hull covers vertices 5..8. In the flat piece, (4400, 4000) lies
    // between its neighbours on one line, so its hull has three points and marks nothing. The
    // non-crossroad piece along y 5000 marks row 25 but not row 29.
    ZEK::GameObject* cross = Make("Road", Point(2000, 2000, kGround));
    ZEK::GameObject* flat = Make("Road", Point(4000, 4000, kGround));
    ZEK::GameObject* piece = Make("Road", Point(2000, 5000, kGround));
    roads.pieces[piece] = {
        {Point(2000, 5000), Point(2600, 5000), Point(3200, 5000), Point(3800, 5000)}, false, {}};
    roads.pieces[cross] = {
        {Point(1000, 1000), Point(1600, 1000), Point(1600, 1600), Point(1000, 1600)}, true, {}};
    roads.pieces[flat] = {
        {Point(4000, 4000), Point(4400, 4000), Point(4800, 4000), Point(4400, 4400)}, true, {}};
    TerrainFlattening::SetTerrain(terrain);
    EXPECT_TRUE(TerrainFlattening::IsBlocked(5, 5));
    EXPECT_TRUE(TerrainFlattening::IsBlocked(8, 8));
    EXPECT_FALSE(TerrainFlattening::IsBlocked(21, 20)); // three hull points only
    EXPECT_TRUE(TerrainFlattening::IsBlocked(15, 25));  // under the road piece
    EXPECT_FALSE(TerrainFlattening::IsBlocked(15, 29));
    // Unblocking the crossroad clears its vertices.
    TerrainFlattening::CrossroadSetBlocked(cross, false);
    EXPECT_FALSE(TerrainFlattening::IsBlocked(6, 6));
}

TEST_F(TerrainFlatteningTest, VisibleHeightInterpolatesOverCellTriangles)
{
    SetVis(1, 1, 2000);
    SetVis(2, 2, 4000);
    // Diagonal from (1, 1) to (2, 2): the lower triangle mixes (1, 1), (2, 2) and (2, 1).
    EXPECT_EQ(TerrainFlattening::GetVisibleHeight(*terrain, 200, 200), 2000);
    EXPECT_EQ(TerrainFlattening::GetVisibleHeight(*terrain, 300, 300), 3000);
    // Weights 100, 50 and 50 out of 200, with (2, 1) entering at 1000, give 2250.
    EXPECT_EQ(TerrainFlattening::GetVisibleHeight(*terrain, 300, 250),
              (100 * 2000 + 50 * 4000 + 50 * 1000) / 200);
    // Beyond the map the last row and column are used.
    EXPECT_EQ(TerrainFlattening::GetVisibleHeight(*terrain, 1000000, -5), kGround);
}

TEST_F(TerrainFlatteningTest, RestoreKeepsLastRowAndColumnOfFootprint)
{
    Footprint(4, 8, 4, 8);
    for (int r = 4; r <= 8; ++r)
        for (int c = 4; c <= 8; ++c)
            SetVis(c, r, 5000);
    // Every vertex of the footprint returns to the ground height except those in row 8 and column
    // 8.
    TerrainFlattening::RestoreTerrain(0);
    for (int r = 4; r <= 8; ++r)
        for (int c = 4; c <= 8; ++c)
            EXPECT_EQ(Vis(c, r), r == 8 || c == 8 ? 5000 : kGround) << c << "," << r;
}

TEST_F(TerrainFlatteningTest, NeighboursOfDegenerateFootprintsAreUnknown)
{
    TerrainFlattening::SetTerrain(terrain);
    // Row 3 is marked blocked across columns 0..31, and the spans are emptied.
    TerrainFlattening::m_blockGrid->WriteLine(true, 0, 31, 3);
    TerrainFlattening::spans.ClearRows(0, H - 1);
    // Empty spans, a single row and a single column all give INT_MAX as the neighbour height.
    EXPECT_EQ(TerrainFlattening::CheckSpansNeighbours(TerrainFlattening::spans, 4), INT_MAX);
    Footprint(4, 8, 4, 4); // one row
    EXPECT_EQ(TerrainFlattening::CheckSpansNeighbours(TerrainFlattening::spans, 4), INT_MAX);
    Footprint(6, 6, 4, 8); // one column
    EXPECT_EQ(TerrainFlattening::CheckSpansNeighbours(TerrainFlattening::spans, 4), INT_MAX);

    // A real footprint averages the blocked row above it.
    Footprint(4, 8, 5, 8);
    SetBase(4, 3, 3000);
    // Eleven neighbour samples are averaged, one of them the 3000 set at (4, 3).
    EXPECT_EQ(TerrainFlattening::CheckSpansNeighbours(TerrainFlattening::spans, 4),
              (10 * kGround + 3000) / 11);
}

TEST_F(TerrainFlatteningTest, BlockHeightBoundsAndImpassableAndDiversion)
{
    Footprint(4, 8, 4, 8);
    // Vertex (5, 6), inside the footprint, is blocked with base height 1500.
    TerrainFlattening::m_blockGrid->WriteLine(true, 5, 6, 6);
    SetBase(5, 6, 1500);
    int lower = INT_MIN, upper = INT_MAX;
    TerrainFlattening::CheckBlockHeight(lower, upper, ZEK::PointSet{Point(5, 6)});
    // The blocked vertex caps the upper bound at the ground height.
    EXPECT_EQ(upper, kGround);
    EXPECT_EQ(lower, 1500 - 100); // the entrance's own tolerance
    EXPECT_EQ(TerrainFlattening::CheckForImpassableTerrain(), 0);
    terrain->GetGrid(ZEK::Terrain::GridForcedImpassable)->SetBit(true, 4 * 8 + 3, 4 * 8 + 3);
    // Setting the forced-impassable bit at that index makes the check report 4, and the
    // forced-passable bit at the same index brings it back to 0.
    EXPECT_EQ(TerrainFlattening::CheckForImpassableTerrain(), 4);
    terrain->GetGrid(ZEK::Terrain::GridForcedPassable)->SetBit(true, 4 * 8 + 3, 4 * 8 + 3);
    EXPECT_EQ(TerrainFlattening::CheckForImpassableTerrain(), 0);

    // An outline lying on flat ground, lifted by 0: rise 0 and drop 0; lifted by 30: the terrain lies 30
    // below.
    auto& spans = TerrainFlattening::spans;
    spans.ClearRows(0, H - 1);
    spans.rasterizeLine<false, true>(Point(800, 800, kGround), Point(1600, 1600, kGround));
    // Every row must be active, or the diversion check walks none of the rasterised line.
    spans.SetActiveAll();
    int rise = -1, drop = -1;
    TerrainFlattening::CalculateHeightDiversion(spans, TerrainFlattening::spansEmpty, 0, &rise, &drop);
    EXPECT_EQ(rise, 0);
    EXPECT_EQ(drop, 0);
    TerrainFlattening::CalculateHeightDiversion(spans, TerrainFlattening::spansEmpty, 30, &rise, &drop);
    // With a lift of 30 over flat ground, rise is -30 and drop is 30.
    EXPECT_EQ(rise, -30);
    EXPECT_EQ(drop, 30);
}

} // namespace TerrainFlatteningTests
