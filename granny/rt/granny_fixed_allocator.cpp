/*
 * Hands out equal-sized units from blocks kept on a circular doubly linked list anchored at the
 * allocator's embedded sentinel. Allocation takes the first block with a freed unit or an
 * untouched tail unit, and otherwise appends a new block. Deallocation finds the owning block by
 * address range, threads the unit onto that block's free list, and frees the block once its count
 * reaches zero. Block geometry changes only while the list is empty, so every live block spans
 * UnitSize * UnitsPerBlock bytes, which the address search relies on.
 */
#include "granny_fixed_allocator.h"

#include <string.h>

#include "granny_aggr_alloc.h"
#include "granny_log.h"
#include "granny_memory.h"

namespace granny
{

namespace
{
void EnsureSentinel(fixed_allocator& allocator)
{
    // A zeroed allocator has a null link; it becomes an empty ring here so the block loops
    // terminate.
    if (!allocator.Sentinel.Next)
    {
        allocator.Sentinel.Next = &allocator.Sentinel;
        allocator.Sentinel.Previous = &allocator.Sentinel;
    }
}

bool HasNoBlocks(const fixed_allocator& allocator)
{
    return allocator.Sentinel.Next == &allocator.Sentinel;
}
} // namespace

void InitializeFixedAllocator(fixed_allocator& allocator, int32 unitSize)
{
    allocator.UnitSize = unitSize;
    allocator.UnitsPerBlock = 0;
    allocator.Sentinel = {};
    EnsureSentinel(allocator);
}

void* AllocateFixed(fixed_allocator& allocator)
{
    GrannyCheck(allocator.UnitSize >= 1, FixedAllocatorLogMessage, nullptr);
    EnsureSentinel(allocator);
    if (HasNoBlocks(allocator))
    {
        // A free unit stores the list link in its own bytes, so units are at least 8 bytes.
        if (allocator.UnitSize < 8)
            allocator.UnitSize = 8;
        if (allocator.UnitsPerBlock == 0)
            allocator.UnitsPerBlock = 64;
        else
        {
            // Once the allocator has emptied after its first block, new blocks aim for about 4000
            // bytes with at least 64 units; e.g. UnitSize 16 gives 250.
            allocator.UnitsPerBlock = 4000 / allocator.UnitSize;
            if (allocator.UnitsPerBlock < 64)
                allocator.UnitsPerBlock = 64;
        }
    }

    for (fixed_allocator_block* block = allocator.Sentinel.Next; block != &allocator.Sentinel; block = block->Next)
    {
        if (block->FreeList)
        {
            // Units may be only 4-aligned, so the free-list link is copied in and out.
            fixed_allocator_unit* unit = block->FreeList;
            memcpy(&block->FreeList, static_cast<void*>(unit), sizeof(void*));
            ++block->UnitCount;
            return unit;
        }
        if (block->UnusedStart < allocator.UnitsPerBlock)
        {
            ++block->UnitCount;
            return block->Units + int64(block->UnusedStart++) * allocator.UnitSize;
        }
    }

    aggr_allocator aggr;
    InitializeAggregateAllocation_(aggr);
    SetAggrAlignment(aggr, 16);
    fixed_allocator_block* block;
    AggregateAllocate(aggr, &block, sizeof(fixed_allocator_block));
    // The header and its unit array come from one allocation, with Units set just past the header,
    // so DeallocateFixed releases both through the block pointer.
    AggregateAllocate_(aggr, block, offsetof(fixed_allocator_block, Units),
                       uint64(allocator.UnitSize) * uint64(allocator.UnitsPerBlock));
    if (!EndAggregateAllocation_(aggr, __FILE__, __LINE__, AllocationGeneral))
        return nullptr;
    block->UnitCount = 1;
    block->UnusedStart = 1;
    block->FreeList = nullptr;
    block->Next = &allocator.Sentinel;
    block->Previous = allocator.Sentinel.Previous;
    allocator.Sentinel.Previous->Next = block;
    allocator.Sentinel.Previous = block;
    return block->Units;
}

void DeallocateFixed(fixed_allocator& allocator, void* unit)
{
    if (!unit)
        return;
    EnsureSentinel(allocator);
    uint8* address = static_cast<uint8*>(unit);
    int64 blockBytes = int64(allocator.UnitSize) * allocator.UnitsPerBlock;
    for (fixed_allocator_block* block = allocator.Sentinel.Next; block != &allocator.Sentinel; block = block->Next)
    {
        if (address >= block->Units && address < block->Units + blockBytes)
        {
            // The last live unit releases the whole block; its free list goes with it.
            if (--block->UnitCount == 0)
            {
                block->Previous->Next = block->Next;
                block->Next->Previous = block->Previous;
                GrannyDeallocate(block);
            }
            else
            {
                memcpy(unit, &block->FreeList, sizeof(block->FreeList));
                block->FreeList = static_cast<fixed_allocator_unit*>(unit);
            }
            return;
        }
    }
    GrannyLog(ErrorLogMessage, FixedAllocatorLogMessage, "Memory block 0x%x was not allocated by this allocator.",
              uint32(uintaddrx(unit)));
}

void FreeFixedAllocator(fixed_allocator& allocator)
{
    EnsureSentinel(allocator);
    while (!HasNoBlocks(allocator))
    {
        fixed_allocator_block* block = allocator.Sentinel.Next;
        allocator.Sentinel.Next = block->Next;
        block->Next->Previous = &allocator.Sentinel;
        GrannyDeallocate(block);
    }
}

} // namespace granny
