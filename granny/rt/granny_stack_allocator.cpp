/*
 * Hands out fixed-size units, numbered consecutively from 0, from a singly linked chain of blocks
 * in which LastBlock is the newest. Each block is one allocation: a 24-byte header followed by
 * UnitsPerBlock units. NewStackUnit fills the newest block and starts another when it is full.
 * GetStackUnit walks back through the chain to find the block holding an index. PopStackUnits
 * removes units from the top and frees blocks as they empty. StackInitialize must run first, and
 * StackCleanUp pops everything.
 */
#include "granny_stack_allocator.h"

#include "granny_log.h"
#include "granny_memory.h"

namespace granny
{

namespace
{
uint8* UnitsOf(stack_allocator_block* block)
{
    // Units begin directly after the header, block + 1 being 24 bytes on.
    return reinterpret_cast<uint8*>(block + 1);
}
} // namespace

bool StackInitialize(stack_allocator& allocator, int32 unitSize, int32 unitsPerBlock)
{
    GrannyCheck(unitSize > 0 && unitsPerBlock > 0, StackAllocatorLogMessage, false);
    allocator.UnitSize = unitSize;
    allocator.UnitsPerBlock = unitsPerBlock;
    allocator.TotalUsedUnitCount = 0;
    allocator.LastBlock = nullptr;
    allocator.MaxBlocks = 0;
    allocator.BlockDirectory = nullptr;
    return true;
}

void* NewStackUnit(stack_allocator& allocator, int32* index)
{
    if (index)
        *index = -1;
    stack_allocator_block* block = allocator.LastBlock;
    if (!block || block->UsedUnitCount >= allocator.UnitsPerBlock)
    {
        // Numbering stops at INT32_MAX so every index fits in int32.
        if (allocator.TotalUsedUnitCount == INT32_MAX)
            return nullptr;
        uint64 size = sizeof(stack_allocator_block) + uint64(allocator.UnitSize) * uint64(allocator.UnitsPerBlock);
        block = static_cast<stack_allocator_block*>(GrannyAllocate(8, size, AllocationStack));
        if (!block)
            return nullptr;
        block->UsedUnitCount = 0;
        // A block covers indices [FirstIndex, FirstIndex + UsedUnitCount).
        block->FirstIndex = allocator.TotalUsedUnitCount;
        block->Previous = allocator.LastBlock;
        allocator.LastBlock = block;
    }
    // For example, with UnitSize 16 and 3 units already used, the new unit sits 48 bytes past the
    // header.
    void* unit = UnitsOf(block) + int64(block->UsedUnitCount) * allocator.UnitSize;
    ++block->UsedUnitCount;
    if (index)
        *index = allocator.TotalUsedUnitCount;
    ++allocator.TotalUsedUnitCount;
    return unit;
}

void* GetStackUnit(stack_allocator& allocator, int32 index)
{
    if (index < 0 || index >= allocator.TotalUsedUnitCount)
        return nullptr;
    stack_allocator_block* block = allocator.LastBlock;
    // For example, with 10 units of 4 per block, the blocks start at indices 8, 4 and 0. Index 5
    // skips the block at 8, stops at the block at 4, and lands on its unit 1.
    while (block && block->FirstIndex > index)
        block = block->Previous;
    if (!block)
        return nullptr;
    return UnitsOf(block) + int64(index - block->FirstIndex) * allocator.UnitSize;
}

int32 GetStackUnitCount(const stack_allocator& allocator)
{
    return allocator.TotalUsedUnitCount;
}

void PopStackUnits(stack_allocator& allocator, int32 count)
{
    // A partial pop leaves the block in place, and later NewStackUnit calls refill it.
    while (count > 0 && allocator.LastBlock)
    {
        stack_allocator_block* block = allocator.LastBlock;
        int32 taken = count < block->UsedUnitCount ? count : block->UsedUnitCount;
        block->UsedUnitCount -= taken;
        allocator.TotalUsedUnitCount -= taken;
        count -= taken;
        if (block->UsedUnitCount == 0)
        {
            allocator.LastBlock = block->Previous;
            GrannyDeallocate(block);
        }
    }
}

void StackCleanUp(stack_allocator& allocator)
{
    // Popping every unit empties and frees every block, leaving LastBlock null and the count at
    // zero. UnitSize and UnitsPerBlock are kept.
    PopStackUnits(allocator, allocator.TotalUsedUnitCount);
    GrannyDeallocate(allocator.BlockDirectory);
    allocator.BlockDirectory = nullptr;
}

} // namespace granny
