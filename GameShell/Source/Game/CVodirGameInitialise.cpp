// The start-up road: the thirty steps of Initialise and the steps of its own.

#include "Game/CVodirGame.h"

#include "Application/CVodirInfo.h"
#include "Application/CVodirRuntime.h"
#include "Core/CVodirGPU.h"
#include "Core/Vodir3DCrashReportGPUs.h"
#include "Core/Vodir3DHints.h"
#include "Direct3D/Legacy/D3D9/TvnSystem.h"
#include "Device/Vodir3DProfiler.h"
#include "Display/CVodirScreenRecorder.h"
#include "Files/CFileUtilities.h"
#include "Files/CVodirFolders.h"
#include "Game/CVodirGameProperties.h"
#include "Legacy/CVodirGameLegacy.h"
#include "Network/CUpdatingFile.h"
#include "Registry/CBrixRegistryAccessors.h"
#include "Registry/CVodirBrixRegistry.h"
#include "RemoteResources/CVodirRemoteResourceManager.h"
#include "Rules/CGameRulesLoader.h"
#include "Rules/CRulesMsgBroadcaster.h"
#include "Cursors/CHCursor.h"
#include "Events/CVodirEventRecorder.h"
#include "Input/CMouseUtilities.h"
#include "Input/CVodirInputDeviceManager.h"
#include "Input/CVodirMotionSensorManager.h"
#include "Input/CVodirRawInput.h"
#include "Input/CVodirVirtualKeyboard.h"
#include "Controllers/CVodirGameMouseController.h"
#include "Sound/CBrixAudioDeviceManager.h"
#include "Speech Recognition/CBrixSpeechObjectToken.h"
#include "Speech Recognition/CBrixSpeechRecognizer.h"
#include "Steam/SteamUtilities.h"
#include "Strings/CVodirStrings.h"
#include "Threads/CHThread.h"
#include "Targets/iOS/Metal/CiOSMetalDevice.h"

#include "NCommandLine.h"
#include "NLog.h"
#include "NPreferences.h"

#include <brixwin_startup.h>
#include <windows.h>
#include <xinput.h>

#include <cerrno>
#include <cstring>
#include <filesystem>
#include <string>
#include <unistd.h>

namespace
{
// Makes the folder with its missing parents. Empty when it is there (and, with `write`, writable); else why
// not, naming the path in the way.
std::string FolderProblem(const NFile& folder, bool write)
{
    namespace fs = std::filesystem;
    if (!folder.IsValid())
        return "has no path";
    // `error` keeps the result of create_directories for the last message, while `ignored`
    // swallows the errors of the status queries, which then simply answer "not a folder".
    const fs::path path(folder.GetPathUTF8());
    std::error_code error, ignored;
    // A folder that already exists is not made again. Only with `write` is it also tested for
    // write access, and a failure then carries the errno text that access left.
    if (fs::is_directory(path, ignored))
    {
        if (!write || access(path.c_str(), W_OK) == 0)
            return std::string();
        return std::string("cannot be written: ") + std::strerror(errno);
    }
    // create_directories makes every missing parent. Success is confirmed afterwards by
    // is_directory rather than by its return value.
    fs::create_directories(path, error);
    if (!error && fs::is_directory(path, ignored))
        return std::string();
    // Walks up from the full path to the deepest part that exists, to name what blocked creation.
    // symlink_status makes a dangling link count as existing, and has_relative_path stops the walk
    // at the root. For /a/b/c where /a is a plain file, the loop stops at /a.
    fs::path part = path;
    while (part.has_relative_path() && !fs::exists(fs::symlink_status(part, ignored)))
        part = part.parent_path();
    // When the deepest existing part is not a folder, that part is reported as what stands in the
    // way, e.g. "cannot be made: /a is not a folder".
    if (!fs::is_directory(part, ignored))
        return "cannot be made: " + part.string() + " is not a folder";
    // The existing part is a folder, so the message names it together with the create_directories
    // error, or "not made" when that call reported none.
    return "cannot be made: " + part.string() + ": " + (error ? error.message() : std::string("not made"));
}

// Makes the folders the game's file system maps its writable folders to. Empty when they are there and
// writable; else which folder and why not.
NString MakeWritableFolders()
{
    // Joins the label, the path and the problem with single spaces, e.g. "the folder /x/y cannot
    // be made: /x is not a folder".
    const auto named = [](const char* what, const NFile& folder, const std::string& problem)
    { return NString(std::string(what) + " " + folder.GetPathUTF8() + " " + problem); };
    // The checks run from the program's folder inward, and the first failure is returned, so no
    // later folder is made once one fails. The program and support folders need only exist, not be
    // writable.
    const NFile program = NFileUtilities::GetHomeDirectory();
    if (const std::string problem = FolderProblem(program, false); !problem.empty())
        return named("the program's folder", program, problem);
    const NFile support = NFileUtilities::GetDirectory(kNLocationAppSupport, kNDomainUser, false);
    if (const std::string problem = FolderProblem(support, false); !problem.empty())
        return named("the folder", support, problem);
    // Asked with create set to false; a result with no path is read as the registry not having
    // opened.
    const NFile preferences = CVodirGame::GetGamePreferences(NString(), false);
    if (!preferences.IsValid())
    {
        // Before blaming the registry, the support folder is checked for write access, so a write
        // failure there is the one reported.
        if (const std::string problem = FolderProblem(support, true); !problem.empty())
            return named("the folder", support, problem);
        return named("the game's preferences folder below", support, "cannot be made: the registry did not open");
    }
    if (const std::string problem = FolderProblem(preferences, true); !problem.empty())
        return named("the game's preferences folder", preferences, problem);
    // Each of the three folders below the preferences folder is made if missing and must be
    // writable.
    for (const char* name : {"VFS/Local", "VFS/User", "VFS/Temp"})
    {
        const NFile folder = preferences.GetChild(name);
        if (const std::string problem = FolderProblem(folder, true); !problem.empty())
            return named("the game's folder", folder, problem);
    }
    // An empty result means every folder above exists and those checked for writing are writable.
    return NString();
}
} // namespace

// Every step goes to the program's log as "GameShell: start-up step <n> <name>".
void CVodirGame::Step(int step, const char* name)
{
    // One log line per step, with the number and name that Initialise passes.
    NLog::Write(NString::Format("GameShell: start-up step %d %s", step, name));
}

// Returns 0 once all thirty steps have run. It returns -1 when step 9 fails, or the nonzero answer
// of the consent step, in which case steps 27 to 30 are skipped.
int CVodirGame::Initialise()
{
    Step(1, "APIBlacklist");
    // A zero property leaves the API blacklist as it is; any other value is passed on as unsigned.
    if (const int32_t deny = GetPropertyNumber(VodirPropertyCode("apib")); deny != 0)
        Vodir3DHints::SetAPIBlacklist(uint32_t(deny));
    Step(2, "InitialiseProperties");
    InitialiseProperties();
    Step(3, "InitialiseSynchronouslyDownloadedFiles");
    InitialiseSynchronouslyDownloadedFiles();
    Step(4, "InitialiseLaunchAlternativeExecutable");
    InitialiseLaunchAlternativeExecutable();

    Step(5, "InitLinkage");
    const CVodirInfo* info = CVodirInfo::Get();
    // "fkit" gives the starting linkage of 1 or 0. The delivery checks then override it in order
    // Steam, Linux, Fuze, and only the first that matches counts.
    BrumeLinkage_t linkage = GetPropertyNumber(VodirPropertyCode("fkit")) != 0 ? 1 : 0;
    if (info->IsDeliveryMethod(kDeliveryMethodSteam))
        linkage = 4;
    else if (info->IsDeliveryMethod(kDeliveryMethodLinux))
        linkage = 3;
    else if (info->IsDeliveryMethod(kDeliveryMethodFuze))
        linkage = 2;
    SteamUtilities::InitLinkage(linkage);
    Step(6, "SetupCallbacks");
    SteamUtilitiesCallbacks_t callbacks;
    callbacks.registerLocationProvider = true;
    callbacks.registerOverlayActivated = true;
    // Screenshots are hooked only while property "ifpn" is zero.
    callbacks.hookScreenshots = GetPropertyNumber(VodirPropertyCode("ifpn")) == 0;
    SteamUtilities::SetupCallbacks(callbacks);

    Step(7, "InitialiseRegistry");
    // MakeWritableFolders in step 9 reports a preferences folder with no path as the registry not
    // having opened, so the registry must be set up first.
    InitialiseRegistry();
    Step(8, "InitialiseLocalisation");
    InitialiseLocalisation();
    Step(9, "InitialiseFilesystem");
    // The only step whose failure ends start-up here, with -1; the steps before it give no result
    // to check.
    if (!InitialiseFilesystem())
        return -1;
    Step(10, "InitialiseStringSubstitutions");
    InitialiseStringSubstitutions();
    Step(11, "InitialiseInput");
    InitialiseInput();
    Step(12, "InitialisePlatformCrashReporter");
    InitialisePlatformCrashReporter();

    Step(13, "InitFakeSettings");
    SteamUtilitiesInit_t settings;
    // Reads the language code, so localisation from step 8 is already in place.
    settings.language = GetLanguageCode();
    settings.data1 = GetPropertyData(VodirPropertyCode("achd"));
    settings.data2 = GetPropertyData(VodirPropertyCode("idlc"));
    settings.flag = GetPropertyNumber(VodirPropertyCode("stws")) != 0;
    SteamUtilities::InitFakeSettings(settings);

    Step(14, "InitialiseDocumentationManager");
    InitialiseDocumentationManager();
    Step(15, "CheckGameVersion");
    CheckGameVersion();
    Step(16, "InitialiseVodir3D");
    InitialiseVodir3D();
    Step(17, "ListenToRules");
    // The game is a rules listener before the rules file is backed up and the loader is created in
    // steps 18 and 19.
    Rules::CRulesMsgBroadcaster::GetMsgBroadcaster()->AddListener(this);
    Step(18, "BackupRulesFile");
    BackupRulesFile();
    Step(19, "CreateRulesLoader");
    // Called only to create the loader; the instance itself is not kept.
    Rules::CGameRulesLoader::GetInstance();
    Step(20, "InitialiseRemoteResources");
    InitialiseRemoteResources();
    Step(21, "InitialiseAudioDevices");
    CBrixAudioDeviceManager::Get().Initialise();
    Step(22, "MotionSensorContinuity");
    if (GetPropertyNumber(VodirPropertyCode("seac")) != 0)
        CVodirMotionSensorManager::Get()->SetForceAttitudeContinuity(true);
    Step(23, "InitialisePushNotifications");
    // Push notifications are set up only for the App Store and iOS delivery methods.
    if (info->IsDeliveryMethod(kDeliveryMethodAppStore) || info->IsDeliveryMethod(kDeliveryMethodiOS))
        InitialisePushNotifications();
    Step(24, "InitialiseAnalyticsPermissions");
    // The answer is kept but acted on only after the system monitor has started in step 25.
    const int consent = InitialiseAnalyticsPermissions();
    Step(25, "InitialiseSystemMonitor");
    InitialiseSystemMonitor();
    Step(26, "ConsentResult");
    if (consent != 0)
    {
        NLog::Write(NString::Format("GameShell: start-up ended: consent step answered %d", consent));
        // The consent answer becomes Initialise's result, and cloud, event acceptance and basic
        // analytics are then never started.
        return consent;
    }
    Step(27, "InitialiseCloud");
    InitialiseCloud();
    Step(28, "AcceptEvents");
    // Events are accepted only after the cloud is set up and before the basic analytics events.
    SetAcceptsEvents(true);
    Step(29, "InitialiseBasicAnalyticsEvents");
    InitialiseBasicAnalyticsEvents();
    Step(30, "Done");
    NLog::Write("GameShell: start-up done");
    return 0;
}

void CVodirGame::InitialiseSynchronouslyDownloadedFiles()
{
    // Three sources for the same list: the plist below update URL base 0, the copy shipped in the
    // application resources, and a cached copy in the preferences cache folder, which is made if
    // missing.
    CVodirURL url = GetUpdateURLBase(0);
    url.AppendPath("UpdateBeforeUseFiles.plist");
    const NFile shipped =
        CFileUtilities::GetApplicationResourcesFolder().GetChild("UpdateBeforeUseFiles.plist");
    const NFile cached = GetGamePreferences(kCacheFolderName, true).GetChild("UpdateBeforeUseFiles.plist");
    CUpdatingFile::InitSynchronouslyDownloadedFiles(shipped, cached, url.GetAsString(), false);
    // The manager registers itself with the file system, so it exists before the file system is built.
    CVodirRemoteResourceManager::Get();
}

void CVodirGame::InitialiseRemoteResources()
{
    // Pre-initialisation runs before any setting is read or applied.
    PreInitialiseRemoteResources();
    CVodirRemoteResourceManager* manager = CVodirRemoteResourceManager::Get();
    const NString appKey = Brixwin::GetBrixAppRegistryKey();
    NPreferences* preferences = NPreferences::Get();
    const HKEY root = HKEY_CURRENT_USER;
    // A preference wins over the registry value under the app key; the fallback is used only when
    // neither names the value.
    auto readBoolean = [&](const char* name, bool fallback)
    {
        if (preferences->HasKey(name))
            return preferences->GetValueBool(name);
        if (Brixwin::HasBrixRegistryValue(appKey, name, root))
            return GetBrixRegistryBoolean(appKey, name, root);
        return fallback;
    };

    // Failover limit and timeout follow the same order as readBoolean, with the manager's current
    // value as the fallback, which is then written back unchanged.
    int limit = manager->GetFailoverLimit();
    if (preferences->HasKey("RemoteResourcesFailoverLimit"))
        limit = preferences->GetValueInt32("RemoteResourcesFailoverLimit");
    else if (Brixwin::HasBrixRegistryValue(appKey, "RemoteResourcesFailoverLimit", root))
        limit = GetBrixRegistryInt32(appKey, "RemoteResourcesFailoverLimit", root);
    manager->SetFailoverLimit(limit);
    double timeout = manager->GetTimeout();
    if (preferences->HasKey("RemoteResourcesTimeout"))
        timeout = preferences->GetValueFloat64("RemoteResourcesTimeout");
    else if (Brixwin::HasBrixRegistryValue(appKey, "RemoteResourcesTimeout", root))
        timeout = GetBrixRegistryFloat64(appKey, "RemoteResourcesTimeout", root);
    manager->SetTimeout(timeout);
    const CVodirInfo* info = CVodirInfo::Get();
    // ODR falls back to the "EnableODR" feature and KDR to the manager's own setting, so each
    // changes only through a preference or a registry value.
    manager->EnableODR(readBoolean("RemoteResourcesEnableODR", info->GetFeature("EnableODR")));
    manager->ForceKDR(readBoolean("RemoteResourcesForceKDR", manager->IsForcingKDR()));
    // The manager is initialised only after every setting above has been applied.
    manager->Initialise(*this, info->GetGameCode(), info->GetGameEdition(), info->GetSKUName(),
                        info->GetVersionShort());
}

bool CVodirGame::InitialiseFilesystem()
{
    // The emulation adopts the main thread before its file system is set up.
    BrixInitialiseThreads();
    // The game's writable folders live below the program's folder: without them every game path would name
    // the host's root. Start-up ends here, before anything is written.
    if (const NString problem = MakeWritableFolders(); problem.IsNotEmpty())
    {
        // The folder problem is logged and false is returned, which makes Initialise return -1.
        NLog::Write("GameShell: start-up ended: " + problem);
        return false;
    }
    // TvnSystem's file system is set up only after the writable folders exist.
    TvnSystem::InitialiseFilesystem();
    CVodirRuntime::SearchInfo search;
    search.dataFolderName = "Data";
    const char* runtimeName = GetPropertyString(VodirPropertyCode("afan"));
    // With no "afan" string the runtime folder name stays empty.
    search.runtimeFolderName = runtimeName != nullptr ? NString(runtimeName) : NString();
    // Asked without creating, since MakeWritableFolders has already made this folder.
    search.preferencesFolder = GetGamePreferences(NString(), false);
    search.customDataFolder = GetCustomDataLocation();
    NFile root = CVodirRuntime::FindDataRoot(search);
    // The prompt appears only when "data" is nonzero and "ifpn" is zero.
    if (GetPropertyNumber(VodirPropertyCode("data")) != 0 &&
        GetPropertyNumber(VodirPropertyCode("ifpn")) == 0)
    {
        NFile chosen;
        // A refused prompt, or a choice that is not a folder, keeps the root that was found.
        if (CVodirRuntime::PromptUserForDataRoot(search, chosen) && chosen.IsDirectory())
            root = chosen;
    }
    // Without a data root every engine path would name the host's own folders: start-up ends here.
    if (!root.IsDirectory())
    {
        // The searched folders are joined with ", ", which goes only between names, e.g. "A, B".
        NString searched;
        for (const NString& folder : CVodirRuntime::GetSearchedFolders(search))
            searched += (searched.IsEmpty() ? "" : ", ") + folder;
        NLog::Write("GameShell: start-up ended: no game data found; searched " + searched);
        return false;
    }
    // The data root is set before InitialiseVFS runs.
    CFileUtilities::SetDataRoot(root);
    InitialiseVFS();
    return true;
}

void CVodirGame::InitialiseInput()
{
    // Raw input is created before the device manager is initialised.
    CVodirRawInput::Get();
    CVodirInputDeviceManager* devices = CVodirInputDeviceManager::Get();
    devices->Initialise(GetUpdateURLBase(0), GetUpdatesAllowed());
    // Game-pad support and XInput start only with the "Game Pad" feature.
    if (CVodirInfo::Get()->GetFeature("Game Pad"))
    {
        devices->InitGamepadSupport();
        TvnXInputInit();
    }
    CVodirVirtualKeyboard::Get()->SetShouldMoveScreen(GetPropertyNumber(VodirPropertyCode("vkms")) != 0);
    // The speech classes are registered only when "sprc" is nonzero.
    if (GetPropertyNumber(VodirPropertyCode("sprc")) != 0)
    {
        CBrixSpeechRecognizer::Register();
        CBrixSpeechObjectTokenCategory::Register();
        CBrixSpeechObjectToken::Register();
    }

    // Each mouse flag comes from its own property. The clamping set here may be overridden below
    // by the DirectDraw registry value.
    mMouseController->SetDisconnectMouseWhenHidden(GetPropertyNumber(VodirPropertyCode("dach")) != 0);
    mMouseController->SetDisconnectMouse(GetPropertyNumber(VodirPropertyCode("dmou")) != 0);
    mMouseController->SetHideMouse(GetPropertyNumber(VodirPropertyCode("hmou")) != 0);
    mMouseController->SetClampMouse(GetPropertyNumber(VodirPropertyCode("cmou")) != 0);
    // Read after the four setters, so the value reflects the settings just made.
    CMouseUtilities::sForceHide = mMouseController->CanHideMouse();
    CMouseUtilities::sEnableSmoothScrolling = GetPropertyNumber(VodirPropertyCode("smsc")) != 0;
    // The property is cast to unsigned and divided by 1000, so 250 gives a tick time of 0.25.
    CMouseUtilities::sSmoothScrollingTickTime =
        float(double(uint32_t(GetPropertyNumber(VodirPropertyCode("smst")))) / 1000.0);
    const NString appKey = Brixwin::GetBrixAppRegistryKey();
    const HKEY root = HKEY_CURRENT_USER;
    // Without the registry value the threshold keeps its prior value.
    if (Brixwin::HasBrixRegistryValue(appKey, "DiscreteScrollingThreshold", root))
        CMouseUtilities::sDiscreteScrollingThreshold =
            float(GetBrixRegistryFloat64(appKey, "DiscreteScrollingThreshold", root));
    constexpr const char* kDirectDrawKey = "Software\\Transvane\\DirectDraw\\Config";
    // A fixed key, not the app key. When the value is present it overrides "cmou": true turns
    // clamping off and sets isClampingDisabled.
    if (Brixwin::HasBrixRegistryValue(kDirectDrawKey, "DisableMouseClamping", root))
    {
        const bool disabled = GetBrixRegistryBoolean(kDirectDrawKey, "DisableMouseClamping", root);
        mMouseController->SetClampMouse(!disabled);
        CMouseUtilities::isClampingDisabled = disabled;
    }
    CHCursor::SetDefault();

    // Taps are shown if either the registry property or the preference is true.
    const bool showTaps =
        mGameProperties->GetRegistryBoolean("ShowTaps") || NPreferences::Get()->GetValueBool("ShowTaps");
    SetShowTapsAlwaysEnabled(showTaps);
    SetKeyboardAlwaysEnabled(mGameProperties->GetRegistryBoolean("EnableiOSKeyboard"));

    NCommandLine* commandLine = NCommandLine::Get();
    CVodirEventRecorder* journal = CVodirEventRecorder::Get();
    // Recording and replay are independent, so both can be asked for at once.
    if (commandLine->HasArgument("recordevents"))
        journal->StartRecording();
    // Replay starts only when "replayevents" names a file that exists.
    if (const NString replay = commandLine->GetFlagString("replayevents"); replay.IsNotEmpty())
        if (const NFile file(replay); file.Exists())
            journal->StartReplaying(file);
}

void CVodirGame::AddSteamCloudAlias()
{
    // Nothing is done unless the registry property asks for the alias.
    if (!mGameProperties->GetRegistryBoolean("AddSteamCloudAlias"))
        return;
    const uint32_t account = SteamUtilities::GetAccountId();
    // A nonzero "osid" overrides Steam's app id.
    uint32_t application = uint32_t(GetPropertyNumber(VodirPropertyCode("osid")));
    if (application == 0)
        application = SteamUtilities::GetAppId();
    // Without both an account id and an application id no alias is made.
    if (account == 0 || application == 0)
        return;
    const NString accountText = NString::Format("%u", account);
    const NString applicationText = NString::Format("%u", application);
    CVodirStrings& strings = CVodirStrings::Get();
    // The alias name is the localised format string with the account id as its argument.
    const NString aliasName =
        NString::Format(strings.GetString("Vodir.SteamSaveDataAliasName").GetUTF8(), accountText.GetUTF8());
    NString targetPath;
    {
        // The two substitutions are held only inside this block, while the target path is
        // substituted.
        CVodirStrings::StSubstitution accountID("accID", accountText);
        CVodirStrings::StSubstitution appID("appID", applicationText);
        targetPath = CVodirFolders::GetAppSupport().GetPath() + "/" +
                     strings.GetSubstitutedString(strings.GetString("Vodir.SteamRemoteStoragePath"));
    }
    // An empty alias name stops here, after the target path has been built.
    if (aliasName.IsEmpty())
        return;
    NFile alias = GetSaveGameFolder(NString(), true).GetChild(aliasName);
    // A link that already points at the target is left alone.
    if (alias.IsLink() && CFileUtilities::ReadLink(alias) == targetPath)
        return;
    // Anything else under the alias name, link or file, is deleted before the link is made again.
    if (alias.IsLink() || alias.Exists())
        alias.Delete();
    NFile target(targetPath);
    // The target folder is made if missing before the link to it is made.
    if (!target.Exists())
        target.CreateDirectory();
    CFileUtilities::CreateLink(targetPath, alias, NFileLink::Symbolic);
}

void CVodirGame::InitialiseVodir3D()
{
    // Backends and crash-report GPUs are registered before any API is chosen.
    Vodir3DRegisterMetalBackend();
    Vodir3D::RegisterCrashReportGPUs();
    Vodir3DProfiler::SetAppVersion(GetGameVersion(true));
    // The command line may set the API first; the registry and the property are consulted only
    // while the preferred API is still 0.
    SetAPIBasedOnCommandLine(false);

    const NString appKey = Brixwin::GetBrixAppRegistryKey();
    const HKEY root = HKEY_CURRENT_USER;
    // The registry name is matched against the four names without regard to case, and the first
    // match wins. An unknown name leaves the API at 0 for the next check.
    if (Vodir3DHints::GetPreferredAPI() == Vodir3D::API(0) &&
        Brixwin::HasBrixRegistryValue(appKey, "Preferred3DAPI", root))
    {
        const NString name = GetBrixRegistryString(appKey, "Preferred3DAPI", root);
        const std::pair<const char*, int> apis[] = {{"metal", 4}, {"vulkan", 8}, {"opengl", 1}, {"nvn", 16}};
        for (const auto& [word, api] : apis)
            if (name.EqualTo(word, kNStringNoCase))
            {
                Vodir3DHints::SetPreferredAPI(Vodir3D::API(api));
                break;
            }
    }
    // Then a nonzero "fapi" is used as it is; otherwise the GPU default applies.
    if (Vodir3DHints::GetPreferredAPI() == Vodir3D::API(0))
    {
        const int32_t preferred = GetPropertyNumber(VodirPropertyCode("fapi"));
        Vodir3DHints::SetPreferredAPI(preferred != 0 ? Vodir3D::API(preferred)
                                                     : CVodirGPU::GetDefaultPreferredAPI());
    }

    // The renderer override is set before a display is picked.
    PreInitialiseDisplay();
    bool picked = false;
    if (Brixwin::HasBrixRegistryValue(appKey, "SelectedDisplay", root))
        picked = CVodirDisplayManager::PickDisplayByIndex(
            size_t(uint32_t(GetBrixRegistryInt32(appKey, "SelectedDisplay", root))));
    // When no index is stored or the pick fails, the main display is used.
    if (!picked)
        CVodirDisplayManager::SetScreenDevice(CVodirDisplay(CVodirDisplay::GetMainDisplayID()));

    // An identity that matches no GPU leaves the current GPU as it is.
    if (Brixwin::HasBrixRegistryValue(appKey, "SelectedGPU", root))
    {
        // The remembered choice is the GPU's identity string.
        if (const CVodirGPU* gpu = CVodirGPU::GetGPUByIdent(GetBrixRegistryString(appKey, "SelectedGPU", root)))
            CVodirGPU::SetCurrentGPU(gpu);
    }
    // Its result is not used; it runs after any remembered GPU has been applied.
    CVodirGPU::GetCurrentGPU();
    // The check keeps the game from being added twice when this method runs again.
    if (!CVodirGPU::sBroadcaster.HasListener(this))
        CVodirGPU::sBroadcaster.AddListener(this);

    // Capture needs the registry flag; recording to a file also needs the "recordscreen" argument.
    if (GetBrixRegistryBoolean(appKey, "EnableScreenRecorder", root))
    {
        CVodirScreenRecorder* recorder = CVodirScreenRecorder::Get();
        recorder->StartCapturing();
        if (NCommandLine::Get()->HasArgument("recordscreen"))
            recorder->StartRecording(GetScreenRecordingFile());
    }
}

void CVodirGame::PreInitialiseDisplay()
{
    const NString appKey = Brixwin::GetBrixAppRegistryKey();
    // The mask is applied only when the registry holds it.
    if (Brixwin::HasBrixRegistryValue(appKey, "CardRendererMask", HKEY_CURRENT_USER))
        CVodirDisplayManager::SetRendererOverride(
            uint32_t(GetBrixRegistryInt32(appKey, "CardRendererMask", HKEY_CURRENT_USER)));
}
