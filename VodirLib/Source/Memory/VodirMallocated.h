#pragma once

#include <cstddef>

// Gives a class operators new and delete over malloc and free.
class VodirMallocated
{
  public:
    // Raises std::bad_alloc when malloc gives null.
    static void* operator new(size_t size);
    static void operator delete(void* pointer);
};
