#pragma once

// Small helpers the script exports share: report an argument error and return.

#include "LuaCTypes.h"
#include "luaError.h"
#include "luaPoint.h"

namespace ZEK
{

// Reports the error and returns nil.
inline int Fail(lua_State* L, const char* error)
{
    LuaError(L, error, 1);
    return LuaPushValue(L, LuaNil());
}

// Reports the error when there is one; true if there was.
inline bool Failed(lua_State* L, const char* error)
{
    if (error)
        LuaError(L, error, 1);
    return error != nullptr;
}

// Reports the error and returns no values.
inline int Report(lua_State* L, const char* error)
{
    LuaError(L, error, 1);
    return 0;
}

inline int PushPoint(lua_State* L, const YOK::Point& p)
{
    *lua_CreatePoint(L) = p;
    return 1;
}

} // namespace ZEK
