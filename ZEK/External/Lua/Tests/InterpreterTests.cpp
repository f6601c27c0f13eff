// Interpreter: integer arithmetic at the 32-bit edges, loops, concatenation, comparison and metamethods.
#include <climits>

#include "ScriptFixture.h"
#include "lfunc.h"
#include "lopcodes.h"

namespace vmtest
{
namespace
{

class InterpreterTest : public ScriptTest
{
};

// One binary operation on 32-bit values and the exact text Run must return for it.
struct ArithCase
{
    lua_Number a;
    const char* op;
    lua_Number b;
    const char* expected;
};

TEST_F(InterpreterTest, ArithmeticWrapsAndTruncatesAtTheEdges)
{
    // Expected rules: +, - and * wrap modulo 2^32 (65536 * 65536 gives 0); / truncates toward
    // zero; % takes the sign of the dividend (7 % -3 = 1, -7 % 3 = -1); ^ saturates at the int32
    // limits (2^31 gives 2147483647, (-2)^33 gives -2147483648), 2^-1 gives 0 and 0^-1 gives
    // INT32_MAX; INT32_MIN / -1 and % -1 give INT32_MIN and 0.
    const ArithCase cases[] = {
        {INT32_MAX, "+", 1, "-2147483648"},
        {INT32_MIN, "-", 1, "2147483647"},
        {65536, "*", 65536, "0"},
        {INT32_MIN, "*", -1, "-2147483648"},
        {7, "/", 2, "3"},
        {-7, "/", 2, "-3"},
        {7, "/", -2, "-3"},
        {INT32_MIN, "/", -1, "-2147483648"},
        {INT32_MIN, "/", 1, "-2147483648"},
        {7, "%", -3, "1"},
        {-7, "%", 3, "-1"},
        {5, "%", -1, "0"},
        {INT32_MIN, "%", -1, "0"},
        {INT32_MIN, "%", INT32_MAX, "-1"},
        {2, "^", 10, "1024"},
        {2, "^", 31, "2147483647"},
        {2, "^", -1, "0"},
        {-2, "^", 3, "-8"},
        {-2, "^", 33, "-2147483648"},
        {0, "^", -1, "2147483647"},
    };
    for (const ArithCase& c : cases)
    {
        // The operands arrive as chunk arguments, so the operation runs on registers at run time
        // and is not folded by the compiler.
        std::string src = std::string("local a, b = ... return a ") + c.op + " b";
        EXPECT_EQ(Run(src, {c.a, c.b}), c.expected) << c.a << " " << c.op << " " << c.b;
    }
    // Negating INT32_MIN wraps back to itself.
    EXPECT_EQ(Run("local a = ... return -a", {INT32_MIN}), "-2147483648");
    // Constant operands go through the same rules.
    EXPECT_EQ(Run("return 2147483647 + 1, 7 % -3, -7 / 2"), "-2147483648 1 -3");
    // INT32_MIN is spelled -2147483647 - 1 because its magnitude is one more than INT32_MAX.
    EXPECT_EQ(Run("return (-2147483647 - 1) / -1, (-2147483647 - 1) % -1"), "-2147483648 0");
}

// Operations with a number constant on the right run in forms of their own: they must agree with the register
// forms for every operand, coercions, metamethods and errors included.
TEST_F(InterpreterTest, NumberConstantOperandsAgreeWithRegisterOperands)
{
    // 11 operators, 6 constants and 7 left operands give 462 pairs, each run twice.
    const char* const ops[] = {"+", "-", "*", "/", "%", "==", "~=", "<", "<=", ">", ">="};
    const char* const constants[] = {"0", "1", "-1", "3", "-7", "2147483647"};
    const char* const lefts[] = {"7", "-7", "-2147483647 - 1", "'10'", "'x'", "nil", "setmetatable({}, mt)"};
    // mt defines only __add, __div and __lt, so the metatable left operand reaches the metamethods
    // for those and raises errors for the other arithmetic, which must read the same in both
    // forms.
    const std::string prelude =
        "local mt = {__add = function() return 'add' end, __div = function() return 'div' end, "
        "__lt = function() return true end} ";
    for (const char* op : ops)
        for (const char* k : constants)
            for (const char* left : lefts)
            {
                // The right operand appears as a literal here and as the local b below; everything
                // else in the two sources is the same.
                std::string withConstant = prelude + "local a = " + left + " return a " + op + " " + k;
                std::string withRegister =
                    prelude + "local a, b = " + left + ", " + k + " return a " + op + " b";
                // The whole result text is compared, error messages with their positions included.
                EXPECT_EQ(Run(withConstant), Run(withRegister)) << withConstant;
            }
}

TEST_F(InterpreterTest, DivisionByZeroIsARuntimeErrorWithPosition)
{
    EXPECT_EQ(Run("local a, b = ...\nreturn a / b", {1, 0}), "error: test:2: Division by zero");
    EXPECT_EQ(Run("local a, b = ... return a % b", {1, 0}), "error: test:1: Division by zero");
    EXPECT_EQ(Run("return 1 / 0"), "error: test:1: Division by zero");
    // The test comes after string coercion.
    EXPECT_EQ(Run("local a, b = '6', '0' return a / b"), "error: test:1: Division by zero");
    // With a metamethod involved, no test is made.
    EXPECT_EQ(Run("local t = setmetatable({}, {__div = function(a, b) return 'div' end}) return t / 0"),
              "div");
}

TEST_F(InterpreterTest, StringsCoerceOnlyByTheNumberRule)
{
    // Whitespace and a hex prefix are accepted (' 0x10 ' * 2 gives 32), while '1.5' is not a
    // number under this rule and raises.
    EXPECT_EQ(Run("local s = '10' return s + 5, ' 0x10 ' * 2"), "15 32");
    EXPECT_EQ(Run("local s = '1.5' return s + 1"),
              "error: test:1: attempt to perform arithmetic on local 's' (a string value)");
    EXPECT_EQ(Run("local t = {} return 1 + t"),
              "error: test:1: attempt to perform arithmetic on local 't' (a table value)");
}

TEST_F(InterpreterTest, NumericForLoops)
{
    EXPECT_EQ(Run("local n = 0 for i = 1, 3 do n = n + i end return n"), "6");
    EXPECT_EQ(Run("local n = 0 for i = 3, 1 do n = n + 1 end return n"), "0");
    // 10, 6 and 2 run; the next value, -2, is below the limit of 1.
    EXPECT_EQ(Run("local s = '' for i = 10, 1, -4 do s = s .. i .. ',' end return s"), "10,6,2,");
    // Strings convert; bad operands are reported in order.
    EXPECT_EQ(Run("local n = 0 for i = '1', '0x3' do n = n + 1 end return n"), "3");
    // The initial value, the limit and the step are checked in that order, each with its own
    // message.
    EXPECT_EQ(Run("for i = {}, 1 do end"), "error: test:1: 'for' initial value must be a number");
    EXPECT_EQ(Run("for i = 1, nil do end"), "error: test:1: 'for' limit must be a number");
    EXPECT_EQ(Run("for i = 1, 2, 'x' do end"), "error: test:1: 'for' step must be a number");
    // The control variable is a copy: assigning to it does not change the iteration.
    EXPECT_EQ(Run("local n = 0 for i = 1, 3 do i = 10 n = n + 1 end return n"), "3");
}

TEST_F(InterpreterTest, NumericForStopsAtTheEndOfTheIntegerRange)
{
    // The loop must stop after i reaches INT32_MAX (8 passes) instead of wrapping i to INT32_MIN
    // and going on.
    EXPECT_EQ(
        Run("local n, last = 0 for i = 2147483640, 2147483647 do n = n + 1 last = i end return n, last"),
        "8 2147483647");
    // Counting down from INT32_MIN + 3 to INT32_MIN runs 4 times and stops without wrapping below
    // the bottom.
    EXPECT_EQ(Run("local lo = ... local n = 0 for i = lo + 3, lo, -1 do n = n + 1 end return n", {INT32_MIN}),
              "4");
    // A single pass, although INT32_MAX + 1000 lies outside the range.
    EXPECT_EQ(Run("local n = 0 for i = 2147483647, 2147483647, 1000 do n = n + 1 end return n"), "1");
    // A start at the bottom of the range works (the step is not subtracted beforehand).
    EXPECT_EQ(Run("local lo = ... local n = 0 for i = lo, lo + 2 do n = n + 1 end return n", {INT32_MIN}),
              "3");
}

TEST_F(InterpreterTest, GenericForCallsTheIterator)
{
    // Trace: iter(3, 0) gives 1, 0; iter(3, 1) gives 2, 10; iter(3, 2) gives 3, 20; iter(3, 3)
    // returns nothing and ends the loop.
    EXPECT_EQ(Run(R"(
        local function iter(limit, i) if i < limit then return i + 1, i * 10 end end
        local s = ''
        for i, v in iter, 3, 0 do s = s .. i .. '=' .. v .. ' ' end
        return s)"),
              "1=0 2=10 3=20 ");
}

TEST_F(InterpreterTest, ConcatenationJoinsRunsAndConvertsNumbers)
{
    EXPECT_EQ(Run("return 1 .. 2"), "12");
    // An empty string in the run adds nothing, and -5 turns into its text with the sign.
    EXPECT_EQ(Run("local a, b, c = 'x', -5, '' return a .. b .. c .. 'y' .. 7"), "x-5y7");
    EXPECT_EQ(Run("local a = ... return a .. ''", {INT32_MIN}), "-2147483648");
    // A number beside a table with "__concat" reaches the metamethod unchanged.
    EXPECT_EQ(Run(R"(
        local t = setmetatable({}, {__concat = function(a, b) return type(a) .. '+' .. type(b) end})
        return 1 .. t, t .. 'x', 'a' .. 'b' .. t)"),
              "number+table table+string astring+table");
    EXPECT_EQ(Run("local t = {} return 'a' .. t"),
              "error: test:1: attempt to concatenate local 't' (a table value)");
    // With no named local involved, the message names only the type.
    EXPECT_EQ(Run("return 'a' .. {} .. 'b'"), "error: test:1: attempt to concatenate a table value");
}

TEST_F(InterpreterTest, NumbersJoinAsTheirDecimalTextAtEveryWidth)
{
    // Values sit at every change in digit count and at both int32 limits, where number-to-text
    // conversion is easiest to get wrong.
    for (lua_Number n : {0, 7, -7, 9, 10, 99, 100, 999, 1000, 9999, 10000, 99999, 100000, 12345678, 999999999,
                         1000000000, -1000000000, INT32_MAX, INT32_MIN, INT32_MIN + 1})
    {
        const std::string text = std::to_string(n);
        // Concatenation on either side, tostring and joining with '' must all give the same
        // decimal text as std::to_string.
        EXPECT_EQ(Run("local n = ... return '<' .. n .. '>' .. n, tostring(n), n .. ''", {n}),
                  "<" + text + ">" + text + " " + text + " " + text);
    }
    // The joined text is the same string as the literal.
    EXPECT_EQ(Run("local i = ... local s = 'item' .. i .. ':' .. (i * 2) return s == 'item21:42', #s", {21}),
              "true 9");
}

TEST_F(InterpreterTest, Comparisons)
{
    EXPECT_EQ(Run("local a, b = ... return a < b, a <= b, a > b, a == b", {INT32_MIN, INT32_MAX}),
              "true true false false");
    // 'a' < 'a\0' and 'a\0b' < 'a\0c' show that bytes after an embedded zero still take part in
    // the order.
    EXPECT_EQ(Run("return 'a' < 'b', 'ab' < 'a', 'a' < 'a\\0', 'a\\0b' < 'a\\0c', 'x' <= 'x'"),
              "true false true true true");
    // == converts nothing: 1 ~= '1', two fresh tables are different, and nil is not false.
    EXPECT_EQ(Run("return 1 == '1', {} == {}, nil == false"), "false false false");
    EXPECT_EQ(Run("return 1 < 'x'"), "error: test:1: attempt to compare number with string");
    EXPECT_EQ(Run("return {} < {}"), "error: test:1: attempt to compare two table values");
    // Each message names both operand types, or says two when they match.
    EXPECT_EQ(Run("return 'x' < cocreate(print)"), "error: test:1: attempt to compare string with thread");
}

TEST_F(InterpreterTest, EveryMetamethodEventIsDispatched)
{
    const char* script = R"(
        local log = ''
        local function rec(name) return function(...) log = log .. name .. ' ' return name end end
        local mt = {}
        for _, e in ipairs_list do mt['__' .. e] = rec(e) end
        local a = setmetatable({}, mt)
        local b = setmetatable({}, mt)
        local r = {}
        r[#r+1] = a + 1; r[#r+1] = 1 - a; r[#r+1] = a * a; r[#r+1] = a / 2; r[#r+1] = a % 2
        r[#r+1] = a ^ 2; r[#r+1] = -a; r[#r+1] = a .. 'x'
        r[#r+1] = tostring(a == b); r[#r+1] = tostring(a < b); r[#r+1] = tostring(a <= b)
        r[#r+1] = a.missing; a.newkey = 1; r[#r+1] = a(1)
        return log)";
    // 11 is the length of "ipairs_list"; the replacement turns it into the three generic-for
    // values: an iterator function, the event array and the start index 0.
    std::string src = script;
    // No table library here: the event list is spelled out as an iterator over an array.
    src.replace(src.find("ipairs_list"), 11,
                "function(s, i) i = i + 1 local v = s[i] if v then return i, v end end, "
                "{'add','sub','mul','div','mod','pow','unm','concat','eq','lt','le','index',"
                "'newindex','call'}, 0");
    EXPECT_EQ(Run(src), "add sub mul div mod pow unm concat eq lt le index newindex call ");
}

TEST_F(InterpreterTest, LengthMetamethodAppliesToNonTables)
{
    // Tables and strings have a built-in length; other types go through the per-type metatable.
    lua_pushboolean(L, 1);
    // The new table becomes the metatable shared by every boolean, with a __len that returns 42.
    lua_newtable(L);
    ASSERT_EQ(luaL_loadstring(L, "return 42"), 0);
    lua_setfield(L, -2, "__len");
    lua_setmetatable(L, -2);
    lua_pop(L, 1);
    // For a table the built-in length wins: #setmetatable({1}, {__len = print}) is 1 and print is
    // never called.
    EXPECT_EQ(Run("local b = true return #b, #setmetatable({1}, {__len = print})"), "42 1");
}

TEST_F(InterpreterTest, EqualityMetamethodNeedsTheSameFunctionOnBoth)
{
    // a and c have different __eq functions, so a == c is false without calling either; a ~= b is
    // the negation of a true __eq.
    EXPECT_EQ(Run(R"(
        local f = function() return 1 end
        local a = setmetatable({}, {__eq = f})
        local b = setmetatable({}, {__eq = f})
        local c = setmetatable({}, {__eq = function() return true end})
        return a == b, a == c, a ~= b)"),
              "true false false");
}

TEST_F(InterpreterTest, LessEqualFallsBackToNotLessThan)
{
    // With no __le, x <= y is computed as not (y < x) through __lt.
    EXPECT_EQ(Run(R"(
        local mt = {__lt = function(a, b) return a.v < b.v end}
        local x = setmetatable({v = 1}, mt)
        local y = setmetatable({v = 2}, mt)
        return x <= y, y <= x, x < y)"),
              "true false true");
}

TEST_F(InterpreterTest, IndexChains)
{
    // rawk is an unset global, so nil; w.k = 5 goes into store because w's __newindex is a table.
    EXPECT_EQ(Run(R"(
        local base = {greet = 'hi'}
        local mid = setmetatable({}, {__index = base})
        local top = setmetatable({}, {__index = mid})
        local store = {}
        local w = setmetatable({}, {__newindex = store})
        w.k = 5
        return top.greet, rawk, store.k)"),
              "hi nil 5");
    // A chain of 100 "__index" tables is a loop.
    EXPECT_EQ(Run(R"(
        local t = {}
        local first = t
        for i = 1, 100 do local n = {} setmetatable(t, {__index = n}) t = n end
        return first.x)"),
              "error: test:5: loop in gettable");
    EXPECT_EQ(Run(R"(
        local t = {}
        setmetatable(t, {__newindex = t, __index = t})
        local u = setmetatable({}, {__newindex = u})
        local loop = setmetatable({}, {})
        getmetatable(loop).__newindex = loop
        loop.x = 1)"),
              "error: test:7: loop in settable");
}

TEST_F(InterpreterTest, AssigningToAnEmptySlotConsultsNewindexAndTheMetamethodCache)
{
    // Holes and the free end of the array part: filled raw without __newindex, through it with one.
    EXPECT_EQ(Run(R"(
        local t = {1, 2, 3}
        t[2] = nil
        t[2] = 'two' t[4] = 'four'
        local log = {}
        local u = setmetatable({1, 2, 3}, {__newindex = function(_, k, v) log[#log + 1] = k .. '=' .. v end})
        u[2] = nil
        u[2] = 'x' u[3] = 'y'
        return t[2], t[4], u[2], u[3], log[1], log[2])"),
              "two four nil y 2=x nil");
    // A metatable seen without "__index" while the key's emptied slot is still there, then given one.
    EXPECT_EQ(Run(R"(
        local mt = {__index = {}}
        mt.__index = nil
        local o = setmetatable({}, mt)
        local before = o.x
        mt.__index = {x = 'found'}
        return before, o.x)"),
              "nil found");
}

TEST_F(InterpreterTest, ClassLookupsFollowTheClassAsItChanges)
{
    // Trace: in pass 1 o:name() gives 'class' and o.other falls through Class to Base's function
    // ('base:other'); in pass 2 the own field gives 'own' and Class now has other = 'late'; at the
    // end o.name misses and the function __index gives 'fn:name'.
    EXPECT_EQ(Run(R"(
        local Base = setmetatable({}, {__index = function(_, k) return 'base:' .. k end})
        local Class = setmetatable({}, {__index = Base})
        Class.__index = Class
        function Class:name() return 'class' end
        local o = setmetatable({}, Class)
        local r = {}
        for i = 1, 2 do
            r[#r + 1] = o:name()          -- found in the class
            r[#r + 1] = o.other            -- missed by the class, found further up the chain
            if i == 1 then
                o.name = function() return 'own' end   -- the object's own field shadows the class
                Class.other = 'late'                     -- the class gains the field after a miss
            end
        end
        o.name = nil
        Class.__index = function(_, k) return 'fn:' .. k end   -- "__index" stops being a table
        r[#r + 1] = o.name
        return r[1], r[2], r[3], r[4], r[5])"),
              "class base:other own late fn:name");
}

TEST_F(InterpreterTest, ScriptCallsGrowTheStackAndPassArguments)
{
    // Deep enough to move the stack several times while frames are being set up.
    EXPECT_EQ(Run(R"(
        local function depth(n, acc) if n == 0 then return acc end local r = depth(n - 1, acc + 1) return r end
        local function va(...) local a, b = ... return #{...}, a, b end
        local function few(a, b, c) return a, b, c end
        local n, a, b = va(1, nil, 3)
        local x, y, z = few(1)
        local function many() return 1, 2, 3 end
        local p, q, r, s = many()
        local one = many()
        return depth(5000, 0), n, a, b, x, y, z, #{many()}, p, q, r, s, one, few(1, 2, 3, 4))"),
              "5000 3 1 nil 1 nil nil 3 1 2 3 nil 1 1 2 3");
}

TEST_F(InterpreterTest, ClosuresShareUpvalues)
{
    // Each loop pass gets its own i, so fs[1] and fs[3] return 1 and 3, while inc and get share
    // one n, which ends at 2.
    EXPECT_EQ(Run(R"(
        local function counter()
            local n = 0
            return function() n = n + 1 return n end, function() return n end
        end
        local inc, get = counter()
        inc() inc()
        local fs = {}
        for i = 1, 3 do fs[i] = function() return i end end
        return get(), fs[1](), fs[3]())"),
              "2 1 3");
}

TEST_F(InterpreterTest, VarargsAndTableConstructors)
{
    // With only a given, b is nil, t is empty and ... expands to nothing, so three values come
    // back.
    EXPECT_EQ(Run(R"(
        local function f(a, b, ...) local t = {...} return a, b, #t, ... end
        return f(1))"),
              "1 nil 0");
    // select_n is a global looked up when f runs, so defining it after f is enough.
    EXPECT_EQ(Run(R"(
        local function f(...) return select_n(...) end
        function select_n(...) local t = {...} return #t end
        return f(1, 2, 3))"),
              "3");
    // 120 items need more than one SETLIST store; t[1], t[51] and t[120] sample the start, the
    // middle and the end.
    std::string big = "local t = {";
    for (int i = 1; i <= 120; i++)
        big += std::to_string(i) + ",";
    big += "} return #t, t[1], t[51], t[120]";
    EXPECT_EQ(Run(big), "120 1 51 120");
}

TEST_F(InterpreterTest, TailCallsDoNotGrowTheStack)
{
    // 100000 tail calls finish; as ordinary calls they would each keep a frame.
    EXPECT_EQ(Run(R"(
        local function loop(n, acc) if n == 0 then return acc end return loop(n - 1, acc + 1) end
        return loop(100000, 0))"),
              "100000");
}

TEST_F(InterpreterTest, LengthOfValues)
{
    EXPECT_EQ(Run("local s = 'abc' return #s, #{1, 2}"), "3 2");
    EXPECT_EQ(Run("local n = 5 return #n"),
              "error: test:1: attempt to get length of local 'n' (a number value)");
}

// Code from a forged binary chunk can reach instructions with operands compiled code never gives them; the
// interpreter refuses them with an error instead of touching memory through the wrong type.
TEST_F(InterpreterTest, ForgedOperandsRaiseInsteadOfCorruptingMemory)
{
    struct Case
    {
        const char* source;
        OpCode from;
        const char* expected;
    };
    const Case cases[] = {
        // NEWTABLE becomes LOADNIL: SETLIST then targets nil.
        {"local t = {1, 2, 3}", OP_NEWTABLE, "list constructor target must be a table"},
        // FORPREP becomes a jump straight to FORLOOP, and the initial value is nil.
        {"for i = 1, 2 do end", OP_FORPREP, "'for' loop state must be numbers"},
    };
    for (const Case& c : cases)
    {
        // The chunk is loaded but not run yet, so its code can be patched first.
        ASSERT_EQ(luaL_loadbuffer(L, c.source, strlen(c.source), "=test"), 0) << c.source;
        // The loaded main function is at the top of the stack, and its prototype holds the code
        // array patched below.
        Proto* p = clvalue(L->top - 1)->l.p;
        bool patched = false;
        for (int k = 0; k < p->sizecode; k++)
        {
            Instruction& ins = p->code[k];
            if (GET_OPCODE(ins) != c.from)
                continue;
            if (c.from == OP_NEWTABLE)
                ins = CREATE_ABC(OP_LOADNIL, GETARG_A(ins), GETARG_A(ins), 0);
            else
            {
                // Keeping sBx, the jump goes where FORPREP would have jumped, straight to FORLOOP,
                // skipping the preparation that checks the loop values.
                SET_OPCODE(ins, OP_JMP);
                // The LOADK that set the initial value into register A becomes LOADNIL, so FORLOOP
                // meets a nil in its state.
                for (int j = 0; j < k; j++)
                    if (GET_OPCODE(p->code[j]) == OP_LOADK && GETARG_A(p->code[j]) == GETARG_A(ins))
                        p->code[j] = CREATE_ABC(OP_LOADNIL, GETARG_A(ins), GETARG_A(ins), 0);
            }
            patched = true;
        }
        // Fails if the compiler emitted no instruction with the opcode, which would leave the case
        // testing nothing.
        ASSERT_TRUE(patched) << c.source;
        ASSERT_NE(lua_pcall(L, 0, 0, 0), 0) << c.source;
        // Only part of the message is matched, since the full text also carries the chunk name and
        // line.
        EXPECT_NE(std::string(lua_tostring(L, -1)).find(c.expected), std::string::npos)
            << lua_tostring(L, -1);
        lua_pop(L, 1);
    }
}

} // namespace
} // namespace vmtest
