#pragma once

// A block of bytes an image reads its pixels from.

#include "CGBase.h"

// Called once when the provider goes, with the info and bytes it was made with.
using CGDataProviderReleaseDataCallback = void (*)(void* info, const void* data, size_t size);

// A provider over `size` bytes at `data`, which must stay valid until `release` is called (null: nothing to call).
CGDataProviderRef CGDataProviderCreateWithData(void* info, const void* data, size_t size,
                                               CGDataProviderReleaseDataCallback release);
// A provider that retains the block and reads all of it.
CGDataProviderRef CGDataProviderCreateWithCFData(CFDataRef data);
// A copy of the bytes; null for a null provider.
CFDataRef CGDataProviderCopyData(CGDataProviderRef provider);
CGDataProviderRef CGDataProviderRetain(CGDataProviderRef provider);
void CGDataProviderRelease(CGDataProviderRef provider);
