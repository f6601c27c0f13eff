/*
 * Checks the game's version strings and numbers, build-information lines, preferences folder,
 * update-server URLs and stored renderer against values set through the fixture, resource files or
 * the registry. UpdateFixture points the app registry key at a test key so every read and write in
 * its tests goes there.
 */
#include "GameShellFixture.h"

#include "Marendo3/CMarendo_3Game.h"
#include "Files/CFileUtilities.h"
#include "Registry/CBrixRegistryAccessors.h"
#include "Core/CVodirGPU.h"

namespace VersionTests
{
using VersionFixture = GameShellFixture;

TEST_F(VersionFixture, VersionTextsAndNumbers)
{
    struct Case
    {
        const char* version;
        const char* suffix;
        const char* text;
        uint32_t plain;
        uint32_t staged;
    };
    // Expected texts add the suffix only to an all-number version or stand alone for an empty one;
    // the plain numbers give each part a byte, as 1.2.3b4 gives 0x01020304.
    const Case cases[] = {
        {"1.2.3", "HD", "1.2.3HD", 0x01020300, 0x01238000},
        {"1.2.3b4", "HD", "1.2.3b4", 0x01020304, 0x01236004},
        {"1.2RC1", "HD", "1.2RC1", 0, 0},
        {"", "HD", "HD", 0, 0},
    };
    for (const Case& test : cases)
    {
        SetVersion(test.version, test.suffix);
        CVodirGame game;
        EXPECT_EQ(game.GetGameVersion(true), test.text) << test.version;
        EXPECT_EQ(game.GetGameVersion(false), test.version);
        // Versions whose plain number is 0 are checked only when empty, so 1.2RC1 checks just its
        // texts.
        if (test.plain != 0 || test.version[0] == 0)
        {
            EXPECT_EQ(game.GetGameVersionNumber(false), test.plain) << test.version;
            EXPECT_EQ(game.GetGameVersionNumber(true), test.staged) << test.version;
        }
    }
}

TEST_F(VersionFixture, BuildInformationLines)
{
    NFile resources = CFileUtilities::GetApplicationResourcesFolder();
    // The expected lines show the prefix alone, then one line per entry in parentheses, with r42
    // trimmed; an empty prefix leaves bare entries.
    resources.GetChild("BuildTag.txt").SetData(Bytes("  r42 \n\n2026-12-14\n"));
    SetVersion("1.0", "");
    CVodirGame game;
    std::vector<NString> lines;
    game.FillBuildInfoStringList("Game v1.0", lines);
    EXPECT_EQ(lines, (std::vector<NString>{"Game v1.0", "Game v1.0 ()", "Game v1.0 (r42)",
                                           "Game v1.0 (2026-12-14)"}));

    lines.clear();
    game.FillBuildInfoStringList("", lines);
    EXPECT_EQ(lines, (std::vector<NString>{"", "", "r42", "2026-12-14"}));
}

TEST_F(VersionFixture, PreferencesFolderIsTheRegistryFolder)
{
    const NFile location = Brixwin::GetBrixRegistryLocation();
    // With no name the folder is the registry's own; a missing subfolder is made only when the
    // second argument is true.
    EXPECT_EQ(CVodirGame::GetGamePreferences(NString(), true), location);
    EXPECT_FALSE(CVodirGame::GetGamePreferences("cache", false).Exists());
    EXPECT_TRUE(CVodirGame::GetGamePreferences("cache/deep", true).IsDirectory());
}

class UpdateFixture : public GameShellFixture
{
  protected:
    void SetUp() override
    {
        GameShellFixture::SetUp();
        // The key is set after the base setup so this test key is the one in use.
        Brixwin::SetBrixAppRegistryKey("Software\\Test");
    }
};

TEST_F(UpdateFixture, TheServerIsWrittenOnFirstReadAndKept)
{
    CMarendo_3Game game;
    // The first read writes the domain to the registry; mask 15 yields a base URL equal to the
    // server itself.
    const NString server = game.GetUpdateServer();
    EXPECT_TRUE(server.StartsWith("https://"));
    EXPECT_TRUE(server.EndsWith("/autoupdate/"));
    EXPECT_TRUE(Brixwin::HasBrixRegistryValue("Software\\Test", "UpdateServerDomain", HKEY_CURRENT_USER));
    EXPECT_EQ(game.GetUpdateURLBase(15).GetAsString(), CVodirURL(server).GetAsString());

    // A stored path replaces the default ending of the server address.
    SetBrixRegistryString("Software\\Test", "UpdateServerPath", "/other", HKEY_CURRENT_USER);
    EXPECT_TRUE(game.GetUpdateServer().EndsWith(".invalid/other"));
}

TEST_F(UpdateFixture, ComponentsFollowTheMaskAndTheEdition)
{
    CMarendo_3Game game;
    const std::vector<NString> base = CVodirURL(game.GetUpdateServer()).GetPath();
    std::vector<NString> withGame = base;
    withGame.push_back("marendo3");
    // Mask 0 adds the game component and mask 8 drops it.
    EXPECT_EQ(game.GetUpdateURLBase(0).GetPath(), withGame);
    EXPECT_EQ(game.GetUpdateURLBase(8).GetPath(), base);

    // Censored adds a further component, and mask 4 | 8 drops both; the flag is cleared again
    // afterwards.
    game.SetCensored(true);
    withGame.push_back("censored");
    EXPECT_EQ(game.GetUpdateURLBase(0).GetPath(), withGame);
    EXPECT_EQ(game.GetUpdateURLBase(4 | 8).GetPath(), base);
    game.SetCensored(false);

    // The edition from the info dictionary is joined onto the game component.
    SetInfo(NDictionary{{"InfoPlist", NVariant(NDictionary{{"GameEdition", NVariant(NString("gold"))}})}});
    std::vector<NString> gold = base;
    gold.push_back("marendo3gold");
    EXPECT_EQ(game.GetUpdateURLBase(0).GetPath(), gold);
}

TEST_F(UpdateFixture, StringsURLAndUpdateSwitch)
{
    CMarendo_3Game game;
    SetBrixRegistryString("Software\\Test", "AutoUpdateHostNameStrings", "strings.example",
                          HKEY_CURRENT_USER);
    // The strings URL takes its own stored host and ends in the language's file, while the update
    // base keeps its host.
    const CVodirURL strings = game.GetStringsUpdateURL("fr");
    EXPECT_EQ(strings.GetHostName(), "strings.example");
    EXPECT_EQ(strings.GetPath().back(), "fr.strings");
    EXPECT_NE(game.GetUpdateURLBase(0).GetHostName(), "strings.example");

    EXPECT_TRUE(game.GetUpdatesAllowed());
    // Updates are allowed until SoftwareUpdatedCanCheck is stored as false.
    SetBrixRegistryBoolean("Software\\Test", "SoftwareUpdatedCanCheck", false, HKEY_CURRENT_USER);
    EXPECT_FALSE(game.GetUpdatesAllowed());
    EXPECT_TRUE(game.RendererHasChangedSinceLastPlay());
}

TEST_F(UpdateFixture, TheRendererOfTheLastStartIsNoChange)
{
    const CVodirGPU* gpu = CVodirGPU::GetCurrentGPU();
    ASSERT_NE(gpu, nullptr);
    {
        CMarendo_3Game first;
        EXPECT_TRUE(first.RendererHasChangedSinceLastPlay()); // nothing stored yet
        first.RememberRenderer();
    }
    // The stored text is the renderer name followed by its video memory in megabytes.
    EXPECT_EQ(GetBrixRegistryString("Software\\Test", "CardRenderer", HKEY_CURRENT_USER),
              NString::Format("%s %dMB", gpu->rendererName.GetUTF8(), int(gpu->vramMegabytes)));
    CMarendo_3Game second;
    EXPECT_FALSE(second.RendererHasChangedSinceLastPlay());
    SetBrixRegistryString("Software\\Test", "CardRenderer", "Another GPU 512MB", HKEY_CURRENT_USER);
    // Any other stored text counts as a change.
    EXPECT_TRUE(second.RendererHasChangedSinceLastPlay());
}
} // namespace VersionTests
