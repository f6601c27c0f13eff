/*
 * Holds the two per-opcode tables that the lookup macros in lopcodes.h index: printable names and
 * packed mode bytes. Both cover only the public opcodes from OP_MOVE to OP_VARARG, in enum order.
 * Entries must therefore be added or moved together with the OpCode enum. A VM form must be mapped
 * back with luaP_publicop, as GET_OPCODE does, before it is used as an index here.
 */
#include "lopcodes.h"

// One name per public opcode, followed by a null entry that ends the list; the VM forms have no
// names of their own.
const char* const luaP_opnames[NUM_OPCODES + 1] = {
    "MOVE",     "LOADK",    "LOADBOOL", "LOADNIL", "GETUPVAL", "GETGLOBAL", "GETTABLE", "SETGLOBAL",
    "SETUPVAL", "SETTABLE", "NEWTABLE", "SELF",    "ADD",      "SUB",       "MUL",      "DIV",
    "MOD",      "POW",      "UNM",      "NOT",     "LEN",      "CONCAT",    "JMP",      "EQ",
    "LT",       "LE",       "TEST",     "TESTSET", "CALL",     "TAILCALL",  "RETURN",   "FORLOOP",
    "FORPREP",  "TFORLOOP", "SETLIST",  "CLOSE",   "CLOSURE",  "VARARG",    nullptr};

// Packs one mode byte. For MOVE, (0<<7)|(1<<6)|(OpArgR=2)<<4|(OpArgN=0)<<2|(iABC=0) gives 64+32 =
// 96, and getBMode reads it back as (96>>4)&3 = 2.
#define opmode(t, a, b, c, m) (((t) << 7) | ((a) << 6) | ((b) << 4) | ((c) << 2) | (m))

// The rows must stay in OpCode order, because getOpMode, getBMode, getCMode, testAMode and
// testTMode index this array by opcode value.
const lu_byte luaP_opmodes[NUM_OPCODES] = {
    //     T  A  B       C       mode
    opmode(0, 1, OpArgR, OpArgN, iABC),  // MOVE
    opmode(0, 1, OpArgK, OpArgN, iABx),  // LOADK
    opmode(0, 1, OpArgU, OpArgU, iABC),  // LOADBOOL
    opmode(0, 1, OpArgR, OpArgN, iABC),  // LOADNIL
    opmode(0, 1, OpArgU, OpArgN, iABC),  // GETUPVAL
    opmode(0, 1, OpArgK, OpArgN, iABx),  // GETGLOBAL
    opmode(0, 1, OpArgR, OpArgK, iABC),  // GETTABLE
    opmode(0, 0, OpArgK, OpArgN, iABx),  // SETGLOBAL
    opmode(0, 0, OpArgU, OpArgN, iABC),  // SETUPVAL
    opmode(0, 0, OpArgK, OpArgK, iABC),  // SETTABLE
    opmode(0, 1, OpArgU, OpArgU, iABC),  // NEWTABLE
    opmode(0, 1, OpArgR, OpArgK, iABC),  // SELF
    opmode(0, 1, OpArgK, OpArgK, iABC),  // ADD
    opmode(0, 1, OpArgK, OpArgK, iABC),  // SUB
    opmode(0, 1, OpArgK, OpArgK, iABC),  // MUL
    opmode(0, 1, OpArgK, OpArgK, iABC),  // DIV
    opmode(0, 1, OpArgK, OpArgK, iABC),  // MOD
    opmode(0, 1, OpArgK, OpArgK, iABC),  // POW
    opmode(0, 1, OpArgR, OpArgN, iABC),  // UNM
    opmode(0, 1, OpArgR, OpArgN, iABC),  // NOT
    opmode(0, 1, OpArgR, OpArgN, iABC),  // LEN
    opmode(0, 1, OpArgR, OpArgR, iABC),  // CONCAT
    opmode(0, 0, OpArgR, OpArgN, iAsBx), // JMP
    opmode(1, 0, OpArgK, OpArgK, iABC),  // EQ
    opmode(1, 0, OpArgK, OpArgK, iABC),  // LT
    opmode(1, 0, OpArgK, OpArgK, iABC),  // LE
    opmode(1, 1, OpArgR, OpArgU, iABC),  // TEST
    opmode(1, 1, OpArgR, OpArgU, iABC),  // TESTSET
    opmode(0, 1, OpArgU, OpArgU, iABC),  // CALL
    opmode(0, 1, OpArgU, OpArgU, iABC),  // TAILCALL
    opmode(0, 0, OpArgU, OpArgN, iABC),  // RETURN
    opmode(0, 1, OpArgR, OpArgN, iAsBx), // FORLOOP
    opmode(0, 1, OpArgR, OpArgN, iAsBx), // FORPREP
    opmode(1, 0, OpArgN, OpArgU, iABC),  // TFORLOOP
    opmode(0, 0, OpArgU, OpArgU, iABC),  // SETLIST
    opmode(0, 0, OpArgN, OpArgN, iABC),  // CLOSE
    opmode(0, 1, OpArgU, OpArgN, iABx),  // CLOSURE
    opmode(0, 1, OpArgU, OpArgN, iABC),  // VARARG
};

#undef opmode
