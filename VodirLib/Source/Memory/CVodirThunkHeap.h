#pragma once

#include <cstddef>
#include <cstdint>

// The size-class allocator behind the thunk heap. Memory comes in 64 KiB units from RPAllocate only: small
// blocks share a unit of their size class, larger requests take a run of their own. The unit's header sits at
// its start, so any pointer finds it by masking. Each thread keeps a small cache per class and hands it back
// to the shared classes (one lock each) when it overflows or the thread ends.
class CVodirThunkHeap
{
  public:
    static constexpr size_t kMaxAlignment = 0x8000;

    static void* Allocate(size_t size);
    static void* AllocateAligned(size_t alignment, size_t size);
    static void* Reallocate(void* pointer, size_t size);
    static void Free(void* pointer);
    static size_t GetUsableSize(const void* pointer);
    // Blocks of the size's class held by threads, in use or in their caches.
    static size_t GetBlocksOut(size_t size);

    // Per-thread caches, made by the first allocation of a thread and handed back by FinaliseThread.
    struct ThreadCache;
    static ThreadCache* CreateThreadCache();
    static void FinaliseThread(ThreadCache* cache);
    static void SetCurrentCache(ThreadCache* cache);
};
