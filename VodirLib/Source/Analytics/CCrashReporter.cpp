/*
 * Handles, at start-up, a crash report left by an earlier run, and provides the machine details
 * and attachment lists sent with it. Init saves the report as a .crash file in the crash folder
 * and records an analytics event. It may then ask the player through CVodirCrashDialog and submit
 * through VodirCrashReporterWrapper, and it finally purges the report and the saved attachment
 * list and enables the wrapper's reporter. Attachment paths come from two sources, the list
 * written by SaveAttachmentFilePaths and the files added with AddEmailAttachmentToReport, merged
 * in LoadAttachmentFilePaths. mLock guards the folder, address, last crash file and e-mail
 * attachments; the GPU provider has its own lock.
 */
#include "Analytics/CCrashReporter.h"

#include "Alerts/CVodirCrashDialog.h"
#include "Analytics/CVodirAnalytics.h"
#include "Analytics/CVodirAnalyticsEvent.h"
#include "Analytics/VodirCrashReporterWrapper.h"
#include "Files/CFileUtilities.h"
#include "System/CSystemUtilities.h"
#include "System/CVodirSystemUtilities.h"

#include "NFileUtilities.h"
#include "NSystemUtilities.h"

#include <algorithm>

namespace
{
constexpr const char* kAttachmentListName = "crashReportAttachments.txt";
constexpr const char* kHomeMarker = "$IOS_HOME_DIR";

std::mutex gGPULock;
CCrashReporter::GPUListProvider gGPUProvider; // guarded by gGPULock

NString GetHomePath()
{
    return NFileUtilities::GetDirectory(kNLocationAppHome, kNDomainUser, false).GetPath();
}
} // namespace

CCrashReporter* CCrashReporter::GetCrashReporter()
{
    // One instance per process, built on the first call; a function-local static is initialised
    // once even with concurrent callers.
    static CCrashReporter sReporter;
    return &sReporter;
}

void CCrashReporter::SetGPUListProvider(GPUListProvider provider)
{
    std::lock_guard hold(gGPULock);
    gGPUProvider = std::move(provider);
}

NString CCrashReporter::CreateMachineDescription()
{
    std::vector<GPU> gpus;
    {
        std::lock_guard hold(gGPULock);
        // The provider runs while gGPULock is held, so it must not call SetGPUListProvider, which
        // would wait on the same lock forever.
        if (gGPUProvider)
            gpus = gGPUProvider();
    }
    NString gpuText;
    for (const GPU& gpu : gpus)
    {
        if (gpu.current)
            gpuText += "  Current GPU\n";
        // Each GPU gets four lines and a blank one, preceded by "Current GPU" for the active one;
        // with no provider the GPUs section is empty.
        gpuText += NString::Format("  Model: %@\n  Device: %@\n  VRAM: %uMB\n  GL Version: %@\n\n", gpu.model,
                                   gpu.device, gpu.videoMemoryMB, gpu.apiVersion);
    }
    // Example: a CPU count of 8 gives "Apple x 8"; RAM below is printed as the raw number
    // GetSystemRAM returns.
    const NString processor = NString("Apple") + " x " + NString::Format("%u", NSystemUtilities::GetCPUCount(true));
    return NString::Format("Model: %@\nProcessor: %@\nRAM: %llu\n\nGPUs:\n%@", CSystemUtilities::GetModelName(),
                           processor, (unsigned long long)NSystemUtilities::GetSystemRAM(), gpuText);
}

NFile CCrashReporter::GetLastCrashFile() const
{
    std::lock_guard hold(mLock);
    return mLastCrashFile;
}

void CCrashReporter::Init(const NFile& crashFolder, const NString& baseAddress, uint32_t flags, const NString& header,
                          const NString& installId)
{
    {
        std::lock_guard hold(mLock);
        mCrashFolder = crashFolder;
        mBaseAddress = baseAddress;
    }
    VodirCrashReporterWrapper::SetIsInVodirPlugin((flags & kInitPlugIn) != 0);

    // Everything below runs only when the wrapper has a report from an earlier run; an empty
    // report still reaches the purge at the end.
    if (VodirCrashReporterWrapper::HasCrashReport())
    {
        const NString report = VodirCrashReporterWrapper::CopyCrashReport();
        if (report.IsNotEmpty())
        {
            CVodirAnalyticsEvent event("Vodir.VodirLib.GameCrashed");
            const VodirCrashReporterWrapper::CrashReportFields fields =
                VodirCrashReporterWrapper::ScanCrashReport(report);
            event.SetValue("CrashID", fields.foundIncident ? fields.incidentId : NString("ID Not Found"));

            NFile(crashFolder).CreateDirectory();
            // The name is the executable's plus ".crash"; when that file exists, a unique name in
            // the same folder is used, so earlier logs are kept.
            const NString name = CFileUtilities::FindExecutable(NFile()).GetName() + ".crash";
            NFile crashFile = crashFolder.GetChild(name);
            if (crashFile.Exists())
                crashFile = NFileUtilities::GetUniqueFile(crashFolder, name);
            // The caller's header is prefixed to both the saved file and the submitted text.
            CFileUtilities::WriteText(crashFile, header + report, NStringEncoding::UTF8);
            {
                std::lock_guard hold(mLock);
                mLastCrashFile = crashFile;
            }

            // Nothing is sent or asked without a base address, even when the flags call for it,
            // and SubmittedCrash is then left unset on the event.
            if ((flags & (kInitSendWithoutAsking | kInitShowDialog | kInitDialogMandatory)) != 0 &&
                baseAddress.IsNotEmpty())
            {
                const NString machine = CreateMachineDescription();
                bool send = true;
                NString comment;
                NString contact;
                if ((flags & (kInitShowDialog | kInitDialogMandatory)) != 0)
                {
                    std::vector<NFile> attachments;
                    {
                        std::lock_guard hold(mLock);
                        attachments = mEmailAttachments;
                    }
                    CVodirCrashDialog dialog(crashFile, machine, attachments);
                    const bool mandatory = (flags & kInitDialogMandatory) != 0;
                    const bool declined = dialog.Show(mandatory);
                    comment = dialog.GetCommentText();
                    contact = dialog.GetContactText();
                    // A mandatory dialog always sends, and otherwise only declining stops it; with
                    // kInitSendWithoutAsking alone, no dialog is shown and send stays true.
                    send = mandatory || !declined;
                }
                if (send)
                {
                    // The dialog's comment replaces the machine description when it has text.
                    const NString description = comment.IsNotEmpty() ? comment : machine;
                    SubmitCrashReport(header + report, description, CVodirSystemUtilities::GetUserID(kKUserIDFullName),
                                      contact, installId);
                }
                event.SetValue("SubmittedCrash", send ? 1 : 0);
            }
            CVodirAnalytics::Get()->AddCrashEvent(event);
        }
        VodirCrashReporterWrapper::PurgeCrashReport();
        PurgeAttachmentFilePaths();
    }
    // Runs on every call, whether or not a report was found.
    VodirCrashReporterWrapper::EnableCrashReporter();
}

bool CCrashReporter::SubmitCrashReport(const NString& report, const NString& description, const NString& userId,
                                       const NString& contact, const NString& installId)
{
    NString address;
    {
        std::lock_guard hold(mLock);
        address = mBaseAddress;
    }
    // No address means nothing to send, and that counts as success.
    if (address.IsEmpty())
        return true;
    // The address is copied under the lock and the send runs without it, so other locked members
    // stay usable during the send.
    return VodirCrashReporterWrapper::SendCrashReport(address, report, userId, contact, installId, description,
                                                      LoadAttachmentFilePaths());
}

void CCrashReporter::AddEmailAttachmentToReport(const NFile& file)
{
    std::lock_guard hold(mLock);
    mEmailAttachments.push_back(file);
}

NFile CCrashReporter::GetAttachmentListFile() const
{
    std::lock_guard hold(mLock);
    // Invalid until Init has given a valid crash folder; callers then skip saving, loading and
    // purging the list.
    return mCrashFolder.IsValid() ? mCrashFolder.GetChild(kAttachmentListName) : NFile();
}

void CCrashReporter::SaveAttachmentFilePaths(const std::vector<NString>& paths)
{
    const NFile list = GetAttachmentListFile();
    if (!list.IsValid())
        return;
    const std::string home = GetHomePath().GetStdString();
    std::string text;
    for (const NString& path : paths)
    {
        std::string line = path.GetStdString();
        // Only the first occurrence of the home path is replaced by the marker. Example: home
        // "/h/app" and path "/h/app/Logs/a.txt" give "$IOS_HOME_DIR/Logs/a.txt".
        const size_t at = home.empty() ? std::string::npos : line.find(home);
        if (at != std::string::npos)
            line.replace(at, home.size(), kHomeMarker);
        text += line + "\n";
    }
    NFile(list.GetParent()).CreateDirectory();
    // Each call replaces the whole list with the given paths.
    NFile(list).SetData(NData(text.size(), text.data()));
}

std::vector<NString> CCrashReporter::LoadAttachmentFilePaths()
{
    std::vector<NString> paths;
    const NFile list = GetAttachmentListFile();
    if (list.IsFile())
    {
        const NString home = GetHomePath();
        NStatus status = kNoErr;
        const NData bytes = list.GetData(&status);
        if (status == kNoErr)
        {
            for (NString line : NString(bytes, NStringEncoding::UTF8).Split("\n"))
            {
                if (line.IsEmpty())
                    continue;
                // The marker is turned back into this run's home path, which may differ from the
                // one it replaced.
                line.Replace(kHomeMarker, home);
                paths.push_back(line);
            }
        }
    }
    std::vector<NFile> attachments;
    {
        std::lock_guard hold(mLock);
        attachments = mEmailAttachments;
    }
    // E-mail attachments come after the listed paths and are added only when their path is not
    // already there; duplicates inside the list file are kept.
    for (const NFile& file : attachments)
    {
        const NString path = file.GetPath();
        if (std::find(paths.begin(), paths.end(), path) == paths.end())
            paths.push_back(path);
    }
    return paths;
}

std::vector<NFile> CCrashReporter::LoadAttachmentFiles()
{
    std::vector<NFile> files;
    for (const NString& path : LoadAttachmentFilePaths())
        files.emplace_back(path);
    return files;
}

void CCrashReporter::PurgeAttachmentFilePaths()
{
    NFile list = GetAttachmentListFile();
    // Loading the list after this still returns the e-mail attachments, which are held in memory.
    if (list.IsValid() && list.Exists())
        list.Delete();
}
