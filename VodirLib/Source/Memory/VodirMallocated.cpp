/*
 * Routes the class's new and delete through the C allocator, turning null into std::bad_alloc.
 */
#include "Memory/VodirMallocated.h"

#include <cstdlib>
#include <new>

void* VodirMallocated::operator new(size_t size)
{
    void* memory = malloc(size);
    if (memory == nullptr)
        throw std::bad_alloc();
    return memory;
}

void VodirMallocated::operator delete(void* pointer)
{
    if (pointer != nullptr)
        free(pointer);
}
