/*
 * Exercises the Lua site queries (terrain type under a footprint, water around it, walkable
 * surface owners, relative surface polygons) and the build-surface grid writer through the
 * flattening fixture. SetUp exposes a house and a square at (1000, 1000) on the ground to Lua as
 * house and sq. Each test reshapes the fixture's terrain maps or a tunable, then hands Lua
 * snippets with their expected result text to Check. Where Check also gets a second string, the
 * query is given input it rejects, and the expected result is false or empty.
 */
#include "FlatteningFixture.h"
#include "LuaConstruction.h"
#include "zekGrid.h"

namespace LuaSiteQueriesTests
{

using constructiontest::Point;

class LuaSiteQueriesTest : public constructiontest::FlatteningTest
{
  protected:
    // The base SetUp must run first, since Make and Expose need the realm and terrain it builds.
    void SetUp() override
    {
        FlatteningTest::SetUp();
        Expose("house", Make("House", Point(1000, 1000, kGround)));
        Expose("sq", Make("Square", Point(1000, 1000, kGround)));
    }
    // Overwrites every cell of the type map (GetCellsX * GetCellsY of them), so the type must fit
    // in an unsigned char.
    void SetTypes(int type)
    {
        for (int i = 0; i < terrain->GetCellsX() * terrain->GetCellsY(); ++i)
            terrain->GetTypeMap()[i] = (unsigned char)type;
    }
};

TEST_F(LuaSiteQueriesTest, TerrainTypeUnderFollowsTheTolerance)
{
    // The map starts all type 3, then every column from 7 onward becomes type 9.
    SetTypes(3);
    // Half the house's cells of another type: at 50 % tolerance that fails, at 200 % it passes.
    for (int r = 0; r < terrain->GetCellsY(); ++r)
        for (int c = 7; c < terrain->GetCellsX(); ++c)
            terrain->GetTypeMap()[r * terrain->GetCellsX() + c] = 9;
    // Only {3, 9} covers every cell; an empty list and {9}, which covers half, both fail at the
    // default tolerance.
    Check({{"return IsTerrainTypeUnder(house, {3})", "false"},
           {"return IsTerrainTypeUnder(house, {3, 9})", "true"},
           {"return IsTerrainTypeUnder(house, {})", "false"},
           {"return IsTerrainTypeUnder(house, {9})", "false"}});
    // The tolerance is a global tunable shared by all tests, so it goes back to 50 right after the
    // check that needs 200.
    ZEK::constTerrainTypeCheckTolerance.m_Value = 200;
    Check({{"return IsTerrainTypeUnder(house, {3})", "true"}});
    ZEK::constTerrainTypeCheckTolerance.m_Value = 50;
    // A first argument that is not a game object yields false.
    Check({{"return IsTerrainTypeUnder(false, {3})", "false"}}, "luaGameObject");
}

TEST_F(LuaSiteQueriesTest, WaterAroundScansOutwardFromTheFootprint)
{
    // A lake east of the house.
    for (int y = 0; y < terrain->GetWaterH(); ++y)
        for (int x = 4; x < terrain->GetWaterW(); ++x)
            terrain->GetWaterMap()[y * terrain->GetWaterW() + x] = 3000;
    // The arguments after the house are a distance, a step and an angle step: 2000 reaches the
    // lake, while 0 and 500 fall short.
    Check({{"return HasWaterAround(house, 2000, 100, 45)", "true"},
           {"return HasWaterAround(house, 0, 100, 45)", "false"},
           {"return HasWaterAround(house, 500, 100, 45)", "false"}});
    // An angle step of 0 or below is rejected and the query yields false.
    Check({{"return HasWaterAround(house, 2000, 100, 0)", "false"},
           {"return HasWaterAround(house, 2000, 100, -5)", "false"}},
          "angle step above 0 expected");
    Check({{"return HasWaterAround(house, 2000, 0, 45)", "false"}}, "step above 0 expected");
}

TEST_F(LuaSiteQueriesTest, WalkableOwnersAreListedOnce)
{
    // The walkable surfaces take the realm's extent from the terrain the realm owns itself.
    realm->AdoptParts(terrain, nullptr);
    // Surfaces are set up before the deck and far house exist; patches (0, 0) and (1, 1) are then
    // updated.
    ZEK::WalkableSurfaces::InitRealm(realm);
    Expose("deck", Make("Deck", Point(1400, 1400, kGround)));
    Expose("far", Make("House", Point(4000, 4000, kGround)));
    ZEK::WalkableSurfaces::UpdatePatch(0, 0);
    ZEK::WalkableSurfaces::UpdatePatch(1, 1);
    // ol builds a plain Lua table whose metatable reports userdatatype__ as 'objlist', so it is
    // taken as an object list; Run returns "" on success.
    ASSERT_EQ(Run("function ol(...) return setmetatable({...}, {__index = {userdatatype__ = 'objlist'}}) end "
                  "objlist = { new = function() return ol() end }"),
              "");
    // The house appears twice in the list, yet only one owner comes back, and it is the deck.
    Check({{"local l = GetWalkablePlaceObjects(ol(house, far, house), 0) return #l, l[1] == deck", "1|true"},
           {"return #GetWalkablePlaceObjects(ol(far), 0)", "0"}});
    // A number instead of a list gives an empty result.
    Check({{"return #GetWalkablePlaceObjects(5, 0)", "0"}}, "arg 1");
    (void)realm->terrain.release(); // the realm's own slot frees it now
}

TEST_F(LuaSiteQueriesTest, RelativeSurfacesPolyTakesTheHighestTypeBit)
{
    // Mask 6 has bits 1 and 2; the highest, 2, gives a four-point polygon, while masks 1, 0 and 1
    // << 30 yield false.
    Check({{"local p = GetRelativeSurfacesPoly(house, 6, 0) return #p", "4"},
           {"return GetRelativeSurfacesPoly(house, 1, 0)", "false"},
           {"return GetRelativeSurfacesPoly(house, 0, 0)", "false"},
           {"return GetRelativeSurfacesPoly(house, 1073741824, 0)", "false"}});
    // Negative masks are rejected.
    Check({{"return GetRelativeSurfacesPoly(house, -1, 0)", "false"}}, "type mask of 0 or above expected");
}

TEST_F(LuaSiteQueriesTest, GridValueMarksTheCeilingOfUpperBounds)
{
    // The grid is created here and owned by the test, which deletes it at the end.
    ZEK::Grid* grid = ZEK::Grid::Create(8, true);
    const std::vector<Point> square = {Point(0, 0), Point(250, 0), Point(250, 250), Point(0, 250)};
    // With 100 as the third argument, the square's 250 edge reaches index 3 inclusive (the ceiling
    // of 2.5), so cells 0..3 in both directions get 7.
    ZEK::SetGridValueForBuildSurface(7, grid, 100, square, 0);
    for (int r = 0; r < 8; ++r)
        for (int c = 0; c < 8; ++c)
            EXPECT_EQ(ZEK::Grid::Sample(grid, c, r), r <= 3 && c <= 3 ? 7.0f : 0.0f) << c << "," << r;
    // Far outside the grid, with huge margins: nothing outside is touched and nothing overflows.
    ZEK::SetGridValueForBuildSurface(
        1, grid, 1, {Point(INT32_MAX, INT32_MIN), Point(INT32_MIN, INT32_MAX), Point(5, 5)}, INT32_MAX);
    // A third argument of 0 is accepted and still overwrites cell (0, 0), now with 2.
    ZEK::SetGridValueForBuildSurface(2, grid, 0, square, 0);
    EXPECT_EQ(ZEK::Grid::Sample(grid, 0, 0), 2.0f);
    delete grid;
}

} // namespace LuaSiteQueriesTests
