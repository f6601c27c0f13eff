#include "lzio.h"

#include <string.h>

#include "lstate.h"

int luaZ_fill(ZIO* z)
{
    size_t size = 0; // single-byte refills ask for no particular amount
    const char* buff = z->reader(z->L, z->data, &size);
    if (buff == NULL || size == 0)
    {
        z->n = 0; // zgetc counted it down past zero: keep answering the end
        return EOZ;
    }
    z->n = size - 1;
    z->p = buff;
    return char2int(*(z->p++));
}

int luaZ_lookahead(ZIO* z)
{
    if (z->n == 0)
    {
        if (luaZ_fill(z) == EOZ)
            return EOZ;
        z->n++; // give back the byte that the refill consumed
        z->p--;
    }
    return char2int(*z->p);
}

void luaZ_init(lua_State* L, ZIO* z, lua_Reader reader, void* data)
{
    z->L = L;
    z->reader = reader;
    z->data = data;
    z->n = 0;
    z->p = NULL;
}

size_t luaZ_read(ZIO* z, void* b, size_t n)
{
    while (n)
    {
        if (z->n == 0)
        {
            // Tell the reader how much is still wanted so it can deliver exactly that.
            size_t size = n;
            const char* buff = z->reader(z->L, z->data, &size);
            if (buff == NULL || size == 0)
                return n;
            z->n = size;
            z->p = buff;
        }
        size_t m = (n <= z->n) ? n : z->n;
        memcpy(b, z->p, m);
        z->n -= m;
        z->p += m;
        b = (char*)b + m;
        n -= m;
    }
    return 0;
}

char* luaZ_openspace(lua_State* L, Mbuffer* buff, size_t n)
{
    if (n > buff->buffsize)
    {
        if (n < LUA_MINBUFFER)
            n = LUA_MINBUFFER;
        luaZ_resizebuffer(L, buff, n);
    }
    return buff->buffer;
}
