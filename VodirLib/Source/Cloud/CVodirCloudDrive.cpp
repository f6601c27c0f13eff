/*
 * One process-wide drive keeps the registered local paths merged with items of the same names in
 * the cloud container. mSynchronising admits one synchronisation at a time. Each one checks for a
 * connection and an identity token and starts the container's download. It then waits until a
 * metadata query reports every document current, and for each location either replaces the local
 * copy or merges both ways through the coordinated resolver. Every dialog first waits until the
 * game is running, and the offline choice can start a further synchronisation.
 */
#include "Cloud/CVodirCloudDrive.h"

#include "Files/CFileUtilities.h"
#include "Network/CInternetUtilities.h"
#include "Strings/CVodirStrings.h"

#include "CDFileManager.h"
#include "CDMetadataQuery.h"
#include "NRunLoop.h"
#include "NThread.h"

#include <mutex>
#include <thread>

namespace
{
std::mutex gConnectionGuard;
std::function<int32_t()> gConnectionType;

int32_t ConnectionType()
{
    // The source is copied under the lock and called outside it, so a slow source does not hold
    // the lock and a replacement cannot race the call.
    std::function<int32_t()> source;
    {
        std::lock_guard hold(gConnectionGuard);
        source = gConnectionType;
    }
    return source ? source() : CInternetUtilities::GetConnectionType();
}

NString Localised(const char* key)
{
    return CVodirStrings::Get().GetString(key);
}

void EnsureParent(const NFile& item)
{
    NFile parent = item.GetParent();
    // Missing parent folders are created so that a copy into a location new on one side has
    // somewhere to land.
    if (parent.IsValid() && !parent.Exists())
        CFileUtilities::CreateFullPath(parent);
}
} // namespace

CVodirCloudDrive* CVodirCloudDrive::Get()
{
    static CVodirCloudDrive sDrive;
    return &sDrive;
}

void CVodirCloudDrive::SetConnectionTypeSource(const std::function<int32_t()>& source)
{
    std::lock_guard hold(gConnectionGuard);
    gConnectionType = source;
}

void CVodirCloudDrive::ResetForTesting()
{
    mContainerIdentifier.Clear();
    mSyncLocations.clear();
    mResolver = CCoordinatedFileCollisionResolver();
    mAlertOnDelete = true;
    mOfferOfflineChoice = mCountLocalFiles = mOfflineChoiceMade = mCopyCloudOverLocal = mInGame = false;
    mSynchronising = false;
}

void CVodirCloudDrive::AddSyncLocation(const NFile& local, const NString& cloudName)
{
    mSyncLocations.emplace_back(cloudName, local.GetPath());
}

void CVodirCloudDrive::AsyncSynchronise(double timeout)
{
    bool expected = false;
    // Claims the flag, false to true; the thread's Synchronise clears it, and a call that finds it
    // taken returns without queueing anything.
    if (!mSynchronising.compare_exchange_strong(expected, true))
        return;
    std::thread([this, timeout] { Synchronise(timeout, false); }).detach();
}

void CVodirCloudDrive::SynchroniseNow(double timeout)
{
    bool expected = false;
    if (mSynchronising.compare_exchange_strong(expected, true))
    {
        Synchronise(timeout, true);
        return;
    }
    // While another synchronisation runs, this thread keeps its run loop turning in 1 ms steps so
    // work handed to it can still run, and returns once the flag clears, without synchronising
    // itself.
    while (mSynchronising)
    {
        NRunLoop::GetCurrent()->Run(0);
        NThread::Sleep(0.001);
    }
}

void CVodirCloudDrive::Synchronise(double timeout, bool retry)
{
    const int32_t connection = ConnectionType();
    const NString token = CDFileManager::GetUbiquityIdentityToken();
    // All three are needed: a connection, a non-empty identity token and a started download;
    // otherwise the offline branch below runs.
    if (connection != CInternetUtilities::kConnectionNone && token.IsNotEmpty() && RequestUpdate())
    {
        if (WaitForUpdate(timeout))
        {
            mResolver.SetOnDeleteAlert(MakeOnDeleteAlert());
            mResolver.ShowAlertOnDeleteFiles(mAlertOnDelete);
            for (const auto& [cloudName, localPath] : mSyncLocations)
            {
                NFile cloud(MakeCloudPath(cloudName));
                NFile local(localPath);
                if (!cloud.Exists() && !local.Exists())
                    continue;
                EnsureParent(cloud);
                EnsureParent(local);
                // Replacing the local item with a cloud item that is not there would only lose data.
                if (mCopyCloudOverLocal && cloud.Exists())
                {
                    NStatus status = kNoErr;
                    if (local.Exists())
                        status = local.Delete();
                    if (status == kNoErr)
                        status = cloud.CopyTo(local);
                    // The flag is cleared only when the local item was deleted or absent and the
                    // copy succeeded; any failure leaves it set for the next synchronisation.
                    if (status == kNoErr)
                        mCopyCloudOverLocal = false;
                }
                else
                    CFileUtilities::RecursiveSynchroniseWith(cloud, local, &mResolver);
            }
            if (mCountLocalFiles)
            {
                unsigned total = 0;
                for (const auto& location : mSyncLocations)
                    total += GetLocalFileCount(location.second);
                // No locations, or locations with no files at all, bring up the no-profiles
                // dialog; the count is taken once and then switched off.
                if (mSyncLocations.empty() || total == 0)
                    DoOfflineOverwriteNoFilesFoundAlert();
                mCountLocalFiles = false;
            }
        }
        else if (retry && RunTimeoutAlertCheckRetry())
            Synchronise(timeout, true);
        mSynchronising = false;
        return;
    }
    // The offline choice is offered only when a cloud-over-local copy is pending, offering is
    // enabled and no choice has been made yet.
    if (mCopyCloudOverLocal && mOfferOfflineChoice && !mOfflineChoiceMade)
        DoOfflineOverwriteAlert();
    mSynchronising = false;
}

bool CVodirCloudDrive::RequestUpdate()
{
    const NString path = GetCloudDirectoryPath();
    return path.IsNotEmpty() && CDFileManager::StartDownloading(path);
}

bool CVodirCloudDrive::WaitForUpdate(double timeout)
{
    // A zero timeout skips the wait, e.g. for the synchronisation that DoOfflineOverwriteAlert
    // starts.
    if (timeout == 0.0)
        return true;
    // Declared first: a notification still running while the query goes may store into it.
    std::atomic<bool> current{false};
    CDMetadataQuery query("*");
    NRunLoop* waiting = NRunLoop::GetCurrent();
    query.SetObserver(
        [&current, waiting](CDMetadataQuery& q, CDMetadataQuery::Notification)
        {
            q.DisableUpdates();
            bool ok = true;
            for (const NString& path : q.GetResults())
            {
                NString status;
                // An item counts as current when its status is empty or kStatusCurrent; a failed
                // lookup or any other status makes the verdict false, while an empty result list
                // gives true.
                if (!CDFileManager::GetDownloadingStatus(path, status) ||
                    (status.IsNotEmpty() && status != CDFileManager::kStatusCurrent))
                {
                    ok = false;
                    break;
                }
            }
            q.EnableUpdates();
            current = ok;
            // Stopping the waiting loop makes Run return early; otherwise Run returns at the
            // timeout with the last notification's verdict, or false if none came.
            if (ok)
                waiting->Stop();
        });
    // Start and Stop are handed to the main thread, and the observer is cleared only after Stop.
    NRunLoop::AddToMainSync([&query] { query.Start(); });
    waiting->Run(timeout);
    NRunLoop::AddToMainSync([&query] { query.Stop(); });
    query.SetObserver(nullptr);
    return current;
}

bool CVodirCloudDrive::IsInCloud(const NFile& file)
{
    return CDFileManager::IsUbiquitousItem(file.GetPath());
}

NString CVodirCloudDrive::GetCloudDirectoryPath() const
{
    return CDFileManager::GetContainerPath(mContainerIdentifier);
}

NString CVodirCloudDrive::MakeCloudPath(const NString& cloudName) const
{
    return GetCloudDirectoryPath() + NString("/") + cloudName;
}

unsigned CVodirCloudDrive::GetLocalFileCount(const NString& path)
{
    const NFile item(path);
    if (!item.IsValid() || !item.Exists())
        return 0;
    // Counts files only: a plain file is 1 and a folder is the sum of its children, so a folder
    // holding a.sav and sub/b.sav gives 2 and an empty one gives 0.
    if (!item.IsDirectory())
        return 1;
    unsigned count = 0;
    for (const NFile& child : item.GetChildren())
        count += GetLocalFileCount(child.GetPath());
    return count;
}

void CVodirCloudDrive::WaitUntilInGame()
{
    // Returns at once when mInGame is already set; otherwise only SetInGame(true) from another
    // thread, or work this loop runs, ends the wait.
    while (!mInGame)
        NRunLoop::GetCurrent()->Run(0.25);
}

CVodirAlert CVodirCloudDrive::MakeOnDeleteAlert()
{
    CVodirAlert alert;
    alert.SetHumanReadableID("iCloudFileDeletion");
    alert.SetAlertMessage(Localised("GenericUI.iCloudFileDeletion_Title"));
    alert.SetExplanation(Localised("GenericUI.iCloudFileDeletion_Body"));
    // Keep answers 0 and Sync answers 1, the values the resolver's OnFileDeleted tests.
    alert.AddButton(Localised("GenericUI.iCloudFileDeletion_KeepButton"), 0, kAlertButtonAlternate, true);
    alert.AddButton(Localised("GenericUI.iCloudFileDeletion_SyncButton"), 1, kAlertButtonOther, true);
    return alert;
}

bool CVodirCloudDrive::RunTimeoutAlertCheckRetry()
{
    CVodirAlert alert;
    alert.SetHumanReadableID("CloudKitCannotSync");
    alert.SetAlertMessage(Localised("GenericUI.CloudKitCannotSyncMessageTitle"));
    alert.SetExplanation(Localised("GenericUI.CloudKitTimeoutMessageBody") + NString("\n\n") +
                         Localised("GenericUI.CloudKitRetryContinueMessageBody"));
    alert.AddButton(Localised("GenericUI.CloudKitContinueButton"), 6, kAlertButtonAlternate, true);
    alert.AddButton(Localised("GenericUI.CloudKitRetryButton"), 5, kAlertButtonOther, true);
    WaitUntilInGame();
    // Only Retry (5) means retry; Continue (6) or any other result does not.
    return alert.DoDialog(-1) == 5;
}

void CVodirCloudDrive::DoOfflineOverwriteAlert()
{
    CVodirAlert alert;
    alert.SetHumanReadableID("CreateOrSyncSaveProfile");
    alert.SetAlertMessage(Localised("GenericUI.CreateOrSyncSaveProfile_Title"));
    alert.SetExplanation(Localised("GenericUI.CreateOrSyncSaveProfile_Body"));
    alert.AddButton(Localised("GenericUI.iCloudFileDeletion_SyncButton"), 0, kAlertButtonDefault, true);
    alert.AddButton(Localised("GenericUI.Continue"), 1, kAlertButtonOther, true);
    WaitUntilInGame();
    const int result = alert.DoDialog(-1);
    // Continue records the choice so the offline dialog is not offered again; Sync asks for a
    // local file count and runs a synchronisation with no wait and no retry; any other result
    // changes nothing.
    if (result == 1)
        mOfflineChoiceMade = true;
    else if (result == 0)
    {
        mCountLocalFiles = true;
        Synchronise(0, false);
    }
}

void CVodirCloudDrive::DoOfflineOverwriteNoFilesFoundAlert()
{
    CVodirAlert alert;
    alert.SetHumanReadableID("NoSaveProfilesFound");
    alert.SetAlertMessage(Localised("GenericUI.NoSaveProfilesFound_Title"));
    alert.SetExplanation(Localised("GenericUI.NoSaveProfilesFound_Body"));
    alert.AddButton(Localised("GenericUI.Continue"), 0, kAlertButtonDefault, true);
    WaitUntilInGame();
    alert.DoDialog(-1);
}
