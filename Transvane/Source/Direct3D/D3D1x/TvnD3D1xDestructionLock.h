#pragma once

#include "Device/Vodir3DDevice.h"
#include "Direct3D/Shared/TvnD3DDevice.h"
#include "NMutex.h"

// The device's destruction mutex, always taken after the 3D device's context lock: destructors of device
// children take the context lock while the mutex is held, so every path takes the pair in this one order.
class TvnD3D1xDestructionLock
{
  public:
    TvnD3D1xDestructionLock(const TvnD3DDevice& device, NMutex& mutex)
        : mContext(device.GetVodir3DDevice()), mMutex(mutex)
    {
        if (mContext != nullptr)
            mContext->LockContext();
        mMutex.Lock();
    }
    ~TvnD3D1xDestructionLock()
    {
        mMutex.Unlock();
        if (mContext != nullptr)
            mContext->UnlockContext();
    }
    TvnD3D1xDestructionLock(const TvnD3D1xDestructionLock&) = delete;
    TvnD3D1xDestructionLock& operator=(const TvnD3D1xDestructionLock&) = delete;

  private:
    Vodir3DDevice* mContext;
    NMutex& mMutex;
};
