// The "pf" script table: path requests, walking, collision answers, reachability and group placement.
#include "luaClassManager.h"
#include "luaPathfinding.h"
#include "zekClassManager.h"
#include "zekPathfind.h"
#include "zekWorldScriptFixture.h"

#include <memory>
#include <string>

namespace luaPathfindingTests
{

const char* const kClasses = R"(
class('CObject', {}, {})
class('Destlock', { __enumflags = 0x801, radius = 500 }, { 'CObject' })
)";

// A 64 x 64 cell realm of open ground with the realm's three pathfinders; units of radius 60, class 0.
class PfWorld : public zektest::TerrainScriptTest
{
  protected:
    void SetUp() override
    {
        TerrainScriptTest::SetUp();
        ASSERT_EQ(LoadClasses(kClasses), "");
        ASSERT_EQ(MakePathContext("depth = 100000, road0 = 1, road1 = 1, terrain = 1, destlock = 0"), "");
        realm->CreatePathfinders();
        cls.m_nRadius = 60;
        ZEK::LoadLuaPF(L);
        ASSERT_EQ(Run("function objlist(...) local t = {...} t.userdatatype__ = 'objlist' return t end"), "");
    }

    ZEK::GameObject* Unit(const char* name, YOK::Point at)
    {
        ZEK::GameObject* unit = Make(at);
        unit->CreateEx();
        SetTwin(name, unit);
        return unit;
    }
};

TEST_F(PfWorld, FindPathTakesAtMost256DestinationsAndRefusesAnEmptyTable)
{
    ZEK::GameObject* u = Unit("u", {1025, 1025, YOK::kUnsetZ});
    EXPECT_EQ(Run("return pf.FindPath(u, {})"), "false");
    EXPECT_NE(zektest::g_console.AllErrors().find("FindPath: no destination elements."), std::string::npos);

    EXPECT_EQ(Run("local t = {} for i = 1, 300 do t[i] = point(100 + i * 10, 2000) end return pf.FindPath(u, t)"),
              "true");
    ASSERT_NE(u->GetPath(), nullptr);
    const YOK::Point *first = nullptr, *last = nullptr;
    u->GetPath()->GetAllDest(first, last);
    ASSERT_EQ(last - first, 256);
    EXPECT_EQ(first[255].x, 100 + 256 * 10);

    // A value that is not a point raises.
    EXPECT_EQ(Run("return pf.FindPath(u, {point(1, 1), 5})").rfind("error:", 0), 0u);
}

TEST_F(PfWorld, PathIsWalkedListedAndCleared)
{
    ZEK::GameObject* u = Unit("u", {1025, 1025, YOK::kUnsetZ});
    EXPECT_EQ(Run("return pf.GetNextPoint(u)"), "4|no path started");
    EXPECT_EQ(Run("return pf.GetPoint(u, 1)"), "false");
    EXPECT_EQ(Run("return pf.FindPath(u, false, point(2025, 1025))"), "true");
    EXPECT_EQ(Run("return pf.GetPoint(u, 0)"), "false");
    EXPECT_EQ(Run("local p = pf.GetPoint(u, -1) return p:x(), p:y()"), "2025|1025");
    EXPECT_EQ(Run("return pf.GetPoint(u, 1000)"), "false");
    EXPECT_EQ(Run("return pf.IsPathLonger(u, 100000)"), "false|1000");
    EXPECT_EQ(Run("return pf.IsPathLonger(u, 0)"), "true");

    u->SetAnimSpeedModifier(0);
    const std::string step = Run("local s, p, t = pf.GetNextPoint(u) return s, t");
    EXPECT_EQ(step, "1|0");

    EXPECT_EQ(Run("local t, d = pf.GetCurrentPath(u) return #t > 0, d"), "true|false");
    Run("pf.ClearPath(u)");
    EXPECT_EQ(u->GetPath(), nullptr);
    EXPECT_EQ(Run("return #pf.GetCurrentPath(u)"), "0");
}

TEST_F(PfWorld, GetPathPointFormReturnsPointsWithoutGivingThemToAnyone)
{
    EXPECT_EQ(Run("local t = pf.GetPath(point(125, 125), 100, 1000, 40, 0, point(625, 125)) return #t > 1, "
                  "t[#t]:x()"),
              "true|625");
    EXPECT_EQ(Run("return pf.GetPath(point(125, 125), 100, 1000, 40, 0, {})"), "false");
    EXPECT_EQ(Run("return pf.GetPath(point(125, 125), 100)"), "false");
    EXPECT_NE(zektest::g_console.AllErrors().find("Invalid number of arguments - 6 expected, got 2"), std::string::npos);
}

TEST_F(PfWorld, RespondCollisionStepsAlongYWhenTheTargetIsTheUnit)
{
    ZEK::GameObject* u = Unit("u", {1025, 1025, YOK::kUnsetZ});
    u->SetEnumFlags(1 | 512);
    u->SetPos(YOK::Point(1025, 1025, YOK::kUnsetZ), 0, 0);
    // g = 60 + 120 / 3 = 100
    EXPECT_EQ(Run("return pf.RespondCollision(u, point(1025, 1025))"), "true|(1025,1125,g)");
    // The first side step lies on another unit: the opposite one is taken.
    ZEK::GameObject* other = Unit("o", {1025, 1125, YOK::kUnsetZ});
    other->SetEnumFlags(1 | 512);
    other->SetPos(YOK::Point(1025, 1125, YOK::kUnsetZ), 0, 0);
    EXPECT_EQ(Run("return pf.CheckCollision(u, point(1025, 1125))"), "true");
    EXPECT_EQ(Run("return pf.RespondCollision(u, point(1025, 1025))"), "true|(1025,925,g)");
}

TEST_F(PfWorld, ReachabilityStopsAtWallsAndCellsTruncateTowardZero)
{
    for (int y = 0; y < 64; ++y)
        Block(20, y);
    EXPECT_EQ(Run("local t = pf.FilterReachable(point(125, 125), {point(500, 500), point(1500, 500), point(990, 50)},"
                  " 0) return #t, t[1]:x(), t[2]:x()"),
              "2|500|990");

    EXPECT_EQ(ZEK::PassCell(100), 2);
    EXPECT_EQ(ZEK::PassCell(99), 1);
    EXPECT_EQ(ZEK::PassCell(-49), 0);

    // Walking back from an unreachable target stops at the first reachable cell.
    YOK::BitGrid grid(YOK::Point(0, 0, 0), YOK::Point(64, 64, 0), false);
    ZEK::FindReachable(terrain, YOK::Point(125, 125, YOK::kUnsetZ), grid, 0);
    const YOK::Point r = ZEK::GetReachablePointBetween(YOK::Point(125, 125, YOK::kUnsetZ),
                                                       YOK::Point(1525, 125, YOK::kUnsetZ), grid);
    EXPECT_EQ(r, YOK::Point(975, 125, YOK::kUnsetZ));

    // A start on an impassable cell reaches nothing.
    Block(2, 2);
    EXPECT_EQ(Run("return #pf.FilterReachable(point(125, 125), {point(500, 500)}, 0)"), "0");
}

// The grid spans the bounds widened by radius + 50 on each side, also where they run off the map: here its
// last column, 5, is the only way through the wall.
TEST_F(PfWorld, ReachabilityGridKeepsItsFarColumnWhenItsNearOneLiesOffTheMap)
{
    for (int x = 0; x < 64; ++x)
        if (x != 5)
            Block(x, 20);
    EXPECT_EQ(Run("return #pf.FilterReachable(point(70, 125), {point(70, 2025)}, 150)"), "1");
    EXPECT_EQ(Run("return #pf.FilterReachable(point(70, 125), {point(70, 2025)}, 100)"), "0");
}

TEST_F(PfWorld, PlaceSampleSlotsSpeedsAndOrientation)
{
    // Three units; slot 0 is the first unit's own spot, the others walk 10x and 1/10 of the mean.
    Unit("a", {1000, 1000, YOK::kUnsetZ});
    Unit("b", {1000, 1000 - 2000, YOK::kUnsetZ}); // outside the map: its distance is large
    Unit("c", {1000 + 20, 1010, YOK::kUnsetZ});
    const std::string out = Run(
        "local slots, speeds, turned = pf.PlaceSample(objlist(a, b, c), 0, {point(0, 0), point(0, 0), point(0, 0)},"
        " point(200, 200), point(1000, 1000), 0)"
        " return slots[1]:x(), slots[1]:y(), speeds[1], speeds[2], speeds[3], turned");
    // Equal means for 0 and 180 degrees choose the turned placement.
    EXPECT_EQ(out, "1000|1000|100|150|50|1") << zektest::g_console.AllErrors();

    EXPECT_EQ(Run("return pf.PlaceSample(objlist(), 0, {}, point(200, 200), point(1000, 1000), 0)"), "");
    EXPECT_EQ(Run("return pf.PlaceSample(objlist(a, b), 0, {point(0, 0)}, point(200, 200), point(1000, 1000), 0)"),
              "false");
}

TEST_F(PfWorld, PlaceSampleTurnsOffsetsAndWalksUnreachableSlotsBack)
{
    Unit("a", {1000, 1000, YOK::kUnsetZ});
    // An angle of 90 turns (100, 0) into (0, 100).
    EXPECT_EQ(Run("local s = pf.PlaceSample3(objlist(a), 0, {point(100, 0)}, point(200, 200), point(1000, 1000), 90)"
                  " return s[1]"),
              "(1000,1100,g)");
    for (int y = 0; y < 64; ++y)
        Block(24, y);
    // Slot (1400, 1000) lies behind the wall at cells 24: walked back to cell 23.
    EXPECT_EQ(Run("local s = pf.PlaceSample3(objlist(a), 0, {point(400, 0)}, point(200, 200), point(1000, 1000), 0)"
                  " return s[1]"),
              "(1150,1000,g)");
}

TEST(PfNoRealm, FunctionsGiveTheirErrorResults)
{
    lua_State* L = ZEK::LuaCreateEnvironment();
    ZEK::LuaRegisterTypes(L);
    ZEK::LoadLuaPF(L);
    ASSERT_EQ(luaL_dostring(L, "return #pf.FilterReachable(point(1, 1), {point(2, 2)}, 0), const.pfFailed"), 0);
    EXPECT_EQ(lua_tointeger(L, -2), 0);
    EXPECT_EQ(lua_tointeger(L, -1), 4);
    ZEK::LuaDeleteEnvironment(L);
}

} // namespace luaPathfindingTests
