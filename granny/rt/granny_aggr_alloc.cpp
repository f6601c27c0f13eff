/*
 * Lays out several pieces of one object in a single block. Each AggregateAllocate_ call reserves
 * an aligned span after the running TotalSize and records where its address must be written later.
 * While pieces are added, pointer variables hold offsets, and later calls pass those back as owner
 * pieces. An End call then gets the block (from the allocate callback or from the caller) and
 * PlacePieces turns every offset into an address, or it only reports the size. A refused piece
 * makes the End calls give null, and every End call leaves the allocator reset to its defaults.
 */
#include "granny_aggr_alloc.h"

#include <string.h>

#include "granny_bytes_internal.h"
#include "granny_log.h"
#include "granny_memory.h"

namespace granny
{

namespace
{
enum aggr_piece_kind
{
    VariablePiece,
    MemberPiece,
    CountedPiece,
};

// Rounds the running size up to the alignment for the new piece: with TotalSize 10 and Alignment 4
// the piece gets Offset 12 and TotalSize becomes 12 + size. Past MaximumAggregatePieceCount pieces
// the allocator is marked refused and no piece is returned.
aggr_piece* AddPiece(aggr_allocator& allocator, uint64 size)
{
    if (allocator.PieceCount >= MaximumAggregatePieceCount)
    {
        GrannyLogParameterCheck(MemoryLogMessage);
        allocator.Refused = true;
        return nullptr;
    }
    aggr_piece& piece = allocator.Pieces[allocator.PieceCount++];
    memset(&piece, 0, sizeof(piece));
    piece.Offset = AlignN(allocator.TotalSize, allocator.Alignment);
    allocator.TotalSize = piece.Offset + size;
    // A 64-bit wraparound makes the sum smaller than the offset; the piece is still returned, but
    // the refusal makes the End calls give null.
    if (allocator.TotalSize < piece.Offset)
        allocator.Refused = true;
    return &piece;
}

// With a null block, variables are set to null and nothing is written for member and counted
// pieces, because there is no block to write into.
void PlacePieces(aggr_allocator& allocator, uint8* block)
{
    for (int32 i = 0; i < allocator.PieceCount; ++i)
    {
        aggr_piece& piece = allocator.Pieces[i];
        uint8* address = block ? block + piece.Offset : nullptr;
        switch (piece.Kind)
        {
        case VariablePiece:
            *piece.Variable = address;
            break;
        case MemberPiece:
            if (block)
                StorePointer(block + piece.OwnerOffset + piece.MemberOffset, address);
            break;
        case CountedPiece:
            if (block)
            {
                // Copying the count as bytes does not require the count field to be aligned.
                memcpy(block + piece.OwnerOffset + piece.CountOffset, &piece.Count, sizeof(int32));
                // A zero-length array gets a null pointer, not the address of an empty span.
                StorePointer(block + piece.OwnerOffset + piece.MemberOffset, piece.Count ? address : nullptr);
            }
            break;
        }
    }
    // Resetting here lets the same allocator start a new aggregate without a separate call.
    InitializeAggregateAllocation_(allocator);
}
} // namespace

void InitializeAggregateAllocation_(aggr_allocator& allocator)
{
    allocator.Alignment = 4;
    allocator.TotalSize = 0;
    allocator.PieceCount = 0;
    allocator.ClearOnAllocation = false;
    allocator.Refused = false;
}

// Only pieces added after this call and the final rounding in the End calls use the new alignment.
void SetAggrAlignment(aggr_allocator& allocator, int64 alignment)
{
    GrannyCheck(alignment > 0, MemoryLogMessage);
    allocator.Alignment = uint64(alignment);
}

void AggregateAllocate_(aggr_allocator& allocator, void** pointerVariable, uint64 size)
{
    aggr_piece* piece = AddPiece(allocator, size);
    if (!piece)
    {
        *pointerVariable = nullptr;
        return;
    }
    piece->Kind = VariablePiece;
    piece->Variable = pointerVariable;
    *pointerVariable = reinterpret_cast<void*>(uintaddrx(piece->Offset));
}

void AggregateAllocate_(aggr_allocator& allocator, void* ownerPiece, uint64 memberOffset, uint64 size)
{
    aggr_piece* piece = AddPiece(allocator, size);
    if (!piece)
        return;
    piece->Kind = MemberPiece;
    piece->OwnerOffset = uintaddrx(ownerPiece);
    piece->MemberOffset = memberOffset;
}

void AggregateAllocate_(aggr_allocator& allocator, void* ownerPiece, uint64 countOffset, uint64 pointerOffset,
                        int32 count, uint64 unitSize)
{
    // A negative count is treated as zero, which gives an empty span.
    aggr_piece* piece = AddPiece(allocator, uint64(count > 0 ? count : 0) * unitSize);
    if (!piece)
        return;
    piece->Kind = CountedPiece;
    piece->OwnerOffset = uintaddrx(ownerPiece);
    piece->MemberOffset = pointerOffset;
    piece->CountOffset = countOffset;
    piece->Count = count > 0 ? count : 0;
}

// The total is rounded up to the alignment. On refusal or allocation failure, PlacePieces still
// runs with a null block, so the variables end up null.
void* EndAggregateAllocation_(aggr_allocator& allocator, const char* file, int32 line, int32 intent)
{
    uint8* block = nullptr;
    if (!allocator.Refused)
    {
        uint64 total = AlignN(allocator.TotalSize, allocator.Alignment);
        block = static_cast<uint8*>(CallAllocateCallback(file, line, allocator.Alignment, total, intent));
        if (block && allocator.ClearOnAllocation)
            memset(block, 0, size_t(total));
    }
    PlacePieces(allocator, block);
    return block;
}

// The caller's block must cover the size EndAggregateSize_ reports for the same pieces, because
// PlacePieces writes at every recorded offset.
void* EndAggregatePlacement_(aggr_allocator& allocator, const char*, int32, void* block)
{
    if (allocator.Refused)
        block = nullptr;
    PlacePieces(allocator, static_cast<uint8*>(block));
    return block;
}

// The allocator is reset without placing anything, so the pieces must be added again before an End
// placement call.
uint64 EndAggregateSize_(aggr_allocator& allocator)
{
    uint64 total = AlignN(allocator.TotalSize, allocator.Alignment);
    InitializeAggregateAllocation_(allocator);
    return total;
}

} // namespace granny
