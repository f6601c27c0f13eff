// Shared test fixture: a state over a counting allocator, compiling and protected runs.
#pragma once

#include <functional>
#include <string>

#include <gtest/gtest.h>

#include "lobject.h"
#include "lstate.h"

namespace vmtest
{

// Allocator that counts live bytes and can be told to fail after a number of allocations.
struct CountingAllocator
{
    size_t live = 0;
    long failAfter = -1; // allocations left before failing; -1 never fails
    static void* Alloc(void* ud, void* ptr, size_t osize, size_t nsize);
};

struct CompileResult
{
    int status = 0;
    std::string message; // error message when status != 0
    Proto* proto = nullptr;
};

class VmTest : public ::testing::Test
{
  protected:
    void SetUp() override;
    void TearDown() override;

    // Compiles source as chunk "=test"; the closure (or message) is popped again.
    CompileResult Compile(const std::string& source, const char* chunkname = "=test");
    // Message of a source that must fail to compile (empty when it compiled).
    std::string CompileError(const std::string& source);
    // Runs fn under protection; returns the status and leaves no values behind.
    int Protected(const std::function<void()>& fn, std::string* message = nullptr);

    CountingAllocator alloc;
    lua_State* L = nullptr;
};

// Text of a constant: nil, true, false, the number, or the string in double quotes.
std::string ConstantText(const TValue* v);

} // namespace vmtest
