// Run-time error texts with their source position. Handlers and the rest of the debug interface
// build on luaG_errormsg.
#include "ldebug.h"

#include <stdarg.h>

#include "ldo.h"
#include "lobject.h"

static int currentline(lua_State* L, CallInfo* ci)
{
    if (ci == L->ci)
        ci->savedpc = L->savedpc;
    Proto* p = ci_func(ci)->l.p;
    int pc = pcRel(ci->savedpc, p);
    if (pc < 0 || p->lineinfo == NULL)
        return 0;
    return getfuncline(p, pc);
}

static void addinfo(lua_State* L, const char* msg)
{
    CallInfo* ci = L->ci;
    if (isLua(ci))
    {
        char buff[LUA_IDSIZE];
        int line = currentline(L, ci);
        luaO_chunkid(buff, getstr(ci_func(ci)->l.p->source), LUA_IDSIZE);
        luaO_pushfstring(L, "%s:%d: %s", buff, line, msg);
    }
}

void luaG_errormsg(lua_State* L)
{
    luaD_throw(L, LUA_ERRRUN);
}

void luaG_runerror(lua_State* L, const char* fmt, ...)
{
    va_list argp;
    va_start(argp, fmt);
    addinfo(L, luaO_pushvfstring(L, fmt, argp));
    va_end(argp);
    luaG_errormsg(L);
}
