// Allocation callbacks with the default tracked allocator, memory routines and byte order helpers.
#pragma once

#include "granny_types.h"

namespace granny
{

// Intent numbers carried with each allocation (the tracked allocator ignores them).
enum allocation_intent
{
    AllocationGeneral = 0,
    AllocationTemporary = 1,
    AllocationLongTerm = 3,
    AllocationStack = 4,
};

// The file and line name the requesting call site. Alignments of 0 and 1 impose no alignment.
typedef void* allocate_callback(const char* file, int32 line, uint64 alignment, uint64 size, int32 intent);
// When reached through CallDeallocateCallback, this is never given null.
typedef void deallocate_callback(const char* file, int32 line, void* memory);

void SetAllocator(allocate_callback* allocate, deallocate_callback* deallocate);
void GetAllocator(allocate_callback** allocate, deallocate_callback** deallocate);

void* CallAllocateCallback(const char* file, int32 line, uint64 alignment, uint64 size, int32 intent);
void CallDeallocateCallback(const char* file, int32 line, void* memory);

void* BasicTrackedAllocate(const char* file, int32 line, uint64 alignment, uint64 size, int32 intent);
void BasicTrackedDeallocate(const char* file, int32 line, void* memory);

// Written into each tracked header. A block without it is refused by BasicTrackedDeallocate.
const uint32 TrackedBlockTag = 0xCA5ECA5Eu;

// The 64 bytes in front of every tracked block.
struct __attribute__((packed)) tracked_block_header
{
    uint32 Tag;
    // Set to all ones once the block has been freed.
    uint64 RequestedSize;
    void* PlatformAddress;
    uint64 PlatformSize;
    const char* SourceFile;
    int32 SourceLine;
    // Previous and Next link every live tracked block in a circle through MemorySentinel.
    tracked_block_header* Previous;
    tracked_block_header* Next;
    uint64 AllocationNumber;
};
// Packing leaves no padding: 4 + 8 + 8 + 8 + 8 + 4 + 8 + 8 + 8 bytes with 8-byte pointers.
static_assert(sizeof(tracked_block_header) == 64, "tracked header is 64 bytes");

void SetPtrNULL(uint64 count, void* array);
void Move(int32 size, const void* source, void* dest);
bool Compare(uint64 size, const void* a, const void* b);
uint64 AlignN(uint64 value, uint64 alignment);
void Reverse32(uint64 size, void* data);
uint32 Reverse32(uint32 value);
void Reverse16(uint64 size, void* data);

} // namespace granny

// Passes the call site's file and line to whichever callback is active.
#define GrannyAllocate(alignment, size, intent) \
    ::granny::CallAllocateCallback(__FILE__, __LINE__, alignment, size, intent)
#define GrannyDeallocate(memory) ::granny::CallDeallocateCallback(__FILE__, __LINE__, memory)
