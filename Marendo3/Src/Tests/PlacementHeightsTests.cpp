/*
 * Checks the placement-height helpers against terrain that the flattening fixture shapes with
 * Flood, SetBase and SetVis. GetPointsPlaceZBound turns ground spots into lower and upper height
 * bounds. GetHeightChange finds the smallest change a footprint needs and reports acceptance
 * through its bool out-parameters. RemovableObjectsQuery collects objects that have the remove
 * flag and lie within a radius.
 */
#include "FlatteningFixture.h"
#include "PlacementHeights.h"

#include <climits>

namespace PlacementHeightsTests
{

using constructiontest::Point;

class PlacementHeightsTest : public constructiontest::FlatteningTest
{
};

TEST_F(PlacementHeightsTest, GroundSpotsUnderWaterBoundTheLowestHeight)
{
    // The water level is 1500; from column 16 onward (x 3200 at 200 units per vertex) ground and
    // visible height are 2000, so the dry spot at x 4000 stands above the water.
    Flood(1500);
    for (int r = 0; r < H; ++r)
        for (int c = 16; c < W; ++c)
        {
            SetBase(c, r, 2000);
            SetVis(c, r, 2000);
        }
    const Point wet(400, 400, 20), dry(4000, 400, 20);
    struct Case
    {
        int submerged;
        int low;
    } cases[] = {{3, INT_MAX}, {2, 1500 + 20 + 1}, {0, INT_MIN}};
    for (const Case& k : cases)
    {
        std::vector<Point> spots;
        for (int i = 0; i < 5; ++i)
            spots.push_back(i < k.submerged ? wet : dry);
        int low = 0, high = 0;
        EXPECT_TRUE(ZEK::GetPointsPlaceZBound(spots, ZEK::SpotZGround, nullptr, nullptr, &low, &high));
        EXPECT_EQ(low, k.low) << k.submerged;
        // The upper bound stays INT_MIN in every case.
        EXPECT_EQ(high, INT_MIN);
    }
    // With no spots the call fails, and null outputs are accepted.
    EXPECT_FALSE(ZEK::GetPointsPlaceZBound({}, ZEK::SpotZGround, nullptr, nullptr, nullptr, nullptr));
}

TEST_F(PlacementHeightsTest, HeightChangeAcceptsExactlyMaxDiversion)
{
    // A house whose outline ends at a bump of 240 units.
    SetBase(5, 7, kGround + 240);
    SetVis(5, 7, kGround + 240);
    ZEK::GameObject* house = Make("House", Point(1000, 1000, kGround));
    bool ok = false, notOcean = false, rejected = false;
    // The first call yields the change the outline needs; that exact change then passes, while one
    // less gives 0 with ok false but not rejected.
    const int change = ZEK::GetHeightChange(1000, house, ok, notOcean, rejected, false);
    ASSERT_TRUE(ok);
    ASSERT_GT(change, 0);
    EXPECT_EQ(ZEK::GetHeightChange(change, house, ok, notOcean, rejected, false), change);
    EXPECT_TRUE(ok);
    EXPECT_EQ(ZEK::GetHeightChange(change - 1, house, ok, notOcean, rejected, false), 0);
    EXPECT_FALSE(ok);
    EXPECT_FALSE(rejected);
}

TEST_F(PlacementHeightsTest, HeightChangeOfSurfacelessObjectsAndFloodedFootprints)
{
    ZEK::GameObject* bare = Make("Bare", Point(3000, 3000, kGround));
    bool ok = false, notOcean = false, rejected = false;
    // An object without surfaces needs no change and is accepted.
    EXPECT_EQ(ZEK::GetHeightChange(300, bare, ok, notOcean, rejected, false), 0);
    EXPECT_TRUE(ok);

    // Under water the outline's spots are mostly submerged: only a shore building may stand there.
    Flood(3000);
    ZEK::GameObject* house = Make("House", Point(1000, 1000, kGround));
    // The final flag set to true accepts the flooded outline; set to false, the same call fails.
    EXPECT_EQ(ZEK::GetHeightChange(300, house, ok, notOcean, rejected, true), 0);
    EXPECT_TRUE(ok);
    ZEK::GetHeightChange(300, house, ok, notOcean, rejected, false);
    EXPECT_FALSE(ok);

    // Without terrain, the call reports rejection.
    realm->terrain.reset();
    ZEK::GetHeightChange(300, house, ok, notOcean, rejected, false);
    EXPECT_TRUE(rejected);
}

TEST_F(PlacementHeightsTest, RemovablesNeedTheRemoveFlagAndLieInsideRadiusPlusTheirOwn)
{
    ZEK::GameObject* near = Make("Shrub", Point(1000, 1000, kGround));
    Make("Shrub", Point(1300, 1000, kGround));  // 300 away: beyond 200 and its own small radius
    Make("Square", Point(1000, 1100, kGround)); // no remove flag
    ZEK::GameObject* far = Make("Shrub", Point(5000, 5000, kGround));
    // Radius 200 around (1000, 1000) is enumerated over a 4000 range, yet only the centred shrub
    // qualifies.
    ZEK::RemovableObjectsQuery q(Point(1000, 1000), 200);
    realm->GetMap()->Enum(Point(1000, 1000), 4000, &q);
    ASSERT_EQ(q.objects.size(), 1u);
    EXPECT_EQ(q.objects[0], near);
    (void)far;
}

} // namespace PlacementHeightsTests
