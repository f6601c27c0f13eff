/*
 * Builds a motion device: one flick recogniser for each flag bit set, then a link to the platform
 * sensor object that devices share through the caller's pointer. Destruction drops the recognisers
 * first, then stops device motion and releases the native object under the lock.
 */
#include "Input/CVodirMotionSensorDevice.h"

CVodirMotionSensorDevice::CVodirMotionSensorDevice(uint64_t id, uint32_t flags,
                                                   std::shared_ptr<CVodirNativeSensorManager>* shared)
    : mID(id)
{
    // Bit 2 enables axis 1, bit 4 axis 2 and bit 8 axis 3; flags 6 give recognisers for axes 1 and
    // 2.
    const uint32_t bits[3] = {kFlagFlickAxis1, kFlagFlickAxis2, kFlagFlickAxis3};
    for (int i = 0; i < 3; ++i)
        if ((flags & bits[i]) != 0)
            mRecognisers[i] = std::make_unique<CVodirFlickRecogniser>(KMotionAxis(i + 1));
    CreateNative(shared);
}

CVodirMotionSensorDevice::~CVodirMotionSensorDevice()
{
    for (auto& recogniser : mRecognisers)
        recogniser.reset();
    DestroyNative();
}

CVodirFlickRecogniser* CVodirMotionSensorDevice::GetFlickRecogniser(KMotionAxis axis) const
{
    // Null for an axis outside 1 to 3, or for one whose flag was not set.
    return axis >= 1 && axis <= 3 ? mRecognisers[axis - 1].get() : nullptr;
}

void CVodirMotionSensorDevice::CreateNative(std::shared_ptr<CVodirNativeSensorManager>* shared)
{
    if (shared != nullptr && *shared)
        mNative = *shared;
    else
    {
        mNative = std::make_shared<CVodirNativeSensorManager>();
        if (shared != nullptr)
            *shared = mNative;
    }
    // Runs for every device, so a device that reuses the shared object replaces its motion
    // manager.
    mNative->mMotionManager = std::make_unique<CMMotionManager>();
}

void CVodirMotionSensorDevice::DestroyNative()
{
    std::lock_guard guard(mLock);
    if (!mNative)
        return;
    CMMotionManager* manager = mNative->mMotionManager.get();
    if (manager != nullptr && manager->IsDeviceMotionAvailable() && mDeviceMotionStarted)
        manager->StopDeviceMotionUpdates();
    mDeviceMotionStarted = manager != nullptr && manager->IsDeviceMotionActive();
    mGyroStarted = mAccelerometerStarted = false; // nothing starts them on this platform
    mNative->mMotionManager.reset();
    mNative.reset();
}
