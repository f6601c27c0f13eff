#pragma once

#include "Input/CVodirFlickRecogniser.h"

#include "CMMotionManager.h"

#include <array>
#include <cstdint>
#include <memory>
#include <mutex>

// The platform sensor object shared by the devices: the motion manager and the last attitude.
struct CVodirNativeSensorManager
{
    std::unique_ptr<CMMotionManager> mMotionManager;
    double mLastAttitude[3] = {};
    double mLastResetTime = 0.0;
};

// One motion sensor device: the platform's motion manager and up to three flick recognisers.
class CVodirMotionSensorDevice
{
  public:
    static constexpr uint32_t kFlagFlickAxis1 = 2;
    static constexpr uint32_t kFlagFlickAxis2 = 4;
    static constexpr uint32_t kFlagFlickAxis3 = 8;

    // `shared` holds the platform object of the devices; the first device makes it.
    CVodirMotionSensorDevice(uint64_t id, uint32_t flags, std::shared_ptr<CVodirNativeSensorManager>* shared);
    virtual ~CVodirMotionSensorDevice();

    uint64_t GetID() const { return mID; }
    CVodirFlickRecogniser* GetFlickRecogniser(KMotionAxis axis) const;
    CVodirNativeSensorManager* GetNative() const { return mNative.get(); }
    bool IsGyroActive() const { return mGyroStarted; }
    bool IsAccelerometerActive() const { return mAccelerometerStarted; }
    bool IsDeviceMotionActive() const { return mDeviceMotionStarted; }

  private:
    void CreateNative(std::shared_ptr<CVodirNativeSensorManager>* shared);
    void DestroyNative();

    uint64_t mID;
    bool mGyroStarted = false;
    bool mAccelerometerStarted = false;
    bool mDeviceMotionStarted = false;
    std::array<std::unique_ptr<CVodirFlickRecogniser>, 3> mRecognisers;
    std::mutex mLock;
    std::shared_ptr<CVodirNativeSensorManager> mNative;
};
