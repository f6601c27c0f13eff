#pragma once

// Point and box script values: full userdata holding a YOK::Point (12 bytes) or a YOK::Box (24 bytes),
// recognised by their metatables stored in the registry under numeric keys.

#include "LuaCTypes.h"

#include "crBox.h"
#include "crPoint.h"

extern "C"
{
#include "lauxlib.h"
#include "lua.h"
}

namespace ZEK
{

inline constexpr int kPointMetatableKey = -1207959551; // 0xB8000001
inline constexpr int kBoxMetatableKey = -1207959550;   // 0xB8000002

static_assert(sizeof(YOK::Point) == 12);
static_assert(sizeof(YOK::Box) == 24);

// The point (box) at index, or null; with raise a non-point raises "'point' expected" ("'box' expected").
YOK::Point* lua_CheckPoint(lua_State* L, int index, bool raise);
YOK::Box* lua_CheckBox(lua_State* L, int index, bool raise);
// Push a new point (box) userdata with its metatable; the caller fills the returned block.
YOK::Point* lua_CreatePoint(lua_State* L);
YOK::Box* lua_CreateBox(lua_State* L);

void lua_RegisterPointType(lua_State* L);
void lua_RegisterBoxType(lua_State* L);
void lua_BoxRegisterGlobals(lua_State* L);
// A metatable of its own "__index" filled with methods, stored in the registry under key.
void RegisterMetatable(lua_State* L, int key, const luaL_Reg* methods);
void RegisterGlobals(lua_State* L, const luaL_Reg* functions);

// Registers the point type, then the box type.
void LuaRegisterTypes(lua_State* L);

// The arguments of a scale call on a point or box: (object, sx[, sy[, sz]]) in thousandths, one number scaling
// every axis, or (object, point). Gives the readers' error text, or null.
template <class T>
char* ReadScaleArguments(lua_State* L, T*& object, int& sx, int& sy, int& sz)
{
    YOK::Point* factors = nullptr;
    switch (lua_gettop(L))
    {
    case 4:
        return TLuaParams<T*, int, int, int>(L, object, sx, sy, sz).GetError();
    case 3:
        return TLuaParams<T*, int, int>(L, object, sx, sy).GetError();
    case 2:
        if (lua_type(L, 2) == LUA_TNUMBER)
        {
            char* error = TLuaParams<T*, int>(L, object, sx).GetError();
            sy = sz = sx;
            return error;
        }
        if (char* error = TLuaParams<T*, YOK::Point*>(L, object, factors).GetError())
            return error;
        sx = factors->x;
        sy = factors->y;
        sz = factors->z;
        return nullptr;
    default:
        return FormatArgsNumberError(L, 2);
    }
}

} // namespace ZEK
