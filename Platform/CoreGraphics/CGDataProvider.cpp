/*
 * Providers wrap a caller's byte range with an optional release callback, and the CFData variant
 * goes through the same constructor, passing the block itself as the info so that the callback can
 * drop its retain. Each provider starts with one reference and deletes itself, calling the
 * callback, when the last one is released.
 */
#include "CGDataProvider.h"

#include "CFData.h"
#include "CGDataProviderInternal.h"

#include <new>

CGDataProvider::~CGDataProvider()
{
    // Runs once, from the final release, with the same info, bytes and size the provider was made
    // with.
    if (release != nullptr)
        release(info, bytes, size);
}

CGDataProviderRef CGDataProviderCreateWithData(void* info, const void* data, size_t size,
                                               CGDataProviderReleaseDataCallback release)
{
    // A null pointer is accepted only for an empty range.
    if (data == nullptr && size != 0)
        return nullptr;
    auto* provider = new (std::nothrow) CGDataProvider;
    if (provider == nullptr)
        return nullptr;
    provider->info = info;
    provider->bytes = static_cast<const uint8_t*>(data);
    provider->size = size;
    provider->release = release;
    return provider;
}

CGDataProviderRef CGDataProviderCreateWithCFData(CFDataRef data)
{
    if (data == nullptr)
        return nullptr;
    // Balanced by the callback's CFRelease when the provider goes, or at once below if the
    // provider cannot be made.
    CFRetain(data);
    CGDataProviderRef provider = CGDataProviderCreateWithData(
        const_cast<void*>(static_cast<const void*>(data)), CFDataGetBytePtr(data), size_t(CFDataGetLength(data)),
        [](void* info, const void*, size_t) { CFRelease(info); });
    if (provider == nullptr)
        CFRelease(data);
    return provider;
}

CFDataRef CGDataProviderCopyData(CGDataProviderRef provider)
{
    if (provider == nullptr)
        return nullptr;
    return CFDataCreate(kCFAllocatorDefault, provider->bytes, CFIndex(provider->size));
}

CGDataProviderRef CGDataProviderRetain(CGDataProviderRef provider)
{
    if (provider != nullptr)
        provider->Retain();
    return provider;
}

void CGDataProviderRelease(CGDataProviderRef provider)
{
    if (provider != nullptr)
        provider->Release();
}
