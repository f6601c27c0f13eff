#pragma once

#include "Direct3D/Shared/TvnD3DDevice.h"

// The Direct3D 11 device; its interface and state are filled in by the device's own work.
class TvnD3D11Device : public TvnD3DDevice
{
  public:
    using TvnD3DDevice::TvnD3DDevice;
};
