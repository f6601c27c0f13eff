// Package library: require, module and the package table with its searchers and native loading.
#include <dlfcn.h>
#include <string.h>

#include "lauxlib.h"
#include "lua.h"
#include "lualib.h"

// Templates separated by ';', in which '?' is replaced by the module name after its dots became
// directory separators.
#define LUA_PATH_DEFAULT ".\\?.lua;!\\lua\\?.lua;!\\lua\\?\\init.lua;!\\?.lua;!\\?\\init.lua"
#define LUA_CPATH_DEFAULT ".\\?.dll;!\\?.dll;!\\loadall.dll"

#define LUA_DIRSEP "/"
#define LUA_PATHSEP ';'
#define LUA_PATH_MARK "?"
// Only the part of a module name after this mark goes into the name of the open function.
#define LUA_IGMARK '-'

// Registry keys of library handles are this prefix followed by the path, so each path maps to one
// handle.
#define LIBPREFIX "LOADLIB: "
#define POF "luaopen_"

// Results of looking a native function up.
enum
{
    ERRLIB = 1, // the library did not open
    ERRFUNC = 2 // the function was not found
};

// The handle userdata of path, from the registry or new (empty); left on the stack.
static void** ll_register(lua_State* L, const char* path)
{
    void** plib;
    lua_pushfstring(L, "%s%s", LIBPREFIX, path);
    lua_gettable(L, LUA_REGISTRYINDEX);
    // Only a full userdata whose metatable is exactly the registered "_LOADLIB" table counts as a
    // handle.
    if (lua_type(L, -1) == LUA_TUSERDATA && lua_getmetatable(L, -1))
    {
        luaL_getmetatable(L, "_LOADLIB");
        // Compares the registry's "_LOADLIB" metatable with the userdata's; both are popped,
        // leaving the userdata for the caller.
        int ours = lua_rawequal(L, -1, -2);
        lua_pop(L, 2);
        if (ours)
            return (void**)lua_touserdata(L, -1);
    }
    // Anything else under the key (put there through the registry) is replaced, never read as a handle.
    lua_pop(L, 1);
    // A new handle starts empty so ll_loadfunc opens the library; the metatable gives it gctm,
    // which closes the library when the handle is collected.
    plib = (void**)lua_newuserdata(L, sizeof(void*));
    *plib = NULL;
    luaL_getmetatable(L, "_LOADLIB");
    lua_setmetatable(L, -2);
    lua_pushfstring(L, "%s%s", LIBPREFIX, path);
    lua_pushvalue(L, -2);
    lua_settable(L, LUA_REGISTRYINDEX);
    return plib;
}

static int gctm(lua_State* L)
{
    void** lib = (void**)luaL_checkudata(L, 1, "_LOADLIB");
    // Clearing the pointer after closing means a second finalizer run closes nothing.
    if (*lib)
        dlclose(*lib);
    *lib = NULL;
    return 0;
}

static void setdlerror(lua_State* L)
{
    // dlerror returns null when no error is pending, hence the fallback text.
    const char* msg = dlerror();
    lua_pushstring(L, msg ? msg : "unknown dynamic loader error");
}

// Pushes the function sym of the library at path (0), or the loader's message (ERRLIB or ERRFUNC).
static int ll_loadfunc(lua_State* L, const char* path, const char* sym)
{
    void** reg = ll_register(L, path);
    // A path is opened once and later calls reuse the stored handle; RTLD_NOW resolves every
    // symbol at open time, so unresolved dependencies fail here and not at the first call.
    if (*reg == NULL)
        *reg = dlopen(path, RTLD_NOW);
    if (*reg == NULL)
    {
        setdlerror(L);
        return ERRLIB;
    }
    void* f = dlsym(*reg, sym);
    if (f == NULL)
    {
        setdlerror(L);
        return ERRFUNC;
    }
    // The symbol is called as a lua_CFunction, so it must have that signature; the handle userdata
    // stays on the stack below the result.
    lua_pushcfunction(L, reinterpret_cast<lua_CFunction>(f));
    return 0;
}

static int ll_loadlib(lua_State* L)
{
    const char* path = luaL_checkstring(L, 1);
    const char* init = luaL_checkstring(L, 2);
    int stat = ll_loadfunc(L, path, init);
    if (stat == 0)
        return 1;
    // Failure results are nil, the loader's message, and "open" or "init" naming the step that
    // failed.
    lua_pushnil(L);
    lua_insert(L, -2);
    lua_pushstring(L, (stat == ERRLIB) ? "open" : "init");
    return 3;
}

// Searching the paths.

static int readable(const char* filename)
{
    return luaL_gethostio()->readable(filename);
}

// Next template of a path list, pushed; null at the end.
static const char* pushnexttemplate(lua_State* L, const char* path)
{
    // Example: on "a;;b" the first call pushes "a" and returns the pointer at its ';'; the next
    // skips ";;" and pushes "b"; at the end of the string the result is null.
    while (*path == LUA_PATHSEP)
        path++; // empty templates are skipped
    if (*path == '\0')
        return NULL;
    const char* l = strchr(path, LUA_PATHSEP);
    if (l == NULL)
        l = path + strlen(path);
    lua_pushlstring(L, path, (size_t)(l - path));
    return l;
}

// The first file of package[pname] that opens for name; else null with the list of tries pushed.
static const char* findfile(lua_State* L, const char* name, const char* pname)
{
    // "a.b" becomes "a/b" before it fills the templates.
    name = luaL_gsub(L, name, ".", LUA_DIRSEP);
    // Read through the environment, which luaopen_package sets to the package table.
    lua_getfield(L, LUA_ENVIRONINDEX, pname);
    const char* path = lua_tostring(L, -1);
    if (path == NULL)
        luaL_error(L, "'package.%s' must be a string", pname);
    // The message that each failed try extends.
    lua_pushliteral(L, "");
    while ((path = pushnexttemplate(L, path)) != NULL)
    {
        // Example: template "./?.lua" with name "a/b" gives "./a/b.lua".
        const char* filename = luaL_gsub(L, lua_tostring(L, -1), LUA_PATH_MARK, name);
        lua_remove(L, -2); // the template
        // On success the file name is on top, above the message of the earlier tries.
        if (readable(filename))
            return filename;
        lua_pushfstring(L, "\n\tno file '%s'", filename);
        lua_remove(L, -2); // the file name
        // Joins the older message and the new line, so one message stays on the stack.
        lua_concat(L, 2);
    }
    return NULL;
}

static void loaderror(lua_State* L, const char* filename)
{
    // Index 1 is the module name require passed; -1 is the loader's own error message.
    luaL_error(L, "error loading module '%s' from file '%s':\n\t%s", lua_tostring(L, 1), filename,
               lua_tostring(L, -1));
}

static int loader_preload(lua_State* L)
{
    const char* name = luaL_checkstring(L, 1);
    lua_getfield(L, LUA_ENVIRONINDEX, "preload");
    if (!lua_istable(L, -1))
        luaL_error(L, "'package.preload' must be a table");
    lua_getfield(L, -1, name);
    // A missing entry is not an error: the pushed text becomes part of require's "not found"
    // message, and the nil beneath it is not returned.
    if (lua_isnil(L, -1))
        lua_pushfstring(L, "\n\tno field package.preload['%s']", name);
    return 1;
}

static int loader_Lua(lua_State* L)
{
    const char* name = luaL_checkstring(L, 1);
    const char* filename = findfile(L, name, "path");
    // Nothing found: the list of files tried is returned as the message.
    if (filename == NULL)
        return 1;
    // The file is compiled, not run; require runs it. A file that exists but fails to compile
    // raises instead of letting later loaders try.
    if (luaL_loadfile(L, filename) != 0)
        loaderror(L, filename);
    return 1;
}

// "luaopen_" + the name with dots as underscores, after the first '-' when there is one.
static const char* mkfuncname(lua_State* L, const char* modname)
{
    // Example: "v2-a.b" gives "luaopen_a_b"; without a '-' the whole name is used.
    const char* mark = strchr(modname, LUA_IGMARK);
    if (mark)
        modname = mark + 1;
    const char* funcname = luaL_gsub(L, modname, ".", "_");
    funcname = lua_pushfstring(L, POF "%s", funcname);
    // Drops the intermediate gsub result, leaving only the final name on top.
    lua_remove(L, -2);
    return funcname;
}

static int loader_C(lua_State* L)
{
    const char* name = luaL_checkstring(L, 1);
    const char* filename = findfile(L, name, "cpath");
    if (filename == NULL)
        return 1;
    const char* funcname = mkfuncname(L, name);
    // A library that does not open and a missing open function both raise.
    if (ll_loadfunc(L, filename, funcname) != 0)
        loaderror(L, filename);
    return 1;
}

static int loader_Croot(lua_State* L)
{
    const char* name = luaL_checkstring(L, 1);
    const char* p = strchr(name, '.');
    // A name without a dot has no root, so this loader returns nothing and require moves on.
    if (p == NULL)
        return 0;
    // Example: for "a.b.c" the library is searched as "a" in cpath and the function as
    // "luaopen_a_b_c".
    lua_pushlstring(L, name, (size_t)(p - name));
    const char* filename = findfile(L, lua_tostring(L, -1), "cpath");
    if (filename == NULL)
        return 1;
    const char* funcname = mkfuncname(L, name);
    int stat = ll_loadfunc(L, filename, funcname);
    if (stat != 0)
    {
        // A library that will not open raises; a library without the function only adds a message.
        if (stat != ERRFUNC)
            loaderror(L, filename);
        lua_pushfstring(L, "\n\tno module '%s' in file '%s'", name, filename);
        return 1;
    }
    return 1;
}

// require.

static const int sentinel_ = 0;
#define sentinel ((void*)&sentinel_)

static int ll_require(lua_State* L)
{
    const char* name = luaL_checkstring(L, 1);
    lua_settop(L, 1);
    lua_getfield(L, LUA_REGISTRYINDEX, "_LOADED"); // 2
    lua_getfield(L, 2, name);                      // 3
    // Any true value means loaded; the sentinel means the module is still loading, or its loader
    // raised and the mark was never replaced.
    if (lua_toboolean(L, -1))
    {
        if (lua_touserdata(L, -1) == sentinel)
            luaL_error(L, "loop or previous error loading module '%s'", name);
        return 1;
    }
    lua_getfield(L, LUA_ENVIRONINDEX, "loaders"); // 4
    if (!lua_istable(L, -1))
        luaL_error(L, "'package.loaders' must be a table");
    lua_pushliteral(L, ""); // 5: the collected "not found" message
    for (int i = 1;; i++)
    {
        // Loaders run in array order; the first nil ends the list and raises with all collected
        // messages.
        lua_rawgeti(L, 4, i);
        if (lua_isnil(L, -1))
            luaL_error(L, "module '%s' not found:%s", name, lua_tostring(L, 5));
        lua_pushstring(L, name);
        lua_call(L, 1, 1);
        // The first function returned is the module's loader; strings add to the message in slot
        // 5; other values are dropped.
        if (lua_isfunction(L, -1))
            break;
        if (lua_type(L, -1) == LUA_TSTRING)
            lua_concat(L, 2);
        else
            lua_pop(L, 1);
    }
    lua_pushlightuserdata(L, sentinel);
    lua_setfield(L, 2, name); // loading: a second require of it is a loop
    lua_pushstring(L, name);
    // The loader gets the module name, and one result is kept.
    lua_call(L, 1, 1);
    // A non-nil result becomes the module's value; otherwise whatever the loader stored in _LOADED
    // stays.
    if (!lua_isnil(L, -1))
        lua_setfield(L, 2, name);
    lua_getfield(L, 2, name);
    // Still the sentinel: the loader stored nothing, so true is recorded and returned.
    if (lua_touserdata(L, -1) == sentinel)
    {
        lua_pushboolean(L, 1);
        lua_pushvalue(L, -1);
        lua_setfield(L, 2, name);
    }
    return 1;
}

// module.

static void setfenv_caller(lua_State* L)
{
    lua_Debug ar;
    // Level 1 is the function that called module, and "f" pushes it; a C function there is
    // refused.
    if (lua_getstack(L, 1, &ar) == 0 || lua_getinfo(L, "f", &ar) == 0 || lua_iscfunction(L, -1))
        luaL_error(L, "'module' not called from a Lua function");
    // The module table lies just below the pushed function; a copy becomes that function's
    // environment and the function is popped.
    lua_pushvalue(L, -2);
    lua_setfenv(L, -2);
    lua_pop(L, 1);
}

static void dooptions(lua_State* L, int n)
{
    // Arguments 2 to n are options, each called with the module, as in module("m",
    // package.seeall).
    for (int i = 2; i <= n; i++)
    {
        lua_pushvalue(L, i);
        lua_pushvalue(L, -2); // the module
        lua_call(L, 1, 0);
    }
}

static void modinit(lua_State* L, const char* modname)
{
    // Example: "a.b.c" gets _M = the table itself, _NAME = "a.b.c" and _PACKAGE = "a.b."; a name
    // without dots gets an empty _PACKAGE.
    lua_pushvalue(L, -1);
    lua_setfield(L, -2, "_M");
    lua_pushstring(L, modname);
    lua_setfield(L, -2, "_NAME");
    const char* dot = strrchr(modname, '.');
    dot = dot ? dot + 1 : modname;
    lua_pushlstring(L, modname, (size_t)(dot - modname));
    lua_setfield(L, -2, "_PACKAGE");
}

static int ll_module(lua_State* L)
{
    const char* modname = luaL_checkstring(L, 1);
    // The index _LOADED will occupy, just above the arguments.
    int loaded = lua_gettop(L) + 1;
    lua_getfield(L, LUA_REGISTRYINDEX, "_LOADED");
    lua_getfield(L, loaded, modname);
    if (!lua_istable(L, -1))
    {
        lua_pop(L, 1);
        // Finds or creates the global table along the dotted name; a non-null result means some
        // part of the path is not a table.
        if (luaL_findtable(L, LUA_GLOBALSINDEX, modname, 1) != NULL)
            return luaL_error(L, "name conflict for module '%s'", modname);
        lua_pushvalue(L, -1);
        lua_setfield(L, loaded, modname);
    }
    // A table that already has _NAME is used as it is, so running module again keeps its fields.
    lua_getfield(L, -1, "_NAME");
    if (!lua_isnil(L, -1))
        lua_pop(L, 1);
    else
    {
        lua_pop(L, 1);
        modinit(L, modname);
    }
    // Duplicated before setfenv_caller, so the module stays on top for dooptions.
    lua_pushvalue(L, -1);
    setfenv_caller(L);
    // loaded - 1 is the original argument count.
    dooptions(L, loaded - 1);
    return 0;
}

static int ll_seeall(lua_State* L)
{
    luaL_checktype(L, 1, LUA_TTABLE);
    // An existing metatable is reused; otherwise a new one is attached.
    if (!lua_getmetatable(L, 1))
    {
        lua_createtable(L, 0, 1);
        lua_pushvalue(L, -1);
        lua_setmetatable(L, 1);
    }
    // Keys missing from the module are then read from the globals table.
    lua_pushvalue(L, LUA_GLOBALSINDEX);
    lua_setfield(L, -2, "__index");
    return 0;
}

// package.path and package.cpath from the environment; ";;" stands for the default.
static void setpath(lua_State* L, const char* fieldname, const char* envname, const char* def)
{
    // Read through the host getenv hook; an unset variable means the default alone.
    const char* path = luaL_gethostio()->getenv(envname);
    if (path == NULL)
        lua_pushstring(L, def);
    else
    {
        // Example: LUA_PATH "x/?.lua;;" becomes "x/?.lua;" followed by the default and ";", so
        // ";;" splices the default in.
        const char* repl = lua_pushfstring(L, ";%s;", def);
        luaL_gsub(L, path, ";;", repl);
        lua_remove(L, -2);
    }
    lua_setfield(L, -2, fieldname);
}

static const luaL_Reg pk_funcs[] = {{"loadlib", ll_loadlib}, {"seeall", ll_seeall}, {NULL, NULL}};

static const luaL_Reg ll_funcs[] = {{"module", ll_module}, {"require", ll_require}, {NULL, NULL}};

static const lua_CFunction loaders[] = {loader_preload, loader_Lua, loader_C, loader_Croot, NULL};

int luaopen_package(lua_State* L)
{
    // Handle userdata get this metatable, whose __gc closes their libraries; it must exist before
    // ll_register looks it up.
    luaL_newmetatable(L, "_LOADLIB");
    lua_pushcfunction(L, gctm);
    lua_setfield(L, -2, "__gc");
    luaL_register(L, LUA_LOADLIBNAME, pk_funcs);
    // The package table is the environment of the functions made from here on: they find preload,
    // path, cpath and loaders through it.
    lua_pushvalue(L, -1);
    lua_replace(L, LUA_ENVIRONINDEX);
    // The array order is the search order of require: preload, Lua files, native libraries, then
    // native roots.
    lua_createtable(L, 4, 0);
    for (int i = 0; loaders[i] != NULL; i++)
    {
        lua_pushcfunction(L, loaders[i]);
        lua_rawseti(L, -2, i + 1);
    }
    lua_setfield(L, -2, "loaders");
    setpath(L, "path", "LUA_PATH", LUA_PATH_DEFAULT);
    setpath(L, "cpath", "LUA_CPATH", LUA_CPATH_DEFAULT);
    lua_pushliteral(L, "/\n;\n?\n!\n-");
    lua_setfield(L, -2, "config");
    // package.loaded and the registry's _LOADED are one table, the one require checks.
    luaL_findtable(L, LUA_REGISTRYINDEX, "_LOADED", 2);
    lua_setfield(L, -2, "loaded");
    lua_newtable(L);
    lua_setfield(L, -2, "preload");
    // require and module go into the globals table; made after the environment change, they also
    // reach the package table.
    lua_pushvalue(L, LUA_GLOBALSINDEX);
    luaL_register(L, NULL, ll_funcs);
    // Pops the globals, leaving the package table as the result.
    lua_pop(L, 1);
    return 1;
}

#undef LUA_PATH_DEFAULT
#undef LUA_CPATH_DEFAULT
#undef LUA_DIRSEP
#undef LUA_PATHSEP
#undef LUA_PATH_MARK
#undef LUA_IGMARK
#undef LIBPREFIX
#undef POF
#undef sentinel
