/*
 * Tests an overlay that toggles on a debounced controller event or a four-finger double tap, takes
 * some input while visible and attaches itself to a window's 3D device. The fixture registers a
 * device for a window pointer through DeviceScope, gives the overlay a UI manager that logs show,
 * hide and notification calls, listens for its broadcasts and drives its clock and event times
 * from now. Tests then compare the UI log, the broadcasts and the device's attach and detach
 * calls.
 */
#include "Overlay/CVodirOverlay.h"
#include "Overlay/CVodirOverlayTouchGestureDetector.h"
#include "WebView/CVodirWebView.h"

#include "Events/CVodirEvent.h"
#include "Tests/OverlayTestSupport.h"

#include "NListener.h"
#include "NRunLoop.h"

#include <gtest/gtest.h>

namespace OverlayTests
{
// Logs show, hide and notification titles into a vector the fixture owns; the other calls answer
// fixed values, so the overlay is always allowed to show.
struct UIManager : IVodirOverlayUIManager
{
    explicit UIManager(std::vector<NString>& log) : log(log) {}
    void ShowOverlay(VodirOverlayUITabID_t) override { log.push_back("show"); }
    void HideOverlay() override { log.push_back("hide"); }
    bool ActivateGameOverlay(VodirOverlayUIActions_t, unsigned int) override { return true; }
    void ShowItemDetails(unsigned long long) override {}
    bool OpenURL(const NString&, const NString&) override { return false; }
    void NewNotification(const NString&, const NString& title, const NString&, unsigned long long, bool) override
    {
        log.push_back("note " + title);
    }
    bool CanShowOverlay() override { return true; }
    bool CanShowNotifications() override { return true; }
    CVodirWebView* GetWebView() override { return &view; }
    std::vector<NString>& log;
    CVodirWebView view{nullptr, false, true, false, nullptr};
};

struct Messages : NListener
{
    // Records only the message codes, in order of arrival.
    void DoMessage(NBroadcastMsg message, const void*) override { received.push_back(message); }
    std::vector<NBroadcastMsg> received;
};

class Overlay : public ::testing::Test
{
  protected:
    void SetUp() override
    {
        // The clock and each sent event's time both read now, so a test controls timing by
        // advancing it between sends.
        overlay.SetClock([this] { return now; });
        overlay.AddListener(&messages);
        // Initialise finds the device through the lookup DeviceScope installed; ASSERT ends the
        // test if it does not.
        ASSERT_TRUE(overlay.Initialise(scope.window, std::make_unique<UIManager>(log)));
    }
    void TearDown() override { overlay.RemoveListener(&messages); }

    NStatus Send(KEventClass eventClass, int32_t kind)
    {
        CVodirEvent event(eventClass, KEventKind(kind));
        event.SetTime(now);
        return overlay.DoEvent(event);
    }
    // One multi-touch event with a child per finger, all of one phase, spread 100 points apart.
    NStatus Touches(int fingers, KRawTouchType phase, float dx = 0.0f)
    {
        CVodirEvent event(kKEventClassTouch, kKEventTouchMulti);
        event.SetTime(now);
        for (int i = 0; i < fingers; i++)
        {
            CVodirEvent child(kKEventClassTouch, kKEventTouchChanged);
            child.SetID(uint64_t(i + 1));
            child.SetTime(now);
            child.SetTouchRawType(phase);
            // Fingers sit at x = 0, 100, 200, 300 for four; only the first is shifted by dx, so a
            // move changes one finger while the others stay put.
            child.SetTouchLocation(NPointT<float>(100.0f * float(i) + (i == 0 ? dx : 0.0f), 50.0f));
            event.AddChild(child);
        }
        return overlay.DoEvent(event);
    }
    // Two taps, each 0.05 s from down to up and 0.05 s apart, the whole gesture spanning 0.15 s; a
    // non-zero move adds a moved phase inside the first tap.
    void DoubleTap(int fingers, float move = 0.0f)
    {
        Touches(fingers, kKRawTouchDown);
        now += 0.05;
        if (move != 0.0f)
            Touches(fingers, kKRawTouchMoved, move);
        Touches(fingers, kKRawTouchUp);
        now += 0.05;
        Touches(fingers, kKRawTouchDown);
        now += 0.05;
        Touches(fingers, kKRawTouchUp);
    }

    // Members are destroyed in reverse order, so the overlay goes before the log its UI manager
    // writes to and before the device scope it found its device through.
    OverlayTestSupport::DeviceScope scope;
    std::vector<NString> log;
    Messages messages;
    CVodirOverlay overlay;
    double now = 100.0;
};
} // namespace OverlayTests

using OverlayTests::Overlay;

TEST_F(Overlay, ControllerToggleIsDebounced)
{
    EXPECT_EQ(Send(kKEventClassController, 54), 0); // opens
    now += 0.1;
    // At 100.1 this is 0.1 s after the accepted toggle, under 0.25 s.
    EXPECT_EQ(Send(kKEventClassController, 54), 0); // within 0.25 s: ignored
    EXPECT_TRUE(overlay.IsVisible());
    now += 0.2;
    // At 100.3 the gap from the accepted toggle at 100 is 0.3 s, so the ignored one at 100.1 did
    // not restart the wait; closing is expected to return -12, unlike the 0 when opening.
    EXPECT_EQ(Send(kKEventClassController, 54), -12); // 0.3 s after the first: closes
    EXPECT_FALSE(overlay.IsVisible());
    EXPECT_EQ(log, (std::vector<NString>{"show", "hide"}));
    EXPECT_EQ(messages.received, (std::vector<NBroadcastMsg>{kVodirOverlayMsgShown, kVodirOverlayMsgHidden}));
    EXPECT_EQ(scope.device.calls, (std::vector<std::string>{"overlay+", "overlay-"}));
}

TEST_F(Overlay, FourFingersDoubleTapToggleFiveDoNotAndMovingCancels)
{
    // now moves 1 s between gestures so the taps of one gesture cannot pair with the next.
    DoubleTap(5);
    EXPECT_FALSE(overlay.IsVisible());
    now += 1.0;
    // The first finger moves 70 points during the first tap, which cancels this gesture.
    DoubleTap(4, 70.0f);
    EXPECT_FALSE(overlay.IsVisible());
    now += 1.0;
    DoubleTap(4);
    EXPECT_TRUE(overlay.IsVisible());
}

TEST_F(Overlay, WhileVisibleTheGameLosesMouseAndTextButNotKeys)
{
    // Hidden, a mouse down returns -12; once shown, mouse, text and a single touch return 0, while
    // a key down still returns -12.
    EXPECT_EQ(Send(kKEventClassMouse, kKEventMouseDown), -12);
    overlay.Show(0);
    EXPECT_EQ(Send(kKEventClassMouse, kKEventMouseDown), 0);
    EXPECT_EQ(Send(kKEventClassText, kKEventTextInput), 0);
    EXPECT_EQ(Send(kKEventClassKeyboard, kKEventKeyDown), -12);
    EXPECT_EQ(Touches(1, kKRawTouchDown), 0);
}

TEST_F(Overlay, KeepAttachedAndWindowDeactivation)
{
    // Passing true keeps the overlay attached to the 3D view across Hide, until
    // DetachOverlayFromWindow(true).
    overlay.AttachOverlayToWindow(true);
    overlay.Show(0);
    overlay.Hide();
    EXPECT_TRUE(overlay.IsAttached()); // kept in the 3D view while hidden
    overlay.DetachOverlayFromWindow(true);
    EXPECT_FALSE(overlay.IsAttached());

    overlay.Show(0);
    scope.device.calls.clear();
    // Deactivating and reactivating the window both return -12; after the main run loop runs, the
    // overlay is still visible and the device saw one detach followed by one reattach.
    EXPECT_EQ(Send(kKEventClassWindow, kKEventWindowDidDeactivate), -12);
    EXPECT_EQ(Send(kKEventClassWindow, kKEventWindowDidActivate), -12);
    NRunLoop::GetMain()->Run(0);
    EXPECT_TRUE(overlay.IsVisible());
    EXPECT_EQ(scope.device.calls, (std::vector<std::string>{"overlay-", "overlay+"}));
}

// No DeviceScope is created here, so no device is found for the window pointer and Initialise
// fails; every later call must then do nothing: no UI log entries, no visibility and -12 from
// DoEvent.
TEST(OverlayUninitialised, DoesNothingWithoutADevice)
{
    std::vector<NString> log;
    CVodirOverlay overlay;
    int windowStorage = 0;
    EXPECT_FALSE(overlay.Initialise(reinterpret_cast<CVodirWindow*>(&windowStorage),
                                    std::make_unique<OverlayTests::UIManager>(log)));
    overlay.Show(0);
    overlay.NewNotification("", "T", "", 0, false);
    EXPECT_FALSE(overlay.IsVisible());
    CVodirEvent event(kKEventClassController, KEventKind(54));
    EXPECT_EQ(overlay.DoEvent(event), -12);
    EXPECT_TRUE(log.empty());
}
