#pragma once

// The image object, for the drawing code of the stand-in.

#include "CGImage.h"
#include "CGObject.h"
#include "CGPixelLayout.h"

struct CGImage : CoreGraphicsStandIn::Object
{
    ~CGImage() override;

    size_t width = 0;
    size_t height = 0;
    size_t bitsPerComponent = 0;
    size_t bitsPerPixel = 0;
    size_t bytesPerRow = 0;
    CGBitmapInfo bitmapInfo = 0;
    CGColorSpaceRef space = nullptr;
    CGDataProviderRef provider = nullptr;
    CoreGraphicsStandIn::PixelLayout layout;
};
