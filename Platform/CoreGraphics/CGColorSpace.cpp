/*
 * Colour-space objects carry only a component count, 3 for RGB and 1 for grey, which bitmap
 * contexts read to choose a pixel layout.
 */
#include "CGColorSpace.h"

#include "CGObject.h"

#include <new>

struct CGColorSpace : CoreGraphicsStandIn::Object
{
    explicit CGColorSpace(size_t components) : components(components) {}
    const size_t components;
};

CGColorSpaceRef CGColorSpaceCreateDeviceRGB()
{
    return new (std::nothrow) CGColorSpace(3);
}

CGColorSpaceRef CGColorSpaceCreateDeviceGray()
{
    return new (std::nothrow) CGColorSpace(1);
}

// Null passes through unchanged and is returned as null.
CGColorSpaceRef CGColorSpaceRetain(CGColorSpaceRef space)
{
    if (space != nullptr)
        space->Retain();
    return space;
}

void CGColorSpaceRelease(CGColorSpaceRef space)
{
    if (space != nullptr)
        space->Release();
}

size_t CGColorSpaceGetNumberOfComponents(CGColorSpaceRef space)
{
    return space != nullptr ? space->components : 0;
}
