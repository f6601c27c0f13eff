#include "System/BrixLocalBlocks.h"

#include <cstdlib>

void* BrixAllocateLocalBlock(size_t size, bool zeroed)
{
    if (size == 0)
        size = 1;
    return zeroed ? std::calloc(1, size) : std::malloc(size);
}

void BrixFreeLocalBlock(void* block)
{
    std::free(block);
}
