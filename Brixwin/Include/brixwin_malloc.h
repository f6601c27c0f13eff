#pragma once

// The Microsoft C runtime's heap functions that the system's own C library lacks.

#include "windef.h"

#include <cstddef>

#define _HEAPEMPTY (-1)
#define _HEAPOK (-2)
#define _HEAPBADBEGIN (-3)
#define _HEAPBADNODE (-4)
#define _HEAPEND (-5)
#define _HEAPBADPTR (-6)

struct _HEAPINFO
{
    int* _pentry;
    size_t _size;
    int _useflag;
};

extern "C"
{
    // The alignment is raised to at least 8; blocks are released with _aligned_free.
    void* _aligned_malloc(size_t size, size_t alignment);
    void _aligned_free(void* block);
    void* _aligned_realloc(void* block, size_t size, size_t alignment);
    size_t _aligned_msize(void* block, size_t alignment, size_t offset);
    size_t _msize(void* block);
    // Resizes a malloc block to count × size bytes; the bytes beyond the old size are zero.
    void* _recalloc(void* block, size_t count, size_t size);
    int _heapchk(void);
    int _heapmin(void);
    int _heapwalk(_HEAPINFO* entry);
    HANDLE _get_heap_handle(void);
}
