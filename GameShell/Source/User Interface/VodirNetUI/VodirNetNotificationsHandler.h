#pragma once

#include "Overlay/IVodirOverlayNotifiyer.h"
#include "WebView/JSPropertyHandler.h"

#include <deque>
#include <mutex>

// Shows the overlay's notifications inside the page, at most three at a time: the page hears
// "PushNotification", reads the waiting ones and reports each one it finished with "NotificationFinished".
class VodirNetNotificationsHandler : public JSInterface::PropertyHandler, public IVodirOverlayNotifiyer
{
  public:
    static constexpr int kMaxShown = 3;

    VodirNetNotificationsHandler() = default;
    ~VodirNetNotificationsHandler() override = default;

    void Register(JSInterface::PropertyManager* manager) override;
    void LoadSettings() override {}
    void SaveSettings() override {}
    NArray GetValue(NString name) override;
    void SetValue(NString name, NArray value) override;

    bool ShowNotification(const VodirOverlayNotification& notification) override;
    void RemoveNotification(unsigned int identifier) override;
    void SetNotificationManager(IVodirOverlayNotifiyerManager* manager) override;

  private:
    std::mutex mLock;
    int mShownCount = 0;
    std::deque<VodirOverlayNotification> mShown;
    std::deque<VodirOverlayNotification> mPending;
    IVodirOverlayNotifiyerManager* mNotificationManager = nullptr;
};
