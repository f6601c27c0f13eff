#pragma once

#include "NMutex.h"

#include <atomic>
#include <cstddef>
#include <cstdint>
#include <vector>

// The unit runs are handed out in, and the least a span maps.
inline constexpr uint64_t kThunkUnitSize = 0x10000;
inline constexpr uint64_t kThunkSpanMinimumSize = 0x10000000;

enum KThunkBlockState : int32_t
{
    kKThunkBlockReserved = 0,
    kKThunkBlockAllocated = 1,
    kKThunkBlockFree = 2,
};

// One run of units inside a span; units count from the span's aligned start.
struct KThunkBlock
{
    KThunkBlockState state = kKThunkBlockFree;
    uint64_t firstUnit = 0;
    uint64_t unitCount = 0;

    bool operator==(const KThunkBlock&) const = default;
};

// One mapped temporary file. The blocks, in address order, cover the span without gaps.
struct KThunkSpan
{
    uint64_t mapAddress = 0;
    uint64_t mapLength = 0; // the span size rounded up to a unit, plus one unit for the alignment
    uint64_t alignedStart = 0;
    uint64_t lastByte = 0;
    uint64_t unitCount = 0;
    std::vector<KThunkBlock> blocks;
};

// A node of the lock-free list of span ranges; nodes are only ever added, at the head.
struct KThunkSpanSlim
{
    uint64_t alignedStart = 0;
    uint64_t lastByte = 0;
    KThunkSpanSlim* next = nullptr;
};

// Bytes mapped, in allocated units and in free units (reserved units count in neither of the last two).
struct KThunkAllocatorStatus
{
    uint64_t totalMapped = 0;
    uint64_t allocated = 0;
    uint64_t free = 0;
};

// Hands out 64 KiB-aligned runs of 64 KiB units from unlinked temporary files mapped as spans of address space
// (at least 256 MiB each). Allocated pages are readable and writable; free pages are released and inaccessible.
// Best fit over every span; runs split on allocation and free blocks merge on release. Any thread.
class CVodirThunkAllocator
{
  public:
    // Maps the first span and reserves its first unit.
    CVodirThunkAllocator();
    CVodirThunkAllocator(const CVodirThunkAllocator&) = delete;
    CVodirThunkAllocator& operator=(const CVodirThunkAllocator&) = delete;
    virtual ~CVodirThunkAllocator();

    // The process's allocator, made on first use and never destroyed.
    static CVodirThunkAllocator* GetInstance();
    // The process's allocator if it was made, else null; never makes it (the profiler reads it so).
    static CVodirThunkAllocator* GetExistingInstance();

    // Null when no span can provide the run.
    void* Allocate(unsigned long size);
    // Whole units of [address, address + size) become free, even part of a run; addresses outside every span
    // are ignored.
    void Deallocate(unsigned long size, void* address);
    // Whether the address lies inside any span, allocated or not. Takes no lock.
    bool IsAddressAllocated(const void* address) const;
    void GetStatus(KThunkAllocatorStatus& status) const;

    // Copies for inspection.
    size_t GetSpanCount() const;
    KThunkSpan GetSpan(size_t index) const;

    // The steps behind Allocate and Deallocate; callers hold the lock.
    bool SpanCreate(unsigned long size, unsigned long unused = 0);
    void SpanDestroy(KThunkSpan& span);
    void* SpanAllocateBlock(KThunkSpan& span, unsigned long size, KThunkBlock* block);
    void SpanDeallocateBlock(KThunkSpan& span, unsigned long size, unsigned long address);
    void DestroySpans();
    // Maps an unlinked temporary file of `length` bytes shared and inaccessible; null on failure.
    static void* VMAllocateFile(unsigned long length);

  private:
    mutable NMutex mLock;
    std::vector<KThunkSpan> mSpans;
    std::atomic<KThunkSpanSlim*> mRanges{nullptr};
};
