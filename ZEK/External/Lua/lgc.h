// Incremental mark-and-sweep collector: object colours, steps, barriers and finalization.
#pragma once

#include "lobject.h"

// Collector phases.
#define GCSpause 0
#define GCSpropagate 1
#define GCSsweepstring 2
#define GCSsweep 3
#define GCSfinalize 4

// The complement is cast to lu_byte so the mask fits the byte-wide mark field; for example,
// resetbits(x, 0x03) ands x with 0xFC and clears both white bits.
#define resetbits(x, m) ((x) &= cast(lu_byte, ~(m)))
#define setbits(x, m) ((x) |= (m))
#define testbits(x, m) ((x) & (m))
#define bitmask(b) (1 << (b))
#define bit2mask(b1, b2) (bitmask(b1) | bitmask(b2))
#define l_setbit(x, b) setbits(x, bitmask(b))
#define resetbit(x, b) resetbits(x, bitmask(b))
#define testbit(x, b) testbits(x, bitmask(b))
#define set2bits(x, b1, b2) setbits(x, (bit2mask(b1, b2)))
#define reset2bits(x, b1, b2) resetbits(x, (bit2mask(b1, b2)))
#define test2bits(x, b1, b2) testbits(x, (bit2mask(b1, b2)))

// Bits of the mark byte.
#define WHITE0BIT 0
// The two white bits take turns: the collector's currentwhite holds one of them, and the other
// white marks objects left over from the previous cycle.
#define WHITE1BIT 1
#define BLACKBIT 2
#define FINALIZEDBIT 3 // userdata
// This shares bit 3 with FINALIZEDBIT, so what the bit means depends on the object: a weak-key
// flag on tables, a finalized flag on userdata.
#define KEYWEAKBIT 3   // tables
#define VALUEWEAKBIT 4
#define FIXEDBIT 5
#define SFIXEDBIT 6
#define WHITEBITS bit2mask(WHITE0BIT, WHITE1BIT)

// An object is white if it has either white bit set, whichever is current.
#define iswhite(x) test2bits((x)->gch.marked, WHITE0BIT, WHITE1BIT)
#define isblack(x) testbit((x)->gch.marked, BLACKBIT)
// Gray means the object has no white bit and no black bit.
#define isgray(x) (!isblack(x) && !iswhite(x))

// XOR flips both white bits, so this yields the other white only while currentwhite holds exactly
// one of them; for example, currentwhite 0x01 gives 0x02.
#define otherwhite(g) (g->currentwhite ^ WHITEBITS)
// An object is dead when it still carries the non-current white. With currentwhite 0x01, an object
// marked 0x02 tests as dead and one marked 0x01 does not.
#define isdead(g, v) ((v)->gch.marked & otherwhite(g) & WHITEBITS)

// On an object with exactly one white bit, flipping both bits swaps it to the other white.
#define changewhite(x) ((x)->gch.marked ^= WHITEBITS)
// This only sets BLACKBIT. Applied to a gray object, which has no white bits, it leaves the object
// black alone.
#define gray2black(x) l_setbit((x)->gch.marked, BLACKBIT)
#define valiswhite(x) (iscollectable(x) && iswhite(gcvalue(x)))
// New objects start with this mark, which is currentwhite masked down to its white bits.
#define luaC_white(g) cast(lu_byte, (g)->currentwhite& WHITEBITS)

// A step runs only once totalbytes has reached GCthreshold, so calls below the threshold cost only
// the comparison.
#define luaC_checkGC(L)                                                                                      \
    {                                                                                                        \
        if (G(L)->totalbytes >= G(L)->GCthreshold)                                                           \
            luaC_step(L);                                                                                    \
    }

// The barrier keeps the rule that a black object never points to a white one. Both tests must pass
// before luaC_barrierf gets the parent and the stored value.
#define luaC_barrier(L, p, v)                                                                                \
    {                                                                                                        \
        if (valiswhite(v) && isblack(obj2gco(p)))                                                            \
            luaC_barrierf(L, obj2gco(p), gcvalue(v));                                                        \
    }

// The table form passes only the black table to luaC_barrierback, not the stored value.
#define luaC_barriert(L, t, v)                                                                               \
    {                                                                                                        \
        if (valiswhite(v) && isblack(obj2gco(t)))                                                            \
            luaC_barrierback(L, t);                                                                          \
    }

// This takes a GC object rather than a tagged value, so there is no iscollectable test.
#define luaC_objbarrier(L, p, o)                                                                             \
    {                                                                                                        \
        if (iswhite(obj2gco(o)) && isblack(obj2gco(p)))                                                      \
            luaC_barrierf(L, obj2gco(p), obj2gco(o));                                                        \
    }

#define luaC_objbarriert(L, t, o)                                                                            \
    {                                                                                                        \
        if (iswhite(obj2gco(o)) && isblack(obj2gco(t)))                                                      \
            luaC_barrierback(L, t);                                                                          \
    }

// Size of the userdata moved to the finalization ring; with all set, reachability is ignored (closing).
size_t luaC_separateudata(lua_State* L, int all);
// Runs every pending finalizer.
void luaC_callGCTM(lua_State* L);
// Closing: queues every userdata with "__gc" and runs all finalizers, continuing past errors.
void luaC_finalizeall(lua_State* L);
// One incremental step, run when bytes in use reach the threshold.
void luaC_step(lua_State* L);
// A complete collection cycle.
void luaC_fullgc(lua_State* L);
void luaC_freeall(lua_State* L);
void luaC_link(lua_State* L, GCObject* o, lu_byte tt);
void luaC_linkupval(lua_State* L, UpVal* uv);
// The barrier macros call this once black o has gained a reference to white v.
void luaC_barrierf(lua_State* L, GCObject* o, GCObject* v);
// The table barrier macros call this with the black table t.
void luaC_barrierback(lua_State* L, Table* t);
