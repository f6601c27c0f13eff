/*
 * Tests a queue that holds notifications until a presenter accepts them, merges stackable repeats,
 * limits how often sounds play and hands shown notifications over when the presenter changes. The
 * fixture points the manager's static clock, sound player and string lookup at its own members, so
 * a test moves time by changing now and reads played sounds from sounds. Presenter objects accept
 * up to a capacity, record removals and report ends back through the manager pointer the manager
 * gives them.
 */
#include "Overlay/CVodirOverlayNotificationManager.h"

#include "Strings/CVodirStrings.h"

#include <gtest/gtest.h>

#include <atomic>
#include <thread>

namespace OverlayNotificationTests
{
struct Presenter : IVodirOverlayNotifiyer
{
    // Capacity caps how many notifications are held at once; ShowNotification refuses beyond it,
    // which leaves the rest waiting in the manager's queue.
    explicit Presenter(size_t capacity = 100) : capacity(capacity) {}
    bool ShowNotification(const VodirOverlayNotification& notification) override
    {
        if (shown.size() >= capacity)
            return false;
        shown.push_back(notification);
        return true;
    }
    void RemoveNotification(unsigned int identifier) override
    {
        removed.push_back(identifier);
        std::erase_if(shown, [&](const VodirOverlayNotification& n) { return n.identifier == identifier; });
    }
    void SetNotificationManager(IVodirOverlayNotifiyerManager* m) override { manager = m; }
    // Finishes a notification from the presenter's side: it is dropped locally first, then the
    // manager is told, which may offer the next waiting one straight back into shown.
    void End(unsigned int identifier)
    {
        std::erase_if(shown, [&](const VodirOverlayNotification& n) { return n.identifier == identifier; });
        manager->OnNotificationEnded(this, identifier);
    }
    size_t capacity;
    std::vector<VodirOverlayNotification> shown;
    std::vector<unsigned int> removed;
    // Set by the manager through SetNotificationManager; End dereferences it, so End only works
    // once this presenter has been made current.
    IVodirOverlayNotifiyerManager* manager = nullptr;
};

class OverlayNotifications : public ::testing::Test
{
  protected:
    void SetUp() override
    {
        // The sound time is reset on both sides so a sound played in another test cannot silence
        // the first sound here.
        CVodirOverlayNotificationManager::ResetSoundTime();
        // These lambdas capture this, so TearDown must clear them before the fixture is destroyed.
        CVodirOverlayNotificationManager::SetClock([this] { return now; });
        CVodirOverlayNotificationManager::SetSoundPlayer([this](VodirSoundID id) { sounds.push_back(id); });
        // Only the manager's key resolves, to text with a num_messages placeholder; the first test
        // expects it filled with the merged count, giving "3 new".
        CVodirOverlayNotificationManager::SetStringLookup(
            [](const NString& key)
            { return key == "VodirNetUI.MessagesReceived" ? CVodirStrings::Get().GetSubstitutedString("#{num_messages} new") : NString(); });
    }
    void TearDown() override
    {
        CVodirOverlayNotificationManager::SetClock(nullptr);
        CVodirOverlayNotificationManager::SetSoundPlayer(nullptr);
        CVodirOverlayNotificationManager::SetStringLookup(nullptr);
        CVodirOverlayNotificationManager::ResetSoundTime();
    }
    double now = 1000.0;
    std::vector<VodirSoundID> sounds;
    // Built with the same key the lookup resolves, so merged notifications get the substituted
    // text.
    CVodirOverlayNotificationManager manager{"VodirNetUI.MessagesReceived", true};
};
} // namespace OverlayNotificationTests

using OverlayNotificationTests::OverlayNotifications;
using OverlayNotificationTests::Presenter;

TEST_F(OverlayNotifications, StackableMessagesMergeWhileWaiting)
{
    // With no presenter the stackable push is only queued, and the expected return is 0xFFFFFFFF
    // rather than an identifier.
    EXPECT_EQ(manager.PushNotification("a.png", "Ann", "hi", 1, true), 0xFFFFFFFFu);
    now += 1.0;
    manager.PushNotification("a.png", "Ann", "there", 1, true);
    manager.PushNotification("a.png", "Ann", "again", 1, true);
    EXPECT_EQ(manager.GetQueueSize(), 1u);
    // The push at 1000 plays a sound; the pushes at 1001 fall within 5 s of it and stay silent.
    EXPECT_EQ(sounds, (std::vector<VodirSoundID>{VodirSoundID(3)})); // two pushes within 5 s: one sound

    Presenter toasts;
    manager.SetCurrentNotifyer(&toasts, false);
    ASSERT_EQ(toasts.shown.size(), 1u);
    EXPECT_EQ(toasts.shown[0].count, 3);
    EXPECT_EQ(toasts.shown[0].message, NString("3 new"));

    // Once shown it absorbs nothing: a repeat starts anew.
    manager.PushNotification("a.png", "Ann", "later", 1, true);
    ASSERT_EQ(toasts.shown.size(), 2u);
    EXPECT_EQ(toasts.shown[1].count, 1);
    EXPECT_EQ(toasts.shown[1].message, NString("later"));
    now += 6.0;
    // Two identifiers went to the shown ones, so Bob's gets 2; at 1007 it is 7 s after the only
    // sound at 1000, so a second sound plays.
    EXPECT_EQ(manager.PushNotification("", "Bob", "x", 0, false), 2u);
    EXPECT_EQ(sounds.size(), 2u);
}

TEST_F(OverlayNotifications, APresenterWithRoomForThreeGetsTheOldestThenTheNext)
{
    Presenter toasts(3);
    // Identifiers are handed out in push order, 0 to 3, while no presenter is set.
    for (int i = 0; i < 4; i++)
        EXPECT_EQ(manager.PushNotification("", NString(std::to_string(i)), "m", 0, false), unsigned(i));
    manager.SetCurrentNotifyer(&toasts, false);
    ASSERT_EQ(toasts.shown.size(), 3u);
    EXPECT_EQ(toasts.shown[2].identifier, 2u);
    // Ending 0 frees a slot: the manager offers the oldest waiting one, 3, and its queue drops to
    // the three still shown.
    toasts.End(0);
    ASSERT_EQ(toasts.shown.size(), 3u);
    EXPECT_EQ(toasts.shown[2].identifier, 3u);
    EXPECT_EQ(manager.GetQueueSize(), 3u);
    toasts.End(77); // unknown: nothing changes
    EXPECT_EQ(manager.GetQueueSize(), 3u);
}

TEST_F(OverlayNotifications, MovingToANewPresenterTakesTheShownOnes)
{
    Presenter toasts(2), page;
    manager.SetCurrentNotifyer(&toasts, false);
    for (int i = 0; i < 3; i++)
        manager.PushNotification("", NString(std::to_string(i)), "m", 0, false);
    // The old presenter, which had room only for 0 and 1, gets a remove for each; the new one
    // receives all three in push order, including 2, which had been waiting.
    manager.SetCurrentNotifyer(&page, true);
    EXPECT_EQ(toasts.removed, (std::vector<unsigned int>{0, 1}));
    ASSERT_EQ(page.shown.size(), 3u);
    EXPECT_EQ(page.shown[0].identifier, 0u);
    EXPECT_EQ(page.shown[2].identifier, 2u);
    EXPECT_EQ(manager.GetCurrentNotifyer(), &page);
}

TEST_F(OverlayNotifications, PushingAndEndingOnTwoThreadsKeepsTheQueueSound)
{
    // The presenter ends each notification from another thread as soon as it is shown.
    struct Echo : IVodirOverlayNotifiyer
    {
        bool ShowNotification(const VodirOverlayNotification& n) override
        {
            // The join makes OnNotificationEnded run on another thread and finish before
            // ShowNotification returns, so each end arrives while the manager is still inside its
            // offer; a manager that held a lock across the offer and took it again on end would
            // never get past this join.
            std::thread([this, id = n.identifier] { manager->OnNotificationEnded(this, id); }).join();
            shown++;
            return true;
        }
        void RemoveNotification(unsigned int) override {}
        void SetNotificationManager(IVodirOverlayNotifiyerManager* m) override { manager = m; }
        IVodirOverlayNotifiyerManager* manager = nullptr;
        std::atomic<int> shown{0};
    } echo;
    manager.SetCurrentNotifyer(&echo, false);
    std::thread other(
        [&]
        {
            for (int i = 0; i < 50; i++)
                manager.PushNotification("", "T", "m", 0, false);
        });
    // Both threads push at once, 100 in total, each ended as soon as it is shown.
    for (int i = 0; i < 50; i++)
        manager.PushNotification("", "U", "m", 0, false);
    other.join();
    EXPECT_EQ(echo.shown.load(), 100);
    EXPECT_EQ(manager.GetQueueSize(), 0u); // every one was ended, even while its offer was running
}
