#pragma once

#include "Input/CVodirInputDeviceManager.h"

#include <memory>

// Tells every window with WM_DEVICECHANGE when a game controller is connected or lost: a listener of the
// framework's input-device manager from the library's start-up to its shut-down.
class CWDeviceNotifier : public IDeviceListener
{
  public:
    static void Initialise();
    static void Shutdown();
    static CWDeviceNotifier* Get();

    CWDeviceNotifier();
    ~CWDeviceNotifier() override;
    void OnDeviceConnected(const std::shared_ptr<CVodirController>& controller) override;
    void OnDeviceLost(const std::shared_ptr<CVodirController>& controller) override;

  private:
    static void Post(unsigned event);
};
