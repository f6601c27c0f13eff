// The cloud-save synchronisation of the storage service.

#include "Core/CVodirNetCore.h"
#include "RemoteStorage/CRemoteStorageDeleteResponder.h"
#include "RemoteStorage/CRemoteStorageTransactionResponder.h"
#include "RemoteStorage/CVodirNetCloudSyncLog.h"
#include "RemoteStorage/CVodirNetRemoteStorage.h"
#include "User/CVodirNetUser.h"

#include "NSemaphore.h"

#include <algorithm>
#include <atomic>
#include <map>
#include <memory>
#include <mutex>
#include <set>

namespace
{
// Binds a handler to a started request's callback and blocks until it has run; gives the record. Once the
// service shuts down (its thread no longer delivers) the wait ends with kKNetErr_Aborted.
template <typename T> T SynchronousGetResponse(CVodirNetCallback<T>* callback, const std::atomic<bool>& stopping)
{
    // Held through a shared_ptr that the handler captures by value, so a handler that still runs
    // after this function has returned on an abort writes into live state rather than freed
    // memory.
    struct Waiting
    {
        NSemaphore done;
        // Guards `record` between the thread that delivers the answer and the waiting caller,
        // which reads it only after the semaphore is signalled.
        std::mutex lock;
        T record;
    };
    auto waiting = std::make_shared<Waiting>();
    CVodirNetCallbackRef<T> ref;
    ref.SetCallback(callback);
    ref.Bind([waiting](const T& record) {
        {
            std::lock_guard hold(waiting->lock);
            waiting->record = record;
        }
        waiting->done.Signal();
    });
    // Waits in short slices instead of without limit, so a shutdown is noticed between them; an
    // answer that arrives after the abort is dropped.
    while (!waiting->done.Wait(0.05))
    {
        if (stopping.load())
        {
            // Only mError is set here; every caller checks mError before using any other field of
            // the record.
            T aborted;
            aborted.mError = kKNetErr_Aborted;
            return aborted;
        }
    }
    std::lock_guard hold(waiting->lock);
    return waiting->record;
}

// The stored stamp is the manifest timestamp of the last successful sync, which PerformCloudSync
// compares with both sides to tell which one changed. With no valid cache file, nothing is
// written, and the next differing sync is treated as a conflict unless the stamp equals one side.
void SetLastSyncTimestamp(uint64_t timestamp)
{
    CloudSyncLog("Updating local savestamp to %llu", static_cast<unsigned long long>(timestamp));
    const NFile file = CVodirNetRemoteStorage::GetCacheFile("savestamp");
    if (!file.IsValid())
        return;
    // Written beside it and renamed over it: a failed write keeps the previous stamp whole.
    NFile temporary = CVodirNetRemoteStorage::GetCacheFile("savestamp.tmp");
    // When either the write or the rename fails, the temporary is removed and any earlier
    // savestamp file stays unchanged.
    if (temporary.SetData(CloudSyncSavestamp::Write(timestamp)) != kNoErr || temporary.RenameTo(file) != kNoErr)
        temporary.Delete();
}
} // namespace

// The exchange lets only one sync run at a time: a second caller gets kKNetErr_Busy at once
// instead of blocking on mCloudSaveLock. Since PreShutdown sets the flag for good, every call
// after it returns kKNetErr_Busy.
VodirNetErr CVodirNetRemoteStorage::SyncWithCloud(const VodirNetCloudSaveConflictCallback& callback)
{
    if (mSyncInProgress.exchange(true))
        return kKNetErr_Busy;
    VodirNetErr result = kKNetErr_None;
    {
        std::lock_guard hold(mCloudSaveLock);
        // Sizes and checksums are refreshed and the manifest is written before the cloud is
        // contacted, so the comparison uses the saves as they are on disk now.
        mManifest.UpdateFileInfoFromDisk();
        const NFile file = GetCacheFile("save_manifest");
        if (file.IsValid())
            file.GetParent().CreateDirectory();
        // Only kFlushFailed stops the sync; any other flush result goes on to the comparison.
        if (mManifest.FlushChanges(file) == CVodirNetCloudSaveManifest::kFlushFailed)
        {
            CloudSyncLog("Manifest \"%s\" could not be written", file.GetPathUTF8().c_str());
            result = kKNetErr_LocalFileError;
            // Logged here because PerformCloudSync, which logs the completion in the other case,
            // is skipped.
            CloudSyncLog("Cloud save sync completed with result: %s", VodirNetStrErr(result));
        }
        else
            result = PerformCloudSync(callback);
    }
    // Cleared only after the cloud-save lock is released, whatever the result.
    mSyncInProgress.store(false);
    return result;
}

// Picks one direction from the two manifest timestamps and the last savestamp. With stamp 100:
// local 150 and cloud 100 uploads; local 100 and cloud 150 downloads; local 150 and cloud 120
// means both changed and the callback decides.
VodirNetErr CVodirNetRemoteStorage::PerformCloudSync(const VodirNetCloudSaveConflictCallback& callback)
{
    CloudSyncLog("Beginning cloud save sync...");
    // Reset so that no id from an earlier sync reaches UpdateRemoteSaves or UpdateLocalSaves when
    // this sync's lookup finds none.
    mCloudManifestId = 0;
    VodirNetErr result = kKNetErr_None;
    CVodirNetCloudSaveManifest cloud;
    bool found = false;
    // False covers a failed query, more than one cloud manifest, a failed download and an
    // unreadable manifest.
    if (!DownloadManifest(cloud, found))
        result = kKNetErr_Unknown;
    else if (!found)
    {
        // With no cloud manifest, local saves are uploaded only if a local manifest file exists;
        // otherwise there is nothing to do.
        const NFile& local = mManifest.GetLoadedManifestFile();
        if (local.IsValid() && local.Exists())
        {
            CloudSyncLog("Cloud manifest doesn't exist. Using local and updating cloud");
            result = UpdateRemoteSaves();
        }
        else
        {
            CloudSyncLog("No local or cloud manifest found");
            result = kKNetErr_None;
        }
    }
    else if (mManifest == cloud)
    {
        CloudSyncLog("Local manifest matches the cloud one. No sync required");
        result = kKNetErr_None;
    }
    else
    {
        const uint64_t local = mManifest.GetTimestamp();
        const uint64_t remote = cloud.GetTimestamp();
        CloudSyncLog("Local and cloud manifests differ. Attempting automatic resolve...");
        bool valid = false;
        const NFile stampFile = GetCacheFile("savestamp");
        const uint64_t stamp =
            stampFile.IsValid() && stampFile.IsFile() ? CloudSyncSavestamp::Read(stampFile.GetData(), &valid) : 0;
        if (valid)
            CloudSyncLog("Most recent savestamp is %llu", static_cast<unsigned long long>(stamp));

        // The stamp must equal the unchanged side exactly, and the other side must be newer. Any
        // other combination, including a missing stamp read as 0, falls through to the conflict
        // branch.
        if (remote == stamp && local > remote)
        {
            CloudSyncLog("Cloud hasn't been modified since last sync. Updating cloud");
            result = UpdateRemoteSaves();
        }
        else if (local == stamp && remote > local)
        {
            CloudSyncLog("Local hasn't been modified since last sync. Updating local");
            result = UpdateLocalSaves();
        }
        else
        {
            CloudSyncLog("Conflict detected: Both local and cloud manifests have been modified since last sync");
            // An empty callback, or any answer other than UseLocal or UseCloud, ends the sync with
            // kKNetErr_Aborted and nothing changed.
            if (callback)
            {
                const EVodirNetConflictResolution answer = callback(VodirNetCloudSaveConflictInfo{local, remote});
                CloudSyncLog("Conflict callback returned: %i", int(answer));
                if (answer == kKNetConflict_UseLocal)
                    result = UpdateRemoteSaves();
                else if (answer == kKNetConflict_UseCloud)
                    result = UpdateLocalSaves();
                else
                    result = kKNetErr_Aborted;
            }
            else
            {
                CloudSyncLog("No callback provided, cancelling sync");
                result = kKNetErr_Aborted;
            }
        }
    }
    CloudSyncLog("Cloud save sync completed with result: %s", VodirNetStrErr(result));
    return result;
}

// Blocks until the server lists this user's private items of `category`, up to `limit`, oldest
// first. On success the responder stays in mQueries; it is removed only when the request could not
// start. The result is true only for an answer without error.
bool CVodirNetRemoteStorage::QueryOwnItems(int32_t category, uint64_t limit, QueryRemoteItemsInternal_t& answer)
{
    const CVodirNetCore* core = CVodirNetService::Get<CVodirNetCore>();
    const CVodirNetUser* user = CVodirNetService::Get<CVodirNetUser>();
    if (core == nullptr || user == nullptr)
        return false;
    // The responder is keyed by an empty string, so removal goes by its request dictionary
    // instead.
    const auto position = mQueries.PushBack(NString());
    CRemoteStorageQueryResponder* request = *position;
    CVodirNetCallback<QueryRemoteItemsInternal_t>* callback =
        request->QueryItemsByUser(this, core->GetGameCode(), user->GetID(), kVodirNetRemoteItemAccessPrivate, category,
                                  limit, 0, kVodirNetRemoteItemSortByCreatedDate, kVodirNetRemoteItemSortAscending);
    if (callback == nullptr)
    {
        const NDictionary dictionary = request->GetRequest();
        mQueries.Remove(dictionary);
        return false;
    }
    answer = SynchronousGetResponse(callback, mShuttingDown);
    return answer.mError == kKNetErr_None;
}

// True means only that the request ran and an answer came back. Callers check mError and
// mItemCount themselves, then look up each downloaded file's local path through GetItemState.
bool CVodirNetRemoteStorage::DownloadWithData(const std::vector<uint64_t>& ids, DownloadRemoteItemInternal_t& answer)
{
    const CVodirNetUser* user = CVodirNetService::Get<CVodirNetUser>();
    if (user == nullptr)
        return false;
    const auto position = mDownloads.PushBack(NString());
    CRemoteStorageDownloadResponder* request = *position;
    CVodirNetCallback<DownloadRemoteItemInternal_t>* callback = request->DownloadItems(this, ids, false, user->GetID());
    if (callback == nullptr)
    {
        const NDictionary dictionary = request->GetRequest();
        mDownloads.Remove(dictionary);
        return false;
    }
    answer = SynchronousGetResponse(callback, mShuttingDown);
    return true;
}

// Asks for two so that a second manifest shows up; more than one is a failure rather than a guess.
// None gives mCloudManifestId 0 and success.
bool CVodirNetRemoteStorage::DownloadRemoteManifestID()
{
    QueryRemoteItemsInternal_t answer;
    if (!QueryOwnItems(kVodirNetRemoteStorageCategorySaveManifest, 2, answer) || answer.mTotalItems > 1)
        return false;
    mCloudManifestId = answer.mFileIds.size() == 1 ? answer.mFileIds.front() : 0;
    return true;
}

bool CVodirNetRemoteStorage::DownloadRemoteSaveGameIDs(std::vector<uint64_t>& ids)
{
    QueryRemoteItemsInternal_t answer;
    // A save whose item id is not in this list is treated by UpdateRemoteSaves as missing from the
    // cloud and uploaded as a new item.
    if (!QueryOwnItems(kVodirNetRemoteStorageCategorySave, 100, answer))
        return false;
    ids = answer.mFileIds;
    return true;
}

// Returning true with `found` false means the cloud has no manifest. When `found` is true, the
// result is whether the downloaded copy loaded.
bool CVodirNetRemoteStorage::DownloadManifest(CVodirNetCloudSaveManifest& manifest, bool& found)
{
    found = false;
    if (!DownloadRemoteManifestID())
        return false;
    if (mCloudManifestId == 0)
        return true;
    DownloadRemoteItemInternal_t answer;
    if (!DownloadWithData({mCloudManifestId}, answer) || answer.mError != kKNetErr_None || answer.mItemCount != 1)
        return false;
    VodirNetRemoteItemState state;
    GetItemState(mCloudManifestId, state);
    if (!state.downloaded || state.localPath.IsEmpty())
        return false;
    found = true;
    return manifest.LoadManifest(NFile(state.localPath));
}

// The staging name is the target's name plus ".download", for example "slot1.sav" staged as
// "slot1.sav.download". Anything already at that name is deleted first, and a partial copy is
// deleted when the copy fails.
bool CVodirNetRemoteStorage::StageCopy(const NFile& source, const NFile& target, NFile& staged)
{
    staged = NFile();
    if (!source.IsValid() || !source.IsFile() || !target.IsValid())
        return false;
    // Beside the target, so that renaming it over the target replaces a link there instead of writing through it.
    NFile copy = target.GetParent().GetChild(NString(target.GetName().GetStdString() + ".download"));
    if (!copy.IsValid())
        return false;
    if (copy.GetKind(false) != NFileKind::None && copy.Delete() != kNoErr)
        return false;
    if (source.CopyTo(copy) != kNoErr)
    {
        if (copy.GetKind(false) != NFileKind::None)
            copy.Delete();
        return false;
    }
    staged = copy;
    return true;
}

// Makes the cloud match the local manifest. Saves without a listed cloud item are first created
// empty to obtain ids. Changed saves and the manifest are then uploaded in one update transaction.
// Only after that succeeds are the savestamp written and unreferenced cloud saves pruned.
VodirNetErr CVodirNetRemoteStorage::UpdateRemoteSaves()
{
    const CVodirNetCore* core = CVodirNetService::Get<CVodirNetCore>();
    const CVodirNetUser* user = CVodirNetService::Get<CVodirNetUser>();
    if (core == nullptr || user == nullptr)
        return kKNetErr_Aborted;
    const NFile manifestFile = mManifest.GetLoadedManifestFile();
    if (!manifestFile.IsValid())
        return kKNetErr_InvalidArgument;

    std::vector<uint64_t> listed;
    if (!DownloadRemoteSaveGameIDs(listed))
        return kKNetErr_Unknown;

    CRemoteStorageTransactionResponder creater;
    creater.Init("storage/creater");
    CRemoteStorageTransactionResponder updater;
    updater.Init("storage/updater");
    // Maps each creation change number to the manifest index of its save, so the item ids in the
    // answer can be written back to the right save.
    std::map<uint32_t, uint32_t> saveOfChange;

    for (uint32_t index : mManifest.GetAllSaves())
    {
        CVodirNetSaveFile* save = mManifest.GetSaveFile(index);
        const char* name = save->GetName().GetUTF8();
        const uint64_t itemId = save->GetItemId();
        if (itemId != 0 && std::find(listed.begin(), listed.end(), itemId) != listed.end())
        {
            VodirNetRemoteItemDetails details;
            const VodirNetErr found = GetItemDetails(itemId, details);
            if (found != kKNetErr_None)
                return found;
            // Both must hold: the cloud checksum equals the manifest's, and the manifest entry
            // still equals the file on disk.
            if (details.checksumCrc32 == save->GetChecksum() && save->MatchesDisk())
                CloudSyncLog("Cloud save for \"%s\" matches local. No action taken", name);
            else
            {
                CloudSyncLog("Cloud save for \"%s\" is out of date. Updating to match local", name);
                updater.AddUpdateRequest(details, save->GetFile(false));
                save->SetDirty(true);
            }
        }
        else
        {
            CloudSyncLog("No cloud save found for \"%s\". Uploading local save", name);
            // Created with no file and no name only to get an item id; the save's data goes up
            // through the updater below.
            const uint32_t change = creater.AddCreateRequest(kVodirNetRemoteItemAccessPrivate,
                                                             kVodirNetRemoteStorageCategorySave, NFile(), NString());
            saveOfChange[change] = index;
        }
    }

    if (!saveOfChange.empty())
    {
        CVodirNetCallback<TransactionResponseInternal_t>* callback =
            creater.PerformTransaction(this, user->GetID(), core->GetGameCode());
        if (callback == nullptr)
            return kKNetErr_Unknown;
        const TransactionResponseInternal_t created = SynchronousGetResponse(callback, mShuttingDown);
        if (created.mError != kKNetErr_None)
            return created.mError;
        // Equal counts, with every answered change being one that was asked for, make the answer
        // one to one with the requests, since map keys are unique.
        if (created.mItemsByChange.size() != saveOfChange.size())
            return kKNetErr_Unknown;
        for (const auto& [change, details] : created.mItemsByChange)
            if (saveOfChange.count(change) == 0)
                return kKNetErr_Unknown;
        for (const auto& [change, details] : created.mItemsByChange)
        {
            CVodirNetSaveFile* save = mManifest.GetSaveFile(saveOfChange[change]);
            save->SetItemId(details.fileId);
            save->SetDirty(true);
            updater.AddUpdateRequest(details, save->GetFile(false));
        }
    }

    // The manifest must be on disk before it is uploaded; a failed write ends the upload.
    if (mManifest.FlushChanges(manifestFile) == CVodirNetCloudSaveManifest::kFlushFailed)
    {
        CloudSyncLog("Manifest \"%s\" could not be written", manifestFile.GetPathUTF8().c_str());
        return kKNetErr_LocalFileError;
    }

    // The id found by DownloadManifest in this sync decides between updating the existing cloud
    // manifest and creating one.
    if (mCloudManifestId != 0)
    {
        CloudSyncLog("Cloud manifest already exists. Updating it");
        VodirNetRemoteItemDetails details;
        const VodirNetErr found = GetItemDetails(mCloudManifestId, details);
        if (found != kKNetErr_None)
            return found;
        updater.AddUpdateRequest(details, manifestFile);
    }
    else
    {
        CloudSyncLog("Cloud manifest doesn't exist. Creating it");
        updater.AddCreateRequest(kVodirNetRemoteItemAccessPrivate, kVodirNetRemoteStorageCategorySaveManifest,
                                 manifestFile, NString());
    }

    CVodirNetCallback<TransactionResponseInternal_t>* callback =
        updater.PerformTransaction(this, user->GetID(), core->GetGameCode());
    if (callback == nullptr)
        return kKNetErr_Unknown;
    const TransactionResponseInternal_t updated = SynchronousGetResponse(callback, mShuttingDown);
    // The timestamp is saved and orphans deleted only on success; PruneCloudSaves' own result does
    // not change the value returned.
    if (updated.mError == kKNetErr_None)
    {
        SetLastSyncTimestamp(mManifest.GetTimestamp());
        PruneCloudSaves(listed);
    }
    return updated.mError;
}

// Makes the local saves match the cloud manifest downloaded earlier in this sync. Each changed
// save is downloaded, staged beside its target and checked against the manifest. Only then are the
// staged saves renamed over the targets, with the manifest renamed last and reloaded into
// mManifest.
VodirNetErr CVodirNetRemoteStorage::UpdateLocalSaves()
{
    VodirNetRemoteItemState state;
    GetItemState(mCloudManifestId, state);
    if (mCloudManifestId == 0 || !state.downloaded || state.localPath.IsEmpty())
        return kKNetErr_Unknown;
    const NFile manifestFile = GetCacheFile("save_manifest");
    if (!manifestFile.IsValid())
        return kKNetErr_Unknown;
    manifestFile.GetParent().CreateDirectory();

    // Nothing local changes until every save the cloud's manifest lists is here and matches it: the saves replace
    // the local ones together, and the local manifest is replaced last. A sync cut short leaves the local side as
    // it was, so the next one finds the same difference and downloads again.
    std::vector<NFile> staged;
    const auto discard = [&staged] {
        for (NFile& file : staged)
            if (file.IsValid())
                file.Delete();
        staged.clear();
    };
    NFile stagedManifest;
    CVodirNetCloudSaveManifest cloud;
    // The manifest is staged beside the local one and parsed from that copy, so the file finally
    // renamed into place is the one that was checked.
    if (!StageCopy(NFile(state.localPath), manifestFile, stagedManifest))
        return kKNetErr_Unknown;
    staged.push_back(stagedManifest);
    if (!cloud.LoadManifest(stagedManifest) || !cloud.GetLoadedManifestFile().IsValid())
    {
        discard();
        return kKNetErr_Unknown;
    }

    std::vector<uint32_t> fetchSaves;
    std::vector<uint64_t> fetchIds;
    for (uint32_t index : cloud.GetAllSaves())
    {
        const CVodirNetSaveFile* save = cloud.GetSaveFile(index);
        // A listed save with item id 0 was never uploaded, so the cloud manifest cannot be
        // fulfilled and nothing is downloaded.
        if (save->GetItemId() == 0)
        {
            discard();
            return kKNetErr_Unknown;
        }
        if (save->MatchesDisk())
            CloudSyncLog("Local save \"%s\" matches cloud. No action required", save->GetName().GetUTF8());
        else
        {
            CloudSyncLog("Local save \"%s\" doesn't match cloud. Updating local", save->GetName().GetUTF8());
            // fetchSaves and fetchIds stay parallel: position i of each refers to the same save.
            fetchSaves.push_back(index);
            fetchIds.push_back(save->GetItemId());
        }
    }

    std::vector<std::pair<NFile, NFile>> replacements; // staged copy, save file
    if (!fetchIds.empty())
    {
        DownloadRemoteItemInternal_t answer;
        VodirNetErr failure = kKNetErr_None;
        if (!DownloadWithData(fetchIds, answer))
            failure = kKNetErr_Unknown;
        else if (answer.mError != kKNetErr_None)
            failure = answer.mError;
        else if (answer.mItemCount != fetchIds.size())
            failure = kKNetErr_Unknown;
        for (size_t position = 0; failure == kKNetErr_None && position < fetchSaves.size(); ++position)
        {
            const CVodirNetSaveFile* save = cloud.GetSaveFile(fetchSaves[position]);
            VodirNetRemoteItemState fetched;
            GetItemState(fetchIds[position], fetched);
            NFile target = save->GetFile(false);
            if (!fetched.downloaded || fetched.localPath.IsEmpty() || !target.IsValid())
            {
                failure = kKNetErr_Unknown;
                break;
            }
            // The staging name must not be another save's.
            const NString stagedName(save->GetName().GetStdString() + ".download");
            const std::vector<uint32_t> all = cloud.GetAllSaves();
            if (std::any_of(all.begin(), all.end(),
                            [&](uint32_t other) { return cloud.GetSaveFile(other)->GetName() == stagedName; }))
            {
                failure = kKNetErr_Unknown;
                break;
            }
            target.GetParent().CreateDirectory();
            NFile copy;
            // The name must still resolve inside the save folder once its parent folders exist,
            // before anything is written for it.
            if (!CVodirNetSaveFile::IsInsideSaveFolder(save->GetName()) ||
                !StageCopy(NFile(fetched.localPath), target, copy))
            {
                failure = kKNetErr_Unknown;
                break;
            }
            staged.push_back(copy);
            // The download must be the save the manifest describes, byte for byte.
            if (copy.GetSize() != save->GetSize() || CVodirNetSaveFile::ComputeChecksum(copy) != save->GetChecksum())
            {
                CloudSyncLog("Downloaded save \"%s\" doesn't match the cloud manifest", save->GetName().GetUTF8());
                failure = kKNetErr_Unknown;
                break;
            }
            replacements.emplace_back(copy, target);
        }
        if (failure != kKNetErr_None)
        {
            discard();
            return failure;
        }
    }

    for (auto& [copy, target] : replacements)
    {
        if (copy.RenameTo(target) != kNoErr)
        {
            CloudSyncLog("Save \"%s\" could not be replaced", target.GetPathUTF8().c_str());
            discard();
            return kKNetErr_LocalFileError;
        }
    }
    NFile manifestCopy = stagedManifest;
    // mManifest is reloaded from the renamed file so that the in-memory manifest and the savestamp
    // written next match what is now on disk.
    if (manifestCopy.RenameTo(manifestFile) != kNoErr || !mManifest.LoadManifest(manifestFile))
    {
        discard();
        return kKNetErr_LocalFileError;
    }
    SetLastSyncTimestamp(mManifest.GetTimestamp());
    return kKNetErr_None;
}

// Deletes each listed cloud save whose id no manifest save uses, and erases it from `ids`. Nothing
// is deleted unless every save has a distinct non-zero id: with three saves and one id of 0, two
// ids are kept, two is not three, and kKNetErr_Unknown is returned. Deletions are sent without
// waiting for their answers.
VodirNetErr CVodirNetRemoteStorage::PruneCloudSaves(std::vector<uint64_t>& ids)
{
    std::set<uint64_t> kept;
    for (uint32_t index : mManifest.GetAllSaves())
        if (const uint64_t id = mManifest.GetSaveFile(index)->GetItemId(); id != 0)
            kept.insert(id);
    if (kept.size() != mManifest.GetSaveCount())
        return kKNetErr_Unknown;
    for (auto it = ids.begin(); it != ids.end();)
    {
        if (kept.count(*it) != 0)
        {
            ++it;
            continue;
        }
        CloudSyncLog("Deleting orphaned save: %llu", static_cast<unsigned long long>(*it));
        const auto position = mSimple.PushBack<CRemoteStorageDeleteResponder>(NString());
        auto* request = static_cast<CRemoteStorageDeleteResponder*>(*position);
        if (CVodirNetCallback<VodirNetCallSucceeded_t>* callback = request->DeleteItem(this, *it))
            CVodirNetCallback_base::BindEmpty(callback);
        else
        {
            const NDictionary dictionary = request->GetRequest();
            mSimple.Remove(dictionary);
        }
        // The id is erased whether or not its delete request started.
        it = ids.erase(it);
    }
    return kKNetErr_None;
}
