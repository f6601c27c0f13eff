#include "Memory/msvc_malloc.h"

#include <brixwin_malloc.h>
#include <heapapi.h>

#include <cerrno>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <malloc.h>

namespace
{
// A block of BrixRecalloc ends with its requested size and a check word that ties the record to the block's
// address and usable size, so that a record left behind by a realloc that moved or grew the block does not
// count. (A block freed and handed out again by malloc at the same size keeps a stale record until its new
// owner writes over the block's last bytes: free is the system's own and cannot clear it.)
struct RequestedSizeRecord
{
    size_t requested;
    size_t check;
};
constexpr size_t kRecordBytes = sizeof(RequestedSizeRecord);
constexpr size_t kRecordMagic = size_t(0x5245434C4C4F4321ull);

size_t RecordCheck(const void* block, size_t usable, size_t requested)
{
    return requested ^ (reinterpret_cast<uintptr_t>(block) * 31) ^ (usable << 7) ^ kRecordMagic;
}

void* SystemReallocate(void* block, size_t bytes)
{
    return std::realloc(block, bytes);
}

size_t SystemUsableSize(void* block)
{
    return malloc_usable_size(block);
}
} // namespace

const Brixwin::BrixMallocHeap& Brixwin::BrixSystemMallocHeap()
{
    static const BrixMallocHeap heap{&SystemReallocate, &SystemUsableSize};
    return heap;
}

size_t Brixwin::BrixRequestedSize(void* block, const BrixMallocHeap& heap)
{
    if (block == nullptr)
        return 0;
    const size_t usable = heap.usableSize(block);
    if (usable < kRecordBytes)
        return usable;
    RequestedSizeRecord record;
    std::memcpy(&record, static_cast<const char*>(block) + usable - kRecordBytes, kRecordBytes);
    if (record.requested > usable - kRecordBytes || record.check != RecordCheck(block, usable, record.requested))
        return usable;
    return record.requested;
}

void* Brixwin::BrixRecalloc(void* block, size_t count, size_t size, const BrixMallocHeap& heap)
{
    if ((size != 0 && count > SIZE_MAX / size) || count * size > SIZE_MAX - kRecordBytes)
    {
        errno = ENOMEM;
        return nullptr;
    }
    const size_t bytes = count * size;
    const size_t old = BrixRequestedSize(block, heap);
    void* resized = heap.reallocate(block, bytes + kRecordBytes);
    if (resized == nullptr)
    {
        errno = ENOMEM;
        return nullptr;
    }
    if (bytes > old)
        std::memset(static_cast<char*>(resized) + old, 0, bytes - old);
    const size_t usable = heap.usableSize(resized);
    const RequestedSizeRecord record{bytes, RecordCheck(resized, usable, bytes)};
    std::memcpy(static_cast<char*>(resized) + usable - kRecordBytes, &record, kRecordBytes);
    return resized;
}

extern "C"
{
    void* _aligned_malloc(size_t size, size_t alignment)
    {
        if (alignment < 8)
            alignment = 8;
        void* block = nullptr;
        if (posix_memalign(&block, alignment, size) != 0)
            return nullptr;
        return block;
    }

    void _aligned_free(void* block)
    {
        std::free(block);
    }

    void* _aligned_realloc(void* block, size_t size, size_t alignment)
    {
        if (block == nullptr)
            return _aligned_malloc(size, alignment);
        if (size == 0)
        {
            std::free(block);
            return nullptr;
        }
        void* moved = _aligned_malloc(size, alignment);
        if (moved == nullptr)
            return nullptr;
        size_t old = malloc_usable_size(block);
        std::memcpy(moved, block, old < size ? old : size);
        std::free(block);
        return moved;
    }

    size_t _aligned_msize(void* block, size_t, size_t)
    {
        return malloc_usable_size(block);
    }

    size_t _msize(void* block)
    {
        return Brixwin::BrixRequestedSize(block, Brixwin::BrixSystemMallocHeap());
    }

    void* _recalloc(void* block, size_t count, size_t size)
    {
        return Brixwin::BrixRecalloc(block, count, size, Brixwin::BrixSystemMallocHeap());
    }

    int _heapchk(void)
    {
        return _HEAPOK;
    }

    int _heapmin(void)
    {
        return 0;
    }

    int _heapwalk(_HEAPINFO*)
    {
        return _HEAPEND;
    }

    HANDLE _get_heap_handle(void)
    {
        return GetProcessHeap();
    }
}
