// Random-map steps: prefabs in the type maps, prefab objects, cliffs and ramps.
#include "crRandom.h"
#include "crTimeScope.h"
#include "luaGrid.h"
#include "luaRandomMap.h"
#include "zekClassManager.h"
#include "zekGrid.h"
#include "zekWorldScriptFixture.h"

#include <memory>
#include <string>
#include <vector>

namespace luaRandomMapTests
{

const char* const kClasses = R"(
class('CObject', {}, {})
class('Tree', { __enumflags = 1 }, { 'CObject' })
function raises(text, f, ...) local ok, e = pcall(f, ...) return not ok and string.find(e, text, 1, true) ~= nil end
)";

// A 16 x 16 square realm (17 x 17 vertices) with the random-map functions and grids.
class RandomMap : public zektest::TerrainScriptTest
{
  protected:
    void SetUp() override
    {
        TerrainScriptTest::SetUp();
        if (YOK::g_pAsyncRandomGenerator == nullptr)
        {
            YOK::RandomGenerator::Init();
            m_ownRandom = true;
        }
        ASSERT_EQ(LoadClasses(kClasses), "");
        ZEK::lua_RegisterGridType(L);
        ZEK::InitRandomMap(L);
    }
    void TearDown() override
    {
        if (m_ownRandom)
            YOK::RandomGenerator::Done();
        TerrainScriptTest::TearDown();
    }
    // A global grid of the side whose cells come from fill(x, y).
    template <class F> ZEK::Grid* MakeGrid(const char* name, int side, F fill)
    {
        ZEK::Grid* g = ZEK::PushNewGrid(L, side);
        for (int y = 0; y < side; ++y)
            for (int x = 0; x < side; ++x)
                g->At(x, y) = fill(x, y);
        lua_setglobal(L, name);
        return g;
    }
    ZEK::Grid* Result(const char* expression)
    {
        const std::string source = "result = " + std::string(expression);
        EXPECT_EQ(Run(source), "");
        lua_getglobal(L, "result");
        ZEK::Grid* g = ZEK::lua_ToGrid(L, -1);
        lua_pop(L, 1);
        return g;
    }
    int Type(int x, int y) const { return terrain->GetTypeMap()[size_t(y) * 16 + size_t(x)]; }

    bool m_ownRandom = false;
};

// Calls counted so far by the timed site of that name.
uint32_t TimedCalls(const char* name)
{
    for (const YOK::time_scope_hook_t* hook = YOK::time_scope_hook_t::head; hook != nullptr; hook = hook->next)
        if (std::string(hook->name) == name)
            return hook->calls;
    ADD_FAILURE() << name;
    return 0;
}

TEST_F(RandomMap, PrefabStampsTruncatedColumnsAndKeepsItsSize)
{
    MakeGrid("all", 16, [](int, int) { return 1.0f; });
    // 3 x 3 bytes 1..9, row-major.
    ASSERT_EQ(Run("pre = PrefabCreate('AQIDBAUGBwgJ', point(3, 3))"
                  " pre:ApplyPrefabTerrain(all, 1, point(2000, 2000), point(3, 3), 0)"),
              "");
    // Squares 8 and 9 both take the first column and row; 10 and 11 the second and third.
    const int expected[4][4] = {{1, 1, 2, 3}, {1, 1, 2, 3}, {4, 4, 5, 6}, {7, 7, 8, 9}};
    for (int i = 0; i < 4; ++i)
        for (int j = 0; j < 4; ++j)
            EXPECT_EQ(Type(8 + j, 8 + i), expected[i][j]) << j << "," << i;
    EXPECT_EQ(Type(7, 8), 0);
    EXPECT_EQ(Type(12, 12), 0);
    EXPECT_EQ(terrain->GetVisibleTypeMap()[9 * 16 + 10], 2);

    const char* const errors[][2] = {
        {"pre:ApplyPrefabTerrain(all, 1, point(2000, 2000), point(4, 3), 0)", "size the prefab was made with"},
        {"PrefabCreate('AA', point(0, 3))", "prefab size out of range"},
        {"PrefabCreate('AA', point(-2, -3))", "prefab size out of range"},
        {"pre:ApplyPrefabTerrain(grid(8), 1, point(2000, 2000), point(3, 3), 0)", "type map's size"},
        {"pre.ApplyPrefabTerrain(5, all, 1, point(2000, 2000), point(3, 3), 0)", "'prefab' expected"},
    };
    for (const auto& e : errors)
        EXPECT_EQ(Run(std::string("return raises(\"") + e[1] + "\", function() " + e[0] + " end)"), "true") << e[0];
    // The refused calls left the timed site closed: the next stamp is counted.
    const uint32_t stamps = TimedCalls("RasterizePrefabGrid");
    ASSERT_EQ(Run("pre:ApplyPrefabTerrain(all, 1, point(2000, 2000), point(3, 3), 0)"), "");
    EXPECT_EQ(TimedCalls("RasterizePrefabGrid") - stamps, 1u);
}

TEST_F(RandomMap, PrefabApplyPlacesFullScoresAndSkipsTheAreasMaxEdge)
{
    MakeGrid("g", 16, [](int, int) { return 3.0f; });
    const uint32_t applies = TimedCalls("PrefabApply"), entries = TimedCalls("PrefabApply - Lua Travesty"),
                   places = TimedCalls("PrefabApply - PlaceObject");
    ASSERT_EQ(Run("entries = {"
                  " {point(500, 500, 0), point(0, 0, 4096), 0, 100, 'Tree'},"
                  " {point(1000, 500, 0), point(0, 0, 4096), 0, 100, 'Tree'},"  // on the max edge: skipped
                  " {point(600, 600, 0), point(0, 0, 4096), 0, 150, 'NoSuchClass'},"
                  " {point(700, 700, 0), point(0, 0, 4096), 90, 120, 'Tree'} }"
                  " PrefabApply(entries, box(0, 0, 1000, 1000), point(1000, 1000, 0), 90, g, 3)"),
              "");
    std::vector<ZEK::GameObject*> placed;
    map()->GetObjects(placed, 1, 0xFFFFFFFFu);
    ASSERT_EQ(placed.size(), 2u);
    std::vector<YOK::Point> positions;
    for (ZEK::GameObject* o : placed)
    {
        positions.push_back(o->GetPos());
        EXPECT_TRUE(o->GetGameFlags() & ZEK::gofPermanent);
    }
    // Turned by 90 degrees about the origin: (500, 500) -> (1000 - 500, 1000 + 500).
    EXPECT_NE(std::find(positions.begin(), positions.end(), YOK::Point(500, 1500, 0)), positions.end());
    EXPECT_NE(std::find(positions.begin(), positions.end(), YOK::Point(300, 1700, 0)), positions.end());

    // Wrong argument types: nothing happens.
    EXPECT_EQ(Run("PrefabApply(entries, 5, point(0, 0), 0, g, 3)"), "");
    // One timed call; three entries read and three placements tried (the edge entry is skipped before).
    EXPECT_EQ(TimedCalls("PrefabApply") - applies, 1u);
    EXPECT_EQ(TimedCalls("PrefabApply - Lua Travesty") - entries, 3u);
    EXPECT_EQ(TimedCalls("PrefabApply - PlaceObject") - places, 3u);
}

TEST_F(RandomMap, PlaceCliffsMarksTheThirdCornerAndRefusesMixedSizes)
{
    // Two cliff cells (5,5) and (6,5) heading 0; marks 1 at them and at (5,4), a good-site mark at (7,5).
    MakeGrid("angles", 12, [](int x, int y) { return y == 5 && (x == 5 || x == 6) ? 0.0f : -1.0f; });
    MakeGrid("marks", 12, [](int x, int y) {
        if (y == 5 && (x == 5 || x == 6))
            return 1.0f;
        if (x == 5 && y == 4)
            return 1.0f;
        return x == 7 && y == 5 ? 2.0f : 0.0f;
    });
    ZEK::Grid* placed = MakeGrid("placed", 12, [](int, int) { return 0.0f; });
    ASSERT_EQ(Run("PlaceCliffs(marks, angles, placed)"), "");
    for (int y = 0; y < 12; ++y)
        for (int x = 0; x < 12; ++x)
            EXPECT_EQ(placed->At(x, y), x == 5 && y == 4 ? 1.0f : 0.0f) << x << "," << y;

    // A lone cliff cell without marked neighbours places nothing; cells near the border are read safely.
    MakeGrid("lone", 12, [](int x, int y) { return (x == 2 && y == 2) || (x == 0 && y == 0) ? 0.0f : -1.0f; });
    MakeGrid("edge", 12, [](int x, int y) { return x <= 1 || y <= 1 ? 1.0f : 0.0f; });
    ZEK::Grid* none = MakeGrid("none", 12, [](int, int) { return 0.0f; });
    ASSERT_EQ(Run("PlaceCliffs(edge, lone, none)"), "");
    for (int i = 0; i < 144; ++i)
        EXPECT_EQ(none->cells[i], 0.0f);

    EXPECT_EQ(Run("return raises('given grids with different sizes', PlaceCliffs, marks, grid(8), placed)"), "true");
}

TEST_F(RandomMap, RampScoresLinesAndLowering)
{
    // Heights rising toward +x; angle 270 turns the walk along x.
    MakeGrid("h", 8, [](int x, int) { return float(x); });
    MakeGrid("a", 8, [](int x, int y) { return x == 3 && y == 3 ? 270.0f : -1.0f; });
    ZEK::Grid* scores = Result("CalculateRamps(a, h)");
    ASSERT_NE(scores, nullptr);
    EXPECT_EQ(scores->At(3, 3), 1.0f);
    EXPECT_EQ(scores->At(2, 3), 0.0f);
    EXPECT_EQ(Run("return raises('the size of second grid must be the same as the first', CalculateRamps, a, grid(4))"),
              "true");
    // No cell with an angle: every score equal, the rescale gives zeros.
    MakeGrid("none", 8, [](int, int) { return -1.0f; });
    ZEK::Grid* flat = Result("CalculateRamps(none, h)");
    for (int i = 0; i < 64; ++i)
        EXPECT_EQ(flat->cells[i], 0.0f);

    // Lines: a row of cells with the same angle; cell 0 (the bar) and cells equal to it are never seeds.
    MakeGrid("s", 8, [](int x, int y) { return y == 4 ? float(x + 1) : (x == 0 && y == 0 ? 5.0f : 0.0f); });
    MakeGrid("ang", 8, [](int, int y) { return y == 4 ? 10.0f : -1.0f; });
    ZEK::Grid* lines = Result("CutRampLines(s, ang, 50, 5)");
    for (int y = 0; y < 8; ++y)
        for (int x = 0; x < 8; ++x)
            EXPECT_EQ(lines->At(x, y), y == 4 ? 1.0f : 0.0f) << x << "," << y;
    ZEK::Grid* zero = Result("CutRampLines(s, ang, 0, 5)");
    for (int i = 0; i < 64; ++i)
        EXPECT_EQ(zero->cells[i], 0.0f);

    // Lowering: a seed at a low corner pulls its unmasked neighbours down, never up.
    MakeGrid("hill", 8, [](int x, int y) { return x == 0 && y == 0 ? 0.0f : 100.0f; });
    MakeGrid("seed", 8, [](int x, int y) { return x == 0 && y == 0 ? 1.0f : 0.0f; });
    MakeGrid("mask", 8, [](int, int) { return 1.0f; });
    MakeGrid("nomask", 8, [](int, int) { return 0.0f; });
    const uint32_t ramps = TimedCalls("GenerateRamp");
    ZEK::Grid* low = Result("GenerateRamp(hill, seed, mask, 10, 2, 8, 1)");
    EXPECT_LT(low->At(1, 0), 100.0f);
    for (int i = 0; i < 64; ++i)
        EXPECT_LE(low->cells[i], i == 0 ? 0.0f : 100.0f);
    for (const char* call : {"GenerateRamp(hill, seed, nomask, 10, 2, 8, 1)", "GenerateRamp(hill, seed, mask, 10, 2, 8, 0)"})
    {
        ZEK::Grid* same = Result(call);
        for (int i = 0; i < 64; ++i)
            EXPECT_EQ(same->cells[i], i == 0 ? 0.0f : 100.0f) << call;
    }    EXPECT_EQ(TimedCalls("GenerateRamp") - ramps, 3u);
}

TEST(RandomMapNoRealm, TerrainStepsDoNothing)
{
    lua_State* L = ZEK::LuaCreateEnvironment();
    ZEK::LuaRegisterTypes(L);
    ZEK::lua_RegisterGridType(L);
    ZEK::InitRandomMap(L);
    ASSERT_EQ(luaL_dostring(L, "local g = grid(8) PlaceCliffs(g, g, g) InvalidateTerrain()"
                               " PrefabCreate('AA', point(2, 2)):ApplyPrefabTerrain(g, 0, point(0, 0), point(2, 2), 0)"),
              0)
        << lua_tostring(L, -1);
    ZEK::LuaDeleteEnvironment(L);
}

} // namespace luaRandomMapTests
