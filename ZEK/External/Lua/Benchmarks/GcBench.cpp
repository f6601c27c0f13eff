// Collector and chunk-loader costs: a full collection over many live objects, the incremental
// collector's overhead in an allocation loop, and loading a binary chunk.
#include <stdlib.h>
#include <string.h>

#include <string>

#include <benchmark/benchmark.h>

#include "lauxlib.h"
#include "lua.h"

namespace
{

// Allocator for lua_newstate: a new size of 0 frees the block and returns null; any other size
// goes through realloc, which also serves a null ptr as a fresh allocation.
void* Alloc(void*, void* ptr, size_t, size_t nsize)
{
    if (nsize == 0)
    {
        free(ptr);
        return nullptr;
    }
    return realloc(ptr, nsize);
}

void Exec(lua_State* L, const char* source)
{
    // Any load or run error aborts the process, so a broken script can never produce a timing.
    if (luaL_loadbuffer(L, source, strlen(source), "=bench") != 0 || lua_pcall(L, 0, 0, 0) != 0)
        abort();
}

void BM_FullCollectLiveTables(benchmark::State& state)
{
    lua_State* L = lua_newstate(Alloc, nullptr);
    // n is passed in as a global, so the script builds n two-element tables that stay reachable
    // through keep.
    lua_pushnumber(L, static_cast<lua_Number>(state.range(0)));
    lua_setfield(L, LUA_GLOBALSINDEX, "n");
    Exec(L, "keep = {} for i = 1, n do keep[i] = {i, i} end");
    for (auto _ : state)
        lua_gc(L, LUA_GCCOLLECT, 0);
    // Each iteration is one full collection over all n live tables, so items processed is
    // iterations times n.
    state.SetItemsProcessed(state.iterations() * state.range(0));
    lua_close(L);
}
BENCHMARK(BM_FullCollectLiveTables)->Arg(1000)->Arg(100000);

void BM_GarbageLoop(benchmark::State& state)
{
    lua_State* L = lua_newstate(Alloc, nullptr);
    // The pause sets how far memory grows before a new cycle starts: 100 starts the next cycle at
    // once, 200 waits until memory doubles.
    lua_gc(L, LUA_GCSETPAUSE, static_cast<int>(state.range(0)));
    const char* loop = "for i = 1, 10000 do local t = {i, i} end";
    for (auto _ : state)
        Exec(L, loop);
    state.SetItemsProcessed(state.iterations() * 10000);
    lua_close(L);
}
BENCHMARK(BM_GarbageLoop)->Arg(100)->Arg(200);

// Writer for lua_dump: appends each piece to the string passed as ud; returning 0 lets the dump
// continue.
int Append(lua_State*, const void* p, size_t size, void* ud)
{
    static_cast<std::string*>(ud)->append(static_cast<const char*>(p), size);
    return 0;
}

void BM_LoadBinaryChunk(benchmark::State& state)
{
    lua_State* L = lua_newstate(Alloc, nullptr);
    std::string source;
    for (int i = 0; i < 200; i++)
        source += "local function f" + std::to_string(i) + "(a, b) local c = a + b * " + std::to_string(i) +
                  " return c, 'k" + std::to_string(i) + "' end\n";
    // The 200 functions are compiled and dumped once, outside the loop, so the timing covers only
    // loading the binary chunk.
    if (luaL_loadbuffer(L, source.data(), source.size(), "=bench") != 0)
        abort();
    std::string chunk;
    lua_dump(L, Append, &chunk);
    lua_pop(L, 1);
    for (auto _ : state)
    {
        if (luaL_loadbuffer(L, chunk.data(), chunk.size(), "=bench") != 0)
            abort();
        // Pops the loaded function so the stack does not grow across iterations.
        lua_pop(L, 1);
    }
    state.SetBytesProcessed(state.iterations() * static_cast<int64_t>(chunk.size()));
    lua_close(L);
}
BENCHMARK(BM_LoadBinaryChunk);

} // namespace
