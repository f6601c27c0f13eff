/*
 * The game application object. Its constructor wires the property store, the rules host and the
 * window and mouse controllers, and its destructor tears them down with the documentation manager,
 * the file system, the overlay and DLC. Run drives Initialise, Execute and Shutdown and maps the
 * result to an exit code. StartInitialiseSelf registers the termination hooks, applies and strips
 * registry switches, and sets the pause and gesture options from the registry. Version tracking
 * writes install and current versions to the app registry key. Most remaining hooks return empty
 * or fixed defaults.
 */
#include "Game/CVodirGame.h"

#include "Analytics/CVodirAnalytics.h"
#include "Analytics/CVodirAnalyticsEvent.h"
#include "Application/CVodirSystemMonitor.h"
#include "Application/CVodirInfo.h"
#include "Application/CVodirProcess.h"
#include "Controllers/CVodirGameMouseController.h"
#include "Controllers/CVodirGameWindowController.h"
#include "Core/Vodir3DHints.h"
#include "Core/CVodirGPU.h"
#include "Device/Vodir3DDevice.h"
#include "DLC/CDLCManager.h"
#include "Documentation/CVodirDocumentationManager.h"
#include "Files/CFileUtilities.h"
#include "Game/CVodirCmdLineArgsChecker.h"
#include "Gestures/CVodirGestureRecogniser.h"
#include "Input/CVodirKeyboard.h"
#include "Game/CVodirGameProperties.h"
#include "Game/CVodirSharedGameProperties.h"
#include "Legacy/CVodirGameLegacy.h"
#include "Network/CUpdatingFile.h"
#include "User Interface/HelpOverlayUI/CVodirHelpOverlay.h"
#include "User Interface/VodirNetUI/VodirNetUIPropertyManager.h"
#include "Registry/CBrixRegistryAccessors.h"
#include "Registry/CVodirBrixRegistry.h"
#include "Social/CSocialManager.h"
#include "Sound/CBrixMMDeviceEnumerator.h"
#include "Speech Recognition/CBrixSpeechSettings.h"
#include "Rules/CGameRulesLoader.h"
#include "Rules/CVodirGameRulesHost.h"
#include "Steam/SteamUtilities.h"
#include "Strings/CVodirStrings.h"
#include "System/CProcessUtilities.h"
#include "Targets/iOS/CVodirMain.h"
#include "Threads/CHThread.h"
#include "VFS/CVodirVFS.h"

#include "NCommandLine.h"
#include "NSystemUtilities.h"

#include <brixwin_startup.h>
#include <windows.h>

#include <atomic>

const NString kUpdateURLCensored("censored");
const NString kUpdateURLXMLExtension(".xml");
const NString kCacheFolderName("cache");

namespace
{

} // namespace

CVodirGame* CVodirGame::Get()
{
    // Null when the running application is not a CVodirGame.
    return dynamic_cast<CVodirGame*>(CVodirApplication::Get());
}

CVodirGame::CVodirGame() : mGameProperties(CVodirGameProperties::Get())
{
    mRulesHost = CVodirGameRulesHost::Get();
    // Both controllers keep a reference to this object, so they must not outlive it.
    mWindowController = std::make_unique<CVodirGameWindowController>(*this);
    mMouseController = std::make_unique<CVodirGameMouseController>(*this);
    CVodirSharedGameProperties::Read();
    InstallLinks();
    // Events reach the game object only once Initialise has run.
    SetAcceptsEvents(false);
    // A startup analytics event is sent on every construction, with a fixed configuration value.
    CVodirAnalyticsEvent event("Vodir.GameShell.Startup");
    event.SetValue("configuration", "goldmaster_l");
    event.Submit();
}

CVodirGame::~CVodirGame()
{
    // The rules, the GPU list, the strings and the overlay broadcast to the game object.
    RemoveFromBroadcasters();
    RemoveLinks();
    // The controllers are released explicitly so that they go before the documentation manager,
    // the file system and the overlay are torn down.
    mMouseController.reset();
    mWindowController.reset();
    CVodirDocumentationManager::Terminate();
    // The file system is terminated only when one exists.
    if (CVodirVFS* vfs = CVodirVFS::Get())
        CVodirVFS::Terminate(vfs);
    mHelpOverlay.reset();
    mOverrideStringsCache.clear();
    mDLCManager.reset();
}

// Slots in their order.

int CVodirGame::Run()
{
    int result = Initialise();
    if (result == 0)
    {
        // Execute and Shutdown run only after Initialise succeeded; a failed Initialise skips
        // Shutdown.
        result = Execute();
        Shutdown();
    }
    if (result == 0)
        return 0;
    // -2 becomes exit code 1 and any other non-zero result becomes 2; for example Execute
    // returning 5 exits with 2.
    return result == -2 ? 1 : 2;
}

NFile CVodirGame::GetReplacementApp()
{
    // With this empty reference, InitialiseLaunchAlternativeExecutable relaunches only when a
    // valid file other than the running binary is returned.
    return NFile();
}

void CVodirGame::SetGameMuted(bool muted)
{
    mGameMuted = muted;
}

const uint8_t* CVodirGame::GetPropertyData(unsigned int) const
{
    return nullptr;
}

const char* CVodirGame::GetPropertyString(unsigned int code) const
{
    switch (code)
    {
        case VodirPropertyCode("regk"):
            // Used as the default key for -setreg_ switches that give no key=.
            return "BrixGameSetup";
        case VodirPropertyCode("cldi"):
            // An empty string, unlike the null returned for unknown codes.
            return "";
        default:
            return nullptr;
    }
}

int32_t CVodirGame::GetPropertyNumber(unsigned int code) const
{
    // Every other code, including "furd", "test", "sprc", "wasa", "fkit" and "sfnm", reads as 0
    // here.
    return code == VodirPropertyCode("ntch") ? 30 : 0;
}

void CVodirGame::InitialiseDocumentationManager()
{
    CVodirDocumentationManager::Get();
}

bool CVodirGame::GetCanQuit() const
{
    return mCanQuit;
}

bool CVodirGame::SetCanQuit(bool canQuit)
{
    const bool previous = mCanQuit;
    mCanQuit = canQuit;
    // Gives back the old value, so a caller can restore it: SetCanQuit(false) returning true means
    // quitting was allowed before.
    return previous;
}

std::vector<NString> CVodirGame::GetGameList()
{
    static std::vector<NString> sGames;
    // Returned by copy; nothing shown ever fills it, so the list is empty.
    return sGames;
}

void CVodirGame::SetSelectedGame(int game)
{
    mGameProperties->SetRegistryValueInternal("GameSelected", NVariant(int32_t(game)));
}

CVodirHelpOverlay* CVodirGame::GetHelpOverlay()
{
    // Created on first request and destroyed in the destructor.
    if (!mHelpOverlay)
        mHelpOverlay = std::make_unique<CVodirHelpOverlay>();
    return mHelpOverlay.get();
}

NString CVodirGame::GetGFxOverrideFileName(const NString&)
{
    return NString();
}

std::vector<NString> CVodirGame::GetButtonBar()
{
    return {};
}

NFile CVodirGame::GetCustomDataLocation()
{
    return NFile();
}

void CVodirGame::InitialiseProperties(CVodirGameProperties&) {}

void CVodirGame::InitialisePlatformCrashReporter() {}

int CVodirGame::StartInitialiseSelf()
{
    CVodirProcess* process = CVodirProcess::Get();
    // ProcessTerminated shuts the game down; the second terminator sends the terminate event and
    // then shuts analytics down.
    process->AddTerminator(&CVodirGame::ProcessTerminated);
    process->AddTerminator(
        []
        {
            CVodirAnalyticsEvent::Submit("Vodir.GameShell.Terminate");
            CVodirAnalytics::Get()->Shutdown(false);
        });

    // Registry switches act before anything reads the registry, and the engine never sees them.
    CVodirCmdLineArgsChecker checker;
    NCommandLine* commandLine = NCommandLine::Get();
    const std::vector<NString> arguments = commandLine->GetArguments();
    if (checker.ApplyVodirArguments(arguments))
        commandLine->SetArguments(checker.RemoveVodirArguments(arguments));
    for (const char* hidden : {"no-vodir-options", "vodir-options", "non-interactive"})
        AddBrixCommandLineFilteredArg(hidden);

    const NString appKey = Brixwin::GetBrixAppRegistryKey();
    CProcessUtilities::SetShouldPauseTimers(
        GetBrixRegistryBoolean(appKey, "PauseTimersOnPause", HKEY_CURRENT_USER));
    CProcessUtilities::SetShouldPauseSound(
        GetBrixRegistryBoolean(appKey, "PauseSoundOnPause", HKEY_CURRENT_USER));
    CProcessUtilities::SetShouldPauseMovies(
        GetBrixRegistryBoolean(appKey, "PauseMoviesOnPause", HKEY_CURRENT_USER));
    InstallExecutionLinks();

    CVodirGestureRecogniser* gestures = CVodirGestureRecogniser::Get();
    gestures->SetUseMultiplePanRecognisers(
        mGameProperties->GetRegistryBoolean("UseMultipleGestureRecognisers"));
    // Falls back to 10 when the registry has no PressMoveLimit; the stored 64-bit value is
    // narrowed to float.
    gestures->SetPressMovementLimit(mGameProperties->HasRegistryValue("PressMoveLimit")
                                        ? float(mGameProperties->GetRegistryFloat64("PressMoveLimit"))
                                        : 10.0f);
    // Reset after both options are set.
    gestures->Reset();

    if (GetPropertyNumber(VodirPropertyCode("sprc")) != 0)
        CBrixSpeechSettings::Initialise();
    if (GetPropertyNumber(VodirPropertyCode("wasa")) != 0)
        CBrixMMDeviceEnumerator::Register();
    if (GetPropertyNumber(VodirPropertyCode("fkit")) != 0)
        process->AddTerminator(&CVodirGame::TerminateVodirNet);
    return 0;
}

VodirNetDelivery_t CVodirGame::GetVodirNetDeliveryInfo()
{
    return {};
}

void CVodirGame::AddUntrackedVodirNetSaves() {}

std::vector<NString> CVodirGame::GetActiveVFSRegkeys()
{
    return {};
}

void CVodirGame::PreInitialiseRemoteResources() {}

void CVodirGame::InitialiseLaunchAlternativeExecutable()
{
    const NFile replacement = GetReplacementApp();
    // The running binary never relaunches itself.
    if (replacement.IsValid() && replacement != CFileUtilities::GetProgramBinary())
        CVodirMain::RelaunchApp(replacement);
}

void CVodirGame::InitialiseSystemMonitor()
{
    CVodirSystemMonitor::Get()->Initialise(
        GetBrixRegistryBoolean(Brixwin::GetBrixAppRegistryKey(), "AllowSendCrashReports", HKEY_CURRENT_USER),
        mGameProperties->GetRegistryString("VodirAnalyticsInstallID"));
}

int CVodirGame::ExecuteLegacyPre()
{
    return 0;
}

void CVodirGame::ExecuteLegacyPost() {}

void* CVodirGame::CreateOptionsDialog()
{
    return nullptr;
}

bool CVodirGame::DoAttemptQuit()
{
    return GetCanQuit();
}

void CVodirGame::DoOverlaySettingsChanged(const std::vector<NString>*) {}

uint32_t CVodirGame::GetResolutionDifference(const ResInfo& target, const ResInfo& candidate, float aspect)
{
    return CVodirDisplayManager::GetResolutionDifference(target, candidate, aspect);
}

void CVodirGame::AddResolutions(const VideoOptions&, std::vector<ResInfo>&) {}

void CVodirGame::RemoveResolutions(const VideoOptions&, std::vector<ResInfo>&) {}

bool CVodirGame::ValidateResolution(unsigned int, unsigned int)
{
    return true;
}

bool CVodirGame::ValidateFSAA(unsigned int)
{
    return true;
}

void CVodirGame::ActivateSelf(bool) {}

void CVodirGame::DeactivateSelf() {}

VodirNetUIPropertyManager* CVodirGame::GetOverlayPropertyManager() const
{
    // A new object on each call; the caller owns it.
    return new VodirNetUIPropertyManager();
}

void CVodirGame::DoVersionChanged()
{
    const NString appKey = Brixwin::GetBrixAppRegistryKey();
    const HKEY root = HKEY_CURRENT_USER;
    const int32_t version = int32_t(GetGameVersionNumber(false));
    const int32_t staged = int32_t(GetGameVersionNumber(true));
    const NString text = GetFormattedVersionString();
    SetBrixRegistryInt32(appKey, "GameVersionNew", version, root);
    SetBrixRegistryInt32(appKey, "GameInstallVersionWithStages", staged, root);
    SetBrixRegistryString(appKey, "GameVersionString", text, root);
    // The install entries are written only the first time, when GameInstallVersion is absent; the
    // current-version entries are rewritten on every call.
    if (!Brixwin::HasBrixRegistryValue(appKey, "GameInstallVersion", root))
    {
        SetBrixRegistryInt32(appKey, "GameInstallVersion", version, root);
        SetBrixRegistryInt32(appKey, "GameInstallVersionWithStages", staged, root);
        SetBrixRegistryString(appKey, "GameInstallVersionString", text, root);
    }
    // The rules update path is cleared after each version change.
    Rules::CGameRulesLoader::SetUpdateURLPath(NString());
}

bool CVodirGame::IsOnlineEnabled() const
{
    return false;
}

bool CVodirGame::ShouldSkipStartupDialog()
{
    const NString appKey = Brixwin::GetBrixAppRegistryKey();
    const HKEY root = HKEY_CURRENT_USER;
    NCommandLine* commandLine = NCommandLine::Get();
    const bool forced = CVodirKeyboard::IsControlDown() ||
                        GetBrixRegistryBoolean(appKey, "GameOptionsDialogForceDialog", root) ||
                        commandLine->HasArgument("vodir-options");
    bool skip = commandLine->HasArgument("non-interactive") || commandLine->HasArgument("no-vodir-options");
    // When the dialog is forced, only "non-interactive" or "no-vodir-options" can still skip it.
    if (forced)
        return skip;
    // A saved "don't show" choice counts only once the dialog has been shown and the choice
    // exists. For example shown=true with ShouldShow=false skips it.
    if (GetBrixRegistryBoolean(appKey, "GameOptionsDialogShown", root) &&
        Brixwin::HasBrixRegistryValue(appKey, "GameOptionsDialogShouldShow", root))
        skip = skip || !GetBrixRegistryBoolean(appKey, "GameOptionsDialogShouldShow", root);
    if (SteamUtilities::IsLaunchedFromBigPicture())
        skip = skip || !GetBrixRegistryBoolean(appKey, "GameOptionsDialogShouldShowBigPicture", root);
    return skip;
}

void CVodirGame::FinishFirstPresent() {}

// The phases.

void CVodirGame::InitialiseProperties()
{
    // The subclass hook runs first, then the legacy migration, so both can supply the registry key
    // before the default is built.
    InitialiseProperties(*mGameProperties);
    if (auto* legacy = dynamic_cast<CVodirGameLegacy*>(this))
        legacy->MigrateProperties(*mGameProperties);
    if (!mGameProperties->HasProperty(kKPropertyAppRegistry))
    {
        // For example company "A" and product "B" give "Software\A\B\Setup".
        const NString key = "Software\\" + mGameProperties->GetPropertyString(kKPropertyCompanyName) + "\\" +
                            mGameProperties->GetPropertyString(kKPropertyProductName) + "\\Setup";
        mGameProperties->SetProperty(kKPropertyAppRegistry, NVariant(key));
    }
    // Set last, so the app key reflects whichever value ended up in the properties.
    Brixwin::SetBrixAppRegistryKey(mGameProperties->GetPropertyString(kKPropertyAppRegistry));
}

void CVodirGame::CheckGameVersion()
{
    const uint32_t current = GetGameVersionNumber(false);
    const uint32_t stored =
        uint32_t(GetBrixRegistryInt32(Brixwin::GetBrixAppRegistryKey(), "GameVersionNew", HKEY_CURRENT_USER));
    // Compared unsigned, so a stored negative value reads as a very large number and counts as no
    // change. For example stored 100 with current 101 sets the flag and records 101.
    if (stored < current)
    {
        mVersionChanged = true;
        DoVersionChanged();
    }
    else if (mVersionChanged)
        DoVersionChanged();
}

NFile CVodirGame::GetSaveGameFolder(const NString& name, bool create)
{
    const char* folderName = GetPropertyString(VodirPropertyCode("sfnm"));
    // With this class's "sfnm" value, which is null, an empty folder name is passed on.
    NFile folder = GetGamePreferences(folderName != nullptr ? NString(folderName) : NString(), create);
    if (name.IsEmpty())
        return folder;
    NFile child = folder.GetChild(name);
    // The child folder is made only when asked to create and missing; otherwise it is returned
    // whether or not it exists.
    if (create && !child.Exists())
        child.CreateDirectory();
    return child;
}

void CVodirGame::ProcessTerminated()
{
    // A static hook, so it finds the game through Get and does nothing when none exists.
    if (CVodirGame* game = CVodirGame::Get())
    {
        game->Shutdown();
    }
}
