/*
 * Tracks every block a heap hands out in a table of requested sizes, keeping mTotal equal to their
 * sum so that an optional maximum can be enforced and destruction can free what remains. Blocks
 * come from the C allocator or from the thunk zone picked at construction; the Zone helpers choose
 * by whether mZone is set. Allocate and Reallocate register results through Record or the table,
 * and Free drops only addresses the table knows. CHHeapLocker holds the recursive lock around one
 * call unless HEAP_NO_SERIALIZE applies.
 */
#include "Memory/CHHeap.h"

#include "Memory/KThunkHeap.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>

CHHeap::CHHeap(DWORD options, uint64_t, uint64_t maximumSize) : mMaximum(maximumSize), mOptions(options)
{
    if ((options & kExecutableZoneOption) != 0)
        mZone = GetThunkZone();
    mBlocks.max_load_factor(1.0f);
    // An empty name yields the default CHHeap_<address> form.
    SetName("");
}

CHHeap::~CHHeap()
{
    // Neither the C allocator nor the shared thunk zone can be destroyed: each block goes back on its own.
    for (auto& [block, size] : mBlocks)
        ZoneFree(const_cast<void*>(block));
    mBlocks.clear();
}

void* CHHeap::ZoneMalloc(size_t size)
{
    return mZone != nullptr ? mZone->zoneMalloc(mZone, size) : std::malloc(size);
}

void* CHHeap::ZoneCalloc(size_t size)
{
    return mZone != nullptr ? mZone->zoneCalloc(mZone, 1, size) : std::calloc(1, size);
}

void* CHHeap::ZoneRealloc(void* block, size_t size)
{
    return mZone != nullptr ? mZone->zoneRealloc(mZone, block, size) : std::realloc(block, size);
}

void CHHeap::ZoneFree(void* block)
{
    if (mZone != nullptr)
        mZone->zoneFree(mZone, block);
    else
        std::free(block);
}

void* CHHeap::operator new(size_t size)
{
    void* memory = std::malloc(size);
    if (memory == nullptr)
        throw std::bad_alloc();
    return memory;
}

void CHHeap::operator delete(void* memory)
{
    std::free(memory);
}

void CHHeap::SetName(const char* name)
{
    char text[100];
    if (name == nullptr || name[0] == '\0')
        std::snprintf(text, sizeof(text), "CHHeap_%p", static_cast<void*>(this));
    else
        std::snprintf(text, sizeof(text), "CHHeap %s_%p", name, static_cast<void*>(this));
    mZoneName = text;
}

void* CHHeap::Record(void* block, uint64_t size)
{
    if (block == nullptr)
        return nullptr;
    try
    {
        // Inserting can throw; the fresh block is then freed and null returned, so the table never
        // misses a block it handed out.
        mBlocks[block] = size;
    }
    catch (...)
    {
        ZoneFree(block);
        return nullptr;
    }
    mTotal += size;
    return block;
}

void* CHHeap::Allocate(uint64_t size, bool zero)
{
    if (size == 0)
    {
        // A zero-byte request still gets a distinct 1-byte block, recorded as size 0 so it adds
        // nothing to mTotal.
        if (Exceeds(mTotal))
            return nullptr;
        return Record(ZoneCalloc(1), 0);
    }
    // Example: maximum 100, total 60 and size 50 give 110 and null. The next two tests reject a
    // sum that wraps past the uint64 range and a size that size_t cannot hold.
    if (Exceeds(mTotal + size) || mTotal + size < mTotal || size > SIZE_MAX)
        return nullptr;
    return Record(zero ? ZoneCalloc(size_t(size)) : ZoneMalloc(size_t(size)), size);
}

void* CHHeap::Reallocate(void* block, uint64_t size, bool zero)
{
    auto found = mBlocks.find(block);
    if (found == mBlocks.end())
        return nullptr;
    uint64_t old = found->second;
    if (size == 0)
    {
        mBlocks.erase(found);
        mTotal -= old;
        ZoneFree(block);
        if (Exceeds(mTotal))
            return nullptr;
        return Record(ZoneCalloc(1), 0);
    }
    uint64_t total = mTotal - old + size;
    if (Exceeds(total) || size > SIZE_MAX)
        return nullptr;
    // The table entry must be in place before the block moves, so that a failed insert loses nothing.
    try
    {
        mBlocks.reserve(mBlocks.size() + 1);
    }
    catch (...)
    {
        return nullptr;
    }
    // The old address leaves the table before realloc may free it; it goes back if realloc fails.
    auto entry = mBlocks.extract(block);
    void* resized = ZoneRealloc(block, size_t(size));
    if (resized == nullptr)
    {
        mBlocks.insert(std::move(entry));
        return nullptr;
    }
    // Only the grown part is cleared: old 16 and new 40 zero bytes 16 to 39.
    if (zero && size > old)
        std::memset(static_cast<uint8_t*>(resized) + old, 0, size_t(size - old));
    mTotal -= old;
    mBlocks[resized] = size;
    mTotal += size;
    return resized;
}

uint64_t CHHeap::GetSize(const void* block) const
{
    auto found = mBlocks.find(block);
    return found == mBlocks.end() ? 0 : found->second;
}

void CHHeap::Free(void* block)
{
    if (block == nullptr)
        return;
    auto found = mBlocks.find(block);
    if (found == mBlocks.end())
        return; // not ours: freeing it would corrupt whoever owns it
    mTotal -= found->second;
    mBlocks.erase(found);
    ZoneFree(block);
}

CHHeapLocker::CHHeapLocker(HANDLE heap, DWORD flags) : mHeap(static_cast<CHHeap*>(heap))
{
    // Only the low byte of the call flags counts; mLocked makes the destructor unlock only what
    // this constructor locked.
    mLocked = ((mHeap->GetOptions() | (flags & 0xFF)) & HEAP_NO_SERIALIZE) == 0;
    if (mLocked)
        mHeap->Lock();
}

CHHeapLocker::~CHHeapLocker()
{
    if (mLocked)
        mHeap->Unlock();
}
