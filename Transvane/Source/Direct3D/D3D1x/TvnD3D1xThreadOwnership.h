#pragma once

#include "Direct3D/D3D1x/TvnD3D1xDevice.h"

// The device's thread ownership for the scope of a front method.
class TvnD3D1xThreadOwnership
{
  public:
    explicit TvnD3D1xThreadOwnership(TvnD3D1xDevice& device) : mDevice(device)
    {
        mDevice.AcquireThreadOwnership();
    }
    ~TvnD3D1xThreadOwnership() { mDevice.ReleaseThreadOwnership(); }
    TvnD3D1xThreadOwnership(const TvnD3D1xThreadOwnership&) = delete;
    TvnD3D1xThreadOwnership& operator=(const TvnD3D1xThreadOwnership&) = delete;

  private:
    TvnD3D1xDevice& mDevice;
};
