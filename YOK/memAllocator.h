#pragma once

// The one allocator behind the engine's allocations. In this system it is the standard allocator over malloc
// and free; the interface carries the hooks of debugging and statistics allocators, which are not installed.

namespace YOK
{

class IAllocator
{
  public:
    virtual void* Alloc(unsigned int size) = 0;
    virtual void Free(void* p) = 0;
    virtual void* PhysicalAlloc(unsigned int size, unsigned int flags) = 0;
    virtual void PhysicalFree(void* p) = 0;
    virtual void DumpLeaks() = 0;
    virtual void DumpStats() = 0;
    virtual unsigned int GetCurrent() { return 0; }
    virtual void Init() = 0;
    virtual void Done() = 0;
    virtual void Abort() = 0;
    virtual bool IsConsistent() = 0;
    virtual bool IsConsistent(void* p) = 0;
    virtual ~IAllocator() = default;
};

class CStdAllocator : public virtual IAllocator
{
  public:
    void* Alloc(unsigned int size) override;
    void Free(void* p) override;
    void* PhysicalAlloc(unsigned int, unsigned int) override { return nullptr; }
    void PhysicalFree(void*) override {}
    void DumpLeaks() override {}
    void DumpStats() override {}
    void Init() override {}
    void Done() override {}
    void Abort() override {}
    bool IsConsistent() override { return true; }
    bool IsConsistent(void*) override { return true; }
};

IAllocator* GetStaticStdAllocator();
IAllocator* GetDefaultAllocator();

namespace Mem
{
// Null until the first Init.
extern IAllocator* m_pAllocator;
// Sets the default allocator when none is set.
void Init();
// Emergency shutdown of the allocator (Done, then Abort).
void Abort();
// Allocation through the current allocator, setting it up first when needed.
void* Alloc(unsigned int size);
void Free(void* p);
} // namespace Mem

namespace AllocStats
{
// Act on the statistics allocator, which this system never installs.
void Reset();
const char* SaveToFile(const char* path);
} // namespace AllocStats

} // namespace YOK
