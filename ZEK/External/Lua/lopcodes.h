// Instruction format and instruction set.
#pragma once

#include "llimits.h"

// Field widths and positions, from the least significant bit: opcode, A, C, B (Bx spans C and B).
#define SIZE_C 9
#define SIZE_B 9
#define SIZE_Bx (SIZE_C + SIZE_B)
#define SIZE_A 8
#define SIZE_OP 6

#define POS_OP 0
#define POS_A (POS_OP + SIZE_OP)
#define POS_C (POS_A + SIZE_A)
#define POS_B (POS_C + SIZE_C)
#define POS_Bx POS_C

#define MAXARG_Bx ((1 << SIZE_Bx) - 1)
#define MAXARG_sBx (MAXARG_Bx >> 1)
#define MAXARG_A ((1 << SIZE_A) - 1)
#define MAXARG_B ((1 << SIZE_B) - 1)
#define MAXARG_C ((1 << SIZE_C) - 1)

#define MASK1(n, p) ((~((~(Instruction)0) << (n))) << (p))
#define MASK0(n, p) (~MASK1(n, p))

// The opcode as the interpreter runs it, and as everything else sees it (the public form of a VM form).
#define GET_VMOPCODE(i) (cast(OpCode, ((i) >> POS_OP) & MASK1(SIZE_OP, 0)))
#define GET_OPCODE(i) luaP_publicop(GET_VMOPCODE(i))
#define SET_OPCODE(i, o)                                                                                     \
    ((i) = (((i)&MASK0(SIZE_OP, POS_OP)) | ((cast(Instruction, o) << POS_OP) & MASK1(SIZE_OP, POS_OP))))

#define GETARG_A(i) (cast(int, ((i) >> POS_A) & MASK1(SIZE_A, 0)))
#define SETARG_A(i, u)                                                                                       \
    ((i) = (((i)&MASK0(SIZE_A, POS_A)) | ((cast(Instruction, u) << POS_A) & MASK1(SIZE_A, POS_A))))
#define GETARG_B(i) (cast(int, ((i) >> POS_B) & MASK1(SIZE_B, 0)))
#define SETARG_B(i, b)                                                                                       \
    ((i) = (((i)&MASK0(SIZE_B, POS_B)) | ((cast(Instruction, b) << POS_B) & MASK1(SIZE_B, POS_B))))
#define GETARG_C(i) (cast(int, ((i) >> POS_C) & MASK1(SIZE_C, 0)))
#define SETARG_C(i, b)                                                                                       \
    ((i) = (((i)&MASK0(SIZE_C, POS_C)) | ((cast(Instruction, b) << POS_C) & MASK1(SIZE_C, POS_C))))
#define GETARG_Bx(i) (cast(int, ((i) >> POS_Bx) & MASK1(SIZE_Bx, 0)))
#define SETARG_Bx(i, b)                                                                                      \
    ((i) = (((i)&MASK0(SIZE_Bx, POS_Bx)) | ((cast(Instruction, b) << POS_Bx) & MASK1(SIZE_Bx, POS_Bx))))
#define GETARG_sBx(i) (GETARG_Bx(i) - MAXARG_sBx)
#define SETARG_sBx(i, b) SETARG_Bx((i), cast(unsigned int, (b) + MAXARG_sBx))

#define CREATE_ABC(o, a, b, c)                                                                               \
    ((cast(Instruction, o) << POS_OP) | (cast(Instruction, a) << POS_A) | (cast(Instruction, b) << POS_B) |  \
     (cast(Instruction, c) << POS_C))
#define CREATE_ABx(o, a, bc)                                                                                 \
    ((cast(Instruction, o) << POS_OP) | (cast(Instruction, a) << POS_A) | (cast(Instruction, bc) << POS_Bx))

// RK operands: values from 256 up name constant (value - 256).
#define BITRK (1 << (SIZE_B - 1))
#define ISK(x) ((x)&BITRK)
#define INDEXK(r) (cast(int, r) & ~BITRK)
#define MAXINDEXRK (BITRK - 1)
#define RKASK(x) ((x) | BITRK)

// A of TESTSET while jumps are patched: no register.
#define NO_REG MAXARG_A

enum OpCode
{
    OP_MOVE,
    OP_LOADK,
    OP_LOADBOOL,
    OP_LOADNIL,
    OP_GETUPVAL,
    OP_GETGLOBAL,
    OP_GETTABLE,
    OP_SETGLOBAL,
    OP_SETUPVAL,
    OP_SETTABLE,
    OP_NEWTABLE,
    OP_SELF,
    OP_ADD,
    OP_SUB,
    OP_MUL,
    OP_DIV,
    OP_MOD,
    OP_POW,
    OP_UNM,
    OP_NOT,
    OP_LEN,
    OP_CONCAT,
    OP_JMP,
    OP_EQ,
    OP_LT,
    OP_LE,
    OP_TEST,
    OP_TESTSET,
    OP_CALL,
    OP_TAILCALL,
    OP_RETURN,
    OP_FORLOOP,
    OP_FORPREP,
    OP_TFORLOOP,
    OP_SETLIST,
    OP_CLOSE,
    OP_CLOSURE,
    OP_VARARG,

    // VM forms, so the interpreter skips operand checks: GETTABLE, SETTABLE and SELF whose key is a constant
    // string, and arithmetic and comparisons of a register with a number constant (DIV and MOD: a positive
    // one). luaV_specialise picks them once a function is complete; chunks never hold them.
    OP_GETFIELD,
    OP_SETFIELD,
    OP_SELFFIELD,
    OP_ADDK,
    OP_SUBK,
    OP_MULK,
    OP_DIVK,
    OP_MODK,
    OP_EQK,
    OP_LTK,
    OP_LEK
};

#define NUM_OPCODES (cast(int, OP_VARARG) + 1)
#define NUM_VM_OPCODES (cast(int, OP_LEK) + 1)

inline OpCode luaP_publicop(OpCode op)
{
    switch (op)
    {
        case OP_GETFIELD:
            return OP_GETTABLE;
        case OP_SETFIELD:
            return OP_SETTABLE;
        case OP_SELFFIELD:
            return OP_SELF;
        case OP_ADDK:
            return OP_ADD;
        case OP_SUBK:
            return OP_SUB;
        case OP_MULK:
            return OP_MUL;
        case OP_DIVK:
            return OP_DIV;
        case OP_MODK:
            return OP_MOD;
        case OP_EQK:
            return OP_EQ;
        case OP_LTK:
            return OP_LT;
        case OP_LEK:
            return OP_LE;
        default:
            return op;
    }
}

enum OpMode
{
    iABC,
    iABx,
    iAsBx
};

// Operand kinds: not used, plain number, register or jump offset, constant or RK.
enum OpArgMask
{
    OpArgN,
    OpArgU,
    OpArgR,
    OpArgK
};

// Mode byte per opcode: bit 7 test, bit 6 sets A, bits 4-5 B kind, bits 2-3 C kind, bits 0-1 format.
extern const lu_byte luaP_opmodes[NUM_OPCODES];
extern const char* const luaP_opnames[NUM_OPCODES + 1];

#define getOpMode(m) (cast(OpMode, luaP_opmodes[m] & 3))
#define getBMode(m) (cast(OpArgMask, (luaP_opmodes[m] >> 4) & 3))
#define getCMode(m) (cast(OpArgMask, (luaP_opmodes[m] >> 2) & 3))
#define testAMode(m) (luaP_opmodes[m] & (1 << 6))
#define testTMode(m) (luaP_opmodes[m] & (1 << 7))

// List items stored per SETLIST.
#define LFIELDS_PER_FLUSH 50
