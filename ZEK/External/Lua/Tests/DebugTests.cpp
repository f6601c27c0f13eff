// Debug interface: stack levels, function information, locals, hooks and code verification.
#include <vector>

#include "ScriptFixture.h"
#include "ldebug.h"
#include "lopcodes.h"

namespace vmtest
{
namespace
{

class DebugTest : public ScriptTest
{
};

// Describes every level of the stack as "what:name:namewhat:line".
int DescribeStack(lua_State* L)
{
    // Level 0 is this C function itself, and lua_getstack returns 0 once past the outermost level.
    // A null name is shown as "-".
    std::string text;
    lua_Debug ar;
    for (int level = 0; lua_getstack(L, level, &ar); level++)
    {
        EXPECT_EQ(lua_getinfo(L, "Snl", &ar), 1);
        text += std::string(ar.what) + ":" + (ar.name ? ar.name : "-") + ":" + ar.namewhat + ":" +
                std::to_string(ar.currentline) + ":" + ar.short_src + " ";
    }
    lua_pushstring(L, text.c_str());
    return 1;
}

TEST_F(DebugTest, StackLevelsAndNames)
{
    lua_register(L, "describe", DescribeStack);
    // inner is reached as an upvalue of m, m as a field of t, and the main chunk has no name and
    // an empty namewhat.
    EXPECT_EQ(Run("local function inner() return (describe()) end\n"
                  "local t = {m = function() return (inner()) end}\n"
                  "return (t.m())"),
              "C:describe:global:-1:[C] Lua:inner:upvalue:1:test Lua:m:field:2:test main:-::3:test ");
}

// Level 2 of the caller of this function: an unknown option is still reported for a lost tail call.
int TailLevelWithUnknownOption(lua_State* L)
{
    lua_Debug ar;
    // Level 0 is this function and level 1 is g. Level 2 is the slot of f, whose frame g's tail
    // call replaced.
    EXPECT_EQ(lua_getstack(L, -1, &ar), 0) << "a negative level is no level, not a lost tail call";
    EXPECT_EQ(lua_getstack(L, 2, &ar), 1);
    // The unknown 'z' makes lua_getinfo return 0, yet 'S' is still answered and what reads "tail".
    int status = lua_getinfo(L, "Sz", &ar);
    lua_pushfstring(L, "%s %d", ar.what, status);
    return 1;
}

TEST_F(DebugTest, LostTailCallsAppearAsTailLevels)
{
    lua_register(L, "taillevel", TailLevelWithUnknownOption);
    EXPECT_EQ(Run("local function g() return (taillevel()) end\n"
                  "local function f() return g() end\n"
                  "return (f())"),
              "tail 0");

    lua_register(L, "describe", DescribeStack);
    // g has no name because a tail call reached it. The tail level has an empty, non-null name and
    // namewhat, line -1, and the source "(tail call)".
    EXPECT_EQ(Run("local function g() return (describe()) end\n"
                  "local function f() return g() end\n"
                  "return (f())"),
              "C:describe:global:-1:[C] Lua:-::1:test tail:::-1:(tail call) main:-::3:test ");
}

TEST_F(DebugTest, GetInfoOfAFunctionOnTheStack)
{
    const std::string chunk = "local x = 1\nlocal function f()\n  return x\nend\nreturn f";
    // The "@" prefix marks a file name, so short_src is "file.lua" without it.
    ASSERT_EQ(luaL_loadbuffer(L, chunk.data(), chunk.size(), "@file.lua"), 0);
    lua_call(L, 0, 1);
    lua_Debug ar;
    // '>' takes the function from the top of the stack and pops it, so a copy is pushed to keep f
    // for the calls below.
    lua_pushvalue(L, -1);
    EXPECT_EQ(lua_getinfo(L, ">SuL", &ar), 1);
    EXPECT_STREQ(ar.what, "Lua");
    EXPECT_STREQ(ar.short_src, "file.lua");
    EXPECT_EQ(ar.linedefined, 2);
    EXPECT_EQ(ar.lastlinedefined, 4);
    // The single upvalue is the local x of the chunk.
    EXPECT_EQ(ar.nups, 1);
    // 'L' pushes a table of active lines.
    ASSERT_TRUE(lua_istable(L, -1));
    lua_rawgeti(L, -1, 3);
    EXPECT_TRUE(lua_toboolean(L, -1)) << "line 3 carries code";
    // Removes the boolean and the lines table, leaving f on top.
    lua_pop(L, 2);
    // lua_getupvalue pushes the upvalue's value and returns its name.
    EXPECT_STREQ(lua_getupvalue(L, -1, 1), "x");
    EXPECT_EQ(lua_tonumber(L, -1), 1);
    lua_pop(L, 1);
    // An unknown option is reported while the others are still answered.
    lua_pushvalue(L, -1);
    EXPECT_EQ(lua_getinfo(L, ">Sz", &ar), 0);
    EXPECT_EQ(ar.linedefined, 2);
    lua_pushcfunction(L, DescribeStack);
    EXPECT_EQ(lua_getinfo(L, ">S", &ar), 1);
    EXPECT_STREQ(ar.what, "C");
    EXPECT_STREQ(ar.source, "=[C]");
    lua_settop(L, 0);
}

int ListLocals(lua_State* L)
{
    // Level 1 is the Lua caller; level 0 is this function.
    lua_Debug ar;
    std::string text;
    EXPECT_EQ(lua_getstack(L, 1, &ar), 1);
    const char* name;
    for (int n = 1; (name = lua_getlocal(L, &ar, n)) != nullptr; n++)
    {
        // lua_getlocal pushes each value, so it is popped after use to keep the stack flat.
        text += std::string(name) + "=" + ValueText(L, -1) + " ";
        lua_pop(L, 1);
    }
    // Change the first local of the caller.
    lua_pushnumber(L, 99);
    // lua_setlocal pops the 99 just pushed and assigns it to local 1 of the caller.
    EXPECT_STREQ(lua_setlocal(L, &ar, 1), "a");
    lua_pushstring(L, text.c_str());
    return 1;
}

TEST_F(DebugTest, LocalsOfAnActivation)
{
    lua_register(L, "locals", ListLocals);
    // The block local hidden is out of scope at the call and is not listed. a reads 99 after the
    // call.
    EXPECT_EQ(Run("local a, b = 1, 'two' do local hidden = 3 end local s = locals() return s, a"),
              "a=1 b=two  99");
}

// Target of LineHook, which has no other way to reach test data. It is set before the hook is
// installed.
std::vector<int>* lines;

void LineHook(lua_State*, lua_Debug* ar)
{
    if (ar->event == LUA_HOOKLINE)
        lines->push_back(ar->currentline);
}

TEST_F(DebugTest, LineHookReportsNewLinesAndBackwardJumps)
{
    std::vector<int> seen;
    lines = &seen;
    lua_sethook(L, LineHook, LUA_MASKLINE, 0);
    EXPECT_EQ(lua_gethookmask(L), LUA_MASKLINE);
    EXPECT_EQ(Run("local n = 0\nfor i = 1, 2 do\n  n = n + i\nend\nreturn n"), "3");
    lua_sethook(L, nullptr, 0, 0);
    EXPECT_EQ(seen, (std::vector<int>{1, 2, 3, 2, 3, 2, 5}));
    EXPECT_EQ(lua_gethook(L), nullptr);
}

std::string* events;

void CallHook(lua_State* L, lua_Debug* ar)
{
    // Indexed by ar->event, so the order must match the event numbers LUA_HOOKCALL to
    // LUA_HOOKTAILRET.
    static const char* const names[] = {"call", "return", "line", "count", "tailreturn"};
    std::string text = names[ar->event];
    // Only call events query 'S', which adds the kind of function being entered.
    if (ar->event == LUA_HOOKCALL && lua_getinfo(L, "S", ar))
        text += std::string("(") + ar->what + ")";
    *events += text + " ";
}

TEST_F(DebugTest, CallAndReturnHooksIncludeLostTailCalls)
{
    std::string seen;
    events = &seen;
    ASSERT_EQ(luaL_loadstring(L, "local function g() return 1 end local function f() return g() end f()"), 0);
    lua_sethook(L, CallHook, LUA_MASKCALL | LUA_MASKRET, 0);
    ASSERT_EQ(lua_pcall(L, 0, 0, 0), 0);
    lua_sethook(L, nullptr, 0, 0);
    // The calls are to the chunk, to f and to g. g's return is reported once, plus a tailreturn
    // for the f frame that the tail call replaced, and then the chunk's return.
    EXPECT_EQ(seen, "call(main) call(Lua) call(Lua) return tailreturn return ");
}

void StopHook(lua_State* L, lua_Debug*)
{
    // Raises a Lua error from inside the hook, which unwinds the running script.
    luaL_error(L, "too many instructions");
}

TEST_F(DebugTest, CountHookCanStopAnEndlessLoop)
{
    lua_sethook(L, StopHook, LUA_MASKCOUNT, 1000);
    EXPECT_EQ(lua_gethookcount(L), 1000);
    // Step 0 with the limit at or below the start never ends by itself.
    EXPECT_EQ(Run("for i = 1, 1, 0 do end"), "error: too many instructions");
    lua_sethook(L, nullptr, 0, 0);
}

int g_countHooks = 0;

void CountingHook(lua_State*, lua_Debug* ar)
{
    if (ar->event == LUA_HOOKCOUNT)
        g_countHooks++;
}

// A count of 0 or below disables count events, even when another mask bit is set.
TEST_F(DebugTest, CountHookFiresEveryCountInstructionsAndNeverForACountOfZero)
{
    const std::string loop = "local n = 0 for i = 1, 100 do n = n + i end return n";
    struct
    {
        int mask;
        int count;
        bool fires;
    } cases[] = {
        {LUA_MASKCOUNT, 10, true},
        {LUA_MASKCOUNT, 0, false},
        {LUA_MASKCOUNT, -5, false},
        {LUA_MASKCOUNT | LUA_MASKLINE, 0, false},
    };
    for (const auto& c : cases)
    {
        g_countHooks = 0;
        lua_sethook(L, CountingHook, c.mask, c.count);
        EXPECT_EQ(Run(loop), "5050");
        lua_sethook(L, nullptr, 0, 0);
        if (c.fires)
            EXPECT_GT(g_countHooks, 10) << c.count;
        else
            EXPECT_EQ(g_countHooks, 0) << c.count;
    }
}

void YieldHook(lua_State* L, lua_Debug* ar)
{
    // Yields the coroutine between instructions, and resuming continues from that point.
    if (ar->event == LUA_HOOKCOUNT)
        lua_yield(L, 0);
}

TEST_F(DebugTest, CountHookCanYieldAndTheScriptContinues)
{
    // The new thread stays on L's stack until it is popped at the end.
    lua_State* co = lua_newthread(L);
    lua_sethook(co, YieldHook, LUA_MASKCOUNT, 50);
    ASSERT_EQ(luaL_loadstring(co, "local n = 0 for i = 1, 100 do n = n + i end return n"), 0);
    int yields = 0;
    int status;
    // Each resume returns LUA_YIELD until the script finishes; then status is 0 and the result is
    // on co's stack.
    while ((status = lua_resume(co, 0)) == LUA_YIELD)
        yields++;
    EXPECT_EQ(status, 0);
    EXPECT_GT(yields, 3);
    EXPECT_EQ(lua_tonumber(co, -1), 5050);
    lua_pop(L, 1);
}

int g_disarmCalls = 0;

void DisarmingHook(lua_State* L, lua_Debug*)
{
    // Removes itself on the third call, so the count stays at 3.
    if (++g_disarmCalls == 3)
        lua_sethook(L, nullptr, 0, 0);
}

TEST_F(DebugTest, HooksChangedWhileAScriptRunsApplyFromTheNextInstruction)
{
    // Armed by a host function mid-script: the endless loop after it makes no further call.
    lua_register(L, "arm",
                 [](lua_State* L)
                 {
                     lua_sethook(L, StopHook, LUA_MASKCOUNT, 100);
                     return 0;
                 });
    // The hook is set inside arm(), and the endless loop after it makes no call, so the new hook
    // has to take effect within the running function.
    EXPECT_EQ(Run("arm() for i = 1, 1, 0 do end"), "error: too many instructions");
    lua_sethook(L, nullptr, 0, 0);

    // A hook that removes itself is not called again.
    g_disarmCalls = 0;
    lua_sethook(L, DisarmingHook, LUA_MASKCOUNT, 1);
    EXPECT_EQ(Run("local n = 0 for i = 1, 100 do n = n + i end return n"), "5050");
    EXPECT_EQ(g_disarmCalls, 3);

    // A new thread starts with its creator's hook.
    lua_sethook(L, StopHook, LUA_MASKCOUNT, 100);
    // co is created while L's hook is set, so it keeps that hook after L's is cleared, and its
    // endless loop fails with LUA_ERRRUN.
    lua_State* co = lua_newthread(L);
    lua_sethook(L, nullptr, 0, 0);
    ASSERT_EQ(luaL_loadstring(co, "for i = 1, 1, 0 do end"), 0);
    EXPECT_EQ(lua_resume(co, 0), LUA_ERRRUN);
    lua_pop(L, 1);
}

TEST_F(DebugTest, VerificationRejectsBrokenCode)
{
    CompileResult r = Compile("local a = 1 if a then a = 2 end return a");
    ASSERT_EQ(r.status, 0);
    Proto* p = r.proto;
    // The unmodified prototype passes.
    EXPECT_EQ(luaG_checkcode(p), 1);

    Instruction last = p->code[p->sizecode - 1];
    // Each patch is undone before the next one, so each check tests only one fault.
    p->code[p->sizecode - 1] = CREATE_ABC(OP_MOVE, 0, 0, 0);
    EXPECT_EQ(luaG_checkcode(p), 0) << "last instruction is not RETURN";
    p->code[p->sizecode - 1] = last;

    Instruction first = p->code[0];
    p->code[0] = CREATE_ABx(OP_JMP, 0, 0);
    // An offset of 1000 sends the jump far past the end of the code.
    SETARG_sBx(p->code[0], 1000);
    EXPECT_EQ(luaG_checkcode(p), 0) << "jump out of the code";
    p->code[0] = CREATE_ABC(OP_MOVE, 0, p->maxstacksize, 0);
    EXPECT_EQ(luaG_checkcode(p), 0) << "register beyond the frame";
    // The main chunk has no upvalues, so index 3 is out of range.
    p->code[0] = CREATE_ABC(OP_GETUPVAL, 0, 3, 0);
    EXPECT_EQ(luaG_checkcode(p), 0) << "upvalue beyond the closure";
    p->code[0] = first;
    // Putting back the first instruction makes the prototype valid again.
    EXPECT_EQ(luaG_checkcode(p), 1);
}

} // namespace
} // namespace vmtest
