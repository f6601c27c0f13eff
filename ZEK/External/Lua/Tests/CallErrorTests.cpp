// Calls, errors and coroutines: error texts with names and positions, protected calls, stack limits.
#include <string.h>

#include "ScriptFixture.h"
#include "lstate.h"

namespace vmtest
{
namespace
{

class CallErrorTest : public ScriptTest
{
};

// Run returns "error: " plus the message. The word before the name tells where the value came
// from: global, local, field, method or upvalue. A value that came from a call result has no name,
// so its message has none. A computed key such as t[1] shows as field '?'. The position counts
// newlines, so "\n\nreturn 1 + nil" fails at test:3.
TEST_F(CallErrorTest, TypeErrorsNameTheVariable)
{
    const struct
    {
        const char* source;
        const char* message;
    } cases[] = {
        {"foo()", "test:1: attempt to call global 'foo' (a nil value)"},
        {"local x; x()", "test:1: attempt to call local 'x' (a nil value)"},
        {"local x; return x.y", "test:1: attempt to index local 'x' (a nil value)"},
        {"return undefinedtable.y", "test:1: attempt to index global 'undefinedtable' (a nil value)"},
        {"local t = {} t.a.b = 1", "test:1: attempt to index field 'a' (a nil value)"},
        {"local t = {} t.m()", "test:1: attempt to call field 'm' (a nil value)"},
        {"local t = {} t:m()", "test:1: attempt to call method 'm' (a nil value)"},
        {"local u; local function f() return u.x end return f()",
         "test:1: attempt to index upvalue 'u' (a nil value)"},
        {"local u; local function f() u() end f()", "test:1: attempt to call upvalue 'u' (a nil value)"},
        {"local function f() end f().x = 1", "test:1: attempt to index a nil value"},
        {"local t = {} return t[1].x", "test:1: attempt to index field '?' (a nil value)"},
        {"\n\nreturn 1 + nil", "test:3: attempt to perform arithmetic on a nil value"},
        {"local s = 'x' return -{}", "test:1: attempt to perform arithmetic on a table value"},
    };
    // The trailing source text identifies which case failed.
    for (const auto& c : cases)
        EXPECT_EQ(Run(c.source), std::string("error: ") + c.message) << c.source;
}

TEST_F(CallErrorTest, ErrorValuesPassThroughUnchanged)
{
    // Non-string error values are not turned into text. 42 stays a number, and the table is the
    // same object, which is why e == t holds.
    EXPECT_EQ(Run("return pcall(error, 42)"), "false 42");
    EXPECT_EQ(Run("local t = {} local ok, e = pcall(error, t) return ok, e == t"), "false true");
    // error with no argument raises nil.
    EXPECT_EQ(Run("return pcall(error)"), "false nil");
    EXPECT_EQ(Run("return pcall(error, 'plain')"), "false plain");
    // pcall forwards its extra arguments and returns every result after true.
    EXPECT_EQ(Run("return pcall(function(a, b) return a + b, 'ok' end, 1, 2)"), "true 3 ok");
    // Host functions get no position prefix; script errors do.
    EXPECT_EQ(Run("return pcall(function() local x = nil; return x.y end)"),
              "false test:1: attempt to index local 'x' (a nil value)");
    // A state keeps working after an error.
    EXPECT_EQ(Run("error('boom')"), "error: boom");
    // The state left by the previous error still runs new chunks.
    EXPECT_EQ(Run("return 1"), "1");
}

// With __call, obj(1, 2) becomes handler(obj, 1, 2), so self.name 'o' comes first.
TEST_F(CallErrorTest, CallMetamethodMakesTheObjectTheFirstArgument)
{
    EXPECT_EQ(Run(R"(
        local obj = setmetatable({name = 'o'}, {__call = function(self, a, b) return self.name, a, b end})
        return obj(1, 2))"),
              "o 1 2");
}

TEST_F(CallErrorTest, MissingParametersOfAVarargFunctionAreNil)
{
    // select_count is a global that f only looks up when called, after its definition has run.
    // f(1) leaves b and c nil and passes an empty vararg, so the count is 0.
    EXPECT_EQ(Run("local function f(a, b, c, ...) return a, b, c, select_count(...) end "
                  "function select_count(...) return #{...} end return f(1)"),
              "1 nil nil 0");
}

TEST_F(CallErrorTest, ScriptStackOverflowIsRecoverable)
{
    // The 1 + after the call means the return is not a tail call. Each level therefore keeps its
    // frame until the call records run out.
    const char* src = "local function r(n) return 1 + r(n + 1) end return r(1)";
    std::string first = Run(src);
    EXPECT_NE(first.find("stack overflow"), std::string::npos) << first;
    // After overflow the call-record array must be back within its normal limit, or later deep
    // calls could fail early.
    EXPECT_LE(L->size_ci, LUAI_MAXCALLS) << "the call-record array is shrunk back after the overflow";
    EXPECT_EQ(Run("return pcall(function() return 'fine' end)"), "true fine");
    // And it fails the same way a second time.
    EXPECT_NE(Run(src).find("stack overflow"), std::string::npos);
}

// Calls its own upvalue 1, which the test sets to this closure. Each call nests one more native
// lua_call until the native call limit raises.
int Recurse(lua_State* L)
{
    lua_pushvalue(L, lua_upvalueindex(1));
    lua_call(L, 0, 0);
    return 0;
}

TEST_F(CallErrorTest, NestedHostCallsOverflowTheCStack)
{
    // A host function that calls itself through lua_call.
    lua_pushnil(L);
    // The closure starts with a nil upvalue because it cannot refer to itself until it exists.
    lua_pushcclosure(L, Recurse, 1);
    lua_pushvalue(L, -1);
    // Replaces upvalue 1 with the copy of the closure pushed just above, making the closure call
    // itself.
    lua_setupvalue(L, -2, 1);
    lua_setglobal(L, "recurse");
    // The overflow is raised while a host function is the innermost level, so the message has no
    // position.
    EXPECT_EQ(Run("return pcall(recurse)"), "false C stack overflow");
    // Through metamethods: each "__index" call re-enters the interpreter natively.
    EXPECT_EQ(Run(R"(
        local t = setmetatable({}, {})
        getmetatable(t).__index = function(self, k) return self[k] end
        local ok, e = pcall(function() return t.x end)
        return ok, e)"),
              "false test:3: C stack overflow");
    // After unwinding, the native-call depth counter is back to zero, so later calls get the full
    // budget.
    EXPECT_EQ(L->nCcalls, 0);
}

TEST_F(CallErrorTest, MessageHandlerReplacesTheErrorObject)
{
    // lua_call leaves the handler function at stack index 1.
    ASSERT_EQ(luaL_loadstring(L, "return function(m) return 'handled: ' .. m end"), 0);
    lua_call(L, 0, 1);
    // 18 is the length of the source text. The "=" in the name makes messages start with "chunk:".
    ASSERT_EQ(luaL_loadbuffer(L, "local x = nil; x()", 18, "=chunk"), 0);
    // -2 points at the handler just below the chunk. The handler's return value becomes the error
    // object.
    EXPECT_EQ(lua_pcall(L, 0, 0, -2), LUA_ERRRUN);
    EXPECT_STREQ(lua_tostring(L, -1), "handled: chunk:1: attempt to call local 'x' (a nil value)");
    // Empties the stack so the handler does not leak into later Run calls.
    lua_settop(L, 0);
}

TEST_F(CallErrorTest, FailingMessageHandlerGivesErrorInErrorHandling)
{
    ASSERT_EQ(luaL_loadstring(L, "return function(m) error('again') end"), 0);
    lua_call(L, 0, 1);
    ASSERT_EQ(luaL_loadstring(L, "error('first')"), 0);
    // The handler raises again, so pcall gives LUA_ERRERR with a fixed message instead of "again".
    EXPECT_EQ(lua_pcall(L, 0, 0, 1), LUA_ERRERR);
    EXPECT_STREQ(lua_tostring(L, -1), "error in error handling");
    lua_settop(L, 0);
    // A handler that is not a function.
    lua_pushnumber(L, 1);
    ASSERT_EQ(luaL_loadstring(L, "error('first')"), 0);
    // A handler that is not callable also ends in LUA_ERRERR.
    EXPECT_EQ(lua_pcall(L, 0, 0, 1), LUA_ERRERR);
    lua_settop(L, 0);
    EXPECT_EQ(Run("return 'still usable'"), "still usable");
}

TEST_F(CallErrorTest, CoroutinesResumeAndYieldAcrossScriptFrames)
{
    // Trace. resume(co, 10) reaches inner(10), which yields 11 while co is suspended. resume(co,
    // 7) returns 7 into y, so inner returns 14, which is yielded. The next resume returns 'done',
    // and co is dead. The last resume is refused. Yielding inside inner works because every frame
    // between is a script frame.
    EXPECT_EQ(Run(R"(
        local function inner(x) local y = coyield(x + 1) return y * 2 end
        local co = cocreate(function(a) local r = inner(a) coyield(r) return 'done' end)
        local s = ''
        local ok, v = coresume(co, 10) s = s .. tostring(v) .. ' ' .. costatus(co) .. ' '
        ok, v = coresume(co, 7) s = s .. tostring(v) .. ' '
        ok, v = coresume(co) s = s .. tostring(v) .. ' ' .. costatus(co) .. ' '
        ok, v = coresume(co) s = s .. tostring(ok) .. ' ' .. v
        return s)"),
              "11 suspended 14 done dead false cannot resume dead coroutine");
}

TEST_F(CallErrorTest, CoroutineErrorsKillTheCoroutine)
{
    EXPECT_EQ(
        Run(R"(
        local co = cocreate(function() local x = nil; return x.y end)
        local ok1, e1 = coresume(co)
        local ok2, e2 = coresume(co)
        return ok1, e1, ok2, e2, costatus(co))"),
        "false test:2: attempt to index local 'x' (a nil value) false cannot resume dead coroutine dead");
}

TEST_F(CallErrorTest, YieldAcrossANativeBoundaryIsAnError)
{
    // A metamethod runs as a native re-entry: yielding inside it cannot be resumed.
    EXPECT_EQ(Run(R"(
        local t = setmetatable({}, {__index = function() return coyield(1) end})
        local co = cocreate(function() return t.x end)
        return coresume(co))"),
              "false attempt to yield across metamethod/C-call boundary");
    // Yield from the main thread: the protected call is a native boundary.
    EXPECT_EQ(Run("return pcall(coyield, 1)"), "false attempt to yield across metamethod/C-call boundary");
}

TEST_F(CallErrorTest, ResumingARunningCoroutineIsRefused)
{
    // The outer resume of a succeeds ("true"). a returns what coresume(b) gave: true, then b's
    // result. b's resume of a fails because a is running, not suspended.
    EXPECT_EQ(Run(R"(
        local a, b
        a = cocreate(function() return coresume(b) end)
        b = cocreate(function() return coresume(a) end)
        return coresume(a))"),
              "true true false cannot resume non-suspended coroutine");
}

TEST_F(CallErrorTest, DeeplyNestedResumesAreBounded)
{
    // Each resume inside a coroutine recurses natively; the depth stops at the native-call limit.
    EXPECT_EQ(Run(R"(
        local depth = 0
        local function nest()
            depth = depth + 1
            local ok, e = coresume(cocreate(nest))
            if not ok then error(e, 0) end
            return e
        end
        local ok, e = pcall(nest)
        return ok, e, depth)"),
              "false C stack overflow 201");
}

TEST_F(CallErrorTest, HostFunctionCanYieldToItsResumer)
{
    // The new thread is pushed on L, and that keeps it alive until the final pop.
    lua_State* co = lua_newthread(L);
    ASSERT_EQ(luaL_loadstring(co, "local a = coyield('first') return a + 1"), 0);
    // Runs until coyield, leaving 'first' on co's stack.
    EXPECT_EQ(lua_resume(co, 0), LUA_YIELD);
    EXPECT_EQ(lua_status(co), LUA_YIELD);
    EXPECT_STREQ(lua_tostring(co, -1), "first");
    // Clears the yielded value so that 41 is the only argument of the next resume.
    lua_settop(co, 0);
    lua_pushnumber(co, 41);
    // a becomes 41 and the chunk returns 42. Status 0 means the thread finished.
    EXPECT_EQ(lua_resume(co, 1), 0);
    EXPECT_EQ(lua_tonumber(co, -1), 42);
    EXPECT_EQ(lua_status(co), 0);
    lua_pop(L, 1);
}

// Prints the error object at the top of the stack to stderr. The test expects the process to exit
// with code 1 after this returns.
int PanicLogs(lua_State* L)
{
    fprintf(stderr, "panic: %s\n", lua_tostring(L, -1));
    return 0;
}

TEST_F(CallErrorTest, UnprotectedErrorRunsThePanicFunctionAndEndsTheProcess)
{
    // EXPECT_EXIT runs the block in a child process and matches stderr with a regular expression,
    // so the parentheses are escaped.
    EXPECT_EXIT(
        {
            lua_atpanic(L, PanicLogs);
            luaL_loadstring(L, "local t = nil; return t.x");
            lua_call(L, 0, 0);
        },
        ::testing::ExitedWithCode(1), "panic: .*attempt to index local 't' \\(a nil value\\)");
}

} // namespace
} // namespace vmtest
