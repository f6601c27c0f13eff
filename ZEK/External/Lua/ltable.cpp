/*
 * Implements tables as an array part for keys 1..sizearray plus a hash part of chained nodes sized
 * to a power of two. A colliding key takes a free slot, found by scanning lastfree downward.
 * Lookups try the array first for integer keys, then walk the chain from the key's main position.
 * When newkey finds no free slot, rehash counts integer keys in both parts, computesizes picks the
 * new array size, and resize rebuilds both parts by reinserting every live entry. luaH_next walks
 * array slots, then nodes, through one combined index, and luaH_getn finds a border by binary
 * search.
 */
#include "ltable.h"

#include <string.h>

#include "ldebug.h"
#include "ldo.h"
#include "lgc.h"
#include "lmem.h"
#include "lstate.h"

// The shared hash part of every table without one; it is never written.
static const Node dummynode_ = {{{NULL}, LUA_TNIL}, {{{NULL}, LUA_TNIL, NULL}}};
#define dummynode (const_cast<Node*>(&dummynode_))

int luaH_isdummy(const Table* t)
{
    return t->node == dummynode;
}

// Divisor for keys hashed by remainder: odd, so that more bits take part.
static unsigned int oddsize(const Table* t)
{
    // For 8 nodes the divisor is 7; a single node gives 1, which sends every key to node 0.
    return cast(unsigned int, (sizenode(t) - 1) | 1);
}

static Node* hashnum(const Table* t, lua_Number n)
{
    // The number is truncated to a 64-bit integer and shifted by one before taking the remainder.
    uint64_t k = cast(uint64_t, cast(int64_t, n)) + 1u;
    return gnode(t, cast_int(k % oddsize(t)));
}

static Node* hashpointer(const Table* t, const void* p)
{
    // Only the low 32 bits of the address take part.
    unsigned int low = cast(unsigned int, reinterpret_cast<uintptr_t>(p) & 0xFFFFFFFFu);
    return gnode(t, cast_int(low % oddsize(t)));
}

Node* luaH_mainposition(const Table* t, const TValue* key)
{
    switch (ttype(key))
    {
        case LUA_TNUMBER:
            return hashnum(t, nvalue(key));
        case LUA_TSTRING:
            // String and boolean keys use the mask or a power-of-two remainder instead of the odd
            // divisor.
            return gnode(t, rawtsvalue(key)->tsv.hash & t->hmask);
        case LUA_TBOOLEAN:
            return gnode(t, lmod(bvalue(key), sizenode(t)));
        case LUA_TLIGHTUSERDATA:
            return hashpointer(t, pvalue(key));
        default:
            return hashpointer(t, gcvalue(key));
    }
}

// Array index (1-based) that key would have, or -1 when it is not a positive integer.
static int arrayindex(const TValue* key)
{
    if (ttisnumber(key) && nvalue(key) >= 1)
        return nvalue(key);
    return -1;
}

// Returns a combined index: array positions 0..sizearray-1, then node i as sizearray+i; a nil key
// gives -1, which starts the traversal.
static int findindex(lua_State* L, Table* t, StkId key)
{
    if (ttisnil(key))
        return -1;
    int i = arrayindex(key);
    if (0 < i && i <= t->sizearray)
        return i - 1;
    Node* n = luaH_mainposition(t, key);
    do
    {
        // A key whose value was cleared may have become a dead key; it still names the same object.
        if (luaO_rawequalObj(key2tval(n), key) ||
            (ttype(gkey(n)) == LUA_TDEADKEY && iscollectable(key) && gkey(n)->value.gc == gcvalue(key)))
        {
            return cast_int(n - gnode(t, 0)) + t->sizearray;
        }
        n = gnext(n);
    } while (n);
    // A key absent from both parts cannot be continued from, so traversal stops with an error.
    luaG_runerror(L, "invalid key to 'next'");
}

int luaH_next(lua_State* L, Table* t, StkId key)
{
    int i = findindex(L, t, key);
    for (i++; i < t->sizearray; i++)
    {
        if (!ttisnil(&t->array[i]))
        {
            setnvalue(key, cast_num(i + 1));
            setobj2s(L, key + 1, &t->array[i]);
            return 1;
        }
    }
    // After the array loop i is at least sizearray, so this yields the first node to examine: 0
    // when coming from the array, or the node after the given key.
    for (i -= t->sizearray; i < sizenode(t); i++)
    {
        if (!ttisnil(gval(gnode(t, i))))
        {
            setobj2s(L, key, key2tval(gnode(t, i)));
            setobj2s(L, key + 1, gval(gnode(t, i)));
            return 1;
        }
    }
    // 0 means the traversal is finished.
    return 0;
}

// Chooses the array size: the largest power of two n such that more than n/2 of the slots 1..n are used.
static int computesizes(const int nums[], int* narray)
{
    int a = 0;  // integer keys up to 2^i
    int na = 0; // keys going to the array
    int n = 0;  // chosen array size
    // With keys 1, 2, 3 and 5 (narray 4), nums is 1,1,1,1; sizes 1, 2 and 4 each stay over half
    // full and the loop stops before 8, so the array gets 4 slots holding 3 keys and key 5 stays
    // hashed.
    for (int i = 0, twotoi = 1; twotoi / 2 < *narray; i++, twotoi *= 2)
    {
        if (nums[i] > 0)
        {
            a += nums[i];
            if (a > twotoi / 2)
            {
                n = twotoi;
                na = a;
            }
        }
        // Every candidate key has been counted, so larger powers cannot gain more.
        if (a == *narray)
            break;
    }
    *narray = n;
    lua_assert(*narray / 2 <= na && na <= *narray);
    return na;
}

static int countint(const TValue* key, int* nums)
{
    int k = arrayindex(key);
    if (0 < k && k <= MAXASIZE)
    {
        // Key k counts in slice ceillog2(k): 1 in slice 0, 2 in 1, 3 and 4 in 2, 5 to 8 in 3.
        nums[ceillog2(cast(unsigned int, k))]++;
        return 1;
    }
    return 0;
}

static int numusearray(const Table* t, int* nums)
{
    int ause = 0;
    int i = 1; // walks the whole array
    for (int lg = 0, ttlg = 1; lg <= MAXBITS; lg++, ttlg *= 2)
    {
        int lc = 0;
        int lim = ttlg;
        if (lim > t->sizearray)
        {
            lim = t->sizearray;
            if (i > lim)
                break;
        }
        // Keys in (2^(lg-1), 2^lg].
        for (; i <= lim; i++)
        {
            if (!ttisnil(&t->array[i - 1]))
                lc++;
        }
        nums[lg] += lc;
        ause += lc;
    }
    return ause;
}

static int numusehash(const Table* t, int* nums, int* pnasize)
{
    int totaluse = 0;
    int ause = 0;
    for (int i = sizenode(t) - 1; i >= 0; i--)
    {
        const Node* n = &t->node[i];
        if (!ttisnil(gval(n)))
        {
            // Integer keys stored in the hash still count as array candidates for the next layout.
            ause += countint(key2tval(const_cast<Node*>(n)), nums);
            totaluse++;
        }
    }
    *pnasize += ause;
    return totaluse;
}

static void setarrayvector(lua_State* L, Table* t, int size)
{
    luaM_reallocvector(L, t->array, t->sizearray, size, TValue);
    for (int i = t->sizearray; i < size; i++)
        setnilvalue(&t->array[i]);
    t->sizearray = size;
}

static void setnodevector(lua_State* L, Table* t, int size)
{
    int lsize;
    if (size == 0)
    {
        // The static dummy node stands for an empty hash part; since lastfree then equals node,
        // getfreepos finds nothing and the first insertion rehashes.
        t->node = dummynode;
        lsize = 0;
    }
    else
    {
        lsize = ceillog2(cast(unsigned int, size));
        if (lsize > MAXBITS)
            luaG_runerror(L, "table overflow");
        // Rounded up to a power of two: a request for 5 gives 8 nodes and hmask 7.
        size = twoto(lsize);
        t->node = luaM_newvector(L, size, Node);
        for (int i = 0; i < size; i++)
        {
            Node* n = gnode(t, i);
            gnext(n) = NULL;
            setnilvalue(gkey(n));
            setnilvalue(gval(n));
        }
    }
    t->lsizenode = cast_byte(lsize);
    t->hmask = cast(unsigned int, twoto(lsize) - 1);
    t->lastfree = gnode(t, size); // past the last slot
}

static TValue* rawset(lua_State* L, Table* t, const TValue* key);

static void resize(lua_State* L, Table* t, int nasize, int nhsize)
{
    int oldasize = t->sizearray;
    int oldhsize = t->lsizenode;
    Node* nold = t->node;
    // The array grows before the reinsertion so that reinserted integer keys can land in it.
    if (nasize > oldasize)
        setarrayvector(L, t, nasize);
    setnodevector(L, t, nhsize);
    if (nasize < oldasize)
    {
        t->sizearray = nasize;
        // The vanishing slice moves into the new hash part.
        for (int i = nasize; i < oldasize; i++)
        {
            if (!ttisnil(&t->array[i]))
                setobjt2t(L, luaH_setnum(L, t, i + 1), &t->array[i]);
        }
        luaM_reallocvector(L, t->array, oldasize, nasize, TValue);
    }
    // Old nodes are reinserted with rawset, which leaves flags alone.
    for (int i = twoto(oldhsize) - 1; i >= 0; i--)
    {
        Node* old = nold + i;
        if (!ttisnil(gval(old)))
            setobjt2t(L, rawset(L, t, key2tval(old)), gval(old));
    }
    // The shared dummy node is static and must not be freed.
    if (nold != dummynode)
        luaM_freearray(L, nold, twoto(oldhsize), Node);
}

void luaH_resizearray(lua_State* L, Table* t, int nasize)
{
    int nsize = (t->node == dummynode) ? 0 : sizenode(t);
    if (nasize < t->sizearray)
    {
        // The vanishing slice moves to the hash part, which must hold it besides its own entries;
        // a full hash part would otherwise rehash in the middle of the move and lose values.
        int needed = 0;
        for (int i = nasize; i < t->sizearray; i++)
            needed += !ttisnil(&t->array[i]);
        if (t->node != dummynode)
        {
            for (int i = 0; i < sizenode(t); i++)
                needed += !ttisnil(gval(gnode(t, i)));
        }
        if (needed > nsize)
            nsize = needed;
    }
    resize(L, t, nasize, nsize);
}

static void rehash(lua_State* L, Table* t, const TValue* ek)
{
    int nums[MAXBITS + 1];
    for (int i = 0; i <= MAXBITS; i++)
        nums[i] = 0;
    int nasize = numusearray(t, nums);
    int totaluse = nasize;
    totaluse += numusehash(t, nums, &nasize);
    // The key being inserted is counted too, so the new layout has room for it.
    nasize += countint(ek, nums);
    totaluse++;
    int na = computesizes(nums, &nasize);
    // Whatever is not placed in the array goes to the hash part, which setnodevector rounds up to
    // a power of two.
    resize(L, t, nasize, totaluse - na);
}

Table* luaH_new(lua_State* L, int narray, int nhash)
{
    Table* t = luaM_new(L, Table);
    luaC_link(L, obj2gco(t), LUA_TTABLE);
    t->metatable = NULL;
    t->flags = 0;
    t->array = NULL;
    t->sizearray = 0;
    t->lsizenode = 0;
    t->hmask = 0;
    t->node = dummynode;
    t->lastfree = dummynode;
    t->gclist = NULL;
    setarrayvector(L, t, narray);
    setnodevector(L, t, nhash);
    return t;
}

void luaH_free(lua_State* L, Table* t)
{
    if (t->node != dummynode)
        luaM_freearray(L, t->node, sizenode(t), Node);
    luaM_freearray(L, t->array, t->sizearray, TValue);
    luaM_free(L, t);
}

static Node* getfreepos(Table* t)
{
    while (t->lastfree > t->node)
    {
        t->lastfree--;
        // lastfree only moves down, so slots freed above it are not reused until the next rehash.
        if (ttisnil(gkey(t->lastfree)))
            return t->lastfree;
    }
    return NULL;
}

// Inserts a key that is absent; the returned value slot is nil and the caller fills it.
static TValue* newkey(lua_State* L, Table* t, const TValue* key)
{
    Node* mp = luaH_mainposition(t, key);
    // A dummy main position has no room even though its value is nil.
    if (!ttisnil(gval(mp)) || mp == dummynode)
    {
        Node* n = getfreepos(t);
        if (n == NULL)
        {
            rehash(L, t, key);
            // The sizes changed, so the insertion starts over; the key may now land in the array
            // part.
            return luaH_set(L, t, key);
        }
        lua_assert(n != dummynode);
        Node* othern = luaH_mainposition(t, key2tval(mp));
        if (othern != mp)
        {
            // The occupant is a guest here: move it to the free slot and take its place.
            while (gnext(othern) != mp)
                othern = gnext(othern);
            // The predecessor in the guest's chain now points to the guest's new slot.
            gnext(othern) = n;
            *n = *mp;
            gnext(mp) = NULL;
            setnilvalue(gval(mp));
        }
        else
        {
            // The occupant is at home: the new key goes to the free slot, chained after it.
            gnext(n) = gnext(mp);
            gnext(mp) = n;
            mp = n;
        }
    }
    gkey(mp)->value = key->value;
    gkey(mp)->tt = key->tt;
    luaC_barriert(L, t, key);
    lua_assert(ttisnil(gval(mp)));
    return gval(mp);
}

const TValue* luaH_getnum(Table* t, int key)
{
    // Unsigned subtraction maps 0 and negatives to huge values, so one compare checks 1 <= key <=
    // sizearray.
    if (cast(unsigned int, key) - 1u < cast(unsigned int, t->sizearray))
        return &t->array[key - 1];
    for (Node* n = hashnum(t, cast_num(key)); n != NULL; n = gnext(n))
    {
        if (ttisnumber(gkey(n)) && gkey(n)->value.n == key)
            return gval(n);
    }
    return luaO_nilobject;
}

const TValue* luaH_get(Table* t, const TValue* key)
{
    switch (ttype(key))
    {
        case LUA_TNIL:
            return luaO_nilobject;
        case LUA_TSTRING:
            return luaH_getstr(t, rawtsvalue(key));
        case LUA_TNUMBER:
            return luaH_getnum(t, nvalue(key));
        default:
            for (Node* n = luaH_mainposition(t, key); n != NULL; n = gnext(n))
            {
                if (luaO_rawequalObj(key2tval(n), key))
                    return gval(n);
            }
            return luaO_nilobject;
    }
}

// Set without touching the absence cache.
static TValue* rawset(lua_State* L, Table* t, const TValue* key)
{
    const TValue* p = luaH_get(t, key);
    if (p != luaO_nilobject)
        return const_cast<TValue*>(p);
    if (ttisnil(key))
        luaG_runerror(L, "table index is nil");
    return newkey(L, t, key);
}

TValue* luaH_set(lua_State* L, Table* t, const TValue* key)
{
    // Clearing flags drops whatever the absence cache recorded, since the new key may be one it
    // reported missing.
    t->flags = 0;
    return rawset(L, t, key);
}

TValue* luaH_setnum(lua_State* L, Table* t, int key)
{
    const TValue* p = luaH_getnum(t, key);
    if (p != luaO_nilobject)
        return const_cast<TValue*>(p);
    TValue k;
    setnvalue(&k, cast_num(key));
    return newkey(L, t, &k);
}

TValue* luaH_setstr(lua_State* L, Table* t, TString* key)
{
    const TValue* p = luaH_getstr(t, key);
    if (p != luaO_nilobject)
        return const_cast<TValue*>(p);
    TValue k;
    setsvalue(L, &k, key);
    return newkey(L, t, &k);
}

// Starting from a present index j (or 0), doubles j until a nil slot, then binary searches in
// between; with keys 1..5 only in the hash, j runs 1, 2, 4, 8, then 6 and 5, returning 5.
static int unbound_search(Table* t, unsigned int j)
{
    unsigned int i = j; // i is zero or a present index
    j++;
    while (!ttisnil(luaH_getnum(t, cast_int(j))))
    {
        i = j;
        j *= 2;
        // Doubling past MAX_INT would overflow the int key passed to luaH_getnum.
        if (j > cast(unsigned int, MAX_INT))
        {
            // Pathological table: fall back to a linear search.
            int k = 1;
            while (!ttisnil(luaH_getnum(t, k)))
                k++;
            return k - 1;
        }
    }
    while (j - i > 1)
    {
        unsigned int m = (i + j) / 2;
        if (ttisnil(luaH_getnum(t, cast_int(m))))
            j = m;
        else
            i = m;
    }
    return cast_int(i);
}

int luaH_getn(Table* t)
{
    unsigned int j = cast(unsigned int, t->sizearray);
    // A nil last array slot means a border lies inside the array, and i = 0 acts as a present
    // sentinel; with slots 1 and 2 set and 3 and 4 nil, m=2 sets i=2, m=3 sets j=3, and the result
    // is 2.
    if (j > 0 && ttisnil(&t->array[j - 1]))
    {
        unsigned int i = 0;
        while (j - i > 1)
        {
            unsigned int m = (i + j) / 2;
            if (ttisnil(&t->array[m - 1]))
                j = m;
            else
                i = m;
        }
        return cast_int(i);
    }
    // A full array with no hash part has its size as the length.
    if (t->node == dummynode)
        return cast_int(j);
    return unbound_search(t, j);
}

#undef dummynode
