// The game's own class: its registry defaults with the settings import, the overlay's settings, resolutions,
// quitting, clearing and the first cloud copy.

#include "GameShellFixture.h"

#include "Cloud/CVodirCloudDrive.h"
#include "Marendo3/CMarendo_3Game.h"
#include "Registry/CBrixRegistryAccessors.h"

namespace Marendo3GameTests
{
// Key under the current user's hive for the game's own settings, including the RestartRequired and
// DeleteShaderCache flags.
constexpr const char* kGameKey = "Software\\Brenhold Games\\Marendo3\\Setup";
// Key the game writes for the Direct3D layer; ShowVodirGUI here mirrors the game's own setting.
constexpr const char* kDirect3DKey = "Software\\Transvane\\Direct3D\\Config";

class Marendo3Game : public GameShellFixture
{
  protected:
    void SetUp() override
    {
        GameShellFixture::SetUp();
        mGame = std::make_unique<CMarendo_3Game>();
        mGame->InitialiseProperties();
    }
    void TearDown() override
    {
        // The cloud drive is process-wide, so it is reset after the game goes, which keeps its
        // copy flag out of the next test.
        mGame.reset();
        CVodirCloudDrive::Get()->ResetForTesting();
        GameShellFixture::TearDown();
    }

    // Reads a 64-bit float; values stored as floats compare only after widening, hence
    // double(0.3f) below.
    static double Float(const char* name) { return GetBrixRegistryFloat64(kGameKey, name, HKEY_CURRENT_USER); }

    std::unique_ptr<CMarendo_3Game> mGame;
};

TEST_F(Marendo3Game, AFirstStartWritesTheDefaultsAndThePreferencesWin)
{
    mGame->InitialiseRegistry(kGameKey);
    EXPECT_EQ(Float("FontScaleModifier"), 1.0);
    EXPECT_FALSE(GetBrixRegistryBoolean(kDirect3DKey, "ShowVodirGUI", HKEY_CURRENT_USER));
    EXPECT_TRUE(GetBrixRegistryBoolean(kDirect3DKey, "MetalAsyncShaderCreation", HKEY_CURRENT_USER));
    EXPECT_FALSE(Brixwin::HasBrixRegistryValue(kDirect3DKey, "LazyShaderCreation", HKEY_CURRENT_USER));
    EXPECT_EQ(Float("OrthoScaleAtMaxZoom"), double(0.3f));
    EXPECT_EQ(GetBrixRegistryInt32(kGameKey, "BakedTerrainResolution", HKEY_CURRENT_USER), 2048);
    EXPECT_TRUE(GetBrixRegistryBoolean("Software\\Brixwin\\Config", "VerboseFindFile", HKEY_CURRENT_USER));
    EXPECT_TRUE(mGame->GetUseMobileUI());

    // Running InitialiseRegistry again imports these preferences over the defaults.
    NPreferences* preferences = NPreferences::Get();
    preferences->SetValue("OrthoScaleAtMaxZoom", NVariant(12.0));
    preferences->SetValue("VodirLowResGameplayScaleFactor", NVariant(1.0));
    preferences->SetValue("FontScaleModifier", NVariant(1.5));
    preferences->SetValue("ResetFontScaleModifier", NVariant(true));
    preferences->SetValue("ShowPerformanceStats", NVariant(true));
    mGame->InitialiseRegistry(kGameKey);
    // The preference is scaled in single precision: 12.0f × 0.025f, widened to double, is the
    // value expected.
    EXPECT_EQ(Float("OrthoScaleAtMaxZoom"), double(12.0f * 0.025f));
    // A preference of 1.0 is stored as 0.0, whereas 0.5 further down passes through unchanged.
    EXPECT_EQ(Float("VodirLowResGameplayScaleFactor"), 0.0);
    // ResetFontScaleModifier discards the 1.5: the registry goes back to 1.0 and both preference
    // keys are removed, so the reset acts once.
    EXPECT_EQ(Float("FontScaleModifier"), 1.0);
    EXPECT_FALSE(preferences->HasKey("FontScaleModifier"));
    EXPECT_FALSE(preferences->HasKey("ResetFontScaleModifier"));
    EXPECT_TRUE(GetBrixRegistryBoolean(kDirect3DKey, "ShowVodirGUI", HKEY_CURRENT_USER));
    preferences->SetValue("VodirLowResGameplayScaleFactor", NVariant(0.5));
    mGame->InitialiseRegistry(kGameKey);
    EXPECT_EQ(Float("VodirLowResGameplayScaleFactor"), 0.5);
}

TEST_F(Marendo3Game, OverlaySettingsAskForARestartAndMirrorTheGUISwitch)
{
    const std::vector<NString> none;
    mGame->DoOverlaySettingsChanged(&none);
    EXPECT_FALSE(Brixwin::HasBrixRegistryValue(kDirect3DKey, "CompactVodirGUI", HKEY_CURRENT_USER));
    // Set before the call, so the change copies it into the Direct3D key together with
    // CompactVodirGUI and raises RestartRequired in the game key.
    SetBrixRegistryBoolean(kGameKey, "ShowVodirGUI", true, HKEY_CURRENT_USER);
    const std::vector<NString> changed{"ShowVodirGUI", "clearsavesonlaunch"};
    mGame->DoOverlaySettingsChanged(&changed);
    EXPECT_TRUE(GetBrixRegistryBoolean(kGameKey, "RestartRequired", HKEY_CURRENT_USER));
    EXPECT_TRUE(GetBrixRegistryBoolean(kDirect3DKey, "ShowVodirGUI", HKEY_CURRENT_USER));
    EXPECT_TRUE(GetBrixRegistryBoolean(kDirect3DKey, "CompactVodirGUI", HKEY_CURRENT_USER));
}

TEST_F(Marendo3Game, ResolutionsQuittingAndTheShaderCache)
{
    struct Case
    {
        unsigned width;
        unsigned height;
        bool valid;
    };
    // 1024×720 passes, while 1023 wide or 719 high fails even when the other side is larger.
    for (const Case& c : {Case{1024, 720, true}, Case{1023, 768, false}, Case{2048, 719, false}})
        EXPECT_EQ(mGame->ValidateResolution(c.width, c.height), c.valid) << c.width << "x" << c.height;
    // Quitting goes through the scripts' dialog only.
    EXPECT_FALSE(mGame->DoAttemptQuit());

    // A stale request from an interrupted run still deletes the cache at the next start.
    NFile cache = CVodirGame::GetGamePreferences("AppData", true).GetChild("ShaderCache");
    cache.CreateDirectory();
    // With the flag left set, StartInitialiseSelf must delete the folder, clear the flag and
    // switch the process to fast termination.
    SetBrixRegistryBoolean(kGameKey, "DeleteShaderCache", true, HKEY_CURRENT_USER);
    mGame->StartInitialiseSelf();
    EXPECT_FALSE(cache.Exists());
    EXPECT_FALSE(GetBrixRegistryBoolean(kGameKey, "DeleteShaderCache", HKEY_CURRENT_USER));
    EXPECT_TRUE(CVodirProcess::Get()->IsFastTerminate());
}

TEST_F(Marendo3Game, UnconfirmedClearingKeepsTheLocalFiles)
{
    const NFile local = CVodirGame::GetGamePreferences("VFS/Local", true);
    local.GetChild("save.lua").SetData(Bytes("save"));
    // The answer is a button code: 6 keeps the save and ClearSaveData returns false; 5 empties the
    // folder but keeps the folder itself.
    mAlerts.mAnswer = 6;
    EXPECT_FALSE(mGame->ClearSaveData());
    EXPECT_TRUE(local.GetChild("save.lua").Exists());
    mAlerts.mAnswer = 5;
    EXPECT_TRUE(mGame->ClearSaveData());
    EXPECT_TRUE(local.IsDirectory());
    EXPECT_TRUE(local.GetChildren().empty());
}

TEST_F(Marendo3Game, AFreshInstallationTakesTheCloudsCopy)
{
    CVodirCloudDrive* drive = CVodirCloudDrive::Get();
    // Reset just before InitialiseCloud so it sees a fresh installation, where the cloud copy is
    // taken over the local one.
    drive->ResetForTesting();
    mGame->InitialiseCloud();
    EXPECT_TRUE(drive->GetCopyCloudOverLocal());
}
} // namespace Marendo3GameTests
