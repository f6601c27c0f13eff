/*
 * Drives the notification overlay through a toast's life with an injected clock, so each Present
 * sees exactly the time a test assigned. The fixture gives a test device a 1000 x 500 frame buffer
 * and a scale of 1, and adds a manager that records each identifier whose toast ends. Tests read
 * each toast's state and position back by index and check the schedule, the slide easing, stacking
 * and how many toasts may be shown at once.
 */
#include "Core/Vodir3DNotificationOverlay.h"
#include "Core/Vodir3DToolClock.h"
#include "Vodir3DTestDevice.h"

#include <gtest/gtest.h>

#include <cmath>
#include <vector>

namespace NotificationOverlayTests
{
class RecordingManager : public IVodirOverlayNotifiyerManager
{
  public:
    // Identifiers are kept in call order, so tests can compare against an exact sequence.
    void OnNotificationEnded(IVodirOverlayNotifiyer*, unsigned int identifier) override
    {
        ended.push_back(identifier);
    }
    std::vector<unsigned> ended;
};

class NotificationOverlay : public ::testing::Test
{
  protected:
    void SetUp() override
    {
        // The lambda reads now on every call, so PresentAt only has to assign it; TearDown passes
        // an empty function to undo this.
        Vodir3DToolClock::SetForTesting([this] { return now; });
        device.SetFrameBufferSize(NSizeT<float>(1000, 500));
        overlay.SetPhysicalScale(1.0f);
        overlay.SetNotificationManager(&manager);
    }
    void TearDown() override { Vodir3DToolClock::SetForTesting({}); }

    static VodirOverlayNotification Note(uint32_t id)
    {
        VodirOverlayNotification note;
        note.identifier = id;
        return note;
    }
    uint32_t State(size_t index)
    {
        // 99 stays in place if GetNotification leaves state unwritten.
        uint32_t state = 99;
        double time = 0;
        NPointT<float> position;
        overlay.GetNotification(index, state, time, position);
        return state;
    }
    NPointT<float> Position(size_t index)
    {
        uint32_t state = 0;
        double time = 0;
        NPointT<float> position;
        overlay.GetNotification(index, state, time, position);
        return position;
    }
    void PresentAt(double time)
    {
        now = time;
        overlay.Present();
    }

    double now = 100.0;
    Vodir3DTestDevice::TestDevice device;
    RecordingManager manager;
    // Declared after device and manager, so both exist when the overlay is built from device, and
    // the overlay is destroyed before them.
    Vodir3DNotificationOverlay overlay{device};
};

TEST_F(NotificationOverlay, BezierEasesFromZeroToOne)
{
    // The expected values match a cubic Bezier with control values 0, 0.5, 1, 1: at t = 0.5 that
    // is 3·0.25·0.5·0.5 + 3·0.5·0.25·1 + 0.125 = 0.6875.
    const std::pair<float, float> cases[] = {
        {0.0f, 0.0f}, {0.5f, 0.6875f}, {1.0f, 1.0f}, {0.25f, 0.3671875f}};
    for (const auto& [t, expected] : cases)
        EXPECT_FLOAT_EQ(Vodir3DNotificationOverlay::bezierAnimate(t), expected) << t;
}

TEST_F(NotificationOverlay, AToastSlidesInStaysAndEndsOnSchedule)
{
    ASSERT_TRUE(overlay.ShowNotification(Note(7)));
    EXPECT_EQ(device.GetOverlay(1), &overlay);
    // The toast was shown at the fixture's start time of 100, so it waits half a second before
    // sliding in.
    PresentAt(100.4);
    EXPECT_EQ(State(0), Vodir3DNotification::kWaiting);
    PresentAt(100.5); // slides in from here
    EXPECT_EQ(State(0), Vodir3DNotification::kSlidingIn);
    EXPECT_FLOAT_EQ(Position(0).x, 1000.0f);
    PresentAt(100.75); // p = 0.5: slide 0.6875 of 292
    // 1000 − 292 × 0.6875 = 799.25, truncated to 799; 292 is the full slide, 1000 − 708.
    EXPECT_FLOAT_EQ(Position(0).x, std::trunc(1000.0f - 292.0f * 0.6875f));
    PresentAt(101.0);
    EXPECT_EQ(State(0), Vodir3DNotification::kShown);
    EXPECT_FLOAT_EQ(Position(0).x, 708.0f);
    PresentAt(110.99);
    EXPECT_EQ(State(0), Vodir3DNotification::kShown);
    // Ten seconds after the slide-in ended at 101 the slide-out starts, and it takes another half
    // second.
    PresentAt(111.0);
    EXPECT_EQ(State(0), Vodir3DNotification::kSlidingOut);
    PresentAt(111.49);
    EXPECT_TRUE(manager.ended.empty());
    PresentAt(111.5); // erased, the manager told, and detached in the same Present
    EXPECT_EQ(manager.ended, std::vector<unsigned>{7});
    EXPECT_EQ(overlay.GetCount(), 0u);
    EXPECT_EQ(device.GetOverlay(1), nullptr);
    EXPECT_EQ(device.GetOverlayCount(), 0u);
}

TEST_F(NotificationOverlay, ToastsStackUpwardsAndRefuseWhileOneIsMoving)
{
    ASSERT_TRUE(overlay.ShowNotification(Note(1)));
    EXPECT_TRUE(overlay.ShowNotification(Note(2))); // the first is still waiting
    PresentAt(101.0);
    PresentAt(101.5);
    EXPECT_EQ(State(0), Vodir3DNotification::kShown);
    EXPECT_EQ(State(1), Vodir3DNotification::kShown);
    // Slots are 116 apart: the newest sits at 500 − 116 = 384 and the older one 116 above it.
    EXPECT_EQ(Position(0), NPointT<float>(708, 268)); // the oldest sits highest
    EXPECT_EQ(Position(1), NPointT<float>(708, 384));
    EXPECT_FALSE(overlay.ShowNotification(Note(3))); // the others are on screen

    // After this removal the toast at index 0 ends up in the bottom slot at y 384.
    overlay.RemoveNotification(1);
    PresentAt(102.0);
    EXPECT_EQ(Position(0), NPointT<float>(708, 384)); // moved down
    EXPECT_TRUE(manager.ended.empty());               // removal tells nobody
}

TEST_F(NotificationOverlay, AFourthIsRefused)
{
    // Three waiting toasts are all accepted; the fourth is refused by count alone, before any
    // Present.
    for (uint32_t id = 1; id <= 3; ++id)
        ASSERT_TRUE(overlay.ShowNotification(Note(id)));
    EXPECT_FALSE(overlay.ShowNotification(Note(4)));
    EXPECT_EQ(overlay.GetCount(), 3u);
}
} // namespace NotificationOverlayTests
