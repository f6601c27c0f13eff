/*
 * Implements byte-block objects that either copy the bytes into their own vector or wrap the
 * caller's bytes. Wrapped bytes are freed with free() on destruction unless the block was made
 * with kCFAllocatorNull.
 */
#include "CFData.h"

#include "CGObject.h"

#include <cstdlib>
#include <cstring>
#include <new>
#include <vector>

struct __CFAllocator
{
};

namespace
{
const __CFAllocator sNullAllocator;
} // namespace

// A distinct non-null address, so it differs from kCFAllocatorDefault, which is null.
const CFAllocatorRef kCFAllocatorNull = &sNullAllocator;

struct __CFData : CoreGraphicsStandIn::Object
{
    std::vector<uint8_t> owned;
    const uint8_t* bytes = nullptr;
    CFIndex length = 0;
    bool freeBytes = false;

    ~__CFData() override
    {
        if (freeBytes)
            std::free(const_cast<uint8_t*>(bytes));
    }
};

CFDataRef CFDataCreate(CFAllocatorRef, const uint8_t* bytes, CFIndex length)
{
    if (length < 0 || (bytes == nullptr && length != 0))
        return nullptr;
    auto* data = new (std::nothrow) __CFData;
    if (data == nullptr)
        return nullptr;
    try
    {
        data->owned.assign(bytes, bytes + length);
    }
    catch (const std::bad_alloc&)
    {
        data->Release();
        return nullptr;
    }
    // The vector is never resized afterwards, so this pointer stays valid for the object's life;
    // with zero length it may be null.
    data->bytes = data->owned.data();
    data->length = length;
    return data;
}

CFDataRef CFDataCreateWithBytesNoCopy(CFAllocatorRef, const uint8_t* bytes, CFIndex length, CFAllocatorRef deallocator)
{
    if (length < 0 || (bytes == nullptr && length != 0))
        return nullptr;
    auto* data = new (std::nothrow) __CFData;
    if (data == nullptr)
        return nullptr;
    data->bytes = bytes;
    data->length = length;
    // Any other deallocator, including the default null one, hands the bytes to free() in the
    // destructor.
    data->freeBytes = deallocator != kCFAllocatorNull;
    return data;
}

const uint8_t* CFDataGetBytePtr(CFDataRef data)
{
    return data != nullptr ? data->bytes : nullptr;
}

CFIndex CFDataGetLength(CFDataRef data)
{
    return data != nullptr ? data->length : 0;
}
