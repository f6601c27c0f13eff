#pragma once

// Headless stand-in for the motion kit: no sensor is ever available, so updates never start.
class CMMotionManager
{
  public:
    bool IsAccelerometerAvailable() const { return false; }
    bool IsGyroAvailable() const { return false; }
    bool IsDeviceMotionAvailable() const { return false; }
    bool IsDeviceMotionActive() const { return mActive; }
    void SetDeviceMotionUpdateInterval(double seconds) { mInterval = seconds; }
    double GetDeviceMotionUpdateInterval() const { return mInterval; }
    // Starting without a sensor does nothing.
    void StartDeviceMotionUpdates() {}
    void StopDeviceMotionUpdates() { mActive = false; }

  private:
    bool mActive = false;
    double mInterval = 0.01;
};
