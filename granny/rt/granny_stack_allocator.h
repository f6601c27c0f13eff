// Numbered units handed out from a stack of blocks.
#pragma once

#include "granny_types.h"

namespace granny
{

// Header placed in front of each block's units.
struct stack_allocator_block
{
    // Units filled in this block.
    int32 UsedUnitCount;
    // Global index of this block's first unit.
    int32 FirstIndex;
    stack_allocator_block* Previous;
    uint64 Reserved;
};
// Unit offsets rely on this 24-byte header size.
static_assert(sizeof(stack_allocator_block) == 24, "stack block header is 24 bytes");

struct stack_allocator
{
    int32 UnitSize;
    int32 UnitsPerBlock;
    int32 TotalUsedUnitCount;
    // Newest block; older blocks are reached through Previous.
    stack_allocator_block* LastBlock;
    int32 MaxBlocks;
    stack_allocator_block** BlockDirectory;
};

bool StackInitialize(stack_allocator& allocator, int32 unitSize, int32 unitsPerBlock);
void* NewStackUnit(stack_allocator& allocator, int32* index);
void* GetStackUnit(stack_allocator& allocator, int32 index);
int32 GetStackUnitCount(const stack_allocator& allocator);
void PopStackUnits(stack_allocator& allocator, int32 count);
void StackCleanUp(stack_allocator& allocator);

} // namespace granny
