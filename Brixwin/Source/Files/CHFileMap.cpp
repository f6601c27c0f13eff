/*
 * Backs file-mapping handles in one of two ways. With a virtual file, views come from a VFileMap
 * opened once at construction, with its access taken from the page protection. Without one, views
 * point into a zero-filled byte vector the object owns. Map and Unmap dispatch on which backing
 * exists, and a failed open makes every later Map on a file mapping return null. A process-wide
 * table, guarded by its own mutex, records which mapping owns each view address.
 */
#include "Files/CHFileMap.h"

#include <fileapi.h>

#include <map>
#include <mutex>

namespace
{
std::mutex& OwnerLock()
{
    static std::mutex* sLock = new std::mutex; // outlives every static mapping
    return *sLock;
}

std::map<const void*, CHFileMap*>& Owners()
{
    static auto* sOwners = new std::map<const void*, CHFileMap*>;
    return *sOwners;
}

NMapAccess MapAccessFromProtection(uint32_t protection)
{
    // Only the low four bits are compared, so PAGE_READWRITE combined with higher flag bits still
    // gives ReadWrite; any value whose low bits are neither of the two listed falls back to
    // read-only.
    switch (protection & 0xF)
    {
    case PAGE_READWRITE: return NMapAccess::ReadWrite;
    case PAGE_WRITECOPY: return NMapAccess::CopyOnWrite;
    default: return NMapAccess::ReadOnly;
    }
}

// The write bit asks for a shared writable view (FILE_MAP_ALL_ACCESS and READ | WRITE included); COPY alone
// a private one.
NMapAccess ViewAccess(uint32_t access)
{
    if ((access & FILE_MAP_WRITE) != 0)
        return NMapAccess::ReadWrite;
    if ((access & FILE_MAP_COPY) != 0)
        return NMapAccess::CopyOnWrite;
    return NMapAccess::ReadOnly;
}
} // namespace

CHFileMap::CHFileMap(const NString& name, std::shared_ptr<VFile> file, uint64_t size, uint32_t protection)
    : CHObject(kHandleTypeFileMapping, name), mFile(std::move(file))
{
    if (mFile != nullptr)
        mMapOpen = mMap.Open(*mFile, MapAccessFromProtection(protection)) == kNoErr;
    else
        mData.assign(size, 0);
}

CHFileMap::~CHFileMap()
{
    if (mMapOpen)
        mMap.Close();
}

void* CHFileMap::Map(uint64_t offset, uint64_t size, uint32_t access)
{
    if (mFile != nullptr)
        return mMapOpen ? mMap.Map(offset, size, ViewAccess(access), false) : nullptr;
    // The requested size is not checked here; any offset inside the vector yields a pointer into
    // it.
    if (offset >= mData.size())
        return nullptr;
    return mData.data() + offset;
}

NStatus CHFileMap::Unmap(const void* view)
{
    if (mFile != nullptr && mMapOpen)
        mMap.Unmap(view);
    return kNoErr;
}

CHFileMap* CHFileMap::SetMappedOwner(const void* view, CHFileMap* owner)
{
    std::lock_guard<std::mutex> hold(OwnerLock());
    auto& owners = Owners();
    const auto found = owners.find(view);
    CHFileMap* former = found != owners.end() ? found->second : nullptr;
    if (owner != nullptr)
        owners[view] = owner;
    else if (found != owners.end())
        owners.erase(found);
    return former;
}
