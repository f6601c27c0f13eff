/*
 * Script functions over UTF-8 text, table.foreachv, and openers for the extended table library and
 * the lfs and socket.core placeholders. The utf8 functions count and step through characters with
 * the YOK::UTF8 helpers; on bad arguments they report through LuaError and push 0.
 */
#include "luaLib.h"

#include "LuaCTypes.h"
#include "luaError.h"

#include "crDebug.h"
#include "dtUTF8.h"

#include <cstring>

extern "C"
{
#include "lauxlib.h"
#include "lualib.h"
}

namespace ZEK
{

namespace
{
// Positions in characters, 1-based and inclusive, clamped to the text.
void Utf8Range(int count, int& i, int& j)
{
    // Negative positions count from the end: with 5 characters, -1 becomes 5 and -2 becomes 4.
    // Only i's low end and j's high end are clamped; a crossed range is left to the caller.
    if (i < 0)
        i += count + 1;
    if (j < 0)
        j += count + 1;
    if (i < 1)
        i = 1;
    if (j > count)
        j = count;
}

int OpenMissing(lua_State* L, const char* name)
{
    DbgCat_Debug.Print("Script library '%s' is not built in; it opens as an empty table", name);
    lua_newtable(L);
    return 1;
}

const luaL_Reg table_funcs[] = {
    {"foreachv", l_foreachv},
    {nullptr, nullptr},
};
} // namespace

int utf8_len(lua_State* L)
{
    const char* text = nullptr;
    TLuaParams<const char*> params(L, text);
    if (!params.IsOK())
    {
        LuaError(L, params.GetError(), 1);
        lua_pushnumber(L, 0);
        return 1;
    }
    lua_pushnumber(L, lua_Number(YOK::UTF8::GetCharsCount(text)));
    return 1;
}

int utf8_sub(lua_State* L)
{
    const char* text = nullptr;
    int i = 0, j = -1;
    // With only text and i, j keeps -1, the last character.
    char* error = lua_gettop(L) == 2 ? TLuaParams<const char*, int>(L, text, i).GetError()
                                     : TLuaParams<const char*, int, int>(L, text, i, j).GetError();
    if (error != nullptr)
    {
        LuaError(L, error, 1);
        lua_pushnumber(L, 0);
        return 1;
    }
    const int count = int(YOK::UTF8::GetCharsCount(text));
    Utf8Range(count, i, j);
    if (i > j)
    {
        lua_pushstring(L, "");
        return 1;
    }
    // Steps i - 1 characters to the start, then j - i + 1 more to one past the end.
    const char* from = YOK::UTF8::Advance(text, i - 1);
    const char* to = YOK::UTF8::Advance(from, j - i + 1);
    lua_pushlstring(L, from, size_t(to - from));
    return 1;
}

int utf8_byte(lua_State* L)
{
    const char* text = nullptr;
    int i = 0;
    TLuaParams<const char*, int> params(L, text, i);
    if (!params.IsOK())
    {
        LuaError(L, params.GetError(), 1);
        lua_pushnumber(L, 0);
        return 1;
    }
    // Unlike sub, the position here is 0-based.
    const int count = int(YOK::UTF8::GetCharsCount(text));
    // A position outside the text has no character: 0.
    if (i < 0 || i >= count)
    {
        lua_pushnumber(L, 0);
        return 1;
    }
    char16_t unit[3] = {};
    // Only the first UTF-16 unit of the decoded character is returned.
    YOK::UTF8::ToWchar(YOK::UTF8::Advance(text, i), unit, unit + 2, 1);
    lua_pushnumber(L, unit[0]);
    return 1;
}

int l_foreachv(lua_State* L)
{
    luaL_checktype(L, 1, LUA_TTABLE);
    luaL_checktype(L, 2, LUA_TFUNCTION);
    const int n = int(lua_objlen(L, 1));
    for (int i = 1; i <= n; ++i)
    {
        lua_pushvalue(L, 2);
        lua_rawgeti(L, 1, i);
        lua_call(L, 1, 1);
        // The first non-nil result ends the walk and is returned; with none, nothing is returned.
        if (!lua_isnil(L, -1))
            return 1;
        lua_pop(L, 1);
    }
    return 0;
}

int luaopen_tableEx(lua_State* L)
{
    // Adds foreachv to the table library's table, then pops that table.
    luaL_openlib(L, LUA_TABLIBNAME, table_funcs, 0);
    lua_pop(L, 1);
    return 0;
}

int luaopen_lfs(lua_State* L)
{
    OpenMissing(L, "lfs");
    lua_setglobal(L, "lfs");
    return 0;
}

int luaopen_socket_core(lua_State* L)
{
    return OpenMissing(L, "socket.core");
}

} // namespace ZEK
