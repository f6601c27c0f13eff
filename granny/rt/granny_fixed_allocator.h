// Pooled allocation of equal-sized units in blocks.
#pragma once

#include "granny_types.h"

namespace granny
{

struct fixed_allocator_unit
{
    fixed_allocator_unit* Next;
};

struct fixed_allocator_block
{
    int32 UnitCount;
    int32 UnusedStart;
    uint8* Units;
    fixed_allocator_unit* FreeList;
    fixed_allocator_block* Previous;
    fixed_allocator_block* Next;
};

struct fixed_allocator
{
    int32 UnitSize;
    int32 UnitsPerBlock;
    fixed_allocator_block Sentinel;
};

void InitializeFixedAllocator(fixed_allocator& allocator, int32 unitSize);
void* AllocateFixed(fixed_allocator& allocator);
void DeallocateFixed(fixed_allocator& allocator, void* unit);
// Frees every block, whatever is still in use.
void FreeFixedAllocator(fixed_allocator& allocator);

} // namespace granny
