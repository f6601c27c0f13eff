/*
 * Drives the terrain-shaping script functions on FlatteningTest's 33 by 33 flat terrain and reads
 * the results back through Base, Vis and whole-map snapshots. The vertex checks match 200 units
 * per vertex: vertex (5, 5) takes the height at point (1000, 1000). Road tests register pieces in
 * the fixture's fake road map, so the road functions take their points and neighbours from there.
 * TerrainFlattening keeps static state, so tests call Reset or SetTerrain before relying on it.
 */
#include "FlatteningFixture.h"

#include <vector>

namespace LuaFlatteningTests
{

using constructiontest::Point;
using ZEK::TerrainFlattening;

class LuaFlatteningTest : public constructiontest::FlatteningTest
{
  protected:
    std::vector<unsigned short> Heights(bool visible) const
    {
        const unsigned short* m = visible ? terrain->GetVisibleHeightMap() : terrain->GetHeightMap();
        // Copies the whole map so that any write anywhere makes the comparison fail.
        return std::vector<unsigned short>(m, m + W * H);
    }
    // A straight road piece along y = 3200 from x0 to x1.
    ZEK::GameObject* StraightRoad(int x0, int x1, int y = 3200)
    {
        ZEK::GameObject* road = Make("Road", Point(x0, y, kGround));
        // The handles sit at thirds of the piece. With 2000 to 4400, d = 800, giving x = 2000,
        // 2800, 3600 and 4400.
        const int d = (x1 - x0) / 3;
        roads.pieces[road] = {
            {Point(x0, y), Point(x0 + d, y), Point(x0 + 2 * d, y), Point(x1, y)}, false, {}};
        Expose("road", road);
        return road;
    }
};

TEST_F(LuaFlatteningTest, TerrainFlattenPreviewsRestoresAndCommits)
{
    Expose("house", Make("House", Point(2000, 2000, 1500)));
    Expose("bare", Make("Bare", Point(4000, 4000, kGround)));
    const std::vector<unsigned short> flat = Heights(false);
    // The Bare object has nothing to flatten: it returns false and leaves the visible map
    // untouched.
    Check({{"return TerrainFlatten(bare, 'visible')", "false"}});
    EXPECT_EQ(Heights(true), flat);

    // Mode names are matched regardless of case. The visible mode raises only the visible map, to
    // the house's z of 1500.
    Check({{"return TerrainFlatten(house, 'Visible')", "true"}});
    EXPECT_EQ(Vis(12, 12), 1500);
    EXPECT_EQ(Heights(false), flat);
    Check({{"return TerrainFlatten(house, 'RESTORE')", "true"}});
    EXPECT_EQ(Heights(true), flat);

    // The build mode writes both maps and blocks the vertices it levelled, which clearblocked and
    // setBlocked then toggle.
    Check({{"return TerrainFlatten(house, 'build')", "true"}});
    EXPECT_EQ(Base(12, 12), 1500);
    EXPECT_EQ(Vis(12, 12), 1500);
    EXPECT_TRUE(TerrainFlattening::IsBlocked(12, 12));
    Check({{"return TerrainFlatten(house, 'clearblocked')", "true"}});
    EXPECT_FALSE(TerrainFlattening::IsBlocked(12, 12));
    Check({{"return TerrainFlatten(house, 'setBlocked')", "true"}});
    EXPECT_TRUE(TerrainFlattening::IsBlocked(12, 12));
    Check({{"return TerrainFlatten(false, 'visible')", "false"}}, "luaGameObject");
}

TEST_F(LuaFlatteningTest, TerrainFlattenPolygonOfTwoPointsChangesNothing)
{
    const std::vector<unsigned short> flat = Heights(false);
    // Two points are not a polygon, so nothing changes. The function returns nothing even when it
    // succeeds.
    Check({{"return TerrainFlattenPolygon({point(1000, 1000, 3000), point(3000, 1000, 3000)})", ""}});
    EXPECT_EQ(Heights(false), flat);
    Check({{"return TerrainFlattenPolygon({point(1000, 1000, 3000), point(3000, 1000, 3000), point(3000, "
            "3000, 3000)})",
            ""}});
    // Vertex (14, 6), at point (2800, 1200), lies inside the triangle, so it is set to 3000 and
    // blocked.
    EXPECT_EQ(Base(14, 6), 3000);
    EXPECT_TRUE(TerrainFlattening::IsBlocked(14, 6));
}

TEST_F(LuaFlatteningTest, PlaceZFlatteningResults)
{
    Expose("house", Make("House", Point(2000, 2000, kGround)));
    Expose("bare", Make("Buoy", Point(4000, 4000, kGround)));
    // On flat ground both objects stand at ground level with no change.
    Check({{"return GetPlaceZFlattening(house)", "1000|0"}, {"return GetPlaceZFlattening(bare)", "1000|0"}});
    Check({{"return GetPlaceZFlattening(house, 1)", "false"}}, "Invalid number of arguments");
    Check({{"return GetPlaceZFlattening(false)", "false"}}, "luaGameObject");
    // A bump under one end of the outline: the placement needs 240 units of change, beyond 200.
    SetBase(10, 12, kGround + 240);
    SetVis(10, 12, kGround + 240);
    // The 240-unit bump is reported as a change of 120.
    Check({{"local z, change = GetPlaceZFlattening(house) return change", "120"}});
    // With a House limit of 100 set, the same bump makes the first result false.
    Run("const.PlaceMaxHeightDiversionPer = { House = 100 }");
    Check({{"local ok, z = GetPlaceZFlattening(house) return ok", "false"}});
    // Water near a surfaceless object.
    Flood(3000);
    // Water at 3000 over ground at 1000 makes the first result false, with the ground height
    // second.
    Check({{"return GetPlaceZFlattening(bare)", "false|1000"}});
}

TEST_F(LuaFlatteningTest, PlaceZFlatteningBalancesCutAndFillUnderAMaxHeightList)
{
    // Floor and roof 200 units above the object: it stands 200 lower, where both meet the ground.
    Expose("cutter", Make("Cutter", Point(2000, 2000, kGround)));
    Check({{"return GetPlaceZFlattening(cutter)", "800|0"}});
}

TEST_F(LuaFlatteningTest, RoadChecksDecideInOrder)
{
    ZEK::GameObject* road = StraightRoad(2000, 4400);
    const std::vector<unsigned short> flat = Heights(false);
    // The test mode reports problems as a string, or an empty one when there are none, and never
    // writes either map.
    Check({{"return RoadSmoothTerrain(road, 'test')", ""}});
    EXPECT_EQ(Heights(false), flat);
    EXPECT_EQ(Heights(true), flat);

    // Under water everywhere, but one grid point near the edge: outsideMap wins.
    Flood(3000);
    Check({{"return RoadSmoothTerrain(road, 'test')", "underWater"}});
    roads.pieces[road].pts[0] = Point(800, 3200);
    // Moving the first point to x = 800 still leaves the road under water, but outsideMap is
    // reported instead, so it is checked first.
    Check({{"return RoadSmoothTerrain(road, 'test')", "outsideMap"}});
    Flood(0);
    roads.pieces[road].pts[0] = Point(2000, 3200);
    // The pass grid is 50 units per cell, so cell (60, 64) lies under the road at (3000, 3200).
    terrain->GetGrid(ZEK::Terrain::GridForcedImpassable)->SetBit(true, 3000 / 50, 3200 / 50);
    Check({{"return RoadSmoothTerrain(road, 'test')", "tooSteep"}});
    // setblocked marks vertex (15, 16), at point (3000, 3200), even though the test mode found the
    // road too steep.
    Check({{"return RoadSmoothTerrain(road, 'setblocked')", "true"}});
    EXPECT_TRUE(TerrainFlattening::IsBlocked(15, 16));
    Check({{"return RoadSmoothTerrain(road, 'clearblocked')", "true"}});
    EXPECT_FALSE(TerrainFlattening::IsBlocked(15, 16));
}

TEST_F(LuaFlatteningTest, RoadTestRefusesSteepSlopesAndTilts)
{
    StraightRoad(2000, 4400);
    struct Case
    {
        int perRow, perColumn;
        const char* expected;
    } cases[] = {
        {20, 0, ""},          // about 6 degrees across the road
        {100, 0, "tooSteep"}, // about 27 degrees across: beyond the 20 degree tilt
        {0, 40, ""},          // about 11 degrees along the road
        {0, 150, "tooSteep"}, // about 37 degrees along: beyond the 30 degree slope
    };
    for (const Case& k : cases)
    {
        for (int r = 0; r < H; ++r)
            for (int c = 0; c < W; ++c)
            {
                SetBase(c, r, kGround + r * k.perRow + c * k.perColumn);
                SetVis(c, r, kGround + r * k.perRow + c * k.perColumn);
            }
        // Clears blocks left by the previous case before the next one is tested.
        TerrainFlattening::Reset();
        const std::vector<unsigned short> before = Heights(false);
        Check({{"return RoadSmoothTerrain(road, 'test')", k.expected}});
        EXPECT_EQ(Heights(false), before);
    }
}

TEST_F(LuaFlatteningTest, RoadLevellingTiltsAndBlendsBlockedVertices)
{
    StraightRoad(2000, 4400);
    // Ground rising to the south of the road; one vertex already claimed by a building.
    for (int r = 0; r < H; ++r)
        for (int c = 0; c < W; ++c)
        {
            SetBase(c, r, kGround + r * 20);
            SetVis(c, r, kGround + r * 20);
        }
    TerrainFlattening::SetTerrain(terrain);
    // The block grid exists only once SetTerrain has bound the terrain.
    TerrainFlattening::m_blockGrid->WriteLine(true, 16, 16, 14);
    SetBase(16, 14, 5000);
    static int rebuildTypes = 0;
    // A lambda without captures converts to a plain function pointer, so the types it receives are
    // kept in a static instead.
    ZEK::Realm::SetRebuildHook([](ZEK::Realm*, const YOK::Box&, int types) { rebuildTypes = types; });
    Check({{"return RoadSmoothTerrain(road, 'build')", ""}});
    ZEK::Realm::SetRebuildHook(nullptr);
    EXPECT_EQ(rebuildTypes, 122912);
    // Levelled vertices are blocked; the claimed vertex ends between its old height and the road's.
    EXPECT_TRUE(TerrainFlattening::IsBlocked(15, 16));
    EXPECT_GT(Base(16, 14), kGround + 14 * 20);
    EXPECT_LT(Base(16, 14), 5000);
    // After a build, the base and visible heights agree on levelled vertices.
    EXPECT_EQ(Base(16, 16), Vis(16, 16));
    // Far from the road nothing moved.
    EXPECT_EQ(Base(16, 30), kGround + 30 * 20);
}

TEST_F(LuaFlatteningTest, RoadPointsAllBeforeTheTrimmedStartWriteNothing)
{
    ZEK::GameObject* road = StraightRoad(2000, 4400);
    TerrainFlattening::SetTerrain(terrain);
    // Fills the buffer by hand with four points at x 2000 to 2200 and y 3000 to 3400, with t from
    // 0 to 3.
    TerrainFlattening::sBS3Buf.clear();
    for (int i = 0; i < 4; ++i)
    {
        YOK::BS3_GridPoint_t q;
        q.pt = Point(2000 + 200 * (i % 2), 3000 + 400 * (i / 2), YOK::kUnsetZ);
        q.t = i;
        TerrainFlattening::sBS3Buf.insert(q);
    }
    // Vertex (10, 15), at point (2000, 3000), is raised so that any write to it would show.
    SetBase(10, 15, 2000);
    const std::vector<unsigned short> before = Heights(false);
    // Returns the number of points written: none here.
    EXPECT_EQ(TerrainFlattening::RoadLevelGridPoints(road, false, false), 0);
    EXPECT_EQ(Heights(false), before);
}

TEST_F(LuaFlatteningTest, CrossroadsTakeTheirCornersPlane)
{
    Fill(500);
    ZEK::GameObject* cross = Make("Road", Point(1300, 1300, 500));
    ZEK::GameObject* west1 = Make("Road", Point(0, 1000, 500));
    ZEK::GameObject* west2 = Make("Road", Point(0, 1000, 500));
    ZEK::GameObject* third = Make("Road", Point(0, 1000, 500));
    for (ZEK::GameObject* r : {west1, west2, third})
        roads.pieces[r] = {
            {Point(-1000, 1000), Point(-500, 1000), Point(0, 1000), Point(400, 1000)}, false, {}};
    // Three corners at z 1000, and (1600, 1600) at z 3000.
    roads.pieces[cross] = {
        {Point(1000, 1000, 1000), Point(1000, 1600, 1000), Point(1600, 1000, 1000), Point(1600, 1600, 3000)},
        true,
        {west1, west2, third}};
    Expose("cross", cross);
    // Three roads: drawn as stored.
    Check({{"return CrossroadSmoothTerrain(cross, 'build')", ""}});
    EXPECT_EQ(Base(5, 5), 1000);
    EXPECT_NEAR(Base(8, 8), 3000, 1); // plane heights are truncated
    EXPECT_TRUE(TerrainFlattening::IsBlocked(8, 8));

    // Two roads from the west: the three corners nearest their ends set the plane.
    Fill(500);
    TerrainFlattening::Reset();
    // The western ends are at (400, 1000), so the corners nearest them are the three at z 1000,
    // and the plane comes out flat at 1000.
    roads.pieces[cross].neighbours = {west1, west2};
    Check({{"return CrossroadSmoothTerrain(cross, 'build')", ""}});
    EXPECT_EQ(Base(5, 5), 1000);
    EXPECT_EQ(Base(8, 8), 1000);
    EXPECT_EQ(Vis(7, 6), 1000);

    Check({{"return CrossroadSmoothTerrain(cross, 'clearblocked')", ""}});
    EXPECT_FALSE(TerrainFlattening::IsBlocked(6, 6));
}

} // namespace LuaFlatteningTests
