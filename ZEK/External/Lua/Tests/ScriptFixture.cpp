/*
 * Supplies script tests with small host functions in place of the base and coroutine libraries,
 * and a runner that executes a chunk and renders its results as text. print is a closure whose
 * single upvalue is a light userdata pointing at a caller-owned string, so every print call
 * appends to that string. The other functions go straight into the globals table. SetUp must run
 * the base fixture first so that L exists, and only then install the functions with printed as
 * print's sink. Run records the stack top, loads, pushes numeric arguments, calls in protected
 * mode, and resets the stack to the recorded top on every path.
 */
#include "ScriptFixture.h"

namespace vmtest
{

std::string ValueText(lua_State* L, int idx)
{
    switch (lua_type(L, idx))
    {
        case LUA_TNIL:
            return "nil";
        case LUA_TBOOLEAN:
            return lua_toboolean(L, idx) ? "true" : "false";
        case LUA_TNUMBER:
            // std::to_string formats a double with "%f", so 3 becomes "3.000000" here and no
            // number renders in its shortest form.
            return std::to_string(lua_tonumber(L, idx));
        case LUA_TSTRING:
        {
            size_t len = 0;
            const char* s = lua_tolstring(L, idx, &len);
            // Building from pointer and length keeps embedded zero bytes, which a plain C-string
            // copy would cut off.
            return std::string(s, len);
        }
        default:
            // Tables, functions, userdata and threads render only as their type name, so two
            // different tables give the same text.
            return lua_typename(L, lua_type(L, idx));
    }
}

namespace
{

int Print(lua_State* L)
{
    // The upvalue is the std::string* handed to OpenTestFunctions; that string has to outlive
    // every later print call in this state.
    auto* out = static_cast<std::string*>(lua_touserdata(L, lua_upvalueindex(1)));
    int n = lua_gettop(L);
    for (int i = 1; i <= n; i++)
    {
        // A tab goes before each value but the first; a call with no arguments still appends a
        // lone newline.
        if (i > 1)
            *out += "\t";
        *out += ValueText(L, i);
    }
    *out += "\n";
    return 0;
}

int Error(lua_State* L)
{
    // Keeps only the first argument as the error value (nil if there is none) and adds no position
    // information to it.
    lua_settop(L, 1);
    return lua_error(L);
}

int Pcall(lua_State* L)
{
    luaL_checkany(L, 1);
    // The function sits at index 1 with its arguments above it; lua_pcall pops them all and leaves
    // either every result or the single error value, with no message handler.
    int status = lua_pcall(L, lua_gettop(L) - 1, LUA_MULTRET, 0);
    lua_pushboolean(L, status == 0);
    // The status flag is slipped under whatever lua_pcall left, so pcall(f, 2) with f returning 5
    // yields true, 5, and a failing f yields false and its error value.
    lua_insert(L, 1);
    return lua_gettop(L);
}

int Type(lua_State* L)
{
    luaL_checkany(L, 1);
    lua_pushstring(L, luaL_typename(L, 1));
    return 1;
}

int ToString(lua_State* L)
{
    luaL_checkany(L, 1);
    // Goes through ValueText, so no __tostring metamethod is consulted and numbers come out in
    // "%f" form.
    std::string text = ValueText(L, 1);
    lua_pushlstring(L, text.data(), text.size());
    return 1;
}

int SetMetatable(lua_State* L)
{
    luaL_checktype(L, 1, LUA_TTABLE);
    // Padding to two slots makes a missing second argument nil, so setmetatable(t) removes t's
    // metatable; after the metatable is popped, the table is left on top and returned.
    lua_settop(L, 2);
    lua_setmetatable(L, 1);
    return 1;
}

int GetMetatable(lua_State* L)
{
    // Reads the raw metatable with no __metatable field check; a value without one gives nil.
    if (!lua_getmetatable(L, 1))
        lua_pushnil(L);
    return 1;
}

int CoCreate(lua_State* L)
{
    luaL_checktype(L, 1, LUA_TFUNCTION);
    // The new thread is pushed on L and a copy of the function is moved onto the thread's own
    // stack, where it waits as its only value until the first resume; the thread itself is
    // returned.
    lua_State* co = lua_newthread(L);
    lua_pushvalue(L, 1);
    lua_xmove(L, co, 1);
    return 1;
}

int CoResume(lua_State* L)
{
    lua_State* co = lua_tothread(L, 1);
    luaL_argcheck(L, co != NULL, 1, "coroutine expected");
    lua_Debug ar;
    // A coroutine that has not started still holds its function, so its stack is not empty. One
    // that returned had its results moved out by the previous resume, leaving status 0, no frame
    // and an empty stack.
    if (lua_status(co) == 0 && !lua_getstack(co, 0, &ar) && lua_gettop(co) == 0)
    {
        // Finished: only its base record is left.
        lua_pushboolean(L, 0);
        lua_pushliteral(L, "cannot resume dead coroutine");
        return 2;
    }
    // Every argument after the thread is moved over; on the first resume they sit above the
    // function and become its parameters.
    int nargs = lua_gettop(L) - 1;
    lua_xmove(L, co, nargs);
    int status = lua_resume(co, nargs);
    if (status == 0 || status == LUA_YIELD)
    {
        // After a return or a yield, the coroutine's stack holds only the returned or yielded
        // values, so all of them are moved: coyield(1, 2) makes coresume give true, 1, 2.
        int nres = lua_gettop(co);
        lua_pushboolean(L, 1);
        lua_xmove(co, L, nres);
        return nres + 1;
    }
    lua_pushboolean(L, 0);
    // Only the error value on top is moved; the coroutine keeps a nonzero status, which CoStatus
    // then reports as dead.
    lua_xmove(co, L, 1);
    return 2;
}

int CoYield(lua_State* L)
{
    // All arguments are yielded and become the extra results of the matching coresume.
    return lua_yield(L, lua_gettop(L));
}

int CoStatus(lua_State* L)
{
    lua_State* co = lua_tothread(L, 1);
    luaL_argcheck(L, co != NULL, 1, "coroutine expected");
    lua_Debug ar;
    // The order matters. A thread asking about itself is running. A yielded one is suspended, and
    // any error status means dead. An active frame means it resumed another coroutine (normal).
    // Otherwise an empty stack means finished, and a waiting function means not yet started.
    if (L == co)
        lua_pushliteral(L, "running");
    else if (lua_status(co) == LUA_YIELD)
        lua_pushliteral(L, "suspended");
    else if (lua_status(co) != 0)
        lua_pushliteral(L, "dead");
    else if (lua_getstack(co, 0, &ar))
        lua_pushliteral(L, "normal");
    else if (lua_gettop(co) == 0)
        lua_pushliteral(L, "dead");
    else
        lua_pushliteral(L, "suspended");
    return 1;
}

} // namespace

void OpenTestFunctions(lua_State* L, std::string* out)
{
    // The raw pointer travels as a light userdata upvalue, so the state never owns or frees the
    // string.
    lua_pushlightuserdata(L, out);
    lua_pushcclosure(L, Print, 1);
    lua_setglobal(L, "print");
    static const luaL_Reg funcs[] = {{"error", Error},
                                     {"pcall", Pcall},
                                     {"type", Type},
                                     {"tostring", ToString},
                                     {"setmetatable", SetMetatable},
                                     {"getmetatable", GetMetatable},
                                     {"cocreate", CoCreate},
                                     {"coresume", CoResume},
                                     {"coyield", CoYield},
                                     {"costatus", CoStatus},
                                     {nullptr, nullptr}};
    // The globals pseudo-index is pushed so luaL_register, given no library name, stores each
    // entry in that table; the pop removes it again, and same-named globals are overwritten.
    lua_pushvalue(L, LUA_GLOBALSINDEX);
    luaL_register(L, nullptr, funcs);
    lua_pop(L, 1);
}

void ScriptTest::SetUp()
{
    VmTest::SetUp();
    OpenTestFunctions(L, &printed);
}

std::string ScriptTest::Run(const std::string& source, std::initializer_list<lua_Number> args)
{
    // base marks the caller's stack top; every return path resets to it, so results and error
    // values never pile up between runs.
    int base = lua_gettop(L);
    // The "=" prefix makes the chunk name "test" verbatim, so runtime messages begin with
    // "test:1:".
    if (luaL_loadbuffer(L, source.data(), source.size(), "=test") != 0)
    {
        std::string msg = "error: " + ValueText(L, -1);
        lua_settop(L, base);
        return msg;
    }
    for (lua_Number n : args)
        lua_pushnumber(L, n);
    std::string result;
    // LUA_MULTRET leaves every result above base; on failure the one value there is the error
    // value.
    if (lua_pcall(L, static_cast<int>(args.size()), LUA_MULTRET, 0) != 0)
        result = "error: " + ValueText(L, -1);
    else
    {
        for (int i = base + 1; i <= lua_gettop(L); i++)
        {
            // The space goes in only once result is non-empty, so empty-string results at the
            // front leave no gap: returning '', 'a' gives "a", and no results give "".
            if (!result.empty())
                result += " ";
            result += ValueText(L, i);
        }
    }
    lua_settop(L, base);
    return result;
}

} // namespace vmtest
