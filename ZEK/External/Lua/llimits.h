// Basic internal types, limits and helper macros of the VM.
#pragma once

#include <assert.h>
#include <limits.h>
#include <stddef.h>
#include <stdint.h>

#include "lua.h"

typedef uint32_t lu_int32;
typedef size_t lu_mem;
typedef ptrdiff_t l_mem;
typedef unsigned char lu_byte;

#define MAX_SIZET ((size_t)(~(size_t)0) - 2)
#define MAX_LUMEM ((lu_mem)(~(lu_mem)0) - 2)
#define MAX_INT (INT_MAX - 2)

// Alignment for string, userdata and other variable-length records.
typedef union
{
    double u;
    void* s;
    long long l;
    long double ld;
} L_Umaxalign;

typedef uint32_t Instruction;

#define lua_assert(c) assert(c)
#define check_exp(c, e) (lua_assert(c), (e))
#define cast(t, exp) ((t)(exp))
#define cast_byte(i) cast(lu_byte, (i))
#define cast_int(i) cast(int, (i))
#define cast_num(i) cast(lua_Number, (i))

// Nested native calls and syntax levels share this counter limit.
#define LUAI_MAXCCALLS 200
// Active locals per function.
#define LUAI_MAXVARS 200
// Upvalues per function.
#define LUAI_MAXUPVALUES 60
// Call records allowed in normal operation.
#define LUAI_MAXCALLS 20000
// Largest stack a host frame may ask for.
#define LUAI_MAXCSTACK 65536

#define MINSTRTABSIZE 32
#define LUA_MINBUFFER 32
#define LUAI_MAXNUMBER2STR 32
#define LUA_IDSIZE 60
