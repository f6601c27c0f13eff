/*
 * Exercises the script-facing construction functions through the fixture's Lua state. Each check
 * runs a snippet and compares its returned values joined by '|', or also expects a logged message.
 * Expose binds fixture-made objects to script globals. A helper chunk loaded before each test
 * supplies pts, ol and line, so snippets can print point lists, pass object lists and build
 * straight splines. The tests cover registration order, flag and presence constants, footprint and
 * spline queries, argument errors, crossroad polygons read from a fake road system, and composite
 * bounds built directly in C++.
 */
#include "ConstructionFixture.h"
#include "FlatteningFixture.h"
#include "SplineIntersect.h"
#include "zekStaticClassEnumFlags.h"

#include <gtest/gtest.h>

#include <set>
#include <string>
#include <vector>

namespace LuaConstructionTests
{

using constructiontest::ConstructionTest;
using YOK::Point;

// pts joins tostring of each point with spaces. ol wraps its arguments in a table whose metatable
// reports userdatatype__ 'objlist', so a plain table is passed where an object list is read. line
// gives the four points at thirds of a segment: line(0, 0, 300, 600) is (0, 0) (100, 200) (200,
// 400) (300, 600).
const char* const kHelpers = R"(
function pts(t) local s = {} for i, p in ipairs(t) do s[#s + 1] = tostring(p) end return table.concat(s, ' ') end
function ol(...) return setmetatable({...}, {__index = {userdatatype__ = 'objlist'}}) end
function line(x0, y0, x1, y1)
    return { point(x0, y0), point(x0 + (x1 - x0) / 3, y0 + (y1 - y0) / 3),
             point(x0 + 2 * (x1 - x0) / 3, y0 + 2 * (y1 - y0) / 3), point(x1, y1) }
end
)";

class LuaConstructionTest : public ConstructionTest
{
  protected:
    void SetUp() override
    {
        ConstructionTest::SetUp();
        // The helpers must load before any snippet uses them; a non-empty result is a script error
        // and stops the test.
        ASSERT_EQ(Run(kHelpers), "");
        // sq and sq2 overlap, since sq's build box is (0, 0)-(10, 10). farsq is far from both, and
        // arrow is used where the terrain polygon and the build polygon differ.
        Expose("sq", Make("Square", Point(0, 0, 0)));
        Expose("sq2", Make("Square", Point(5, 5, 0)));
        Expose("farsq", Make("Square", Point(500, 500, 0)));
        Expose("arrow", Make("Arrow", Point(1000, 0, 0)));
    }
};

TEST_F(LuaConstructionTest, TheFunctionsAreRegisteredInTheirOrder)
{
    const std::vector<std::string> expected = {
        "IsIntersect", "GetIntersections", "GetBuildingSurfacesDist", "GetCompositeIntersections",
        "IntersectObjectWithSpline", "IntersectObjectWithPoly", "SetGridValueForBuildSurface",
        "GetWalkablePlaceObjects", "GetBorderBuildPoints", "GetBuildBox", "GetBuildCenter", "GetBuildBoxClass",
        "IsPointInsideObject", "TerrainFlatten", "TerrainFlattenPolygon", "GetPlaceZFlattening", "IsTerrainTypeUnder",
        "HasWaterAround", "RoadSmoothTerrain", "CrossroadSmoothTerrain", "GetRelativeSurfacesPoly",
        "DetectRenderSettings", "GenerateConstructionOverlay", "GenerateShoreConstructionOverlay",
        "Vodir_Spline_Intersect", "Vodir_CutSpline"};
    std::vector<std::string> names;
    // The registration table ends with a null name, and each entry must also be reachable as a
    // global function.
    for (const luaL_Reg* r = ZEK::s_LuaConstructionFuncs; r->name; ++r)
    {
        names.push_back(r->name);
        EXPECT_EQ(Run(std::string("return type(") + r->name + ")"), "function") << r->name;
    }
    EXPECT_EQ(names, expected);
    // DetectRenderSettings is registered but returns no values.
    EXPECT_EQ(Run("return select('#', DetectRenderSettings())"), "0");
}

TEST_F(LuaConstructionTest, FlagAndPresenceConstants)
{
    // The global is preset, so the check below shows that registering only adds bits to it and
    // keeps those already set.
    ZEK::g_StaticClassEnumFlags = 0x0020AB03u;
    ZEK::LuaRegisterFlags(L);
    // Constants read as signed 32-bit numbers, so the flag in the top bit prints as -2147483648.
    EXPECT_EQ(Run("return const.efGroup10, const.efGroup9, const.efGroup1, const.efGroup8, "
                  "const.efUnderConstructionRemove"),
              "1024|131072|16777216|-2147483648|8388608");
    EXPECT_EQ(ZEK::g_StaticClassEnumFlags, 0x0020AB03u | 0xFF020400u);
    EXPECT_EQ(Run("return const.PresenceMapDefault, const.PresenceMapRandom, const.PresenceInfoRuling, "
                  "const.PresenceInfoIdle"),
              "0|0|0|13");
    // The scenario maps take 1 to 34, each once.
    const std::string values =
        Run("local v = {} for k, n in pairs(const) do if k:find('^PresenceMap') and n > 0 then v[#v + 1] = n end end "
            "table.sort(v) return #v, v[1], v[34], #v == 34 and v[17] == 17");
    // Sorted, 34 positive values with 1 first, 34 last and 17 in the middle.
    EXPECT_EQ(values, "34|1|34|true");
    // Registering the flags also leaves a table under pluto_reftbl in the registry.
    lua_getfield(L, LUA_REGISTRYINDEX, "pluto_reftbl");
    EXPECT_TRUE(lua_istable(L, -1));
    lua_pop(L, 1);
}

TEST_F(LuaConstructionTest, FootprintQueries)
{
    // GetIntersections keeps the order of its list, includes the source itself, drops farsq, and
    // returns a table with no metatable. A negative border of 6 would invert the 10-wide box, so
    // it collapses to one unit at the centre, (5, 5)-(6, 6). GetBuildCenter of sq2 is its position
    // (5, 5) plus half the size. GetBuildingSurfacesDist gives the distance and nearest point,
    // which is 0 and the point itself when inside. Border points come in pairs, one per edge. The
    // spline at y = -5 counts because the edge y = 0 lies within the tolerance of 10.
    Check({
        {"return IsIntersect(sq, sq2), IsIntersect(sq, farsq)", "true|false"},
        {"local t = GetIntersections(sq, ol(farsq, sq2, sq)) return #t, t[1] == sq2, t[2] == sq, getmetatable(t)",
         "2|true|true|nil"},
        {"return GetBuildBox(sq), GetBuildBox(sq, -6), GetBuildBox(sq, 3)", "(0, 0)-(10, 10)|(5, 5)-(6, 6)|(-3, -3)-(13, 13)"},
        {"return GetBuildBoxClass('Square', 2), GetBuildCenter(sq), GetBuildCenter(sq2)", "(-2, -2)-(12, 12)|(5, 5)|(10, 10)"},
        {"return GetBuildingSurfacesDist(point(20, 5), sq)", "10|(10, 5)"},
        {"return GetBuildingSurfacesDist(point(4, 6), sq)", "0|(4, 6)"},
        {"return pts(GetBorderBuildPoints(sq))", "(0, 0) (10, 0) (10, 0) (10, 10) (10, 10) (0, 10) (0, 10) (0, 0)"},
        // Shrunk past its size: the one-unit octagon at the centre.
        {"return pts(GetBorderBuildPoints(sq, -100))", "(5, 5) (6, 5) (6, 5) (6, 5) (5, 6) (6, 6) (5, 5) (5, 5)"},
        {"return IsPointInsideObject(sq, point(5, 5), 0, false), IsPointInsideObject(sq, point(20, 5), 0, false), "
         "IsPointInsideObject(sq, point(20, 5), 15, false)",
         "true|false|true"},
        // Inside the terrain polygon but outside the build polygon.
        {"return IsPointInsideObject(arrow, point(1150, 20), 0, true), IsPointInsideObject(arrow, point(1150, 20), 0, false)",
         "true|false"},
        {"return IntersectObjectWithPoly(sq, {point(5, 5), point(20, 5), point(20, 20)}), "
         "IntersectObjectWithPoly(sq, {point(50, 50), point(60, 50), point(60, 60)})",
         "true|false"},
        {"return IntersectObjectWithSpline(sq, line(-100, 5, 100, 5), 10), "
         "IntersectObjectWithSpline(sq, line(-100, 200, 100, 200), 10), "
         "IntersectObjectWithSpline(sq, line(-100, -5, 100, -5), 10)",
         "true|false|true"},
    });
}

// A crossroad meets a spline with the four corners the road system gives it: its own position, entity and
// footprint play no part.
class CrossroadSplineTest : public constructiontest::FlatteningTest
{
  protected:
    void SetUp() override
    {
        FlatteningTest::SetUp();
        ASSERT_EQ(Run(kHelpers), "");
        // Declares a class whose ancestors include RoadCrossroad, and wraps ClassDescendants so
        // the new class shows up in every descendants list it returns.
        ASSERT_EQ(Run("g_Classes.Crossing = { __parents = { 'CObject' }, __gameflags = 0, __classflags = 0, "
                      "  __enumflags = 0, __ancestors = { CObject = true, RoadCrossroad = true } } "
                      "local descendants = ClassDescendants "
                      "function ClassDescendants(base) local t = descendants(base) t.Crossing = true return t end"),
                  "");
        // The kind cache is built from the class tables at its first load: start it again with the new class.
        ZEK::ClassManager::Done();
        ZEK::ClassManager::ReloadStaticClasses();
        // Far from its corners and without an entity: the footprint path would answer false.
        ZEK::GameObject* cross = Make("Crossing", Point(50000, 50000, 0));
        // The fake road map holds the square (1000, 1000)-(2000, 2000), flagged as a crossroad,
        // with no neighbours.
        roads.pieces[cross] = {{Point(1000, 1000), Point(2000, 1000), Point(2000, 2000), Point(1000, 2000)}, true, {}};
        Expose("cross", cross);
    }
};

TEST_F(CrossroadSplineTest, TheCornersAreThePolygon)
{
    // The spline along x + y = 4071 passes 50 units outside the corner (2000, 2000).
    const std::string nearCorner = "return IntersectObjectWithSpline(cross, {point(1071, 3000), point(1738, 2333), "
                                   "point(2404, 1667), point(3071, 1000)}, ";
    // The distance from (2000, 2000) to x + y = 4071 is 71 / sqrt(2), about 50.2. A tolerance of
    // 100 reaches it and 40 does not.
    const std::string within = nearCorner + "100)", beyond = nearCorner + "40)";
    Check({
        {"return IntersectObjectWithSpline(cross, line(0, 1400, 3000, 1400), 100)", "true"}, // across the patch
        {"return IntersectObjectWithSpline(cross, line(0, 5000, 3000, 5000), 100)", "false"},
        {within.c_str(), "true"},
        {beyond.c_str(), "false"},
    });
    // Without the realm's road system no crossroad meets anything.
    ZEK::SetConstructionRoadsGetter(nullptr);
    Check({{"return IntersectObjectWithSpline(cross, line(0, 1400, 3000, 1400), 100)", "false"}});
}

TEST_F(LuaConstructionTest, BadArgumentsAreLoggedAndGiveTheFallback)
{
    // An extra argument is reported with the expected and actual counts, and the call returns
    // false.
    Check({{"return IsIntersect(sq, sq2, sq)", "false"}}, "Invalid number of arguments - 2 expected, got 3");
    // Each function given false where an object is expected logs a luaGameObject message and
    // returns its own fallback: false, an empty table, or no values.
    Check(
        {
            {"return IsIntersect(false, sq)", "false"},
            {"return type(GetIntersections(false, ol(sq)))", "table"},
            {"return select('#', GetBuildBox(false))", "0"},
            {"return select('#', GetBuildingSurfacesDist(point(0, 0), false))", "0"},
            {"return IsPointInsideObject(false, point(0, 0), 0, true)", "false"},
            {"return IntersectObjectWithSpline(false, line(0, 0, 10, 0), 5)", "false"},
        },
        "luaGameObject");
    // An unknown class name is logged by name, and no values are returned.
    Check({{"return select('#', GetBuildBoxClass('Nope'))", "0"}}, "'Nope'");
    // Splines of two or three points, and a table of five numbers, are all refused as not four
    // points.
    Check({{"return IntersectObjectWithSpline(sq, {point(0, 0), point(1, 1)}, 5)", "false"},
           {"return Vodir_CutSpline({point(0, 0), point(1, 1), point(2, 2)}, 5)", "false"},
           {"return Vodir_Spline_Intersect(line(0, 0, 9, 9), {1, 2, 3, 4, 5}, 5)", "false"}},
          "spline of 4 points expected");
    // Here the failure is the terrain check, logged as pTerrain, not the arguments.
    Check({{"return TerrainFlatten(sq, 'visible')", "false"}}, "pTerrain");
}

TEST_F(LuaConstructionTest, SplineFunctions)
{
    Check({
        // Parallel, 100 apart.
        {"return Vodir_Spline_Intersect(line(0, 0, 3000, 0), line(0, 100, 3000, 100), 101)", "100|(0, 0)"},
        {"return Vodir_Spline_Intersect(line(0, 0, 3000, 0), line(0, 100, 3000, 100), 100)", "false"},
        // Crossing.
        {"return Vodir_Spline_Intersect(line(0, 0, 3000, 0), line(1500, -1000, 1500, 1000), 1)", "0|(1500, 0)"},
        // An arch over a line is found by halving it.
        {"return Vodir_Spline_Intersect({point(0, 0), point(0, 2000), point(2000, 2000), point(2000, 0)}, "
         "line(-500, 1000, 2500, 1000), 1)",
         "0|(235, 1000)"}, // the curve meets y = 1000 near x = 230
        // A number reads as four points at the origin.
        {"return Vodir_Spline_Intersect(5, line(-10, 0, 10, 0), 1)", "0|(0, 0)"},
        {"local a, b = Vodir_CutSpline(line(0, 0, 300, 600), 0) return pts(a), pts(b)",
         "(0, 0) (0, 0) (0, 0) (0, 0)|(0, 0) (100, 200) (200, 400) (300, 600)"},
        {"local a, b = Vodir_CutSpline(line(0, 0, 300, 600), 4096) return pts(a), pts(b)",
         "(0, 0) (100, 200) (200, 400) (300, 600)|(300, 600) (300, 600) (300, 600) (300, 600)"},
    });
}

TEST(SplineData, StraightnessAndBounds)
{
    using ZEK::Spline;
    struct Case
    {
        Spline s;
        bool straight;
        int radius;
    } cases[] = {
        {{Point(0, 0), Point(1000, 0), Point(9000, 0), Point(10000, 0)}, true, 5000},      // handles on the chord
        {{Point(0, 0), Point(0, 5000), Point(24, 5000), Point(24, 0)}, true, 5000},        // a chord of 24
        {{Point(0, 0), Point(1000, 300), Point(9000, 0), Point(10000, 0)}, false, 5000},   // first handle bent 16 degrees
        {{Point(0, 0), Point(1000, 0), Point(9000, 100), Point(10000, 0)}, true, 5000},    // second handle bent 5 degrees
        {{Point(0, 0), Point(15, 15), Point(9000, 0), Point(10000, 0)}, true, 5000},       // a short handle does not count
    };
    for (const Case& c : cases)
    {
        const ZEK::SplineData d = ZEK::ComputeSplineData(c.s);
        // The first handle is printed so a failing case can be identified.
        EXPECT_EQ(d.straight, c.straight) << c.s[1].x << "," << c.s[1].y;
        EXPECT_EQ(d.radius, c.radius) << c.s[1].x << "," << c.s[1].y;
    }
}

TEST_F(ConstructionTest, CompositeFootprints)
{
    ZEK::GameObject* a = Make("Square", Point(0, 0, 0));
    ZEK::GameObject* b = Make("Square", Point(100, 0, 0));
    ZEK::GameObject* between = Make("Square", Point(50, 0, 0));
    ZEK::ObjectBounds one;
    // The null entry is skipped, so a alone does not reach the square at x = 50.
    ASSERT_TRUE(ZEK::GetCompositeBounds({nullptr, a}, 0, one));
    EXPECT_FALSE(one.IsIntersect(ZEK::ObjectBounds(ZEK::ConstructionInfo(between)), false, false));

    // Two sources: the hull spans the gap between them.
    ZEK::ObjectBounds both;
    ASSERT_TRUE(ZEK::GetCompositeBounds({a, b}, 0, both));
    // The 10-wide squares at x = 0 and x = 100 give a hull box from 0 to 110.
    EXPECT_EQ(ZEK::GetBuildBox(both.build, 0), YOK::Box(Point(0, 0), Point(110, 10)));
    EXPECT_TRUE(both.IsIntersect(ZEK::ObjectBounds(ZEK::ConstructionInfo(between)), false, false));

    // One source with a border is rebuilt and grown.
    ZEK::ObjectBounds grown;
    ASSERT_TRUE(ZEK::GetCompositeBounds({a}, 5, grown));
    // A border of 5 grows the (0, 0)-(10, 10) box by 5 on every side.
    EXPECT_EQ(ZEK::GetBuildBox(grown.build, 0), YOK::Box(Point(-5, -5), Point(15, 15)));

    ZEK::GameObject* nowhere = Make("Square", ZEK::ptInvalidPos);
    ZEK::ObjectBounds none;
    // An object at the invalid position together with a null source gives no bounds.
    EXPECT_FALSE(ZEK::GetCompositeBounds({nowhere, nullptr}, 0, none));
}

} // namespace LuaConstructionTests
