// Aggregate allocation: many pieces of one object laid out in one block, with the pointers between
// them filled in when the block is made.
#pragma once

#include "granny_types.h"

namespace granny
{

const int32 MaximumAggregatePieceCount = 64;

struct aggr_piece
{
    int32 Kind;
    void** Variable;
    uint64 OwnerOffset;
    uint64 MemberOffset;
    uint64 CountOffset;
    int32 Count;
    uint64 Offset;
};

struct aggr_allocator
{
    uint64 Alignment;
    uint64 TotalSize;
    int32 PieceCount;
    bool ClearOnAllocation;
    bool Refused;
    aggr_piece Pieces[MaximumAggregatePieceCount];
};

void InitializeAggregateAllocation_(aggr_allocator& allocator);
void SetAggrAlignment(aggr_allocator& allocator, int64 alignment);
// While pieces are being added the pointer variables hold offsets; an owner piece is given by that value.
void AggregateAllocate_(aggr_allocator& allocator, void** pointerVariable, uint64 size);
void AggregateAllocate_(aggr_allocator& allocator, void* ownerPiece, uint64 memberOffset, uint64 size);
void AggregateAllocate_(aggr_allocator& allocator, void* ownerPiece, uint64 countOffset, uint64 pointerOffset,
                        int32 count, uint64 unitSize);
void* EndAggregateAllocation_(aggr_allocator& allocator, const char* file, int32 line, int32 intent);
void* EndAggregatePlacement_(aggr_allocator& allocator, const char* file, int32 line, void* block);
uint64 EndAggregateSize_(aggr_allocator& allocator);

template <typename T>
void AggregateAllocate(aggr_allocator& allocator, T** pointerVariable, uint64 size)
{
    AggregateAllocate_(allocator, reinterpret_cast<void**>(pointerVariable), size);
}

} // namespace granny
