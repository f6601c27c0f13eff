#pragma once

#include "NString.h"

#include <cstdint>

// One short notification of the online services.
struct VodirOverlayNotification
{
    uint32_t identifier = 0;
    NString icon;
    NString title; // stacking compares it
    NString message;
    uint64_t value = 0;
    int32_t count = 0; // 0: ordinary; stackable: messages merged into it
};

class IVodirOverlayNotifiyer;

class IVodirOverlayNotifiyerManager
{
  public:
    virtual ~IVodirOverlayNotifiyerManager() = default;
    virtual void OnNotificationEnded(IVodirOverlayNotifiyer* presenter, unsigned int identifier) = 0;
};

// Shows notifications: the 3D toasts, or the overlay page's list.
class IVodirOverlayNotifiyer
{
  public:
    virtual ~IVodirOverlayNotifiyer() = default;
    // False: cannot take more now.
    virtual bool ShowNotification(const VodirOverlayNotification& notification) = 0;
    virtual void RemoveNotification(unsigned int identifier) = 0;
    virtual void SetNotificationManager(IVodirOverlayNotifiyerManager* manager) = 0;
};
