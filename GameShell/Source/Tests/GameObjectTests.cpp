/*
 * Checks the game object's property answers and side effects. It covers a base CVodirGame's
 * defaults, a legacy game's own table of answers and its migration into a property set, and
 * answers read from the registry. It also covers the limit on setup-key length, clearing of
 * preferences and saves, and where save folders are placed. GameShellFixture gives each test a
 * fresh registry, preferences and home folder, and answers alerts through mAlerts.
 */
#include "GameShellFixture.h"

#include "Legacy/CVodirGameLegacy.h"
#include "Marendo3/CMarendo_3Game.h"
#include "Registry/CBrixRegistryAccessors.h"

#include "NPreferences.h"

namespace GameObjectTests
{
using GameObjectFixture = GameShellFixture;

TEST_F(GameObjectFixture, BaseAnswersAndAccessors)
{
    CVodirGame game;
    // Null from GetPropertyString means a code has no answer, as with "zzzz", while "cldi" has an
    // answer that is the empty string, so callers must tell the two apart.
    ASSERT_NE(game.GetPropertyString(VodirPropertyCode("cldi")), nullptr);
    EXPECT_STREQ(game.GetPropertyString(VodirPropertyCode("cldi")), "");
    EXPECT_STREQ(game.GetPropertyString(VodirPropertyCode("regk")), "BrixGameSetup");
    EXPECT_EQ(game.GetPropertyString(VodirPropertyCode("zzzz")), nullptr);
    EXPECT_EQ(game.GetPropertyData(VodirPropertyCode("achd")), nullptr);
    EXPECT_EQ(game.GetPropertyNumber(VodirPropertyCode("ntch")), 30);
    EXPECT_EQ(game.GetPropertyNumber(VodirPropertyCode("fkit")), 0);
    // A property code packs its four characters into 32 bits, first character in the top byte: 'f'
    // 0x66, 'k' 0x6B, 'i' 0x69, 't' 0x74.
    EXPECT_EQ(VodirPropertyCode("fkit"), 0x666B6974u);

    EXPECT_TRUE(game.SetCanQuit(false));
    EXPECT_FALSE(game.DoAttemptQuit());
    EXPECT_FALSE(game.GetReplacementApp().IsValid());
    EXPECT_FALSE(game.GetCustomDataLocation().IsValid());
    EXPECT_TRUE(game.GetGFxOverrideFileName("x").IsEmpty());
    EXPECT_TRUE(game.GetButtonBar().empty());
    // The same pointer comes back on each call, so the game keeps one help overlay rather than
    // making a new one per call.
    EXPECT_EQ(game.GetHelpOverlay(), game.GetHelpOverlay());
    EXPECT_NE(game.GetWindowController(), nullptr);
    EXPECT_NE(game.GetMouseController(), nullptr);
    EXPECT_FALSE(game.IsOnlineEnabled());
}

TEST_F(GameObjectFixture, LegacyTableAndMigration)
{
    // The legacy game answers from its own table ahead of the base answers: "ntch" is 8 here
    // against 30 in a base game, and "updp" has no answer at all.
    CMarendo_3Game game;
    EXPECT_STREQ(game.GetPropertyString(VodirPropertyCode("regk")),
                 "Software\\Brenhold Games\\Marendo3\\Setup");
    EXPECT_STREQ(game.GetPropertyString(VodirPropertyCode("sfnm")), "SaveData");
    EXPECT_EQ(game.GetPropertyString(VodirPropertyCode("updp")), nullptr);
    EXPECT_STREQ(game.GetPropertyString(VodirPropertyCode("devn")),
                 "Brenhold Games"); // the game's own answer
    EXPECT_EQ(game.GetPropertyNumber(VodirPropertyCode("data")), 1);
    EXPECT_EQ(game.GetPropertyNumber(VodirPropertyCode("ntch")), 8);
    EXPECT_EQ(game.GetProductCodeMessage(),
              "WARNING! WARNING! You are running a goldmaster in DEVELOPER MODE!");

    CVodirGameProperties properties;
    properties.SetProperty(kKPropertyProductName, "Kept");
    // MigrateProperties fills only entries the set lacks: the product name set beforehand
    // survives, while the company name and registry key come from the game's answers.
    game.MigrateProperties(properties);
    EXPECT_EQ(properties.GetPropertyString(kKPropertyCompanyName), "Brenhold Games");
    EXPECT_EQ(properties.GetPropertyString(kKPropertyProductName), "Kept");
    EXPECT_EQ(properties.GetPropertyString(kKPropertyAppRegistry),
              "Software\\Brenhold Games\\Marendo3\\Setup");

    // "test" follows the registry at every call.
    Brixwin::SetBrixAppRegistryKey("Software\\Test");
    EXPECT_EQ(game.GetPropertyNumber(VodirPropertyCode("test")), 0);
    // A stored value of 3 reads back as 1, not as the stored number.
    SetBrixRegistryInt32("Software\\Test", "EnableTesterMode", 3, HKEY_CURRENT_USER);
    EXPECT_EQ(game.GetPropertyNumber(VodirPropertyCode("test")), 1);
}

// A legacy game whose product name does not fit the setup key.
class LongNameGame : public CVodirGameLegacy
{
  public:
    // Returns a 300-character product name for "pnam" and defers every other code to the legacy
    // table, so the setup key built from that name is too long.
    const char* GetPropertyString(unsigned int code) const override
    {
        // Static, so the returned pointer stays valid after the call returns.
        static const std::string sLong(300, 'x');
        if (code == VodirPropertyCode("pnam"))
            return sLong.c_str();
        return CVodirGameLegacy::GetPropertyString(code);
    }
};

TEST_F(GameObjectFixture, AnOverlongSetupKeyGivesNoKey)
{
    LongNameGame game;
    // An overlong key gives null rather than a shortened key.
    EXPECT_EQ(game.GetPropertyString(VodirPropertyCode("regk")), nullptr);
}

TEST_F(GameObjectFixture, ClearingOperations)
{
    CVodirGame game;
    Brixwin::SetBrixAppRegistryKey("Software\\Test");
    SetBrixRegistryBoolean("Software\\Test", "Flag", true, HKEY_CURRENT_USER);
    NFile preferences = CVodirGame::GetGamePreferences(NString(), false);
    ASSERT_TRUE(preferences.IsDirectory());
    NFile stray = preferences.GetChild("Preferences Data");
    stray.GetChild("a.txt").SetData(Bytes("a"));
    NPreferences::Get()->SetValue("Key", NVariant(true));

    // ClearPreferences removes the "Preferences Data" folder under the game preferences and the
    // NPreferences keys; ClearPreferencesData below instead empties the folder's children and
    // keeps the folder.
    game.ClearPreferences();
    EXPECT_FALSE(stray.Exists());
    EXPECT_FALSE(NPreferences::Get()->HasKey("Key"));

    preferences.GetChild("b.txt").SetData(Bytes("b"));
    game.ClearPreferencesData();
    EXPECT_TRUE(preferences.IsDirectory());
    EXPECT_TRUE(preferences.GetChildren().empty());

    // Saves go only on the stock alert's confirmation (5).
    mAlerts.mAnswer = 6;
    // Answer 6 declines, so the call returns false; answer 5 confirms and returns true; each call
    // pushed an alert, hence a count of 2.
    EXPECT_FALSE(game.ClearSaveData());
    mAlerts.mAnswer = 5;
    EXPECT_TRUE(game.ClearSaveData());
    EXPECT_EQ(mAlerts.mPushed, 2);
    // With DisableClearSaveDataAlert set, saves are cleared with no alert, so the push count stays
    // at 2.
    SetBrixRegistryBoolean("Software\\Brixwin\\Config", "DisableClearSaveDataAlert", true, HKEY_CURRENT_USER);
    EXPECT_TRUE(game.ClearSaveData());
    EXPECT_EQ(mAlerts.mPushed, 2);
}

TEST_F(GameObjectFixture, FoldersOfTheGame)
{
    CMarendo_3Game game;
    const NFile preferences = CVodirGame::GetGamePreferences(NString(), false);
    const NFile saves = game.GetSaveGameFolder("Slot", false);
    // Save folders sit at preferences, then the game's "sfnm" answer ("SaveData"), then the slot;
    // false only computes the path, and true also creates the directory.
    EXPECT_EQ(saves, preferences.GetChild("SaveData").GetChild("Slot"));
    EXPECT_FALSE(saves.Exists());
    EXPECT_TRUE(game.GetSaveGameFolder("Slot", true).IsDirectory());
}
} // namespace GameObjectTests
