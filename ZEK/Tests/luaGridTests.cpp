// The grid script type: creation and access, the collection rule, arithmetic, filters, stamps, area analysis,
// image writers and the terrain grids.

#include "crDtmMemory.h"
#include "crRandom.h"
#include "luaGrid.h"
#include "zekFileFixture.h"
#include "zekGrid.h"
#include "zekWorldScriptFixture.h"

#include <gtest/gtest.h>

#include <string>

namespace luaGridTests
{

using zektest::ScriptCase;

// Fixture for scripts on a plain state: each test sends Lua source through Run and compares the
// text it returns against expected strings, where several results are separated by '|' and a nil
// result reads "nil".
class GridScript : public zektest::ScriptFileTest
{
  protected:
    // The base setup runs first because it provides L. The grid type is then registered on that
    // state, and the stack is emptied so each test starts with a clean Lua stack.
    void SetUp() override
    {
        ScriptFileTest::SetUp();
        // A random generator is started only when none exists yet. m_ownRandom records that, so
        // TearDown shuts down only the generator started here and leaves a shared one running.
        if (YOK::g_pAsyncRandomGenerator == nullptr)
        {
            YOK::RandomGenerator::Init();
            m_ownRandom = true;
        }
        ZEK::lua_RegisterGridType(L);
        lua_settop(L, 0);
    }
    void TearDown() override
    {
        // GridStats.MemoryLimit lives in the LuaVar registry, not in the fixture. A limit set by a
        // script, as the collection test does, is put back to 0 here so it does not stay in force
        // for the next test. The cast assumes the variable is registered as a LuaInt.
        static_cast<ZEK::LuaInt*>(ZEK::LuaVar::GetById("GridStats.MemoryLimit"))->m_Value = 0;
        if (m_ownRandom)
            YOK::RandomGenerator::Done();
        ScriptFileTest::TearDown();
    }
    // Cases run one after another on the same state, so globals from earlier Run calls, such as
    // raises or v, stay visible. EXPECT_EQ lets every case report, and a failing case prints its
    // source.
    void RunCases(const ScriptCase* cases, size_t n)
    {
        for (size_t i = 0; i < n; ++i)
            EXPECT_EQ(Run(cases[i].source), cases[i].expected) << cases[i].source;
    }
    // Set by SetUp only when it created the random generator itself.
    bool m_ownRandom = false;
};

// Runs the function under protection and answers whether it raised a message containing text.
constexpr const char* kRaises = "function raises(text, f, ...) local ok, e = pcall(f, ...) "
                                "return not ok and string.find(e, text, 1, true) ~= nil end ";

// Rows come from the inner tables. In {{1024, 2048}, {3072}} the first table is row y = 0, so
// get(1, 0) is 2048, and any cell a table leaves out reads as 0.
TEST_F(GridScript, CreateReadAndWrite)
{
    // Traced values: get outside the grid gives 1024000000, while set outside is ignored. The call
    // form moves (-3, 99) onto cell (0, 3). SetData's first pattern gives -0.7 × 1024 = -716.8,
    // reported as -716. Four cells of 4 bytes make the 16 bytes of GetData, and a buffer one byte
    // short leaves the last cell at 0. clone wraps its origin, so x = -1 and x = -9 both start at
    // column 3 of a 4-wide grid.
    const ScriptCase cases[] = {
        {"local g = grid(2, {{1024, 2048}, {3072}}) return g:size(), g:get(0, 0), g:get(1, 0), g:get(0, 1), "
         "g:get(1, 1)",
         "2|1024|2048|3072|0"},
        // sett's outer index is the column.
        {"local g = grid(2) g:sett({{1024, 2048}, {3072}}) return g:get(0, 0), g:get(0, 1), g:get(1, 0), g:get(1, 1)",
         "1024|2048|3072|0"},
        {"local g = grid(4) g:set(0, 3, 5120) g:set(1, 1, 1024) g:set(5, 5, 7) "
         "return g:get(-1, 0), g(-3, 99), g(1, 1, 100), g:get(5, 5)",
         "1024000000|5120|100|1024000000"},
        // -0.7 and 0.5 as bit patterns.
        {"local g = grid(2) g:SetData({-1087163597, 1056964608}) "
         "return g:get(0, 0), g:get(1, 0), g:GetBinData(1, 1), g:GetBinData(2, 10)",
         "-716|512|9AEAAA==|AAAAAAAAAAA="},
        {"local g = grid(2) return g:GetBinData(0, 0) == '', g:GetBinData(5, 1) == '', g:GetBinData(-1, 2) == '', "
         "g:GetBinData(0, -1) == ''",
         "true|true|true|true"},
        {"local g = grid(2, 7) local h = grid(2) h:SetData(g:GetData()) local s = g:GetData() "
         "local short = grid(2) short:SetData(string.sub(s, 2)) return h:GetData() == s, #s, short:get(1, 1)",
         "true|16|0"},
        {"local a, b = grid(8, 3), grid(8, 3) return a:GetData() == b:GetData(), a:GetData() ~= grid(8, 4):GetData()",
         "true|true"},
        {"local g = grid(4) g:set(3, 0, 1024) g:set(0, 0, 2048) local c = g:clone(point(-1, 0), 3) "
         "local d = g:clone(point(-9, 0), 3) return c:size(), c:get(0, 0), c:get(1, 0), d:get(0, 0)",
         "3|1024|2048|1024"},
        {"return GetVar('GridStats.CollectCounter'), GetVar('GridStats.MemoryLimit'), GetVar('GridStats.Memory') > 0",
         "64|0|true"},
        {"return gridscale(), grid(), grid(1, 2, 3), GridStatsGet(), IsGrid(5), IsGrid(grid(1))", "1024|nil|nil|nil|false|true"},
    };
    RunCases(cases, std::size(cases));
}

// Sides of 0, below 0, from 65536 up, or not a number still yield an object that IsGrid accepts,
// but any method called on it raises the empty-data error. clone, extend and resize follow the
// same rule for the side they are given.
TEST_F(GridScript, SidesOutsideTheRangeGiveTheEmptyObject)
{
    Run(kRaises);
    const ScriptCase cases[] = {
        {"local g = grid(70000) return IsGrid(g), raises(\"'grid' data is empty\", g.size, g)", "true|true"},
        {"return raises('empty', grid(0).size, grid(0)), raises('empty', grid(-5).size, grid(-5)), "
         "raises('empty', grid('x').size, grid('x')), raises('empty', grid(65536, 1).size, grid(65536, 1))",
         "true|true|true|true"},
        {"local g = grid(4) return raises('empty', g.size, g:clone(point(0, 0), 0)), "
         "raises('empty', g.size, g:extend(20000, 0)), raises('empty', g.size, g:resize(0)), g:resize(2):size()",
         "true|true|true|2"},
    };
    RunCases(cases, std::size(cases));
}

TEST_F(GridScript, ArgumentErrorsRaise)
{
    // Loads the global raises helper, which matches messages as plain substrings.
    Run(kRaises);
    // Messages are compared exactly as the grid code words them. Freeing twice does not raise, and
    // the freed object still passes IsGrid while its methods raise the empty-data error.
    const ScriptCase cases[] = {
        {"return raises(\"'grid' expected\", function() return 2 * grid(2) end)", "true"},
        {"return raises(\"'number' expected\", grid, 'a', {})", "true"},
        {"return raises(\"'table' expected\", grid(2).sett, grid(2), 5)", "true"},
        {"return raises(\"'point' expected\", grid(2).clone, grid(2), 5, 1)", "true"},
        {"local g = grid(2) g:free() local r = raises(\"'grid' data is empty\", g.get, g, 0, 0) g:free() "
         "return r, IsGrid(g)",
         "true|true"},
        {"local g, h = grid(4), grid(5) return raises('given grids with different sizes', g.blur, g, h, 1), "
         "raises('given grids with different sizes', g.normalize, g, h), "
         "raises('given grids with different sizes', g.MaskLevel, g, h, g, 50), "
         "raises('given grids with different sizes', g.MaskLevel, g, g, h, 50), "
         "raises('given grids with different sizes', g.atan, g, h), "
         "raises('given grids with different sizes', g.convolve, g, g, h), "
         "raises('given grids with different sizes', atan2, g, g, h)",
         "true|true|true|true|true|true|true"},
        {"local g, h = grid(4), grid(5) return raises('need at least 2 parameters', max, g), "
         "raises('need more at least 2 parameters', getmaxidx, g), raises('given grids with different sizes', min, g, h), "
         "raises('given grdis with different size', g.getmaxmask, g, g, h)",
         "true|true|true|true"},
    };
    RunCases(cases, std::size(cases));
}

// With the Lua collector stopped, only the grid code can clear weak[1]. The table survives 64
// creations and is gone after the 65th, so a grid creation on that count runs a full collection.
TEST_F(GridScript, CollectionRunsAtThe65thCreation)
{
    const char* script = "collectgarbage('stop') "
                         "local weak = setmetatable({}, {__mode = 'v'}) weak[1] = {} "
                         "for i = 1, 64 do local _ = grid(1) end "
                         "local kept = weak[1] ~= nil local _ = grid(1) return kept, weak[1] == nil";
    // The first run makes grids 1 to 65, and the collection falls on the 65th.
    EXPECT_EQ(Run(script), "true|true");
    // The next one comes 65 creations later.
    EXPECT_EQ(Run(script), "true|true");
    // On the third run, with the memory limit raised to 2147483647, weak[1] survives the 65th
    // creation, so no collection has taken place.
    EXPECT_EQ(Run("SetVar('GridStats.MemoryLimit', 2147483647) " + std::string(script)), "true|false");
}

// GridUseDtmMemory(true) takes effect only when the DTM yield hook reports true. With default
// hooks the flag stays off, and a call with no argument turns it off again.
TEST_F(GridScript, DtmSwitchFollowsTheYield)
{
    Run("GridUseDtmMemory(true)");
    EXPECT_FALSE(ZEK::Grid::s_bUseDtmMemory);
    YOK::DtmHooks hooks;
    hooks.yielded = [] { return true; };
    YOK::SetDtmHooks(hooks);
    Run("GridUseDtmMemory(true)");
    EXPECT_TRUE(ZEK::Grid::s_bUseDtmMemory);
    Run("GridUseDtmMemory()");
    EXPECT_FALSE(ZEK::Grid::s_bUseDtmMemory);
    // Restores the default hooks so later tests do not see the yielding hook.
    YOK::SetDtmHooks(YOK::DtmHooks());
}

// Further traced values: normalize maps the lowest cell to 0 and the highest to 1024. oneminus
// gives 1048576 − 1024 = 1047552. log and exp with base 2048 take 8192 to 3072 and back. AddAngle
// wraps 0 + 194560 by 368640 to -174080 and sends -184320 to 184320. muldiv by 0 gives 2147483647,
// while muldiv_i by 0 leaves the cell alone. invert subtracts from the maximum: 3072 − 1024 =
// 2048.
TEST_F(GridScript, Arithmetic)
{
    // v holds (0, 0) = -512, (1, 0) = 512, (0, 1) = 1536 and (1, 1) = 0, all on the scale of 1024
    // that gridscale() reports.
    Run("v = grid(2, {{-512, 512}, {1536, 0}})");
    Run(kRaises);
    // Products and quotients rescale by 1024: 512 × 2048 / 1024 = 1024, 512 × 1024 / 2048 = 256,
    // and 1536 × 1536 / 1024 = 2304. Adding grids of different sizes gives an empty grid, while
    // add_i with a wrong size returns the same object unchanged. The in-place chain runs 1024 +
    // 512 = 1536, then × 2 = 3072, then + 1024 × 1024 / 1024 = 4096. clamp moves -512 to 0 and
    // 1536 to 1024. band zeroes values outside the range. mask writes 1024 inside and 0 elsewhere,
    // and a cell holding 0 reads 0.
    const ScriptCase cases[] = {
        {"return (v + 512):get(1, 0), (v - 512):get(1, 0), (v * 2048):get(1, 0), (v / 2048):get(1, 0), "
         "(-v):get(0, 0), v:abs():get(0, 0)",
         "1024|0|1024|256|512|512"},
        {"return (v + v):get(0, 1), (v - v):get(0, 1), (v * v):get(0, 1), (v / v):get(0, 1)", "3072|0|2304|1024"},
        {"local e = grid(16) + grid(32) return IsGrid(e), raises(\"'grid' data is empty\", e.size, e)", "true|true"},
        {"local g = grid(16) g:set(0, 0, 1024) local r = g:add_i(grid(32)) return rawequal(r, g), g:get(0, 0)",
         "true|1024"},
        {"local g = grid(2, {{1024}}) g:add_i(512) g:mul_i(2048) g:addmul_i(grid(2, {{1024}}), 1024) "
         "return g:get(0, 0)",
         "4096"},
        {"local c, b, m = v:clamp(0, 1024), v:band(0, 1024), v:mask(0, 1024) "
         "return c:get(0, 0), c:get(1, 0), c:get(0, 1), b:get(0, 0), b:get(1, 0), b:get(0, 1), "
         "m:get(0, 0), m:get(1, 0), m:get(0, 1), m:get(1, 1)",
         "0|512|1024|0|512|0|0|1024|0|0"},
        {"local n = grid(2, {{2048, 6144}, {2048, 6144}}):normalize() return n:get(0, 0), n:get(1, 0), n:get(0, 1)", "0|1024|0"},
        {"return grid(1, {{1024}}):oneminus():get(0, 0), grid(1, {{8192}}):log(2048):get(0, 0), "
         "grid(1, {{3072}}):exp(2048):get(0, 0), grid(1, {{3072}}):power(2048):get(0, 0), "
         "grid(1):log(2048):get(0, 0)",
         "1047552|3072|8192|9216|-30614"},
        {"return grid(1):AddAngle(194560):get(0, 0), grid(1, {{-184320}}):AddAngle(194560):get(0, 0), "
         "grid(1, {{-184320}}):AddAngle(0):get(0, 0), grid(1, {{1024}}):atan():get(0, 0)",
         "-174080|10240|184320|46080"},
        {"local g = grid(1, {{1024}}) local k = g:muldiv(3, 0) g:muldiv_i(3, 0) "
         "return k:get(0, 0), g:get(0, 0), g:muldiv(3072, 2048):get(0, 0)",
         "2147483647|1024|1536"},
        {"local g = grid(2, {{1024, 3072}}) return g:invert():get(0, 0), g:invert_i():get(1, 0)", "2048|0"},
    };
    RunCases(cases, std::size(cases));
}

TEST_F(GridScript, CopiesAndTransforms)
{
    // g holds (y × 4 + x) × 1024, so each cell encodes its own position; for example, (3, 1) holds
    // 7168.
    Run("g = grid(4) for y = 0, 3 do for x = 0, 3 do g:set(x, y, (y * 4 + x) * 1024) end end");
    // offset wraps: offset(1, 0) puts column 3 at column 0, and offset(-9, 0) acts as offset(-1,
    // 0) on 4 columns. extend keeps the old cells at the top-left and fills the 36 − 16 = 20 new
    // ones with its second argument, and a smaller side crops. convolve reads the cell at the
    // target plus the kernel position, wrapping, so one weight at kernel (2, 2) makes c(0, 0) =
    // g(2, 2) = 10240 and c(3, 3) = g(1, 1) = 5120.
    const ScriptCase cases[] = {
        {"local a, b, c = g:offset(1, 0), g:offset(-1, 0), g:offset(-9, 0) "
         "return a:get(0, 1), b:get(3, 1), c:get(3, 1)",
         "7168|4096|4096"},
        {"local e = g:extend(6, 1024) local ones = 0 for y = 0, 5 do for x = 0, 5 do "
         "if (x > 3 or y > 3) and e:get(x, y) == 1024 then ones = ones + 1 end end end "
         "return e:size(), e:get(3, 3), ones, g:extend(2, 0):get(1, 1)",
         "6|15360|20|5120"},
        {"local k = grid(3) k:set(2, 2, 1024) local c = g:convolve(k) "
         "return grid(1, {{2048}}):size(), g:convolve(grid(1, {{2048}})):get(1, 1), c:get(0, 0), c:get(3, 3)",
         "1|10240|10240|5120"},
        {"local d = grid(5) d:set(2, 2, 1024) local r = d:DistanceTransform() "
         "return rawequal(r, d), d:get(2, 2), d:get(2, 1), d:get(1, 1), d:get(3, 1), d:get(4, 0), d:get(0, 4), "
         "d:get(4, 1), d:get(1, 4)",
         "true|0|2048|2896|4096|0|20480|22528|22528"},
        {"local p = grid(20) p:set(10, 10, 1024) local q = p:CalculateProximityPrecise(512, 3) "
         "return q:get(10, 10), q:get(11, 10), q:get(11, 11), q:get(13, 10), q:get(14, 10), q:get(19, 19)",
         "0|1024|1448|3072|4096|4096"},
        {"local r = grid(9) for y = 2, 6 do for x = 2, 6 do r:set(x, y, 1024) end end "
         "local s = r:CalculateProximity(512, 10) return s:get(2, 4), s:get(3, 3), s:get(4, 4), s:get(1, 4)",
         "1024|2048|3072|0"},
        {"local f = grid(64) f:frame_i(1024, 64) return f:resize(16):get(3, 3), f:resize(64):get(3, 3), "
         "f:resizenointerpolation(128):get(127, 0)",
         "1024|0|1024"},
        {"local b = grid(8) b:set(0, 0, 9216) local o = b:blur(0) local i = grid(8) i:set(0, 0, 9216) i:blur_i(1) "
         "return o:get(7, 7), o:get(2, 0), i:get(1, 1), b:blur(grid(8), 1):get(0, 0)",
         "1024|0|1024|9216"},
        {"return g:level(512), g:level(1024), g:level(512, 0, 4096), grid(2):slope():get(0, 0), "
         "grid(4):orientation(1):size(), atan2(grid(2, {{1024}}), grid(2)):get(0, 0), IsGrid(atan2(grid(2), grid(3)))",
         "8175|15360|2044|0|4|92160|true"},
    };
    // More traced values: CalculateProximityPrecise gives 1024 per cell of distance, about 1448 on
    // the diagonal, and stops at 4096 from four cells out. CalculateProximity counts depth inside
    // the filled square, from 1024 on its edge to 3072 at its centre, with 0 outside. A blur of
    // 9216 in one cell spreads 1024 to its wrapped neighbours, (7, 7) included. atan2 of 1024 over
    // 0 gives 92160, and grids of different sizes give an empty grid.
    RunCases(cases, std::size(cases));
}

TEST_F(GridScript, Stamps)
{
    // These calls place point(500, 500) on cell (5, 5), at 100 units per cell. The value falls
    // linearly from 1024 at the inner radius 0 to nothing at the outer radius 300: cell (7, 5)
    // lies 200 away and gets 1024 × 100 / 300 = 341, while cell (8, 5) at 300 gets 0. A circle
    // wholly off the grid returns 1024 and 0. With a stretch of 50 on x, (8, 5) counts as 150 away
    // and gets 512.
    const ScriptCase cases[] = {
        {"local g = grid(10) local lo, hi = g:AddCircle(1024, point(500, 500), 0, 300, 100, 0, 2048) "
         "return g:get(5, 5), lo > 0 and lo < 1024, hi, g:get(7, 5), g:get(8, 5)",
         "1024|true|1024|341|0"},
        {"local g = grid(10) local lo, hi = g:AddCircle(1024, point(-5000, 500), 0, 300, 100, 0, 2048) "
         "return lo, hi",
         "1024|0"},
        // A stretch of 50 % halves the distances right of the centre.
        {"local g = grid(10) g:AddCircle(1024, point(500, 500), 0, 300, 100, 0, 2048, point(50, 0)) "
         "return g:get(8, 5), g:get(2, 5)",
         "512|0"},
        {"local g = grid(10) g:set(5, 5, 100) local lo, hi = g:SetMaxCircle(512, point(500, 500), 100, 100, 0, 400) "
         "return g:get(5, 5), g:get(4, 5), lo, hi",
         "400|400|400|400"},
        {"local g = grid(10, {{}, {}, {}, {}, {}, {0, 0, 0, 0, 0, 2048}}) g:ClampMaxCircle(1024, point(500, 500), 100, 100) "
         "g:SetCircle(3072, point(100, 100), 0, 100) return g:get(5, 5), g:get(1, 1)",
         "1024|3072"},
        {"local g = grid(16) g:AddEllipse(2048, point(8, 8), 0, 4, 2, 0, 1) return g:get(8, 8), g:get(0, 0)",
         "2048|0"},
    };
    // SetMaxCircle leaves the cells at 400 and reports 400 for both results. ClampMaxCircle lowers
    // (5, 5) from 2048 to 1024, and SetCircle writes 3072 at (1, 1).
    RunCases(cases, std::size(cases));

    // Bad calls print to the console instead of raising, return no values and leave the grid
    // untouched. The capture is replaced after each check so the next search sees only its own
    // call's errors.
    EXPECT_EQ(Run("local g = grid(4) return select('#', g:AddEllipse(1, point(1, 1), 0, 4, 2, 0)), g:get(1, 1)"),
              "0|0");
    EXPECT_NE(zektest::g_console.AllErrors().find("Invalid number of arguments - 8 expected, got 7"),
              std::string::npos);
    zektest::g_console = zektest::ConsoleCapture();
    EXPECT_EQ(Run("local g = grid(4) return select('#', g:SetCircle(1024, point(0, 0), 5, 0)), g:get(0, 0)"),
              "0|0");
    // A cell size of 0 is rejected with a message that names the cell size.
    EXPECT_NE(zektest::g_console.AllErrors().find("cell size"), std::string::npos);
    zektest::g_console = zektest::ConsoleCapture();
    EXPECT_EQ(Run("local g = grid(4) return select('#', g:AddCircle('1', point(0, 0), 0, 5, 1, 0, 9))"), "0");
    // A string in place of the value argument is rejected the same way.
    EXPECT_FALSE(zektest::g_console.errors.empty());
}

TEST_F(GridScript, AreaCuts)
{
    // Area ids are multiples of 1024, counting from 1024. On a uniform 16-wide grid with a limit
    // of 8, columns 0 to 6 fall in the first area, columns 7 and 8 in the second, and column 15 in
    // the third. AreaCut on an all-zero grid marks nothing and returns an empty table. A single
    // cell becomes area 1024 centred at (800, 800). Two separate cells give two areas with
    // different ids. A limit of 0 splits a 4-cell line into at least 4 areas, all centred at (800,
    // 800).
    const ScriptCase cases[] = {
        {"local ids, t = (grid(16) + 1024):AreaCutFast(8) "
         "return ids:get(0, 0), ids:get(6, 0), ids:get(7, 0), ids:get(15, 0), ids:get(0, 1), ids:get(8, 1), "
         "t[1].cener, t[1].rotation >= 0 and t[1].rotation < 360",
         "1024|1024|2048|3072|1024|2048|(564, 672)|true"},
        {"local ids, t = grid(8):AreaCut(10) return ids:get(0, 0), #t", "0|0"},
        {"local g = grid(8) g:set(4, 4, 1024) local ids, t = g:AreaCut(10) "
         "return ids:get(4, 4), #t, t[1].cener, t[1].rotation >= 0 and t[1].rotation <= 358",
         "1024|1|(800, 800)|true"},
        {"local g = grid(8) g:set(1, 1, 1024) g:set(6, 6, 1024) local ids, t = g:AreaCut(10) "
         "return #t, ids:get(1, 1) ~= ids:get(6, 6)",
         "2|true"},
        {"local g = grid(8) for x = 2, 5 do g:set(x, 4, 1024) end local ids, t = g:AreaCut(0) "
         "local centred = true for i = 1, #t do centred = centred and tostring(t[i].cener) == '(800, 800)' end "
         "return #t >= 4, centred",
         "true|true"},
    };
    RunCases(cases, std::size(cases));
}

TEST_F(GridScript, RegionsFillsAndBounds)
{
    // A ring of 1 around (3, 3), closed only diagonally at its corners.
    Run("ring = grid(7) for _, p in ipairs({{3, 1}, {2, 2}, {4, 2}, {1, 3}, {5, 3}, {2, 4}, {4, 4}, {3, 5}}) do "
        "ring:set(p[1], p[2], 1024) end");
    Run(kRaises);
    // ContiniousMask spreads only through side neighbours, so from (3, 3) it stays inside the
    // ring: (3, 2) is set and (0, 0) is not. ContiniousMask8dir passes the diagonal gaps and
    // reaches (0, 0). A start outside the grid returns nothing. floodfill returns a new grid with
    // the fill value on the region and 0 elsewhere, and leaves the source as it was. A start
    // outside the grid returns the source values. With (0, 0) = -2147483648, the fill from (1, 0)
    // covers the other zero cells but not that one.
    const ScriptCase cases[] = {
        {"local m = ring:ContiniousMask(3, 3) local n = ring:ContiniousMask8dir(3, 3) "
         "return m:get(3, 3), m:get(3, 2), m:get(0, 0), n:get(0, 0), select('#', ring:ContiniousMask(-1, 0)), "
         "select('#', ring:ContiniousMask(7, 0))",
         "1024|1024|0|1024|0|0"},
        {"local f = ring:floodfill(point(3, 3), 2048) return f:get(3, 3), f:get(3, 2), f:get(0, 0), ring:get(3, 3), "
         "ring:floodfill(point(-1, 9), 5):get(3, 1)",
         "2048|2048|0|0|1024"},
        {"local g = grid(2) g:SetData({-2147483648, 0, 0, 0}) local f = g:floodfill(point(1, 0), 1024) "
         "return f:get(1, 1), f:get(0, 0)",
         "1024|0"},
        {"local g = grid(4) g:frame_i(1024, 1) local n = 0 for y = 0, 3 do for x = 0, 3 do "
         "n = n + g:get(x, y) / 1024 end end return n, g:get(1, 1), rawequal(g:frame_i(0, 0), g)",
         "12|0|true"},
        {"local g = grid(10) g:set(5, 5, 1024) local o = g:outline(512) "
         "return o:get(5, 4), o:get(4, 5), o:get(6, 5), o:get(5, 6), o:get(5, 5), o:get(4, 4)",
         "1024|1024|1024|1024|0|0"},
        {"local g = grid(10) g:set(2, 7, 1024) g:set(9, 1, 1024) return g:GetBounds(0)",
         "0|(2, 7)|(9, 1)|(9, 1)|(2, 7)"},
        {"local g = grid(10) g:set(2, 7, 1024) g:set(9, 1, 1024) return g:GetBounds(0, 0), grid(3):GetBounds(0, 0)",
         "(2, 1)-(9, 7)|(2147483647, 2147483647)-(-2147483648, -2147483648)"},
        {"local g = grid(3) return g:minmax()", "0|0|(2, 2)|(2, 2)"},
        {"local g = grid(3) g:set(1, 2, 99) return g:GetGlobalMaximumPt(), grid(3):GetGlobalMaximumPt()",
         "(1, 2)|(0, 0)"},
        {"local a, b = grid(2), grid(2) b:set(1, 1, 5) return getmaxidx(a, b):get(0, 0), getmaxidx(a, b):get(1, 1), "
         "max(a, b):get(1, 1), min(a, b):get(1, 1), a:getmaxmask(b):get(1, 1), a:getmaxmask():get(1, 1)",
         "1024|2048|5|0|0|1024"},
        {"local g = grid(8) g:set(1, 1, 1024) g:set(2, 1, 1024) g:set(6, 6, 1024) return g:GetMidPt(512), "
         "grid(4):GetMidPt(0)",
         "(2, 1)|(-1, -1)"},
        {"local g = grid(8) g:set(5, 3, 1024) return g:GetClosestSL(point(0, 3), point(1, 0), 512), "
         "g:GetClosestSL(point(0, 0), point(-1, 0), 512)",
         "(5, 3)|(-1, -1)"},
        {"local g = grid(10) for i = 0, 9 do for j = 0, 9 do g:set(i, j, (i * 10 + j) * 1024) end end "
         "local m = grid(10) + 1024 local h = g:MaskLevel(grid(10), m, 50) "
         "return h > 45 * 1024 and h < 55 * 1024, grid(4):normalize():MaskLevel(grid(4), grid(4) + 1024, 50)",
         "true|0"},
    };
    // More traced values: frame_i(1024, 1) on a 4 × 4 grid sets the 12 border cells and leaves the
    // centre. outline marks the four side neighbours of a set cell, but not the cell itself or its
    // diagonals. GetBounds with two arguments on an all-zero grid returns the extreme rectangle
    // from 2147483647 down to -2147483648. getmaxidx gives 1024 where the first grid wins, ties
    // included, and 2048 where the second is larger. GetMidPt and GetClosestSL return (-1, -1)
    // when they find nothing.
    RunCases(cases, std::size(cases));
}

// write stores an 18-byte header and 4 bytes per cell, so a 3 × 3 grid takes 18 + 9 × 4 = 54
// bytes. Rows are stored bottom-up, so grid row 0 starts at 18 + 2 × 12 = 42.
TEST_F(GridScript, ImagesMapValuesToColours)
{
    EXPECT_EQ(Run("return grid(3, {{-512, 512, 2048}}):write('w.tga')"), "");
    const std::string w = Contents("w.tga");
    ASSERT_EQ(w.size(), 18u + 36u);
    // The top grid row is the last row of the file.
    EXPECT_EQ(w.substr(42, 12), std::string("\xFF\x00\x00\xFF\x7F\x7F\x7F\xFF\x00\x00\xFF\xFF", 12));
    EXPECT_EQ(Run("return grid(2, {{0, 307}, {1536, 110899}}):writecolor('c.tga')"), "");
    const std::string c = Contents("c.tga");
    ASSERT_EQ(c.size(), 18u + 16u);
    EXPECT_EQ(c.substr(18, 8), std::string("\x00\xFF\xFF\xFF\x00\x00\xFF\xFF", 8)); // yellow, red (row 1)
    EXPECT_EQ(c.substr(26, 8), std::string("\xFF\xFF\xFF\xFF\x00\x00\xFF\xFF", 8)); // white, red (row 0)
    // A write into a directory that does not exist returns nil and an error string instead of
    // raising.
    EXPECT_EQ(Run("local ok, e = grid(2):write('missing/dir/x.tga') return ok, type(e)"), "nil|string");
}

// Fixture with a world whose terrain has 513 × 513 vertices. The grids read from and written to it
// have side 512, one less.
class GridTerrain : public zektest::WorldScriptTest
{
  protected:
    void SetUp() override
    {
        WorldScriptTest::SetUp();
        ZEK::LoadLuaVars(L);
        ZEK::lua_RegisterGridType(L);
        lua_settop(L, 0);
        realm->terrain = std::make_unique<ZEK::Terrain>();
        terrain = realm->terrain.get();
        terrain->Reset(513, 513);
    }
    ZEK::Terrain* terrain = nullptr;
};

TEST_F(GridTerrain, ReadsTheMaps)
{
    // The height map is indexed by y × 513 + x and the type map by y × 512 + x, so these lines set
    // the height at (2, 3) and the type at (1, 4).
    terrain->GetHeightMap()[3 * 513 + 2] = 1000;
    terrain->GetTypeMap()[4 * 512 + 1] = 6;
    terrain->GetWaterMap()[0] = 500; // water above the ground near the origin only
    terrain->GetWaterMap()[1] = 500;
    terrain->GetWaterMap()[129] = 500;
    terrain->GetWaterMap()[130] = 500;
    // A height of 1000 reads back as 102400000, and the type 6 reads back unchanged. In the water
    // grids, cells near the origin read 1048576 and cells far from it read 0. The side is 512 by
    // default or the value passed.
    EXPECT_EQ(Run("local h, t = GetHeightGrid(), GetTerrainGrid() return h:size(), h:get(2, 3), t:size(), t:get(1, 4)"),
              "512|102400000|512|6");
    EXPECT_EQ(Run("local w = GetWaterMaskGrid() local v = GetWaterMaskGrid(256) "
                  "return w:size(), w:get(0, 0), w:get(100, 100), v:size(), v:get(1, 1), v:get(5, 5), "
                  "GetOceanWaterMaskGrid():size()"),
              "512|1048576|0|256|1048576|0|512");
}

TEST_F(GridTerrain, PassGrid)
{
    // A radius of 0 gives a 1-cell grid and a radius of 100 gives 3 cells. A call missing its
    // third argument returns false and logs the argument count.
    EXPECT_EQ(Run("local a, b = GetPassGrid(point(1000, 1000), 0, 0), GetPassGrid(point(1000, 1000), 100, 0) "
                  "return a:size(), b:size(), GetPassGrid(point(0, 0), 100, 0):get(0, 0)"),
              "1|3|0");
    EXPECT_EQ(Run("return GetPassGrid(point(0, 0), 100)"), "false");
    EXPECT_NE(zektest::g_console.AllErrors().find("Invalid number of arguments - 3 expected, got 2"),
              std::string::npos);
}

TEST_F(GridTerrain, WritesReachBothMapsAndTheDirtyBoxes)
{
    // (0, 0) holds 1024 and every other cell 512. SetHeight(1000) writes 512 × 1000 / 1024 = 500
    // into both height maps. SetTerrainType(3, 600) writes type 3 where the value passes 600. The
    // second call adds 4 to the current types and writes where the value passes 900, giving 7 at
    // (0, 0). Cells at 512 pass neither threshold and stay 0.
    EXPECT_EQ(Run("local g = grid(512) + 512 g:SetHeight(1000) g:set(0, 0, 1024) g:SetTerrainType(3, 600) "
                  "local types = GetTerrainGrid() + 4 g:SetTerrainType(types, 900)"),
              "");
    EXPECT_EQ(terrain->GetHeightMap()[511 * 513 + 511], 500);
    EXPECT_EQ(terrain->GetVisibleHeightMap()[5], 500);
    EXPECT_EQ(terrain->GetHeightMap()[512], 0); // the last vertex column stays
    EXPECT_EQ(terrain->GetTypeMap()[0], 7);
    EXPECT_EQ(terrain->GetVisibleTypeMap()[0], 7);
    EXPECT_EQ(terrain->GetTypeMap()[1], 0);
    // The dirty boxes for height and type are read separately and end at different x.
    YOK::Box box;
    terrain->GetInvBoxHeight(box);
    EXPECT_EQ(box.max.x, 102399);
    terrain->GetInvBoxType(box);
    EXPECT_EQ(box.max.x, 102400);

    Run(kRaises);
    EXPECT_EQ(Run("return raises('given grids with different sizes', grid(4).SetTerrainType, grid(4), grid(8), 0)"),
              "true");
    // A grid of side 128 marks ocean near (800, 1600) from its cell (1, 2), while the origin stays
    // dry. A grid of side 512 is rejected with the size message.
    EXPECT_EQ(Run("local o = grid(128) o:set(1, 2, 1024) o:SetOceanWater() grid(512):SetOceanWater()"), "");
    EXPECT_TRUE(terrain->GetOceanWaterPoint(800 + 10, 1600 + 10));
    EXPECT_FALSE(terrain->GetOceanWaterPoint(0, 0));
    EXPECT_NE(zektest::g_console.AllErrors().find("Grid size doesn't match terrain size"), std::string::npos);
}

} // namespace luaGridTests
