/*
 * Tests the game's registry handling. It covers the -setreg_ command-line switches that
 * CVodirCmdLineArgsChecker parses and writes by value type, the refusal of numbers out of range
 * with a log message, and the crash counter stopping at its largest value. It also covers the
 * removal of the switches from the command line, the defaults and consent values written at
 * registry start-up, screen values kept per GPU, and a clear-saves request that acts once.
 * SwitchFixture gives every test a fresh game whose properties are initialised before the test
 * body runs, and it destroys that game before the shared fixture tears down.
 */
#include "GameShellFixture.h"

#include "Core/CVodirGPU.h"
#include "Game/CVodirCmdLineArgsChecker.h"
#include "Marendo3/CMarendo_3Game.h"
#include "Registry/CBrixRegistryAccessors.h"

namespace RegistryTests
{
// The game's own key: "app" selects it, and a switch with no key attribute writes here too.
constexpr const char* kAppKey = "Software\\Brenhold Games\\Marendo3\\Setup";
// The key the "d3d" key value selects; "ddraw" selects the matching DirectDraw key checked further
// down.
constexpr const char* kD3DKey = "Software\\Transvane\\Direct3D\\Config";

class SwitchFixture : public GameShellFixture
{
  protected:
    void SetUp() override
    {
        GameShellFixture::SetUp();
        // The game is built and its properties initialised in this order before any test body, so
        // the registry accessors and switches below see the game's key.
        mGame = std::make_unique<CMarendo_3Game>();
        mGame->InitialiseProperties();
    }
    void TearDown() override
    {
        // The game is released before the base TearDown, so it goes while the fixture's
        // environment is still in place.
        mGame.reset();
        GameShellFixture::TearDown();
    }
    std::unique_ptr<CMarendo_3Game> mGame;
};

TEST_F(SwitchFixture, SwitchesWriteByType)
{
    CVodirCmdLineArgsChecker checker;
    // A switch is one argument: -setreg_ followed by quoted key, name, value and type attributes.
    checker.ApplyVodirCmdLineArg(R"(-setreg_key="app" name="PauseOnSuspend" value="0" type="integer")");
    EXPECT_TRUE(Brixwin::HasBrixRegistryValue(kAppKey, "PauseOnSuspend", HKEY_CURRENT_USER));
    EXPECT_EQ(GetBrixRegistryInt32(kAppKey, "PauseOnSuspend", HKEY_CURRENT_USER), 0);

    // Without key or type: an integer under the game's registry key name.
    checker.ApplyVodirCmdLineArg(R"(-setreg_name="Twelve" value="12")");
    EXPECT_EQ(GetBrixRegistryInt32(kAppKey, "Twelve", HKEY_CURRENT_USER), 12);
    // With no type the value must parse as an integer; "3.5" does not, so nothing is written
    // rather than a rounded number.
    checker.ApplyVodirCmdLineArg(R"(-setreg_name="Half" value="3.5")");
    EXPECT_FALSE(Brixwin::HasBrixRegistryValue(kAppKey, "Half", HKEY_CURRENT_USER));

    // The data type takes pairs of hex digits, one byte each: "0A0B" becomes the two bytes 0x0A
    // and 0x0B.
    checker.ApplyVodirCmdLineArg(R"(-setreg_key="d3d" name="Blob" value="0A0B" type="data")");
    const NData blob = GetBrixRegistryData(kD3DKey, "Blob", HKEY_CURRENT_USER);
    ASSERT_EQ(blob.GetSize(), 2u);
    EXPECT_EQ(blob.GetData()[0], 0x0A);
    EXPECT_EQ(blob.GetData()[1], 0x0B);
    // Each of these must write nothing: an odd count of hex digits, a non-hex digit, an unknown
    // type, an empty string value, and an argument without the leading dash.
    for (const char* bad : {R"(-setreg_key="d3d" name="Odd" value="ABC" type="data")",
                            R"(-setreg_key="d3d" name="Odd" value="ZZ" type="data")",
                            R"(-setreg_key="d3d" name="Odd" value="1" type="bytes")",
                            R"(-setreg_key="d3d" name="Odd" value="" type="string")",
                            R"(setreg_key="d3d" name="Odd" value="1" type="integer")"})
    {
        checker.ApplyVodirCmdLineArg(bad);
        EXPECT_FALSE(Brixwin::HasBrixRegistryValue(kD3DKey, "Odd", HKEY_CURRENT_USER)) << bad;
    }

    checker.ApplyVodirCmdLineArg(R"(-setreg_key="ddraw" name="Scale" value="1.5" type="double")");
    EXPECT_EQ(GetBrixRegistryFloat64("Software\\Transvane\\DirectDraw\\Config", "Scale", HKEY_CURRENT_USER),
              1.5);
    // A key value that is not one of the named shortcuts is used as the key path itself, and a
    // value containing a space is kept whole.
    checker.ApplyVodirCmdLineArg(R"(-setreg_key="Software\Other" name="Text" value="a b" type="string")");
    EXPECT_EQ(GetBrixRegistryString("Software\\Other", "Text", HKEY_CURRENT_USER), "a b");
}

TEST_F(SwitchFixture, OutOfRangeNumbersAreRefusedWithAMessage)
{
    CaptureLog();
    CVodirCmdLineArgsChecker checker;
    // The refused cases are above or below the 32-bit signed range (5000000000, one below
    // -2147483648, a 23-digit number, and the same without a type), a double that overflows to
    // infinity, and infinity and NaN given directly.
    for (const char* refused :
         {R"(-setreg_key="app" name="Big" value="5000000000" type="integer")",
          R"(-setreg_key="app" name="Big" value="-2147483649" type="integer")",
          R"(-setreg_key="app" name="Big" value="99999999999999999999999" type="integer")",
          R"(-setreg_key="app" name="Big" value="5000000000")",
          R"(-setreg_key="app" name="Big" value="1e999" type="double")",
          R"(-setreg_key="app" name="Big" value="-inf" type="double")",
          R"(-setreg_key="app" name="Big" value="nan" type="double")"})
    {
        // The count is taken before each switch, so exactly one new message per refusal is
        // required and not one in total.
        const size_t before = LogLines("GameShell: -setreg_").size();
        checker.ApplyVodirCmdLineArg(refused);
        EXPECT_FALSE(Brixwin::HasBrixRegistryValue(kAppKey, "Big", HKEY_CURRENT_USER)) << refused;
        EXPECT_EQ(LogLines("GameShell: -setreg_").size(), before + 1) << refused;
    }
    // The first message logged in this test belongs to the first refusal and must name the range
    // as the reason.
    EXPECT_TRUE(LogLines("GameShell: -setreg_").front().Contains("out of range"));

    // The ends of the range are stored.
    checker.ApplyVodirCmdLineArg(R"(-setreg_key="app" name="Top" value="2147483647" type="integer")");
    EXPECT_EQ(GetBrixRegistryInt32(kAppKey, "Top", HKEY_CURRENT_USER), 2147483647);
    checker.ApplyVodirCmdLineArg(R"(-setreg_key="app" name="Bottom" value="-2147483648")");
    // Written as -2147483647 - 1 because 2147483648 does not fit a 32-bit int; the value is the
    // lowest int32.
    EXPECT_EQ(GetBrixRegistryInt32(kAppKey, "Bottom", HKEY_CURRENT_USER), -2147483647 - 1);
}

TEST_F(SwitchFixture, CrashCounterStopsAtItsLargestValue)
{
    // One below the largest int32: start-up adds one to reach 2147483647, and a second start-up
    // must keep it there instead of wrapping to a negative number.
    SetBrixRegistryInt32(kAppKey, "CrashCounter", 2147483646, HKEY_CURRENT_USER);
    mGame->InitialiseRegistry();
    EXPECT_EQ(GetBrixRegistryInt32(kAppKey, "CrashCounter", HKEY_CURRENT_USER), 2147483647);
    mGame->InitialiseRegistry();
    EXPECT_EQ(GetBrixRegistryInt32(kAppKey, "CrashCounter", HKEY_CURRENT_USER), 2147483647);
}

TEST_F(SwitchFixture, SwitchesLeaveTheCommandLine)
{
    CVodirCmdLineArgsChecker checker;
    // The malformed "-setreg_broken" still counts as a switch to remove, while "-x" is not one and
    // stays.
    const std::vector<NString> arguments = {"vodir", R"(-setreg_name="A" value="1")", "-x", "-setreg_broken"};
    EXPECT_TRUE(checker.ApplyVodirArguments(arguments));
    EXPECT_EQ(checker.RemoveVodirArguments(arguments), (std::vector<NString>{"vodir", "-x"}));
    // ApplyVodirArguments answers false when the list holds no -setreg_ switch.
    EXPECT_FALSE(checker.ApplyVodirArguments({"vodir", "-x"}));

    NCommandLine::Get()->SetArguments(arguments);
    // StartInitialiseSelf both applies the switches, writing A=1, and strips them from the shared
    // command line.
    mGame->StartInitialiseSelf();
    EXPECT_EQ(NCommandLine::Get()->GetArguments(), (std::vector<NString>{"vodir", "-x"}));
    EXPECT_EQ(GetBrixRegistryInt32(kAppKey, "A", HKEY_CURRENT_USER), 1);
}

TEST_F(SwitchFixture, DefaultsCrashCounterAndConsent)
{
    SetBrixRegistryBoolean(kAppKey, "AllowPausing", false, HKEY_CURRENT_USER);
    SetBrixRegistryBoolean(kAppKey, "AllowSendUsageData", true, HKEY_CURRENT_USER);
    NPreferences::Get()->SetValue("AllowSendUsageData", NVariant(false));
    NPreferences::Get()->SetValue("AllowSendCrashReports", NVariant(true));
    // The crash counter is written as 0 on the first registry start-up and rises by one on each
    // later one.
    for (int32_t start = 0; start < 3; start++)
    {
        mGame->InitialiseRegistry();
        EXPECT_EQ(GetBrixRegistryInt32(kAppKey, "CrashCounter", HKEY_CURRENT_USER), start);
    }
    EXPECT_FALSE(GetBrixRegistryBoolean(kAppKey, "AllowPausing", HKEY_CURRENT_USER)); // added, not set
    EXPECT_TRUE(GetBrixRegistryBoolean(kAppKey, "PauseSoundOnPause", HKEY_CURRENT_USER));
    // The stored preference (false) wins over the registry's existing true for usage data, while
    // the crash-report preference is not copied into the registry at all.
    EXPECT_FALSE(GetBrixRegistryBoolean(kAppKey, "AllowSendUsageData", HKEY_CURRENT_USER));
    EXPECT_FALSE(Brixwin::HasBrixRegistryValue(kAppKey, "AllowSendCrashReports", HKEY_CURRENT_USER));
    EXPECT_TRUE(
        Brixwin::HasBrixRegistryValue("Software\\Brixwin\\Config", "ClearSavesEnabled", HKEY_CURRENT_USER));
    // Start-up also registers the game's ScreenW value for remapping by GPU.
    EXPECT_TRUE(Brixwin::HasBrixRegistryValue("AutoValueRemap\\GPURemap\\values",
                                              NString(kAppKey) + "\\ScreenW", HKEY_CURRENT_USER));
}

TEST_F(SwitchFixture, GPUChangeKeepsTheScreenValuesUnderTheGPUsIdentity)
{
    mGame->InitialiseRegistry();
    CVodirGPU gpu;
    gpu.ident = "gpu-ident";
    gpu.displayName = "Shown Name";
    // After the GPU change, ScreenW written under the game's key lands in a subkey named by the
    // GPU's ident, never by its display name.
    mGame->DoGPUChanged(&gpu);
    SetBrixRegistryInt32(kAppKey, "ScreenW", 1234, HKEY_CURRENT_USER);
    EXPECT_EQ(GetBrixRegistryInt32(NString(kAppKey) + "\\gpu-ident", "ScreenW", HKEY_CURRENT_USER), 1234);
    EXPECT_FALSE(Brixwin::HasBrixRegistryValue(NString(kAppKey) + "\\Shown Name", "ScreenW", HKEY_CURRENT_USER));
}

TEST_F(SwitchFixture, ClearSavesRequestActsOnceFromAnyPlace)
{
    // The request is set in each of three places in turn: the shared config key, the preferences,
    // and the game properties.
    for (int place = 0; place < 3; place++)
    {
        auto game = std::make_unique<CMarendo_3Game>();
        mGame.reset();
        if (place == 0)
            SetBrixRegistryBoolean("Software\\Brixwin\\Config", "ClearSavesOnLaunch", true,
                                   HKEY_CURRENT_USER);
        else if (place == 1)
            NPreferences::Get()->SetValue("ClearSavesOnLaunch", NVariant(true));
        else
            CVodirGameProperties::Get()->SetRegistryValueInternal("ClearSavesOnLaunch", NVariant(true));
        // One start-up must report the request and clear it in every place, whichever place held
        // it.
        game->InitialiseRegistry();
        EXPECT_TRUE(game->GetClearSavesOnLaunch()) << place;
        EXPECT_FALSE(
            GetBrixRegistryBoolean("Software\\Brixwin\\Config", "ClearSavesOnLaunch", HKEY_CURRENT_USER));
        EXPECT_FALSE(NPreferences::Get()->GetValueBool("ClearSavesOnLaunch"));
        EXPECT_FALSE(CVodirGameProperties::Get()->GetRegistryBoolean("ClearSavesOnLaunch"));

        // A second game started afterwards finds nothing left to act on.
        mGame = std::make_unique<CMarendo_3Game>();
        game.reset();
        mGame->InitialiseRegistry();
        EXPECT_FALSE(mGame->GetClearSavesOnLaunch()) << place;
    }
}

TEST(CmdLineArgsChecker, ParseFindsAttributesAnywhere)
{
    // Attributes are found in any order, with the first right after -setreg_, and a stray token
    // like x is ignored. The second argument is the key used when none is given, and the third is
    // what "app" maps to.
    const auto request =
        CVodirCmdLineArgsChecker::Parse(R"(-setreg_type="string" value="v" x name="n")", "K", "A");
    EXPECT_TRUE(request.valid);
    EXPECT_EQ(request.key, "K");
    EXPECT_EQ(request.name, "n");
    EXPECT_EQ(request.type, "string");
    // An unterminated value runs to the end.
    EXPECT_EQ(CVodirCmdLineArgsChecker::Parse(R"(-setreg_key="app" name="n" value="abc)", "K", "A").value,
              "abc");
    EXPECT_EQ(CVodirCmdLineArgsChecker::Parse(R"(-setreg_key="app" name="n" value="1")", "K", "A").key, "A");
}
} // namespace RegistryTests
