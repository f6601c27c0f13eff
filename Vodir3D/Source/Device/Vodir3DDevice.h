#pragma once

#include "Forward.h"
#include "NMutex.h"

#include <memory>

// A 3D device: owns its warmer for its whole life, its context lock and, while statistics are shown, its
// profiler.
class Vodir3DDevice
{
  public:
    Vodir3DDevice();
    virtual ~Vodir3DDevice();
    Vodir3DDevice(const Vodir3DDevice&) = delete;
    Vodir3DDevice& operator=(const Vodir3DDevice&) = delete;

    Vodir3DWarmer* GetWarmer() const { return mWarmer.get(); }
    // Destroys the warmer (and so every live warmer object) while the device's clients still exist.
    void DestroyWarmer();

    // Null unless statistics are shown.
    Vodir3DProfiler* GetProfiler() const { return mProfiler.get(); }
    void SetShowStatistics(bool show);

    // Serialises drawing work on the device.
    void LockContext() { mContextLock.Lock(); }
    void UnlockContext() { mContextLock.Unlock(); }

  private:
    NMutex mContextLock;
    std::unique_ptr<Vodir3DProfiler> mProfiler;
    std::unique_ptr<Vodir3DWarmer> mWarmer;
};
