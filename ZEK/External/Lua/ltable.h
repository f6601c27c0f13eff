// Tables: an array part for keys 1..n and a hash part of chained nodes.
#pragma once

#include "lobject.h"
#include "lstate.h"

#define gnode(t, i) (&(t)->node[i])
#define gkey(n) (&(n)->i_key.nk)
#define gval(n) (&(n)->i_val)
#define gnext(n) ((n)->i_key.nk.next)
#define key2tval(n) (&(n)->i_key.tvk)

// Limits of the array part and of the hash part (as a power of two).
#define MAXBITS 26
#define MAXASIZE (1 << MAXBITS)

const TValue* luaH_getnum(Table* t, int key);
TValue* luaH_setnum(lua_State* L, Table* t, int key);
// Inline: the interpreter's field and method lookups go through it on every access. The main position of
// a string key is never empty of nodes, so the chain walk needs no first null check.
inline const TValue* luaH_getstr(Table* t, TString* key)
{
    Node* n = gnode(t, key->tsv.hash & t->hmask);
    do
    {
        if (ttisstring(gkey(n)) && rawtsvalue(key2tval(n)) == key)
            return gval(n);
        n = gnext(n);
    } while (n != NULL);
    return luaO_nilobject;
}
TValue* luaH_setstr(lua_State* L, Table* t, TString* key);
const TValue* luaH_get(Table* t, const TValue* key);
TValue* luaH_set(lua_State* L, Table* t, const TValue* key);
Table* luaH_new(lua_State* L, int narray, int nhash);
void luaH_resizearray(lua_State* L, Table* t, int nasize);
void luaH_free(lua_State* L, Table* t);
int luaH_next(lua_State* L, Table* t, StkId key);
int luaH_getn(Table* t);

// Slot of the key's main position in the hash part (exposed for tests of the layout).
Node* luaH_mainposition(const Table* t, const TValue* key);
// True when t has no hash part (it points at the shared empty node).
int luaH_isdummy(const Table* t);
