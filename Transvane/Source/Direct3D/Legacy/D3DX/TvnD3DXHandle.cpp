/*
 * Allocates handle objects from a private arena and tracks which addresses hold live ones, so an
 * effect handle can be told from a name string without dereferencing it. operator new and delete
 * carve size-tagged blocks from never-released chunks and recycle them by size. The constructor
 * and destructor add and remove addresses in a registry, and FromLive and IsHandleMemory query
 * both under one mutex. Annotation objects are created from binary entries first and parsed in a
 * second pass.
 */
#include "TvnD3DXHandle.h"

#include "TvnD3DXEffect.h"
#include "TvnD3DXParameter.h"

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <map>
#include <new>
#include <mutex>
#include <set>

namespace
{

std::mutex& RegistryMutex()
{
    static std::mutex sMutex;
    return sMutex;
}

std::set<const void*>& Registry()
{
    static std::set<const void*> sLive;
    return sLive;
}

// Chunks of handle memory, never released; freed blocks are kept per size for reuse.
struct HandleArena
{
    static constexpr size_t kChunk = 64 * 1024;
    static constexpr size_t kHeader = 16;

    std::map<uintptr_t, size_t> chunks; // start -> size
    std::map<size_t, std::vector<void*>> free;
    uint8_t* cursor = nullptr;
    size_t left = 0;
};

HandleArena& Arena()
{
    static HandleArena* sArena = new HandleArena();
    return *sArena;
}

} // namespace

void* TvnD3DXHANDLE::operator new(size_t size)
{
    // Each block carries a 16-byte size header and is rounded to 16: a 40-byte object gives 40 +
    // 16 + 15 = 71, which rounds down to 64.
    const size_t block = (size + HandleArena::kHeader + 15) & ~size_t(15);
    std::lock_guard<std::mutex> lock(RegistryMutex());
    HandleArena& arena = Arena();
    uint8_t* start = nullptr;
    if (auto it = arena.free.find(block); it != arena.free.end() && !it->second.empty())
    {
        start = static_cast<uint8_t*>(it->second.back());
        it->second.pop_back();
    }
    else
    {
        if (arena.left < block)
        {
            // A new chunk is at least 64 KiB, or the block itself when larger; the unused tail of
            // the previous chunk is abandoned.
            const size_t chunk = std::max(block, HandleArena::kChunk);
            arena.cursor = static_cast<uint8_t*>(std::malloc(chunk));
            if (arena.cursor == nullptr)
                throw std::bad_alloc();
            arena.left = chunk;
            arena.chunks.emplace(reinterpret_cast<uintptr_t>(arena.cursor), chunk);
        }
        start = arena.cursor;
        arena.cursor += block;
        arena.left -= block;
    }
    std::memcpy(start, &block, sizeof(block));
    return start + HandleArena::kHeader;
}

void TvnD3DXHANDLE::operator delete(void* pointer)
{
    if (pointer == nullptr)
        return;
    uint8_t* start = static_cast<uint8_t*>(pointer) - HandleArena::kHeader;
    size_t block;
    // The size header is read before locking. The block then goes to its size's free list and
    // never back to malloc, so its address stays inside handle memory.
    std::memcpy(&block, start, sizeof(block));
    std::lock_guard<std::mutex> lock(RegistryMutex());
    Arena().free[block].push_back(start);
}

bool TvnD3DXHANDLE::IsHandleMemory(const void* address)
{
    const auto value = reinterpret_cast<uintptr_t>(address);
    std::lock_guard<std::mutex> lock(RegistryMutex());
    const auto& chunks = Arena().chunks;
    // upper_bound finds the first chunk starting after the address, so the one before it is the
    // only candidate: with a chunk at 0x1000 of 0x10000 bytes, 0x5000 lies below 0x11000 and is
    // inside.
    auto it = chunks.upper_bound(value);
    if (it == chunks.begin())
        return false;
    --it;
    return value < it->first + it->second;
}

TvnD3DXHANDLE::TvnD3DXHANDLE(TvnD3DXEffect* effect, uint32_t entry) : mEffect(effect), mEntry(entry)
{
    std::lock_guard<std::mutex> lock(RegistryMutex());
    Registry().insert(this);
}

TvnD3DXHANDLE::~TvnD3DXHANDLE()
{
    {
        std::lock_guard<std::mutex> lock(RegistryMutex());
        Registry().erase(this);
    }
    // Clearing the marker after unregistering gives FromLive a second test that fails on a
    // destroyed object.
    mMarker = 0;
}

TvnD3DXHANDLE* TvnD3DXHANDLE::FromLive(const void* address)
{
    if (address == nullptr)
        return nullptr;
    std::lock_guard<std::mutex> lock(RegistryMutex());
    // Only an address found in the registry reaches the cast and marker read below.
    if (Registry().count(address) == 0)
        return nullptr;
    auto* handle = static_cast<TvnD3DXHANDLE*>(const_cast<void*>(address));
    return handle->mMarker == kMarker ? handle : nullptr;
}

TvnD3DXANNOTATION* TvnD3DXHANDLE::GetAnnotation(UINT index) const
{
    return index < mAnnotations.size() ? mAnnotations[index].get() : nullptr;
}

TvnD3DXANNOTATION* TvnD3DXHANDLE::GetAnnotationByName(const char* name) const
{
    if (name == nullptr)
        return nullptr;
    for (const auto& annotation : mAnnotations)
    {
        const char* own = annotation->GetName();
        if (own != nullptr && std::strcmp(own, name) == 0)
            return annotation.get();
    }
    return nullptr;
}

bool TvnD3DXHANDLE::CreateAnnotations(uint32_t offset, uint32_t count)
{
    // The size is widened to 64 bits so count * 8 cannot wrap, and nothing is created unless both
    // checks pass. Entries are 8 bytes apart: offset 100 with count 3 gives 100, 108 and 116.
    if (!mEffect->Binary().Has(offset, uint64_t(count) * 8) || !mEffect->ChargeObjects(count))
        return false;
    mAnnotations.reserve(count);
    for (uint32_t i = 0; i < count; ++i)
        mAnnotations.push_back(std::make_unique<TvnD3DXANNOTATION>(mEffect, offset + 8 * i));
    return true;
}

bool TvnD3DXHANDLE::ParseAnnotations()
{
    for (auto& annotation : mAnnotations)
        if (!annotation->ParseEntry())
            return false;
    return true;
}
