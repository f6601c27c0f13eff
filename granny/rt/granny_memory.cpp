/*
 * Routes every allocation through a pair of replaceable callbacks. The default pair is the tracked
 * allocator. It puts a 64-byte header in front of each block and links that header into a circular
 * list anchored at MemorySentinel. A spinlock guards the list. Freeing checks that a block is on
 * the list before releasing it. The rest of the file holds byte-level memory and byte-order
 * helpers.
 */
#include "granny_memory.h"

#include <string.h>

#include "ansi/granny_ansi.h"
#include "granny_log.h"

namespace granny
{

namespace
{
allocate_callback* s_Allocate = BasicTrackedAllocate;
deallocate_callback* s_Deallocate = BasicTrackedDeallocate;

// A sentinel that points to itself is an empty list. New blocks are linked in just before it.
tracked_block_header MemorySentinel = {0, 0, nullptr, 0, nullptr, 0, &MemorySentinel, &MemorySentinel, 0};
uint64 s_AllocationNumber;
// Holds 0 when the lock is free and 1 while it is held.
uint32 s_MemorySpinlockInteger;

void AcquireSpinlock()
{
    for (;;)
    {
        uint32 expected = 0;
        // Swaps 0 for 1 and yields the thread after each failed try.
        if (AtomicCAS32(&s_MemorySpinlockInteger, &expected, 1))
            return;
        ThreadYieldToAny();
    }
}

void ReleaseSpinlock()
{
    // The release store publishes the list edits before the lock reads as free.
    AtomicStoreRelease32(&s_MemorySpinlockInteger, 0);
}
} // namespace

void SetAllocator(allocate_callback* allocate, deallocate_callback* deallocate)
{
    // Passing null for either callback restores that one's default on its own.
    s_Allocate = allocate ? allocate : BasicTrackedAllocate;
    s_Deallocate = deallocate ? deallocate : BasicTrackedDeallocate;
}

void GetAllocator(allocate_callback** allocate, deallocate_callback** deallocate)
{
    if (allocate)
        *allocate = s_Allocate;
    if (deallocate)
        *deallocate = s_Deallocate;
}

void* CallAllocateCallback(const char* file, int32 line, uint64 alignment, uint64 size, int32 intent)
{
    void* result = s_Allocate(file, line, alignment, size, intent);
    // A misaligned result is only logged and is still returned. Alignment 0 or 1 asks for nothing.
    if (result && alignment > 1 && uintaddrx(result) % alignment != 0)
        _Log(ErrorLogMessage, MemoryLogMessage, file, line,
             "ALIGNMENT ERROR: Expected memory aligned to %d bytes, got pointer %x\n", int32(alignment),
             uint32(uintaddrx(result)));
    return result;
}

void CallDeallocateCallback(const char* file, int32 line, void* memory)
{
    // Null is filtered here, so callbacks never receive it.
    if (memory)
        s_Deallocate(file, line, memory);
}

void* BasicTrackedAllocate(const char* file, int32 line, uint64 alignment, uint64 size, int32)
{
    if (alignment == 0)
        alignment = 1;
    // Reserves 64 header bytes plus up to alignment - 1 bytes of padding. Example: platform 0x1008
    // with alignment 16 gives first 0x1048, placed 0x1050 and the header at 0x1010. The block's
    // end stays inside the reservation.
    uint64 platformSize = size + alignment + 63;
    // If the sum wraps around, it comes out smaller than size, and that is treated as a failure.
    void* platform = (platformSize < size) ? nullptr : PlatformAllocate(platformSize);
    if (!platform)
    {
        _Log(ErrorLogMessage, MemoryLogMessage, file, line, "Unable to allocate %d bytes (%d requested by %s:%d).",
             int32(platformSize), int32(size), file, line);
        return nullptr;
    }
    uintaddrx first = uintaddrx(platform) + 64;
    uintaddrx placed = (first + alignment - 1) / alignment * alignment;
    tracked_block_header* header = reinterpret_cast<tracked_block_header*>(placed - 64);
    header->Tag = TrackedBlockTag;
    header->RequestedSize = size;
    header->PlatformAddress = platform;
    header->PlatformSize = platformSize;
    header->SourceFile = file;
    header->SourceLine = line;

    AcquireSpinlock();
    // The counter is kept to 63 bits, so it wraps to 0 after the largest value.
    s_AllocationNumber = (s_AllocationNumber + 1) & 0x7FFFFFFFFFFFFFFFull;
    header->AllocationNumber = s_AllocationNumber;
    header->Next = &MemorySentinel;
    header->Previous = MemorySentinel.Previous;
    MemorySentinel.Previous->Next = header;
    MemorySentinel.Previous = header;
    ReleaseSpinlock();
    return reinterpret_cast<void*>(placed);
}

void BasicTrackedDeallocate(const char* file, int32 line, void* memory)
{
    if (!memory)
        return;
    // The header is always placed exactly 64 bytes before the returned pointer.
    tracked_block_header* header = reinterpret_cast<tracked_block_header*>(uintaddrx(memory) - 64);
    AcquireSpinlock();
    // The header is only read once the block is known to be live, so a stale or foreign pointer is
    // reported without touching its memory. Frees tend to follow allocations, so search from the newest.
    tracked_block_header* live = MemorySentinel.Previous;
    while (live != &MemorySentinel && live != header)
        live = live->Previous;
    // A RequestedSize of all ones marks a header that has already been freed, so a second free of
    // the same block is only logged.
    if (live == header && header->Tag == TrackedBlockTag && header->RequestedSize != ~uint64(0))
    {
        header->RequestedSize = ~uint64(0);
        header->Previous->Next = header->Next;
        header->Next->Previous = header->Previous;
        void* platform = header->PlatformAddress;
        // The lock is dropped before the platform call, so it is never held during platform
        // deallocation.
        ReleaseSpinlock();
        PlatformDeallocate(platform);
        return;
    }
    ReleaseSpinlock();
    _Log(ErrorLogMessage, MemoryLogMessage, file, line,
         "%s:%d Attempted to free 0x%x, which was not allocated by this allocator.", file, line,
         uint32(uintaddrx(memory)));
}

void SetPtrNULL(uint64 count, void* array)
{
    GrannyCheck(array, MemoryLogMessage);
    // Clears count pointer-sized slots.
    memset(array, 0, size_t(count * sizeof(void*)));
}

void Move(int32 size, const void* source, void* dest)
{
    // memmove allows the regions to overlap. Sizes of zero or below do nothing.
    if (size > 0)
        memmove(dest, source, size_t(size));
}

bool Compare(uint64 size, const void* a, const void* b)
{
    // Zero sizes compare equal without reading either pointer.
    return size == 0 || memcmp(a, b, size_t(size)) == 0;
}

uint64 AlignN(uint64 value, uint64 alignment)
{
    if (alignment == 0)
        return value;
    // Rounds up to a multiple. Example: 13 with alignment 8 gives 16. Alignment 0 leaves the value
    // unchanged.
    return (value + alignment - 1) / alignment * alignment;
}

uint32 Reverse32(uint32 value)
{
    return __builtin_bswap32(value);
}

void Reverse32(uint64 size, void* data)
{
    uint8* bytes = static_cast<uint8*>(data);
    // Only whole 4-byte words are swapped, and trailing bytes are left untouched. memcpy keeps
    // unaligned words readable.
    for (uint64 i = 0; i + 4 <= size; i += 4)
    {
        uint32 word;
        memcpy(&word, bytes + i, 4);
        word = __builtin_bswap32(word);
        memcpy(bytes + i, &word, 4);
    }
}

void Reverse16(uint64 size, void* data)
{
    uint8* bytes = static_cast<uint8*>(data);
    // Only whole 2-byte pairs are swapped, so an odd last byte stays as it is.
    for (uint64 i = 0; i + 2 <= size; i += 2)
    {
        uint8 t = bytes[i];
        bytes[i] = bytes[i + 1];
        bytes[i + 1] = t;
    }
}

} // namespace granny
