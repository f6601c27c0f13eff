#pragma once

#include "Device/Vodir3DDevice.h"

// Holds the 3D device's context lock for a scope; without a 3D device nothing is locked.
class StTvnContextLock
{
  public:
    explicit StTvnContextLock(Vodir3DDevice* device) : mDevice(device)
    {
        if (mDevice != nullptr)
            mDevice->LockContext();
    }
    ~StTvnContextLock()
    {
        if (mDevice != nullptr)
            mDevice->UnlockContext();
    }
    StTvnContextLock(const StTvnContextLock&) = delete;
    StTvnContextLock& operator=(const StTvnContextLock&) = delete;

  private:
    Vodir3DDevice* mDevice;
};
