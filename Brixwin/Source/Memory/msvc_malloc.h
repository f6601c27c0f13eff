#pragma once

// The bookkeeping behind _recalloc and _msize, over a heap given as two functions so that it can be run over a
// heap whose blocks carry slack of any size.

#include <cstddef>

namespace Brixwin
{
struct BrixMallocHeap
{
    void* (*reallocate)(void* block, size_t bytes); // realloc: null block allocates, contents kept on a move
    size_t (*usableSize)(void* block);               // the bytes the heap gave the block, slack included
};

// The heap of malloc and free.
const BrixMallocHeap& BrixSystemMallocHeap();

// Resizes a block to count × size bytes and zeroes every byte past the size the block was last asked for. The
// size asked for is kept at the end of the block's slack, so blocks of this function report it to
// BrixRequestedSize; any other block counts as large as the heap made it. Null on overflow or failure, with
// the block kept.
void* BrixRecalloc(void* block, size_t count, size_t size, const BrixMallocHeap& heap);

// The size a block of BrixRecalloc was last asked for; the heap's usable size for any other block.
size_t BrixRequestedSize(void* block, const BrixMallocHeap& heap);
} // namespace Brixwin
