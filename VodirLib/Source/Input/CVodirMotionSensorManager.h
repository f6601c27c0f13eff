#pragma once

#include "Events/CVodirEventSource.h"
#include "Input/CVodirMotionSensorDevice.h"

#include "NReadWriteLock.h"

#include <memory>
#include <vector>

// The source of motion (Sensor class) events. Owns one motion device; on this platform no sensor updates
// start, so no event is produced.
class CVodirMotionSensorManager : public CVodirEventSource
{
  public:
    static CVodirMotionSensorManager* Get();
    ~CVodirMotionSensorManager() override;

    void SetForceAttitudeContinuity(bool force) { mForceAttitudeContinuity = force; }
    bool GetForceAttitudeContinuity() const { return mForceAttitudeContinuity; }
    CVodirMotionSensorDevice* GetDefaultDevice() const { return mDefaultDevice.get(); }

  private:
    CVodirMotionSensorManager();

    uint32_t mDeviceFlags = 0;
    std::shared_ptr<CVodirMotionSensorDevice> mDefaultDevice;
    std::vector<std::shared_ptr<CVodirMotionSensorDevice>> mDevices;
    NReadWriteLock mLock;
    bool mForceAttitudeContinuity = false;
    std::shared_ptr<CVodirNativeSensorManager> mNativeSensor;
};
