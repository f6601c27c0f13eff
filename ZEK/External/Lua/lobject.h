// Tagged values and the records of every collectable object.
#pragma once

#include <stdarg.h>

#include <bit>

#include "llimits.h"

// Internal tags beyond the public ones.
#define LAST_TAG LUA_TTHREAD
#define NUM_TAGS (LAST_TAG + 1)
#define LUA_TPROTO (LAST_TAG + 1)
#define LUA_TUPVAL (LAST_TAG + 2)
#define LUA_TDEADKEY (LAST_TAG + 3)

union GCObject;

// Header shared by every collectable object.
#define CommonHeader                                                                                         \
    GCObject* next;                                                                                          \
    lu_byte tt;                                                                                              \
    lu_byte marked

struct GCheader
{
    CommonHeader;
};

union Value
{
    GCObject* gc;
    void* p;
    lua_Number n;
    int b;
    // The whole word. Numbers and booleans are stored through it, zero-extended: a later copy of the value
    // reads all eight bytes, and a narrower store before it would keep the load from being forwarded.
    uint64_t w;
};
static_assert(sizeof(lua_Number) == 4 && sizeof(int) == 4 && std::endian::native == std::endian::little,
              "numbers and booleans are the low half of a value");

struct lua_TValue
{
    Value value;
    int tt;
};
typedef lua_TValue TValue;
typedef TValue* StkId;

#define ttisnil(o) (ttype(o) == LUA_TNIL)
#define ttisnumber(o) (ttype(o) == LUA_TNUMBER)
#define ttisstring(o) (ttype(o) == LUA_TSTRING)
#define ttistable(o) (ttype(o) == LUA_TTABLE)
#define ttisfunction(o) (ttype(o) == LUA_TFUNCTION)
#define ttisboolean(o) (ttype(o) == LUA_TBOOLEAN)
#define ttisuserdata(o) (ttype(o) == LUA_TUSERDATA)
#define ttisthread(o) (ttype(o) == LUA_TTHREAD)
#define ttislightuserdata(o) (ttype(o) == LUA_TLIGHTUSERDATA)

#define ttype(o) ((o)->tt)
#define gcvalue(o) check_exp(iscollectable(o), (o)->value.gc)
#define pvalue(o) check_exp(ttislightuserdata(o), (o)->value.p)
#define nvalue(o) check_exp(ttisnumber(o), (o)->value.n)
#define rawtsvalue(o) check_exp(ttisstring(o), &(o)->value.gc->ts)
#define tsvalue(o) (&rawtsvalue(o)->tsv)
#define rawuvalue(o) check_exp(ttisuserdata(o), &(o)->value.gc->u)
#define uvalue(o) (&rawuvalue(o)->uv)
#define clvalue(o) check_exp(ttisfunction(o), &(o)->value.gc->cl)
#define hvalue(o) check_exp(ttistable(o), &(o)->value.gc->h)
#define bvalue(o) check_exp(ttisboolean(o), (o)->value.b)
#define thvalue(o) check_exp(ttisthread(o), &(o)->value.gc->th)
#define ptvalue(o) check_exp(ttype(o) == LUA_TPROTO, &(o)->value.gc->p)

#define l_isfalse(o) (ttisnil(o) || (ttisboolean(o) && bvalue(o) == 0))

#define setnilvalue(obj) ((obj)->tt = LUA_TNIL)

#define setnvalue(obj, x)                                                                                    \
    {                                                                                                        \
        TValue* i_o = (obj);                                                                                 \
        i_o->value.w = cast(uint32_t, (x));                                                                  \
        i_o->tt = LUA_TNUMBER;                                                                               \
    }

#define setpvalue(obj, x)                                                                                    \
    {                                                                                                        \
        TValue* i_o = (obj);                                                                                 \
        i_o->value.p = (x);                                                                                  \
        i_o->tt = LUA_TLIGHTUSERDATA;                                                                        \
    }

#define setbvalue(obj, x)                                                                                    \
    {                                                                                                        \
        TValue* i_o = (obj);                                                                                 \
        i_o->value.w = cast(uint32_t, (x));                                                                  \
        i_o->tt = LUA_TBOOLEAN;                                                                              \
    }

#define setgcvalue_(obj, x, tag)                                                                             \
    {                                                                                                        \
        TValue* i_o = (obj);                                                                                 \
        i_o->value.gc = cast(GCObject*, (x));                                                                \
        i_o->tt = (tag);                                                                                     \
    }

#define setsvalue(L, obj, x) setgcvalue_(obj, x, LUA_TSTRING)
#define setuvalue(L, obj, x) setgcvalue_(obj, x, LUA_TUSERDATA)
#define setthvalue(L, obj, x) setgcvalue_(obj, x, LUA_TTHREAD)
#define setclvalue(L, obj, x) setgcvalue_(obj, x, LUA_TFUNCTION)
#define sethvalue(L, obj, x) setgcvalue_(obj, x, LUA_TTABLE)
#define setptvalue(L, obj, x) setgcvalue_(obj, x, LUA_TPROTO)

#define setobj(L, obj1, obj2)                                                                                \
    {                                                                                                        \
        const TValue* o2 = (obj2);                                                                           \
        TValue* o1 = (obj1);                                                                                 \
        o1->value = o2->value;                                                                               \
        o1->tt = o2->tt;                                                                                     \
    }

// Copies named by destination, for readability at call sites.
#define setobjs2s setobj
#define setobj2s setobj
#define setsvalue2s setsvalue
#define sethvalue2s sethvalue
#define setptvalue2s setptvalue
#define setobjt2t setobj
#define setobj2t setobj
#define setobj2n setobj
#define setsvalue2n setsvalue

#define setttype(obj, tt_) (ttype(obj) = (tt_))

#define iscollectable(o) (ttype(o) >= LUA_TSTRING)

// Interned string; the bytes and a terminating zero follow the record.
union TString
{
    L_Umaxalign dummy;
    struct
    {
        CommonHeader;
        lu_byte reserved;
        unsigned int hash;
        size_t len;
    } tsv;
};

#define getstr(ts) cast(const char*, (ts) + 1)
#define svalue(o) getstr(rawtsvalue(o))

// Full userdata; the payload follows the record.
union UserdataBlock
{
    L_Umaxalign dummy;
    struct
    {
        CommonHeader;
        struct Table* metatable;
        struct Table* env;
        size_t len;
    } uv;
};
typedef UserdataBlock Udata;

struct LocalVarRecord
{
    TString* varname;
    int startpc; // first instruction where the variable is live
    int endpc;   // first instruction where it is dead
};
typedef LocalVarRecord LocVar;

// Function prototype.
struct Proto
{
    CommonHeader;
    TValue* k;
    Instruction* code;
    Proto** p;
    int* lineinfo;
    LocVar* locvars;
    TString** upvalues;
    TString* source;
    int sizeupvalues;
    int sizek;
    int sizecode;
    int sizelineinfo;
    int sizep;
    int sizelocvars;
    int linedefined;
    int lastlinedefined;
    GCObject* gclist;
    lu_byte nups;
    lu_byte numparams;
    lu_byte is_vararg;
    lu_byte maxstacksize;
    // Stack a call may need above the caller's top, in bytes, when the interpreter sets the frame up itself;
    // INT_MAX (the generic path) for vararg functions and until luaV_specialise has run.
    int callbytes;
};

// Vararg flags of a prototype.
#define VARARG_HASARG 1
#define VARARG_ISVARARG 2
#define VARARG_NEEDSARG 4

struct UpVal
{
    CommonHeader;
    TValue* v; // the stack slot while open, &u.value once closed
    union
    {
        TValue value;
        struct
        {
            UpVal* prev;
            UpVal* next;
        } l;
    } u;
};

#define ClosureHeader                                                                                        \
    CommonHeader;                                                                                            \
    lu_byte isC;                                                                                             \
    lu_byte nupvalues;                                                                                       \
    GCObject* gclist;                                                                                        \
    struct Table* env

struct CClosure
{
    ClosureHeader;
    lua_CFunction f;
    TValue upvalue[1];
};

struct LClosure
{
    ClosureHeader;
    Proto* p;
    UpVal* upvals[1];
};

union Closure
{
    CClosure c;
    LClosure l;
};

#define iscfunction(o) (ttype(o) == LUA_TFUNCTION && clvalue(o)->c.isC)
#define isLfunction(o) (ttype(o) == LUA_TFUNCTION && !clvalue(o)->c.isC)

// Table node: the value, then the key laid out as a tagged value followed by the chain link.
union TKey
{
    struct
    {
        Value value;
        int tt;
        struct TableNode* next;
    } nk;
    TValue tvk;
};

struct TableNode
{
    TValue i_val;
    TKey i_key;
};
typedef TableNode Node;

struct Table
{
    CommonHeader;
    lu_byte flags; // metamethod absence cache, bit e for event e
    lu_byte lsizenode;
    unsigned int hmask; // sizenode - 1: masks a hash to its main position
    Table* metatable;
    TValue* array;
    Node* node;
    Node* lastfree; // free-slot cursor, only moves down
    GCObject* gclist;
    int sizearray;
};

#define lmod(s, size) (check_exp((size & (size - 1)) == 0, (cast(int, (s) & ((size)-1)))))
#define twoto(x) (1 << (x))
#define sizenode(t) (twoto((t)->lsizenode))

extern const TValue luaO_nilobject_;
#define luaO_nilobject (&luaO_nilobject_)

#define ceillog2(x) (luaO_log2((x)-1) + 1)

int luaO_log2(unsigned int x);
int luaO_int2fb(unsigned int x);
int luaO_fb2int(int x);
int luaO_rawequalObj(const TValue* t1, const TValue* t2);
int luaO_str2d(const char* s, lua_Number* result);
const char* luaO_pushvfstring(lua_State* L, const char* fmt, va_list argp);
const char* luaO_pushfstring(lua_State* L, const char* fmt, ...);
void luaO_chunkid(char* out, const char* source, size_t bufflen);
// Decimal text of a number ("%d") into a buffer of LUAI_MAXNUMBER2STR bytes.
void luaO_num2str(char* buff, lua_Number n);
// The decimal text of a number written to buff (no terminator, at most LUAI_MAXNUMBER2DEC bytes); returns
// its length.
#define LUAI_MAXNUMBER2DEC 11
size_t luaO_num2dec(char* buff, lua_Number n);
