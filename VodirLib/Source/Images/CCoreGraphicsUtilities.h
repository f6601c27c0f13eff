#pragma once

#include "CGBase.h"

// Glue between the framework's byte blocks and the 2D graphics interface.
class CCoreGraphicsUtilities
{
  public:
    // A data provider over the bytes of `data` from `start` (its first byte when null) to its end; the provider
    // keeps `data` retained until it goes. Null when `data` is null or `start` lies outside its bytes.
    static CGDataProviderRef CreateCGDataProviderForCFData(CFDataRef data, void* start);
    // The provider's release callback: releases the retained block (`info`); nothing when it is null.
    static void ReleaseCGDataProviderCFData(void* info, const void* data, size_t size);
};
