#pragma once

#include <memory>

class CVodirController; // the framework's game controller

// Tells every window with WM_DEVICECHANGE when a game controller is connected or lost. The framework's
// input-device manager reports to it once that manager exists; until then its callers are the tests.
class CWDeviceNotifier
{
  public:
    static void Initialise();
    static void Shutdown();
    static CWDeviceNotifier* Get();

    virtual ~CWDeviceNotifier() = default;
    virtual void OnDeviceConnected(const std::shared_ptr<CVodirController>& controller);
    virtual void OnDeviceLost(const std::shared_ptr<CVodirController>& controller);

  private:
    static void Post(unsigned event);
};
