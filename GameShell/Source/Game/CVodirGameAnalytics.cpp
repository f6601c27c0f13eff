// Analytics consent, the analytics session and the basic events.

#include "Game/CVodirGame.h"

#include "Alerts/CVodirAlert.h"
#include "Alerts/CVodirAlertManager.h"
#include "Analytics/CVodirAnalytics.h"
#include "Analytics/CVodirAnalyticsEvent.h"
#include "Analytics/CVodirInputDeviceAnalytics.h"
#include "Application/CVodirInfo.h"
#include "Files/CVodirFolders.h"
#include "Rules/CMachine.h"
#include "Sound/CVodirAudioDeviceManager.h"
#include "System/CVodirSystemUtilities.h"
#include "Registry/CBrixRegistryAccessors.h"
#include "Registry/CVodirBrixRegistry.h"
#include "Strings/CVodirStrings.h"

#include "NPreferences.h"
#include "NRunLoop.h"
#include "NSystemUtilities.h"

#include <windows.h>

#include <atomic>
#include <ctime>

namespace
{
// Each name serves three stores: the registry value that records the player's answer, the
// preference key it is mirrored to, and the consent flag read by InitialiseAnalytics and
// InitialiseBasicAnalyticsEvents.
constexpr const char* kAllowUsage = "AllowSendUsageData";
constexpr const char* kAllowCrashes = "AllowSendCrashReports";

// Button results handed to the consent alert; the alert's callback receives the chosen one as
// `value` in ConsentChosen.
enum ConsentButton
{
    // Matches the alert's no-answer result, so ConsentChosen can tell silence apart from every
    // real button.
    kConsentNoAnswer = 0,
    kConsentQuit = 3,
    kConsentSend = 5,
    kConsentDisable = 6,
    kConsentSendCrashes = 7,
};

// Seconds between StillAlive events, passed as the repeat interval to the main run loop.
constexpr double kStillAliveInterval = 60.0;

// The default machine's values in "Vodir.GameShell.Initialise": numbers, texts, then flags.
constexpr const char* kMachineNumbers[] = {
    "OS_version_major", "OS_version_minor", "OS_version_bug_fix", "OS_version_combined", "CPU_speed_MHz",
    "CPU_cores", "CPU_physical_cores", "RAM", "GPU_PCI_id", "GPU_PCI_vendor_id", "VRAM", "OpenGL_version_major",
    "OpenGL_version_minor", "OpenGL_version_combined", "OpenGL_vendor_major", "OpenGL_vendor_minor",
    "OpenGL_vendor_fix", "OpenGL_vendor_version", "OpenGL_core_version_major", "OpenGL_core_version_minor",
    "OpenGL_core_version_combined", "OpenGL_core_vendor_major", "OpenGL_core_vendor_minor",
    "OpenGL_core_vendor_fix", "OpenGL_core_vendor_version", "Vulkan_api_version", "vulkan_driver_version_raw",
    "Metal_device_argumentBuffersSupport", "Metal_device_readWriteTextureSupport", "Metal_device_maxBufferLength",
    "Metal_device_maxThreadgroupMemoryLength", "Metal_device_maxThreadsPerThreadgroup_width",
    "Metal_device_maxThreadsPerThreadgroup_height", "Metal_device_maxThreadsPerThreadgroup_depth",
    "Metal_device_maxArgumentBufferSamplerCount"};
// Sent as text values, while the numbers above go out as 64-bit integers.
constexpr const char* kMachineTexts[] = {"OS_Language", "System_Language", "CPU_ID", "Model_Name",
                                         "OpenGL_renderer", "OpenGL_vendor", "OpenGL_provider", "Driver_version",
                                         "GPU_renderer", "GPU_PCI_enclosure_name", "GPU_PCI_enclosure_vendor_name",
                                         "Metal_device_name"};
// Sent as 0 or 1 integers rather than as booleans.
constexpr const char* kMachineFlags[] = {
    "CPU_has_hyperthreading", "GPU_is_external", "Metal_device_programmableSamplePositionsSupported",
    "Metal_device_rasterOrderGroupsSupported", "Metal_device_supportsTextureSampleCount_2",
    "Metal_device_supportsTextureSampleCount_4", "Metal_device_supportsTextureSampleCount_8",
    "Metal_device_MTLFeatureSet_iOS_GPUFamily1_v1", "Metal_device_MTLFeatureSet_iOS_GPUFamily2_v1",
    "Metal_device_MTLFeatureSet_iOS_GPUFamily1_v2", "Metal_device_MTLFeatureSet_iOS_GPUFamily2_v2",
    "Metal_device_MTLFeatureSet_iOS_GPUFamily3_v2", "Metal_device_MTLFeatureSet_iOS_GPUFamily1_v4",
    "Metal_device_MTLFeatureSet_iOS_GPUFamily2_v4", "Metal_device_MTLFeatureSet_iOS_GPUFamily3_v3",
    "Metal_device_MTLFeatureSet_iOS_GPUFamily4_v1", "Metal_device_MTLFeatureSet_iOS_GPUFamily1_v5",
    "Metal_device_MTLFeatureSet_iOS_GPUFamily2_v5", "Metal_device_MTLFeatureSet_iOS_GPUFamily3_v4",
    "Metal_device_MTLFeatureSet_iOS_GPUFamily4_v2", "Metal_device_MTLFeatureSet_iOS_GPUFamily5_v1"};

// Process-wide rather than per game object, so the basic events go out at most once until
// ResetBasicAnalyticsEventsForTesting clears it.
std::atomic<bool> gBasicEventsSent{false};
// The run-loop work that repeats StillAlive; 0 means none is scheduled.
std::atomic<NRunLoopWorkID> gStillAlive{0};
// 0 means no override, so the real consent step runs.
std::atomic<int> gAnalyticsPermissionsResult{0};
} // namespace

void CVodirGame::SetAnalyticsPermissionsResultForTesting(int result)
{
    // Read by the next InitialiseAnalyticsPermissions call; setting 0 restores the real behaviour.
    gAnalyticsPermissionsResult = result;
}

// Returns -2 only when a modal alert is answered with Quit; every other path returns 0, or the
// test override when one is set.
int CVodirGame::InitialiseAnalyticsPermissions()
{
    if (const int answer = gAnalyticsPermissionsResult.load(); answer != 0)
        return answer;
    // The prompt is skipped only when both answers are already stored and no forced re-ask
    // applies.
    const NString appKey = Brixwin::GetBrixAppRegistryKey();
    const HKEY root = HKEY_CURRENT_USER;
    const bool asked = Brixwin::HasBrixRegistryValue(appKey, kAllowUsage, root) &&
                       Brixwin::HasBrixRegistryValue(appKey, kAllowCrashes, root);
    // Forced when the prerelease flag is set and the player has not allowed both usage data and
    // crash reports. For example, a stored Disable (both false) with the flag on asks again, with
    // only Quit and Send offered.
    const bool forced = GetBrixRegistryBoolean(appKey, "PrereleaseForcedAnalytics", root) &&
                        !(GetBrixRegistryBoolean(appKey, kAllowUsage, root) &&
                          GetBrixRegistryBoolean(appKey, kAllowCrashes, root));
    if (asked && !forced)
        return 0;

    const CVodirStrings& strings = CVodirStrings::Get();
    CVodirAlert alert;
    alert.SetAlertMessage(strings.GetString("Startup.UsageStatisticsDialogTitle"));
    alert.SetHumanReadableID("UsageStatisticsAlert");
    alert.SetStyle(KAlertStyle(1));
    // An alert that goes without a button (nobody answered) must not pass for the default Send.
    alert.SetNoAnswerResult(kConsentNoAnswer);
    if (forced)
    {
        alert.SetExplanation(strings.GetString("Startup.UsageStatisticsDialogForcedAnalyticsBody"));
        alert.AddButton(strings.GetString("StockSpecificationAlerts.QuitButtonLabel"), kConsentQuit,
                        kAlertButtonAlternate, true);
        alert.AddButton(strings.GetString("Startup.UsageStatisticsDialogSendButton"), kConsentSend,
                        kAlertButtonDefault, true);
    }
    else
    {
        alert.SetExplanation(strings.GetString("Startup.UsageStatisticsDialogBody"));
        alert.AddButton(strings.GetString("Startup.UsageStatisticsDialogDisableButton"), kConsentDisable,
                        kAlertButtonAlternate, true);
        alert.AddButton(strings.GetString("Startup.UsageStatisticsDialogSendButton"), kConsentSend,
                        kAlertButtonDefault, true);
        alert.AddButton(strings.GetString("Startup.UsageStatisticsDialogSendCrashesButton"), kConsentSendCrashes,
                        kAlertButtonOther, true);
    }
    // With no manager the dialog runs directly, so the answer arrives before this method returns
    // and counts as modal.
    CVodirAlertManager* manager = CVodirAlert::GetManager();
    const bool modal = manager == nullptr || !manager->IsCurrentlyAsync();
    // Shared so the callback can still write to it if the manager calls it after this frame has
    // gone.
    auto result = std::make_shared<int>(0);
    alert.SetCallBack(
        [this, modal, result](const CVodirAlert*, int value)
        {
            ConsentChosen(value, modal, *result);
            // The callback's false return value is passed back to the alert unchanged.
            return false;
        });
    if (manager != nullptr)
        manager->Push(alert);
    else
        alert.DoDialog(-1);
    // For an asynchronous alert ConsentChosen never writes the result, so this stays 0 and
    // Initialise goes on while the player answers.
    return *result;
}

// Stores both consent answers in the registry and in preferences. Send sets usage and crashes;
// SendCrashes sets crashes only; Disable and Quit store both as false.
void CVodirGame::ConsentChosen(int value, bool modal, int& result)
{
    // Only a modal caller reads `result`; Quit maps to -2, which the header says stops Initialise.
    if (modal)
        result = value == kConsentQuit ? -2 : 0;
    // No answer is never consent: nothing is stored, so the question comes again at the next start.
    if (value != kConsentQuit && value != kConsentSend && value != kConsentDisable && value != kConsentSendCrashes)
        return;
    const bool usage = value == kConsentSend;
    const bool crashes = value == kConsentSend || value == kConsentSendCrashes;
    const NString appKey = Brixwin::GetBrixAppRegistryKey();
    SetBrixRegistryBoolean(appKey, kAllowUsage, usage, HKEY_CURRENT_USER);
    SetBrixRegistryBoolean(appKey, kAllowCrashes, crashes, HKEY_CURRENT_USER);
    // The basic events need usage consent, which only Send gives. They are sent now because the
    // start-up may have checked before the player answered.
    if (value == kConsentSend)
        InitialiseBasicAnalyticsEvents();
    NPreferences::Get()->SetValue(kAllowUsage, NVariant(usage));
    NPreferences::Get()->SetValue(kAllowCrashes, NVariant(crashes));
}

// Sets up the analytics session. It needs the preferences folder for offline storage and, when the
// LogAnalytics registry flag is set, for a debug log.
void CVodirGame::InitialiseAnalytics()
{
    const NString appKey = Brixwin::GetBrixAppRegistryKey();
    const HKEY root = HKEY_CURRENT_USER;
    const NFile folder = GetGamePreferences(NString(), false);
    // Without a valid preferences folder the debug log is skipped, and the session below gets an
    // empty NFile for its offline events.
    if (GetBrixRegistryBoolean(appKey, "LogAnalytics", root) && folder.IsValid())
    {
        NFile log = folder.GetChild("OfflineEventsLog");
        if (!log.Exists())
            log.CreateDirectory();
        CVodirAnalytics::Get()->SetDebugOutput(log);
    }
    const CVodirInfo* info = CVodirInfo::Get();
    CVodirAnalytics::SessionDetails details;
    details.clientVersion = info->GetVersion();
    details.sku = info->GetSKUName();
    details.gameCode = info->GetGameCode();
    details.edition = info->GetGameEdition();
    details.installId = GetBrixRegistryString(appKey, "VodirAnalyticsInstallID", root);
    // The install identifier is generated once and kept in the registry, so later starts report
    // the same one.
    if (details.installId.IsEmpty())
    {
        details.installId = CVodirAnalytics::GenerateInstallIdentifier();
        SetBrixRegistryString(appKey, "VodirAnalyticsInstallID", details.installId, root);
    }
    // Usage consent is passed as read now. A later Send in ConsentChosen updates the registry and
    // preferences but does not call this again.
    CVodirAnalytics::Get()->Initialise(folder.IsValid() ? folder.GetChild("OfflineEvents") : NFile(), details,
                                       GetBrixRegistryBoolean(appKey, kAllowUsage, root));
}

// The first load skips the registry read once the events are out. The consent check comes before
// the exchange, so a refusal leaves the flag clear and a later Send can still send. The exchange
// lets only one caller through when several race past the checks.
void CVodirGame::InitialiseBasicAnalyticsEvents()
{
    if (gBasicEventsSent.load())
        return;
    if (!GetBrixRegistryBoolean(Brixwin::GetBrixAppRegistryKey(), kAllowUsage, HKEY_CURRENT_USER))
        return;
    if (gBasicEventsSent.exchange(true))
        return;

    const Rules::CMachine& machine = Rules::CMachine::GetDefaultMachine();
    CVodirAnalyticsEvent event("Vodir.GameShell.Initialise");
    for (const char* name : kMachineNumbers)
        event.SetValue(name, int64_t(machine.GetNumber(name)));
    for (const char* name : kMachineTexts)
        event.SetValue(name, machine.GetString(name));
    for (const char* name : kMachineFlags)
        event.SetValue(name, int64_t(machine.GetFlag(name) ? 1 : 0));
    const CVodirInfo* info = CVodirInfo::Get();
    // Subtracts a fixed offset, then reads three bytes as major, minor and fix. For example, a
    // difference of 0x000A0203 gives "<prefix> 10.2.3".
    const uint32_t os = NSystemUtilities::GetOSVersion() - 0x30000000u;
    event.SetValue("OS_name", NString::Format("%s %u.%u.%u", info->GetPlatformPrefix().GetUTF8(), (os >> 16) & 0xFF,
                                              (os >> 8) & 0xFF, os & 0xFF));
    // The foundation kit reports no thermal pressure on this platform.
    event.SetValue("Thermal_State", "Nominal");
    event.SetValue("Platform", info->GetPlatformPrefix());
    event.SetValue("Edition", info->GetGameEdition());
    event.SetValue("VodirAnalyticsUserIdentifier", CVodirSystemUtilities::GetUserID(kKUserIDAnalytics));
    event.Submit();

    // The list is rebuilt first, and one Display event is then sent for each display found.
    CVodirDisplayManager::BuildDisplayList();
    for (const CVodirDisplay& display : CVodirDisplayManager::GetDisplayList())
    {
        CVodirAnalyticsEvent shown("Vodir.GameShell.Display");
        const NSizeT<float> size = display.GetSize();
        shown.SetValue("display_name", display.GetName());
        shown.SetValue("display_refresh_rate", double(display.GetRefreshRate()));
        shown.SetValue("logical_width", double(size.width));
        shown.SetValue("logical_height", double(size.height));
        shown.SetValue("menu_height", double(display.GetMenuHeight()));
        shown.SetValue("physical_scale", double(display.GetPhysicalScale()));
        shown.SetValue("is_main", int64_t(display.IsMain() ? 1 : 0));
        shown.Submit();
    }

    if (info->GetFeature("Game Pad"))
        CVodirInputDeviceAnalytics::Init();
    // Forced, so the audio event always goes out here even when the stored state already matches.
    const CVodirDisplay screen = CVodirDisplayManager::GetScreenDevice();
    const CVodirAudioDeviceManager* audio = CVodirAudioDeviceManager::Get();
    SendAudioOutputAnalytics(audio != nullptr ? audio->GetCurrentOutputDeviceString() : NString(),
                             screen.GetRecordingState(), screen.IsMirrored(), true);

    // A sign of life now and every minute for the rest of the process.
    gStillAlive = NRunLoop::AddToMainAsync([] { CVodirAnalyticsEvent::Submit("Vodir.GameShell.StillAlive"); }, 0.0,
                                           kStillAliveInterval);
}

// Sends only when something changed, unless forced or on the first call, when there is no stored
// state to compare against. The state is stored before sending, so an identical later call is
// dropped.
void CVodirGame::SendAudioOutputAnalytics(const NString& route, uint32_t recordingState, bool streaming, bool force)
{
    if (!force && mAudioOutputStateSet && route == mAudioRoute && recordingState == mAudioOutputState &&
        streaming == mAudioStreaming)
        return;
    mAudioRoute = route;
    mAudioOutputState = recordingState;
    mAudioStreaming = streaming;
    mAudioOutputStateSet = true;
    CVodirAnalyticsEvent event("Vodir.GameShell.AudioOutputChange");
    event.SetValue("audio_route", route);
    event.SetValue("streaming", int64_t(streaming ? 1 : 0));
    // Recording state 1 reads "False", 2 reads "True", and any other value reads "Unknown".
    event.SetValue("recording", recordingState == 1 ? "False" : recordingState == 2 ? "True" : "Unknown");
    event.Submit();
}

// Builds a name from the product, the local date as year-month-day and the local time, inside the
// application's pictures folder; only the file path is built here.
NFile CVodirGame::GetScreenRecordingFile() const
{
    const std::time_t now = std::time(nullptr);
    std::tm local{};
    localtime_r(&now, &local);
    char date[16];
    char time[16];
    std::strftime(date, sizeof(date), "%Y-%m-%d", &local);
    // The time uses dots, so the name holds no colon, which Windows file names do not allow. Both
    // texts fit well within 16 bytes.
    std::strftime(time, sizeof(time), "%H.%M.%S", &local);
    const NString name = NString::Format("%s %s at %s.mp4", CVodirInfo::Get()->GetProductDisplayName().GetUTF8(),
                                         date, time);
    return CVodirFolders::GetAppPictures().GetChild(name);
}

void CVodirGame::ResetBasicAnalyticsEventsForTesting()
{
    // Clearing the flag lets the next InitialiseBasicAnalyticsEvents send everything again,
    // including a new StillAlive schedule.
    gBasicEventsSent = false;
    // The exchange leaves 0 behind, so a second reset removes nothing, and the old repeat cannot
    // run beside a new one.
    if (const NRunLoopWorkID work = gStillAlive.exchange(0); work != 0)
        NRunLoop::GetMain()->RemoveFunction(work);
}
