/*
 * Serves allocations from 64 KiB units obtained through RPAllocate. Requests up to 32 KiB round up
 * to one of 84 size classes; each class keeps, under its own mutex, a doubly linked list of units
 * that still have blocks, handing out a unit's freed blocks first and otherwise carving fresh ones
 * past its 128-byte header. Bigger or more strictly aligned requests take a whole run whose header
 * marks it large. Free masks the pointer down to the unit boundary and, by the header's magic,
 * either releases the run or pushes the block into the thread's bin. Bins exist only after
 * SetCurrentCache installs a cache; without one each call takes the class lock.
 */
#include "Memory/CVodirThunkHeap.h"

#include "Memory/CVodirThunkAllocator.h"
#include "Memory/KThunkHeap.h"

#include <algorithm>
#include <array>
#include <cstdlib>
#include <cstring>
#include <mutex>

namespace
{
constexpr uint32_t kSmallUnitMagic = 0x4B544853;
constexpr uint32_t kLargeRunMagic = 0x4B54484C;
constexpr size_t kHeaderSize = 128;
constexpr size_t kMaxSmallSize = 0x8000;
constexpr size_t kMinAlignment = 16;
constexpr size_t kBinCapacity = 64;

// 16-byte steps up to 1 KiB, then four steps per power of two up to 32 KiB.
constexpr size_t kClassCount = 64 + 5 * 4;
// Fills 64 classes of 16 to 1024 bytes, then for each power 1024, 2048, 4096, 8192 and 16384 the
// sizes 5/4, 6/4, 7/4 and 8/4 of it (1024 gives 1280, 1536, 1792 and 2048), for 84 in all, ending
// at 32768.
constexpr std::array<uint32_t, kClassCount> MakeClassSizes()
{
    std::array<uint32_t, kClassCount> sizes{};
    size_t n = 0;
    for (uint32_t size = 16; size <= 1024; size += 16)
        sizes[n++] = size;
    for (uint32_t power = 1024; power < kMaxSmallSize; power *= 2)
        for (uint32_t step = 5; step <= 8; step++)
            sizes[n++] = power * step / 4;
    return sizes;
}
constexpr std::array<uint32_t, kClassCount> kClassSizes = MakeClassSizes();
static_assert(kClassSizes[kClassCount - 1] == kMaxSmallSize);

// Sizes up to 1024 map arithmetically: 17 gives (32)/16-1 = 1, the 32-byte class, and 0 shares
// class 0. Larger sizes scan from class 64: 1100 stops at 1280.
size_t ClassOf(size_t size)
{
    if (size <= 1024)
        return size == 0 ? 0 : (size + 15) / 16 - 1;
    size_t c = 64;
    while (kClassSizes[c] < size)
        c++;
    return c;
}

// The head of every unit the heap takes from the span allocator.
struct UnitHeader
{
    uint32_t magic;
    uint32_t sizeClass;
    uint64_t blockSize; // small units: the class's block size
    uint64_t runBytes;  // large runs: the run's length
    UnitHeader* next;   // the class's list of units with room
    UnitHeader* prev;
    void* freeList;
    uint32_t used; // blocks out of the shared class, cached ones included
    uint32_t capacity;
    uint32_t bumped; // blocks carved so far
    bool hasRoom;
};
static_assert(sizeof(UnitHeader) <= kHeaderSize);

// A small unit is one unit-aligned unit, and a large run's pointer lies at most 32 KiB past its
// start, so masking to 64 KiB finds the header for every pointer the heap returns.
UnitHeader* HeaderOf(const void* pointer)
{
    return reinterpret_cast<UnitHeader*>(reinterpret_cast<uintptr_t>(pointer) & ~uintptr_t(kThunkUnitSize - 1));
}

// Each class's shared state; every field is read and written only under its lock.
struct SizeClass
{
    std::mutex lock;
    UnitHeader* withRoom = nullptr;
    size_t withRoomCount = 0;
    size_t blocksOut = 0; // taken by threads and not yet handed back
};
SizeClass gClasses[kClassCount];

// Pushes at the head and counts the unit, so the most recently refilled unit is drawn from first.
void LinkWithRoom(SizeClass& sc, UnitHeader* unit)
{
    unit->prev = nullptr;
    unit->next = sc.withRoom;
    if (sc.withRoom != nullptr)
        sc.withRoom->prev = unit;
    sc.withRoom = unit;
    unit->hasRoom = true;
    sc.withRoomCount++;
}

void UnlinkWithRoom(SizeClass& sc, UnitHeader* unit)
{
    if (unit->prev != nullptr)
        unit->prev->next = unit->next;
    else
        sc.withRoom = unit->next;
    if (unit->next != nullptr)
        unit->next->prev = unit->prev;
    unit->next = unit->prev = nullptr;
    unit->hasRoom = false;
    sc.withRoomCount--;
}

// The unit is zeroed, so its free list starts empty and every block is carved by bumping; the
// caller links it. Capacity is (65536 - 128) / block size: 4088 blocks of 16 bytes, 1 of 32768.
UnitHeader* NewSmallUnit(size_t sizeClass)
{
    size_t offset = 0;
    void* memory = RPAllocate(kThunkUnitSize, offset);
    if (memory == nullptr)
        return nullptr;
    auto* unit = static_cast<UnitHeader*>(memory);
    *unit = UnitHeader{};
    unit->magic = kSmallUnitMagic;
    unit->sizeClass = uint32_t(sizeClass);
    unit->blockSize = kClassSizes[sizeClass];
    unit->capacity = uint32_t((kThunkUnitSize - kHeaderSize) / unit->blockSize);
    return unit;
}

// Takes up to `count` blocks of the class into `out`; answers how many it took.
size_t TakeBlocks(size_t sizeClass, void** out, size_t count)
{
    SizeClass& sc = gClasses[sizeClass];
    // RPAllocate for a new unit also runs under this lock.
    std::lock_guard<std::mutex> lock(sc.lock);
    size_t taken = 0;
    while (taken < count)
    {
        UnitHeader* unit = sc.withRoom;
        if (unit == nullptr)
        {
            unit = NewSmallUnit(sizeClass);
            if (unit == nullptr)
                break;
            LinkWithRoom(sc, unit);
        }
        // A free block's first word holds the next free block, so popping reads it; once the list
        // is empty, blocks beyond `bumped` have never been handed out.
        while (taken < count && unit->used < unit->capacity)
        {
            void* block = unit->freeList;
            if (block != nullptr)
                unit->freeList = *static_cast<void**>(block);
            else
                block = reinterpret_cast<uint8_t*>(unit) + kHeaderSize + size_t(unit->bumped++) * unit->blockSize;
            unit->used++;
            sc.blocksOut++;
            out[taken++] = block;
        }
        // A full unit leaves the list, so the loop's next pass takes the next unit or makes one.
        // Running out of memory ends the loop early with fewer than `count` blocks.
        if (unit->used == unit->capacity)
            UnlinkWithRoom(sc, unit);
    }
    return taken;
}

// Hands blocks of one class back; a unit left empty goes back to the span allocator unless it is the class's
// only unit with room.
void ReturnBlocks(size_t sizeClass, void* const* blocks, size_t count)
{
    SizeClass& sc = gClasses[sizeClass];
    std::lock_guard<std::mutex> lock(sc.lock);
    for (size_t i = 0; i < count; i++)
    {
        UnitHeader* unit = HeaderOf(blocks[i]);
        *static_cast<void**>(blocks[i]) = unit->freeList;
        unit->freeList = blocks[i];
        unit->used--;
        sc.blocksOut--;
        // A unit that was full rejoins the list as soon as one block comes back.
        if (!unit->hasRoom)
            LinkWithRoom(sc, unit);
        // An empty unit is kept when it is the class's only unit with room, so the next TakeBlocks
        // needs no new unit; the magic is cleared before release so Free no longer recognises its
        // header.
        if (unit->used == 0 && sc.withRoomCount > 1)
        {
            UnlinkWithRoom(sc, unit);
            unit->magic = 0;
            RPDeallocate(unit, kThunkUnitSize, 0, kThunkUnitSize);
        }
    }
}

// Sized so a full bin holds about 32 KiB, within 2 to 64 blocks: 16-byte blocks give 64, 1024-byte
// blocks 32, 32768-byte blocks 2.
size_t BinLimit(size_t sizeClass)
{
    return std::clamp<size_t>(0x8000 / kClassSizes[sizeClass], 2, kBinCapacity);
}

// The user pointer sits `offset` bytes into a unit-aligned run; `offset` is a power of two no
// smaller than the alignment, so the pointer keeps it. Size 40000 at alignment 16 needs 40128
// bytes, one 65536-byte run. The 2^46 cap keeps the rounding sum from overflowing.
void* AllocateLarge(size_t size, size_t alignment)
{
    const size_t offset = std::max(kHeaderSize, alignment);
    if (size > (size_t(1) << 46))
        return nullptr;
    const size_t runBytes = (size + offset + kThunkUnitSize - 1) & ~size_t(kThunkUnitSize - 1);
    size_t unused = 0;
    void* memory = RPAllocate(runBytes, unused);
    if (memory == nullptr)
        return nullptr;
    auto* unit = static_cast<UnitHeader*>(memory);
    *unit = UnitHeader{};
    unit->magic = kLargeRunMagic;
    unit->runBytes = runBytes;
    return static_cast<uint8_t*>(memory) + offset;
}

// Stays null on a thread until SetCurrentCache sets it.
thread_local CVodirThunkHeap::ThreadCache* tCache = nullptr;
} // namespace

// Each bin is a stack of block pointers for one class; count is its depth.
struct CVodirThunkHeap::ThreadCache
{
    struct Bin
    {
        size_t count;
        void* blocks[kBinCapacity];
    };
    Bin bins[kClassCount];
};

CVodirThunkHeap::ThreadCache* CVodirThunkHeap::CreateThreadCache()
{
    // calloc zeroes every bin's count; null when it fails.
    return static_cast<ThreadCache*>(calloc(1, sizeof(ThreadCache)));
}

void CVodirThunkHeap::SetCurrentCache(ThreadCache* cache)
{
    tCache = cache;
}

void CVodirThunkHeap::FinaliseThread(ThreadCache* cache)
{
    if (cache == nullptr)
        return;
    // The thread-local pointer is cleared before the cache is emptied and freed, so this thread's
    // later calls take the shared path instead of using it.
    if (tCache == cache)
        tCache = nullptr;
    for (size_t c = 0; c < kClassCount; c++)
        ReturnBlocks(c, cache->bins[c].blocks, cache->bins[c].count);
    free(cache);
}

void* CVodirThunkHeap::Allocate(size_t size)
{
    if (size > kMaxSmallSize)
        return AllocateLarge(size, kMinAlignment);
    const size_t sizeClass = ClassOf(size);
    void* block = nullptr;
    if (tCache == nullptr)
        return TakeBlocks(sizeClass, &block, 1) == 1 ? block : nullptr;
    ThreadCache::Bin& bin = tCache->bins[sizeClass];
    // An empty bin refills with half its limit, rounded up: 32 blocks for the 16-byte class, 1 for
    // the 32 KiB class. It stays empty when TakeBlocks finds no memory.
    if (bin.count == 0)
        bin.count = TakeBlocks(sizeClass, bin.blocks, (BinLimit(sizeClass) + 1) / 2);
    if (bin.count == 0)
        return nullptr;
    return bin.blocks[--bin.count];
}

void* CVodirThunkHeap::AllocateAligned(size_t alignment, size_t size)
{
    // Accepts a power of two up to kMaxAlignment; every small block already lies on 16 bytes
    // because the header and each class size are multiples of 16.
    if (alignment == 0 || (alignment & (alignment - 1)) != 0 || alignment > kMaxAlignment)
        return nullptr;
    if (alignment <= kMinAlignment)
        return Allocate(size);
    // Small blocks of a size that is a multiple of the alignment lie on it, up to the header's size.
    if (alignment <= kHeaderSize && size <= kMaxSmallSize)
        return Allocate(std::max(size + (alignment - 1), alignment) & ~(alignment - 1));
    return AllocateLarge(size, alignment);
}

// Expects a pointer this heap returned; KThunkFree filters out null before calling.
void CVodirThunkHeap::Free(void* pointer)
{
    UnitHeader* unit = HeaderOf(pointer);
    if (unit->magic == kLargeRunMagic)
    {
        unit->magic = 0;
        RPDeallocate(unit, unit->runBytes, 0, unit->runBytes);
        return;
    }
    if (unit->magic != kSmallUnitMagic)
        return; // not one of the heap's blocks
    const size_t sizeClass = unit->sizeClass;
    if (tCache == nullptr)
    {
        ReturnBlocks(sizeClass, &pointer, 1);
        return;
    }
    ThreadCache::Bin& bin = tCache->bins[sizeClass];
    const size_t limit = BinLimit(sizeClass);
    // A full bin spills everything above half its limit: at limit 64, blocks 32 to 63 go back and
    // the new block becomes the 33rd.
    if (bin.count >= limit)
    {
        const size_t keep = limit / 2;
        ReturnBlocks(sizeClass, bin.blocks + keep, bin.count - keep);
        bin.count = keep;
    }
    bin.blocks[bin.count++] = pointer;
}

// A large run's space counts from the pointer to the run's end: a run of 65536 with offset 128
// gives 65408. An unknown header gives 0.
size_t CVodirThunkHeap::GetUsableSize(const void* pointer)
{
    const UnitHeader* unit = HeaderOf(pointer);
    if (unit->magic == kLargeRunMagic)
        return unit->runBytes - size_t(static_cast<const uint8_t*>(pointer) - reinterpret_cast<const uint8_t*>(unit));
    if (unit->magic == kSmallUnitMagic)
        return unit->blockSize;
    return 0;
}

size_t CVodirThunkHeap::GetBlocksOut(size_t size)
{
    if (size > kMaxSmallSize)
        return 0;
    SizeClass& sc = gClasses[ClassOf(size)];
    std::lock_guard<std::mutex> lock(sc.lock);
    return sc.blocksOut;
}

// Sizes from half of the usable size up to it keep the block: with 64 usable bytes, 40 stays and
// 20 moves to a 32-byte block. When the new block can't be had, the old one is left valid.
void* CVodirThunkHeap::Reallocate(void* pointer, size_t size)
{
    if (pointer == nullptr)
        return Allocate(size);
    const size_t usable = GetUsableSize(pointer);
    // Keep the block while the new size still uses at least half of it.
    if (size <= usable && size >= usable / 2)
        return pointer;
    void* moved = Allocate(size);
    if (moved == nullptr)
        return nullptr;
    memcpy(moved, pointer, std::min(size, usable));
    Free(pointer);
    return moved;
}
