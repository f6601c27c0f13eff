// Loads arbitrary bytes as a binary chunk: nothing may crash or leak, and whatever loads must dump
// and load again. With LUA_FUZZ_RUN set in the environment, loaded chunks are also run briefly
// (under an instruction budget), which probes the interpreter with verified but forged code.
#include <stdlib.h>
#include <string.h>

#include <string>

#include "lauxlib.h"
#include "ldo.h"
#include "ldump.h"
#include "lfunc.h"
#include "lstate.h"
#include "lundump.h"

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
        void* block = realloc(ptr, nsize);
        if (block)
            self->live = self->live - osize + nsize;
        return block;
    }
};

struct Bytes
{
    const char* p;
    size_t n;
};

const char* ReadBytes(lua_State*, void* ud, size_t* size)
{
    auto* b = static_cast<Bytes*>(ud);
    if (b->n == 0)
        return nullptr;
    // Small pieces, so reads cross piece boundaries.
    *size = b->n < 5 ? b->n : 5;
    const char* p = b->p;
    b->p += *size;
    b->n -= *size;
    return p;
}

struct LoadCall
{
    const char* data;
    size_t size;
};

void DoLoad(lua_State* L, void* ud)
{
    auto* c = static_cast<LoadCall*>(ud);
    Bytes bytes{c->data, c->size};
    ZIO z;
    luaZ_init(L, &z, ReadBytes, &bytes);
    Proto* tf = luaU_undump(L, &z, &G(L)->buff, "=fuzz");
    Closure* cl = luaF_newLclosure(L, tf->nups, hvalue(gt(L)));
    cl->l.p = tf;
    for (int i = 0; i < tf->nups; i++)
        cl->l.upvals[i] = luaF_newupval(L);
    setclvalue(L, L->top, cl);
    incr_top(L);
}

int Append(lua_State*, const void* p, size_t size, void* ud)
{
    static_cast<std::string*>(ud)->append(static_cast<const char*>(p), size);
    return 0;
}

void StopHook(lua_State* L, lua_Debug*)
{
    luaL_error(L, "budget spent");
}

} // namespace

// First byte 0: the rest is the whole chunk. Otherwise the valid header is put in front of the rest,
// so the fuzzer spends its time on function records.
extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    if (size < 1)
        return 0;
    std::string chunk;
    if (data[0] != 0)
    {
        char h[LUAC_HEADERSIZE];
        luaU_header(h);
        chunk.assign(h, sizeof(h));
    }
    chunk.append(reinterpret_cast<const char*>(data + 1), size - 1);

    CappedAllocator alloc;
    lua_State* L = lua_newstate(&CappedAllocator::Alloc, &alloc);
    if (L == nullptr)
        return 0;
    LoadCall call{chunk.data(), chunk.size()};
    if (luaD_pcall(L, DoLoad, &call, savestack(L, L->top), 0) == 0)
    {
        std::string again;
        if (luaU_dump(L, clvalue(L->top - 1)->l.p, Append, &again, 0) != 0)
            __builtin_trap();
        LoadCall reload{again.data(), again.size()};
        if (luaD_pcall(L, DoLoad, &reload, savestack(L, L->top), 0) != 0)
            __builtin_trap(); // what loaded once must load from its own dump
        lua_pop(L, 1);
        static const bool run = getenv("LUA_FUZZ_RUN") != nullptr;
        if (run)
        {
            lua_sethook(L, StopHook, LUA_MASKCOUNT, 2000);
            lua_pcall(L, 0, 0, 0);
        }
    }
    lua_close(L);
    if (alloc.live != 0)
        __builtin_trap();
    return 0;
}
