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
    EXPECT_EQ(SteamUtilities::InitFakeSettings(SteamUtilitiesInit_t{}), 1);
    EXPECT_TRUE(SteamUtilities::SetupCallbacks(SteamUtilitiesCallbacks_t{true, true, true}));
    EXPECT_EQ(SteamUtilities::GetAccountId(), 0u);
    EXPECT_TRUE(SteamUtilities::GetUserDataFolder().empty());
    NString region = "kept";
    EXPECT_FALSE(SteamUtilities::SteamLocationProvider(region));
    EXPECT_EQ(region, "kept");
    SteamUtilities::ShutdownBrume();
}

TEST(SteamUtilities, LanguageNames)
{
    EXPECT_STREQ(SteamUtilities::GetSteamLanguage(ISOLanguage(2)), "english");
    EXPECT_STREQ(SteamUtilities::GetSteamLanguage(ISOLanguage(145)), "latam");
    EXPECT_STREQ(SteamUtilities::GetSteamLanguage(ISOLanguage(144)), "brazilian");
    EXPECT_EQ(SteamUtilities::GetSteamLanguage(ISOLanguage(5)), nullptr);
}

TEST(SteamUtilities, AppIdFromTheEnvironmentFirst)
{
    CVodirInfo info(NDictionary{{"InfoPlist", NVariant(NDictionary{{"AppID", NVariant(NString("77"))}})}});
    CVodirInfo::SetInstance(&info);
    ::setenv("SteamAppId", "480", 1);
    EXPECT_EQ(SteamUtilities::GetAppId(), 480u);
    ::unsetenv("SteamAppId");
    EXPECT_EQ(SteamUtilities::GetAppId(), 77u);
    CVodirInfo noNumber(NDictionary{{"InfoPlist", NVariant(NDictionary{{"AppID", NVariant(NString("x"))}})}});
    CVodirInfo::SetInstance(&noNumber);
    EXPECT_EQ(SteamUtilities::GetAppId(), 0u);
    CVodirInfo::SetInstance(nullptr);
}

TEST(SteamUtilities, StorefrontStatesNeedASteamBuild)
{
    CVodirInfo info(NDictionary{});
    CVodirInfo::SetInstance(&info);
    for (DeliveryMethod method : {kDeliveryMethodiOS, kDeliveryMethodSteam, kDeliveryMethodLinux})
    {
        CVodirInfo::SetBuildDeliveryMethod(method);
        EXPECT_FALSE(SteamUtilities::IsLaunchedFromBigPicture()) << method;
        EXPECT_FALSE(SteamUtilities::IsOverlayActivated()) << method;
    }
    CVodirInfo::SetBuildDeliveryMethod(kDeliveryMethodiOS);
    CVodirInfo::SetInstance(nullptr);
}
} // namespace SteamUtilitiesTests
