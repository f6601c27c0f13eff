#pragma once

#include "Memory/VodirMallocator.h"

#include <windows.h>

#include <NMutex.h>

#include <string>
#include <unordered_map>

struct KThunkZone;

// A Windows heap: the blocks it granted with their requested sizes, an optional maximum for their sum, and
// a recursive lock. HANDLEs of heaps are CHHeap addresses; heaps are not handle objects. Blocks come from
// the C allocator, or from the framework's thunk zone for a heap made with kExecutableZoneOption; the table
// is what makes HeapSize exact and lets destruction free every block.
class CHHeap
{
  public:
    // Options bit that puts the heap's blocks in the framework's shared thunk zone (GetThunkZone).
    static constexpr DWORD kExecutableZoneOption = 0x00080000;

    CHHeap(DWORD options, uint64_t initialSize, uint64_t maximumSize);
    virtual ~CHHeap();
    CHHeap(const CHHeap&) = delete;
    CHHeap& operator=(const CHHeap&) = delete;

    // Allocated with malloc, so that no heap bookkeeping goes through operator new.
    static void* operator new(size_t size);
    static void operator delete(void* memory);

    void SetName(const char* name);
    const std::string& GetName() const { return mZoneName; }

    void Lock() { mLock.Lock(); }
    void Unlock() { mLock.Unlock(); }

    void* Allocate(uint64_t size, bool zero);
    // Null when the block cannot be resized; it then stays as it was.
    void* Reallocate(void* block, uint64_t size, bool zero);
    uint64_t GetSize(const void* block) const;
    void Free(void* block);

    DWORD GetOptions() const { return mOptions; }
    uint64_t GetTotal() const { return mTotal; }
    // The thunk zone the blocks live in; null for the C allocator.
    KThunkZone* GetZone() const { return mZone; }

  private:
    bool Exceeds(uint64_t total) const { return mMaximum != 0 && total > mMaximum; }
    void* Record(void* block, uint64_t size);
    void* ZoneMalloc(size_t size);
    void* ZoneCalloc(size_t size);
    void* ZoneRealloc(void* block, size_t size);
    void ZoneFree(void* block);

    using BlockTable =
        std::unordered_map<const void*, uint64_t, std::hash<const void*>, std::equal_to<const void*>,
                           VodirMallocator<std::pair<const void* const, uint64_t>>>;

    NMutex mLock{3000};
    uint64_t mTotal = 0;
    uint64_t mMaximum;
    DWORD mOptions;
    KThunkZone* mZone = nullptr;
    BlockTable mBlocks;
    std::string mZoneName;
};

// Holds a heap's lock for one call unless HEAP_NO_SERIALIZE is in the heap's options or the call's flags.
class CHHeapLocker
{
  public:
    CHHeapLocker(HANDLE heap, DWORD flags);
    virtual ~CHHeapLocker();
    CHHeapLocker(const CHHeapLocker&) = delete;
    CHHeapLocker& operator=(const CHHeapLocker&) = delete;

    CHHeap* operator->() const { return mHeap; }

  private:
    CHHeap* mHeap;
    bool mLocked;
};
