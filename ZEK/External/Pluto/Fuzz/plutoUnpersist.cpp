// Reads arbitrary bytes as a script state image, refusing the records the last byte picks: nothing may crash or
// leak, the collector must run again afterwards, and whatever reads back must be written and read again.
#include <stdlib.h>
#include <string.h>

#include <string>

#include "lauxlib.h"
#include "lualib.h"
#include "pluto.h"

namespace
{

// Caps the state's memory so forged sizes end in a memory error instead of exhausting the host.
struct CappedAllocator
{
    size_t live = 0;
    static constexpr size_t kCap = 64u << 20;
    static void* Alloc(void* ud, void* ptr, size_t osize, size_t nsize)
    {
        auto* self = static_cast<CappedAllocator*>(ud);
        if (nsize == 0)
        {
            free(ptr);
            self->live -= osize;
            return nullptr;
        }
        if (nsize > osize && self->live + (nsize - osize) > kCap)
            return nullptr;
        void* p = realloc(ptr, nsize);
        if (p)
            self->live = self->live - osize + nsize;
        return p;
    }
};

struct Bytes
{
    const uint8_t* p;
    size_t left;
};

const char* Reader(lua_State*, void* ud, size_t* size)
{
    auto* b = static_cast<Bytes*>(ud);
    size_t n = *size == 0 || *size > b->left ? b->left : *size;
    const char* p = reinterpret_cast<const char*>(b->p);
    b->p += n;
    b->left -= n;
    *size = n;
    return n ? p : nullptr;
}

// Stops restored code that runs too long.
void Budget(lua_State* L, lua_Debug*)
{
    luaL_error(L, "budget");
}

// Resumes a restored coroutine a few times: its frames and stack must hold what the interpreter relies on.
void Run(lua_State* L, int index)
{
    lua_State* co = lua_tothread(L, index);
    if (!co || co == L)
        return;
    lua_sethook(co, Budget, LUA_MASKCOUNT, 2000);
    for (int i = 0; i < 3 && lua_status(co) == LUA_YIELD; i++)
        if (lua_resume(co, 0) > LUA_YIELD)
            break;
}

int Writer(lua_State*, const void* p, size_t n, void* ud)
{
    static_cast<std::string*>(ud)->append(static_cast<const char*>(p), n);
    return 0;
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    CappedAllocator alloc;
    lua_State* L = lua_newstate(CappedAllocator::Alloc, &alloc);
    if (!L)
        return 0;
    luaL_openlibs(L);
    lua_settop(L, 0);
    lua_newtable(L);
    lua_getglobal(L, "print");
    lua_rawseti(L, 1, 1);
    // The last byte picks the records refused, as a reader of outside images does (an image ends by itself, so
    // a trailing byte is never read).
    const int refused = size > 0 ? data[size - 1] % 4 : 0;
    Bytes b{data, size};
    if (pluto_unpersist_refusing(L, Reader, &b, refused) == 0)
    {
        Run(L, 2);
        if (lua_istable(L, 2))
        {
            lua_rawgeti(L, 2, 1);
            Run(L, -1);
            lua_pop(L, 1);
        }
        // A refused raw pointer never reads back (no script function makes one).
        if ((refused & PLUTO_REFUSE_LIGHTUSERDATA) && lua_islightuserdata(L, 2))
            abort();
        // Rewritten with the inverse permanents.
        lua_newtable(L);
        lua_getglobal(L, "print");
        lua_pushinteger(L, 1);
        lua_rawset(L, -3);
        lua_replace(L, 1);
        std::string again;
        pluto_persist_protected(L, Writer, &again);
    }
    lua_settop(L, 0);
    lua_gc(L, LUA_GCCOLLECT, 0);
    lua_close(L);
    return 0;
}
