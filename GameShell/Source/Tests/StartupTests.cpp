/*
 * Exercises the game's start-up steps through gtest fixtures built on GameShellFixture.
 * StartupGame replaces the execution hook and the system-monitor start with counters, and
 * StartupFixture builds a fresh game with its properties initialised before each test, then resets
 * the game, the language and the 3D hints afterwards. Each test sets registry values, preferences
 * or command-line arguments, calls one step directly, and checks what that step changed in the
 * registry, the analytics queue, the captured log or a shared singleton. VFSFixture writes the
 * bundle's vfs-config.xml so file-system steps read a chosen configuration. PlatformGame records
 * the order and results of the two self-initialisation hooks.
 */
#include "GameShellFixture.h"

#include "Analytics/CCrashReporter.h"
#include "Analytics/CVodirAnalytics.h"
#include "Core/Vodir3DHints.h"
#include "Files/CFileUtilities.h"
#include "Files/CVodirFolders.h"
#include "Gestures/CVodirGestureRecogniser.h"
#include "Marendo3/CMarendo_3Game.h"
#include "Registry/CBrixRegistryAccessors.h"
#include "RemoteResources/CVodirRemoteResourceManager.h"
#include "Strings/CVodirLanguage.h"
#include "Strings/CVodirStrings.h"
#include "VFS/CVodirVFS.h"
#include "VFS/CVodirVFSXMLBuilder.h"
#include "Warmer/Vodir3DWarmerUtilities.h"

#include <algorithm>
#include <sys/xattr.h>

namespace StartupTests
{
// The game with its execution phase counted.
class StartupGame : public CMarendo_3Game
{
  public:
    // Counts calls instead of running the engine, so a test can tell whether start-up reached
    // execution; returning 0 reports success to the caller.
    int ExecuteLegacyPre() override
    {
        mExecutes++;
        return 0;
    }
    // Only records that the monitor step was reached, so tests can check it ran even when start-up
    // ends early.
    void InitialiseSystemMonitor() override { mMonitorStarted = true; }
    using CVodirGame::InitialiseAnalyticsPermissions;

    // Number of ExecuteLegacyPre calls: the Run tests expect 0 when start-up ends before execution
    // and 1 when it reaches it.
    int mExecutes = 0;
    bool mMonitorStarted = false;
};

class StartupFixture : public GameShellFixture
{
  protected:
    void SetUp() override
    {
        // The base setup runs first so the environment exists before the game is made and the app
        // registry key is read.
        GameShellFixture::SetUp();
        // Drains events queued by earlier tests so Queued sees only this test's events.
        CVodirAnalytics::Get()->TakeQueued();
        mGame = std::make_unique<StartupGame>();
        mGame->InitialiseProperties();
        mAppKey = Brixwin::GetBrixAppRegistryKey();
    }
    void TearDown() override
    {
        // The game is destroyed before the global language and 3D hints are cleared and before the
        // base teardown, so nothing it owns outlives the environment.
        mGame.reset();
        CVodirLanguage::SetCurrent(NString());
        Vodir3DHints::SetAPIBlacklist(0);
        Vodir3DHints::SetPreferredAPI(Vodir3D::API(0));
        GameShellFixture::TearDown();
    }

    bool Queued(const char* name) const
    {
        // Matches on the exact event name; returns false on an empty queue.
        const auto events = CVodirAnalytics::Get()->GetQueued();
        return std::any_of(events.begin(), events.end(),
                           [name](const auto& event) { return event.GetName() == name; });
    }

    std::unique_ptr<StartupGame> mGame;
    NString mAppKey;
};

TEST_F(StartupFixture, InitialiseRunsTheThirtyStepsInOrder)
{
    // Capture starts before Initialise so every step line is collected.
    CaptureLog();
    ASSERT_EQ(mGame->Initialise(), 0);
    const std::vector<NString> steps = LogLines("GameShell: start-up step ");
    ASSERT_EQ(steps.size(), 30u);
    // Each line must begin with its one-based position, so step 1 is first and step 30 last; a
    // failing line is printed.
    for (size_t i = 0; i < steps.size(); i++)
        EXPECT_TRUE(steps[i].StartsWith(NString::Format("GameShell: start-up step %zu ", i + 1))) << steps[i].GetUTF8();
    EXPECT_EQ(LogLines("GameShell: start-up done").size(), 1u);
    EXPECT_TRUE(mGame->mMonitorStarted);
}

TEST_F(StartupFixture, ConsentDialogAndItsAnswers)
{
    mAlerts.mAnswer = 7; // send crashes only
    EXPECT_EQ(mGame->InitialiseAnalyticsPermissions(), 0);
    // The dialog offers buttons 6, 5 and 7 in that order; answer 7 stores usage data off and crash
    // reports on in both the registry and the preferences, and queues no Initialise event.
    EXPECT_EQ(mAlerts.mButtons, (std::vector<int>{6, 5, 7}));
    EXPECT_FALSE(GetBrixRegistryBoolean(mAppKey, "AllowSendUsageData", HKEY_CURRENT_USER));
    EXPECT_TRUE(GetBrixRegistryBoolean(mAppKey, "AllowSendCrashReports", HKEY_CURRENT_USER));
    EXPECT_FALSE(NPreferences::Get()->GetValueBool("AllowSendUsageData"));
    EXPECT_TRUE(NPreferences::Get()->GetValueBool("AllowSendCrashReports"));
    EXPECT_FALSE(Queued("Vodir.GameShell.Initialise"));

    // Asked once: no dialog the next time.
    EXPECT_EQ(mGame->InitialiseAnalyticsPermissions(), 0);
    // The stored choice stops the second call from pushing another alert.
    EXPECT_EQ(mAlerts.mPushed, 1);

    // Forced mode without full consent: Quit and Send.
    SetBrixRegistryBoolean(mAppKey, "PrereleaseForcedAnalytics", true, HKEY_CURRENT_USER);
    // Usage data on with crash reports off is not full consent, so the forced mode shows the
    // dialog again with buttons 3 and 5; answer 5 turns crash reports on and the Initialise event
    // is then queued.
    SetBrixRegistryBoolean(mAppKey, "AllowSendUsageData", true, HKEY_CURRENT_USER);
    SetBrixRegistryBoolean(mAppKey, "AllowSendCrashReports", false, HKEY_CURRENT_USER);
    mAlerts.mAnswer = 5;
    EXPECT_EQ(mGame->InitialiseAnalyticsPermissions(), 0);
    EXPECT_EQ(mAlerts.mButtons, (std::vector<int>{3, 5}));
    EXPECT_TRUE(GetBrixRegistryBoolean(mAppKey, "AllowSendCrashReports", HKEY_CURRENT_USER));
    EXPECT_TRUE(Queued("Vodir.GameShell.Initialise"));
}

TEST_F(StartupFixture, ModalQuitEndsStartUpAfterTheMonitor)
{
    SetBrixRegistryBoolean(mAppKey, "PrereleaseForcedAnalytics", true, HKEY_CURRENT_USER);
    // With forced analytics and no stored consent, answer 3 makes Run return 1 after the monitor
    // step but before the execution hook.
    mAlerts.mAnswer = 3;
    EXPECT_EQ(mGame->Run(), 1);
    EXPECT_TRUE(mGame->mMonitorStarted);
    EXPECT_EQ(mGame->mExecutes, 0);

    // An asynchronous manager only stores the answers.
    mAlerts.mAsync = true;
    EXPECT_EQ(mGame->InitialiseAnalyticsPermissions(), 0);
}

TEST_F(StartupFixture, LanguageFromPreferenceRegistryThenDevice)
{
    // The preference wins over the registry value and is copied back into the registry, so both
    // read fr.
    NPreferences::Get()->SetValue("LanguageSelectMultiValue", NVariant(NString("fr")));
    SetBrixRegistryString(mAppKey, "LanguageSelectMultiValue", "de", HKEY_CURRENT_USER);
    mGame->InitialiseLocalisation();
    EXPECT_EQ(CVodirLanguage::GetCurrent(), "fr");
    EXPECT_EQ(GetBrixRegistryString(mAppKey, "LanguageSelectMultiValue", HKEY_CURRENT_USER), "fr");

    // With no preference the registry value is used and no preference is created from it.
    NPreferences::Get()->RemoveKey("LanguageSelectMultiValue");
    SetBrixRegistryString(mAppKey, "LanguageSelectMultiValue", "de", HKEY_CURRENT_USER);
    mGame->InitialiseLocalisation();
    EXPECT_EQ(CVodirLanguage::GetCurrent(), "de");
    EXPECT_FALSE(NPreferences::Get()->HasKey("LanguageSelectMultiValue"));

    // The codes join language and region with an underscore; the third case expects the underscore
    // with an empty second part.
    EXPECT_EQ(CVodirGame::GetLanguageCodeForDevice(ISOLanguage(37)), "fr_FR");
    EXPECT_EQ(CVodirGame::GetLanguageCodeForDevice(ISOLanguage(1)), "en_EN");
    EXPECT_EQ(CVodirGame::GetLanguageCodeForDevice(ISOLanguage(9)), "ar_");
}

TEST_F(StartupFixture, SubstitutionsComeBackWhenTheTablesLoad)
{
    CVodirStrings& strings = CVodirStrings::Get();
    // The account substitution is added before and after localisation; the result shows known keys
    // replaced and an unknown key left as written.
    strings.AddSubstitution("account", "someone", true);
    mGame->InitialiseLocalisation();
    strings.AddSubstitution("account", "someone", true);
    mGame->InitialiseStringSubstitutions();
    EXPECT_EQ(strings.GetSubstitutedString("#{game_name} #{account} #{disk_type} #{unknown}"),
              "Marendo3 someone DVD #{unknown}");
    EXPECT_EQ(strings.GetSubstitutedString("#{delivery_name}/#{os_prefix}"), "IOS/iOS");

    // After clearing the table, this message makes the game install its substitutions again; the
    // table is cleared at the end so later tests start empty.
    strings.SetSubstitutions({});
    mGame->DoMessage(VodirPropertyCode("fsiv"), nullptr);
    EXPECT_EQ(strings.GetSubstitutedString("#{game_file_name}"), "Marendo3");
    strings.SetSubstitutions({});
}

TEST_F(StartupFixture, FrameRateCapAndMetalSwitch)
{
    const char* d3d = "Software\\Transvane\\Direct3D\\Config";
    SetBrixRegistryInt32(d3d, "MaxFramesPerSecond", 60, HKEY_CURRENT_USER);
    // The shown value only lowers the cap when positive: 0 and -5 keep the stored 60, while 30
    // replaces it with 30.
    for (const auto& [shown, expected] : {std::pair{0, 60}, std::pair{-5, 60}, std::pair{30, 30}})
    {
        SetBrixRegistryInt32(mAppKey, "ShowFrameRateValue", shown, HKEY_CURRENT_USER);
        mGame->FinaliseD3DConfig();
        EXPECT_EQ(GetBrixRegistryInt32(d3d, "MaxFramesPerSecond", HKEY_CURRENT_USER), expected) << shown;
    }

    // "-useapi=Metal" with true leaves the API unset, while "-useapi=metal" with false sets API 4
    // and no blacklist.
    NCommandLine::Get()->SetArguments({"vodir", "-useapi=Metal"});
    mGame->SetAPIBasedOnCommandLine(true);
    EXPECT_EQ(Vodir3DHints::GetPreferredAPI(), Vodir3D::API(0));
    NCommandLine::Get()->SetArguments({"vodir", "-useapi=metal"});
    mGame->SetAPIBasedOnCommandLine(false);
    EXPECT_EQ(Vodir3DHints::GetPreferredAPI(), Vodir3D::API(4));
    EXPECT_EQ(Vodir3DHints::GetAPIBlacklist(), 0u);
    // Passing true blacklists every bit but the chosen one, so the mask becomes ~4u.
    mGame->SetAPIBasedOnCommandLine(true);
    EXPECT_EQ(Vodir3DHints::GetAPIBlacklist(), ~4u);
}

TEST_F(StartupFixture, ExecutionWithoutAnEngineEntryFails)
{
    // Without an engine entry the execution hook still runs once, but Run returns 2.
    CVodirGame::SetEngineEntry(nullptr);
    EXPECT_EQ(mGame->Run(), 2);
    EXPECT_EQ(mGame->mExecutes, 1);
}

TEST_F(StartupFixture, ShutdownDeletesTheCrashCounter)
{
    // InitialiseRegistry creates the crash counter and Shutdown removes it, so a clean exit leaves
    // no counter.
    mGame->InitialiseRegistry();
    ASSERT_TRUE(Brixwin::HasBrixRegistryValue(mAppKey, "CrashCounter", HKEY_CURRENT_USER));
    mGame->Shutdown();
    EXPECT_FALSE(Brixwin::HasBrixRegistryValue(mAppKey, "CrashCounter", HKEY_CURRENT_USER));
}

TEST_F(StartupFixture, PushedRegistryValuesAreLimitedToTunables)
{
    // Accepted names are stored with the value's own type.
    mGame->UpdateRegistryValue("PauseOnSuspend", NVariant(false));
    EXPECT_FALSE(GetBrixRegistryBoolean(mAppKey, "PauseOnSuspend", HKEY_CURRENT_USER));
    mGame->UpdateRegistryValue("ShowFrameRateValue", NVariant(int32_t(30)));
    EXPECT_EQ(GetBrixRegistryInt32(mAppKey, "ShowFrameRateValue", HKEY_CURRENT_USER), 30);

    // Unaccepted names and names with separators or parent steps are refused, so no value of that
    // name appears under the app key.
    const std::pair<const char*, NVariant> refused[] = {
        {"UpdateServerDomain", NVariant(NString("evil.example"))},
        {"VodirCrashReportURL", NVariant(NString("https://evil.example/"))},
        {"..\\..\\Other\\PauseOnSuspend", NVariant(true)},
        {"Sub/PauseOnSuspend", NVariant(true)},
    };
    for (const auto& [name, value] : refused)
    {
        mGame->UpdateRegistryValue(name, value);
        EXPECT_FALSE(Brixwin::HasBrixRegistryValue(mAppKey, name, HKEY_CURRENT_USER)) << name;
    }
    // A string for an integer name is refused and the earlier 30 stays; the sibling key check
    // shows the parent-step name reached no other key.
    mGame->UpdateRegistryValue("ShowFrameRateValue", NVariant(NString("45"))); // wrong type
    EXPECT_EQ(GetBrixRegistryInt32(mAppKey, "ShowFrameRateValue", HKEY_CURRENT_USER), 30);
    EXPECT_FALSE(Brixwin::HasBrixRegistryValue("Software\\Brenhold Games\\Other", "PauseOnSuspend",
                                               HKEY_CURRENT_USER));
}

// The virtual file system from the bundle's configuration.
class VFSFixture : public StartupFixture
{
  protected:
    // Writes the file where the file-system steps read it, wrapped in a vfs root of version 1.0.
    void WriteConfig(const std::string& body)
    {
        CFileUtilities::GetApplicationResourcesFolder()
            .GetChild("vfs-config.xml")
            .SetData(Bytes("<vfs version=\"1.0\">" + body + "</vfs>"));
    }
};

TEST_F(VFSFixture, ConditionsChooseTheElements)
{
    // The expected sources show a list condition keeping C:\Both through its ios entry while
    // "other" alone drops C:\Other, bits 64 kept and 32 or x dropped, the configuration list kept,
    // and regkey Any dropped.
    WriteConfig("<file src=\"C:\\Both\" dst=\"/b\" platform=\"ios,other\"/>"
                "<file src=\"C:\\Other\" dst=\"/o\" platform=\"other\"/>"
                "<file src=\"C:\\B64\" dst=\"/64\" bits=\"64\"/>"
                "<file src=\"C:\\B32\" dst=\"/32\" bits=\"32\"/>"
                "<file src=\"C:\\BX\" dst=\"/x\" bits=\"x\"/>"
                "<file src=\"C:\\Conf\" dst=\"/c\" configuration=\"Debug,GoldMaster\"/>"
                "<file src=\"C:\\Reg\" dst=\"/r\" regkey=\"Any\"/>");
    CVodirVFSXMLBuilder builder;
    // Mappings and conditions are registered before Load, so the file's variables and condition
    // attributes are known while it is parsed.
    mGame->InitialiseVFSMappings(builder);
    mGame->InitialiseVFSConditions(builder);
    ASSERT_EQ(builder.Load(CFileUtilities::GetApplicationResourcesFolder().GetChild("vfs-config.xml")), 0);
    std::vector<NString> sources;
    for (const auto& [source, destination] : builder.GetMappings())
        sources.push_back(source);
    std::sort(sources.begin(), sources.end());
    EXPECT_EQ(sources, (std::vector<NString>{"C:\\B64", "C:\\Both", "C:\\Conf"}));
    EXPECT_EQ(builder.GetValues().size(), 24u); // the game's two editable-data values among them
    EXPECT_EQ(builder.GetImplicitMappings().size(), 7u);
    // The install executable is the program's file, not the bundle folder that holds it.
    ASSERT_TRUE(CFileUtilities::GetProgramBinary().IsValid());
    EXPECT_EQ(builder.GetImplicitMappings().at("${BrixAppInstallExe}"),
              CFileUtilities::GetProgramBinary().GetPath());
    // Two options are expected: the first sets casing 2 and the second mode 2.
    ASSERT_EQ(builder.GetOptions().size(), 2u);
    EXPECT_EQ(builder.GetOptions()[0].casing, 2u);
    EXPECT_EQ(builder.GetOptions()[1].mode, 2u);
    // The seven names are taken.
    for (const char* name : {"platform", "bits", "product", "language", "sku", "configuration", "regkey"})
        EXPECT_FALSE(builder.AddCondition(name, [](const NString&) { return true; })) << name;
}

TEST_F(VFSFixture, TheFileSystemIsBuiltAndHandedToTheEmulation)
{
    // The Data folder must exist for the data root to resolve to it.
    Child("Bundle/Data").CreateDirectory();
    WriteConfig("<file src=\"C:\\Game\" dst=\"${AppData}\"/>");
    mGame->InitialiseFilesystem();
    ASSERT_NE(CVodirVFS::Get(), nullptr);
    const NFile preferences = CVodirGame::GetGamePreferences(NString(), false);
    // Building the file system makes Temp and Storage under the VFS folder in the preferences.
    EXPECT_TRUE(preferences.GetChild("VFS").GetChild("Temp").IsDirectory());
    EXPECT_TRUE(preferences.GetChild("VFS").GetChild("Storage").IsDirectory());
    EXPECT_EQ(CFileUtilities::GetDataRoot(), Child("Bundle/Data"));
    // Terminating the singleton keeps the file system out of later tests.
    CVodirVFS::Terminate(CVodirVFS::Get());
}

// A file in place of the program's folder: no folder the game writes to can be made. The file-system step names
// it and ends the start-up, and no file system maps the game's folders to the host's root.
TEST_F(VFSFixture, AProgramFolderThatCannotBeMadeEndsTheFileSystemStep)
{
    WriteConfig("<file src=\"C:\\Game\" dst=\"${AppUser}/Game\"/>");
    NFile home = Child("Taken");
    // A plain file stands where the home folder goes, and the registry is closed before the steps
    // run.
    ASSERT_EQ(home.SetData(Bytes("in the way")), kNoErr);
    NFileUtilities::SetHomeDirectory(home);
    Brixwin::CloseBrixRegistry();
    CaptureLog();
    // InitialiseVFS alone makes no file system; the full step then returns false and logs exactly
    // one ended line naming the file's path.
    mGame->InitialiseVFS();
    EXPECT_EQ(CVodirVFS::Get(), nullptr);
    EXPECT_FALSE(mGame->InitialiseFilesystem());
    EXPECT_EQ(CVodirVFS::Get(), nullptr);
    const std::vector<NString> ended = LogLines("GameShell: start-up ended: the program's folder ");
    ASSERT_EQ(ended.size(), 1u);
    EXPECT_TRUE(ended[0].Contains(home.GetPath() + " is not a folder")) << ended[0].GetUTF8();
}

TEST_F(VFSFixture, NoConfigurationNoFileSystem)
{
    // No vfs-config.xml is written, so the step creates no file system.
    mGame->InitialiseFilesystem();
    EXPECT_EQ(CVodirVFS::Get(), nullptr);
}

TEST_F(VFSFixture, TheFileSystemStepClearsTheShaderCachesWhenAsked)
{
    constexpr const char* kShared = "Software\\Transvane\\Direct3D\\SharedConfig";
    // The registry chooses the folder the cache lives in when it opens.
    SetBrixRegistryBoolean(kShared, "ClearShaderCaches", true, HKEY_CURRENT_USER);
    // A cache file is made in advance; the step deletes it and clears the flag, so the clearing
    // happens once.
    NFile cache = Vodir3DWarmerUtilities::GetVodirCacheFile(Vodir3DWarmerUtilities::kStoreName);
    ASSERT_EQ(cache.GetParent().CreateDirectory(), kNoErr);
    ASSERT_EQ(cache.CreateFile(), kNoErr);
    mGame->InitialiseFilesystem();
    EXPECT_FALSE(cache.Exists());
    EXPECT_FALSE(GetBrixRegistryBoolean(kShared, "ClearShaderCaches", HKEY_CURRENT_USER));
}
} // namespace StartupTests

namespace StartupTests
{
TEST_F(StartupFixture, DefaultResolutionsAreLimitedByArea)
{
    // Candidates are all of the same 4:3 shape, largest first, each with the same two trailing
    // values.
    const std::vector<ResInfo> list = {{2048, 1536, 0, 1}, {1024, 768, 0, 1}, {800, 600, 0, 1}};
    struct Case
    {
        uint32_t width, height, limit, expectedWidth, expectedHeight;
    };
    // For 2048x1536 the area 3145728 is over 1000000, and 1024x768 (786432) is the largest
    // candidate within it; a limit of 0 changes nothing.
    const Case cases[] = {
        {2048, 1536, 1000000, 1024, 768},      // the largest of the same shape within the limit
        {2732, 2048, 2000000, 2732, 2048},     // no candidate of that shape
        {2048, 1536, 2048 * 1536, 2048, 1536}, // the limit must be below the area to act
        {2048, 1536, 0, 2048, 1536},
    };
    for (const Case& test : cases)
    {
        VideoOptions options;
        options.width = test.width;
        options.height = test.height;
        CVodirGame::LimitResolutionArea(options, test.limit, list);
        EXPECT_EQ(options.width, test.expectedWidth) << test.width << " " << test.limit;
        EXPECT_EQ(options.height, test.expectedHeight);
    }
}

TEST_F(StartupFixture, DisplayOptionsRoundTripAndUnchangedSavesNothing)
{
    VideoOptions options;
    options.width = 1024;
    options.height = 768;
    options.antiAliasing = 4;
    options.fullScreen = 1;
    // Saved and loaded under the "Alt" suffix, so the registry names carry it, as ScreenWAlt
    // shows.
    mGame->SaveDisplayOptions(options, "Alt");
    VideoOptions loaded;
    mGame->LoadDisplayOptions(loaded, "Alt");
    EXPECT_EQ(loaded.width, 1024u);
    EXPECT_EQ(loaded.height, 768u);
    EXPECT_EQ(loaded.antiAliasing, 4u);
    EXPECT_EQ(loaded.fullScreen, 1);

    // Saving the same options again writes nothing and does not flush.
    NFile registry = Brixwin::GetBrixRegistryLocation().GetChild("Registry.xml");
    // Registry.xml is deleted, so its return shows whether a save flushed.
    ASSERT_TRUE(registry.IsFile());
    registry.Delete();
    mGame->SaveDisplayOptions(options, "Alt");
    EXPECT_FALSE(registry.Exists());
    options.width = 800;
    mGame->SaveDisplayOptions(options, "Alt");
    EXPECT_TRUE(registry.Exists());
    EXPECT_EQ(GetBrixRegistryInt32(mAppKey, "ScreenWAlt", HKEY_CURRENT_USER), 800);

    // A stored width of 0 is no stored size.
    SetBrixRegistryInt32(mAppKey, "ScreenWAlt", 0, HKEY_CURRENT_USER);
    mGame->LoadDisplayOptions(loaded, "Alt");
    // With a stored width of 0 the loaded height is not taken from the registry.
    EXPECT_NE(loaded.height, 768u);
}
} // namespace StartupTests

namespace StartupTests
{
TEST_F(StartupFixture, RemoteResourceSettingsPreferTheUserPreferences)
{
    // The preference's 45 wins over the registry's 10, while the failover limit with no preference
    // comes from the registry.
    NPreferences::Get()->SetValue("RemoteResourcesTimeout", NVariant(45.0));
    SetBrixRegistryFloat64(mAppKey, "RemoteResourcesTimeout", 10.0, HKEY_CURRENT_USER);
    SetBrixRegistryInt32(mAppKey, "RemoteResourcesFailoverLimit", 5, HKEY_CURRENT_USER);
    mGame->InitialiseRemoteResources();
    CVodirRemoteResourceManager* manager = CVodirRemoteResourceManager::Get();
    EXPECT_EQ(manager->GetTimeout(), 45.0);
    EXPECT_EQ(manager->GetFailoverLimit(), 5);
    NPreferences::Get()->RemoveKey("RemoteResourcesTimeout");
    // Once the preference is removed, the registry's 10 is used.
    mGame->InitialiseRemoteResources();
    EXPECT_EQ(manager->GetTimeout(), 10.0);
    // The shared manager is set to fixed values at the end so later tests see the same state.
    manager->SetTimeout(20.0);
    manager->SetFailoverLimit(2);
}
} // namespace StartupTests

namespace StartupTests
{
// The iOS layer's own pre-execution hook, without the emulation.
class PlatformGame : public CMarendo_3Game
{
  public:
    // Each hook records its name and returns the result the test chose.
    int FinishInitialiseSelf() override
    {
        mOrder.push_back("finish");
        return mFinishResult;
    }
    int StartInitialiseSelf() override
    {
        mOrder.push_back("start");
        return mStartResult;
    }

    std::vector<NString> mOrder;
    int mStartResult = 0;
    int mFinishResult = 0;
};

TEST_F(StartupFixture, PlatformPreExecutionOrderAndCrashReporting)
{
    PlatformGame game;
    game.InitialiseProperties();
    // Crash reports are allowed before ExecuteLegacyPre, which runs start then finish, sets the
    // crash report address and writes an install id.
    SetBrixRegistryBoolean(mAppKey, "AllowSendCrashReports", true, HKEY_CURRENT_USER);
    EXPECT_EQ(game.ExecuteLegacyPre(), 0);
    EXPECT_EQ(game.mOrder, (std::vector<NString>{"start", "finish"}));
    EXPECT_EQ(game.GetCrashReportURL(), "https://crashreports.vodir.invalid/reportcrash/");
    EXPECT_FALSE(GetBrixRegistryString(mAppKey, "VodirAnalyticsInstallID", HKEY_CURRENT_USER).IsEmpty());
    // The crash reporter keeps its list of save files in the "CrashReports" folder it was given.
    const NFile save = Child("Home/save.sav");
    // The first attachment is the registered save, and the Preferences Data folder is among the
    // others.
    CVodirGame::RegisterSaveGamesWithCrashReporter({save.GetPath()});
    const std::vector<NString> attached = CCrashReporter::GetCrashReporter()->LoadAttachmentFilePaths();
    ASSERT_FALSE(attached.empty());
    EXPECT_EQ(attached[0], save.GetPath());
    const NString preferencesData = CVodirGame::GetGamePreferences("Preferences Data", false).GetPath();
    EXPECT_NE(std::find(attached.begin(), attached.end(), preferencesData), attached.end());
    EXPECT_TRUE(CVodirGame::GetGamePreferences("CrashReports", false).IsDirectory());

    // A failing start skips the rest, but Application Support is still left out of backups.
    NFile appSupport = NFileUtilities::GetDirectory(kNLocationAppSupport, kNDomainUser, false);
    ASSERT_EQ(appSupport.CreateDirectory(), kNoErr);
    // The attribute is removed first, so reading it back shows the failing start set it again.
    removexattr(appSupport.GetPath().GetUTF8(), CiOSVodirGame::kExcludedFromBackupAttribute);
    game.mOrder.clear();
    game.mStartResult = 4;
    // The start result 4 is returned as it is and the finish hook is skipped.
    EXPECT_EQ(game.ExecuteLegacyPre(), 4);
    EXPECT_EQ(game.mOrder, (std::vector<NString>{"start"}));
    char mark[2] = {};
    // One byte is read and must be '1'.
    EXPECT_EQ(getxattr(appSupport.GetPath().GetUTF8(), CiOSVodirGame::kExcludedFromBackupAttribute, mark, 1), 1);
    EXPECT_EQ(mark[0], '1');

    // The local server wins over a stored address.
    SetBrixRegistryString(mAppKey, "VodirCrashReportURL", "https://127.0.0.1:9/x/", HKEY_CURRENT_USER);
    EXPECT_EQ(game.GetCrashReportURL(), "https://127.0.0.1:9/x/");
    SetBrixRegistryBoolean(mAppKey, "SubmitToLocalCrashReportServer", true, HKEY_CURRENT_USER);
    EXPECT_EQ(game.GetCrashReportURL(), "https://127.0.0.1:8888/");
}
} // namespace StartupTests

namespace StartupTests
{
TEST_F(StartupFixture, PressMoveLimitDefaultsOnlyWhenMissing)
{
    CVodirGestureRecogniser* gestures = CVodirGestureRecogniser::Get();
    mGame->StartInitialiseSelf();
    // With no PressMoveLimit stored the default 10 is used; a stored 0 is kept rather than
    // replaced by the default.
    EXPECT_EQ(gestures->GetPressMovementLimit(), 10.0f);
    SetBrixRegistryFloat64(mAppKey, "PressMoveLimit", 0.0, HKEY_CURRENT_USER);
    SetBrixRegistryBoolean(mAppKey, "UseMultipleGestureRecognisers", true, HKEY_CURRENT_USER);
    mGame->StartInitialiseSelf();
    EXPECT_EQ(gestures->GetPressMovementLimit(), 0.0f);
    EXPECT_TRUE(gestures->GetUseMultiplePanRecognisers());
    // Both singletons are reset so later tests do not see these settings.
    gestures->ResetForTesting();
    CVodirProcess::Get()->ResetForTesting();
}
} // namespace StartupTests

namespace StartupTests
{
TEST_F(StartupFixture, StartupDialogSkipRules)
{
    struct Case
    {
        std::vector<NString> arguments;
        bool force, shown, shouldShow, expected;
    };
    // Columns are arguments, force, shown, should-show and whether the dialog is skipped;
    // "-non-interactive" and "-no-vodir-options" skip it, as does having shown it with no request
    // to show again, while force alone keeps it.
    const Case cases[] = {
        {{"vodir"}, false, false, true, false},
        {{"vodir", "-non-interactive"}, false, false, true, true},
        {{"vodir"}, false, true, false, true}, // shown before, not to be shown again
        {{"vodir"}, true, true, false, false}, // forced
        {{"vodir", "-vodir-options", "-no-vodir-options"},
         false,
         true,
         false,
         true}, // forced, but told to skip
    };
    for (const Case& test : cases)
    {
        NCommandLine::Get()->SetArguments(test.arguments);
        SetBrixRegistryBoolean(mAppKey, "GameOptionsDialogForceDialog", test.force, HKEY_CURRENT_USER);
        SetBrixRegistryBoolean(mAppKey, "GameOptionsDialogShown", test.shown, HKEY_CURRENT_USER);
        SetBrixRegistryBoolean(mAppKey, "GameOptionsDialogShouldShow", test.shouldShow, HKEY_CURRENT_USER);
        EXPECT_EQ(mGame->ShouldSkipStartupDialog(), test.expected) << test.arguments.size() << test.force;
    }
}
} // namespace StartupTests

namespace StartupTests
{
TEST_F(StartupFixture, PreferredAPIFromTheRegistryThenTheGame)
{
    // Registry names match without regard to case; for the unknown name the game's own choice
    // applies, which these cases expect to be 4.
    const std::pair<const char*, int> cases[] = {{"METAL", 4}, {"Vulkan", 8}, {"opengl", 1}, {"bogus", 4}};
    for (const auto& [name, api] : cases)
    {
        // Resetting each pass keeps an earlier case from carrying over.
        Vodir3DHints::SetPreferredAPI(Vodir3D::API(0));
        SetBrixRegistryString(mAppKey, "Preferred3DAPI", name, HKEY_CURRENT_USER);
        mGame->InitialiseVodir3D();
        EXPECT_EQ(Vodir3DHints::GetPreferredAPI(), Vodir3D::API(api)) << name;
    }
}

TEST_F(StartupFixture, TheScreenRecorderRecordsOnlyWhenEnabledAndAsked)
{
    // The recording's folder is made when the recorder prepares its file.
    const NFile pictures = CVodirFolders::GetAppPictures();
    // Asking on the command line alone records nothing; the pictures folder is only made once
    // EnableScreenRecorder is also set.
    NCommandLine::Get()->SetArguments({"vodir", "-recordscreen"});
    mGame->InitialiseVodir3D();
    EXPECT_FALSE(pictures.IsDirectory());
    SetBrixRegistryBoolean(mAppKey, "EnableScreenRecorder", true, HKEY_CURRENT_USER);
    mGame->InitialiseVodir3D();
    EXPECT_TRUE(pictures.IsDirectory());
    NCommandLine::Get()->SetArguments({"vodir"});
}
} // namespace StartupTests
