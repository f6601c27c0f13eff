/*
 * Queues overlay notifications for the page and hands them over in batches of at most kMaxShown.
 * ShowNotification adds to mPending and pushes the property. The page's read moves entries into
 * mShown, and each finish report pops the oldest shown entry and tells the notification manager.
 * mShownCount counts the entries handed to the page and blocks new offers. The overlay is attached
 * when a batch is read and detached when the count returns to zero.
 */
#include "User Interface/VodirNetUI/VodirNetNotificationsHandler.h"

#include "User Interface/VodirNetUI/VodirNetUIProperties.h"

#include "WebView/JSPropertyManager.h"

void VodirNetNotificationsHandler::Register(JSInterface::PropertyManager* manager)
{
    PropertyHandler::Register(manager);
    manager->GetRegistry().RegisterHandlerForProperty(kPropertyPushNotification,
                                                      JSInterface::kNotificationsArrayPropertyType, this);
    manager->GetRegistry().RegisterHandlerForProperty(kPropertyNotificationFinished,
                                                      JSInterface::kEventPropertyType, this);
}

bool VodirNetNotificationsHandler::ShowNotification(const VodirOverlayNotification& notification)
{
    {
        std::lock_guard hold(mLock);
        // An offer is refused while anything is on screen or while three entries are waiting; for
        // example, a fourth offer made before the page reads returns false.
        if (mShownCount != 0 || mPending.size() >= size_t(kMaxShown))
            return false;
        mPending.push_back(notification);
    }
    if (mManager != nullptr)
        mManager->PushPropertyToJS(kPropertyPushNotification);
    return true;
}

void VodirNetNotificationsHandler::RemoveNotification(unsigned int identifier)
{
    std::lock_guard hold(mLock);
    // Only the first match is erased, and mShownCount is left unchanged, so its slot frees only
    // when the page reports a finish.
    for (auto it = mShown.begin(); it != mShown.end(); ++it)
    {
        if (it->identifier == identifier)
        {
            mShown.erase(it);
            return;
        }
    }
}

void VodirNetNotificationsHandler::SetNotificationManager(IVodirOverlayNotifiyerManager* manager)
{
    std::lock_guard hold(mLock);
    mNotificationManager = manager;
}

NArray VodirNetNotificationsHandler::GetValue(NString name)
{
    if (name != kPropertyPushNotification)
        return NArray();
    bool attach = false;
    NArray entries;
    {
        std::lock_guard hold(mLock);
        // The overlay is attached whenever entries were waiting, even if fewer than all of them
        // fit into this batch.
        attach = !mPending.empty();
        while (mShownCount < kMaxShown && !mPending.empty())
        {
            const VodirOverlayNotification notification = mPending.front();
            mPending.pop_front();
            mShown.push_back(notification);
            mShownCount++;
            // Each page entry holds icon, title, message and value, in that order.
            entries.AppendValue(NArray{notification.icon, notification.title, notification.message,
                                       int64_t(notification.value)});
        }
    }
    if (attach)
        VodirNetUI::AttachOverlay(true);
    return NArray{entries};
}

void VodirNetNotificationsHandler::SetValue(NString name, NArray)
{
    if (name != kPropertyNotificationFinished)
        return;
    IVodirOverlayNotifiyerManager* manager = nullptr;
    bool ended = false;
    unsigned int identifier = 0;
    bool detach = false;
    {
        std::lock_guard hold(mLock);
        // A finish the page reports without a shown notification is not counted below zero.
        if (mShownCount > 0)
            mShownCount--;
        if (!mShown.empty())
        {
            // Finish reports are matched first in, first out, against the oldest shown
            // notification.
            identifier = mShown.front().identifier;
            mShown.pop_front();
            ended = true;
            manager = mNotificationManager;
        }
        // Detach follows only once every handed-over notification has been reported finished.
        detach = mShownCount == 0;
    }
    // The queue may offer the next notifications from inside this call.
    if (ended && manager != nullptr)
        manager->OnNotificationEnded(this, identifier);
    if (detach)
        VodirNetUI::DetachOverlay(true);
}
