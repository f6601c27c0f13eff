/*
 * Exercises CVodirWindow through its public calls. It covers conversion between window, virtual
 * and global coordinates, placement on a screen, and the broadcast and active-window bookkeeping
 * when a window is destroyed. It also covers attribute bits and the button bar, pass-through to
 * the native CVodirUIWindow, and the orientation-mask conversion. Placement tests run in a fixture
 * that installs a single 800 by 1000 main screen and removes it afterwards.
 */
#include "Display/CVodirDisplay.h"
#include "Events/CVodirEvent.h"
#include "UserInterface/CVodirUIWindow.h"
#include "Window/CVodirView.h"
#include "Window/CVodirWindow.h"

#include "NListener.h"
#include "UScreen.h"
#include "UView.h"

#include <gtest/gtest.h>

#include <memory>
#include <vector>

namespace window_tests
{
using Rect = NRectangleT<float>;
using Point = NPointT<float>;

TEST(VodirWindow, ConversionsAreTheIdentityUntilAVirtualSizeIsSet)
{
    CVodirWindow window(Rect(0, 0, 640, 360), 0);
    EXPECT_EQ(window.GetFrame(), Rect(0, 0, 640, 360)) << "recorded by the native window";
    EXPECT_EQ(window.ToVirtual(Point(10, 20)), Point(10, 20));
    EXPECT_EQ(window.FromVirtual(Point(10, 20)), Point(10, 20));

    // A virtual size with a zero component is ignored, so conversions stay the identity and
    // GetVirtualSize keeps reporting the frame's own 640 by 360.
    window.SetVirtualSize(NSizeT<float>(1280, 0));
    EXPECT_EQ(window.ToVirtual(Point(10, 20)), Point(10, 20)) << "one zero component: not set";
    EXPECT_EQ(window.GetVirtualSize(), NSizeT<float>(640, 360));

    window.SetVirtualSize(NSizeT<float>(1280, 720));
    // The scale is virtual size over frame size, 1280/640 = 2 and 720/360 = 2, so (10, 20) becomes
    // (20, 40). Rectangles scale both origin and size, and vectors keep their sign.
    EXPECT_EQ(window.ToVirtual(Point(10, 20)), Point(20, 40));
    EXPECT_EQ(window.FromVirtual(Point(20, 40)), Point(10, 20));
    EXPECT_EQ(window.ToVirtual(Rect(1, 2, 3, 4)), Rect(2, 4, 6, 8));
    EXPECT_EQ(window.ToVirtual(NVectorT<float>(-5, 5)), NVectorT<float>(-10, 10));
    // A caller's frame lends its size, never its origin.
    const Rect other(100, 100, 320, 180);
    // Against the other frame's 320 by 180 the factor is 1280/320 = 4, giving (40, 80). ToGlobal
    // and FromGlobal then add or subtract that frame's origin (100, 100).
    EXPECT_EQ(window.ToVirtual(Point(10, 20), &other), Point(40, 80));
    EXPECT_EQ(window.ToGlobal(Point(1, 2), &other), Point(101, 102));
    EXPECT_EQ(window.FromGlobal(Point(101, 102), &other), Point(1, 2));
}

class WindowPlacement : public ::testing::Test
{
  protected:
    // Every placement test sees exactly one screen at scale 1, and TearDown resets the screen list
    // so no later test inherits it.
    void SetUp() override { UScreen::SetScreens({UScreen::Add(Rect(0, 0, 800, 1000), 1.0f)}); }
    void TearDown() override { UScreen::ResetForTesting(); }
};

TEST_F(WindowPlacement, PositionsAThirdDownOrCentredAndRoundsDown)
{
    const CVodirDisplay screen(CVodirDisplay::GetMainDisplayID());
    ASSERT_EQ(screen.GetVisibleFrame(), Rect(0, 0, 800, 1000));
    struct Case
    {
        NPosition position;
        Rect window;
        Point origin;
    };
    // Expected origins, traced: centred x = (800 - 300) / 2 = 250; a third down gives y = (1000 -
    // 400) / 3 = 200, and plain centre gives y = 300. At 301 by 401 the raw 249.5 and 199.67 round
    // down to 249 and 199. Bottom right keeps 800 - 300.5 = 499.5 unrounded, and NPosition(10)
    // leaves the frame at (5, 5).
    const Case cases[] = {
        {kNPositionCenterThird, Rect(5, 5, 300, 400), Point(250, 200)},
        {kNPositionCenter, Rect(5, 5, 300, 400), Point(250, 300)},
        {kNPositionCenterThird, Rect(5, 5, 301, 401), Point(249, 199)}, // 249.5, 199.67
        {kNPositionCenter, Rect(5, 5, 301, 401), Point(249, 299)},      // 249.5, 299.5
        {kNPositionBottomRight, Rect(5, 5, 300.5f, 400), Point(499.5f, 600)},
        {NPosition(10), Rect(5, 5, 300, 400), Point(5, 5)},
    };
    for (const Case& c : cases)
    {
        CVodirWindow window(c.window, 0);
        window.SetPosition(c.position, screen);
        EXPECT_EQ(window.GetFrame(), Rect(c.origin, c.window.size)) << c.position;
    }
    CVodirWindow window(Rect(0, 0, 300, 400), 0);
    window.SetPosition(kNPositionCenter, CVodirDisplay());
    EXPECT_EQ(window.GetFrame().origin, Point(250, 300)) << "an invalid display means the main screen";
}

// Records the messages it hears, and whether the window still had its native window then.
class GoingAwayListener : public NListener
{
  public:
    // The cast relies on the broadcaster passing the window as param; the native pointer is
    // sampled at the moment each message arrives.
    void DoMessage(NBroadcastMsg message, const void* param) override
    {
        const auto* window = static_cast<const CVodirWindow*>(param);
        heard.push_back(message);
        nativeStillThere = window->GetNativeWindow() != nullptr;
    }
    std::vector<NBroadcastMsg> heard;
    bool nativeStillThere = false;
};

TEST(VodirWindow, DyingWindowBroadcastsFirstAndLeavesNoActiveWindow)
{
    GoingAwayListener listener;
    auto window = std::make_unique<CVodirWindow>(Rect(0, 0, 100, 100), 0);
    auto other = std::make_unique<CVodirWindow>(Rect(0, 0, 100, 100), 0);
    window->AddListener(&listener);
    window->SetRootView(new CVodirView());

    CVodirEvent activate(kKEventClassWindow, kKEventWindowDidActivate);
    activate.SetWindow(window.get());
    EXPECT_EQ(window->DispatchEvent(activate), kNErrNotHandled) << "goes on to other handlers";
    EXPECT_EQ(CVodirWindow::GetActive(), window.get());
    CVodirEvent deactivateOther(kKEventClassWindow, kKEventWindowDidDeactivate);
    deactivateOther.SetWindow(other.get());
    other->DispatchEvent(deactivateOther);
    EXPECT_EQ(CVodirWindow::GetActive(), window.get()) << "only the active window's deactivation clears it";

    window.reset(); // destroyed without a deactivation
    EXPECT_EQ(listener.heard, std::vector<NBroadcastMsg>{0xDEAD81D0});
    EXPECT_TRUE(listener.nativeStillThere);
    EXPECT_EQ(CVodirWindow::GetActive(), nullptr);
}

TEST(VodirWindow, AttributesReportWhatChanged)
{
    CVodirWindow window(Rect(0, 0, 10, 10), 0x4);
    EXPECT_EQ(window.GetAttributes(), 0x4u);
    // SetAttributes takes the bits to set, then the bits to clear, and the clear is applied first.
    // So 0x4 with set 0x1 and clear 0x1 gives 0x5, and clearing 0x4 afterwards leaves 0x1.
    window.SetAttributes(0x1, 0x1);
    EXPECT_EQ(window.GetAttributes(), 0x5u) << "a bit both set and cleared ends up set";
    window.SetAttributes(0x0, 0x4);
    EXPECT_EQ(window.GetAttributes(), 0x1u);

    std::vector<KButtonBarItem> items(2);
    items[0].title = "Play";
    window.SetButtonBar(items);
    EXPECT_EQ(window.GetButtonBarUpdateCount(), 1u);
    EXPECT_EQ(window.GetButtonBar()[0].title, "Play");
}

TEST(VodirWindow, NativeOperationsReachTheNativeWindow)
{
    CVodirWindow window(Rect(0, 0, 200, 100), 0);
    CVodirUIWindow* native = window.GetNativeWindow();
    ASSERT_NE(native, nullptr);
    window.SetFrame(Rect(10, 20, 300, 200));
    EXPECT_EQ(window.GetFrame(), Rect(10, 20, 300, 200));
    window.SetVisible(false);
    EXPECT_FALSE(window.IsVisible());
    // Entering full screen makes the hidden window visible again.
    window.BeginFullScreen();
    EXPECT_TRUE(window.IsVisible());
    window.Select();
    EXPECT_TRUE(window.IsActive());
    window.SetTitle("Vodir");
    EXPECT_EQ(window.GetTitle(), "Vodir");

    auto root = std::make_shared<UView>();
    root->safeAreaInsets = UEdgeInsets{44, 10, 34, 0};
    window.SetRootView(new CVodirView(root));
    EXPECT_EQ(native->GetRootView(), root);
    EXPECT_EQ(window.GetSafeAreaInsets(), (KSafeAreaInsets{44, 10, 34, 0}));
    window.SetRootView(nullptr);
    EXPECT_EQ(native->GetRootView(), nullptr);

    bool hasLimits = false;
    Rect min, max;
    // GetLimits reports limits here: a 1 by 1 minimum and the main screen's bounds as the maximum.
    window.GetLimits(min, max, hasLimits);
    EXPECT_TRUE(hasLimits);
    EXPECT_EQ(min, Rect(0, 0, 1, 1));
    EXPECT_EQ(max, UScreen::GetMain()->bounds);
}

TEST(VodirWindow, OrientationMaskBitsAreExchanged)
{
    // Traced cases: bits 0x04 and 0x08 of 0x0C come back as 0x08 and 0x10, bit 0x02 is unchanged,
    // bit 0x01 is dropped, and the full 0x1E set maps onto itself.
    EXPECT_EQ(CVodirWindow::ConvertInterfaceOrientationMask(0x1E), 0x1Eu);
    EXPECT_EQ(CVodirWindow::ConvertInterfaceOrientationMask(0x0C), 0x18u);
    EXPECT_EQ(CVodirWindow::ConvertInterfaceOrientationMask(0x02), 0x02u);
    EXPECT_EQ(CVodirWindow::ConvertInterfaceOrientationMask(0x01), 0x00u);
}
} // namespace window_tests
