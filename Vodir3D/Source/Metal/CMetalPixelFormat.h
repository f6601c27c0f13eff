#pragma once

#include "Core/Vodir3DFormat.h"

#include <cstdint>

// The Metal pixel format of each Vodir3D::Format, as the platform's MTLPixelFormat number; 0 (invalid) when
// Metal has no direct equivalent. Knows nothing of the device: the texture layer substitutes per device.
class CMetalPixelFormat
{
  public:
    static uint16_t GetMTLFormat(Vodir3D::Format format);
};
