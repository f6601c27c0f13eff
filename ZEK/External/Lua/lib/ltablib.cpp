// Table library, including the older foreach, foreachi, getn and setn.
#include "lauxlib.h"
#include "lua.h"
#include "lualib.h"

// Checks that argument n is a table and returns its length as lua_objlen reports it, cast to int;
// getn, foreachi, insert, remove and sort all start with this check.
static int aux_getn(lua_State* L, int n)
{
    luaL_checktype(L, n, LUA_TTABLE);
    return (int)lua_objlen(L, n);
}

// Calls the function with each index i from 1 to n and the raw value t[i]. The first non-nil
// result ends the walk and is returned; otherwise nothing is returned. n is read once, before the
// loop.
static int foreachi(lua_State* L)
{
    int n = aux_getn(L, 1);
    luaL_checktype(L, 2, LUA_TFUNCTION);
    for (int i = 1; i <= n; i++)
    {
        lua_pushvalue(L, 2);
        lua_pushinteger(L, i);
        lua_rawgeti(L, 1, i);
        lua_call(L, 2, 1);
        if (!lua_isnil(L, -1))
            return 1;
        // Drop the nil result so only the table and the function remain for the next round.
        lua_pop(L, 1);
    }
    return 0;
}

static int foreach (lua_State* L)
{
    luaL_checktype(L, 1, LUA_TTABLE);
    luaL_checktype(L, 2, LUA_TFUNCTION);
    lua_pushnil(L);
    while (lua_next(L, 1))
    {
        lua_pushvalue(L, 2);
        // After the function is pushed, the key is at -3 and the value at -2; the first copy
        // pushes the key and moves the value to -3, so the second copy pushes the value.
        lua_pushvalue(L, -3);
        lua_pushvalue(L, -3);
        lua_call(L, 2, 1);
        if (!lua_isnil(L, -1))
            return 1;
        // Pops the nil result and the value, leaving the key for lua_next to continue from.
        lua_pop(L, 2);
    }
    return 0;
}

// Returns the largest numeric key, or 0 when no key is a positive number, since max starts at 0;
// for example keys 1, 2, 10.5 and "x" give 10.5.
static int maxn(lua_State* L)
{
    lua_Number max = 0;
    luaL_checktype(L, 1, LUA_TTABLE);
    lua_pushnil(L);
    while (lua_next(L, 1))
    {
        // Discards the value; the key stays on top, both for the type test and for lua_next.
        lua_pop(L, 1);
        if (lua_type(L, -1) == LUA_TNUMBER)
        {
            lua_Number v = lua_tonumber(L, -1);
            if (v > max)
                max = v;
        }
    }
    lua_pushnumber(L, max);
    return 1;
}

static int getn(lua_State* L)
{
    lua_pushinteger(L, aux_getn(L, 1));
    return 1;
}

static int setn(lua_State* L)
{
    luaL_checktype(L, 1, LUA_TTABLE);
    return luaL_error(L, "'setn' is obsolete");
}

// With two arguments the value is appended at n+1; with three, pos is read from argument 2 and the
// value goes to t[pos].
static int tinsert(lua_State* L)
{
    int n = aux_getn(L, 1);
    int pos;
    switch (lua_gettop(L))
    {
        case 2:
            pos = n + 1;
            break;
        case 3:
        {
            pos = luaL_checkint(L, 2);
            // Shift up, highest first, when pos falls inside the array.
            for (long long k = n; k >= pos; k--)
            {
                // Moving the highest index first means no value is overwritten before it is
                // copied; for n=3 and pos=2, t[3] goes to t[4], then t[2] to t[3].
                lua_rawgeti(L, 1, (int)k);
                lua_rawseti(L, 1, (int)(k + 1));
            }
            break;
        }
        default:
            return luaL_error(L, "wrong number of arguments to 'insert'");
    }
    // The value to insert is the last argument, on top of the stack, and lua_rawseti pops it into
    // t[pos].
    lua_rawseti(L, 1, pos);
    return 0;
}

// Returns t[pos] (pos defaults to n), moves later elements down one slot and clears t[n]; for n=3
// and pos=1, t[1]=t[2], t[2]=t[3], t[3]=nil. An empty table returns nothing.
static int tremove(lua_State* L)
{
    int n = aux_getn(L, 1);
    int pos = luaL_optint(L, 2, n);
    if (n == 0)
        return 0;
    // The removed value is pushed first, so it stays below the shifting work and is the result.
    lua_rawgeti(L, 1, pos);
    for (long long k = pos; k < n; k++)
    {
        lua_rawgeti(L, 1, (int)(k + 1));
        lua_rawseti(L, 1, (int)k);
    }
    lua_pushnil(L);
    lua_rawseti(L, 1, n);
    return 1;
}

static int tconcat(lua_State* L)
{
    luaL_Buffer b;
    size_t lsep;
    const char* sep = luaL_optlstring(L, 2, "", &lsep);
    luaL_checktype(L, 1, LUA_TTABLE);
    long long i = luaL_optint(L, 3, 1);
    // Items t[i..last] are joined; when i > last the loop never runs and the result is the empty
    // string.
    long long last = lua_isnoneornil(L, 4) ? (long long)lua_objlen(L, 1) : (long long)luaL_checkint(L, 4);
    luaL_buffinit(L, &b);
    for (; i <= last; i++)
    {
        lua_rawgeti(L, 1, (int)i);
        luaL_argcheck(L, lua_isstring(L, -1), 1, "table contains non-strings");
        luaL_addvalue(&b);
        // The separator goes only between items, so {"a","b","c"} with "," gives "a,b,c".
        if (i != last)
            luaL_addlstring(&b, sep, lsep);
    }
    luaL_pushresult(&b);
    return 1;
}

// Quicksort over t[lo..up], working with raw reads and writes of the table at index 1.

// t[i] = top value, t[j] = the one below it.
static void set2(lua_State* L, int i, int j)
{
    lua_rawseti(L, 1, i);
    lua_rawseti(L, 1, j);
}

// Whether the value at a must come before the value at b.
static int sort_comp(lua_State* L, int a, int b)
{
    // sort's lua_settop(L, 2) guarantees slot 2 holds the comparator or nil; with nil,
    // lua_lessthan applies Lua's own less-than.
    if (!lua_isnil(L, 2))
    {
        lua_pushvalue(L, 2);
        lua_pushvalue(L, a - 1); // -1 to compensate for the pushed function
        // b is offset by 2 because both the function and the copy of a now sit above it.
        lua_pushvalue(L, b - 2);
        lua_call(L, 2, 1);
        int res = lua_toboolean(L, -1);
        lua_pop(L, 1);
        return res;
    }
    return lua_lessthan(L, a, b);
}

static void auxsort(lua_State* L, int lo, int up)
{
    while (lo < up)
    {
        lua_rawgeti(L, 1, lo);
        lua_rawgeti(L, 1, up);
        if (sort_comp(L, -1, -2)) // t[up] before t[lo]
            set2(L, lo, up);
        else
            lua_pop(L, 2);
        // Two elements are now in order.
        if (up - lo == 1)
            break;
        // After these comparisons t[lo] <= t[i] <= t[up], so the median of the three is at the
        // middle index i.
        int i = lo + (up - lo) / 2;
        lua_rawgeti(L, 1, i);
        lua_rawgeti(L, 1, lo);
        if (sort_comp(L, -2, -1)) // t[i] before t[lo]
            set2(L, i, lo);
        else
        {
            lua_pop(L, 1);
            lua_rawgeti(L, 1, up);
            if (sort_comp(L, -1, -2)) // t[up] before t[i]
                set2(L, i, up);
            else
                lua_pop(L, 2);
        }
        // Three elements are fully sorted by the median step.
        if (up - lo == 2)
            break;
        lua_rawgeti(L, 1, i); // the pivot P
        lua_pushvalue(L, -1);
        lua_rawgeti(L, 1, up - 1);
        // P goes to t[up-1] and the old t[up-1] goes to t[i]; the extra copy of P stays on the
        // stack for the partition loops.
        set2(L, i, up - 1);
        // Invariant: t[lo] <= P == t[up-1] <= t[up]. The bounds are checked before each read, so an
        // inconsistent comparator raises instead of running off the range.
        i = lo;
        int j = up - 1;
        for (;;)
        {
            // Moves i right while t[i] comes before P.
            for (;;)
            {
                if (++i > up)
                    luaL_error(L, "invalid order function for sorting");
                lua_rawgeti(L, 1, i);
                if (!sort_comp(L, -1, -2))
                    break;
                lua_pop(L, 1);
            }
            for (;;)
            {
                if (--j < lo)
                    luaL_error(L, "invalid order function for sorting");
                lua_rawgeti(L, 1, j);
                // Index -3 is P, since t[i] and t[j] were pushed above it; j moves left while P
                // comes before t[j].
                if (!sort_comp(L, -3, -1))
                    break;
                lua_pop(L, 1);
            }
            if (j < i)
            {
                // The indices have crossed: pop t[i], t[j] and P.
                lua_pop(L, 3);
                break;
            }
            // Swaps the out-of-place pair: the top value t[j] is written to i, then t[i] to j.
            set2(L, i, j);
        }
        // Swaps the pivot from up-1 into i, its final place, with smaller values to its left and
        // larger to its right.
        lua_rawgeti(L, 1, up - 1);
        lua_rawgeti(L, 1, i);
        set2(L, up - 1, i);
        // Recurse into the smaller part, loop on the larger one.
        if (i - lo < up - i)
        {
            // Recursing only into the smaller part keeps the recursion depth near log2 of the
            // range size.
            auxsort(L, lo, i - 1);
            lo = i + 1;
        }
        else
        {
            auxsort(L, i + 1, up);
            up = i - 1;
        }
    }
}

static int sort(lua_State* L)
{
    int n = aux_getn(L, 1);
    luaL_checkstack(L, 40, "");
    if (!lua_isnoneornil(L, 2))
        luaL_checktype(L, 2, LUA_TFUNCTION);
    // Leaves exactly the table and the comparator or nil, so auxsort's pushes start at slot 3 and
    // sort_comp can rely on slot 2.
    lua_settop(L, 2);
    auxsort(L, 1, n);
    return 0;
}

static const luaL_Reg tab_funcs[] = {
    {"concat", tconcat}, {"foreach", foreach}, {"foreachi", foreachi}, {"getn", getn}, {"maxn", maxn},
    {"insert", tinsert}, {"remove", tremove},  {"setn", setn},         {"sort", sort}, {NULL, NULL}};

// Registers tab_funcs, up to its NULL sentinel, under LUA_TABLIBNAME, and returns that table.
int luaopen_table(lua_State* L)
{
    luaL_register(L, LUA_TABLIBNAME, tab_funcs);
    return 1;
}
