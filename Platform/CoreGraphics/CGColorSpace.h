#pragma once

// Colour spaces: device RGB (three components) and device grey (one).

#include "CGBase.h"

CGColorSpaceRef CGColorSpaceCreateDeviceRGB();
CGColorSpaceRef CGColorSpaceCreateDeviceGray();
CGColorSpaceRef CGColorSpaceRetain(CGColorSpaceRef space);
void CGColorSpaceRelease(CGColorSpaceRef space);
// 0 for null.
size_t CGColorSpaceGetNumberOfComponents(CGColorSpaceRef space);
