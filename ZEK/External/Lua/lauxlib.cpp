/*
 * Builds the auxiliary library on top of the plain stack API. It provides argument checks that
 * raise errors naming the function and argument, a registry of named metatables, and library
 * registration into _LOADED and the globals. It also holds a string buffer that spills full chunks
 * as pieces on the stack, and reference tables that recycle freed keys through a list headed at
 * key 0. Chunks are loaded from the host's file streams or from memory, and a default state is
 * created with a realloc-based allocator and a panic handler. Most helpers leave their result on
 * top of the stack and raise through luaL_error instead of returning failure.
 */
#include "lauxlib.h"
#include "lualib.h"

#include <errno.h>
#include <stdarg.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>

// Key 0 of a reference table heads the list of freed keys.
#define FREELIST_REF 0

// Pseudo-indices are left as they are; negative stack indices become absolute.
#define abs_index(L, i) ((i) > 0 || (i) <= LUA_REGISTRYINDEX ? (i) : lua_gettop(L) + (i) + 1)

// Level 0 is the host function that is checking its own arguments, and the "n" query gets that
// function's name and how it was called. For a method call the implicit self is argument 1, so the
// number shifts down by one and 0 then means self itself. Example: obj:f(x) with a bad x gives
// narg 2, reported as #1. This never returns normally, because luaL_error raises.
int luaL_argerror(lua_State* L, int narg, const char* extramsg)
{
    lua_Debug ar;
    if (!lua_getstack(L, 0, &ar)) // no stack frame
        return luaL_error(L, "bad argument #%d (%s)", narg, extramsg);
    lua_getinfo(L, "n", &ar);
    if (strcmp(ar.namewhat, "method") == 0)
    {
        narg--; // the object does not count
        if (narg == 0)
            return luaL_error(L, "calling '%s' on bad self (%s)", ar.name, extramsg);
    }
    // No name is known when the function was not reached through a named variable or field.
    if (ar.name == NULL)
        ar.name = "?";
    return luaL_error(L, "bad argument #%d to '%s' (%s)", narg, ar.name, extramsg);
}

// The formatted message is pushed and stays on the stack under the raised error.
int luaL_typerror(lua_State* L, int narg, const char* tname)
{
    const char* msg = lua_pushfstring(L, "%s expected, got %s", tname, luaL_typename(L, narg));
    return luaL_argerror(L, narg, msg);
}

static void tag_error(lua_State* L, int narg, int tag)
{
    luaL_typerror(L, narg, lua_typename(L, tag));
}

// Level 1 is the function that called luaL_error. The position is given only when a current line
// is known, otherwise an empty string is pushed, so callers always get exactly one value to
// concatenate.
void luaL_where(lua_State* L, int level)
{
    lua_Debug ar;
    if (lua_getstack(L, level, &ar))
    {
        lua_getinfo(L, "Sl", &ar);
        if (ar.currentline > 0)
        {
            lua_pushfstring(L, "%s:%d: ", ar.short_src, ar.currentline);
            return;
        }
    }
    lua_pushliteral(L, "");
}

// The int return lets callers write "return luaL_error(...)". lua_error raises and does not come
// back.
int luaL_error(lua_State* L, const char* fmt, ...)
{
    va_list argp;
    va_start(argp, fmt);
    luaL_where(L, 1);
    lua_pushvfstring(L, fmt, argp);
    va_end(argp);
    lua_concat(L, 2);
    return lua_error(L);
}

// lst ends with a NULL entry, and the result is the index of the matching entry. Example: {"read",
// "write", NULL} with "write" gives 1. A NULL def makes the argument required, and an unknown name
// raises an argument error.
int luaL_checkoption(lua_State* L, int narg, const char* def, const char* const lst[])
{
    const char* name = (def) ? luaL_optstring(L, narg, def) : luaL_checkstring(L, narg);
    for (int i = 0; lst[i]; i++)
    {
        if (strcmp(lst[i], name) == 0)
            return i;
    }
    return luaL_argerror(L, narg, lua_pushfstring(L, "invalid option '%s'", name));
}

// Returns 1 with the new table on top and also stored as registry[tname]. Returns 0 when the name
// is already taken, with the existing value left on top.
int luaL_newmetatable(lua_State* L, const char* tname)
{
    lua_getfield(L, LUA_REGISTRYINDEX, tname);
    if (!lua_isnil(L, -1))
        return 0; // the name is taken: leave its value on the stack
    lua_pop(L, 1);
    lua_newtable(L);
    lua_pushvalue(L, -1);
    lua_setfield(L, LUA_REGISTRYINDEX, tname);
    return 1;
}

void* luaL_checkudata(lua_State* L, int ud, const char* tname)
{
    // lua_touserdata also returns a pointer for light userdata, so the type check is what limits
    // this to full userdata.
    void* p = lua_touserdata(L, ud);
    if (p != NULL && lua_type(L, ud) == LUA_TUSERDATA)
    {
        if (lua_getmetatable(L, ud))
        {
            lua_getfield(L, LUA_REGISTRYINDEX, tname);
            // A raw comparison, so no __eq metamethod runs. Both the metatable and the registry
            // entry are popped before returning.
            if (lua_rawequal(L, -1, -2))
            {
                lua_pop(L, 2);
                return p;
            }
            lua_pop(L, 2);
        }
    }
    // Raises, so the NULL return is not reached.
    luaL_typerror(L, ud, tname);
    return NULL;
}

void luaL_checkstack(lua_State* L, int space, const char* mes)
{
    // lua_checkstack raises a memory error itself rather than returning failure.
    if (!lua_checkstack(L, space))
        luaL_error(L, "stack overflow (%s)", mes);
}

void luaL_checktype(lua_State* L, int narg, int t)
{
    if (lua_type(L, narg) != t)
        tag_error(L, narg, t);
}

void luaL_checkany(lua_State* L, int narg)
{
    if (lua_type(L, narg) == LUA_TNONE)
        luaL_argerror(L, narg, "value expected");
}

const char* luaL_checklstring(lua_State* L, int narg, size_t* len)
{
    const char* s = lua_tolstring(L, narg, len);
    if (!s)
        tag_error(L, narg, LUA_TSTRING);
    return s;
}

const char* luaL_optlstring(lua_State* L, int narg, const char* def, size_t* len)
{
    // An absent or nil argument gives def. When def is NULL the reported length is 0.
    if (lua_isnoneornil(L, narg))
    {
        if (len)
            *len = (def ? strlen(def) : 0);
        return def;
    }
    return luaL_checklstring(L, narg, len);
}

lua_Number luaL_checknumber(lua_State* L, int narg)
{
    lua_Number d = lua_tonumber(L, narg);
    if (d == 0 && !lua_isnumber(L, narg)) // 0 is also what a failed conversion gives
        tag_error(L, narg, LUA_TNUMBER);
    return d;
}

lua_Number luaL_optnumber(lua_State* L, int narg, lua_Number def)
{
    return luaL_opt(L, luaL_checknumber, narg, def);
}

lua_Integer luaL_checkinteger(lua_State* L, int narg)
{
    lua_Integer d = lua_tointeger(L, narg);
    // The same test as in luaL_checknumber: a 0 result counts as a failure only when the value is
    // not convertible.
    if (d == 0 && !lua_isnumber(L, narg))
        tag_error(L, narg, LUA_TNUMBER);
    return d;
}

lua_Integer luaL_optinteger(lua_State* L, int narg, lua_Integer def)
{
    return luaL_opt(L, luaL_checkinteger, narg, def);
}

// The lookup is raw. It returns 1 with only the field pushed, because the metatable is removed, or
// 0 with the stack as it was.
int luaL_getmetafield(lua_State* L, int obj, const char* event)
{
    if (!lua_getmetatable(L, obj))
        return 0;
    lua_pushstring(L, event);
    lua_rawget(L, -2);
    if (lua_isnil(L, -1))
    {
        lua_pop(L, 2); // the field and the metatable
        return 0;
    }
    lua_remove(L, -2); // the metatable
    return 1;
}

int luaL_callmeta(lua_State* L, int obj, const char* event)
{
    // The index is made absolute because luaL_getmetafield pushes a value. For example, obj = -1
    // would afterwards name the pushed field rather than the object.
    obj = abs_index(L, obj);
    if (!luaL_getmetafield(L, obj, event))
        return 0;
    lua_pushvalue(L, obj);
    // The metamethod gets the object as its only argument, and its single result replaces the
    // field on top.
    lua_call(L, 1, 1);
    return 1;
}

void luaL_register(lua_State* L, const char* libname, const luaL_Reg* l)
{
    luaL_openlib(L, libname, l, 0);
}

static int libsize(const luaL_Reg* l)
{
    int size = 0;
    for (; l->name; l++)
        size++;
    return size;
}

// With a libname, the module table is found or created in _LOADED and, on first creation, also as
// a global of that dotted name. A non-table global in the way raises a name conflict. Without a
// libname, the target table must already sit just below the nup upvalues. Either way only the
// table remains when the function ends.
void luaL_openlib(lua_State* L, const char* libname, const luaL_Reg* l, int nup)
{
    if (libname)
    {
        int size = libsize(l);
        luaL_findtable(L, LUA_REGISTRYINDEX, "_LOADED", 1);
        lua_getfield(L, -1, libname); // _LOADED[libname]
        if (!lua_istable(L, -1))
        {
            lua_pop(L, 1);
            if (luaL_findtable(L, LUA_GLOBALSINDEX, libname, size) != NULL)
                luaL_error(L, "name conflict for module '%s'", libname);
            lua_pushvalue(L, -1);
            lua_setfield(L, -3, libname); // _LOADED[libname] = new table
        }
        lua_remove(L, -2);         // _LOADED
        // The stack is now table, upvalue1 … upvalueN.
        lua_insert(L, -(nup + 1)); // the module table goes below the upvalues
    }
    for (; l->name; l++)
    {
        // Pushing index -nup nup times copies the upvalues in order, because each push moves the
        // next one to -nup. Example with nup 2: [T,u1,u2] becomes [T,u1,u2,u1], then
        // [T,u1,u2,u1,u2].
        for (int i = 0; i < nup; i++)
            lua_pushvalue(L, -nup);
        lua_pushcclosure(L, l->func, nup);
        // The closure is at -1 and the nup upvalues are below it, so the table sits at -(nup+2).
        lua_setfield(L, -(nup + 2), l->name);
    }
    lua_pop(L, nup);
}

// Replaces each non-overlapping match from left to right. Example: s "a.b.c", p ".", r "/" gives
// "a/b/c". The result stays on the stack, and the returned pointer is valid only while that string
// stays there.
const char* luaL_gsub(lua_State* L, const char* s, const char* p, const char* r)
{
    luaL_Buffer b;
    size_t l = strlen(p);
    luaL_buffinit(L, &b);
    if (l == 0) // an empty pattern would match everywhere without advancing
    {
        luaL_addstring(&b, s);
        luaL_pushresult(&b);
        return lua_tostring(L, -1);
    }
    const char* wild;
    while ((wild = strstr(s, p)) != NULL)
    {
        luaL_addlstring(&b, s, wild - s);
        luaL_addstring(&b, r);
        s = wild + l;
    }
    luaL_addstring(&b, s);
    luaL_pushresult(&b);
    return lua_tostring(L, -1);
}

// Walks a dotted path such as "a.b.c" from the table at idx, creating missing tables with raw
// access. On success it returns NULL with the last table on top. When a part holds a non-table
// value, it returns a pointer to that part and leaves the stack as it was.
const char* luaL_findtable(lua_State* L, int idx, const char* fname, int szhint)
{
    lua_pushvalue(L, idx);
    const char* e;
    do
    {
        e = strchr(fname, '.');
        if (e == NULL)
            e = fname + strlen(fname);
        lua_pushlstring(L, fname, e - fname);
        lua_rawget(L, -2);
        if (lua_isnil(L, -1))
        {
            lua_pop(L, 1);
            // Intermediate tables are sized for the one field that will follow, and only the last
            // table gets szhint.
            lua_createtable(L, 0, (*e == '.' ? 1 : szhint));
            lua_pushlstring(L, fname, e - fname);
            lua_pushvalue(L, -2);
            lua_settable(L, -4); // set the new table into the field
        }
        else if (!lua_istable(L, -1))
        {
            lua_pop(L, 2); // the value and the table
            return fname;  // the part that conflicts
        }
        lua_remove(L, -2); // the previous table
        fname = e + 1;
    } while (*e == '.');
    return NULL;
}

// String buffers.

#define bufflen(B) ((size_t)((B)->p - (B)->buffer))
#define bufffree(B) ((size_t)(LUAL_BUFFERSIZE - bufflen(B)))

// Partial strings kept on the stack before they are always merged.
#define LIMIT (LUA_MINSTACK / 2)

// Flushes the buffered bytes as a new piece on the stack and returns 1. An empty buffer pushes
// nothing and returns 0.
static int emptybuffer(luaL_Buffer* B)
{
    size_t l = bufflen(B);
    if (l == 0)
        return 0;
    lua_pushlstring(B->L, B->buffer, l);
    B->p = B->buffer;
    B->lvl++;
    return 1;
}

// Merges the top pieces so they shrink from the bottom up and stay few.
static void adjuststack(luaL_Buffer* B)
{
    // A new top piece is joined with the pieces below it while it is longer than the next one
    // down, or while there are too many pieces. Example with lengths [10,3,5] and 5 on top: 5 > 3
    // joins them into 8, then 8 < 10 stops. The result is [10,8] and lvl goes from 3 to 2.
    if (B->lvl > 1)
    {
        lua_State* L = B->L;
        int toget = 1; // pieces to join
        size_t toplen = lua_objlen(L, -1);
        do
        {
            size_t l = lua_objlen(L, -(toget + 1));
            // The first test forces a join whenever keeping the pieces would leave LIMIT or more
            // of them on the stack.
            if (B->lvl - toget + 1 >= LIMIT || toplen > l)
            {
                toplen += l;
                toget++;
            }
            else
                break;
        } while (toget < B->lvl);
        lua_concat(L, toget);
        B->lvl = B->lvl - toget + 1;
    }
}

// The caller gets the whole buffer empty, with any previous bytes already flushed.
char* luaL_prepbuffer(luaL_Buffer* B)
{
    if (emptybuffer(B))
        adjuststack(B);
    return B->buffer;
}

void luaL_addlstring(luaL_Buffer* B, const char* s, size_t l)
{
    // Copies as much as fits, flushes when the buffer is full, and repeats until all l bytes are
    // in.
    while (l > 0)
    {
        size_t n = bufffree(B);
        if (n == 0)
        {
            luaL_prepbuffer(B);
            continue;
        }
        if (n > l)
            n = l;
        memcpy(B->p, s, n);
        B->p += n;
        s += n;
        l -= n;
    }
}

void luaL_addstring(luaL_Buffer* B, const char* s)
{
    luaL_addlstring(B, s, strlen(s));
}

void luaL_pushresult(luaL_Buffer* B)
{
    // Joins every piece into one string. With lvl 0, lua_concat of 0 values pushes an empty
    // string, so exactly one string is always left.
    emptybuffer(B);
    lua_concat(B->L, B->lvl);
    B->lvl = 1;
}

void luaL_addvalue(luaL_Buffer* B)
{
    // The value to add is on top of the stack, above the buffer's pieces. Numbers are converted by
    // lua_tolstring, and other types raise an error.
    lua_State* L = B->L;
    size_t vl;
    const char* s = lua_tolstring(L, -1, &vl);
    if (s == NULL)
        luaL_error(L, "attempt to add a %s value to a string buffer", luaL_typename(L, -1));
    if (vl <= bufffree(B)) // fits into the buffer
    {
        memcpy(B->p, s, vl);
        B->p += vl;
        lua_pop(L, 1);
    }
    else
    {
        // emptybuffer pushes the flushed bytes above the value. Moving them under it keeps the
        // pieces in the order they were added.
        if (emptybuffer(B))
            lua_insert(L, -2); // the value goes above the flushed piece
        // The value itself becomes a piece.
        B->lvl++;
        adjuststack(B);
    }
}

// Pieces accumulate at the top of L's stack. Between buffer calls the caller must leave the stack
// exactly as the buffer left it, because adjuststack and luaL_pushresult concatenate the top lvl
// values.
void luaL_buffinit(lua_State* L, luaL_Buffer* B)
{
    B->L = L;
    B->p = B->buffer;
    B->lvl = 0;
}

// References.

int luaL_ref(lua_State* L, int t)
{
    t = abs_index(L, t);
    // The value on top is always consumed. A nil value is not stored, and LUA_REFNIL is returned
    // instead.
    if (lua_isnil(L, -1))
    {
        lua_pop(L, 1);
        return LUA_REFNIL;
    }
    // t[0] holds the most recently freed key, and each freed key holds the one freed before it. An
    // empty list reads as nil, which converts to 0. Example: after unref 3 then unref 5, t[0] is 5
    // and t[5] is 3, so the next ref returns 5 and makes 3 the head.
    lua_rawgeti(L, t, FREELIST_REF);
    int ref = (int)lua_tointeger(L, -1);
    lua_pop(L, 1);
    // With no freed key, the next key past the table's length is used.
    if (ref != 0) // reuse a freed key
    {
        lua_rawgeti(L, t, ref);
        lua_rawseti(L, t, FREELIST_REF);
    }
    else
        ref = (int)lua_objlen(L, t) + 1;
    lua_rawseti(L, t, ref);
    return ref;
}

void luaL_unref(lua_State* L, int t, int ref)
{
    // Negative refs, such as LUA_REFNIL, are ignored.
    if (ref >= 0)
    {
        t = abs_index(L, t);
        lua_rawgeti(L, t, FREELIST_REF);
        lua_rawseti(L, t, ref); // the freed key links to the old head
        lua_pushinteger(L, ref);
        lua_rawseti(L, t, FREELIST_REF);
    }
}

// Loading.

struct LoadF
{
    // Set when a '#' first line was skipped, so one "\n" is fed to the loader first and line
    // numbers still count that line.
    int extraline;
    const luaL_HostFiles* files;
    void* f;
    char buff[LUAL_BUFFERSIZE];
};

// Hands the loader the pending newline first, then one block per call. NULL ends the chunk at end
// of stream or on an empty read.
static const char* getF(lua_State*, void* ud, size_t* size)
{
    LoadF* lf = (LoadF*)ud;
    if (lf->extraline)
    {
        lf->extraline = 0;
        *size = 1;
        return "\n";
    }
    if (lf->files->atend(lf->f))
        return NULL;
    *size = lf->files->readblock(lf->buff, sizeof(lf->buff), lf->f);
    return (*size > 0) ? lf->buff : NULL;
}

// The error message uses the name stored at fnameindex without its first character, the '@' or '='
// prefix. The name is then removed, so only the message is left.
static int errfile(lua_State* L, const char* what, int fnameindex)
{
    const char* serr = strerror(errno);
    const char* filename = lua_tostring(L, fnameindex) + 1;
    lua_pushfstring(L, "cannot %s %s: %s", what, filename, serr);
    lua_remove(L, fnameindex);
    return LUA_ERRFILE;
}

// Files are read through the host's streams (lualib.h), which map its paths and packed files.
int luaL_loadfile(lua_State* L, const char* filename)
{
    // The slot the chunk name will occupy. Everything above it is dropped on failure.
    int fnameindex = lua_gettop(L) + 1;
    // The name first: pushing it may raise a memory error, which must not strand the read state.
    if (filename == NULL)
        lua_pushliteral(L, "=stdin");
    else
        lua_pushfstring(L, "@%s", filename);
    LoadF* lf = (LoadF*)malloc(sizeof(LoadF)); // too large for the native stack of a host function
    if (lf == NULL)
    {
        lua_settop(L, fnameindex - 1);
        lua_pushliteral(L, "not enough memory");
        return LUA_ERRMEM;
    }
    const luaL_HostFiles* files = luaL_gethostio()->files;
    lf->extraline = 0;
    lf->files = files;
    if (filename == NULL)
        lf->f = files->standardinput();
    else
    {
        lf->f = files->openfile(filename, "r");
        if (lf->f == NULL)
        {
            free(lf);
            return errfile(L, "open", fnameindex);
        }
    }
    // Peeks at the first byte to spot a '#' line or a binary chunk.
    int c = files->getbyte(lf->f);
    if (c == '#') // a first line starting with '#' is skipped
    {
        lf->extraline = 1;
        while ((c = files->getbyte(lf->f)) != EOF && c != '\n')
        {
        }
        if (c == '\n')
            c = files->getbyte(lf->f);
    }
    if (c == LUA_SIGNATURE[0] && filename) // a binary chunk: reopen in binary mode
    {
        files->closefile(lf->f);
        lf->f = files->openfile(filename, "rb");
        if (lf->f == NULL)
        {
            free(lf);
            return errfile(L, "reopen", fnameindex);
        }
        // After reopening in binary mode, bytes are skipped up to the signature's first byte,
        // which also skips any '#' line again. The newline is dropped because binary chunks carry
        // no source lines.
        while ((c = files->getbyte(lf->f)) != EOF && c != LUA_SIGNATURE[0])
        {
        }
        lf->extraline = 0;
    }
    // Puts back the byte that was peeked so the loader reads it first.
    files->ungetbyte(c, lf->f);
    int status = lua_load(L, getF, lf, lua_tostring(L, -1));
    // A stream read failure overrides whatever lua_load returned.
    int readstatus = files->failed(lf->f);
    if (filename)
        files->closefile(lf->f);
    free(lf);
    if (readstatus)
    {
        lua_settop(L, fnameindex); // drop what lua_load pushed
        return errfile(L, "read", fnameindex);
    }
    // Only the name is removed, leaving the loaded function or the load error message on top.
    lua_remove(L, fnameindex);
    return status;
}

struct LoadS
{
    const char* s;
    size_t size;
};

// Gives the whole buffer in one block, then reports the end.
static const char* getS(lua_State*, void* ud, size_t* size)
{
    LoadS* ls = (LoadS*)ud;
    if (ls->size == 0)
        return NULL;
    *size = ls->size;
    ls->size = 0;
    return ls->s;
}

int luaL_loadbuffer(lua_State* L, const char* buff, size_t size, const char* name)
{
    LoadS ls;
    ls.s = buff;
    ls.size = size;
    return lua_load(L, getS, &ls, name);
}

int luaL_loadstring(lua_State* L, const char* s)
{
    // The source text itself serves as the chunk name.
    return luaL_loadbuffer(L, s, strlen(s), s);
}

// A new size of 0 frees the block, and any other size goes to realloc, whose NULL result on
// failure tells the VM the allocation failed.
static void* l_alloc(void*, void* ptr, size_t, size_t nsize)
{
    if (nsize == 0)
    {
        free(ptr);
        return NULL;
    }
    return realloc(ptr, nsize);
}

static int panic(lua_State* L)
{
    // The error value is on top of the stack when the panic handler runs.
    fprintf(stderr, "PANIC: unprotected error in call to the script VM (%s)\n", lua_tostring(L, -1));
    return 0;
}

lua_State* luaL_newstate(void)
{
    // Returns NULL when the state cannot be allocated, and the panic handler is installed only on
    // a state that exists.
    lua_State* L = lua_newstate(l_alloc, NULL);
    if (L)
        lua_atpanic(L, &panic);
    return L;
}

#undef FREELIST_REF
#undef abs_index
#undef bufflen
#undef bufffree
#undef LIMIT
