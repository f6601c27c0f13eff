// Buffered input stream over a reader function, and the growable byte buffer.
#pragma once

#include "lua.h"
#include "lmem.h"

#define EOZ (-1) // end of stream

struct Zio;
typedef Zio ZIO;

#define char2int(c) cast(int, cast(unsigned char, (c)))
#define zgetc(z) (((z)->n--) > 0 ? char2int(*(z)->p++) : luaZ_fill(z))

struct Mbuffer
{
    char* buffer;
    size_t n;
    size_t buffsize;
};

#define luaZ_initbuffer(L, buff) ((buff)->buffer = NULL, (buff)->n = 0, (buff)->buffsize = 0)
#define luaZ_buffer(buff) ((buff)->buffer)
#define luaZ_sizebuffer(buff) ((buff)->buffsize)
#define luaZ_bufflen(buff) ((buff)->n)
#define luaZ_resetbuffer(buff) ((buff)->n = 0)

#define luaZ_resizebuffer(L, buff, size)                                                                     \
    (luaM_reallocvector(L, (buff)->buffer, (buff)->buffsize, size, char), (buff)->buffsize = size)

#define luaZ_freebuffer(L, buff) luaZ_resizebuffer(L, buff, 0)

struct Zio
{
    size_t n;      // bytes still unread in the current piece
    const char* p; // read position
    lua_Reader reader;
    void* data; // reader's opaque pointer
    lua_State* L;
};

void luaZ_init(lua_State* L, ZIO* z, lua_Reader reader, void* data);
int luaZ_fill(ZIO* z);
int luaZ_lookahead(ZIO* z);
// Reads n bytes into b; returns the number of bytes left unread (0 on success).
size_t luaZ_read(ZIO* z, void* b, size_t n);
// Makes the buffer hold at least n bytes (never below LUA_MINBUFFER) and returns it.
char* luaZ_openspace(lua_State* L, Mbuffer* buff, size_t n);
