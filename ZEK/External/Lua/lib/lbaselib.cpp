// Base library (the global functions every script sees) and the coroutine library.
#include <ctype.h>
#include <stdint.h>
#include <string.h>

#include "lauxlib.h"
#include "lframe.h"
#include "lua.h"
#include "lualib.h"

// Every argument goes through the global tostring, and the pieces are written through the host IO
// hooks, with tabs between them and one newline at the end. A number result passes, because
// lua_tostring converts it.
static int luaB_print(lua_State* L)
{
    const luaL_HostIO* io = luaL_gethostio();
    int n = lua_gettop(L);
    lua_getglobal(L, "tostring");
    for (int i = 1; i <= n; i++)
    {
        // lua_call consumes the function along with its argument, so tostring is copied again on
        // each pass.
        lua_pushvalue(L, -1);
        lua_pushvalue(L, i);
        lua_call(L, 1, 1);
        const char* s = lua_tostring(L, -1);
        if (s == NULL)
            return luaL_error(L, "'tostring' must return a string to 'print'");
        if (i > 1)
            io->writeout("\t");
        io->writeout(s);
        // Popping the result leaves tostring on top for the next argument.
        lua_pop(L, 1);
    }
    io->writeout("\n");
    return 0;
}

// Digits of base 2..36 read as the host runtime's unsigned conversion does: optional sign, 0x prefix in
// base 16, magnitudes beyond 32 bits saturate to all ones. Returns the stop position (s when no digit).
static const char* read_unsigned(const char* s, int base, uint32_t* out)
{
    const char* p = s;
    while (isspace((unsigned char)*p))
        p++;
    bool neg = false;
    if (*p == '-' || *p == '+')
        neg = (*p++ == '-');
    // The prefix is skipped only when a hex digit follows it. So "0x" reads the digit 0 and stops
    // at 'x', because 'x' maps to 33, which is not below 16.
    if (base == 16 && p[0] == '0' && (p[1] == 'x' || p[1] == 'X') && isxdigit((unsigned char)p[2]))
        p += 2;
    const char* digits = p;
    uint64_t mag = 0;
    for (;; p++)
    {
        int c = (unsigned char)*p;
        int d;
        if (isdigit(c))
            d = c - '0';
        else if (isalpha(c))
            d = tolower(c) - 'a' + 10;
        else
            break;
        if (d >= base)
            break;
        // Once the magnitude passes 32 bits, digits are still consumed but no longer added. The
        // largest value ever multiplied is 0xFFFFFFFF, and times 36 plus 35 it still fits in 64
        // bits.
        if (mag <= 0xFFFFFFFFull)
            mag = mag * (uint64_t)base + (uint64_t)d;
    }
    if (p == digits)
        return s;
    // The magnitude saturates whatever the sign. A negative value wraps as unsigned, so "-1" gives
    // 0xFFFFFFFF.
    if (mag > 0xFFFFFFFFull)
        *out = 0xFFFFFFFFu;
    else
        *out = neg ? (uint32_t)(0u - (uint32_t)mag) : (uint32_t)mag;
    return p;
}

// Base 10, whether given or defaulted, uses the core number conversion and skips the range check.
// Any other base parses the string and allows trailing whitespace; anything else left over gives
// nil.
static int luaB_tonumber(lua_State* L)
{
    int base = luaL_optint(L, 2, 10);
    if (base == 10)
    {
        luaL_checkany(L, 1);
        if (lua_isnumber(L, 1))
        {
            lua_pushnumber(L, lua_tonumber(L, 1));
            return 1;
        }
    }
    else
    {
        const char* s = luaL_checkstring(L, 1);
        luaL_argcheck(L, 2 <= base && base <= 36, 2, "base out of range");
        uint32_t value = 0;
        const char* end = read_unsigned(s, base, &value);
        if (end != s)
        {
            while (isspace((unsigned char)*end))
                end++;
            if (*end == '\0')
            {
                // The 32 bits are read as signed: "ff" in base 16 gives 255, "ffffffff" gives -1,
                // and "80000000" gives -2147483648.
                lua_pushnumber(L, (lua_Number)(int32_t)value);
                return 1;
            }
        }
    }
    lua_pushnil(L);
    return 1;
}

// Only string messages with a positive level get a position prefix. Other error values, and any
// message at level 0, are raised unchanged.
static int luaB_error(lua_State* L)
{
    int level = luaL_optint(L, 2, 1);
    // Extra arguments are dropped, so the concatenated message ends up on top, where lua_error
    // takes it.
    lua_settop(L, 1);
    if (lua_isstring(L, 1) && level > 0)
    {
        luaL_where(L, level);
        lua_pushvalue(L, 1);
        lua_concat(L, 2);
    }
    return lua_error(L);
}

static int luaB_getmetatable(lua_State* L)
{
    luaL_checkany(L, 1);
    if (!lua_getmetatable(L, 1))
    {
        lua_pushnil(L);
        return 1;
    }
    // If the metatable has a "__metatable" field, that field is pushed and returned in place of
    // the metatable. When the field is absent nothing is pushed, so the metatable stays on top as
    // the result.
    luaL_getmetafield(L, 1, "__metatable");
    return 1;
}

static int luaB_setmetatable(lua_State* L)
{
    int t = lua_type(L, 2);
    luaL_checktype(L, 1, LUA_TTABLE);
    luaL_argcheck(L, t == LUA_TNIL || t == LUA_TTABLE, 2, "nil or table expected");
    // luaL_error does not return, so a protected metatable is never replaced.
    if (luaL_getmetafield(L, 1, "__metatable"))
        luaL_error(L, "cannot change a protected metatable");
    // Truncating to two values puts the new metatable, or nil, on top for lua_setmetatable. Once
    // it is popped, the table is returned.
    lua_settop(L, 2);
    lua_setmetatable(L, 1);
    return 1;
}

// Pushes the function named by argument 1: a function, or a stack level (default opt).
static void getfunc(lua_State* L, int opt)
{
    // Optional mode defaults to level 1, the caller of getfenv. lua_getinfo with "f" pushes the
    // function at that level, or nil for a tail call.
    if (lua_isfunction(L, 1))
    {
        lua_pushvalue(L, 1);
        return;
    }
    lua_Debug ar;
    int level = opt ? luaL_optint(L, 1, 1) : luaL_checkint(L, 1);
    luaL_argcheck(L, level >= 0, 1, "level must be non-negative");
    if (lua_getstack(L, level, &ar) == 0)
        luaL_argerror(L, 1, "invalid level");
    lua_getinfo(L, "f", &ar);
    if (lua_isnil(L, -1))
        luaL_error(L, "no function environment for tail call at level %d", level);
}

static int luaB_getfenv(lua_State* L)
{
    getfunc(L, 1);
    // C functions report the global table rather than an environment of their own.
    if (lua_iscfunction(L, -1))
        lua_pushvalue(L, LUA_GLOBALSINDEX);
    else
        lua_getfenv(L, -1);
    return 1;
}

static int luaB_setfenv(lua_State* L)
{
    luaL_checktype(L, 2, LUA_TTABLE);
    // For setfenv the level argument is required.
    getfunc(L, 0);
    lua_pushvalue(L, 2);
    if (lua_isnumber(L, 1) && lua_tonumber(L, 1) == 0)
    {
        // Level 0: the running thread's globals.
        lua_pushthread(L);
        // This puts the new table above the thread, so lua_setfenv at -2 applies it to the thread
        // and pops it. Nothing is returned.
        lua_insert(L, -2);
        lua_setfenv(L, -2);
        return 0;
    }
    // C functions are refused before lua_setfenv is tried. On success the table is popped and the
    // function on top is returned.
    if (lua_iscfunction(L, -2) || lua_setfenv(L, -2) == 0)
        luaL_error(L, "'setfenv' cannot change environment of given object");
    return 1;
}

static int luaB_rawequal(lua_State* L)
{
    luaL_checkany(L, 1);
    luaL_checkany(L, 2);
    lua_pushboolean(L, lua_rawequal(L, 1, 2));
    return 1;
}

static int luaB_rawget(lua_State* L)
{
    luaL_checktype(L, 1, LUA_TTABLE);
    luaL_checkany(L, 2);
    // Truncating makes the key the top value, which lua_rawget replaces with the looked-up value.
    lua_settop(L, 2);
    lua_rawget(L, 1);
    return 1;
}

static int luaB_rawset(lua_State* L)
{
    luaL_checktype(L, 1, LUA_TTABLE);
    luaL_checkany(L, 2);
    luaL_checkany(L, 3);
    lua_settop(L, 3);
    // lua_rawset pops the key and value, leaving the table on top as the return value.
    lua_rawset(L, 1);
    return 1;
}

static int luaB_gcinfo(lua_State* L)
{
    lua_pushinteger(L, lua_gc(L, LUA_GCCOUNT, 0));
    return 1;
}

static int luaB_collectgarbage(lua_State* L)
{
    // The option names and optsnum must stay aligned index for index, since the index of the
    // matched name selects the lua_gc code.
    static const char* const opts[] = {"stop", "restart",  "collect",    "count",
                                       "step", "setpause", "setstepmul", NULL};
    static const int optsnum[] = {LUA_GCSTOP, LUA_GCRESTART,  LUA_GCCOLLECT,   LUA_GCCOUNT,
                                  LUA_GCSTEP, LUA_GCSETPAUSE, LUA_GCSETSTEPMUL};
    int o = luaL_checkoption(L, 1, "collect", opts);
    // The second argument goes to lua_gc unchanged, for example as the pause value for "setpause".
    int ex = luaL_optint(L, 2, 0);
    int res = lua_gc(L, optsnum[o], ex);
    switch (optsnum[o])
    {
        case LUA_GCCOUNT:
            // The byte remainder always adds 0 kilobytes: numbers are integers.
            lua_pushnumber(L, res + lua_gc(L, LUA_GCCOUNTB, 0) / 1024);
            return 1;
        case LUA_GCSTEP:
            lua_pushboolean(L, res);
            return 1;
        default:
            lua_pushnumber(L, res);
            return 1;
    }
}

static int luaB_type(lua_State* L)
{
    luaL_checkany(L, 1);
    lua_pushstring(L, luaL_typename(L, 1));
    return 1;
}

static int luaB_next(lua_State* L)
{
    luaL_checktype(L, 1, LUA_TTABLE);
    // A missing key becomes nil, which starts the traversal. When the traversal is exhausted, a
    // single nil is returned.
    lua_settop(L, 2);
    if (lua_next(L, 1))
        return 2;
    lua_pushnil(L);
    return 1;
}

static int luaB_pairs(lua_State* L)
{
    luaL_checktype(L, 1, LUA_TTABLE);
    // Upvalue 1 is next, set up in luaopen_base. A generic for then calls next(t, nil) first.
    lua_pushvalue(L, lua_upvalueindex(1));
    lua_pushvalue(L, 1);
    lua_pushnil(L);
    return 3;
}

static int ipairsaux(lua_State* L)
{
    int i = luaL_checkint(L, 2);
    luaL_checktype(L, 1, LUA_TTABLE);
    // For example, 2147483647 steps to -2147483648.
    i = (int)((uint32_t)i + 1u); // wraps like the VM's own arithmetic
    lua_pushinteger(L, i);
    lua_rawgeti(L, 1, i);
    // The loop ends at the first nil, because returning no values stops a generic for.
    return lua_isnil(L, -1) ? 0 : 2;
}

static int luaB_ipairs(lua_State* L)
{
    luaL_checktype(L, 1, LUA_TTABLE);
    lua_pushvalue(L, lua_upvalueindex(1));
    lua_pushvalue(L, 1);
    // Starting at 0 makes the first index read 1.
    lua_pushinteger(L, 0);
    return 3;
}

static int load_aux(lua_State* L, int status)
{
    // On success the compiled chunk is on top. On failure, nil is inserted below the message so
    // the call returns nil plus the message.
    if (status == 0)
        return 1;
    lua_pushnil(L);
    lua_insert(L, -2);
    return 2;
}

static int luaB_loadstring(lua_State* L)
{
    size_t l;
    const char* s = luaL_checklstring(L, 1, &l);
    // The chunk name defaults to the source text itself.
    const char* chunkname = luaL_optstring(L, 2, s);
    return load_aux(L, luaL_loadbuffer(L, s, l, chunkname));
}

static int luaB_loadfile(lua_State* L)
{
    const char* fname = luaL_optstring(L, 1, NULL);
    return load_aux(L, luaL_loadfile(L, fname));
}

// Reader of load: calls the function at index 1 and keeps the piece alive in the reserved slot 3.
static const char* generic_reader(lua_State* L, void* ud, size_t* size)
{
    (void)ud;
    luaL_checkstack(L, 2, "too many nested functions");
    lua_pushvalue(L, 1);
    lua_call(L, 0, 1);
    if (lua_isnil(L, -1))
    {
        lua_pop(L, 1);
        *size = 0;
        return NULL;
    }
    if (lua_isstring(L, -1))
    {
        // The piece is stored in slot 3 so the string stays referenced while the loader reads the
        // returned pointer. The next piece overwrites it.
        lua_replace(L, 3);
        return lua_tolstring(L, 3, size);
    }
    luaL_error(L, "reader function must return a string");
    return NULL;
}

static int luaB_load(lua_State* L)
{
    const char* cname = luaL_optstring(L, 2, "=(load)");
    luaL_checktype(L, 1, LUA_TFUNCTION);
    // Slot 3 is reserved here for generic_reader to park each piece.
    lua_settop(L, 3);
    return load_aux(L, lua_load(L, generic_reader, NULL, cname));
}

static int luaB_dofile(lua_State* L)
{
    const char* fname = luaL_optstring(L, 1, NULL);
    // The top is recorded before loading, so only the chunk's own results are returned.
    int n = lua_gettop(L);
    if (luaL_loadfile(L, fname) != 0)
        lua_error(L);
    lua_call(L, 0, LUA_MULTRET);
    return lua_gettop(L) - n;
}

static int luaB_assert(lua_State* L)
{
    luaL_checkany(L, 1);
    if (!lua_toboolean(L, 1))
        return luaL_error(L, "%s", luaL_optstring(L, 2, "assertion failed!"));
    // On success, all arguments are returned, the first one included.
    return lua_gettop(L);
}

static int luaB_unpack(lua_State* L)
{
    luaL_checktype(L, 1, LUA_TTABLE);
    long long i = luaL_optint(L, 2, 1);
    // Using long long keeps e - i + 1 from overflowing. For example, i = -2147483648 and e =
    // 2147483647 give n = 2^32, which the frame limit then rejects.
    long long e = lua_isnoneornil(L, 3) ? (long long)lua_objlen(L, 1) : (long long)luaL_checkint(L, 3);
    if (i > e)
        return 0;
    long long n = e - i + 1;
    // n must fit in what is left of the frame after the current values.
    if (n > kMaxFrameValues - lua_gettop(L))
        return luaL_error(L, "table too big to unpack");
    lua_checkstack(L, (int)n);
    for (long long k = i; k <= e; k++)
        lua_rawgeti(L, 1, (int)k);
    return (int)n;
}

static int luaB_select(lua_State* L)
{
    int n = lua_gettop(L);
    // "#" returns the count of values after the selector.
    if (lua_type(L, 1) == LUA_TSTRING && *lua_tostring(L, 1) == '#')
    {
        lua_pushinteger(L, n - 1);
        return 1;
    }
    int i = luaL_checkint(L, 1);
    // A negative index counts from the end. With three values, n is 4, so -1 gives i = 3 and
    // returns the last value, while -4 gives 0 and is rejected. Indexes above n clamp to n and
    // return nothing.
    if (i < 0)
        i = n + i;
    else if (i > n)
        i = n;
    luaL_argcheck(L, 1 <= i, 1, "index out of range");
    // This returns the top n - i slots: select(2, a, b, c) has n = 4, i = 2, and yields b, c.
    return n - i;
}

static int luaB_pcall(lua_State* L)
{
    luaL_checkany(L, 1);
    // Every value after the function is passed to it as an argument.
    int status = lua_pcall(L, lua_gettop(L) - 1, LUA_MULTRET, 0);
    lua_checkstack(L, 1); // the results may have filled the frame
    lua_pushboolean(L, status == 0);
    // The status goes below the results, so the call returns true plus the results, or false plus
    // the error.
    lua_insert(L, 1);
    return lua_gettop(L);
}

static int luaB_xpcall(lua_State* L)
{
    luaL_checkany(L, 2);
    // Extra arguments are dropped, so the function is called with none.
    lua_settop(L, 2);
    lua_insert(L, 1); // the handler goes below the function
    int status = lua_pcall(L, 0, LUA_MULTRET, 1);
    lua_checkstack(L, 1); // the results may have filled the frame
    lua_pushboolean(L, status == 0);
    // The status overwrites the handler in slot 1, leaving the status followed by the results.
    lua_replace(L, 1);
    return lua_gettop(L);
}

static int luaB_tostring(lua_State* L)
{
    luaL_checkany(L, 1);
    // A "__tostring" result is returned exactly as the metamethod gave it.
    if (luaL_callmeta(L, 1, "__tostring"))
        return 1;
    switch (lua_type(L, 1))
    {
        case LUA_TNUMBER:
            lua_pushstring(L, lua_tostring(L, 1));
            break;
        case LUA_TSTRING:
            lua_pushvalue(L, 1);
            break;
        case LUA_TBOOLEAN:
            lua_pushstring(L, lua_toboolean(L, 1) ? "true" : "false");
            break;
        case LUA_TNIL:
            lua_pushliteral(L, "nil");
            break;
        default:
            // Tables, functions, userdata and threads print as their type name and address.
            lua_pushfstring(L, "%s: %p", luaL_typename(L, 1), lua_topointer(L, 1));
            break;
    }
    return 1;
}

static int luaB_newproxy(lua_State* L)
{
    // Upvalue 1 is the weak table of metatables that newproxy has made. A false or absent argument
    // gives a proxy with no metatable.
    lua_settop(L, 1);
    lua_newuserdata(L, 0);
    if (!lua_toboolean(L, 1))
        return 1; // no metatable
    if (lua_isboolean(L, 1))
    {
        lua_newtable(L);
        lua_pushvalue(L, -1);
        lua_pushboolean(L, 1);
        // The new metatable is keyed to true in the upvalue table. rawset pops that key and value,
        // leaving the userdata and the metatable.
        lua_rawset(L, lua_upvalueindex(1)); // remember it as a proxy metatable
    }
    else
    {
        bool validproxy = false;
        if (lua_getmetatable(L, 1))
        {
            // With the argument's metatable as the key, this reads whether that metatable was made
            // by newproxy. Only then is it shared; any other argument is rejected.
            lua_rawget(L, lua_upvalueindex(1));
            validproxy = lua_toboolean(L, -1) != 0;
            lua_pop(L, 1);
        }
        luaL_argcheck(L, validproxy, 1, "boolean or proxy expected");
        lua_getmetatable(L, 1);
    }
    lua_setmetatable(L, 2);
    return 1;
}

// luaopen_base registers these into _G, and the NULL pair ends the list.
static const luaL_Reg base_funcs[] = {{"assert", luaB_assert},
                                      {"collectgarbage", luaB_collectgarbage},
                                      {"dofile", luaB_dofile},
                                      {"error", luaB_error},
                                      {"gcinfo", luaB_gcinfo},
                                      {"getfenv", luaB_getfenv},
                                      {"getmetatable", luaB_getmetatable},
                                      {"loadfile", luaB_loadfile},
                                      {"load", luaB_load},
                                      {"loadstring", luaB_loadstring},
                                      {"next", luaB_next},
                                      {"pcall", luaB_pcall},
                                      {"print", luaB_print},
                                      {"rawequal", luaB_rawequal},
                                      {"rawget", luaB_rawget},
                                      {"rawset", luaB_rawset},
                                      {"select", luaB_select},
                                      {"setfenv", luaB_setfenv},
                                      {"setmetatable", luaB_setmetatable},
                                      {"tonumber", luaB_tonumber},
                                      {"tostring", luaB_tostring},
                                      {"type", luaB_type},
                                      {"unpack", luaB_unpack},
                                      {"xpcall", luaB_xpcall},
                                      {NULL, NULL}};

// Coroutines.

static const char* const statnames[] = {"running", "suspended", "normal", "dead"};
// These values index statnames, so the two orders must match.
enum
{
    CO_RUN,
    CO_SUS,
    CO_NOR,
    CO_DEAD
};

static int costatus(lua_State* L, lua_State* co)
{
    // This is tested first, because a running thread also has status 0 and an active call, and
    // would otherwise read as normal.
    if (L == co)
        return CO_RUN;
    switch (lua_status(co))
    {
        case LUA_YIELD:
            return CO_SUS;
        case 0:
        {
            lua_Debug ar;
            if (lua_getstack(co, 0, &ar) > 0)
                return CO_NOR; // it has an active call: it resumed another coroutine
            if (lua_gettop(co) == 0)
                return CO_DEAD; // finished
            return CO_SUS;      // not started yet
        }
        default:
            return CO_DEAD; // ended by an error
    }
}

static int luaB_costatus(lua_State* L)
{
    lua_State* co = lua_tothread(L, 1);
    // lua_tothread gives NULL for a value that is not a thread, which argcheck rejects.
    luaL_argcheck(L, co, 1, "coroutine expected");
    lua_pushstring(L, statnames[costatus(L, co)]);
    return 1;
}

// Resumes co with the narg values on L's top; returns the result count, or -1 with the message on top.
static int auxresume(lua_State* L, lua_State* co, int narg)
{
    int status = costatus(L, co);
    if (status == CO_DEAD)
    {
        lua_pushliteral(L, "cannot resume dead coroutine");
        return -1;
    }
    if (status != CO_SUS)
    {
        // Running or normal: resuming would unwind a live frame.
        lua_pushliteral(L, "cannot resume non-suspended coroutine");
        return -1;
    }
    // The sums are widened to long long so the limit test cannot overflow int, and LUA_MINSTACK
    // slots are kept in reserve.
    if (lua_gettop(co) + (long long)narg > kMaxFrameValues - LUA_MINSTACK)
        luaL_error(L, "too many arguments to resume");
    lua_checkstack(co, narg);
    lua_xmove(L, co, narg);
    status = lua_resume(co, narg);
    if (status == 0 || status == LUA_YIELD)
    {
        int nres = lua_gettop(co);
        if (lua_gettop(L) + (long long)nres + 1 > kMaxFrameValues - LUA_MINSTACK)
        {
            lua_settop(co, 0); // left behind, they would read as a body still to run
            luaL_error(L, "too many results to resume");
        }
        // The extra slot leaves room for the boolean that luaB_coresume pushes.
        lua_checkstack(L, nres + 1);
        lua_xmove(co, L, nres);
        return nres;
    }
    lua_xmove(co, L, 1); // the error object
    return -1;
}

static int luaB_coresume(lua_State* L)
{
    lua_State* co = lua_tothread(L, 1);
    luaL_argcheck(L, co, 1, "coroutine expected");
    // Every argument after the coroutine is passed on to it.
    int r = auxresume(L, co, lua_gettop(L) - 1);
    if (r < 0)
    {
        lua_pushboolean(L, 0);
        lua_insert(L, -2);
        return 2;
    }
    lua_pushboolean(L, 1);
    // True goes below the r results. With r = 2, the stack [co, a, b, true] becomes [co, true, a,
    // b], and 3 values are returned.
    lua_insert(L, -(r + 1));
    return r + 1;
}

static int auxwrap(lua_State* L)
{
    lua_State* co = lua_tothread(L, lua_upvalueindex(1));
    // A wrapped coroutine passes all of its arguments to the resume.
    int r = auxresume(L, co, lua_gettop(L));
    if (r < 0)
    {
        if (lua_isstring(L, -1))
        {
            // String errors are prefixed with the position of level 1 before they are raised
            // again.
            luaL_where(L, 1);
            lua_insert(L, -2);
            lua_concat(L, 2);
        }
        lua_error(L);
    }
    return r;
}

static int luaB_cocreate(lua_State* L)
{
    // The thread is pushed before the argument check and is the value returned.
    lua_State* NL = lua_newthread(L);
    luaL_argcheck(L, lua_isfunction(L, 1) && !lua_iscfunction(L, 1), 1, "Lua function expected");
    lua_pushvalue(L, 1);
    // The function is the only value on the new thread's stack with no call active, which costatus
    // reads as not yet started.
    lua_xmove(L, NL, 1);
    return 1;
}

static int luaB_cowrap(lua_State* L)
{
    luaB_cocreate(L);
    // The thread that luaB_cocreate left on top becomes auxwrap's upvalue.
    lua_pushcclosure(L, auxwrap, 1);
    return 1;
}

static int luaB_yield(lua_State* L)
{
    // All arguments are yielded and become the results of the resume.
    return lua_yield(L, lua_gettop(L));
}

static int luaB_corunning(lua_State* L)
{
    // lua_pushthread returns nonzero for the main thread. The value it pushed is then not
    // returned.
    if (lua_pushthread(L))
        return 0; // the main thread gives no value at all
    return 1;
}

static const luaL_Reg co_funcs[] = {{"create", luaB_cocreate},
                                    {"resume", luaB_coresume},
                                    {"running", luaB_corunning},
                                    {"status", luaB_costatus},
                                    {"wrap", luaB_cowrap},
                                    {"yield", luaB_yield},
                                    {NULL, NULL}};

int luaopen_base(lua_State* L)
{
    lua_pushvalue(L, LUA_GLOBALSINDEX);
    lua_setglobal(L, "_G");
    // luaL_register leaves the global table on top, and the lua_setfield calls below store into it
    // at -2.
    luaL_register(L, "_G", base_funcs);
    lua_pushliteral(L, LUA_VERSION);
    lua_setglobal(L, "_VERSION");
    // ipairs and pairs hand out one shared iterator function each.
    lua_pushcfunction(L, ipairsaux);
    lua_pushcclosure(L, luaB_ipairs, 1);
    lua_setfield(L, -2, "ipairs");
    lua_pushcfunction(L, luaB_next);
    lua_pushcclosure(L, luaB_pairs, 1);
    lua_setfield(L, -2, "pairs");
    // newproxy remembers the metatables it made in a weak table that is its own metatable.
    lua_createtable(L, 0, 1);
    lua_pushvalue(L, -1);
    // The new table becomes its own metatable, so the "kv" mode makes both its keys and its values
    // weak.
    lua_setmetatable(L, -2);
    lua_pushliteral(L, "kv");
    lua_setfield(L, -2, "__mode");
    lua_pushcclosure(L, luaB_newproxy, 1);
    lua_setglobal(L, "newproxy");
    luaL_register(L, LUA_COLIBNAME, co_funcs);
    // The two values returned are the global table and the coroutine table.
    return 2;
}
