// Table layout: main positions, collisions, rehash across the array/hash split, border and traversal.
#include <climits>
#include <string>
#include <vector>

#include "VmFixture.h"
#include "lgc.h"
#include "ltable.h"

using namespace vmtest;

// Tests here drive the table functions directly; the helpers keep each new table reachable from
// the stack while the test runs.
class TableTest : public VmTest
{
  protected:
    // A new table anchored on the stack.
    Table* NewTable(int narray, int nhash)
    {
        Table* t = luaH_new(L, narray, nhash);
        // Anchoring the table on the stack keeps it reachable for the collector; tests that build
        // many tables pop each one with L->top-- when done.
        sethvalue(L, L->top, t);
        L->top++;
        return t;
    }
    void SetNum(Table* t, int key, lua_Number value)
    {
        TValue k;
        setnvalue(&k, key);
        // luaH_set returns the value slot for the key, creating it (and rehashing if needed); the
        // number is written into that slot.
        setnvalue(luaH_set(L, t, &k), value);
    }
    int NodeIndex(Table* t, lua_Number key)
    {
        TValue k;
        setnvalue(&k, key);
        // The slot the key hashes to before any collision handling, as an index into the node
        // array.
        return cast_int(luaH_mainposition(t, &k) - t->node);
    }
    // Keys in traversal order, as numbers (booleans as 1000 + value).
    std::vector<int> Keys(Table* t)
    {
        std::vector<int> keys;
        // Two slots are used, the key at k and its value at k + 1, because luaH_next writes both;
        // a nil key starts the traversal.
        StkId k = L->top;
        setnilvalue(k);
        L->top += 2;
        while (luaH_next(L, t, k))
            keys.push_back(ttisnumber(k) ? nvalue(k) : ttisboolean(k) ? 1000 + bvalue(k) : -9999);
        L->top -= 2;
        return keys;
    }
};

TEST_F(TableTest, MainPositionsOfNumbers)
{
    Table* t = NewTable(0, 4);
    ASSERT_EQ(sizenode(t), 4);
    const int keys[] = {0, -1, -2, 7, 100};
    // The expected slots fit (key as unsigned 64-bit + 1) mod 3 with four slots, as the INT_MIN
    // line computes: 7 gives 8 mod 3 = 2, and -1 wraps to 0.
    const int slots[] = {1, 0, 0, 2, 2};
    for (int i = 0; i < 5; i++)
        EXPECT_EQ(NodeIndex(t, keys[i]), slots[i]) << keys[i];
    EXPECT_EQ(NodeIndex(t, INT_MIN), cast_int((cast(uint64_t, cast(int64_t, INT_MIN)) + 1) % 3));

    Table* one = NewTable(0, 1);
    // With a single slot, every key lands in slot 0.
    EXPECT_EQ(NodeIndex(one, 12345), 0);
    TValue b;
    setbvalue(&b, 1);
    // The boolean true has slot 1 in the four-slot table.
    EXPECT_EQ(luaH_mainposition(t, &b) - t->node, 1);
}

TEST_F(TableTest, CollisionsAndRehashGiveTheTraversalOrder)
{
    Table* t = NewTable(0, 4);
    for (int k : {7, 100, 0, -1})
        SetNum(t, k, k);
    // 7 at home in slot 2, 100 moved to the free slot 3, 0 and -1 at home.
    EXPECT_EQ(Keys(t), (std::vector<int>{-1, 0, 7, 100}));
    EXPECT_EQ(sizenode(t), 4);

    // No free slot for -2: rehash to 8 hash slots (divisor 7), re-inserting from the last node down.
    SetNum(t, -2, -2);
    EXPECT_EQ(t->sizearray, 0);
    EXPECT_EQ(sizenode(t), 8);
    EXPECT_EQ(Keys(t), (std::vector<int>{-1, 7, 100, -2, 0}));
    // Every key is looked up again after the rehash, so none was lost or changed while moving.
    for (int k : {7, 100, 0, -1, -2})
        EXPECT_EQ(nvalue(luaH_getnum(t, k)), k);
}

TEST_F(TableTest, ArrayEntriesComeFirstInTraversal)
{
    // The array part of 2 holds keys 1 and 2; 100, 7 and false go to the hash part.
    Table* t = NewTable(2, 4);
    for (int k : {100, 2, 7, 1})
        SetNum(t, k, k);
    TValue key;
    setbvalue(&key, 0);
    setnvalue(luaH_set(L, t, &key), 5);
    // Array 1, 2; then false (slot 0), 100 (home in slot 2), 7 (collided, moved to free slot 3).
    EXPECT_EQ(Keys(t), (std::vector<int>{1, 2, 1000, 100, 7}));
}

TEST_F(TableTest, RehashMovesIntegerKeysIntoTheArray)
{
    Table* t = NewTable(0, 0);
    // Filling 1 to 8 from an empty table rehashes until all eight sit in an array of 8 with a
    // dummy hash part; key 9 doubles the array to 16, with nine of its slots in use.
    for (int k = 1; k <= 8; k++)
        SetNum(t, k, k);
    EXPECT_EQ(t->sizearray, 8);
    EXPECT_TRUE(luaH_isdummy(t));
    SetNum(t, 9, 9);
    EXPECT_EQ(t->sizearray, 16);
    EXPECT_TRUE(luaH_isdummy(t));
    EXPECT_EQ(luaH_getn(t), 9);

    // Sparse keys stay in the hash part.
    Table* s = NewTable(0, 0);
    // Only key 1 is dense enough to go to the array, which gets size 1; the other three keys round
    // up to four hash slots.
    for (int k : {1, 100, 1000, 10000})
        SetNum(s, k, k);
    EXPECT_EQ(s->sizearray, 1);
    EXPECT_EQ(sizenode(s), 4);
}

TEST_F(TableTest, ShrinkingTheArrayMovesTheSliceToTheHash)
{
    for (int nhash : {0, 2, 8})
    {
        Table* t = NewTable(8, nhash);
        for (int k = 1; k <= 8; k++)
            SetNum(t, k, k * 10);
        // Key k holds k * 10, so each lookup shows that keys 3 to 8 moved intact. Hash sizes 0 and
        // 2 are too small for six moved keys.
        luaH_resizearray(L, t, 2);
        EXPECT_EQ(t->sizearray, 2);
        for (int k = 1; k <= 8; k++)
            EXPECT_EQ(nvalue(luaH_getnum(t, k)), k * 10) << "key " << k << ", hash size " << nhash;
        L->top--;
    }
}

TEST_F(TableTest, BorderFollowsTheSearchRule)
{
    struct Case
    {
        const char* name;
        int narray;
        int nhash;
        std::vector<int> keys;
        int border;
    };
    // In "array with inner hole", t[8] is nil, so the border is searched inside the array: 4 is
    // nil, 2 and 3 are present, giving 3. For hash keys 1, 2, 4, doubling finds 1, 2 and 4 present
    // and 8 nil, then bisection between 4 and 8 finds 6 and 5 nil, giving 4.
    const Case cases[] = {
        {"empty", 0, 0, {}, 0},
        {"full array", 4, 0, {1, 2, 3, 4}, 4},
        {"array hole, last set", 4, 0, {1, 2, 4}, 4},
        {"array ending in nils", 4, 0, {1, 2}, 2},
        {"array with inner hole", 8, 0, {1, 2, 3, 5}, 3},
        {"keys in hash only", 0, 4, {1, 2, 3}, 3},
        {"array then hash", 4, 4, {1, 2, 3, 4, 5, 6}, 6},
        {"hash with hole, doubling skips it", 0, 4, {1, 2, 4}, 4},
        {"hash with hole, bisection lands past it", 0, 8, {1, 2, 3, 4, 6}, 6},
        {"hash with hole, bisection lands before it", 0, 8, {1, 2, 3, 4, 5, 7}, 5},
        {"no key 1", 0, 4, {2, 3}, 0},
    };
    for (const Case& c : cases)
    {
        Table* t = NewTable(c.narray, c.nhash);
        for (int k : c.keys)
            SetNum(t, k, k);
        ASSERT_EQ(t->sizearray, c.narray) << c.name; // no rehash changed the layout
        EXPECT_EQ(luaH_getn(t), c.border) << c.name;
        L->top--;
    }
}

TEST_F(TableTest, RemovingDuringTraversalKeepsNextWorking)
{
    Table* t = NewTable(4, 8);
    // Four keys fill the array part, and four more, one of them negative, go to the hash part.
    for (int k : {1, 2, 3, 4, 10, 20, 30, -5})
        SetNum(t, k, k);
    std::vector<int> seen;
    StkId k = L->top;
    setnilvalue(k);
    L->top += 2;
    while (luaH_next(L, t, k))
    {
        seen.push_back(nvalue(k));
        setnilvalue(luaH_set(L, t, k)); // clear the entry just visited
    }
    L->top -= 2;
    // Each of the eight keys was visited once even though each entry was cleared right after its
    // visit.
    EXPECT_EQ(seen.size(), 8u);
    EXPECT_TRUE(Keys(t).empty());
}

TEST_F(TableTest, DeadKeysStillLeadTraversalOn)
{
    Table* t = NewTable(0, 4);
    Table* keyObj = NewTable(0, 0);
    TValue key;
    sethvalue(L, &key, keyObj);
    setnvalue(luaH_set(L, t, &key), 1);
    SetNum(t, 5, 5);
    // The collector turns the key of a cleared entry into a dead key.
    Node* n = luaH_mainposition(t, &key);
    // Walks the collision chain from the key's main position to the node holding the table key,
    // then clears its value and marks the key dead by hand.
    while (n->i_key.nk.value.gc != obj2gco(keyObj))
        n = n->i_key.nk.next;
    setnilvalue(&n->i_val);
    n->i_key.nk.tt = LUA_TDEADKEY;
    StkId k = L->top;
    setobj(L, k, &key);
    L->top += 2;
    std::string msg;
    // The original key still has to be found through its dead node so the traversal can go on;
    // status 0 means luaH_next did not raise "invalid key".
    int status = Protected([&] { luaH_next(L, t, k); }, &msg);
    EXPECT_EQ(status, 0) << msg;
    L->top -= 2;
}

TEST_F(TableTest, ErrorsHaveTheirTexts)
{
    Table* t = NewTable(0, 0);
    std::string msg;
    // Setting a nil key raises, while reading one just returns nil.
    EXPECT_EQ(Protected([&] { luaH_set(L, t, luaO_nilobject); }, &msg), LUA_ERRRUN);
    EXPECT_EQ(msg, "table index is nil");
    EXPECT_TRUE(ttisnil(luaH_get(t, luaO_nilobject)));

    SetNum(t, 1, 1);
    StkId k = L->top;
    setnvalue(k, 42);
    L->top += 2;
    // 42 is not a key of the table, so asking for the entry after it raises.
    EXPECT_EQ(Protected([&] { luaH_next(L, t, k); }, &msg), LUA_ERRRUN);
    EXPECT_EQ(msg, "invalid key to 'next'");
    L->top -= 2;

    // A hash part larger than 2^MAXBITS slots is refused with "table overflow".
    EXPECT_EQ(Protected([&] { luaH_new(L, 0, (1 << MAXBITS) + 1); }, &msg), LUA_ERRRUN);
    EXPECT_EQ(msg, "table overflow");
}

TEST_F(TableTest, AbsenceCacheIsClearedByGenericSetsOnly)
{
    Table* t = NewTable(0, 4); // room for the keys: no rehash
    // All bits are set so any clearing shows: setnum for key 3 leaves them as they are, while the
    // generic set for key 4 resets them to 0.
    t->flags = 0xFF;
    luaH_setnum(L, t, 3);
    EXPECT_EQ(t->flags, 0xFF);
    TValue k;
    setnvalue(&k, 4);
    luaH_set(L, t, &k);
    EXPECT_EQ(t->flags, 0);
}
