/*
 * Holds a query's small inline result. SetData copies the bytes and then sets the ready flag with
 * a release store. GetData's acquire load of that flag makes those bytes visible before it copies
 * them out.
 */
#include "Device/Vodir3DQuery.h"

#include <cstring>
#include <thread>

bool Vodir3DAsyncQueryData::SetData(const void* data, unsigned long length)
{
    if (length > kCapacity || (length != 0 && data == nullptr))
        return false;
    if (length != 0)
        std::memcpy(mData, data, length);
    mLength = length;
    mReady.store(1, std::memory_order_release);
    return true;
}

unsigned long Vodir3DAsyncQueryData::GetData(void* out, unsigned long size, uint32_t flags) const
{
    if (flags & Vodir3D::kQueryWait)
    {
        // Yields in a loop with no timeout and returns only after SetData has succeeded.
        while (mReady.load(std::memory_order_acquire) == 0)
            std::this_thread::yield();
    }
    else if (mReady.load(std::memory_order_acquire) == 0)
    {
        return 0;
    }
    if (size < mLength)
        return (unsigned long)mLength;
    // A ready empty result also returns 0, the same as "not ready". IsReady tells the two apart.
    if (mLength != 0)
        std::memcpy(out, mData, mLength);
    return (unsigned long)mLength;
}
