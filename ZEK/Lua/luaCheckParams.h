#pragma once

// Argument lists of the script functions whose argument errors stop the calling script: the list is read as
// TLuaParams reads it, and the first error is raised as a script error.

#include "LuaCTypes.h"

#include <type_traits>

extern "C"
{
#include "lauxlib.h"
}

namespace ZEK
{

// The raise jumps over the caller's frame, so only values without destructors may be read this way.
template <class... T> void LuaCheckParams(lua_State* L, T&... args)
{
    static_assert((std::is_trivially_destructible_v<T> && ...), "a raise would skip a destructor");
    char* error = TLuaParams<T...>(L, args...).GetError();
    if (error != nullptr)
        luaL_error(L, "%s", error);
}

} // namespace ZEK
