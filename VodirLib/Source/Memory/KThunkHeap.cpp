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
pthread_key_t gThreadKey;
std::once_flag gHeapOnce;
// Set in the key of a thread whose cache could not be made, so it is not retried on every call.
void* const kNoCacheMarker = reinterpret_cast<void*>(uintptr_t(0xbada55));

void FinaliseThreadKey(void* value)
{
    // The main thread keeps its cache to the end of the process.
    if (value == kNoCacheMarker || getpid() == pid_t(syscall(SYS_gettid)))
        return;
    CVodirThunkHeap::FinaliseThread(static_cast<CVodirThunkHeap::ThreadCache*>(value));
}

bool IsThunkPointer(const void* pointer)
{
    return CVodirThunkAllocator::GetInstance()->IsAddressAllocated(pointer);
}
} // namespace

void RPInitialise()
{
    std::call_once(gHeapOnce, [] {
        (void)CVodirThunkAllocator::GetInstance();
        pthread_key_create(&gThreadKey, FinaliseThreadKey);
    });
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

KThunkZone* GetThunkZone()
{
    return nullptr;
}
