// Binary chunks: the header shared by the writer and the loader, and the loader itself.
#pragma once

#include "lobject.h"
#include "lzio.h"

// Bytes of the header every binary chunk starts with.
#define LUAC_HEADERSIZE 12
// Version byte (5.1) and format byte of the header.
#define LUAC_VERSION 0x51
#define LUAC_FORMAT 0
// Deepest nesting of function records the loader accepts.
#define LUAC_MAXDEPTH LUAI_MAXCCALLS

// Reads one chunk and returns its main prototype; failures raise a syntax error
// "<chunk>: <reason> in precompiled chunk".
Proto* luaU_undump(lua_State* L, ZIO* Z, Mbuffer* buff, const char* name);
// Fills the LUAC_HEADERSIZE header bytes of this VM.
void luaU_header(char* h);
