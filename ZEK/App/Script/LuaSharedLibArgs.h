#pragma once

// Argument reading for the shared script library: the count must match, the first bad argument is reported
// through LuaError and the caller returns its default.

#include "LuaCTypes.h"
#include "luaError.h"

#include <cstdint>

namespace ZEK
{

template <class... T> bool SharedArgs(lua_State* L, T&... args)
{
    TLuaParams<T...> params(L, args...);
    if (params.IsOK())
        return true;
    LuaError(L, params.GetError(), 1);
    return false;
}

// Pushes the low 32 bits of v as a script number; returns 1.
int PushInt(lua_State* L, int64_t v);

} // namespace ZEK
