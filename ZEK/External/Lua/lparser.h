// Parser: compiles a source chunk into a function prototype in one pass.
#pragma once

#include "llimits.h"
#include "lobject.h"
#include "lzio.h"

// Expression kinds, in this order (assignment targets are VLOCAL .. VINDEXED).
enum expkind
{
    VVOID, // no value
    VNIL,
    VTRUE,
    VFALSE,
    VK,         // info = constant index
    VKNUM,      // nval = numeric value
    VLOCAL,     // info = register
    VUPVAL,     // info = upvalue index
    VGLOBAL,    // info = constant index of the name
    VINDEXED,   // info = table register, aux = key as RK
    VJMP,       // info = index of the jump after a comparison
    VRELOCABLE, // info = instruction whose A is not set yet
    VNONRELOC,  // info = register
    VCALL,      // info = index of the call instruction
    VVARARG     // info = index of the varargs instruction
};

struct expdesc
{
    expkind k;
    int info;
    int aux;
    lua_Number nval;
    int t; // jumps taken when true
    int f; // jumps taken when false
};

struct upvaldesc
{
    lu_byte k;    // VLOCAL or VUPVAL
    lu_byte info; // register or upvalue index in the enclosing function
};

struct BlockCnt;
struct LexState;
struct Table;

struct FuncState
{
    Proto* f;
    Table* h; // constant value -> index; also anchors the lexer's strings
    FuncState* prev;
    LexState* ls;
    lua_State* L;
    BlockCnt* bl;
    int pc;         // next instruction index
    int lasttarget; // last instruction a jump may target
    int jpc;        // jumps to the next instruction emitted
    int freereg;
    int nk;
    int np;
    short nlocvars;
    lu_byte nactvar;
    upvaldesc upvalues[LUAI_MAXUPVALUES];
    unsigned short actvar[LUAI_MAXVARS];
};

Proto* luaY_parser(lua_State* L, ZIO* z, Mbuffer* buff, const char* name);
