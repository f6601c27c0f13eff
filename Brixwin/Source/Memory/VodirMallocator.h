#pragma once

#include <cstdint>
#include <cstdlib>
#include <limits>
#include <new>
#include <stdexcept>

// A standard-container allocator straight over malloc: the heap and virtual-memory bookkeeping must never
// allocate from an emulated heap or through the general operator new.
template <class T> struct VodirMallocator
{
    using value_type = T;

    VodirMallocator() = default;
    template <class U> VodirMallocator(const VodirMallocator<U>&) noexcept {}

    T* allocate(size_t count)
    {
        if (count > std::numeric_limits<size_t>::max() / sizeof(T))
            throw std::length_error("VodirMallocator::allocate - invalid size!");
        void* memory = std::malloc(count * sizeof(T));
        if (memory == nullptr)
            throw std::bad_alloc();
        return static_cast<T*>(memory);
    }

    void deallocate(T* memory, size_t) noexcept { std::free(memory); }

    template <class U> bool operator==(const VodirMallocator<U>&) const noexcept { return true; }
};
