/*
 * C entry points that route each pointer to CVodirThunkHeap when it lies inside a span of the span
 * allocator, and to the C library's malloc family otherwise, plus a zone table built on them. Each
 * entry point first calls RPInitialise: once per process it makes the span allocator and a pthread
 * key whose destructor hands a thread's cache back, and once per thread it installs a cache.
 * RPAllocate and RPDeallocate forward to the span allocator singleton.
 */
#include "Memory/KThunkHeap.h"

#include "Memory/CVodirThunkAllocator.h"
#include "Memory/CVodirThunkHeap.h"

#include <malloc.h>
#include <pthread.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <cstdlib>
#include <cstring>
#include <mutex>

namespace
{
// Holds each thread's cache, or the marker; the key's destructor runs at thread exit for non-null
// values.
pthread_key_t gThreadKey;
std::once_flag gHeapOnce;
// Set in the key of a thread whose cache could not be made, so it is not retried on every call.
void* const kNoCacheMarker = reinterpret_cast<void*>(uintptr_t(0xbada55));

// getpid equals the kernel thread id only on the process's initial thread.
void FinaliseThreadKey(void* value)
{
    // The main thread keeps its cache to the end of the process.
    if (value == kNoCacheMarker || getpid() == pid_t(syscall(SYS_gettid)))
        return;
    CVodirThunkHeap::FinaliseThread(static_cast<CVodirThunkHeap::ThreadCache*>(value));
}

// Any address inside a span counts, including ranges that are currently free.
bool IsThunkPointer(const void* pointer)
{
    return CVodirThunkAllocator::GetInstance()->IsAddressAllocated(pointer);
}
} // namespace

void RPInitialise()
{
    // The allocator is made before the key, so every later entry point finds it.
    std::call_once(gHeapOnce, [] {
        (void)CVodirThunkAllocator::GetInstance();
        pthread_key_create(&gThreadKey, FinaliseThreadKey);
    });
    // Null only on the thread's first call, because a failed cache stores the marker; such a
    // thread keeps a null tCache and uses the shared classes.
    if (pthread_getspecific(gThreadKey) == nullptr)
    {
        CVodirThunkHeap::ThreadCache* cache = CVodirThunkHeap::CreateThreadCache();
        CVodirThunkHeap::SetCurrentCache(cache);
        pthread_setspecific(gThreadKey, cache != nullptr ? static_cast<void*>(cache) : kNoCacheMarker);
    }
}

void* RPAllocate(size_t size, size_t& offset)
{
    offset = 0;
    return CVodirThunkAllocator::GetInstance()->Allocate(size);
}

// The offset and release arguments are ignored; the whole range is freed.
void RPDeallocate(void* address, size_t size, size_t, size_t)
{
    CVodirThunkAllocator::GetInstance()->Deallocate(size, address);
}

void* KThunkMalloc(size_t size)
{
    RPInitialise();
    return CVodirThunkHeap::Allocate(size);
}

void* KThunkCalloc(size_t count, size_t size)
{
    RPInitialise();
    // Rejects products that overflow size_t, such as 2^33 by 2^32 on a 64-bit build; a zero count
    // or size yields a 16-byte block.
    if (size != 0 && count > SIZE_MAX / size)
        return nullptr;
    void* memory = CVodirThunkHeap::Allocate(count * size);
    if (memory != nullptr)
        memset(memory, 0, count * size);
    return memory;
}

void* KThunkRealloc(void* pointer, size_t size)
{
    RPInitialise();
    // Null goes to the heap, where Reallocate makes a fresh block.
    if (pointer != nullptr && !IsThunkPointer(pointer))
        return realloc(pointer, size);
    return CVodirThunkHeap::Reallocate(pointer, size);
}

void* KThunkAlignedAlloc(size_t alignment, size_t size)
{
    RPInitialise();
    return CVodirThunkHeap::AllocateAligned(alignment, size);
}

size_t KThunkUsableSize(void* pointer)
{
    RPInitialise();
    if (pointer == nullptr)
        return 0;
    if (!IsThunkPointer(pointer))
        return malloc_usable_size(pointer);
    return CVodirThunkHeap::GetUsableSize(pointer);
}

void KThunkFree(void* pointer)
{
    RPInitialise();
    if (pointer == nullptr)
        return;
    if (IsThunkPointer(pointer))
        CVodirThunkHeap::Free(pointer);
    else
        free(pointer);
}

namespace
{
size_t ZoneSize(KThunkZone*, const void* pointer)
{
    if (pointer == nullptr)
        return 0;
    if (IsThunkPointer(pointer))
        return KThunkUsableSize(const_cast<void*>(pointer));
    return malloc_usable_size(const_cast<void*>(pointer));
}

void* ZoneMalloc(KThunkZone*, size_t size)
{
    return KThunkMalloc(size);
}

void* ZoneCalloc(KThunkZone*, size_t count, size_t size)
{
    return KThunkCalloc(count, size);
}

// The page size is the alignment, so a page above 32 KiB gives null; only `size` bytes are zeroed.
void* ZoneValloc(KThunkZone*, size_t size)
{
    void* memory = KThunkAlignedAlloc(size_t(sysconf(_SC_PAGESIZE)), size);
    if (memory != nullptr)
        memset(memory, 0, size);
    return memory;
}

void ZoneFree(KThunkZone*, void* pointer)
{
    KThunkFree(pointer);
}

// A pointer that is not the heap's, null included, stays with the fallback allocator.
void* ZoneRealloc(KThunkZone*, void* pointer, size_t size)
{
    if (!IsThunkPointer(pointer))
        return realloc(pointer, size);
    return KThunkRealloc(pointer, size);
}

void ZoneDestroy(KThunkZone*) {}

// The slot that failed holds null and later slots are left untouched.
unsigned ZoneBatchMalloc(KThunkZone*, size_t size, void** results, unsigned count)
{
    unsigned made = 0;
    for (; made < count; ++made)
    {
        results[made] = KThunkMalloc(size);
        if (results[made] == nullptr)
            break;
    }
    return made;
}

void ZoneBatchFree(KThunkZone*, void** pointers, unsigned count)
{
    for (unsigned i = 0; i < count; ++i)
    {
        KThunkFree(pointers[i]);
        pointers[i] = nullptr;
    }
}

void* ZoneMemalign(KThunkZone*, size_t alignment, size_t size)
{
    return KThunkAlignedAlloc(alignment, size);
}

void ZoneFreeDefiniteSize(KThunkZone*, void* pointer, size_t)
{
    KThunkFree(pointer);
}

size_t ZonePressureRelief(KThunkZone*, size_t)
{
    return 0;
}

bool ZoneClaimedAddress(KThunkZone*, void* pointer)
{
    return IsThunkPointer(pointer);
}
} // namespace

KThunkZone* GetThunkZone()
{
    // Runs once; C++ makes a function-local static's initialisation thread-safe.
    static KThunkZone* sZone = []
    {
        // The heap and its allocator exist before the zone is handed out.
        KThunkFree(KThunkMalloc(1));
        static KThunkZone zone{"CVodirThunkZone", 10,          &ZoneSize,        &ZoneMalloc,    &ZoneCalloc,
                               &ZoneValloc,       &ZoneFree,   &ZoneRealloc,     &ZoneDestroy,   &ZoneBatchMalloc,
                               &ZoneBatchFree,    &ZoneMemalign, &ZoneFreeDefiniteSize, &ZonePressureRelief,
                               &ZoneClaimedAddress};
        return &zone;
    }();
    return sZone;
}
