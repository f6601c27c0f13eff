/*
 * Sends Mem allocations to a process-wide allocator, which by default wraps malloc and free and is
 * held as a function-local static. Alloc and Free initialise on first use, so they work even
 * before s_AllocatorLifetime is constructed. At exit, its destructor calls Done and then DumpLeaks
 * on the allocator. The AllocStats functions do nothing.
 */
#include "memAllocator.h"

#include <cstdlib>

namespace YOK
{

void* CStdAllocator::Alloc(unsigned int size)
{
    return std::malloc(size);
}

void CStdAllocator::Free(void* p)
{
    std::free(p);
}

IAllocator* GetStaticStdAllocator()
{
    static CStdAllocator allocator;
    return &allocator;
}

IAllocator* GetDefaultAllocator()
{
    return GetStaticStdAllocator();
}

namespace Mem
{

IAllocator* m_pAllocator = nullptr;

void Init()
{
    // Only the first call picks and initialises an allocator; later calls keep it.
    if (m_pAllocator != nullptr)
        return;
    m_pAllocator = GetDefaultAllocator();
    m_pAllocator->Init();
}

void Abort()
{
    if (m_pAllocator == nullptr)
        return;
    m_pAllocator->Done();
    m_pAllocator->Abort();
}

void* Alloc(unsigned int size)
{
    // Lazy setup covers allocations made during static initialisation of other objects.
    if (m_pAllocator == nullptr)
        Init();
    return m_pAllocator->Alloc(size);
}

void Free(void* p)
{
    if (m_pAllocator == nullptr)
        Init();
    m_pAllocator->Free(p);
}

namespace
{
// Sets the allocator up during static initialisation and reports leaks at exit.
struct AllocatorLifetime
{
    AllocatorLifetime() { Init(); }
    ~AllocatorLifetime()
    {
        if (m_pAllocator == nullptr)
            return;
        m_pAllocator->Done();
        m_pAllocator->DumpLeaks();
    }
} s_AllocatorLifetime;
} // namespace

} // namespace Mem

namespace AllocStats
{

void Reset()
{
}

const char* SaveToFile(const char*)
{
    return nullptr;
}

} // namespace AllocStats

} // namespace YOK
