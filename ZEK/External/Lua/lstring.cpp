/*
 * Keeps the table of interned strings. luaS_newlstr hashes the bytes and returns the existing
 * string with the same bytes, or makes one through newlstr. newlstr links the new string into its
 * bucket and doubles the bucket array once strings outnumber buckets, so equal byte sequences map
 * to one object. Userdata blocks are made here too, but they are linked behind the main thread
 * instead of into the table. luaS_freeall releases every string at shutdown.
 */
#include "lstring.h"

#include <string.h>

#include "lmem.h"

void luaS_resize(lua_State* L, int newsize)
{
    if (G(L)->gcstate == GCSsweepstring)
        return; // the sweep walks the buckets by index; do not move them under it
    GCObject** newhash = luaM_newvector(L, newsize, GCObject*);
    stringtable* tb = &G(L)->strt;
    for (int i = 0; i < newsize; i++)
        newhash[i] = NULL;
    for (int i = 0; i < tb->size; i++)
    {
        GCObject* p = tb->hash[i];
        while (p)
        {
            GCObject* next = p->gch.next;
            // Each string keeps its full hash, so moving it needs no rehashing; hash 13 goes to
            // bucket 5 of 8. Chains come out in reversed order.
            unsigned int h = gco2ts(p)->hash;
            int h1 = lmod(h, newsize);
            p->gch.next = newhash[h1];
            newhash[h1] = p;
            p = next;
        }
    }
    luaM_freearray(L, tb->hash, tb->size, TString*);
    tb->size = newsize;
    tb->hash = newhash;
}

static TString* newlstr(lua_State* L, const char* str, size_t l, unsigned int h)
{
    // Guards the header plus l+1 bytes against size_t overflow.
    if (l + 1 > (MAX_SIZET - sizeof(TString)) / sizeof(char))
        luaM_toobig(L);
    TString* ts = cast(TString*, luaM_malloc(L, (l + 1) * sizeof(char) + sizeof(TString)));
    ts->tsv.len = l;
    ts->tsv.hash = h;
    ts->tsv.marked = luaC_white(G(L));
    ts->tsv.tt = LUA_TSTRING;
    ts->tsv.reserved = 0;
    // The bytes follow the header, with a terminating zero so that getstr yields a C string.
    memcpy(ts + 1, str, l * sizeof(char));
    ((char*)(ts + 1))[l] = '\0';
    stringtable* tb = &G(L)->strt;
    int bucket = lmod(h, tb->size);
    ts->tsv.next = tb->hash[bucket];
    tb->hash[bucket] = obj2gco(ts);
    tb->nuse++;
    // Doubles once the load passes one string per bucket; the MAX_INT/2 cap keeps size*2 from
    // overflowing.
    if (tb->nuse > cast(lu_int32, tb->size) && tb->size <= MAX_INT / 2)
        luaS_resize(L, tb->size * 2);
    return ts;
}

unsigned int luaS_hash(const char* str, size_t l)
{
    unsigned int h = cast(unsigned int, l);
    // Strings under 32 bytes hash every byte; a 100-byte string has step 4 and mixes 25 bytes,
    // indexes 99 down to 3.
    size_t step = (l >> 5) + 1;
    for (size_t l1 = l; l1 >= step; l1 -= step)
        h = h ^ ((h << 5) + (h >> 2) + cast(unsigned char, str[l1 - 1]));
    return h;
}

TString* luaS_newlstr(lua_State* L, const char* str, size_t l)
{
    if (l == 0)
        str = ""; // callers may pass no bytes at all for the empty string
    unsigned int h = luaS_hash(str, l);
    global_State* g = G(L);
    for (GCObject* o = g->strt.hash[lmod(h, g->strt.size)]; o != NULL; o = o->gch.next)
    {
        TString* ts = rawgco2ts(o);
        if (ts->tsv.len == l && memcmp(str, getstr(ts), l) == 0)
        {
            if (isdead(g, o)) // judged dead in this sweep but wanted again
                changewhite(o);
            return ts;
        }
    }
    return newlstr(L, str, l, h);
}

Udata* luaS_newudata(lua_State* L, size_t s, Table* e)
{
    if (s > MAX_SIZET - sizeof(Udata))
        luaM_toobig(L);
    Udata* u = cast(Udata*, luaM_malloc(L, s + sizeof(Udata)));
    u->uv.marked = luaC_white(G(L));
    u->uv.tt = LUA_TUSERDATA;
    u->uv.len = s;
    u->uv.metatable = NULL;
    u->uv.env = e;
    // Userdata live right behind the main thread, where finalization looks for them.
    u->uv.next = G(L)->mainthread->next;
    G(L)->mainthread->next = obj2gco(u);
    return u;
}

void luaS_freeall(lua_State* L)
{
    stringtable* tb = &G(L)->strt;
    for (int i = 0; i < tb->size; i++)
    {
        GCObject* p = tb->hash[i];
        while (p)
        {
            GCObject* next = p->gch.next;
            luaM_freemem(L, p, sizestring(gco2ts(p)));
            tb->nuse--;
            p = next;
        }
        tb->hash[i] = NULL;
    }
    luaM_freearray(L, tb->hash, tb->size, TString*);
    tb->hash = NULL;
    tb->size = 0;
}
