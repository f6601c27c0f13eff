/*
 * Checks the Marendo3Hacks switches: aspect-ratio classes, path rules for two-sided foliage and
 * level of detail, settings read from the registry either once per process or on every call, the
 * renderer link and renderer slots, foliage thinning, antialiasing words and UTF-8 text extents.
 * Each test writes its inputs under the application's registry key in HKEY_CURRENT_USER before it
 * calls the function under test. The two tests that install process-wide hooks remove them again
 * before they return.
 */
#include "Marendo3Hacks.h"


#include "qvFontRegistry.h"
#include "reGameSwitches.h"
#include "reShellLink.h"
#include "zekGameObject.h"

#include <Display/CVodirDisplayManager.h>
#include <UDevice.h>
#include <Registry/CBrixRegistryAccessors.h>
#include <Registry/CVodirBrixRegistry.h>

#include <gtest/gtest.h>

#include <string>

namespace Marendo3HacksTests
{

// The application registry key that every switch in these tests is written to and read from.
NString Key()
{
    return Brixwin::GetBrixAppRegistryKey();
}

// AspectClassOf maps a ratio to the nearest candidate class. The table expects 2436:1125 (about
// 2.17) to give 13:6, 7:5 (1.4) to give 4:3, and the degenerate 0:0 to fall back to 4:3.
TEST(Marendo3Hacks, AspectClassesTieToTheEarlierCandidate)
{
    struct Case
    {
        uint32_t num, den, width, height;
    };
    const Case cases[] = {
        {2436, 1125, 13, 6}, {2048, 1536, 4, 3}, {1920, 1080, 16, 9}, {7, 5, 4, 3}, {0, 0, 4, 3},
    };
    for (const Case& c : cases)
    {
        const Marendo3Hacks::ResolutionStruct r = Marendo3Hacks::AspectClassOf(c.num, c.den);
        EXPECT_EQ(r.width, c.width) << c.num << ":" << c.den;
        EXPECT_EQ(r.height, c.height) << c.num << ":" << c.den;
    }
    // The display manager reduces 2388x1668 to its ratio, about 1.43, which is nearest to 4:3.
    const auto ipad = CVodirDisplayManager::GetDisplayAspectRatio(2388, 1668);
    const Marendo3Hacks::ResolutionStruct pad = Marendo3Hacks::AspectClassOf(ipad.first, ipad.second);
    // width*10+height checks both parts at once, so 4:3 gives 43.
    EXPECT_EQ(pad.width * 10 + pad.height, 43u) << ipad.first << ":" << ipad.second;
    // Halfway between 16:9 and 4:3 (1.5555556) keeps 16:9.
    const Marendo3Hacks::ResolutionStruct half = Marendo3Hacks::AspectClassOf(14, 9);
    EXPECT_EQ(half.width, 16u);
}

TEST(Marendo3Hacks, ModelPathsChooseShadersAndLevelOfDetail)
{
    // Turns on two-sided foliage and halves the foliage level-of-detail multiplier before the
    // table is checked.
    SetBrixRegistryBoolean(Key(), Marendo3Hacks::kRegValueFoliage2SidedShader, true, HKEY_CURRENT_USER);
    SetBrixRegistryFloat64(Key(), Marendo3Hacks::kRegValueFoliageLODMultiplier, 0.5, HKEY_CURRENT_USER);
    struct Case
    {
        const char* path;
        bool twoSided;
        float lod, architect;
    };
    // The table expects the 0.5 multiplier only for the Vegetation and BeachRocks paths and 1.0
    // for the rest. The architect multiplier passes 3.0 through for vegetation and houses but
    // gives 0 for rocks and cliffs. Two-sided shading is on for the palm and the banana tree's
    // walk material, but not for its idle one or for a path under Props.
    const Case cases[] = {
        {"Vegetation/BananaTree/idle.mtl.xml", false, 0.5f, 3.0f},
        {"Vegetation/BananaTree/walk.mtl.xml", true, 0.5f, 3.0f},
        {"Vegetation/Palm/idle.mtl.xml", true, 0.5f, 3.0f},
        {"Props/Vegetation/x.mtl.xml", false, 0.5f, 3.0f},
        {"Rocks/BeachRocks/a.ent", false, 0.5f, 0.0f},
        {"Rocks/Boulder/a.ent", false, 1.0f, 0.0f},
        {"Cliffs/a.ent", false, 1.0f, 0.0f},
        {"Houses/a.ent", false, 1.0f, 3.0f},
    };
    for (const Case& c : cases)
    {
        EXPECT_EQ(Marendo3Hacks::ShouldEnableTwoSidedShader(c.path), c.twoSided) << c.path;
        EXPECT_EQ(Marendo3Hacks::GetLODMultiplier(c.path), c.lod) << c.path;
        EXPECT_EQ(Marendo3Hacks::GetArchitectLODMultiplier(c.path, 3.0f), c.architect) << c.path;
    }
    SetBrixRegistryBoolean(Key(), Marendo3Hacks::kRegValueFoliage2SidedShader, false, HKEY_CURRENT_USER);
    EXPECT_FALSE(Marendo3Hacks::ShouldEnableTwoSidedShader("Vegetation/Palm/idle.mtl.xml")); // read each call
}

TEST(Marendo3Hacks, SwitchesReadOnceOrEachCall)
{
    SetBrixRegistryInt32(Key(), Marendo3Hacks::kRegValueShadowShaderQuality, 2, HKEY_CURRENT_USER);
    SetBrixRegistryFloat64(Key(), Marendo3Hacks::kRegValueMaxPanSpeed, 50, HKEY_CURRENT_USER);
    // The first read of shadow quality is cached for the process, so the expected 2 holds only if
    // nothing earlier in the process has read it. Pan speed is read again on each call.
    EXPECT_EQ(Marendo3Hacks::GetShadowShaderQuality(), 2);
    EXPECT_EQ(Marendo3Hacks::GetMaxPanSpeed(), 50.0f);
    SetBrixRegistryInt32(Key(), Marendo3Hacks::kRegValueShadowShaderQuality, 3, HKEY_CURRENT_USER);
    SetBrixRegistryFloat64(Key(), Marendo3Hacks::kRegValueMaxPanSpeed, 75, HKEY_CURRENT_USER);
    EXPECT_EQ(Marendo3Hacks::GetShadowShaderQuality(), 2); // cached for the process
    EXPECT_EQ(Marendo3Hacks::GetMaxPanSpeed(), 75.0f);

    SetBrixRegistryBoolean(Key(), Marendo3Hacks::kRegValueUseOptimizedWaterRendering, true, HKEY_CURRENT_USER);
    SetBrixRegistryBoolean(Key(), Marendo3Hacks::kRegValueUseOptimizedRenderPath, false, HKEY_CURRENT_USER);
    // Optimized water also needs the optimized render path, so with the path off this reports
    // false even though water is on.
    EXPECT_FALSE(Marendo3Hacks::UseOptimizedWaterRendering());

    SetBrixRegistryInt32(Key(), Marendo3Hacks::kRegValueFastWheelScaleSmall, 60, HKEY_CURRENT_USER);
    // Index 1 reads the small scale (60), while indexes 0 and 4 are expected to give 70.
    EXPECT_EQ(Marendo3Hacks::GetFastWheelScale(1), 60);
    EXPECT_EQ(Marendo3Hacks::GetFastWheelScale(0), 70);
    EXPECT_EQ(Marendo3Hacks::GetFastWheelScale(4), 70);

    Brixwin::DeleteBrixRegistryValue(Key(), Marendo3Hacks::kRegValueAutoHideHomeBar, HKEY_CURRENT_USER);
    // With the value deleted the default is true. The Set writes false through, and the final
    // delete restores the default for later tests.
    EXPECT_TRUE(Marendo3Hacks::GetAutoHideHomeBar());
    Marendo3Hacks::SetAutoHideHomeBar(false);
    EXPECT_FALSE(Marendo3Hacks::GetAutoHideHomeBar());
    Brixwin::DeleteBrixRegistryValue(Key(), Marendo3Hacks::kRegValueAutoHideHomeBar, HKEY_CURRENT_USER);
}

// The touch camera asks the renderer's shell link, which reads the registry and the device on each call.
TEST(Marendo3Hacks, RendererLinkAnswersPanSpeedAndPhoneInterface)
{
    // Installs the process-wide shell link, which is removed at the end so other tests see none.
    Marendo3Hacks::InstallRendererLink();
    SetBrixRegistryFloat64(Key(), Marendo3Hacks::kRegValueMaxPanSpeed, 42, HKEY_CURRENT_USER);
    EXPECT_EQ(QV::GetShellLink().GetMaxPanSpeed(), 42.0f);
    // Saves the current idiom so it can be restored after the loop. Phone UI is reported only for
    // the phone idiom.
    const UUserInterfaceIdiom idiom = UDevice::GetUserInterfaceIdiom();
    for (const UUserInterfaceIdiom device : {kUUserInterfaceIdiomPhone, kUUserInterfaceIdiomPad})
    {
        UDevice::SetUserInterfaceIdiom(device);
        EXPECT_EQ(QV::GetShellLink().GetUsePhoneUI(), device == kUUserInterfaceIdiomPhone);
    }
    UDevice::SetUserInterfaceIdiom(idiom);
    QV::SetShellLink(nullptr);
}

// The renderer and the game objects read the switches through the slots installed at start-up.
TEST(Marendo3Hacks, RendererSwitchesAnswerThroughTheRenderersSlots)
{
    // Fills the renderer's switch slots, the font settings and the game object link. All three
    // outlive the test, so each is cleared at the end.
    Marendo3Hacks::InstallRendererSwitches();
    SetBrixRegistryBoolean(Key(), Marendo3Hacks::kRegValueFoliage2SidedShader, true, HKEY_CURRENT_USER);
    EXPECT_TRUE(QV::ShouldEnableTwoSidedShader("Vegetation/Palm/idle.mtl.xml"));
    EXPECT_FALSE(QV::ShouldEnableTwoSidedShader("Vegetation/BananaTree/idle.mtl.xml"));
    EXPECT_STREQ(QV::OverlayToneFactorConstant(), "g_overlay_tone_factor");
    EXPECT_STREQ(QV::DrawContoursConstant(), "g_should_draw_contours");
    EXPECT_EQ(QV::DisableBlendOverlayInArchitectMode(), Marendo3Hacks::GetDisableBlendOverlayInArchitectMode());
    EXPECT_EQ(QV::OverlayToneFactorInArchitectMode(), Marendo3Hacks::GetOverlayToneFactorInArchitectMode());
    ASSERT_NE(ZEK::GetGameObjectLinks().shouldRenderObject, nullptr);
    EXPECT_TRUE(ZEK::GetGameObjectLinks().shouldRenderObject("Houses/a.ent"));
    const QV::FontSettings& fonts = QV::GetFontSettings();
    // In the test environment the font settings report the mobile UI and a 16:9 aspect, and they
    // measure text with a null context.
    EXPECT_TRUE(fonts.useMobileUI());
    EXPECT_EQ(fonts.aspectRatio(), QV::kAspect16x9);
    SIZE size{};
    EXPECT_TRUE(fonts.textExtentUTF8(nullptr, "ab", &size));
    EXPECT_GT(size.cx, 0);
    QV::SetGameSwitches({});
    QV::SetFontSettings({});
    ZEK::GetGameObjectLinks().shouldRenderObject = nullptr;
}

TEST(Marendo3Hacks, ThinningFollowsTheDensityOnlyForVegetation)
{
    SetBrixRegistryFloat64(Key(), Marendo3Hacks::kRegValueFoliageDensity, 0.5, HKEY_CURRENT_USER);
    int drawn = 0;
    // With density 0.5 about 200 of the 400 palm lookups should draw, and the 120..280 bounds
    // allow a wide margin around that.
    for (int i = 0; i < 400; ++i)
        drawn += Marendo3Hacks::ShouldRenderObject("Vegetation/Palm/a.ent") ? 1 : 0;
    EXPECT_GT(drawn, 120);
    EXPECT_LT(drawn, 280);
    // The Houses path is drawn whatever the density.
    EXPECT_TRUE(Marendo3Hacks::ShouldRenderObject("Houses/a.ent"));
}

TEST(Marendo3Hacks, AntialiasingWords)
{
    // Only 2, 4 and 8 map to words, and every other level tested here, 16 included, gives "Off".
    for (unsigned level : {0u, 1u, 3u, 5u, 6u, 7u, 9u, 16u})
        EXPECT_STREQ(Marendo3Hacks::ConvertAALevelToPrefsString(level), "Off") << level;
    EXPECT_STREQ(Marendo3Hacks::ConvertAALevelToPrefsString(2), "Low");
    EXPECT_STREQ(Marendo3Hacks::ConvertAALevelToPrefsString(4), "High");
    EXPECT_STREQ(Marendo3Hacks::ConvertAALevelToPrefsString(8), "Ultra");
    EXPECT_EQ(Marendo3Hacks::ConvertPrefsStringToAALevel("Ultra"), 8);
    // Lowercase "low" is not recognised and gives 0, as do "Off" and null.
    EXPECT_EQ(Marendo3Hacks::ConvertPrefsStringToAALevel("low"), 0);
    EXPECT_EQ(Marendo3Hacks::ConvertPrefsStringToAALevel("Off"), 0);
    EXPECT_EQ(Marendo3Hacks::ConvertPrefsStringToAALevel(nullptr), 0);
}

} // namespace Marendo3HacksTests

namespace Marendo3HacksTests
{

TEST(Marendo3Hacks, TextExtentGrowsWithTheText)
{
    SIZE shortSize{}, longSize{};
    // A null device context is accepted. The second string adds three two-byte UTF-8 characters,
    // so it must measure wider, and the height must be positive.
    EXPECT_TRUE(Marendo3Hacks::GetTextExtentPointUTF8(nullptr, "ab", &shortSize));
    EXPECT_TRUE(Marendo3Hacks::GetTextExtentPointUTF8(nullptr, "ab\xC3\xA9\xC3\xA9\xC3\xA9", &longSize));
    EXPECT_GT(longSize.cx, shortSize.cx);
    EXPECT_GT(shortSize.cy, 0);
}

} // namespace Marendo3HacksTests
