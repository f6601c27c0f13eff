/*
 * Tests SteamUtilities as built against a stub. Without a linkage most calls report failure or
 * empty results. Language values map to storefront names. The app ID is read from the SteamAppId
 * environment variable before the AppID in CVodirInfo's InfoPlist. The second namespace uses a
 * fixture that resets the stub and saves the language list. Its tests inspect the settings record
 * the stub keeps and the screenshot path through the 3D test device, where a request waits until
 * the next frame swap writes an RGB copy.
 */
#include "Application/CVodirInfo.h"
#include "Steam/SteamUtilities.h"

#include <gtest/gtest.h>

#include <cstdlib>

namespace SteamUtilitiesTests
{
TEST(SteamUtilities, StubLinkageAndSettings)
{
    EXPECT_TRUE(SteamUtilities::InitLinkage(0));
    EXPECT_FALSE(SteamUtilities::InitLinkage(1));
    // With no linkage set, InitFakeSettings returns 1. The fixture test below shows that no record
    // is then stored.
    EXPECT_EQ(SteamUtilities::InitFakeSettings(SteamUtilitiesInit_t{}), 1);
    EXPECT_TRUE(SteamUtilities::SetupCallbacks(SteamUtilitiesCallbacks_t{true, true, true}));
    EXPECT_EQ(SteamUtilities::GetAccountId(), 0u);
    EXPECT_TRUE(SteamUtilities::GetUserDataFolder().empty());
    NString region = "kept";
    // The lookup fails and leaves its argument unchanged, so a caller's default region survives.
    EXPECT_FALSE(SteamUtilities::SteamLocationProvider(region));
    EXPECT_EQ(region, "kept");
    SteamUtilities::ShutdownBrume();
}

// Each value maps to its storefront name, and a value with no name gives nullptr rather than an
// empty string.
TEST(SteamUtilities, LanguageNames)
{
    EXPECT_STREQ(SteamUtilities::GetSteamLanguage(ISOLanguage(2)), "english");
    EXPECT_STREQ(SteamUtilities::GetSteamLanguage(ISOLanguage(145)), "latam");
    EXPECT_STREQ(SteamUtilities::GetSteamLanguage(ISOLanguage(144)), "brazilian");
    EXPECT_EQ(SteamUtilities::GetSteamLanguage(ISOLanguage(5)), nullptr);
}

TEST(SteamUtilities, AppIdFromTheEnvironmentFirst)
{
    // The InfoPlist holds AppID "77". The environment value 480 wins while it is set, after
    // unsetenv the plist text is parsed, and the non-numeric "x" gives 0.
    CVodirInfo info(NDictionary{{"InfoPlist", NVariant(NDictionary{{"AppID", NVariant(NString("77"))}})}});
    CVodirInfo::SetInstance(&info);
    ::setenv("SteamAppId", "480", 1);
    EXPECT_EQ(SteamUtilities::GetAppId(), 480u);
    ::unsetenv("SteamAppId");
    EXPECT_EQ(SteamUtilities::GetAppId(), 77u);
    CVodirInfo noNumber(NDictionary{{"InfoPlist", NVariant(NDictionary{{"AppID", NVariant(NString("x"))}})}});
    CVodirInfo::SetInstance(&noNumber);
    EXPECT_EQ(SteamUtilities::GetAppId(), 0u);
    // Clears the instance so later tests don't read a pointer to this destroyed local.
    CVodirInfo::SetInstance(nullptr);
}

TEST(SteamUtilities, StorefrontStatesNeedASteamBuild)
{
    CVodirInfo info(NDictionary{});
    CVodirInfo::SetInstance(&info);
    // Under each delivery method, including Steam, both storefront states read false in this
    // build.
    for (DeliveryMethod method : {kDeliveryMethodiOS, kDeliveryMethodSteam, kDeliveryMethodLinux})
    {
        CVodirInfo::SetBuildDeliveryMethod(method);
        EXPECT_FALSE(SteamUtilities::IsLaunchedFromBigPicture()) << method;
        EXPECT_FALSE(SteamUtilities::IsOverlayActivated()) << method;
    }
    // Puts the delivery method back from the Linux value the loop left behind before the instance
    // is cleared.
    CVodirInfo::SetBuildDeliveryMethod(kDeliveryMethodiOS);
    CVodirInfo::SetInstance(nullptr);
}
} // namespace SteamUtilitiesTests

#include "Application/CLanguageSupportManager.h"
#include "Online/CVodirNetManager.h"
#include "Vodir3DTestDevice.h"

namespace SteamUtilitiesSettingsTests
{
// The stub answers a linkage of the test's choosing and keeps what it was handed.
class SteamStub : public ::testing::Test
{
  protected:
    // Resets the stub for each test and saves the language list, so tests can replace it with
    // UseLanguages and TearDown restores it.
    void SetUp() override
    {
        brume_test_reset();
        saved = CLanguageSupportManager::GetInstance()->GetAllLanguages();
    }
    void TearDown() override
    {
        CLanguageSupportManager::GetInstance()->UseLanguages(saved);
        brume_test_reset();
    }
    std::vector<ISOLanguage> saved;
};

TEST_F(SteamStub, FakeSettingsCarryTheLanguageListAndTheOverlayHandlerUnderLinkageOne)
{
    // Going by the expected names, these three values give "german", no name and "latam". The
    // padding to 30 repeats a value whose name shows up as "french" at slot 24.
    std::vector<ISOLanguage> languages{ISOLanguage(26), ISOLanguage(5), ISOLanguage(145)};
    languages.resize(30, ISOLanguage(37)); // more than the record holds
    CLanguageSupportManager::GetInstance()->UseLanguages(languages);
    int achievements = 0, content = 0;
    const SteamUtilitiesInit_t init{ISOLanguage(57), &achievements, &content, true};

    struct Case
    {
        BrumeLinkage_t linkage;
        void* handler;
    };
    // Linkage 1 expects the record to carry CVodirNetManager::HandleOverlayEvent as
    // overlayHandler, and linkage 2 expects nullptr. Every other field must match under both.
    for (const Case& c : {Case{1, reinterpret_cast<void*>(&CVodirNetManager::HandleOverlayEvent)}, Case{2, nullptr}})
    {
        brume_test_set_linkage(c.linkage);
        // Once a linkage is set the call returns 0, where the no-linkage test gets 1.
        EXPECT_EQ(SteamUtilities::InitFakeSettings(init), 0) << c.linkage;
        BrumeGameSettings_t record;
        ASSERT_EQ(brume_test_get_gamesettings(&record), 1);
        EXPECT_EQ(record.overlayHandler, c.handler) << c.linkage;
        EXPECT_STREQ(record.language, "japanese");
        EXPECT_STREQ(record.supportedLanguages[0], "german");
        EXPECT_EQ(record.supportedLanguages[1], nullptr); // no storefront name
        EXPECT_STREQ(record.supportedLanguages[2], "latam");
        EXPECT_STREQ(record.supportedLanguages[24], "french");
        EXPECT_EQ(record.data1, &achievements);
        EXPECT_EQ(record.data2, &content);
        // The flag is 1 because the init's last member is true.
        EXPECT_EQ(record.flag, 1u);
    }
}

TEST_F(SteamStub, NoSettingsRecordWithoutALinkage)
{
    EXPECT_EQ(SteamUtilities::InitFakeSettings(SteamUtilitiesInit_t{}), 1);
    BrumeGameSettings_t record;
    EXPECT_EQ(brume_test_get_gamesettings(&record), 0);
}

TEST_F(SteamStub, ARequestedScreenshotIsTheNextCapturedFrameAsRGB)
{
    SteamUtilities::SetupCallbacks(SteamUtilitiesCallbacks_t{false, false, true});
    // The request is handed on to Vodir3DDevice. While it waits, a second RequestScreenshot
    // returns false and its callback must never run.
    ASSERT_EQ(brume_test_request_screenshot(), 1);
    // The request waits in the 3D layer for the next frame.
    EXPECT_FALSE(Vodir3DDevice::RequestScreenshot([](CImage*) { ADD_FAILURE() << "second request ran"; }));
    Vodir3DTestDevice::TestDevice device;
    device.SetFrameBufferSize(NSizeT<float>(2, 1));
    // The checks expect bytes 0x10, 0x20, 0x30 from 0xFF102030, so the top byte is dropped and the
    // rest is kept in order. A 2x1 frame at 3 bytes each gives 6 bytes, the buffer size and the
    // expected return value.
    device.imageColour = 0xFF102030;
    device.FinishSwap();
    ASSERT_EQ(brume_test_get_screenshot_count(), 1u);
    uint8_t pixels[6] = {};
    int width = 0, height = 0;
    ASSERT_EQ(brume_test_get_screenshot(pixels, sizeof(pixels), &width, &height), 6u);
    EXPECT_EQ(width, 2);
    EXPECT_EQ(height, 1);
    for (int x = 0; x < 2; x++)
    {
        EXPECT_EQ(pixels[x * 3], 0x10);
        EXPECT_EQ(pixels[x * 3 + 1], 0x20);
        EXPECT_EQ(pixels[x * 3 + 2], 0x30);
    }

    // No frame produced: nothing is written.
    ASSERT_EQ(brume_test_request_screenshot(), 1);
    device.produceImage = false;
    device.FinishSwap();
    EXPECT_EQ(brume_test_get_screenshot_count(), 1u);
}
} // namespace SteamUtilitiesSettingsTests
