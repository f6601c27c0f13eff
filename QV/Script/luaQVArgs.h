#pragma once

// Argument reading shared by the renderer's script functions.

#include "LuaCTypes.h"
#include "luaError.h"

namespace QV
{

// Reads exactly the given arguments; a mismatch is reported without interrupting the script.
template <class... T> bool LuaArgs(lua_State* L, T&... args)
{
    if (char* err = ZEK::TLuaParams<T...>(L, args...).GetError())
    {
        ::LuaError(L, err, 1);
        return false;
    }
    return true;
}

} // namespace QV
