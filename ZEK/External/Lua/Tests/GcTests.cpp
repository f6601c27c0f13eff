// The collector: reclaiming garbage, weak tables, finalizers, stack shrinking and bounded memory.
#include <string>

#include "ScriptFixture.h"
#include "lgc.h"

namespace vmtest
{
namespace
{

// Lets a script force a full cycle; because it is an ordinary C function, pcall(collect) catches
// errors that finalizers raise during the cycle.
int Collect(lua_State* L)
{
    lua_gc(L, LUA_GCCOLLECT, 0);
    return 0;
}

// udata(tag [, metatable [, size]]): a full userdata holding the number tag.
int NewUdata(lua_State* L)
{
    lua_Number tag = luaL_checknumber(L, 1);
    // A size below sizeof(lua_Number) is raised to it, so the tag always fits; udata(9, gcmt,
    // 100000) allocates 100000 bytes and stores the tag in the first lua_Number.
    size_t size = static_cast<size_t>(luaL_optinteger(L, 3, sizeof(lua_Number)));
    auto* block =
        static_cast<lua_Number*>(lua_newuserdata(L, size < sizeof(lua_Number) ? sizeof(lua_Number) : size));
    *block = tag;
    // Any non-table second argument, nil included, leaves the userdata without a metatable, so
    // udata(4) has no finalizer.
    if (lua_istable(L, 2))
    {
        lua_pushvalue(L, 2);
        lua_setmetatable(L, -2);
    }
    return 1;
}

int UdataTag(lua_State* L)
{
    luaL_checktype(L, 1, LUA_TUSERDATA);
    lua_pushnumber(L, *static_cast<lua_Number*>(lua_touserdata(L, 1)));
    return 1;
}

// Bytes in use, in kilobytes, as the allocator counts them.
int MemoryKb(lua_State* L)
{
    // The upvalue is a light userdata pointing at the fixture's allocator, put there by SetUp, so
    // the figure covers every allocation the state makes.
    auto* alloc = static_cast<CountingAllocator*>(lua_touserdata(L, lua_upvalueindex(1)));
    lua_pushnumber(L, static_cast<lua_Number>(alloc->live / 1024));
    return 1;
}

// Walks every entry with lua_next instead of using #, so hash keys and holes count too; popping
// the value leaves the key on the stack for the next lua_next call.
int Count(lua_State* L)
{
    luaL_checktype(L, 1, LUA_TTABLE);
    int n = 0;
    lua_pushnil(L);
    while (lua_next(L, 1))
    {
        n++;
        lua_pop(L, 1);
    }
    lua_pushnumber(L, n);
    return 1;
}

class GcTest : public ScriptTest
{
  protected:
    void SetUp() override
    {
        ScriptTest::SetUp();
        lua_register(L, "collect", Collect);
        lua_register(L, "udata", NewUdata);
        lua_register(L, "tag", UdataTag);
        lua_register(L, "count", Count);
        lua_pushlightuserdata(L, &alloc);
        // Binding &alloc as upvalue 1 is what MemoryKb reads back.
        lua_pushcclosure(L, MemoryKb, 1);
        lua_setglobal(L, "mem");
        // Finalizers print their tag.
        ASSERT_EQ(Run("gcmt = {__gc = function(u) print(tag(u)) end}"), "");
    }
};

// Worked counts: the five stores are a table key, a string key, the kept key, a fresh table value
// and the kept value; mode k loses the table key (4 left), v loses the table value (4), kv loses
// both (3), and with no mode all 5 stay.
TEST_F(GcTest, WeakTablesLoseUnreachableEntriesOnly)
{
    struct Case
    {
        const char* mode;
        const char* expected; // entries left of: table key, string key, kept key, table value, kept value
    } cases[] = {
        {"k", "4"},
        {"v", "4"},
        {"kv", "3"},
        {"", "5"},
    };
    for (const Case& c : cases)
    {
        std::string script = std::string("local w = setmetatable({}, {__mode = '") + c.mode +
                             "'})\n"
                             "keep = {}\n"
                             "w[{}] = 1; w['str'] = 2; w[keep] = 3; w[4] = {}; w[5] = keep\n"
                             "collect()\n"
                             "return count(w)";
        EXPECT_EQ(Run(script), c.expected) << "mode " << c.mode;
    }
    // A string value in a weak-value table stays: strings are values, not objects.
    EXPECT_EQ(Run("local w = setmetatable({}, {__mode = 'v'}); w[1] = 'a' .. 'b'; collect(); return w[1]"),
              "ab");
}

TEST_F(GcTest, UnreachableCyclesAndClosuresAreFreed)
{
    lua_gc(L, LUA_GCCOLLECT, 0);
    // The baseline is taken right after a full collection, so only the script's objects lie above
    // it.
    size_t base = alloc.live;
    ASSERT_EQ(Run("local a = {}\n"
                  "for i = 1, 2000 do\n"
                  "  local t = {n = i}; t.self = t; t.f = function() return t end\n"
                  "  a[i] = t\n"
                  "end\n"
                  "co = cocreate(function() local x = a; coyield() end)\n"
                  "coresume(co)\n"
                  "a = nil; co = nil"),
              "");
    // 2000 tables, each with its own closure plus the suspended coroutine, must have grown memory
    // by more than 100000 bytes before being dropped, or the later drop would prove nothing.
    EXPECT_GT(alloc.live, base + 100000);
    lua_gc(L, LUA_GCCOLLECT, 0);
    lua_gc(L, LUA_GCCOLLECT, 0);
    EXPECT_LE(alloc.live, base + 1024); // at most the string table and buffers grown meanwhile
}

TEST_F(GcTest, ReachableValuesSurviveCollections)
{
    // Live through globals, the registry, a suspended coroutine's stack and an open upvalue.
    lua_newtable(L);
    lua_pushstring(L, "in registry");
    lua_setfield(L, -2, "v");
    // luaL_ref pops the table, so the registry slot ref is its only reference during the
    // collections below.
    int ref = luaL_ref(L, LUA_REGISTRYINDEX);
    ASSERT_EQ(Run("g = {1, 2, {3}}\n"
                  "co = cocreate(function() local s = {'on stack'}; coyield(); return s[1] end)\n"
                  "coresume(co)\n"
                  "local t = {'upvalue'}\n"
                  "getter = function() return t[1] end"),
              "");
    lua_gc(L, LUA_GCCOLLECT, 0);
    lua_gc(L, LUA_GCCOLLECT, 0);
    // Resuming co runs it to its return, giving s[1] from the stack the collector had to scan
    // while the coroutine was suspended.
    EXPECT_EQ(Run("local ok, v = coresume(co); return g[3][1], v, getter()"), "3 on stack upvalue");
    // A dead coroutine's open upvalue outlives the coroutine's stack.
    EXPECT_EQ(Run("local co = cocreate(function() local x = {'kept'}; held = function() return x[1] end; "
                  "coyield() end)\n"
                  "coresume(co); co = nil; collect(); collect(); return held()"),
              "kept");
    lua_rawgeti(L, LUA_REGISTRYINDEX, ref);
    lua_getfield(L, -1, "v");
    EXPECT_STREQ(lua_tostring(L, -1), "in registry");
    lua_pop(L, 2);
}

TEST_F(GcTest, FinalizersOfOneCycleRunNewestFirst)
{
    // udata(4) has no metatable and prints nothing; 1, 2 and 3 are finalized in reverse order of
    // creation.
    EXPECT_EQ(Run("udata(1, gcmt); udata(2, gcmt); udata(3, gcmt); udata(4); collect()"), "");
    EXPECT_EQ(printed, "3\n2\n1\n");
}

TEST_F(GcTest, ResurrectedUserdataStaysValidAndIsFinalizedOnce)
{
    // The finalizer stores u in the global saved, making it reachable again after it was queued.
    ASSERT_EQ(Run("udata(7, {__gc = function(u) saved = u; print('gc', tag(u)) end})\n"
                  "collect(); collect()"),
              "");
    EXPECT_EQ(Run("collect(); return tag(saved)"), "7");
    EXPECT_EQ(Run("saved = nil; collect(); collect(); return 'done'"), "done");
    // Five collections ran in all, yet there is a single line: the finalizer ran once and not
    // again after saved was cleared.
    EXPECT_EQ(printed, "gc\t7\n");
}

TEST_F(GcTest, FinalizerRunsOnFirstCollectionAndMemoryIsFreedOnTheSecond)
{
    lua_gc(L, LUA_GCCOLLECT, 0);
    size_t base = alloc.live;
    ASSERT_EQ(Run("udata(9, gcmt, 100000)"), "");
    // The first cycle only runs the finalizer; the 100000-byte block stays allocated until a later
    // cycle finds it unreachable again.
    lua_gc(L, LUA_GCCOLLECT, 0);
    EXPECT_EQ(printed, "9\n");
    EXPECT_GT(alloc.live, base + 100000);
    lua_gc(L, LUA_GCCOLLECT, 0);
    EXPECT_LT(alloc.live, base + 1024);
}

TEST_F(GcTest, FinalizerErrorPropagatesAndIsNotRepeated)
{
    // pcall around collect turns the finalizer's error into false plus its message.
    EXPECT_EQ(Run("udata(1, {__gc = function() error('from gc') end}); return pcall(collect)"),
              "false from gc");
    // A second collection raises nothing, so the failing finalizer is not run again.
    EXPECT_EQ(Run("collect(); return 'ok'"), "ok");
}

TEST_F(GcTest, FinalizerErrorRestoresHooksAndThreshold)
{
    ASSERT_EQ(Run("udata(1, {__gc = function() error('from gc') end})"), "");
    // With collection stopped the threshold stays put between calls, so the value after the error
    // can be compared with it directly.
    lua_gc(L, LUA_GCSTOP, 0);
    lu_mem stopped = G(L)->GCthreshold;
    lua_pushcfunction(L, Collect);
    // Collect is called from the host instead of from a script, so the error status reaches the C
    // caller.
    ASSERT_EQ(lua_pcall(L, 0, 0, 0), LUA_ERRRUN);
    EXPECT_STREQ(lua_tostring(L, -1), "from gc");
    lua_pop(L, 1);
    EXPECT_EQ(G(L)->GCthreshold, stopped) << "the raised threshold of the finalizer call is undone";
    // Hooks are switched off while a finalizer runs; after the error they must be allowed again.
    EXPECT_EQ(L->allowhook, 1);
    lua_gc(L, LUA_GCRESTART, 0);
}

TEST_F(GcTest, WeakEntriesOfFinalizedUserdata)
{
    // Queued for finalization: gone as a weak value at once, kept as a weak key until freed.
    EXPECT_EQ(Run("wk = setmetatable({}, {__mode = 'k'}); wv = setmetatable({}, {__mode = 'v'})\n"
                  "local u = udata(5, gcmt); wk[u] = 1; wv[1] = u; u = nil\n"
                  "collect()\n"
                  "return count(wk), count(wv)"),
              "1 0");
    // Only once the finalizer has run does the next cycle free u, and the weak key goes with it.
    EXPECT_EQ(Run("collect(); return count(wk)"), "0");
    EXPECT_EQ(printed, "5\n");
}

TEST_F(GcTest, ClosingRunsEveryFinalizerEvenAfterAnError)
{
    ASSERT_EQ(Run("keep = udata(1, gcmt)\n"
                  "udata(2, {__gc = function() error('boom') end})\n"
                  "udata(3, gcmt)"),
              "");
    // Closing runs the finalizers of unreachable and still reachable userdata alike (keep holds
    // tag 1), newest first, and the error from tag 2 does not stop tag 1 from printing.
    lua_close(L);
    // The state is gone after lua_close and must not be used again.
    L = nullptr;
    EXPECT_EQ(printed, "3\n1\n");
}

TEST_F(GcTest, DeepRecursionStackShrinksAfterwards)
{
    ASSERT_EQ(Run("local function r(n) if n > 0 then return 1 + r(n - 1) end return 0 end\n"
                  "return r(3000)"),
              "3000");
    // r is not a tail call (1 + r(n - 1)), so 3000 nested frames force the value stack and the
    // CallInfo array to grow.
    int grown = L->stacksize;
    int grownCi = L->size_ci;
    EXPECT_GT(grown, 3000);
    for (int i = 0; i < 8; i++)
        lua_gc(L, LUA_GCCOLLECT, 0);
    // After the recursion returns, repeated full collections must shrink the stack back to at most
    // 300 slots and the CallInfo array below its grown size.
    EXPECT_LE(L->stacksize, 300);
    EXPECT_LT(L->size_ci, grownCi);
}

TEST_F(GcTest, AllocationLoopKeepsMemoryBounded)
{
    // Kept without a collector, the loop's tables and strings would take about 9 MB.
    for (int pause : {100, 200})
    {
        // Both pauses must keep the peak, sampled every 100 iterations, below 512 KB.
        lua_gc(L, LUA_GCSETPAUSE, pause);
        EXPECT_EQ(Run("local peak = 0\n"
                      "for i = 1, 40000 do\n"
                      "  local t = {i, i + 1, s = 'x' .. i}\n"
                      "  if i % 100 == 0 then local m = mem(); if m > peak then peak = m end end\n"
                      "end\n"
                      "return peak < 512"),
                  "true")
            << "pause " << pause;
    }
}

TEST_F(GcTest, IncrementalCyclesKeepDataIntactUnderMutation)
{
    // A tiny pause and step multiplier interleave many cycles with the stores below, so the barriers
    // (tables, upvalues, metatables) must keep everything reachable alive.
    lua_gc(L, LUA_GCSETPAUSE, 50);
    lua_gc(L, LUA_GCSETSTEPMUL, 101);
    // Worked sum: v runs 1..20000 and box[1] repeats the same counter values, so each half is
    // 200010000 and the total is 400020000; hold[k] was last written by the i in 19904..20000 with
    // i % 97 == k.
    EXPECT_EQ(Run("local list = nil\n"
                  "local hold = {}\n"
                  "local counter = 0\n"
                  "local function bump() counter = counter + 1; return {counter} end\n"
                  "for i = 1, 20000 do\n"
                  "  list = {next = list, v = i, box = bump()}\n"
                  "  hold[i % 97] = setmetatable({}, {__index = {val = i}})\n"
                  "end\n"
                  "local sum, n = 0, 0\n"
                  "while list do sum = sum + list.v + list.box[1]; n = n + 1; list = list.next end\n"
                  "local ok = true\n"
                  "for i = 0, 96 do if hold[i].val % 97 ~= i then ok = false end end\n"
                  "return n, sum, ok"),
              "20000 400020000 true");
}

TEST_F(GcTest, StepApiFinishesCycles)
{
    int finished = 0;
    // lua_gc with LUA_GCSTEP returns 1 only when the step ends a cycle; the cap of 10000 steps
    // keeps the loop finite if it never does.
    for (int i = 0; i < 10000 && !finished; i++)
        finished = lua_gc(L, LUA_GCSTEP, 0);
    EXPECT_EQ(finished, 1);
    EXPECT_EQ(G(L)->gcstate, GCSpause);
    // A finished cycle sets the next threshold at or above the live estimate, so the following
    // cycle waits for new allocation.
    EXPECT_GE(G(L)->GCthreshold, G(L)->estimate);
}

} // namespace
} // namespace vmtest
