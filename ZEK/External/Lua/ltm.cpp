/*
 * Gives type tags their names for messages and finds the metamethods of values. luaT_init interns
 * each event name once per global state and fixes it against collection, so later lookups take the
 * name from tmname by event number. luaT_gettm records a missing metamethod as a bit in the
 * table's flags, which gfasttm tests before it searches again. luaT_gettmbyobj takes the metatable
 * of a table or userdata from the value itself, and that of any other type from the per-type slot
 * of the global state.
 */
#include "ltm.h"

#include <string.h>

#include "lstate.h"
#include "lstring.h"
#include "ltable.h"

// Indexed by tag + 1, so that -1 (no value) comes first.
static const char* const typenames_with_none[] = {"no value", "nil",    "boolean", "userdata",
                                                  "number",   "string", "table",   "function",
                                                  "userdata", "thread", "proto",   "upval"};

const char* const luaT_typenames[] = {"nil",      "boolean",  "userdata", "number", "string", "table",
                                      "function", "userdata", "thread",   "proto",  "upval"};

const char* luaT_typename(int tag)
{
    // Tags run from -1 to LUA_TUPVAL; anything outside that range is named "?".
    if (tag < -1 || tag > LUA_TUPVAL)
        return "?";
    // Shifted by one, so tag -1 reads "no value" and tag 0 reads "nil".
    return typenames_with_none[tag + 1];
}

void luaT_init(lua_State* L)
{
    static const char* const eventnames[] = {"__index", "__newindex", "__gc",  "__mode",   "__eq",  "__add",
                                             "__sub",   "__mul",      "__div", "__mod",    "__pow", "__unm",
                                             "__len",   "__lt",       "__le",  "__concat", "__call"};
    for (int i = 0; i < TM_N; i++)
    {
        G(L)->tmname[i] = luaS_new(L, eventnames[i]);
        luaS_fix(G(L)->tmname[i]);
    }
}

const TValue* luaT_gettm(Table* events, TMS event, TString* ename)
{
    const TValue* tm = luaH_getstr(events, ename);
    // Only the first five events fit the absence bits; TM_EQ is bit 4, mask 16.
    lua_assert(event <= TM_EQ);
    if (ttisnil(tm))
    {
        events->flags |= cast_byte(1u << event); // remember the absence
        return NULL;
    }
    return tm;
}

const TValue* luaT_gettmbyobj(lua_State* L, const TValue* o, TMS event)
{
    Table* mt;
    switch (ttype(o))
    {
        case LUA_TTABLE:
            mt = hvalue(o)->metatable;
            break;
        case LUA_TUSERDATA:
            mt = uvalue(o)->metatable;
            break;
        default:
            // Numbers, strings, booleans and the rest share one metatable per type, which may be
            // null.
            mt = G(L)->mt[ttype(o)];
    }
    return mt ? luaH_getstr(mt, G(L)->tmname[event]) : luaO_nilobject;
}
