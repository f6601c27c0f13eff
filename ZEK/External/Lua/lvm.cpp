/*
 * Interprets bytecode and provides its helpers: number and string coercion, 32-bit integer
 * arithmetic with defined wrapping, indexing and assignment along __index and __newindex chains,
 * comparison, and concatenation with metamethod fallback. luaV_specialise rewrites a prototype's
 * opcodes into VM-only forms (string-constant field access, arithmetic and comparison against a
 * number constant), and luaV_execute gives those forms inline fast paths. With GNU C, luaV_execute
 * dispatches through one of two label tables, chosen per state by luaV_updatedispatch; one of them
 * routes every instruction through traceexec. Otherwise a switch checks the hook mask at each
 * fetch. Script-to-script calls and returns stay inside the loop and are counted by nexeccalls.
 * Protect reloads base, closure and constants after any step that can move the stack.
 */
#include "lvm.h"

#include <locale.h>
#include <math.h>
#include <string.h>

#include "ldebug.h"
#include "ldo.h"
#include "lfunc.h"
#include "lgc.h"
#include "lopcodes.h"
#include "lstate.h"
#include "lstring.h"
#include "ltable.h"
#include "ltm.h"

// Rounds of __index / __newindex chaining before giving up.
#define MAXTAGLOOP 100

#if defined(__GNUC__)
// Branch hints for GNU compilers; other compilers evaluate the condition unchanged.
#define l_likely(x) __builtin_expect(!!(x), 1)
#define l_unlikely(x) __builtin_expect(!!(x), 0)
#else
#define l_likely(x) (x)
#define l_unlikely(x) (x)
#endif

// Returns obj when it already holds a number. For a string that luaO_str2d parses, it writes the
// number into n and returns n. It returns NULL for every other value. Callers must read through
// the returned pointer, not through obj.
const TValue* luaV_tonumber(const TValue* obj, TValue* n)
{
    lua_Number num;
    if (ttisnumber(obj))
        return obj;
    if (ttisstring(obj) && luaO_str2d(svalue(obj), &num))
    {
        setnvalue(n, num);
        return n;
    }
    return NULL;
}

// Rewrites a number in its stack slot as its decimal string and returns 1. Any other value, a
// string included, is left as it is and 0 comes back.
int luaV_tostring(lua_State* L, StkId obj)
{
    if (!ttisnumber(obj))
        return 0;
    char s[LUAI_MAXNUMBER2STR];
    size_t len = luaO_num2dec(s, nvalue(obj));
    setsvalue2s(L, obj, luaS_newlstr(L, s, len));
    return 1;
}

// Wrapping operations go through unsigned arithmetic so overflow is defined.
static inline lua_Number wrapadd(lua_Number a, lua_Number b)
{
    // Example: 2147483647 + 1 is 0x80000000 as unsigned and comes back as -2147483648.
    return cast(lua_Number, cast(uint32_t, a) + cast(uint32_t, b));
}

static inline lua_Number wrapsub(lua_Number a, lua_Number b)
{
    return cast(lua_Number, cast(uint32_t, a) - cast(uint32_t, b));
}

static inline lua_Number wrapmul(lua_Number a, lua_Number b)
{
    return cast(lua_Number, cast(uint32_t, a) * cast(uint32_t, b));
}

static inline lua_Number wrapneg(lua_Number a)
{
    // Negating INT32_MIN yields INT32_MIN again; every other value gets its plain negation.
    return cast(lua_Number, 0u - cast(uint32_t, a));
}

// Division and remainder by a positive number: neither can trap.
static inline lua_Number posdiv(lua_Number a, lua_Number b)
{
    // Used only by OP_DIVK, whose constant vmform requires to be at least 1. Truncates toward
    // zero: -7 / 2 is -3.
    return a / b;
}

static inline lua_Number posmod(lua_Number a, lua_Number b)
{
    // The sign follows the dividend: -7 % 2 is -1 and 7 % 2 is 1.
    return a % b;
}

static lua_Number numpow(lua_Number a, lua_Number b)
{
    // Computes in double and then maps the result into range. NaN (the only value unequal to
    // itself) gives 0, and results at or beyond either 32-bit bound saturate. Examples: 2^31 gives
    // INT32_MAX, 0^-1 (infinity) gives INT32_MAX, and 2^-1 (0.5) truncates to 0.
    double r = pow(cast(double, a), cast(double, b));
    if (r != r)
        return 0;
    if (r >= 2147483647.0)
        return INT32_MAX;
    if (r <= -2147483648.0)
        return INT32_MIN;
    return cast(lua_Number, r); // truncates toward zero
}

// Raw integer arithmetic for every operator, used by Arith and by the slow paths of the
// interpreter. Division and remainder by zero raise "Division by zero".
lua_Number luaV_arith(lua_State* L, lua_Number a, lua_Number b, TMS op)
{
    switch (op)
    {
        case TM_ADD:
            return wrapadd(a, b);
        case TM_SUB:
            return wrapsub(a, b);
        case TM_MUL:
            return wrapmul(a, b);
        case TM_DIV:
            if (b == 0)
                luaG_runerror(L, "Division by zero");
            // Dividing by -1 equals negation, and wrapneg also covers INT32_MIN, giving INT32_MIN.
            if (b == -1)
                return wrapneg(a); // INT32_MIN / -1 would trap
            // Truncating division: -7 / 2 is -3 here, and -7 / -2 is 3.
            return a / b;
        case TM_MOD:
            if (b == 0)
                luaG_runerror(L, "Division by zero");
            // Every integer leaves remainder 0 when divided by -1, so no division is made.
            if (b == -1)
                return 0; // INT32_MIN % -1 would trap
            return a % b;
        case TM_POW:
            return numpow(a, b);
        case TM_UNM:
            return wrapneg(a);
        default:
            lua_assert(0);
            return 0;
    }
}

// Calls metamethod f with (p1, p2) and stores its one result at the stack offset res.
static void callTMres(lua_State* L, ptrdiff_t res, const TValue* f, const TValue* p1, const TValue* p2)
{
    // Copy first: the operands may live on the stack, which may move while growing.
    TValue fv = *f, a = *p1, b = *p2;
    // The stack may be reallocated both here and inside the call, so the operands were copied
    // first and the destination is kept as the offset res.
    luaD_checkstack(L, 3);
    setobj2s(L, L->top, &fv);
    setobj2s(L, L->top + 1, &a);
    setobj2s(L, L->top + 2, &b);
    L->top += 3;
    // Asking for exactly one result leaves it as the last value below the new top, so decrementing
    // top points at it.
    luaD_call(L, L->top - 3, 1);
    L->top--;
    setobjs2s(L, restorestack(L, res), L->top);
}

// Calls metamethod f with (p1, p2, p3) and no result.
static void callTM(lua_State* L, const TValue* f, const TValue* p1, const TValue* p2, const TValue* p3)
{
    TValue fv = *f, a = *p1, b = *p2, c = *p3;
    // Only the call and its arguments are pushed; with zero results asked for, nothing is copied
    // back.
    luaD_checkstack(L, 4);
    setobj2s(L, L->top, &fv);
    setobj2s(L, L->top + 1, &a);
    setobj2s(L, L->top + 2, &b);
    setobj2s(L, L->top + 3, &c);
    L->top += 4;
    luaD_call(L, L->top - 4, 0);
}

// The table's string-key lookup, inlined on the interpreter's hot paths (field access, globals, methods).
static inline const TValue* fastget(Table* t, const TValue* key)
{
    // Non-string keys (numbers, booleans, tables and so on) take the general lookup.
    return ttisstring(key) ? luaH_getstr(t, rawtsvalue(key)) : luaH_get(t, key);
}

// fasttm with the lookup inlined: the metatable's "__index" is consulted on every method call.
static inline const TValue* fasttm_inline(lua_State* L, Table* mt, TMS event)
{
    // A set bit means an earlier lookup found no such metamethod. The bits are cleared when
    // luaV_settable or vm_newindex adds a key, so a name added later is found. This must only be
    // used with events up to TM_EQ.
    if (mt == NULL || (mt->flags & (1u << event)))
        return NULL;
    const TValue* tm = luaH_getstr(mt, G(L)->tmname[event]);
    if (ttisnil(tm))
    {
        mt->flags |= cast_byte(1u << event); // remember the absence
        return NULL;
    }
    return tm;
}

// Indexing with metamethods; rawmiss tells that a raw get on the first object already found nil.
static void gettable(lua_State* L, const TValue* t, TValue* key, StkId val, int rawmiss)
{
    // The destination is kept as an offset, and the key is copied, because __index functions can
    // reallocate the stack.
    ptrdiff_t res = savestack(L, val);
    TValue tv, kv = *key;
    for (int loop = 0; loop < MAXTAGLOOP; loop++)
    {
        const TValue* tm;
        if (ttistable(t))
        {
            Table* h = hvalue(t);
            // rawmiss skips the raw lookup only in the first round, where the caller already made
            // it; later rounds index the value the metamethod gave.
            const TValue* r = rawmiss ? luaO_nilobject : fastget(h, &kv);
            rawmiss = 0;
            // A present value, or a nil with no __index in the metatable, is the result.
            if (!ttisnil(r) || (tm = fasttm_inline(L, h->metatable, TM_INDEX)) == NULL)
            {
                setobj2s(L, restorestack(L, res), r);
                return;
            }
        }
        else if (ttisnil(tm = luaT_gettmbyobj(L, t, TM_INDEX)))
            luaG_typeerror(L, t, "index");
        // An __index function is called as f(t, key), and its single result is the value.
        if (ttisfunction(tm))
        {
            callTMres(L, res, tm, t, &kv);
            return;
        }
        tv = *tm; // the metamethod value is the next object to index
        t = &tv;
    }
    // More than MAXTAGLOOP (100) chained __index values, as in a table whose __index is itself,
    // ends with an error.
    luaG_runerror(L, "loop in gettable");
}

void luaV_gettable(lua_State* L, const TValue* t, TValue* key, StkId val)
{
    // The raw lookup is made in the first round.
    gettable(L, t, key, val, 0);
}

void luaV_settable(lua_State* L, const TValue* t, TValue* key, StkId val)
{
    // Key and value are copied because luaH_set can rehash the table and metamethod calls can move
    // the stack.
    TValue tv, kv = *key, vv = *val;
    for (int loop = 0; loop < MAXTAGLOOP; loop++)
    {
        const TValue* tm;
        if (ttistable(t))
        {
            Table* h = hvalue(t);
            // luaH_set returns the slot for the key and adds one holding nil when the key is
            // absent.
            TValue* slot = luaH_set(L, h, &kv);
            // The value is stored raw when the key already holds a value, or when the table has no
            // __newindex.
            if (!ttisnil(slot) || (tm = fasttm(L, h->metatable, TM_NEWINDEX)) == NULL)
            {
                setobj2t(L, slot, &vv);
                // A new key might be a metamethod name, so every cached absence bit is dropped.
                h->flags = 0;
                // The table now refers to vv, and the incremental collector must learn of that
                // reference.
                luaC_barriert(L, h, &vv);
                return;
            }
        }
        else if (ttisnil(tm = luaT_gettmbyobj(L, t, TM_NEWINDEX)))
            luaG_typeerror(L, t, "index");
        // An __newindex function is called as f(t, key, val); any other value becomes the next
        // object to assign into.
        if (ttisfunction(tm))
        {
            callTM(L, tm, t, &kv, &vv);
            return;
        }
        tv = *tm;
        t = &tv;
    }
    // The same limit of MAXTAGLOOP rounds applies as for reads.
    luaG_runerror(L, "loop in settable");
}

// Binary metamethod of p1, else of p2; false when neither has one.
static int call_binTM(lua_State* L, const TValue* p1, const TValue* p2, StkId res, TMS event)
{
    // The left operand's metamethod wins, and the right one is tried only when the left has none.
    // Example: 1 + t uses t's __add unless numbers have a metatable with __add. A metamethod that
    // is not a function counts as none.
    const TValue* tm = luaT_gettmbyobj(L, p1, event);
    if (ttisnil(tm))
        tm = luaT_gettmbyobj(L, p2, event);
    if (!ttisfunction(tm))
        return 0;
    callTMres(L, savestack(L, res), tm, p1, p2);
    return 1;
}

// Arithmetic with coercion and metamethods; ra, rb, rc may point into the stack.
static void Arith(lua_State* L, StkId ra, const TValue* rb, const TValue* rc, TMS op)
{
    TValue tempb, tempc;
    const TValue *b, *c;
    // Both operands are coerced first, so "10" + 5 is 15. A string that luaO_str2d rejects sends
    // the operation to the metamethods instead. tempb and tempc hold converted strings.
    if ((b = luaV_tonumber(rb, &tempb)) != NULL && (c = luaV_tonumber(rc, &tempc)) != NULL)
    {
        lua_Number r = luaV_arith(L, nvalue(b), nvalue(c), op);
        setnvalue(ra, r);
    }
    else if (!call_binTM(L, rb, rc, ra, op))
        luaG_aritherror(L, rb, rc);
}

// The __eq / order metamethod shared by both operands (same function by raw equality), or null.
static const TValue* get_compTM(lua_State* L, Table* mt1, Table* mt2, TMS event)
{
    // Going through fasttm caches a missing __eq in the metatable's flags. Two different
    // metatables only qualify when their metamethods are raw-equal.
    const TValue* tm1 = fasttm(L, mt1, event);
    if (tm1 == NULL)
        return NULL;
    if (mt1 == mt2)
        return tm1;
    const TValue* tm2 = fasttm(L, mt2, event);
    if (tm2 == NULL)
        return NULL;
    if (luaO_rawequalObj(tm1, tm2))
        return tm1;
    return NULL;
}

// Order metamethod shared by both operands: -1 when there is none, else the truth of its result.
static int call_orderTM(lua_State* L, const TValue* p1, const TValue* p2, TMS event)
{
    // Order metamethods are looked up uncached each time. Both operands must give raw-equal ones;
    // a nil from both counts as none because the first check already returned.
    const TValue* tm1 = luaT_gettmbyobj(L, p1, event);
    if (ttisnil(tm1))
        return -1;
    const TValue* tm2 = luaT_gettmbyobj(L, p2, event);
    if (!luaO_rawequalObj(tm1, tm2))
        return -1;
    // The result is written at L->top, just above the live values, and read before anything else
    // can reuse that slot.
    callTMres(L, savestack(L, L->top), tm1, p1, p2);
    return !l_isfalse(L->top);
}

// Collation order of two strings, piece by piece across embedded zero bytes.
static int l_strcmp(const TString* ls, const TString* rs)
{
    // strcoll stops at the first zero byte, so the strings are compared one zero-terminated piece
    // at a time. Example: "a\0b" against "a\0c" first compares "a" with "a" (equal), steps over
    // two bytes, then compares "b" with "c" and returns a negative value.
    const char* l = getstr(ls);
    size_t ll = ls->tsv.len;
    const char* r = getstr(rs);
    size_t lr = rs->tsv.len;
    for (;;)
    {
        int temp = strcoll(l, r);
        if (temp != 0)
            return temp;
        size_t len = strlen(l); // both pieces are equal up to here
        // The right string is used up: the strings are equal if the left one is used up too,
        // otherwise the left one is greater. Example: "a\0b" against "a" returns 1.
        if (len == lr)
            return (len == ll) ? 0 : 1;
        if (len == ll)
            return -1;
        len++; // step over the zero byte
        l += len;
        ll -= len;
        r += len;
        lr -= len;
    }
}

int luaV_lessthan(lua_State* L, const TValue* l, const TValue* r)
{
    // Operands of different types are never ordered, not even through metamethods: 1 < "2" raises
    // an error.
    if (ttype(l) != ttype(r))
        luaG_ordererror(L, l, r);
    // Numbers compare as signed 32-bit integers.
    if (ttisnumber(l))
        return nvalue(l) < nvalue(r);
    if (ttisstring(l))
        return l_strcmp(rawtsvalue(l), rawtsvalue(r)) < 0;
    int res = call_orderTM(L, l, r, TM_LT);
    if (res != -1)
        return res;
    // Neither the built-in order nor a shared __lt applies, so the comparison raises an error.
    luaG_ordererror(L, l, r);
}

static int lessequal(lua_State* L, const TValue* l, const TValue* r)
{
    if (ttype(l) != ttype(r))
        luaG_ordererror(L, l, r);
    if (ttisnumber(l))
        return nvalue(l) <= nvalue(r);
    if (ttisstring(l))
        return l_strcmp(rawtsvalue(l), rawtsvalue(r)) <= 0;
    int res = call_orderTM(L, l, r, TM_LE);
    if (res != -1)
        return res;
    // Without __le, a <= b is computed as not (b < a) through a shared __lt.
    res = call_orderTM(L, r, l, TM_LT);
    if (res != -1)
        return !res;
    luaG_ordererror(L, l, r);
}

int luaV_equalval(lua_State* L, const TValue* t1, const TValue* t2)
{
    // Callers compare the tags first, so both values have the same type here.
    lua_assert(ttype(t1) == ttype(t2));
    const TValue* tm;
    switch (ttype(t1))
    {
        case LUA_TNIL:
            return 1;
        case LUA_TNUMBER:
            return nvalue(t1) == nvalue(t2);
        case LUA_TBOOLEAN:
            return bvalue(t1) == bvalue(t2);
        case LUA_TLIGHTUSERDATA:
            return pvalue(t1) == pvalue(t2);
        case LUA_TUSERDATA:
            // Identical objects are equal without consulting __eq. Otherwise only a shared __eq
            // can make them equal.
            if (uvalue(t1) == uvalue(t2))
                return 1;
            tm = get_compTM(L, uvalue(t1)->metatable, uvalue(t2)->metatable, TM_EQ);
            break;
        case LUA_TTABLE:
            if (hvalue(t1) == hvalue(t2))
                return 1;
            tm = get_compTM(L, hvalue(t1)->metatable, hvalue(t2)->metatable, TM_EQ);
            break;
        default:
            // Strings are interned, so comparing pointers also compares their contents. Functions
            // and threads are equal only when they are the same object.
            return gcvalue(t1) == gcvalue(t2);
    }
    if (tm == NULL)
        return 0;
    // The truth of __eq's single result decides equality.
    callTMres(L, savestack(L, L->top), tm, t1, t2);
    return !l_isfalse(L->top);
}

// Strings and numbers join without a metamethod; a number is written as text straight into the joined
// string, so it leaves no string of its own behind.
static inline bool isjoinable(const TValue* o)
{
    // Other values go to __concat.
    return ttisstring(o) || ttisnumber(o);
}

// The operand's length, or the most its number's text can take.
static inline size_t joinroom(const TValue* o)
{
    // LUAI_MAXNUMBER2DEC bounds the text of any number, so the buffer never falls short.
    return ttisstring(o) ? tsvalue(o)->len : LUAI_MAXNUMBER2DEC;
}

// Joins the total values that end at register last. Each pass joins the longest run of strings and
// numbers ending at the top, or one pair through __concat. The result goes in the lowest slot
// joined, and total and last each shrink by n - 1. Example: "x", t, "y" with a table t first makes
// t .. "y" through __concat, leaving total 2, and then "x" .. that result.
void luaV_concat(lua_State* L, int total, int last)
{
    do
    {
        // top is one past the last operand; the pair being joined is top - 2 and top - 1.
        StkId top = L->base + last + 1;
        int n = 2; // operands joined in this pass
        if (!isjoinable(top - 2) || !isjoinable(top - 1))
        {
            if (!call_binTM(L, top - 2, top - 1, top - 2, TM_CONCAT))
                luaG_concaterror(L, top - 2, top - 1);
        }
        else if (ttisstring(top - 1) && tsvalue(top - 1)->len == 0)
            (void)tostring(L, top - 2);
        else
        {
            size_t room = joinroom(top - 1);
            for (n = 1; n < total && isjoinable(top - n - 1); n++)
            {
                size_t l = joinroom(top - n - 1);
                // The sizes are checked before adding, so the sum cannot wrap around size_t.
                if (l >= MAX_SIZET - room)
                    luaG_runerror(L, "string length overflow");
                room += l;
            }
            // The shared buffer in the global state is sized for the most the pieces can take; tl
            // counts the bytes actually written.
            char* buffer = luaZ_openspace(L, &G(L)->buff, room);
            size_t tl = 0;
            // The pieces are copied from the lowest slot upward, keeping the left-to-right order
            // of the operands.
            for (int i = n; i > 0; i--)
            {
                const TValue* o = top - i;
                if (ttisstring(o))
                {
                    size_t l = tsvalue(o)->len;
                    memcpy(buffer + tl, svalue(o), l);
                    tl += l;
                }
                else
                    tl += luaO_num2dec(buffer + tl, nvalue(o));
            }
            // The joined string replaces the lowest operand. The slots above it are abandoned as
            // total and last shrink.
            setsvalue2s(L, top - n, luaS_newlstr(L, buffer, tl));
        }
        total -= n - 1;
        last -= n - 1;
    } while (total > 1);
}

static bool isstringk(const Proto* p, int rk)
{
    // The index is checked against sizek, so a constant field outside the table never takes a
    // specialised form.
    return ISK(rk) && INDEXK(rk) < p->sizek && ttisstring(&p->k[INDEXK(rk)]);
}

// B a register and C a number constant (above min).
static bool isregnumk(const Proto* p, Instruction i, lua_Number min = INT32_MIN)
{
    // Example: x / 2, with x in a register, qualifies at min 1, while x / 0 and x / -3 keep OP_DIV
    // and its checks. A constant B or a string constant C never qualifies.
    int c = GETARG_C(i);
    return !ISK(GETARG_B(i)) && ISK(c) && INDEXK(c) < p->sizek && ttisnumber(&p->k[INDEXK(c)]) &&
           nvalue(&p->k[INDEXK(c)]) >= min;
}

// Chooses the VM-only opcode whose handler assumes these operand shapes; every other instruction
// keeps its opcode.
static OpCode vmform(const Proto* p, Instruction i)
{
    OpCode op = GET_VMOPCODE(i);
    switch (op)
    {
        case OP_GETTABLE:
            return isstringk(p, GETARG_C(i)) ? OP_GETFIELD : op;
        case OP_SETTABLE:
            return isstringk(p, GETARG_B(i)) ? OP_SETFIELD : op;
        case OP_SELF:
            return isstringk(p, GETARG_C(i)) ? OP_SELFFIELD : op;
        case OP_ADD:
            return isregnumk(p, i) ? OP_ADDK : op;
        case OP_SUB:
            return isregnumk(p, i) ? OP_SUBK : op;
        case OP_MUL:
            return isregnumk(p, i) ? OP_MULK : op;
        case OP_DIV:
            return isregnumk(p, i, 1) ? OP_DIVK : op;
        case OP_MOD:
            return isregnumk(p, i, 1) ? OP_MODK : op;
        case OP_EQ:
            return isregnumk(p, i) ? OP_EQK : op;
        case OP_LT:
            return isregnumk(p, i) ? OP_LTK : op;
        case OP_LE:
            return isregnumk(p, i) ? OP_LEK : op;
        default:
            return op;
    }
}

// Must run once over a loaded prototype before it executes, since it sets callbytes and the
// VM-only opcodes.
void luaV_specialise(Proto* p)
{
    // callbytes is the free stack, in bytes, that OP_CALL's inline path demands. Example:
    // maxstacksize 10 and 2 parameters need 192. Vararg functions get INT_MAX, so the inline test
    // always fails for them and they go through luaD_precall.
    p->callbytes = p->is_vararg ? INT_MAX : (p->maxstacksize + p->numparams) * cast_int(sizeof(TValue));
    for (int pc = 0; pc < p->sizecode; pc++)
    {
        Instruction& i = p->code[pc];
        // Skipping SETLIST's extra word keeps a block number from being rewritten as though it
        // were an opcode.
        if (GET_VMOPCODE(i) == OP_SETLIST && GETARG_C(i) == 0)
            pc++; // the next word is the block number, not an instruction
        else
            SET_OPCODE(i, vmform(p, i));
    }
}

// Count and line hooks, run before an instruction when their mask is set.
static void traceexec(lua_State* L, const Instruction* pc)
{
    lu_byte mask = L->hookmask;
    const Instruction* oldpc = L->savedpc;
    // The position is saved first, so hooks and error messages see the instruction about to run.
    L->savedpc = pc;
    // A count of 0 or less never fires; not decrementing it also keeps the counter from overflowing.
    if (L->hookcount > 0 && --L->hookcount == 0)
    {
        // Reaching zero reloads the period from basehookcount; the hook runs only when the count
        // mask is set.
        L->hookcount = L->basehookcount;
        if (mask & LUA_MASKCOUNT)
            luaD_callhook(L, LUA_HOOKCOUNT, -1);
    }
    if (mask & LUA_MASKLINE)
    {
        Proto* p = ci_func(L->ci)->l.p;
        int npc = pcRel(pc, p);
        int newline = getfuncline(p, npc);
        // Entering the function, jumping back, or reaching a new line.
        int oldpcrel = pcRel(oldpc, p);
        // The line hook fires at the first instruction of a function, on any backward jump, when
        // the previous position is outside this function's code, or when the line changes.
        // Straight-line steps within one line stay silent.
        if (npc == 0 || pc <= oldpc || oldpcrel < 0 || oldpcrel >= p->sizecode ||
            newline != getfuncline(p, oldpcrel))
            luaD_callhook(L, LUA_HOOKLINE, newline);
    }
}

// Operand addresses: the field is shifted straight to its byte offset (a multiple of a value's size) and
// masked, one instruction fewer than extracting it and scaling it. Constant operands drop the constant bit.
static_assert(sizeof(TValue) == 16, "operand offsets assume 16-byte values");
// Example: an A field of 3 comes out as 3 << 4 = 48, that is 3 * sizeof(TValue). The shift by pos
// - 4 requires each field to start at bit 4 or above.
#define OPOFFSET(i, pos, size) (((i) >> ((pos)-4)) & (MASK1(size, 0) << 4))
// The offset is in bytes, so the address is computed on a char pointer.
#define OPADDR(p, off) cast(TValue*, cast(char*, p) + (off))
#define RA(i) OPADDR(base, OPOFFSET(i, POS_A, SIZE_A))
#define RB(i) OPADDR(base, OPOFFSET(i, POS_B, SIZE_B))
#define RC(i) OPADDR(base, OPOFFSET(i, POS_C, SIZE_C))
// One bit fewer in the mask drops the field's top bit, the one ISK tests, leaving the constant's
// index.
#define KB(i) OPADDR(k, OPOFFSET(i, POS_B, SIZE_B - 1))
#define KC(i) OPADDR(k, OPOFFSET(i, POS_C, SIZE_C - 1))
// An operand that is either a register or a constant, as ISK decides.
#define RKB(i) (ISK(GETARG_B(i)) ? KB(i) : RB(i))
#define RKC(i) (ISK(GETARG_C(i)) ? KC(i) : RC(i))
// Bx is a plain index into the constants and uses ordinary pointer arithmetic.
#define KBx(i) (k + GETARG_Bx(i))

// L is unused. The offset is relative to pc, which already points past the instruction being run.
#define dojump(L, pc, i) ((pc) += (i))

// Saves the position for error messages, runs x (which may move the stack), then reloads the base. Reloading
// the closure and constants too keeps them out of the registers that must survive calls, which are too few.
#define Protect(x)                                                                                           \
    {                                                                                                        \
        L->savedpc = pc;                                                                                     \
        {                                                                                                    \
            x;                                                                                               \
        };                                                                                                   \
        base = L->base;                                                                                      \
        cl = &clvalue(L->ci->func)->l;                                                                       \
        k = cl->p->k;                                                                                        \
    }

// With two numbers the result is computed inline; anything else goes through Arith for coercion
// and metamethods. op is unused.
#define arith_op(op, tm, fast)                                                                               \
    {                                                                                                        \
        TValue* rb = RKB(i);                                                                                 \
        TValue* rc = RKC(i);                                                                                 \
        if (l_likely(ttisnumber(rb) && ttisnumber(rc)))                                                      \
        {                                                                                                    \
            lua_Number nb = nvalue(rb), nc = nvalue(rc);                                                     \
            setnvalue(ra, fast(nb, nc));                                                                     \
        }                                                                                                    \
        else                                                                                                 \
            Protect(Arith(L, ra, rb, rc, tm));                                                               \
        (void)op;                                                                                            \
    }

// ra := t[key]: the raw lookup `get` first; metamethods only when it finds nil or t is no table. A miss
// with no "__index" is nil, and one whose "__index" is a table holding the key (a method of a class) is
// answered here too; everything else goes the whole way through gettable.
#define vm_index(t, key, get)                                                                                \
    {                                                                                                        \
        if (ttistable(t))                                                                                    \
        {                                                                                                    \
            const TValue* r = get;                                                                           \
            if (l_likely(!ttisnil(r)))                                                                       \
            {                                                                                                \
                setobj2s(L, ra, r);                                                                          \
                vmbreak;                                                                                     \
            }                                                                                                \
            const TValue* tm = fasttm_inline(L, hvalue(t)->metatable, TM_INDEX);                             \
            if (tm == NULL)                                                                                  \
            {                                                                                                \
                setnilvalue(ra);                                                                             \
                vmbreak;                                                                                     \
            }                                                                                                \
            if (ttistable(tm))                                                                               \
            {                                                                                                \
                r = fastget(hvalue(tm), key);                                                                \
                if (!ttisnil(r))                                                                             \
                {                                                                                            \
                    setobj2s(L, ra, r);                                                                      \
                    vmbreak;                                                                                 \
                }                                                                                            \
            }                                                                                                \
            Protect(gettable(L, t, key, ra, 1));                                                             \
            vmbreak;                                                                                         \
        }                                                                                                    \
        Protect(luaV_gettable(L, t, key, ra));                                                               \
        vmbreak;                                                                                             \
    }

// ra[key] := val. Overwriting a present key needs no metamethod and leaves the absence cache valid. A slot
// that is there but empty (the array part's free end, t[#t + 1] = v) is filled here too when the table has no
// __newindex to consult; the key may name a metamethod, so the absence cache is cleared as a raw set does.
#define vm_newindex(key, val, get)                                                                           \
    {                                                                                                        \
        if (ttistable(ra))                                                                                   \
        {                                                                                                    \
            Table* h = hvalue(ra);                                                                           \
            TValue* slot = cast(TValue*, get);                                                               \
            bool empty = ttisnil(slot);                                                                      \
            if (!empty || (slot != luaO_nilobject && fasttm(L, h->metatable, TM_NEWINDEX) == NULL))          \
            {                                                                                                \
                if (empty)                                                                                   \
                    h->flags = 0;                                                                            \
                setobj2t(L, slot, val);                                                                      \
                luaC_barriert(L, h, val);                                                                    \
                vmbreak;                                                                                     \
            }                                                                                                \
        }                                                                                                    \
        Protect(luaV_settable(L, ra, key, val));                                                             \
        vmbreak;                                                                                             \
    }

// The VM forms with a number constant as C: only B needs a check.
#define arith_k(tm, fast)                                                                                    \
    {                                                                                                        \
        TValue* rb = RB(i);                                                                                  \
        TValue* rc = KC(i);                                                                                  \
        if (l_likely(ttisnumber(rb)))                                                                        \
        {                                                                                                    \
            setnvalue(ra, fast(nvalue(rb), nvalue(rc)));                                                     \
        }                                                                                                    \
        else                                                                                                 \
            Protect(Arith(L, ra, rb, rc, tm));                                                               \
        vmbreak;                                                                                             \
    }

// B is compared with the number constant C, the jump is taken when the outcome equals A, and pc++
// then steps over the JMP. Example: a JMP at index j with offset s makes pc j + s, and after the
// increment j + 1 + s, where the JMP itself would have led. A non-number B goes through the
// generic comparison, so a string B raises an order error.
#define compare_k(cmp, slow)                                                                                 \
    {                                                                                                        \
        TValue* rb = RB(i);                                                                                  \
        TValue* rc = KC(i);                                                                                  \
        if (l_likely(ttisnumber(rb)))                                                                        \
        {                                                                                                    \
            if ((nvalue(rb) cmp nvalue(rc)) == GETARG_A(i))                                                  \
                dojump(L, pc, GETARG_sBx(*pc));                                                              \
        }                                                                                                    \
        else                                                                                                 \
            Protect(if (slow(L, rb, rc) == GETARG_A(i)) dojump(L, pc, GETARG_sBx(*pc)));                     \
        pc++;                                                                                                \
        vmbreak;                                                                                             \
    }

#if defined(__GNUC__)
// Computed goto needs the GNU label-address extension; other compilers use the switch.
#define VM_COMPUTED_GOTO 1
#endif

#if VM_COMPUTED_GOTO
// The two dispatch tables a state switches between: the plain one, and one that sends every instruction
// through the line and count hooks first. luaV_execute hands them out when called without a state.
static const void* const* vm_dispatch[2];

// Has to be called again whenever the hook mask changes, since L->dispatch reflects only the mask
// at the last call.
void luaV_updatedispatch(lua_State* L)
{
    // The first call runs luaV_execute without a state, once, to fill vm_dispatch; a static local
    // is initialised exactly once.
    static const bool filled = (luaV_execute(NULL, 0), true);
    (void)filled;
    // Any line or count hook selects the trace table.
    L->dispatch = vm_dispatch[(L->hookmask & (LUA_MASKLINE | LUA_MASKCOUNT)) != 0];
}
#else
// The switch build reads the hook mask at every fetch instead, so nothing has to be selected.
void luaV_updatedispatch(lua_State*) {}
#endif

// Runs script frames from the current CallInfo. nexeccalls counts the frames this invocation owns,
// and the function returns when that count drops to zero or when a hook or host function yields.
void luaV_execute(lua_State* L, int nexeccalls)
{
    LClosure* cl;
    StkId base;
    TValue* k;
    const Instruction* pc;
    Instruction i;
    StkId ra;

#if VM_COMPUTED_GOTO
    // The entries must follow the opcode numbering exactly, the VM-only forms included, because
    // the table is indexed by GET_VMOPCODE.
    static const void* const disptab[NUM_VM_OPCODES] = {
        &&L_OP_MOVE,      &&L_OP_LOADK,    &&L_OP_LOADBOOL,  &&L_OP_LOADNIL,  &&L_OP_GETUPVAL,
        &&L_OP_GETGLOBAL, &&L_OP_GETTABLE, &&L_OP_SETGLOBAL, &&L_OP_SETUPVAL, &&L_OP_SETTABLE,
        &&L_OP_NEWTABLE,  &&L_OP_SELF,     &&L_OP_ADD,       &&L_OP_SUB,      &&L_OP_MUL,
        &&L_OP_DIV,       &&L_OP_MOD,      &&L_OP_POW,       &&L_OP_UNM,      &&L_OP_NOT,
        &&L_OP_LEN,       &&L_OP_CONCAT,   &&L_OP_JMP,       &&L_OP_EQ,       &&L_OP_LT,
        &&L_OP_LE,        &&L_OP_TEST,     &&L_OP_TESTSET,   &&L_OP_CALL,     &&L_OP_TAILCALL,
        &&L_OP_RETURN,    &&L_OP_FORLOOP,  &&L_OP_FORPREP,   &&L_OP_TFORLOOP, &&L_OP_SETLIST,
        &&L_OP_CLOSE,     &&L_OP_CLOSURE,  &&L_OP_VARARG,    &&L_OP_GETFIELD, &&L_OP_SETFIELD,
        &&L_OP_SELFFIELD, &&L_OP_ADDK,     &&L_OP_SUBK,      &&L_OP_MULK,     &&L_OP_DIVK,
        &&L_OP_MODK,      &&L_OP_EQK,      &&L_OP_LTK,       &&L_OP_LEK};
#define TRACE7 &&L_trace, &&L_trace, &&L_trace, &&L_trace, &&L_trace, &&L_trace, &&L_trace
    // Seven rows of seven make 49 entries, one per label in disptab, as the static_assert checks.
    static const void* const tracetab[] = {TRACE7, TRACE7, TRACE7, TRACE7, TRACE7, TRACE7, TRACE7};
#undef TRACE7
    static_assert(sizeof(tracetab) == sizeof(disptab), "one trace entry per opcode");
    // The state-less call made by luaV_updatedispatch only publishes the two tables.
    if (l_unlikely(L == NULL))
    {
        vm_dispatch[0] = disptab;
        vm_dispatch[1] = tracetab;
        return;
    }
// Each handler starts at a label named after its opcode.
#define vmcase(op) L_##op:
    // The state's table is read at every instruction, so a hook set meanwhile applies from the next one.
#define vmdispatch(o) goto * L->dispatch[o];
// Each handler ends by fetching the next instruction and jumping straight to its handler.
#define vmbreak                                                                                              \
    {                                                                                                        \
        i = *pc++;                                                                                           \
        ra = RA(i);                                                                                          \
        vmdispatch(GET_VMOPCODE(i));                                                                         \
    }
#else
// In the switch build a handler is a case, and vmbreak leaves the switch for the next fetch.
#define vmcase(op) case op:
#define vmdispatch(o) switch (o)
#define vmbreak break
#endif

#if !VM_COMPUTED_GOTO
    // Fetches the next instruction; hooks run first, and one that yields suspends before it.
#define vmfetch()                                                                                            \
    {                                                                                                        \
        i = *pc++;                                                                                           \
        if (l_unlikely(L->hookmask & (LUA_MASKLINE | LUA_MASKCOUNT)))                                        \
        {                                                                                                    \
            traceexec(L, pc);                                                                                \
            if (L->status == LUA_YIELD)                                                                      \
            {                                                                                                \
                L->savedpc = pc - 1;                                                                         \
                return;                                                                                      \
            }                                                                                                \
            base = L->base;                                                                                  \
        }                                                                                                    \
        ra = RA(i);                                                                                          \
    }
#endif

// Frame state is loaded from L->ci here: at entry, after luaD_precall starts a script function,
// after a tail call, and after a return through luaD_poscall.
reentry:
    lua_assert(isLua(L->ci));
    pc = L->savedpc;
    cl = &clvalue(L->ci->func)->l;
    base = L->base;
    k = cl->p->k;
#if VM_COMPUTED_GOTO
    // Starts the first instruction of the frame.
    vmbreak;

    // Line and count hooks run before the instruction; one that yields suspends before it.
L_trace:
    // Arriving from tracetab, i has been fetched and pc points past it.
    traceexec(L, pc);
    if (L->status == LUA_YIELD)
    {
        // The instruction's own address is saved, so a resumed state fetches it again.
        L->savedpc = pc - 1;
        return;
    }
    // Hooks can reallocate the stack, so base and the A address are computed afresh.
    base = L->base;
    ra = RA(i);
    // The plain table runs the real handler, so the hook does not fire a second time for this
    // instruction.
    goto* disptab[GET_VMOPCODE(i)];
#else
    for (;;)
    {
        vmfetch();
        vmdispatch(GET_VMOPCODE(i))
        {
#endif
    vmcase(OP_MOVE)
    {
        setobjs2s(L, ra, RB(i));
        vmbreak;
    }
    vmcase(OP_LOADK)
    {
        setobj2s(L, ra, KBx(i));
        vmbreak;
    }
    vmcase(OP_LOADBOOL)
    {
        // A non-zero C skips the next instruction.
        setbvalue(ra, GETARG_B(i));
        if (GETARG_C(i))
            pc++;
        vmbreak;
    }
    vmcase(OP_LOADNIL)
    {
        // Clears registers A through B, walking down from B.
        TValue* rb = RB(i);
        do
        {
            setnilvalue(rb--);
        } while (rb >= ra);
        vmbreak;
    }
    vmcase(OP_GETUPVAL)
    {
        // v refers to the value whether the upvalue is still open on the stack or already closed.
        setobj2s(L, ra, cl->upvals[GETARG_B(i)]->v);
        vmbreak;
    }
    vmcase(OP_GETGLOBAL)
    {
        // g wraps the environment as a value only for the slow path.
        TValue g;
        TValue* rb = KBx(i);
        sethvalue(L, &g, cl->env);
        lua_assert(ttisstring(rb));
        const TValue* r = luaH_getstr(cl->env, rawtsvalue(rb));
        if (l_likely(!ttisnil(r)))
        {
            setobj2s(L, ra, r);
        }
        else
            Protect(gettable(L, &g, rb, ra, 1));
        vmbreak;
    }
    vmcase(OP_GETTABLE)
    {
        TValue* rb = RB(i);
        TValue* rc = RKC(i);
        // The get expression is expanded inside vm_index's table check, so hvalue(rb) is only read
        // when rb is a table.
        vm_index(rb, rc, fastget(hvalue(rb), rc));
    }
    vmcase(OP_GETFIELD)
    {
        TValue* rb = RB(i);
        TValue* rc = KC(i);
        // vmform only chose this form for a string constant C, so the string lookup applies
        // directly.
        vm_index(rb, rc, luaH_getstr(hvalue(rb), rawtsvalue(rc)));
    }
    vmcase(OP_SETGLOBAL)
    {
        TValue g;
        sethvalue(L, &g, cl->env);
        lua_assert(ttisstring(KBx(i)));
        // Assignments to globals always take the full path through luaV_settable.
        Protect(luaV_settable(L, &g, KBx(i), ra));
        vmbreak;
    }
    vmcase(OP_SETUPVAL)
    {
        UpVal* uv = cl->upvals[GETARG_B(i)];
        // The upvalue now refers to ra's value, and the collector's barrier must learn of that
        // reference.
        setobj(L, uv->v, ra);
        luaC_barrier(L, uv, ra);
        vmbreak;
    }
    vmcase(OP_SETTABLE)
    {
        TValue* rb = RKB(i);
        TValue* rc = RKC(i);
        // A is the table, B the key and C the value. A key absent from the hash part yields
        // luaO_nilobject, which vm_newindex hands to luaV_settable so the key gets inserted.
        vm_newindex(rb, rc, fastget(hvalue(ra), rb));
    }
    vmcase(OP_SETFIELD)
    {
        TValue* rb = KB(i);
        TValue* rc = RKC(i);
        vm_newindex(rb, rc, luaH_getstr(hvalue(ra), rawtsvalue(rb)));
    }
    vmcase(OP_NEWTABLE)
    {
        int b = GETARG_B(i);
        int c = GETARG_C(i);
        // B and C hold the array and hash sizes in luaO_fb2int's floating-byte form.
        sethvalue(L, ra, luaH_new(L, luaO_fb2int(b), luaO_fb2int(c)));
        // The collector runs only after the new table sits in ra, where it counts as reachable.
        Protect(luaC_checkGC(L));
        vmbreak;
    }
    vmcase(OP_SELF)
    {
        // The object is copied to A + 1 first. Indexing reads that copy, so the object survives
        // even when A equals B.
        setobjs2s(L, ra + 1, RB(i));
        TValue* rc = RKC(i);
        vm_index(ra + 1, rc, fastget(hvalue(ra + 1), rc));
    }
    vmcase(OP_SELFFIELD)
    {
        setobjs2s(L, ra + 1, RB(i));
        TValue* rc = KC(i);
        vm_index(ra + 1, rc, luaH_getstr(hvalue(ra + 1), rawtsvalue(rc)));
    }
    vmcase(OP_ADD)
    {
        arith_op(0, TM_ADD, wrapadd);
        vmbreak;
    }
    vmcase(OP_SUB)
    {
        arith_op(0, TM_SUB, wrapsub);
        vmbreak;
    }
    vmcase(OP_MUL)
    {
        arith_op(0, TM_MUL, wrapmul);
        vmbreak;
    }
    vmcase(OP_DIV)
    {
        TValue* rb = RKB(i);
        TValue* rc = RKC(i);
        // Only a positive divisor is divided inline. Zero, -1 and other negative divisors go
        // through luaV_arith. Example: INT32_MIN / -1 comes out as INT32_MIN through wrapneg.
        if (ttisnumber(rb) && ttisnumber(rc) && nvalue(rc) > 0)
        {
            setnvalue(ra, nvalue(rb) / nvalue(rc));
        }
        else
            Protect(Arith(L, ra, rb, rc, TM_DIV));
        vmbreak;
    }
    vmcase(OP_MOD)
    {
        TValue* rb = RKB(i);
        TValue* rc = RKC(i);
        // The same split as for division, here for the remainder: a divisor of -1 ends with 0 in
        // luaV_arith.
        if (ttisnumber(rb) && ttisnumber(rc) && nvalue(rc) > 0)
        {
            setnvalue(ra, nvalue(rb) % nvalue(rc));
        }
        else
            Protect(Arith(L, ra, rb, rc, TM_MOD));
        vmbreak;
    }
    vmcase(OP_POW)
    {
        // numpow saturates on both paths, so the fast path and Arith agree for numbers.
        arith_op(0, TM_POW, numpow);
        vmbreak;
    }
    vmcase(OP_UNM)
    {
        TValue* rb = RB(i);
        if (ttisnumber(rb))
        {
            lua_Number nb = nvalue(rb);
            setnvalue(ra, wrapneg(nb));
        }
        else
            Protect(Arith(L, ra, rb, rb, TM_UNM));
        vmbreak;
    }
    vmcase(OP_NOT)
    {
        // Only nil and false give true.
        int res = l_isfalse(RB(i));
        setbvalue(ra, res);
        vmbreak;
    }
    vmcase(OP_LEN)
    {
        const TValue* rb = RB(i);
        switch (ttype(rb))
        {
            case LUA_TTABLE:
                // For a table, the result is the border luaH_getn finds; for a string, its byte
                // length.
                setnvalue(ra, cast_num(luaH_getn(hvalue(rb))));
                break;
            case LUA_TSTRING:
                setnvalue(ra, cast_num(tsvalue(rb)->len));
                break;
            default:
                // Any other type needs __len; the nil second operand lets call_binTM fall back to
                // nil's metatable.
                Protect(if (!call_binTM(L, rb, luaO_nilobject, ra, TM_LEN))
                            luaG_typeerror(L, rb, "get length of"));
        }
        vmbreak;
    }
    vmcase(OP_CONCAT)
    {
        int b = GETARG_B(i);
        int c = GETARG_C(i);
        // Joins registers B through C. Example: B 2 and C 4 give total 3 and last 4, and the
        // result ends at base + 2.
        Protect(luaV_concat(L, c - b + 1, c); luaC_checkGC(L));
        // Protect changed base, so A's address is computed again rather than reusing ra.
        setobjs2s(L, RA(i), base + b);
        vmbreak;
    }
    vmcase(OP_JMP)
    {
        // The offset counts from the instruction after the jump.
        dojump(L, pc, GETARG_sBx(i));
        vmbreak;
    }
    vmcase(OP_EQ)
    {
        TValue* rb = RKB(i);
        TValue* rc = RKC(i);
        // __eq can run scripts, hence Protect. The outcome is compared with A, and a match takes
        // the JMP that follows.
        Protect(if (equalobj(L, rb, rc) == GETARG_A(i)) dojump(L, pc, GETARG_sBx(*pc)));
        pc++;
        vmbreak;
    }
    vmcase(OP_LT)
    {
        TValue* rb = RKB(i);
        TValue* rc = RKC(i);
        // Two numbers are compared inline; anything else goes through luaV_lessthan, metamethods
        // included.
        if (ttisnumber(rb) && ttisnumber(rc))
        {
            if ((nvalue(rb) < nvalue(rc)) == GETARG_A(i))
                dojump(L, pc, GETARG_sBx(*pc));
        }
        else
            Protect(if (luaV_lessthan(L, rb, rc) == GETARG_A(i)) dojump(L, pc, GETARG_sBx(*pc)));
        pc++;
        vmbreak;
    }
    vmcase(OP_LE)
    {
        TValue* rb = RKB(i);
        TValue* rc = RKC(i);
        if (ttisnumber(rb) && ttisnumber(rc))
        {
            if ((nvalue(rb) <= nvalue(rc)) == GETARG_A(i))
                dojump(L, pc, GETARG_sBx(*pc));
        }
        else
            Protect(if (lessequal(L, rb, rc) == GETARG_A(i)) dojump(L, pc, GETARG_sBx(*pc)));
        pc++;
        vmbreak;
    }
    vmcase(OP_ADDK)
    {
        // vmform guarantees that C is a number constant, so only B is tested.
        arith_k(TM_ADD, wrapadd);
    }
    vmcase(OP_SUBK)
    {
        arith_k(TM_SUB, wrapsub);
    }
    vmcase(OP_MULK)
    {
        arith_k(TM_MUL, wrapmul);
    }
    vmcase(OP_DIVK)
    {
        // The constant divisor is at least 1, so posdiv can neither fault nor need the -1 case.
        arith_k(TM_DIV, posdiv);
    }
    vmcase(OP_MODK)
    {
        arith_k(TM_MOD, posmod);
    }
    vmcase(OP_EQK)
    {
        // Equal to a number only as a number: no metamethod applies.
        TValue* rb = RB(i);
        // Example: "10" == 10 is false here, and a table with __eq never equals a number.
        if ((ttisnumber(rb) && nvalue(rb) == nvalue(KC(i))) == GETARG_A(i))
            dojump(L, pc, GETARG_sBx(*pc));
        pc++;
        vmbreak;
    }
    vmcase(OP_LTK)
    {
        compare_k(<, luaV_lessthan);
    }
    vmcase(OP_LEK)
    {
        compare_k(<=, lessequal);
    }
    vmcase(OP_TEST)
    {
        // The jump is taken when ra's truth differs from what C asks; otherwise pc++ steps over
        // the JMP.
        if (l_isfalse(ra) != GETARG_C(i))
            dojump(L, pc, GETARG_sBx(*pc));
        pc++;
        vmbreak;
    }
    vmcase(OP_TESTSET)
    {
        TValue* rb = RB(i);
        // The value is copied into A only when the jump is taken.
        if (l_isfalse(rb) != GETARG_C(i))
        {
            setobjs2s(L, ra, rb);
            dojump(L, pc, GETARG_sBx(*pc));
        }
        pc++;
        vmbreak;
    }
    vmcase(OP_CALL)
    {
        // B - 1 arguments are passed, or all of them up to top when B is 0. C - 1 results are
        // wanted, where C 0 gives LUA_MULTRET (-1).
        int b = GETARG_B(i);
        int nresults = GETARG_C(i) - 1;
        if (b != 0)
            L->top = ra + b; // otherwise the previous instruction set the top
        if (ttisfunction(ra) && !clvalue(ra)->c.isC)
        {
            // Script-to-script call: the common case sets its frame up here, without luaD_precall.
            LClosure* ncl = &clvalue(ra)->l;
            Proto* p = ncl->p;
            // The inline path needs a spare CallInfo, no call hook, and more free stack than
            // callbytes; vararg functions never pass because their callbytes is INT_MAX.
            if (l_likely(L->ci != L->end_ci && !(L->hookmask & LUA_MASKCALL) &&
                         (char*)L->stack_last - (char*)L->top > p->callbytes))
            {
                // The caller resumes from this pc when the callee returns.
                L->ci->savedpc = pc;
                base = ra + 1;
                if (L->top > base + p->numparams)
                    L->top = base + p->numparams; // surplus arguments are dropped
                luaD_enterframe(L, ++L->ci, ra, base, p, nresults);
                cl = ncl;
                k = p->k;
                pc = p->code;
                // Counting the new frame lets OP_RETURN go back to this caller inside the loop.
                nexeccalls++;
                vmbreak;
            }
        }
        L->savedpc = pc;
        switch (luaD_precall(L, ra, nresults))
        {
            // luaD_precall has set up a script frame, and reentry loads it.
            case PCRLUA:
                nexeccalls++;
                goto reentry;
            case PCRC:
                // After a host function with a fixed result count, top goes back to the frame's
                // top.
                if (nresults >= 0)
                    L->top = L->ci->top;
                base = L->base;
                vmbreak;
            default:
                return; // a host function yielded
        }
        vmbreak; // where vmbreak is a break, PCRC left only the switch above
    }
    vmcase(OP_TAILCALL)
    {
        int b = GETARG_B(i);
        if (b != 0)
            L->top = ra + b;
        L->savedpc = pc;
        // C is not consulted: a tail call always passes on all results (forged chunks may set it).
        switch (luaD_precall(L, ra, LUA_MULTRET))
        {
            case PCRLUA:
            {
                // Move the new frame down over the caller's and reuse the caller's record.
                CallInfo* ci = L->ci - 1;
                // func is the caller's function slot and pfunc the callee's. The callee's function
                // and arguments are moved down onto the caller's.
                StkId func = ci->func;
                StkId pfunc = (ci + 1)->func;
                // The caller's registers are about to be overwritten, so upvalues still open on
                // them are closed first.
                if (luaF_hasopen(L, ci->base))
                    luaF_close(L, ci->base);
                // The new base keeps its distance from the function slot. Example: callee function
                // at 20 with base 21 and caller function at 10 give base 11.
                L->base = ci->base = ci->func + ((ci + 1)->base - pfunc);
                int aux;
                // Copies the function and everything up to the current top.
                for (aux = 0; pfunc + aux < L->top; aux++)
                    setobjs2s(L, func + aux, pfunc + aux);
                ci->top = L->top = func + aux;
                lua_assert(L->top == L->base + clvalue(func)->l.p->maxstacksize);
                ci->savedpc = L->savedpc;
                // Tail calls are counted for debug information.
                ci->tailcalls++;
                // The callee's CallInfo is dropped and the caller's record now describes the
                // callee. nexeccalls is unchanged because the number of frames is the same.
                L->ci--;
                goto reentry;
            }
            case PCRC:
                // The host function has already run; execution carries on in the current frame
                // with base reloaded.
                base = L->base;
                vmbreak;
            default:
                return;
        }
        vmbreak; // as in OP_CALL
    }
    vmcase(OP_RETURN)
    {
        // B - 1 results are returned, or everything up to top when B is 0.
        int b = GETARG_B(i);
        if (b != 0)
            L->top = ra + b - 1;
        // Upvalues that still refer to this frame's registers are closed before the frame goes
        // away.
        if (luaF_hasopen(L, base))
            luaF_close(L, base);
        // The return is done inline only when the caller was entered by this same loop and no
        // return hook has to see it.
        if (nexeccalls > 1 && !(L->hookmask & LUA_MASKRET))
        {
            // Back to a script caller run by this loop: the results are moved here, without luaD_poscall.
            CallInfo* ci = L->ci--;
            int wanted = ci->nresults;
            // luaD_moveresults returns the slot after the last result, which serves as top when
            // every result was wanted.
            StkId res = luaD_moveresults(L, ci->func, ra, wanted);
            nexeccalls--;
            ci = L->ci;
            // With a fixed number of results, top goes back to the caller's frame top.
            L->top = (wanted == LUA_MULTRET) ? res : ci->top;
            base = L->base = ci->base;
            pc = L->savedpc = ci->savedpc;
            cl = &clvalue(ci->func)->l;
            k = cl->p->k;
            vmbreak;
        }
        L->savedpc = pc;
        b = luaD_poscall(L, ra);
        // The frame this invocation started with is finished, so control goes back to whoever
        // called luaV_execute.
        if (--nexeccalls == 0)
            return;
        // A non-zero value means the caller wanted a fixed number of results, so the frame top is
        // restored.
        if (b)
            L->top = L->ci->top;
        lua_assert(isLua(L->ci));
        lua_assert(GET_OPCODE(*((L->ci)->savedpc - 1)) == OP_CALL);
        goto reentry;
    }
    vmcase(OP_FORLOOP)
    {
        // Compiled code always enters through FORPREP; a forged binary chunk may not.
        if (l_unlikely((ttype(ra) ^ LUA_TNUMBER) | (ttype(ra + 1) ^ LUA_TNUMBER) |
                       (ttype(ra + 2) ^ LUA_TNUMBER)))
        {
            L->savedpc = pc;
            luaG_runerror(L, "'for' loop state must be numbers");
        }
        lua_Number step = nvalue(ra + 2);
        lua_Number limit = nvalue(ra + 1);
        lua_Number idx;
        // An index that would wrap has passed the end of the range, whichever the direction.
        if (!__builtin_add_overflow(nvalue(ra), step, &idx) && ((step > 0) ? idx <= limit : limit <= idx))
        {
            // Jumps back to the start of the body.
            dojump(L, pc, GETARG_sBx(i));
            // Writes only the payload, leaving the number tag already in the slot.
            ra->value.w = cast(uint32_t, idx); // still a number
            // A + 3 is the loop variable the body sees; A keeps the hidden index.
            setnvalue(ra + 3, idx);
        }
        vmbreak;
    }
    vmcase(OP_FORPREP)
    {
        const TValue* init = ra;
        const TValue* plimit = ra + 1;
        const TValue* pstep = ra + 2;
        L->savedpc = pc;
        // The values are coerced in place, so a string "5" becomes the number 5 in its register.
        if (!tonumber(init, ra))
            luaG_runerror(L, "'for' initial value must be a number");
        else if (!tonumber(plimit, ra + 1))
            luaG_runerror(L, "'for' limit must be a number");
        else if (!tonumber(pstep, ra + 2))
            luaG_runerror(L, "'for' step must be a number");
        lua_Number start = nvalue(ra);
        lua_Number limit = nvalue(ra + 1);
        lua_Number step = nvalue(ra + 2);
        // The first test is made here rather than by pre-subtracting the step, which could wrap.
        const Instruction* loop = pc + GETARG_sBx(i);
        // Example: start 1, limit 0 and step 1 fail the test, so the body never runs and execution
        // continues after the FORLOOP.
        if ((step > 0) ? start <= limit : limit <= start)
        {
            setnvalue(ra + 3, start);
            // Jumps to FORLOOP's backward target, the first instruction of the body.
            pc = loop + 1 + GETARG_sBx(*loop);
        }
        else
            pc = loop + 1;
        vmbreak;
    }
    vmcase(OP_TFORLOOP)
    {
        StkId cb = ra + 3; // call base
        // The generator, its state and the control value are copied above the loop registers and
        // called with C results.
        setobjs2s(L, cb + 2, ra + 2);
        setobjs2s(L, cb + 1, ra + 1);
        setobjs2s(L, cb, ra);
        L->top = cb + 3;
        Protect(luaD_call(L, cb, GETARG_C(i)));
        L->top = L->ci->top;
        // The call can move the stack, so A's address is computed again.
        cb = RA(i) + 3;
        if (!ttisnil(cb))
        {
            // A non-nil first result becomes the new control value in A + 2, and the loop jumps
            // back.
            setobjs2s(L, cb - 1, cb);
            dojump(L, pc, GETARG_sBx(*pc));
        }
        pc++;
        vmbreak;
    }
    vmcase(OP_SETLIST)
    {
        // Stores B values from A + 1 into block C. A B of 0 means every value up to top, and a C
        // of 0 means the block number is in the next word.
        int n = GETARG_B(i);
        int c = GETARG_C(i);
        if (n == 0)
        {
            n = cast_int(L->top - ra) - 1;
            L->top = L->ci->top;
        }
        if (c == 0)
            c = cast_int(*pc++);
        if (l_unlikely(!ttistable(ra))) // only a forged binary chunk gets here
        {
            L->savedpc = pc;
            luaG_runerror(L, "list constructor target must be a table");
        }
        // A block count from a separate word (forged chunks) could put the indices outside 1 .. MAX_INT.
        int64_t last64 = (cast(int64_t, c) - 1) * LFIELDS_PER_FLUSH + n;
        if (l_unlikely(c < 1 || last64 > MAX_INT))
        {
            L->savedpc = pc;
            luaG_runerror(L, "list constructor index out of range");
        }
        Table* h = hvalue(ra);
        int last = cast_int(last64);
        // The array part is grown up front, so each luaH_setnum below lands in it.
        if (last > h->sizearray)
            Protect(luaH_resizearray(L, h, last));
        // Values are stored from the last index downward.
        for (; n > 0; n--)
        {
            TValue* val = ra + n;
            setobj2t(L, luaH_setnum(L, h, last--), val);
            luaC_barriert(L, h, val);
        }
        vmbreak;
    }
    vmcase(OP_CLOSE)
    {
        // Closes every open upvalue that refers to register A or any register above it.
        luaF_close(L, ra);
        vmbreak;
    }
    vmcase(OP_CLOSURE)
    {
        // The instruction is followed by one pseudo-instruction per upvalue. GETUPVAL shares an
        // upvalue of the enclosing closure, MOVE captures a register of this frame, and the loop
        // advances pc past them.
        Proto* p = cl->p->p[GETARG_Bx(i)];
        int nup = p->nups;
        Closure* ncl = luaF_newLclosure(L, nup, cl->env);
        ncl->l.p = p;
        for (int j = 0; j < nup; j++, pc++)
        {
            if (GET_OPCODE(*pc) == OP_GETUPVAL)
                ncl->l.upvals[j] = cl->upvals[GETARG_B(*pc)];
            else
            {
                lua_assert(GET_OPCODE(*pc) == OP_MOVE);
                ncl->l.upvals[j] = luaF_findupval(L, base + GETARG_B(*pc));
            }
        }
        setclvalue(L, ra, ncl);
        // The collector runs only after the new closure is stored in A.
        Protect(luaC_checkGC(L));
        vmbreak;
    }
    vmcase(OP_VARARG)
    {
        int b = GETARG_B(i) - 1;
        CallInfo* ci = L->ci;
        // The extra arguments sit between the function slot and base. Example: function at 10,
        // base at 14 and 1 parameter give 14 - 10 - 1 - 1 = 2 values, at base - 2 and base - 1.
        int n = cast_int(ci->base - ci->func) - cl->p->numparams - 1;
        if (b == LUA_MULTRET)
        {
            // When all values are wanted, the stack may grow, so A's address is computed again.
            Protect(luaD_checkstack(L, n));
            ra = RA(i);
            b = n;
            L->top = ra + n;
        }
        for (int j = 0; j < b; j++)
        {
            // Registers beyond the available extras are set to nil.
            if (j < n)
            {
                setobjs2s(L, ra + j, L->base - n + j);
            }
            else
                setnilvalue(ra + j);
        }
        vmbreak;
    }
#if !VM_COMPUTED_GOTO
}
}
#endif
}

#undef MAXTAGLOOP
#undef l_likely
#undef l_unlikely
#undef OPOFFSET
#undef OPADDR
#undef RA
#undef RB
#undef RC
#undef KB
#undef KC
#undef RKB
#undef RKC
#undef KBx
#undef dojump
#undef Protect
#undef arith_op
#undef vm_index
#undef vm_newindex
#undef arith_k
#undef compare_k
#undef VM_COMPUTED_GOTO
#undef vmcase
#undef vmdispatch
#undef vmbreak
#undef vmfetch
