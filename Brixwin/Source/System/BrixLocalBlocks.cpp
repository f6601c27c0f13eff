/*
 * Hands out blocks from LocalAlloc and frees them with LocalFree; zeroed blocks are also cleared
 * with memset.
 */
#include "System/BrixLocalBlocks.h"

#include <windows.h>

#include <cstring>

void* BrixAllocateLocalBlock(size_t size, bool zeroed)
{
    void* block = LocalAlloc(zeroed ? LMEM_ZEROINIT : LMEM_FIXED, size);
    if (block != nullptr && zeroed)
        std::memset(block, 0, size);
    return block;
}

void BrixFreeLocalBlock(void* block)
{
    LocalFree(block);
}
