/*
 * Tests for CVodirDisplay, each run against screens registered through UScreen. Conversions
 * between points and pixels are checked, including how each geometry type rounds and how each
 * screen's origin is applied. Further checks cover the fixed gamma ramp and its refusal to be
 * written, the table that maps model names to physical sizes, and the interface orientation that
 * the display reads from the status bar. The fixture clears registered screens after every test.
 */
#include "Display/CVodirDisplay.h"

#include "NRunLoop.h"
#include "UApplication.h"
#include "UDevice.h"
#include "UScreen.h"

#include <gtest/gtest.h>

#include <vector>

namespace display_tests
{
using Rect = NRectangleT<float>;

class Display : public ::testing::Test
{
  protected:
    // Screens added with UScreen::Add persist across tests, so they are reset here and the next
    // test starts with none of this test's screens.
    void TearDown() override { UScreen::ResetForTesting(); }
};

TEST_F(Display, PointsBecomePixelsWithTheirRounding)
{
    // The display ID is the screen pointer returned by Add. The screen sits at the origin with
    // scale 2, so every conversion below doubles or halves.
    const CVodirDisplay display(reinterpret_cast<unsigned long>(UScreen::Add(Rect(0, 0, 1024, 768), 2.0f)));
    // Points round half to even: 10.25 × 2 = 20.5 becomes 20, while 10.75 × 2 = 21.5 becomes 22.
    EXPECT_EQ(display.ToPhysical(NPointT<float>(10.25f, 0)), NPointT<float>(20, 0)) << "halves to even";
    EXPECT_EQ(display.ToPhysical(NPointT<float>(10.75f, 0)), NPointT<float>(22, 0));
    // Sizes round halves away from zero instead: 20.5 becomes 21 and -20.5 becomes -21.
    EXPECT_EQ(display.ToPhysical(NSizeT<float>(10.25f, -10.25f)), NSizeT<float>(21, -21)) << "away from zero";
    // Vectors round away from zero even below a half: -0.1 × 2 = -0.2 becomes -1, and 0.2 becomes
    // 1.
    EXPECT_EQ(display.ToPhysical(NVectorT<float>(-0.1f, 0.1f)), NVectorT<float>(-1, 1));
    // FromPhysical divides by the scale with no rounding: (20, 40, 100, 50) becomes (10, 20, 50,
    // 25).
    EXPECT_EQ(display.FromPhysical(Rect(20, 40, 100, 50)), Rect(10, 20, 50, 25));

    // Pixel positions are relative to the display's own origin.
    const CVodirDisplay external(reinterpret_cast<unsigned long>(UScreen::Add(Rect(1024, 0, 800, 600), 2.0f)));
    // The screen's x origin of 1024 is subtracted before scaling: (1034 - 1024) × 2 = 20, and 5 ×
    // 2 = 10.
    EXPECT_EQ(external.ToPhysical(NPointT<float>(1034, 5)), NPointT<float>(20, 10));
    EXPECT_EQ(external.FromPhysical(NPointT<float>(20, 10)), NPointT<float>(1034, 5));
    EXPECT_TRUE(display.IsRetina());
    EXPECT_EQ(display.GetRefreshRate(), 60.0f);
    EXPECT_EQ(display.GetRecordingState(), 1u);
}

TEST_F(Display, GammaRampIsFixed)
{
    const CVodirDisplay display(CVodirDisplay::GetMainDisplayID());
    std::vector<NColorRGB> table;
    EXPECT_EQ(display.GetGammaTable(table, 256), kNoErr);
    // ASSERT rather than EXPECT, because the index checks below would read past a shorter table.
    ASSERT_EQ(table.size(), 256u);
    EXPECT_EQ(table[0], (NColorRGB{0, 0, 0}));
    // Entry i of a 256-entry ramp is i / 255 on each channel.
    EXPECT_EQ(table[1].green, 1.0f / 255.0f);
    EXPECT_EQ(table[255], (NColorRGB{1, 1, 1}));
    display.GetGammaTable(table, 1);
    // With one entry the step 1 / (count - 1) cannot be formed, so the single entry is a default
    // colour.
    EXPECT_EQ(table, std::vector<NColorRGB>{NColorRGB{}}) << "one entry: nothing to divide by";
    display.GetGammaTable(table, 0);
    EXPECT_TRUE(table.empty());

    CVodirDisplay writable(CVodirDisplay::GetMainDisplayID());
    // Writing a gamma table is refused whatever its contents.
    EXPECT_EQ(writable.SetGammaTable(std::vector<NColorRGB>(256)), kNErrNotSupported);
}

TEST_F(Display, PhysicalSizeFollowsTheModelRules)
{
    struct Case
    {
        const char* model;
        NSizeT<float> size;
    };
    // Each model string must map to exactly this size. A string the table does not know falls back
    // to the same size as "iPad6,4".
    const Case cases[] = {
        {"iPad6,4", {197, 148}},    {"iPad4,7", {160, 120}},   {"iPad5,2", {160, 120}},
        {"iPad7,1", {263, 197}},    {"iPad7,4", {214, 160.5f}}, {"iPad8,1", {197, 148}},
        {"iPhone6,1", {88.4f, 50}}, {"iPhone8,4", {88.4f, 50}}, {"iPhone10,4", {104, 58.5f}},
        {"iPhone9,4", {122, 68.5f}}, {"iPhone10,6", {135, 62}}, {"iPhone11,2", {135.1f, 62.4f}},
        {"iPhone11,6", {149.1f, 68.9f}}, {"iPhone11,8", {139.6f, 64.5f}}, {"iPhone12,1", {104, 58.5f}},
        {"iPod7,1", {88.4f, 50}},   {"iPod9,1", {197, 148}},   {"Unknown Model", {197, 148}},
    };
    for (const Case& c : cases)
        EXPECT_EQ(CVodirDisplay::GetPhysicalSizeForModel(c.model), c.size) << c.model;
}

TEST_F(Display, OrientationFollowsTheStatusBarWithLandscapeExchanged)
{
    CVodirDisplay display(CVodirDisplay::GetMainDisplayID());
    // Copied before any orientation change, so it can show that a copy keeps its initial answer.
    const CVodirDisplay copy(display);
    EXPECT_EQ(display.GetInterfaceOrientation(), 0u);
    struct Case
    {
        UInterfaceOrientation status;
        uint32_t field;
    };
    // Landscape left reads as 3 and landscape right as 4, the exchange the test name describes.
    // Upside down reads as 2 and unknown as 0.
    for (const Case c : {Case{kUInterfaceOrientationLandscapeLeft, 3}, Case{kUInterfaceOrientationLandscapeRight, 4},
                         Case{kUInterfaceOrientationPortraitUpsideDown, 2}, Case{kUInterfaceOrientationUnknown, 0}})
    {
        UApplication::SetStatusBarOrientation(c.status);
        // Device orientation is set to the same value so that the expected field depends only on
        // the status bar.
        UDevice::SetOrientation(int32_t(c.status));
        EXPECT_EQ(display.GetInterfaceOrientation(), c.field) << c.status;
    }
    EXPECT_EQ(copy.GetInterfaceOrientation(), 0u) << "copies do not observe";
    // Restores portrait, since status-bar orientation is not part of the fixture's reset.
    UApplication::SetStatusBarOrientation(kUInterfaceOrientationPortrait);
    EXPECT_FALSE(display.IsMirrored()) << "no audio route here";
}
} // namespace display_tests
