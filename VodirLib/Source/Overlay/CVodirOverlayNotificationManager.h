#pragma once

#include "Overlay/IVodirOverlayNotifiyer.h"

#include "Sound/CVodirSound.h"


#include <deque>
#include <functional>
#include <mutex>
#include <set>

// Queues the overlay's notifications and hands them to the current presenter, merging repeated stackable
// messages of one sender while they wait. Safe from several threads: a lock guards the queue and is
// released while presenters are called, so they may report endings from inside those calls.
class CVodirOverlayNotificationManager : public IVodirOverlayNotifiyerManager
{
  public:
    static constexpr unsigned int kNoIdentifier = 0xFFFFFFFFu;
    // Notification sounds are at least this far apart, across all managers.
    static constexpr double kSoundInterval = 5.0;

    CVodirOverlayNotificationManager(const NString& stackedTextKey, bool playSound);
    ~CVodirOverlayNotificationManager() override;

    // The identifier, or kNoIdentifier for a stackable notification (merged or not).
    unsigned int PushNotification(const NString& icon, const NString& title, const NString& message,
                                  unsigned long long value, bool stackable);
    void SetCurrentNotifyer(IVodirOverlayNotifiyer* presenter, bool moveShown);
    IVodirOverlayNotifiyer* GetCurrentNotifyer() const;
    void OnNotificationEnded(IVodirOverlayNotifiyer* presenter, unsigned int identifier) override;
    void DisplayNotifications();

    size_t GetQueueSize() const;

    // Test hooks: the clock (seconds of uptime), what plays a sound, and the localised text of a key (looked
    // up with "num_messages" substituted; null restores the defaults).
    static void SetClock(std::function<double()> clock);
    static void SetSoundPlayer(std::function<void(VodirSoundID)> player);
    static void SetStringLookup(std::function<NString(const NString& key)> lookup);
    static void ResetSoundTime();

  private:
    struct ManagedNotification
    {
        VodirOverlayNotification notification;
        std::set<const IVodirOverlayNotifiyer*> presenters;
        bool offering = false; // being offered with the lock released
        bool endedWhileOffered = false; // the presenter ended it before its offer returned
    };

    ManagedNotification* Find(uint32_t identifier);
    // After an offer returned: record or drop the presenter and forget an entry nobody shows any more.
    void FinishOffer(uint32_t identifier, IVodirOverlayNotifiyer* presenter, bool accepted);
    // Offers waiting entries to the current presenter, calling it with the lock released.
    void DisplayLocked(std::unique_lock<std::mutex>& hold);

    mutable std::mutex mLock;
    uint32_t mNextIdentifier = 0;
    std::deque<ManagedNotification> mQueue;
    IVodirOverlayNotifiyer* mCurrent = nullptr;
    NString mStackedTextKey;
    bool mPlaySound;
};
