/*
 * Builds a state over a realloc-backed allocator that counts live bytes and can be made to refuse
 * allocations, and checks in TearDown that closing the state returned every byte. Source strings
 * are compiled through the protected parser, and host callables run under protection. Compile and
 * Protected both restore the stack top they found, so a test can call them any number of times.
 */
#include "VmFixture.h"

#include <stdlib.h>
#include <string.h>

#include "ldo.h"
#include "lzio.h"

namespace vmtest
{

// Frees when nsize is 0, whatever the budget. Otherwise a budget of 0 refuses, a positive budget
// counts down and a negative one never refuses. For example, failAfter 2 lets two allocations
// succeed and fails the third.
void* CountingAllocator::Alloc(void* ud, void* ptr, size_t osize, size_t nsize)
{
    auto* self = static_cast<CountingAllocator*>(ud);
    if (nsize == 0)
    {
        free(ptr);
        self->live -= osize;
        return nullptr;
    }
    if (self->failAfter == 0)
        return nullptr;
    if (self->failAfter > 0)
        self->failAfter--;
    void* block = realloc(ptr, nsize);
    // The count changes only when realloc succeeded, since on failure the old block is still held.
    if (block)
        self->live = self->live - osize + nsize;
    return block;
}

void VmTest::SetUp()
{
    L = lua_newstate(&CountingAllocator::Alloc, &alloc);
    ASSERT_NE(L, nullptr);
}

void VmTest::TearDown()
{
    if (L)
        lua_close(L);
    EXPECT_EQ(alloc.live, 0u) << "memory left after closing the state";
}

namespace
{
struct StringSource
{
    const std::string* text;
    bool done;
};

const char* ReadString(lua_State*, void* ud, size_t* size)
{
    auto* src = static_cast<StringSource*>(ud);
    if (src->done)
        return nullptr;
    src->done = true;
    *size = src->text->size();
    return src->text->data();
}
} // namespace

CompileResult VmTest::Compile(const std::string& source, const char* chunkname)
{
    // The reader hands out the whole string in one piece and then reports end of input.
    StringSource src{&source, false};
    ZIO z;
    luaZ_init(L, &z, ReadString, &src);
    CompileResult result;
    StkId before = L->top;
    result.status = luaD_protectedparser(L, &z, chunkname);
    // One value is expected either way: the closure on success, otherwise the error value.
    EXPECT_EQ(L->top, before + 1);
    if (result.status == 0)
        result.proto = clvalue(L->top - 1)->l.p;
    else if (ttisstring(L->top - 1))
        result.message = svalue(L->top - 1);
    L->top--;
    return result;
}

std::string VmTest::CompileError(const std::string& source)
{
    CompileResult r = Compile(source);
    return r.status == 0 ? std::string() : r.message;
}

namespace
{
void RunFunction(lua_State*, void* ud)
{
    (*static_cast<const std::function<void()>*>(ud))();
}
} // namespace

int VmTest::Protected(const std::function<void()>& fn, std::string* message)
{
    StkId before = L->top;
    // The callable runs as a host function with no handler, and the unwind point is the current
    // top.
    int status = luaD_pcall(L, RunFunction, const_cast<std::function<void()>*>(&fn), savestack(L, L->top), 0);
    if (status != 0)
    {
        if (message && ttisstring(L->top - 1))
            *message = svalue(L->top - 1);
    }
    L->top = before;
    return status;
}

std::string ConstantText(const TValue* v)
{
    switch (ttype(v))
    {
        case LUA_TNIL:
            return "nil";
        case LUA_TBOOLEAN:
            return bvalue(v) ? "true" : "false";
        case LUA_TNUMBER:
            return std::to_string(nvalue(v));
        case LUA_TSTRING:
            // The length is passed so strings with embedded zero bytes are kept whole.
            return "\"" + std::string(svalue(v), tsvalue(v)->len) + "\"";
        default:
            return "?";
    }
}

} // namespace vmtest
