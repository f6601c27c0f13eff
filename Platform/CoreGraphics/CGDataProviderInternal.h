#pragma once

// The provider object, for the image code of the stand-in.

#include "CGDataProvider.h"
#include "CGObject.h"

struct CGDataProvider : CoreGraphicsStandIn::Object
{
    ~CGDataProvider() override;

    void* info = nullptr;
    const uint8_t* bytes = nullptr;
    size_t size = 0;
    CGDataProviderReleaseDataCallback release = nullptr;
};
