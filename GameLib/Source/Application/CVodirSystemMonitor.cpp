/*
 * Detects a previous run that ended with no intentional quit and no crash file, and reports it as
 * an out-of-memory kill. It keeps per-user registry values under kConfigKey: QuitIntentional,
 * Backgrounded, and the OS and app versions of the last run. Get creates the single monitor and
 * registers it for application events and a process terminator. The event handlers and OnTerminate
 * update the flags only once DetectOOMCrash has read the last run's values and made the monitor
 * active. Initialise should come first, so that the dialog and the report use its permission and
 * install ID.
 */
#include "Application/CVodirSystemMonitor.h"

#include "Application/CVodirInfo.h"

#include "Alerts/CVodirCrashDialog.h"
#include "Analytics/CCrashReporter.h"
#include "Analytics/CVodirAnalyticsEvent.h"
#include "Application/CVodirApplication.h"
#include "Application/CVodirProcess.h"
#include "Core/CVodirGPU.h"
#include "Registry/CBrixRegistryAccessors.h"
#include "Registry/CVodirBrixRegistry.h"
#include "System/CSystemUtilities.h"
#include "System/CVersionInfo.h"
#include "System/CVodirDebugger.h"
#include "System/CVodirSystemUtilities.h"

#include "NSystemUtilities.h"

#include <fstream>
#include <unistd.h>

namespace
{
constexpr const char* kQuitIntentional = "QuitIntentional";
constexpr const char* kBackgrounded = "Backgrounded";
constexpr const char* kOSVersion = "OSVersion";
constexpr const char* kAppVersion = "AppVersion";

void SetFlag(const char* name, bool value)
{
    SetBrixRegistryBoolean(CVodirSystemMonitor::kConfigKey, name, value, HKEY_CURRENT_USER);
}

bool GetFlag(const char* name)
{
    return GetBrixRegistryBoolean(CVodirSystemMonitor::kConfigKey, name, HKEY_CURRENT_USER);
}

bool Has(const char* name)
{
    return Brixwin::HasBrixRegistryValue(CVodirSystemMonitor::kConfigKey, name, HKEY_CURRENT_USER);
}

// Called after flag changes so the values reach storage before the process can end without another
// write.
void Flush()
{
    RegFlushKey(nullptr);
}

NString ShortVersionAndSuffix()
{
    CVodirInfo* info = CVodirInfo::Get();
    // Empty when there is no CVodirInfo. For example, short version "2.1" with suffix "b" gives
    // "2.1b".
    return info != nullptr ? info->GetVersionShort() + info->GetVersionSuffix() : NString();
}

// Resident set size in bytes, from the kernel's page counts.
uint64_t GetResidentMemory()
{
    std::ifstream statm("/proc/self/statm");
    uint64_t size = 0;
    uint64_t resident = 0;
    // statm's first two fields are the total and resident sizes in pages. For example, 5000
    // resident pages × 4096 bytes = 20480000 bytes. An unreadable file gives 0.
    if (!(statm >> size >> resident))
        return 0;
    return resident * uint64_t(sysconf(_SC_PAGESIZE));
}

// Never destroyed: the process's terminators and the application's handlers may still name it during the exit.
CVodirSystemMonitor* gMonitor = nullptr;
} // namespace

CVodirSystemMonitor* CVodirSystemMonitor::Get()
{
    if (gMonitor == nullptr)
    {
        // Created on the first call and never deleted; later calls return the same object.
        gMonitor = new CVodirSystemMonitor;
        if (CVodirApplication* application = CVodirApplication::Get())
            application->AddEventHandler(gMonitor);
        if (CVodirProcess* process = CVodirProcess::Get())
            gMonitor->mTerminator = process->AddTerminator(
                []
                {
                    if (gMonitor != nullptr)
                        gMonitor->OnTerminate();
                });
    }
    return gMonitor;
}

CVodirSystemMonitor::CVodirSystemMonitor()
{
    // Missing values are seeded once. AppVersion starts at 0, which fails DetectOOMCrash's version
    // match on a first run, so a fresh install is not reported as killed.
    if (!Has(kQuitIntentional))
        SetFlag(kQuitIntentional, false);
    if (!Has(kBackgrounded))
        SetFlag(kBackgrounded, false);
    if (!Has(kOSVersion))
        SetBrixRegistryString(kConfigKey, kOSVersion, GetOSVersionText(), HKEY_CURRENT_USER);
    if (!Has(kAppVersion))
        SetBrixRegistryInt32(kConfigKey, kAppVersion, 0, HKEY_CURRENT_USER);
}

CVodirSystemMonitor::~CVodirSystemMonitor()
{
    if (mTerminator != 0)
        if (CVodirProcess* process = CVodirProcess::Get())
            process->RemoveTerminator(mTerminator);
}

void CVodirSystemMonitor::Initialise(bool allowSendCrashReports, const NString& installID)
{
    mAllowSendCrashReports = allowSendCrashReports;
    mInstallID = installID;
}

NString CVodirSystemMonitor::GetOSVersionText()
{
    const int major = CSystemUtilities::GetSystemVersionMajor();
    const int minor = CSystemUtilities::GetSystemVersionMinor();
    const int patch = CSystemUtilities::GetSystemVersionPatch();
    // For example, 17.4.1 keeps three parts, while a zero patch drops the third part, so 17.0.0
    // becomes "17.0".
    return patch != 0 ? NString::Format("%d.%d.%d", major, minor, patch) : NString::Format("%d.%d", major, minor);
}

int CVodirSystemMonitor::GetGameVersion() const
{
    // The stored AppVersion is compared with this number, so any change in short version or suffix
    // ends the match.
    return int(CVersionInfo(ShortVersionAndSuffix()).GetAsNumber(false));
}

void CVodirSystemMonitor::DetectOOMCrash()
{
    bool crashed = false;
    GetAppCrashed(crashed);
    // The last run counts as killed only when all of these hold: no debugger is attached, the
    // stored app and OS versions equal this run's, no crash file exists, and no intentional quit
    // was recorded. A run after an update or an OS upgrade is therefore not counted.
    const bool killed = !IsDebuggerActive() &&
                        GetBrixRegistryInt32(kConfigKey, kAppVersion, HKEY_CURRENT_USER) == GetGameVersion() &&
                        GetBrixRegistryString(kConfigKey, kOSVersion, HKEY_CURRENT_USER) == GetOSVersionText() &&
                        !crashed && !GetFlag(kQuitIntentional);
    if (killed)
    {
        const bool backgrounded = GetFlag(kBackgrounded);
        SendOOMAnalyticsEvent(backgrounded);
        NString contact;
        NString description;
        // Background kills reach only the analytics event; the dialog and the report are for
        // foreground ones.
        if (!backgrounded && AskToReport(contact, description))
        {
            NString build;
            if (CVodirInfo* info = CVodirInfo::Get())
                build = info->GenerateInfoString();
            const NString report =
                build + "\nCrash type: Foreground OOM\nShort version: " + ShortVersionAndSuffix() + "\n" +
                GetSystemReport() + "\nApplication was killed in foreground due to excessive memory usage";
            SendCrashReport(report, contact, description);
        }
    }
    // The monitor becomes active only after the last run's flags have been read, so the handlers
    // cannot overwrite them first. Reset then stores this run's versions and clears both flags.
    mActive = true;
    Reset();
}

bool CVodirSystemMonitor::AskToReport(NString& contact, NString& description) const
{
    CVodirCrashDialog dialog(NFile(), NString(), GetEmailAttachments());
    // A true result from Show means no report is sent.
    if (dialog.Show(mAllowSendCrashReports))
        return false;
    contact = dialog.GetContactText();
    description = dialog.GetCommentText();
    return true;
}

void CVodirSystemMonitor::Reset()
{
    SetBrixRegistryString(kConfigKey, kOSVersion, GetOSVersionText(), HKEY_CURRENT_USER);
    SetBrixRegistryInt32(kConfigKey, kAppVersion, GetGameVersion(), HKEY_CURRENT_USER);
    // The versions are stored every time, but the flags are cleared only while active.
    if (mActive)
        SetFlag(kBackgrounded, false);
    Flush();
    if (mActive)
        SetFlag(kQuitIntentional, false);
    Flush();
}

void CVodirSystemMonitor::SendOOMAnalyticsEvent(bool backgrounded) const
{
    CVodirAnalyticsEvent event("Vodir.GameLib.SystemMonitor.KilledOOM");
    event.SetValue("WasBackgrounded", backgrounded ? 1 : 0);
    event.Submit();
}

NString CVodirSystemMonitor::GetSystemReport() const
{
    NString gpus;
    size_t number = 1;
    const CVodirGPU* current = CVodirGPU::GetCurrentGPU();
    for (const CVodirGPU* gpu : CVodirGPU::GetGPUList())
    {
        gpus += NString::Format("GPU %zu%s:\n  Model: %s\n  Device: %s\n  VRAM: %uMB\n  GL Version: %s\n", number++,
                                gpu == current ? " (current)" : "", gpu->modelName.GetUTF8(),
                                gpu->deviceName.GetUTF8(), unsigned(gpu->vramMegabytes), gpu->glVersion.GetUTF8());
    }
    return NString::Format("Hardware Model: %s\nProcessor: %s, %s (%u physical cores)\nRAM: %uMB\n",
                           CSystemUtilities::GetModelName().GetUTF8(), NSystemUtilities::GetCPUVendorID().GetUTF8(),
                           NSystemUtilities::GetCPUName().GetUTF8(), unsigned(NSystemUtilities::GetCPUCount(true)),
                           unsigned(NSystemUtilities::GetSystemRAM() >> 20)) +
           gpus;
}

int CVodirSystemMonitor::GetAppCrashed(bool& crashed) const
{
    // A previous crash is judged by whether the reporter holds a last crash file. The return value
    // is always 0.
    crashed = CCrashReporter::GetCrashReporter()->GetLastCrashFile().IsValid();
    return 0;
}

int CVodirSystemMonitor::SendCrashReport(const NString& report, const NString& contact,
                                         const NString& description) const
{
    if (CCrashReporter* reporter = CCrashReporter::GetCrashReporter())
        reporter->SubmitCrashReport(report, description, CVodirSystemUtilities::GetUserID(KUserID(0)), contact,
                                    mInstallID);
    return 0;
}

std::vector<NFile> CVodirSystemMonitor::GetEmailAttachments() const
{
    if (CCrashReporter* reporter = CCrashReporter::GetCrashReporter())
        return reporter->LoadAttachmentFiles();
    return {};
}

bool CVodirSystemMonitor::IsDebuggerActive() const
{
    return CVodirDebugger::IsActive();
}

NStatus CVodirSystemMonitor::DoEventAppDidActivate(CVodirEvent&)
{
    // Flushed at once so the value holds even if the process ends before the next write.
    if (mActive)
        SetFlag(kBackgrounded, false);
    Flush();
    return kNErrNotHandled;
}

NStatus CVodirSystemMonitor::DoEventAppDidDeactivate(CVodirEvent&)
{
    // A kill that follows while this flag is true goes to analytics as backgrounded and skips the
    // dialog.
    if (mActive)
        SetFlag(kBackgrounded, true);
    Flush();
    return kNErrNotHandled;
}

NStatus CVodirSystemMonitor::DoEventAppLowMemory(CVodirEvent&)
{
    CVodirAnalyticsEvent event("Vodir.GameLib.SystemMonitor.LowMemory");
    event.SetValue("ResidentMemory", GetResidentMemory());
    event.SetValue("VirtualMemory", NSystemUtilities::GetProcessVMSize());
    event.Submit();
    return kNErrNotHandled;
}

NStatus CVodirSystemMonitor::DoEventAppShouldQuit(CVodirEvent&)
{
    // Not flushed here, unlike OnTerminate, which sets the same flag and flushes.
    if (mActive)
        SetFlag(kQuitIntentional, true);
    return kNErrNotHandled;
}

void CVodirSystemMonitor::OnTerminate()
{
    // Runs from the terminator installed in Get. Marking the quit as intentional keeps the next
    // DetectOOMCrash from reporting this exit.
    if (mActive)
        SetFlag(kQuitIntentional, true);
    Flush();
}
