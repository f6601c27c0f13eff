#include "luaLib.h"
#include "luaOS.h"

extern "C"
{
#include "lauxlib.h"
}

namespace ZEK
{

namespace
{
const luaL_Reg syslib[] = {
    {"clock", io_clock},     {"date", io_date},       {"difftime", io_difftime}, {"execute", io_execute},
    {"sleep", lua_sleep},    {"exec", lua_io_exec},   {"exit", io_exit},         {"getenv", io_getenv},
    {"setlocale", io_setloc}, {"time", io_time},      {"tmpname", io_tmpname},   {nullptr, nullptr},
};
} // namespace

int luaopen_io(lua_State* L)
{
    luaL_openlib(L, "os", syslib, 0);
    return 0;
}

} // namespace ZEK
