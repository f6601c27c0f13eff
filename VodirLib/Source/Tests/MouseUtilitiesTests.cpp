/*
 * Tests the static cursor and mouse helpers: a 32-slot override allocator with a per-slot
 * lock-position mask, cursor hiding as a single flag, default-cursor overrides that hold back
 * ordinary hide requests until the last override ends, and clipping of points to a window frame.
 * All of this is static state, so the fixture resets it before and after each test. It also drains
 * the main run loop around restoring the default cursor.
 */
#include "Cursors/CVodirCursor.h"
#include "Input/CMouseUtilities.h"
#include "Input/CVodirMouse.h"
#include "Window/CVodirWindow.h"

#include "NRunLoop.h"

#include <gtest/gtest.h>

#include <cmath>

namespace MouseUtilitiesTests
{
class MouseUtilitiesTest : public ::testing::Test
{
  protected:
    void SetUp() override { CMouseUtilities::ResetForTesting(); }
    void TearDown() override
    {
        CMouseUtilities::ResetForTesting();
        // Posted shows hold the cursors they show: run them, so that the default is current again.
        NRunLoop::GetMain()->Run(0.0);
        CVodirCursor::SetDefault();
        NRunLoop::GetMain()->Run(0.0);
    }
};

// Return value of the visibility callback that ForcedHideActsDuringAnOverride installs; it starts
// true.
bool sFollow = true;
bool Follow()
{
    return sFollow;
}
} // namespace MouseUtilitiesTests

using MouseUtilitiesTests::MouseUtilitiesTest;

TEST_F(MouseUtilitiesTest, SlotsFillLowestFirstAndRunOut)
{
    // Slots are handed out lowest first; only slot 4 asks for the mouse position to be locked.
    for (uint32_t i = 0; i < 32; ++i)
        EXPECT_EQ(CMouseUtilities::AllocOverrideSlot(i == 4), i);
    // All 32 are taken, so a 33rd request gets kNoSlot.
    EXPECT_EQ(CMouseUtilities::AllocOverrideSlot(false), CMouseUtilities::kNoSlot);
    EXPECT_EQ(CMouseUtilities::sOverrideLockPositionMask, 1u << 4);
    // Freeing 5 makes it the lowest free slot again.
    CMouseUtilities::FreeOverrideSlot(5);
    EXPECT_EQ(CMouseUtilities::AllocOverrideSlot(false), 5u);
    // 36 frees slot 4, which clears its lock bit and leaves the mask at 0.
    CMouseUtilities::FreeOverrideSlot(4 + 32); // taken mod 32
    EXPECT_EQ(CMouseUtilities::sOverrideLockPositionMask, 0u);
}

TEST_F(MouseUtilitiesTest, HideIsAFlagNotACounter)
{
    // While hidden, the current cursor is the empty cursor; a single unhide restores a non-empty
    // one.
    CMouseUtilities::HideCursor(false);
    CMouseUtilities::HideCursor(false);
    EXPECT_TRUE(CMouseUtilities::IsCursorHidden());
    EXPECT_EQ(CVodirCursor::Get(), CVodirCursor::GetEmpty());
    CMouseUtilities::UnhideCursor(false);
    EXPECT_FALSE(CMouseUtilities::IsCursorHidden());
    EXPECT_NE(CVodirCursor::Get(), CVodirCursor::GetEmpty());
}

TEST_F(MouseUtilitiesTest, OverridesKeepTheDefaultCursorUntilTheLastEnds)
{
    auto appCursor = std::make_shared<CVodirCursor>(static_cast<KCursorID>(1));
    CMouseUtilities::SetCursorShape(appCursor);
    EXPECT_EQ(CVodirCursor::Get(), appCursor);
    CVodirMouse::SetPosition(NPointT<float>(12, 34));

    // Two overlapping overrides; the mouse position at that moment, (12, 34), is stored.
    CMouseUtilities::BeginDefaultCursorOverride(3);
    CMouseUtilities::BeginDefaultCursorOverride(7);
    EXPECT_EQ(CMouseUtilities::sStoredMousePosition, NPointT<float>(12, 34));
    CMouseUtilities::HideCursor(false); // only recorded
    EXPECT_FALSE(CMouseUtilities::IsCursorHidden());
    EXPECT_FALSE(CMouseUtilities::IsApplicationVisible());

    // Ending 3 leaves 7 active, so the default cursor stays and the recorded hide is still not
    // applied.
    CMouseUtilities::EndDefaultCursorOverride(3);
    EXPECT_EQ(CVodirCursor::Get(), CVodirCursor::GetGlobalState().defaultCursor);
    EXPECT_FALSE(CMouseUtilities::IsCursorHidden());

    CMouseUtilities::EndDefaultCursorOverride(7); // the wish is replayed
    EXPECT_TRUE(CMouseUtilities::IsCursorHidden());
    CMouseUtilities::UnhideCursor(false);
    // The application cursor set before the overrides comes back once the last override ends and
    // the cursor is shown.
    EXPECT_EQ(CVodirCursor::Get(), appCursor);
    // Restores the default so the test's own cursor is not left current.
    CVodirCursor::SetDefault();
}

TEST_F(MouseUtilitiesTest, ForcedHideActsDuringAnOverride)
{
    // With this callback installed and returning true, IsApplicationVisible reports true during
    // the override. The forced hide takes effect at once, and the mouse reports itself
    // disconnected until the override ends.
    CMouseUtilities::VisibilityChangedCallback = &MouseUtilitiesTests::Follow;
    CMouseUtilities::BeginDefaultCursorOverride(0);
    CMouseUtilities::HideCursor(true);
    EXPECT_TRUE(CMouseUtilities::IsCursorHidden());
    EXPECT_TRUE(CMouseUtilities::IsApplicationVisible());
    EXPECT_FALSE(CVodirMouse::Get()->IsConnected());
    CMouseUtilities::EndDefaultCursorOverride(0); // visible wish: shown again and connected
    EXPECT_FALSE(CMouseUtilities::IsCursorHidden());
    EXPECT_TRUE(CVodirMouse::Get()->IsConnected());
}

TEST_F(MouseUtilitiesTest, ClipRoundsCornersAndClamps)
{
    // The frame spans x 100 to 400 and y 200 to 600.
    const NRectangleT<float> frame(100, 200, 300, 400);
    NPointT<float> out;
    EXPECT_FALSE(CMouseUtilities::ClipPointToFrame(frame, false, NPointT<float>(150, 300), out));
    EXPECT_EQ(out, NPointT<float>(150, 300));
    // A point left of the frame is clamped to its left edge, and the call reports a change.
    EXPECT_TRUE(CMouseUtilities::ClipPointToFrame(frame, false, NPointT<float>(90, 200), out));
    EXPECT_EQ(out, NPointT<float>(100, 200));

    // Bottom corners are rounded: (100, 600) comes out 4 units from (105, 595) along the diagonal,
    // about (102.17, 597.83).
    const float r = 2.0f * std::sqrt(2.0f);
    EXPECT_TRUE(CMouseUtilities::ClipPointToFrame(frame, false, NPointT<float>(100, 600), out));
    EXPECT_NEAR(out.x, 105 - r, 1e-3);
    EXPECT_NEAR(out.y, 595 + r, 1e-3);
    EXPECT_TRUE(CMouseUtilities::ClipPointToFrame(frame, false, NPointT<float>(400, 600), out));
    EXPECT_NEAR(out.x, 395 + r, 1e-3);
    EXPECT_NEAR(out.y, 595 + r, 1e-3);
    // With true the corner is not rounded; the point is clamped to the last row inside, y 599.
    EXPECT_TRUE(CMouseUtilities::ClipPointToFrame(frame, true, NPointT<float>(100, 600), out));
    EXPECT_EQ(out, NPointT<float>(100, 599));

    CVodirWindow window(frame);
    CVodirMouse::SetPosition(NPointT<float>());
    // Clipping to a window also moves the mouse: x 500 becomes 399, the last column inside the
    // frame.
    EXPECT_TRUE(CMouseUtilities::ClipMouseToWindow(&window, NPointT<float>(500, 250), out, true));
    EXPECT_EQ(CVodirMouse::GetPosition(), NPointT<float>(399, 250));
    // Without a window nothing is clipped, false is returned and the point is passed through
    // unchanged.
    EXPECT_FALSE(CMouseUtilities::ClipMouseToWindow(nullptr, NPointT<float>(-5, -5), out, true));
    EXPECT_EQ(out, NPointT<float>(-5, -5));
}
