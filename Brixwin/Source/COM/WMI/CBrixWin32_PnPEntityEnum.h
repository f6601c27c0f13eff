#pragma once

#include "COM/WMI/CBrixEnumWbemClassObject.h"
#include "COM/WMI/CBrixInputDevices.h"

#include <NMutex.h>

#include <deque>
#include <memory>

// The plug-and-play devices: one object per listed game controller, each delivered once. Controllers
// connected later come with later calls of Next; one lost before delivery never comes.
class CBrixWin32_PnPEntityEnum : public CBrixEnumWbemClassObject, public IBrixDeviceListener
{
  public:
    // A new enumerator with one reference, listening to the input devices (which report the controllers
    // already connected at once).
    static CBrixWin32_PnPEntityEnum* Create();
    ~CBrixWin32_PnPEntityEnum() override;

    void OnDeviceConnected(const std::shared_ptr<CBrixController>& controller) override;
    void OnDeviceLost(const std::shared_ptr<CBrixController>& controller) override;

  protected:
    IWbemClassObject* GetNext() override;

  private:
    CBrixWin32_PnPEntityEnum() = default;

    NMutex mLock{3000};
    std::deque<std::shared_ptr<CBrixController>> mQueue;
};
