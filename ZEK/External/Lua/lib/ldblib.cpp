// Debug library: the debug table over the debug interface.
#include <string.h>

#include "lauxlib.h"
#include "lua.h"
#include "lualib.h"

// Pushes the registry table itself, not a copy, so a script can read and change every entry kept
// there, including the hook table below and the "LOADLIB: " library handles.
static int db_getregistry(lua_State* L)
{
    lua_pushvalue(L, LUA_REGISTRYINDEX);
    return 1;
}

static int db_getmetatable(lua_State* L)
{
    luaL_checkany(L, 1);
    // lua_getmetatable reads the metatable directly, without looking at any __metatable field, and
    // pushes nothing when there is none; the nil keeps the result count at one.
    if (!lua_getmetatable(L, 1))
        lua_pushnil(L);
    return 1;
}

static int db_setmetatable(lua_State* L)
{
    int t = lua_type(L, 2);
    luaL_argcheck(L, t == LUA_TNIL || t == LUA_TTABLE, 2, "nil or table expected");
    // Dropping extra arguments leaves the new metatable or nil on top, which lua_setmetatable pops
    // and applies to argument 1; nil removes the metatable.
    lua_settop(L, 2);
    lua_pushboolean(L, lua_setmetatable(L, 1));
    return 1;
}

static int db_getfenv(lua_State* L)
{
    luaL_checkany(L, 1);
    lua_getfenv(L, 1);
    return 1;
}

static int db_setfenv(lua_State* L)
{
    luaL_checktype(L, 2, LUA_TTABLE);
    lua_settop(L, 2);
    // lua_setfenv pops the table and returns 0 for objects that cannot carry an environment; on
    // success the top is argument 1 again, and that is the single result.
    if (lua_setfenv(L, 1) == 0)
        luaL_error(L, "'setfenv' cannot change environment of given object");
    return 1;
}

// Sets field i of the table on the stack top to the string v; the table must stay on top, as
// db_getinfo keeps it while filling its result.
static void settabss(lua_State* L, const char* i, const char* v)
{
    lua_pushstring(L, v);
    lua_setfield(L, -2, i);
}

// Same as settabss, for an integer value.
static void settabsi(lua_State* L, const char* i, int v)
{
    lua_pushinteger(L, v);
    lua_setfield(L, -2, i);
}

// The thread argument, when given first; *arg tells how far the other arguments moved.
static lua_State* getthread(lua_State* L, int* arg)
{
    // With a thread first, every other argument shifts by one: for debug.getinfo(co, 2, "l") the
    // level is read at arg + 1 = 2 and the options at arg + 2 = 3.
    if (lua_isthread(L, 1))
    {
        *arg = 1;
        return lua_tothread(L, 1);
    }
    *arg = 0;
    return L;
}

// Moves the value that lua_getinfo pushed on L1 into the result table on L's top.
static void treatstackoption(lua_State* L, lua_State* L1, const char* fname)
{
    // On one thread the value lies under the result table: [value, table] becomes [value, table,
    // value], then [table, value] once the original at -3 is removed.
    if (L == L1)
    {
        lua_pushvalue(L, -2);
        lua_remove(L, -3);
    }
    else
        lua_xmove(L1, L, 1);
    // Stores the value under fname and pops it, leaving the result table on top for the next
    // field.
    lua_setfield(L, -2, fname);
}

static int db_getinfo(lua_State* L)
{
    lua_Debug ar;
    int arg;
    lua_State* L1 = getthread(L, &arg);
    // The default asks for every item except 'L', so a table of active lines is built only on
    // request.
    const char* options = luaL_optstring(L, arg + 2, "flnSu");
    // Checked here, before anything is pushed: the debug interface skips the check for tail calls and
    // would leave its pushes on the inspected thread, and a '>' would make it take a value off the stack.
    if (options[strspn(options, "SlunLf")] != '\0')
        return luaL_argerror(L, arg + 2, "invalid option");
    // A number names a call level of L1; a level beyond the stack depth gives nil rather than an
    // error.
    if (lua_isnumber(L, arg + 1))
    {
        if (!lua_getstack(L1, (int)lua_tointeger(L, arg + 1), &ar))
        {
            lua_pushnil(L); // level out of range
            return 1;
        }
    }
    else if (lua_isfunction(L, arg + 1))
    {
        // The '>' prefix makes lua_getinfo take the function from L1's top instead of a stack
        // level; the new options string stays valid because it remains on L's stack, and the
        // function is moved to L1 because lua_getinfo reads it there.
        lua_pushfstring(L, ">%s", options);
        options = lua_tostring(L, -1);
        lua_pushvalue(L, arg + 1);
        lua_xmove(L, L1, 1);
    }
    else
        return luaL_argerror(L, arg + 1, "function or level expected");
    // Returns 0 for an unknown option letter; the strspn check above has already refused letters
    // outside "SlunLf".
    if (!lua_getinfo(L1, options, &ar))
        return luaL_argerror(L, arg + 2, "invalid option");
    // The size 2 is only a preallocation hint; more fields are added as needed.
    lua_createtable(L, 0, 2);
    if (strchr(options, 'S'))
    {
        settabss(L, "source", ar.source);
        settabss(L, "short_src", ar.short_src);
        settabsi(L, "linedefined", ar.linedefined);
        settabsi(L, "lastlinedefined", ar.lastlinedefined);
        settabss(L, "what", ar.what);
    }
    if (strchr(options, 'l'))
        settabsi(L, "currentline", ar.currentline);
    if (strchr(options, 'u'))
        settabsi(L, "nups", ar.nups);
    if (strchr(options, 'n'))
    {
        settabss(L, "name", ar.name);
        settabss(L, "namewhat", ar.namewhat);
    }
    // lua_getinfo pushed the function first and the line table above it.
    if (strchr(options, 'L'))
        treatstackoption(L, L1, "activelines");
    if (strchr(options, 'f'))
        treatstackoption(L, L1, "func");
    return 1;
}

static int db_getlocal(lua_State* L)
{
    int arg;
    lua_State* L1 = getthread(L, &arg);
    lua_Debug ar;
    // Unlike getinfo, an out-of-range level here raises an argument error.
    if (!lua_getstack(L1, luaL_checkint(L, arg + 1), &ar))
        return luaL_argerror(L, arg + 1, "level out of range");
    int n = luaL_checkint(L, arg + 2);
    // When local n exists, lua_getlocal pushes its value on L1 and returns its name; otherwise it
    // pushes nothing and returns null.
    const char* name = lua_getlocal(L1, &ar, n);
    if (name == NULL)
    {
        lua_pushnil(L);
        return 1;
    }
    // The value moves from L1 to L; pushing the name and a second copy of the value makes the top
    // two slots name, value, which are the two results.
    lua_xmove(L1, L, 1);
    lua_pushstring(L, name);
    lua_pushvalue(L, -2);
    return 2;
}

static int db_setlocal(lua_State* L)
{
    int arg;
    lua_State* L1 = getthread(L, &arg);
    lua_Debug ar;
    if (!lua_getstack(L1, luaL_checkint(L, arg + 1), &ar))
        return luaL_argerror(L, arg + 1, "level out of range");
    int n = luaL_checkint(L, arg + 2);
    luaL_checkany(L, arg + 3);
    // Cutting the stack at the new value puts it on top, so lua_xmove carries exactly that value
    // to L1 for lua_setlocal; the pushed result is the local's name.
    lua_settop(L, arg + 3);
    lua_xmove(L, L1, 1);
    lua_pushstring(L, lua_setlocal(L1, &ar, n));
    return 1;
}

// get is 1 for debug.getupvalue and 0 for debug.setupvalue, and also counts the values that follow
// the name in the results.
static int auxupvalue(lua_State* L, int get)
{
    luaL_checktype(L, 1, LUA_TFUNCTION);
    int n = luaL_checkint(L, 2);
    if (lua_iscfunction(L, 1))
        return 0; // host functions have no named upvalues
    // lua_getupvalue pushes the upvalue's value; lua_setupvalue pops the top value, which
    // db_setupvalue placed at index 3, into upvalue n.
    const char* name = get ? lua_getupvalue(L, 1, n) : lua_setupvalue(L, 1, n);
    if (name == NULL)
        return 0;
    lua_pushstring(L, name);
    // Worked: for get = 1 the name goes to -2, under the value, and the results are name, value;
    // for get = 0 inserting at -1 moves nothing and only the name is returned.
    lua_insert(L, -(get + 1));
    return get + 1;
}

static int db_getupvalue(lua_State* L)
{
    return auxupvalue(L, 1);
}

static int db_setupvalue(lua_State* L)
{
    luaL_checkany(L, 3);
    // Argument 3 becomes the top value, the one lua_setupvalue in auxupvalue assigns.
    lua_settop(L, 3);
    return auxupvalue(L, 0);
}

// Hooks: registry[&KEY_HOOK] maps each hooked thread (as a light userdata) to its script hook.
static const char KEY_HOOK = 'h';

// Pushes the hook table, creating it and storing it in the registry on first use; only the address
// of KEY_HOOK matters as the key, never its value.
static void gethooktable(lua_State* L)
{
    lua_pushlightuserdata(L, (void*)&KEY_HOOK);
    lua_rawget(L, LUA_REGISTRYINDEX);
    if (!lua_istable(L, -1))
    {
        lua_pop(L, 1);
        lua_createtable(L, 0, 1);
        lua_pushlightuserdata(L, (void*)&KEY_HOOK);
        lua_pushvalue(L, -2);
        lua_rawset(L, LUA_REGISTRYINDEX);
    }
}

static void hookf(lua_State* L, lua_Debug* ar)
{
    // Indexed by ar->event, so the event codes must run from 0 to 4 in exactly this order.
    static const char* const hooknames[] = {"call", "return", "line", "count", "tail return"};
    gethooktable(L);
    lua_pushlightuserdata(L, L);
    lua_rawget(L, -2);
    if (lua_isfunction(L, -1))
    {
        lua_pushstring(L, hooknames[ar->event]);
        lua_getinfo(L, "l", ar);
        // A negative currentline means no line information is available, so the hook receives nil
        // as its second argument.
        if (ar->currentline >= 0)
            lua_pushinteger(L, ar->currentline);
        else
            lua_pushnil(L);
        lua_call(L, 2, 0);
    }
}

static int makemask(const char* smask, int count)
{
    int mask = 0;
    if (strchr(smask, 'c'))
        mask |= LUA_MASKCALL;
    if (strchr(smask, 'r'))
        mask |= LUA_MASKRET;
    if (strchr(smask, 'l'))
        mask |= LUA_MASKLINE;
    // The count hook depends only on count, never on the letters: makemask("cr", 0) gives call and
    // return, makemask("", 100) gives only the count bit.
    if (count > 0)
        mask |= LUA_MASKCOUNT;
    return mask;
}

// Writes at most three letters and a terminator, so smask needs four bytes; the count bit has no
// letter and is reported separately.
static char* unmakemask(int mask, char* smask)
{
    int i = 0;
    if (mask & LUA_MASKCALL)
        smask[i++] = 'c';
    if (mask & LUA_MASKRET)
        smask[i++] = 'r';
    if (mask & LUA_MASKLINE)
        smask[i++] = 'l';
    smask[i] = '\0';
    return smask;
}

static int db_sethook(lua_State* L)
{
    int arg, mask, count;
    lua_Hook func;
    lua_State* L1 = getthread(L, &arg);
    // No function, or nil, turns this thread's hooks off; cutting the stack makes slot arg + 1
    // exist as nil, so the table entry below is erased.
    if (lua_isnoneornil(L, arg + 1))
    {
        lua_settop(L, arg + 1);
        func = NULL;
        mask = 0;
        count = 0; // turn the hooks off
    }
    else
    {
        // The mask string is checked before the function, so when both are wrong the error names
        // argument arg + 2.
        const char* smask = luaL_checkstring(L, arg + 2);
        luaL_checktype(L, arg + 1, LUA_TFUNCTION);
        count = luaL_optint(L, arg + 3, 0);
        func = hookf;
        mask = makemask(smask, count);
    }
    // Records table[thread] = function (or nil) before lua_sethook, so hookf already finds the
    // function when the first event fires.
    gethooktable(L);
    lua_pushlightuserdata(L, L1);
    lua_pushvalue(L, arg + 1);
    lua_rawset(L, -3);
    lua_pop(L, 1);
    // With func NULL, mask 0 and count 0 the thread's hook is removed.
    lua_sethook(L1, func, mask, count);
    return 0;
}

static int db_gethook(lua_State* L)
{
    int arg;
    lua_State* L1 = getthread(L, &arg);
    char buff[5];
    int mask = lua_gethookmask(L1);
    lua_Hook hook = lua_gethook(L1);
    // No hook reports nil; a hook installed outside this library has no script function behind it
    // and reports the text "external hook".
    if (hook == NULL)
        lua_pushnil(L);
    else if (hook != hookf)
        lua_pushliteral(L, "external hook");
    else
    {
        // Looks up L1's function and removes the hook table beneath it, leaving only the function.
        gethooktable(L);
        lua_pushlightuserdata(L, L1);
        lua_rawget(L, -2);
        lua_remove(L, -2);
    }
    // Results are the hook, its mask letters and its count; buff has room for the four bytes
    // unmakemask can write.
    lua_pushstring(L, unmakemask(mask, buff));
    lua_pushinteger(L, lua_gethookcount(L1));
    return 3;
}

static int db_debug(lua_State* L)
{
    const luaL_HostIO* io = luaL_gethostio();
    // Reads a line, runs it, prints its error if any and repeats; only a null read or the exact
    // line "cont" with its newline ends the loop.
    for (;;)
    {
        char buffer[250];
        io->writeerr("lua_debug> ");
        if (io->readline(buffer, sizeof(buffer)) == NULL || strcmp(buffer, "cont\n") == 0)
            return 0;
        // Each line is a separate chunk, so locals declared on one line are gone on the next.
        if (luaL_loadbuffer(L, buffer, strlen(buffer), "=(debug command)") || lua_pcall(L, 0, 0, 0))
        {
            const char* msg = lua_tostring(L, -1);
            io->writeerr(msg ? msg : "(error object is not a string)");
            io->writeerr("\n");
        }
        // Clears the whole stack each round, dropping the arguments, the error message and
        // anything a chunk left behind.
        lua_settop(L, 0);
    }
}

// Levels printed before the cut, and the deepest levels printed after it.
#define LEVELS1 12
#define LEVELS2 10

static int db_traceback(lua_State* L)
{
    int arg;
    lua_State* L1 = getthread(L, &arg);
    // lua_tostring also turns a number message into text.
    const char* msg = lua_tostring(L, arg + 1);
    if (msg == NULL && !lua_isnoneornil(L, arg + 1))
    {
        lua_pushvalue(L, arg + 1); // not a message: returned as it is
        return 1;
    }
    // Tracing the running thread starts at level 1, leaving traceback itself out; another thread
    // is traced from its level 0.
    int level = luaL_optint(L, arg + 2, (L == L1) ? 1 : 0);
    // base marks where the text pieces begin; each concatenation folds every piece above it into
    // one string.
    lua_settop(L, arg + 2);
    int base = lua_gettop(L);
    if (msg)
    {
        lua_pushstring(L, msg);
        lua_pushliteral(L, "\n");
    }
    lua_pushliteral(L, "stack traceback:");
    lua_Debug ar;
    bool cut = false;
    while (lua_getstack(L1, level, &ar))
    {
        // Entered once, at the first level from LEVELS1 on; if level 23 exists the deepest level
        // is found by probing one at a time, and with deepest 30 the walk prints "..." and jumps
        // to 30 - 10 + 1 = 21, so levels 21 to 30, the last ten, follow.
        if (!cut && level >= LEVELS1)
        {
            cut = true;
            if (lua_getstack(L1, LEVELS1 + LEVELS2 + 1, &ar))
            {
                int deepest = LEVELS1 + LEVELS2 + 1;
                while (lua_getstack(L1, deepest + 1, &ar))
                    deepest++;
                // The jump is taken only when it skips at least one level; otherwise printing goes
                // on without a gap.
                if (deepest - LEVELS2 + 1 > level)
                {
                    lua_pushliteral(L, "\n\t...");
                    level = deepest - LEVELS2 + 1;
                    continue;
                }
            }
            // The probes overwrote ar, so it is filled again for the current level.
            lua_getstack(L1, level, &ar);
        }
        lua_getinfo(L1, "Snl", &ar);
        lua_pushliteral(L, "\n\t");
        lua_pushfstring(L, "%s:", ar.short_src);
        if (ar.currentline > 0)
            lua_pushfstring(L, "%d:", ar.currentline);
        // A name known from the call comes first; otherwise the main chunk, C functions and tail
        // calls, and plain Lua functions are labelled by kind, the last by source and defining
        // line.
        if (*ar.namewhat != '\0')
            lua_pushfstring(L, " in function '%s'", ar.name ? ar.name : "?");
        else if (*ar.what == 'm')
            lua_pushliteral(L, " in main chunk");
        else if (*ar.what == 'C' || *ar.what == 't')
            lua_pushliteral(L, " ?");
        else
            lua_pushfstring(L, " in function <%s:%d>", ar.short_src, ar.linedefined);
        // Folding after each level keeps the number of stack slots small however deep the trace
        // goes.
        lua_concat(L, lua_gettop(L) - base);
        level++;
    }
    lua_concat(L, lua_gettop(L) - base);
    return 1;
}

static const luaL_Reg dblib[] = {{"debug", db_debug},
                                 {"getfenv", db_getfenv},
                                 {"gethook", db_gethook},
                                 {"getinfo", db_getinfo},
                                 {"getlocal", db_getlocal},
                                 {"getregistry", db_getregistry},
                                 {"getmetatable", db_getmetatable},
                                 {"getupvalue", db_getupvalue},
                                 {"setfenv", db_setfenv},
                                 {"sethook", db_sethook},
                                 {"setlocal", db_setlocal},
                                 {"setmetatable", db_setmetatable},
                                 {"setupvalue", db_setupvalue},
                                 {"traceback", db_traceback},
                                 {NULL, NULL}};

// luaL_register makes or reuses the table named LUA_DBLIBNAME, fills it from dblib and leaves it
// on the stack as the single result.
int luaopen_debug(lua_State* L)
{
    luaL_register(L, LUA_DBLIBNAME, dblib);
    return 1;
}

#undef LEVELS1
#undef LEVELS2
