/*
 * Queues overlay notifications and offers them one at a time to the current presenter.
 * PushNotification either merges a stackable message into waiting entries or queues it, possibly
 * playing a sound rate-limited through state shared by every manager. DisplayLocked then offers
 * entries with the lock released, and FinishOffer records the outcome. Presenters report endings
 * through OnNotificationEnded, and the offering and endedWhileOffered flags resolve an ending that
 * races an offer. SetCurrentNotifyer swaps presenters and can move shown entries to the new one.
 */
#include "Overlay/CVodirOverlayNotificationManager.h"

#include "Strings/CVodirStrings.h"

#include "NTimeUtilities.h"

#include <string>

namespace
{
// A single lock guards the hooks and gLastSoundTime for every manager; each function copies a hook
// under it and calls the hook only after releasing it.
std::mutex gHooksLock;
std::function<double()> gOverlayClock;
std::function<void(VodirSoundID)> gSoundPlayer;
std::function<NString(const NString&)> gStringLookup;
double gLastSoundTime = 0.0;

// Notification sound; silent on this platform.
constexpr VodirSoundID kNotificationSound = VodirSoundID(3);

double Now()
{
    std::function<double()> clock;
    {
        std::lock_guard<std::mutex> hold(gHooksLock);
        clock = gOverlayClock;
    }
    return clock ? clock() : NTimeUtilities::GetUpTime();
}

NString StackedText(const NString& key, int32_t count)
{
    std::function<NString(const NString&)> lookup;
    {
        std::lock_guard<std::mutex> hold(gHooksLock);
        lookup = gStringLookup;
    }
    // The substitution stays in scope through the lookup below, whether that lookup goes through
    // the hook or CVodirStrings.
    CVodirStrings::StSubstitution substitution("num_messages", NString(std::to_string(count)));
    return lookup ? lookup(key) : CVodirStrings::Get().GetString(key);
}
} // namespace

void CVodirOverlayNotificationManager::SetClock(std::function<double()> clock)
{
    std::lock_guard<std::mutex> hold(gHooksLock);
    gOverlayClock = std::move(clock);
}

void CVodirOverlayNotificationManager::SetSoundPlayer(std::function<void(VodirSoundID)> player)
{
    std::lock_guard<std::mutex> hold(gHooksLock);
    gSoundPlayer = std::move(player);
}

void CVodirOverlayNotificationManager::SetStringLookup(std::function<NString(const NString&)> lookup)
{
    std::lock_guard<std::mutex> hold(gHooksLock);
    gStringLookup = std::move(lookup);
}

void CVodirOverlayNotificationManager::ResetSoundTime()
{
    std::lock_guard<std::mutex> hold(gHooksLock);
    gLastSoundTime = 0.0;
}

CVodirOverlayNotificationManager::CVodirOverlayNotificationManager(const NString& stackedTextKey, bool playSound)
    : mStackedTextKey(stackedTextKey), mPlaySound(playSound)
{
}

CVodirOverlayNotificationManager::~CVodirOverlayNotificationManager() = default;

// The pointer is into mQueue; callers look the entry up again after each unlock rather than
// keeping a pointer across it.
CVodirOverlayNotificationManager::ManagedNotification* CVodirOverlayNotificationManager::Find(uint32_t identifier)
{
    for (ManagedNotification& entry : mQueue)
    {
        if (entry.notification.identifier == identifier)
            return &entry;
    }
    return nullptr;
}

void CVodirOverlayNotificationManager::FinishOffer(uint32_t identifier, IVodirOverlayNotifiyer* presenter,
                                                   bool accepted)
{
    // Accepted and not ended records the presenter; accepted but ended during the offer records
    // nothing and drops the entry once no presenter shows it; declined leaves the entry queued for
    // a later offer.
    for (auto entry = mQueue.begin(); entry != mQueue.end(); ++entry)
    {
        if (entry->notification.identifier != identifier)
            continue;
        entry->offering = false;
        if (accepted && !entry->endedWhileOffered)
            entry->presenters.insert(presenter);
        const bool ended = accepted && entry->endedWhileOffered;
        entry->endedWhileOffered = false;
        if (ended && entry->presenters.empty())
            mQueue.erase(entry);
        return;
    }
}

unsigned int CVodirOverlayNotificationManager::PushNotification(const NString& icon, const NString& title,
                                                                const NString& message, unsigned long long value,
                                                                bool stackable)
{
    std::unique_lock<std::mutex> hold(mLock);
    // Merges into every waiting entry with the same title that is stackable (count above 0), shown
    // by no presenter and not being offered. Each such entry's count rises by one, nothing is
    // queued and no sound plays.
    if (stackable)
    {
        bool merged = false;
        for (ManagedNotification& entry : mQueue)
        {
            if (entry.presenters.empty() && !entry.offering && entry.notification.title == title &&
                entry.notification.count != 0)
            {
                entry.notification.count++;
                merged = true;
            }
        }
        if (merged)
            return kNoIdentifier;
    }

    if (mPlaySound)
    {
        const double now = Now();
        std::function<void(VodirSoundID)> player;
        bool play = false;
        {
            std::lock_guard<std::mutex> hooks(gHooksLock);
            // The interval runs from the last sound of any manager: after a sound at 8.0, a push
            // at 12.0 stays silent, and one at 13.5 plays and becomes the new mark.
            if (now - gLastSoundTime > kSoundInterval)
            {
                gLastSoundTime = now;
                play = true;
                player = gSoundPlayer;
            }
        }
        if (play)
        {
            if (player)
                player(kNotificationSound);
            else
                CVodirSound().Play(kNotificationSound);
        }
    }

    // Every queued notification takes the next identifier, stackable ones included, but only
    // non-stackable identifiers are returned to the caller.
    const uint32_t identifier = mNextIdentifier++;
    mQueue.push_back(ManagedNotification{
        VodirOverlayNotification{identifier, icon, title, message, value, stackable ? 1 : 0}, {}, false, false});
    DisplayLocked(hold);
    return stackable ? kNoIdentifier : identifier;
}

void CVodirOverlayNotificationManager::DisplayNotifications()
{
    std::unique_lock<std::mutex> hold(mLock);
    DisplayLocked(hold);
}

void CVodirOverlayNotificationManager::DisplayLocked(std::unique_lock<std::mutex>& hold)
{
    // mCurrent is read again on each pass. Each pass offers the first entry that no presenter
    // shows and that is not mid-offer, and the loop stops when none waits or the presenter
    // declines.
    while (IVodirOverlayNotifiyer* presenter = mCurrent)
    {
        ManagedNotification* next = nullptr;
        for (ManagedNotification& entry : mQueue)
        {
            if (entry.presenters.empty() && !entry.offering)
            {
                next = &entry;
                break;
            }
        }
        if (next == nullptr)
            return;
        // A stacked entry (count 2 or more) has its message replaced by the localised stack text
        // before the offer; with count 3 the text is looked up with num_messages set to 3. Marking
        // it offering keeps merges and other passes off it while the lock is released.
        if (next->notification.count >= 2)
        {
            const int32_t count = next->notification.count;
            const uint32_t identifier = next->notification.identifier;
            next->offering = true;
            hold.unlock();
            const NString text = StackedText(mStackedTextKey, count);
            hold.lock();
            next = Find(identifier);
            if (next != nullptr)
                next->notification.message = text;
            if (next == nullptr)
                continue;
        }
        next->offering = true;
        const VodirOverlayNotification offered = next->notification;
        hold.unlock();
        // The presenter is called without the lock, so it can push or report endings from inside;
        // it gets a copy because the queue may change meanwhile.
        const bool accepted = presenter->ShowNotification(offered);
        hold.lock();
        FinishOffer(offered.identifier, presenter, accepted);
        // After a decline, that entry and the ones behind it wait until a later call reaches
        // DisplayLocked.
        if (!accepted)
            return;
    }
}

void CVodirOverlayNotificationManager::SetCurrentNotifyer(IVodirOverlayNotifiyer* presenter, bool moveShown)
{
    std::unique_lock<std::mutex> hold(mLock);
    // The presenter is switched first, and SetNotificationManager runs unlocked so the presenter
    // can call back into the manager.
    IVodirOverlayNotifiyer* previous = mCurrent;
    mCurrent = presenter;
    hold.unlock();
    if (presenter != nullptr)
        presenter->SetNotificationManager(this);
    hold.lock();

    // Each entry the old presenter shows is taken from it and offered to the new one; an entry the
    // new presenter declines is left with no presenter and waits in the queue, and moving stops
    // there.
    if (moveShown && previous != nullptr && presenter != nullptr && previous != presenter)
    {
        // Identifiers first: the queue may change while the presenters are called.
        std::vector<uint32_t> shown;
        for (const ManagedNotification& entry : mQueue)
        {
            if (entry.presenters.count(previous) != 0)
                shown.push_back(entry.notification.identifier);
        }
        for (uint32_t identifier : shown)
        {
            ManagedNotification* entry = Find(identifier);
            // While the lock was released an entry may have ended or been moved, so it is skipped
            // when the old presenter no longer shows it.
            if (entry == nullptr || entry->presenters.count(previous) == 0)
                continue;
            entry->presenters.erase(previous);
            entry->offering = true;
            const VodirOverlayNotification offered = entry->notification;
            hold.unlock();
            previous->RemoveNotification(identifier);
            const bool accepted = presenter->ShowNotification(offered);
            hold.lock();
            FinishOffer(identifier, presenter, accepted);
            if (!accepted)
                break;
        }
    }
    DisplayLocked(hold);
}

IVodirOverlayNotifiyer* CVodirOverlayNotificationManager::GetCurrentNotifyer() const
{
    std::lock_guard<std::mutex> hold(mLock);
    return mCurrent;
}

void CVodirOverlayNotificationManager::OnNotificationEnded(IVodirOverlayNotifiyer* presenter, unsigned int identifier)
{
    std::unique_lock<std::mutex> hold(mLock);
    for (auto entry = mQueue.begin(); entry != mQueue.end(); ++entry)
    {
        if (entry->notification.identifier != identifier)
            continue;
        // An ending from a presenter not yet recorded on an entry that is being offered is
        // deferred to FinishOffer. Otherwise the presenter is dropped, and the entry leaves the
        // queue once nobody shows it and no offer is running. An unknown identifier changes
        // nothing.
        if (entry->offering && entry->presenters.count(presenter) == 0)
            entry->endedWhileOffered = true;
        else if (entry->presenters.erase(presenter) != 0 && entry->presenters.empty() && !entry->offering)
            mQueue.erase(entry);
        break;
    }
    // Only the current presenter's ending triggers another display pass; an ending from any other
    // presenter offers nothing.
    if (presenter != nullptr && presenter == mCurrent)
        DisplayLocked(hold);
}

size_t CVodirOverlayNotificationManager::GetQueueSize() const
{
    std::lock_guard<std::mutex> hold(mLock);
    return mQueue.size();
}
