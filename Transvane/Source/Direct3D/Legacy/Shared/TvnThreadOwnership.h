#pragma once

#include "Direct3D/Legacy/Core/TvnDirect3DDevice.h"

// Holds a device's thread ownership for a scope (nothing for devices without a device lock).
class TvnThreadOwnership
{
  public:
    explicit TvnThreadOwnership(TvnDirect3DDevice& device) : mDevice(device) { mDevice.AcquireThreadOwnership(); }
    ~TvnThreadOwnership() { mDevice.ReleaseThreadOwnership(); }
    TvnThreadOwnership(const TvnThreadOwnership&) = delete;
    TvnThreadOwnership& operator=(const TvnThreadOwnership&) = delete;

  private:
    TvnDirect3DDevice& mDevice;
};
