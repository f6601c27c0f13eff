/*
 * Holds the process-wide motion manager, built on first use.
 */
#include "Input/CVodirMotionSensorManager.h"

CVodirMotionSensorManager* CVodirMotionSensorManager::Get()
{
    static CVodirMotionSensorManager manager;
    return &manager;
}

CVodirMotionSensorManager::CVodirMotionSensorManager()
{
    // Flags 0 give no recognisers; the device creates the shared native object and stores it in
    // mNativeSensor.
    mDefaultDevice = std::make_shared<CVodirMotionSensorDevice>(0xFFFFFFFFFFFFFFFFull, mDeviceFlags, &mNativeSensor);
}

CVodirMotionSensorManager::~CVodirMotionSensorManager()
{
    RemoveEventHandlers();
    mDevices.clear();
    mDefaultDevice.reset();
}
