// Table library.
#include "LibFixture.h"

namespace vmtest
{
namespace
{

using TableLibTest = LibTest;

TEST_F(TableLibTest, Concat)
{
    static const ScriptCase cases[] = {
        {"return table.concat({1, 2, 3}, ', ')", "1, 2, 3"},
        {"return table.concat({'a', 'b', 'c'})", "abc"},
        {"return table.concat({}, 'x')", ""},
        {"return table.concat({1, 2, 3, 4}, '-', 2, 3)", "2-3"},
        {"return table.concat({1, 2}, '-', 3)", ""},
        {"return table.concat({1, true, 3})",
         "error: test:1: bad argument #1 to 'concat' (table contains non-strings)"},
        {"return table.concat({1, 2}, '-', 1, 3)",
         "error: test:1: bad argument #1 to 'concat' (table contains non-strings)"},
        {"return table.concat('x')",
         "error: test:1: bad argument #1 to 'concat' (table expected, got string)"},
    };
    RunCases(cases);
}

TEST_F(TableLibTest, InsertAndRemove)
{
    static const ScriptCase cases[] = {
        {"local t = {'a', 'b'} table.insert(t, 1, 'v') return t[1], t[2], t[3], #t", "v|a|b|3"},
        {"local t = {'a', 'b'} table.insert(t, 'c') return table.concat(t)", "abc"},
        {"local t = {'a'} table.insert(t, 10, 'v') return t[1], t[2], t[10]", "a|nil|v"},
        {"local t = {'a', 'b'} table.insert(t, 3, 'c') return table.concat(t)", "abc"},
        {"table.insert({})", "error: test:1: wrong number of arguments to 'insert'"},
        {"table.insert({}, 1, 2, 3)", "error: test:1: wrong number of arguments to 'insert'"},
        {"return table.remove({})", ""},
        {"return select('#', table.remove({}, 5))", "0"},
        {"return table.remove({'a', 'b', 'c'})", "c"},
        {"local t = {'a', 'b', 'c'} return table.remove(t, 1), table.concat(t), #t", "a|bc|2"},
        {"local t = {'a', 'b', 'c'} return table.remove(t, 5), table.concat(t), #t", "nil|ab|2"},
        {"local t = {'a', 'b', 'c'} return table.remove(t, 0), t[0], t[1], t[2], t[3]", "nil|a|b|c|nil"},
    };
    RunCases(cases);
}

TEST_F(TableLibTest, OlderFunctions)
{
    static const ScriptCase cases[] = {
        {"return table.maxn({[1] = 'x', [7] = 'y', z = 'w'}), table.maxn({}), table.maxn({[-3] = 1})",
         "7|0|0"},
        {"return table.getn({1, 2, 3})", "3"},
        {"table.setn({}, 3)", "error: test:1: 'setn' is obsolete"},
        {"table.setn(1, 3)", "error: test:1: bad argument #1 to 'setn' (table expected, got number)"},
        {"local s = 0 table.foreachi({5, 6, 7}, function(i, v) s = s + i * v end) return s", "38"},
        {"return table.foreachi({5, 6, 7}, function(i, v) if v == 6 then return i end end)", "2"},
        {"local n = 0 table.foreach({a = 1, b = 2}, function(k, v) n = n + v end) return n", "3"},
        {"return table.foreach({a = 1}, function(k, v) return k .. v end)", "a1"},
        {"table.foreach({}, 1)",
         "error: test:1: bad argument #2 to 'foreach' (function expected, got number)"},
    };
    RunCases(cases);
}

TEST_F(TableLibTest, Sort)
{
    static const ScriptCase cases[] = {
        {"local t = {5, 2, 8, 1, 9, 3} table.sort(t) return table.concat(t, ',')", "1,2,3,5,8,9"},
        {"local t = {5, 2, 8, 1, 9, 3} table.sort(t, function(a, b) return a > b end) return table.concat(t, "
         "',')",
         "9,8,5,3,2,1"},
        {"local t = {'pear', 'apple', 'fig'} table.sort(t) return table.concat(t, ',')", "apple,fig,pear"},
        {"local t = {} table.sort(t) t = {1} table.sort(t) return t[1]", "1"},
        {"local t = {2, 1} table.sort(t, nil) return t[1], t[2]", "1|2"},
        {"local t = {3, 3, 1, 3, 1} table.sort(t) return table.concat(t, ',')", "1,1,3,3,3"},
        {"table.sort({1, 'x'})", "error: attempt to compare string with number"},
        {"table.sort({1, 2}, 3)", "error: test:1: bad argument #2 to 'sort' (function expected, got number)"},
    };
    RunCases(cases);
}

TEST_F(TableLibTest, SortLargeArraysAndMetamethods)
{
    // A small congruential generator starting from 7 fills 1000 values below 32768, and every
    // neighbouring pair is then checked for order.
    EXPECT_EQ(Run("local t = {} local x = 7\n"
                  "for i = 1, 1000 do x = (x * 1103 + 12345) % 32768 t[i] = x end\n"
                  "table.sort(t)\n"
                  "for i = 2, #t do if t[i - 1] > t[i] then return 'unsorted at ' .. i end end\n"
                  "return #t"),
              "1000");
    // Without a comparator, sort uses __lt. Because 7 and 20 share no factor, (i * 7) % 20 for i =
    // 1..20 gives each of 0..19 exactly once, so the sorted result is 0 to 19.
    EXPECT_EQ(Run("local mt = {__lt = function(a, b) return a.v < b.v end}\n"
                  "local t = {} for i = 1, 20 do t[i] = setmetatable({v = (i * 7) % 20}, mt) end\n"
                  "table.sort(t) local out = {} for i = 1, 20 do out[i] = t[i].v end\n"
                  "return table.concat(out, ',')"),
              "0,1,2,3,4,5,6,7,8,9,10,11,12,13,14,15,16,17,18,19");
}

TEST_F(TableLibTest, BadComparatorRaisesAndKeepsEveryElement)
{
    // A comparator that always answers true would walk off the range; it must raise instead.
    EXPECT_EQ(Run("local t = {} for i = 1, 50 do t[i] = i end\n"
                  "local ok, msg = pcall(table.sort, t, function() return true end)\n"
                  "local seen, n = {}, 0 for k, v in pairs(t) do seen[v] = true n = n + 1 end\n"
                  "for i = 1, 50 do if not seen[i] then return 'lost ' .. i end end\n"
                  "return ok, msg, n"),
              "false|invalid order function for sorting|50");
    // The comparator only ever sees array elements.
    EXPECT_EQ(Run("local t = {} for i = 1, 50 do t[i] = i end\n"
                  "pcall(table.sort, t, function(a, b) assert(a ~= nil and b ~= nil) return true end)\n"
                  "local ok, msg = pcall(table.sort, t, function(a, b)\n"
                  "  if a == nil or b == nil then error('nil seen') end return true end)\n"
                  "return msg"),
              "invalid order function for sorting");
}

TEST_F(TableLibTest, ComparatorErrorsPropagate)
{
    // An error inside the comparator passes through sort unchanged, still carrying the script line
    // it came from.
    EXPECT_EQ(Run("return pcall(table.sort, {3, 2, 1}, function(a, b) error('cmp') end)"),
              "false|test:1: cmp");
}

} // namespace
} // namespace vmtest
