#pragma once

#include "Input/CVodirController.h"

#include <memory>

class CVodirInputDeviceManager;
class GController;
class GExtendedGamepad;


// Wraps one pad with the extended gamepad profile; turns its changes into Controller events for the game
// window and keeps the XInput-style state. A pad without that profile stays a disconnected entry.
class CiOSController : public CVodirController
{
  public:
    static constexpr int32_t kPauseIdle = 5;

    CiOSController(uint32_t slot, GController* controller, CVodirInputDeviceManager* manager);
    ~CiOSController() override;

    bool GetCapabilities(CVodirControllerState& caps) override;
    // False when disconnected; otherwise copies the state and advances the pause countdown.
    bool GetCurrentState(CVodirControllerState& state) override;
    virtual void PauseButtonCallback(GController* controller);
    void DataCallback(GExtendedGamepad* gamepad, int element);

    GController* GetNativeController() const { return mController.get(); }

  private:
    std::shared_ptr<GController> mController; // kept alive while wrapped
    CVodirInputDeviceManager* mManager = nullptr;
    int32_t mPauseCountdown = kPauseIdle;
    CVodirControllerState mState;
};
