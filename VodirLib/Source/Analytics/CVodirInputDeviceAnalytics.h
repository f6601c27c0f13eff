#pragma once

#include "Input/CVodirInputDeviceManager.h"

#include "NString.h"

#include <memory>
#include <set>

// Reports each kind of game controller once per run, as "Vodir.VodirLib.InputDeviceConnected".
class CVodirInputDeviceAnalytics : public IDeviceListener
{
  public:
    // Makes the one listener and registers it with the input device manager; later calls do nothing.
    static void Init();

    CVodirInputDeviceAnalytics() = default;
    ~CVodirInputDeviceAnalytics() override;

    void OnDeviceConnected(const std::shared_ptr<CVodirController>& controller) override;
    void OnDeviceLost(const std::shared_ptr<CVodirController>& controller) override;

  private:
    std::set<NString> mReported; // touched only on the manager's reporting thread
};
