#include <brixwin_malloc.h>
#include <heapapi.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <malloc.h>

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
        return malloc_usable_size(block);
    }

    void* _recalloc(void* block, size_t count, size_t size)
    {
        if (size != 0 && count > SIZE_MAX / size)
        {
            errno = ENOMEM;
            return nullptr;
        }
        size_t bytes = count * size;
        size_t old = block != nullptr ? malloc_usable_size(block) : 0;
        void* resized = std::realloc(block, bytes != 0 ? bytes : 1);
        if (resized == nullptr)
        {
            errno = ENOMEM;
            return nullptr;
        }
        if (bytes > old)
            std::memset(static_cast<char*>(resized) + old, 0, bytes - old);
        return resized;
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
