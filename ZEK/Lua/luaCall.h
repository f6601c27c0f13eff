#pragma once

// Calling a script function by name under protection, with typed arguments and one typed result.

#include "LuaCTypes.h"
#include "luaError.h"

#include <string>

namespace ZEK
{

// The thread itself goes across as the argument: pushed on the coroutine and moved to the caller's state.
inline int LuaPushValue(lua_State* L, lua_State* thread)
{
    lua_pushthread(thread);
    lua_xmove(thread, L, 1);
    return 1;
}

// Calls table.name (or the global name) with the arguments; errors are reported through the engine's handler
// and the call returns false. A result of the wrong type leaves result at its reader's initial value. A
// string result points into the VM and must be copied before the next script call.
template <class R, class... A>
bool LuaCallFunction(lua_State* L, R& result, const char* table, const char* name, A&... args)
{
    const int top = lua_gettop(L);
    luaZK_pushfunc_error(L, table, name);
    const int nargs = (0 + ... + LuaPushValue(L, args));
    if (luaZK_pcall_error(L, table, name, nargs, 1) != 0)
    {
        lua_settop(L, top);
        return false;
    }
    LuaReadValue(L, -1, result);
    lua_settop(L, top);
    return true;
}

} // namespace ZEK
