// The device rules as the game's start-up meets them: a rules file whose alert opens a link, writes a setting
// and quits; the backup of the last run's rules file; the stock error dialog.

#include "GameShellFixture.h"

#include "Marendo3/CMarendo_3Game.h"
#include "Network/CSystemURLOpener.h"
#include "Registry/CBrixRegistryAccessors.h"
#include "Rules/CGameRulesLoader.h"
#include "System/CVodirWorkspace.h"

#include "NPreferences.h"
#include "NRunLoop.h"

#include <string>
#include <vector>

namespace RulesActionTests
{
constexpr const char* kGameKey = "Software\\Brenhold Games\\Marendo3\\Setup";

class RulesActions : public GameShellFixture
{
  protected:
    void SetUp() override
    {
        GameShellFixture::SetUp();
        // The rules are read from the bundle at once: no download is allowed.
        SetBrixRegistryBoolean(kGameKey, "SoftwareUpdatedCanCheck", false, HKEY_CURRENT_USER);
    }
    void TearDown() override
    {
        // Drops the loader singleton so the next test reads its own rules file, and puts back the
        // system URL opener.
        Rules::CGameRulesLoader::DestroyInstance();
        CSystemURLOpener::Install();
        GameShellFixture::TearDown();
    }

    // Writes the rules file into the bundle, where start-up reads it because the update check is
    // switched off in SetUp.
    void Ship(const std::string& rules) { Child("Bundle/specifications.xml").SetData(Bytes(rules)); }

    // URLs the workspace is asked to open (on the main loop).
    std::vector<NString> OpenedURLs()
    {
        // Runs the main loop ten times for 0.01 s each so that opens posted to it reach the
        // handler; a URL posted after that window is not returned.
        for (int i = 0; i < 10; i++)
            NRunLoop::GetMain()->Run(0.01);
        return mOpened;
    }

    std::vector<NString> mOpened;
};

TEST_F(RulesActions, AnAlertOpensTheLinkOfTheLanguageWritesItsSettingAndQuits)
{
    // The link action has an untagged URL and one tagged xml:lang='en'; with English chosen, only
    // the tagged one must be opened.
    Ship("<gameinfo><date>5</date><spec><uuid>r</uuid><alert><uuid>a</uuid><buttons><default>"
         "<action id='link'><param name='url'>https://help.example.invalid/any</param>"
         "<param name='url' xml:lang='en'>https://help.example.invalid/en</param></action>"
         "<action id='setting'><param name='name'>RulesSetting</param><param name='value'>7</param></action>"
         "<action id='quit'/>"
         "</default></buttons></alert></spec></gameinfo>");
    // The player chose English (the test's bundle offers no languages of its own).
    NPreferences::Get()->SetValue("LanguageSelectMultiValue", NVariant(NString("en")));
    CMarendo_3Game game;
    CVodirWorkspace::Get().SetURLHandler([this](const NString& url) { mOpened.push_back(url); });
    ASSERT_EQ(game.Initialise(), 0);
    EXPECT_EQ(OpenedURLs(), std::vector<NString>{"https://help.example.invalid/en"});
    EXPECT_EQ(GetBrixRegistryInt32(kGameKey, "RulesSetting", HKEY_CURRENT_USER), 7);
    // The quit action leaves the rules' evaluation answering -2, the start-up code that RunTests
    // maps to the quit result.
    EXPECT_EQ(game.EvaluateRules(), -2);
}

TEST_F(RulesActions, TheDefaultDisplayOptionsAreTheRulesValues)
{
    Ship("<gameinfo><date>5</date><spec><regkey><value name='ScreenW'>800</value>"
         "<value name='ScreenH'>600</value></regkey></spec></gameinfo>");
    CMarendo_3Game game;
    game.InitialiseProperties();
    VideoOptions options;
    options.antiAliasing = 4;
    // Width and height come from the rules' ScreenW and ScreenH, while the caller's anti-aliasing
    // value of 4 is left as it was.
    game.GetDefaultOptions(options);
    EXPECT_EQ(options.width, 800u);
    EXPECT_EQ(options.height, 600u);
    EXPECT_EQ(options.antiAliasing, 4u);
}

TEST_F(RulesActions, TheLastRunsRulesFileBecomesTheBackup)
{
    CMarendo_3Game game;
    game.InitialiseProperties();
    NFile rules = Rules::CGameRulesLoader::GetCachePath();
    NFile etag(rules.GetPath() + ".etag");
    rules.SetData(Bytes("<gameinfo><date>1</date></gameinfo>"));
    etag.SetData(Bytes("tag-1"));
    NFile(rules.GetPath() + ".backup").SetData(Bytes("older"));
    // The rules file is moved to .backup, replacing the older backup, while the etag is copied to
    // its own .backup and kept in place.
    game.BackupRulesFile();
    EXPECT_FALSE(rules.Exists());
    EXPECT_EQ(NFile(rules.GetPath() + ".backup").GetData(), Bytes("<gameinfo><date>1</date></gameinfo>"));
    EXPECT_EQ(NFile(etag.GetPath() + ".backup").GetData(), Bytes("tag-1"));
    EXPECT_TRUE(etag.Exists());
    // Nothing to back up: nothing changes.
    game.BackupRulesFile();
    EXPECT_TRUE(NFile(rules.GetPath() + ".backup").Exists());
}

TEST_F(RulesActions, TheErrorDialogFillsTheStockAlertAndAnswersTheButton)
{
    // A stock alert whose title takes two %s and whose body takes one.
    Child("Bundle/specification_alerts.xml")
        .SetData(Bytes("<stock><stockalert id='Broken'><title>Lost %s and %s</title><body>See %s</body>"
                       "<buttons><default><label>OK</label></default><cancel><label>No</label></cancel></buttons>"
                       "</stockalert></stock>"));
    CMarendo_3Game game;
    game.InitialiseProperties();
    mAlerts.mAnswer = 6;
    // The first list fills the title and the second the body; the extra "C" is unused. The
    // synchronous alert's explanation holds only the body, and the presenter's answer, 6, is
    // returned.
    EXPECT_EQ(game.DoErrorDialog("Broken", {"A"}, {"B", "C"}, nullptr, false), 6);
    EXPECT_EQ(mAlerts.mExplanation, "See B");
    mAlerts.mAsync = true;
    EXPECT_EQ(game.DoErrorDialog("Broken", {"A", "Z"}, {}, nullptr, true), 6);
    // With the asynchronous alert the title and body are joined by a newline, and the body's %s
    // stays as it is because its list is empty.
    EXPECT_EQ(mAlerts.mExplanation, "Lost A and Z\nSee %s");
}
} // namespace RulesActionTests
