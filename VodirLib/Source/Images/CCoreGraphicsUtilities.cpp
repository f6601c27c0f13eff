/*
 * Wraps a framework byte block in a 2D graphics data provider that reads from a start pointer to
 * the block's end. The block is retained before the provider is made. The release callback
 * releases it when the provider goes, or it is released at once when the provider cannot be made.
 */
#include "Images/CCoreGraphicsUtilities.h"

#include "CFData.h"
#include "CGDataProvider.h"

CGDataProviderRef CCoreGraphicsUtilities::CreateCGDataProviderForCFData(CFDataRef data, void* start)
{
    if (data == nullptr)
        return nullptr;
    const uint8_t* first = CFDataGetBytePtr(data);
    const size_t length = size_t(CFDataGetLength(data));
    const auto* from = start != nullptr ? static_cast<const uint8_t*>(start) : first;
    // A start outside the block would hand out bytes it does not hold.
    if (from < first || from > first + length)
        return nullptr;
    CFRetain(data);
    // The length counts from the start, so a start 10 bytes into a 100-byte block leaves 90 bytes.
    CGDataProviderRef provider = CGDataProviderCreateWithData(const_cast<void*>(static_cast<const void*>(data)), from,
                                                              length - size_t(from - first), ReleaseCGDataProviderCFData);
    if (provider == nullptr)
        CFRelease(data);
    return provider;
}

void CCoreGraphicsUtilities::ReleaseCGDataProviderCFData(void* info, const void*, size_t)
{
    if (info != nullptr)
        CFRelease(info);
}
