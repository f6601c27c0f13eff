#pragma once

// Argument reading of the "UIL" functions: counts and types are reported through LuaError (never raised) and
// the function then returns nothing.

#include "LuaCTypes.h"
#include "luaError.h"

#include "crBox.h"

namespace ZEK
{

// True when the argument count lies in [least, most]; else reports the count error stating `expected`.
inline bool UilCount(lua_State* L, int least, int most, int expected)
{
    const int n = lua_gettop(L);
    if (n >= least && n <= most)
        return true;
    LuaError(L, FormatArgsNumberError(L, expected), 1);
    return false;
}

// Reads arguments 1, 2, ... into args without a count check; reports the first error.
template <class... T> bool UilRead(lua_State* L, T&... args)
{
    TLuaParams<T...> params(false, L, args...);
    if (params.IsOK())
        return true;
    LuaError(L, params.GetError(), 1);
    return false;
}

// Reads one argument at index; reports its error.
template <class T> bool UilReadAt(lua_State* L, int index, T& out)
{
    if (char* error = LuaReadValue(L, index, out))
    {
        LuaError(L, error, 1);
        return false;
    }
    return true;
}

inline bool IsNilOrBool(lua_State* L, int index)
{
    return lua_isnil(L, index) || lua_isboolean(L, index);
}

inline YOK::Box UilBox(int x1, int y1, int x2, int y2)
{
    return {{x1, y1, YOK::kUnsetZ}, {x2, y2, YOK::kUnsetZ}};
}

} // namespace ZEK
