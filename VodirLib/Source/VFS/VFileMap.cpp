#include "VFS/VFileMap.h"

#include "VFS/VFile.h"

NStatus VFileMap::Open(const VFile& file, NMapAccess access)
{
    if (!file.IsFile())
        return kNErrNotFound;
    file.EnsureResolved();
    // A shared writable map would write into the pack or the compressed bytes.
    if (access == NMapAccess::ReadWrite && (file.IsReadOnlyEntry() || file.IsZipped()))
        return kNErrPermission;
    mPacked = file.HasPackedEntry();
    mOffset = mPacked ? file.mCache.packed->offset : 0;
    mSize = mPacked ? file.mCache.packed->size : 0;
    mMap.Open(file.mCache.systemFile, access);
    return mMap.IsOpen() ? kNoErr : kNErrPermission;
}

void* VFileMap::Map(unsigned long long offset, unsigned long long length, NMapAccess access, bool noCache)
{
    if (length == 0 && mPacked)
    {
        if (offset >= mSize)
            return nullptr; // a length of 0 would map the rest of the pack
        length = mSize - offset;
    }
    return mMap.Map(mOffset + offset, length, access, noCache);
}
