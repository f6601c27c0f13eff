#include "luaError.h"
#include "luaLib.h"

extern "C"
{
#include "lauxlib.h"
}

namespace ZEK
{

namespace
{
const luaL_Reg base_funcs[] = {
    {"assert", l_Assert},
    {"printerror", l_PrintError},
    {nullptr, nullptr},
};

const luaL_Reg utf8lib[] = {
    {"len", utf8_len},
    {"sub", utf8_sub},
    {"byte", utf8_byte},
    {nullptr, nullptr},
};
} // namespace

int LuaHostReadable(const char*)
{
    return 0;
}

int LuaReplaceAuxLib(lua_State* L)
{
    lua_pushvalue(L, LUA_GLOBALSINDEX);
    luaL_openlib(L, nullptr, base_funcs, 0);
    lua_pop(L, 1);
    luaL_openlib(L, "utf8", utf8lib, 0);
    lua_pop(L, 1);
    return 1;
}

} // namespace ZEK
