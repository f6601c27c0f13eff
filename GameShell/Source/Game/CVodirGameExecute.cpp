// Execution, shutdown and what reaches the game object while the engine runs.

#include "Game/CVodirGame.h"

#include "Analytics/CVodirAnalytics.h"
#include "Analytics/CVodirAnalyticsEvent.h"
#include "Application/CVodirSystemMonitor.h"
#include "Display/CVodirScreenRecorder.h"
#include "Events/CVodirEventRecorder.h"
#include "Events/CVodirRecorder.h"
#include "Network/CInternetUtilities.h"
#include "Rules/CMachine.h"
#include "Speech Recognition/CBrixSpeechSettings.h"
#include "Cloud/CVodirCloudDrive.h"
#include "Controllers/CVodirGameMouseController.h"
#include "Controllers/CVodirGameWindowController.h"
#include "Core/CVodirGPU.h"
#include "Core/Vodir3DHints.h"
#include "Game/CVodirGameProperties.h"
#include "Game/CVodirSharedGameProperties.h"
#include "Rules/CGameRulesLoader.h"
#include "Strings/CVodirStrings.h"
#include "Registry/CBrixRegistryAccessors.h"
#include "Registry/CVodirBrixRegistry.h"
#include "Steam/SteamUtilities.h"
#include "System/CProcessUtilities.h"
#include "VFS/CVodirVFS.h"

#include "NCommandLine.h"
#include "NLog.h"
#include "NRunLoop.h"

#include <brixwin_startup.h>
#include <windows.h>

#include <atomic>

namespace
{
// Null until SetEngineEntry is called. While it is null, Execute refuses to start the engine.
// Reads and writes go through std::atomic.
std::atomic<BrixWinMainEntry> gEngineEntry{nullptr};

// The broadcast codes that DoMessage dispatches on.
constexpr NBroadcastMsg kMsgOverlaySettingsChanged = VodirPropertyCode("OvSC");
constexpr NBroadcastMsg kMsgStringsLoaded = VodirPropertyCode("fsiv");
constexpr NBroadcastMsg kMsgRulesAction = VodirPropertyCode("ssai");
} // namespace

void CVodirGame::SetEngineEntry(BrixWinMainEntry entry)
{
    gEngineEntry = entry;
}

BrixWinMainEntry CVodirGame::GetEngineEntry()
{
    return gEngineEntry.load();
}

namespace
{
// The device facts that "Vodir.GameShell.PostInitialise" carries beside the display options.
void AddMachineValues(CVodirAnalyticsEvent& event)
{
    const Rules::CMachine& machine = Rules::CMachine::GetDefaultMachine();
    // Each numeric machine value is cast to int64_t, so any fraction is dropped.
    for (const char* name :
         {"GPU_PCI_id", "GPU_PCI_vendor_id", "VRAM", "OpenGL_version_major", "OpenGL_version_minor",
          "OpenGL_version_combined", "OpenGL_vendor_major", "OpenGL_vendor_minor", "OpenGL_vendor_fix",
          "OpenGL_vendor_version", "OpenGL_core_version_major", "OpenGL_core_version_minor",
          "OpenGL_core_version_combined", "OpenGL_core_vendor_major", "OpenGL_core_vendor_minor",
          "OpenGL_core_vendor_fix", "OpenGL_core_vendor_version"})
        event.SetValue(name, int64_t(machine.GetNumber(name)));
    for (const char* name : {"OpenGL_renderer", "OpenGL_vendor", "OpenGL_provider", "Driver_version", "GPU_renderer",
                             "GPU_PCI_enclosure_name", "GPU_PCI_enclosure_vendor_name"})
        event.SetValue(name, machine.GetString(name));
    // The flag is sent as 1 or 0.
    event.SetValue("GPU_is_external", int64_t(machine.GetFlag("GPU_is_external") ? 1 : 0));
}

NString ConnectionTypeName(int32_t type)
{
    // Codes 0 to 3 have names. Any other code, including a negative one, gives "Unknown".
    switch (type)
    {
        case 0:
            return "None";
        case 1:
            return "Mobile";
        case 2:
            return "Wifi";
        case 3:
            return "Ethernet";
        default:
            return "Unknown";
    }
}
} // namespace

// EvaluateRules runs first. Only if it returns 0 does ExecuteLegacyPre run. If that also returns
// 0, OOM crash detection runs and the rules are evaluated a second time after the recorder and
// renderer setup. ExecuteLegacyPost runs on every path. The return value is the result of the last
// step that produced one.
int CVodirGame::Execute()
{
    NLog::Write("GameShell: execute: rules");
    int result = EvaluateRules();
    bool evaluateAgain = false;
    if (result == 0)
    {
        NLog::Write("GameShell: execute: pre-execution");
        result = ExecuteLegacyPre();
        if (result == 0)
        {
            CVodirSystemMonitor::Get()->DetectOOMCrash();
            evaluateAgain = true;
        }
    }
    // Save clearing, API choice, recorder start and Direct3D setup run even when the first rules
    // evaluation failed.
    if (mClearSavesOnLaunch)
        ClearSaveData();
    SetAPIBasedOnCommandLine(true);
    CVodirRecorder& recorder = CVodirRecorder::sRecorder;
    // A mode from the command line wins. PlaybackRecordedInput enables replay only when
    // SetModeFromCmdLine returns false.
    if (!recorder.SetModeFromCmdLine() && mGameProperties->GetRegistryBoolean("PlaybackRecordedInput"))
        recorder.EnableReplayMode(CVodirRecorder::GetDefaultReplayDestination());
    recorder.Start();
    FinaliseD3DConfig();
    if (RendererHasChangedSinceLastPlay())
        Rules::CMachine::RefreshDefaultMachine();
    if (evaluateAgain)
        result = EvaluateRules();

    if (result == 0)
    {
        const BrixWinMainEntry entry = GetEngineEntry();
        if (entry == nullptr)
        {
            NLog::Write("GameShell: no engine entry point is linked; the engine does not start");
            // With no linked entry point, the result is -1 and the engine is skipped, but
            // ExecuteLegacyPost still runs.
            result = -1;
        }
        else
        {
            BrixSetWinMain(entry);
            const NString appKey = Brixwin::GetBrixAppRegistryKey();
            // Basic analytics events are set up only when AllowSendUsageData is set. The analytics
            // object is switched on or off to match.
            const bool usage = GetBrixRegistryBoolean(appKey, "AllowSendUsageData", HKEY_CURRENT_USER);
            if (usage)
                InitialiseBasicAnalyticsEvents();
            CVodirAnalytics::Get()->SetActive(usage);

            VideoOptions options;
            LoadDisplayOptions(options, NString());
            CVodirAnalyticsEvent initialised("Vodir.GameShell.PostInitialise");
            initialised.SetValue("video_screen_width", int64_t(options.width));
            initialised.SetValue("video_screen_height", int64_t(options.height));
            initialised.SetValue("video_fsaa_factor", int64_t(options.antiAliasing));
            initialised.SetValue("video_fullscreen", int64_t(options.fullScreen != 0 ? 1 : 0));
            initialised.SetValue("specifications_date", Rules::CGameRulesLoader::GetInstance()->GetRuleListDate());
            AddMachineValues(initialised);
            initialised.Submit();

            CVodirAnalyticsEvent arguments("Vodir.GameShell.Args");
            const std::vector<NString> list = NCommandLine::Get()->GetArguments();
            // Arguments from index 1 onward are keyed by their index as text: "1", "2" and so on.
            // Index 0 is left out.
            for (size_t index = 1; index < list.size(); ++index)
                arguments.SetValue(NString::Format("%zu", index), list[index]);
            // "pgow" is always sent. It holds an empty string unless ExtraCommandLineEnabled is
            // set.
            NString extra;
            if (GetBrixRegistryBoolean("Software\\Brixwin\\Config", "ExtraCommandLineEnabled",
                                       HKEY_CURRENT_USER))
                extra =
                    GetBrixRegistryString("Software\\Brixwin\\Config", "ExtraCommandLine", HKEY_CURRENT_USER);
            arguments.SetValue("pgow", extra);
            arguments.Submit();

            // The connection report is queued on the main run loop with a delay argument of 60.0.
            // Ping is the server connection time times 1000, so 0.042 is reported as 42.
            NRunLoop::AddToMainAsync(
                []
                {
                    CVodirAnalyticsEvent connection("Vodir.GameShell.Connection");
                    connection.SetValue("Connection_Type",
                                        ConnectionTypeName(CInternetUtilities::GetConnectionType()));
                    connection.SetValue("Ping", CVodirAnalytics::Get()->GetServerConnectionTime() * 1000.0);
                    connection.SetValue("Carrier", CInternetUtilities::GetNetworkOperatorName());
                    connection.Submit();
                },
                60.0);

            RememberRenderer();
            LogUnsetLinks();
            NLog::Write("GameShell: execute: engine");
            // Set before BrixInvokeWinMain, so it is already true while the engine runs.
            mWinMainRan = true;
            BrixInvokeWinMain();
            NLog::Write("GameShell: execute: engine ended");
        }
    }
    ExecuteLegacyPost();
    return result;
}

// The "useapi" flag is read from the engine when the VFS exists and the engine has started;
// otherwise it comes from the process command line. A value of "/" means neither source gave one.
void CVodirGame::SetAPIBasedOnCommandLine(bool restrict)
{
    NString word = "/";
    if (CVodirVFS::Get() != nullptr && mBrixStarted)
        if (NString flag = GetBrixCommandLineFlag("useapi"); flag.IsNotEmpty())
            word = flag;
    if (word == "/")
        if (NString flag = NCommandLine::Get()->GetFlagString("useapi"); flag.IsNotEmpty())
            word = flag;
    // Only "metal" has an effect, and only while the blacklist's 4 bit is clear. With `restrict`,
    // the blacklist becomes ~4u, which sets every bit except that one.
    if (word == "metal" && (Vodir3DHints::GetAPIBlacklist() & 4u) == 0)
    {
        Vodir3DHints::SetPreferredAPI(Vodir3D::API(4));
        if (restrict)
            Vodir3DHints::SetAPIBlacklist(~4u);
    }
}

void CVodirGame::FinaliseD3DConfig()
{
    const NString appKey = Brixwin::GetBrixAppRegistryKey();
    // ShowFrameRateValue is copied to MaxFramesPerSecond only when it exists and is at least 1. A
    // value of 0 or below leaves the stored cap as it is.
    if (!Brixwin::HasBrixRegistryValue(appKey, "ShowFrameRateValue", HKEY_CURRENT_USER))
        return;
    const int32_t rate = GetBrixRegistryInt32(appKey, "ShowFrameRateValue", HKEY_CURRENT_USER);
    if (rate >= 1)
        SetBrixRegistryInt32("Software\\Transvane\\Direct3D\\Config", "MaxFramesPerSecond", rate,
                             HKEY_CURRENT_USER);
}

void CVodirGame::FinishTerminateSelf()
{
    // Speech settings are saved only while the "sprc" property is nonzero.
    if (GetPropertyNumber(VodirPropertyCode("sprc")) != 0)
        CBrixSpeechSettings::SaveSettings();
    if (mBrixStarted)
    {
        // Cleared before BrixTerminate, so a second call skips termination. ShutdownBrume still
        // runs on every call.
        mBrixStarted = false;
        BrixTerminate();
    }
    SteamUtilities::ShutdownBrume();
}

void CVodirGame::Shutdown()
{
    // Engine termination comes first, then the recorders, shared properties, pause links and crash
    // counter. The VFS is terminated last.
    FinishTerminateSelf();
    CVodirRecorder::sRecorder.Stop();
    if (CVodirEventRecorder* journal = CVodirEventRecorder::Get(); journal != nullptr && journal->IsRecording())
        journal->StopRecording();
    if (CVodirScreenRecorder* screen = CVodirScreenRecorder::Get(); screen != nullptr && screen->IsRecording())
        screen->StopRecording();
    CVodirSharedGameProperties::Write();
    RemovePauseLinks();
    TerminateCrashDetection();
    if (CVodirVFS* vfs = CVodirVFS::Get())
        CVodirVFS::Terminate(vfs);
}

void CVodirGame::TerminateCrashDetection()
{
    const NString appKey = Brixwin::GetBrixAppRegistryKey();
    // With an empty app key, nothing is deleted or flushed.
    if (appKey.IsEmpty())
        return;
    Brixwin::DeleteBrixRegistryValue(appKey, "CrashCounter", HKEY_CURRENT_USER);
    RegFlushKey(nullptr);
}

void CVodirGame::DoMessage(NBroadcastMsg message, const void* param)
{
    // The meaning of `param` depends on the message and is cast to match. Messages not listed here
    // are ignored. Both the strings-loaded and language-changed messages rebuild the string
    // substitutions.
    if (message == kMsgOverlaySettingsChanged)
        DoOverlaySettingsChanged(static_cast<const std::vector<NString>*>(param));
    else if (message == kMsgStringsLoaded || message == kVodirStringsLanguageChanged)
        InitialiseStringSubstitutions();
    else if (message == kMsgRulesAction)
        DoEventRulesAction(static_cast<const Rules::CActionMsgData*>(param));
    else if (message == kVodirGPUMsgCurrentChanged)
        DoGPUChanged(static_cast<const CVodirGPU*>(param));
}

NStatus CVodirGame::DoEventAppShouldQuit(CVodirEvent&)
{
    // Returns -12 when DoAttemptQuit refuses. Otherwise it returns 0, even when there is no window
    // to post to.
    if (!DoAttemptQuit())
        return -12;
    HWND window = static_cast<HWND>(mWindowController->GetWindow());
    if (window == nullptr)
        return 0;
    // With "qbcw" nonzero, the quit is posted as a close-button click (WM_NCLBUTTONDOWN with
    // HTCLOSE). Otherwise WM_QUIT is posted directly.
    if (GetPropertyNumber(VodirPropertyCode("qbcw")) != 0)
        PostMessageA(window, WM_NCLBUTTONDOWN, HTCLOSE, 0);
    else
        PostMessageA(window, WM_QUIT, 0, 0);
    return 0;
}

void CVodirGame::DoGPUChanged(const CVodirGPU* gpu)
{
    if (gpu == nullptr)
        return;
    // The GPU's registry mappings are applied before the options are reloaded, so the reload reads
    // the mapped values.
    Brixwin::ActivateBrixRegistryKeyMappings("GPURemap", gpu->displayName, HKEY_CURRENT_USER);
    VideoOptions options;
    LoadDisplayOptions(options, NString());
    ResInfo closest;
    // This snaps to the display manager's plain difference rather than ScoreResolution, so the
    // game's ValidateResolution is not consulted. If nothing is found, the loaded size is kept.
    if (CVodirDisplayManager::FindClosestResolution(closest, options.width, options.height, true,
                                                    &CVodirDisplayManager::GetResolutionDifference))
    {
        options.width = closest.width;
        options.height = closest.height;
    }
    CVodirDisplayManager::SetOptions(options);
}

void CVodirGame::SetGameWindow(void* window)
{
    // The window is stored even when it is null. Only a real window gets the posted messages
    // below.
    mWindowController->SetWindow(static_cast<HWND>(window));
    if (window == nullptr)
        return;
    HWND hwnd = static_cast<HWND>(window);
    RECT client{};
    GetClientRect(hwnd, &client);
    // The client size is packed as width in the low word and height in the high word. For example,
    // 1280x720 gives 0x02D00500.
    const LPARAM size = LPARAM((DWORD(client.right) & 0xFFFF) | (DWORD(client.bottom) << 16));
    PostMessageW(hwnd, WM_SIZE, 0, size);
    PostMessageW(hwnd, WM_ACTIVATE, 1, 0);
    PostMessageW(hwnd, WM_ACTIVATEAPP, 1, 0);
    PostMessageW(hwnd, WM_SETFOCUS, 0, 0);
    PostMessageW(hwnd, WM_NCACTIVATE, 1, 0);
    CVodirCloudDrive::Get()->SetInGame(true);
    mMouseController->ResetMouse();
}
