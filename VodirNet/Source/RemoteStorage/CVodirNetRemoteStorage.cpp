/*
 * Manages the player's shared remote items and owns the cloud save manifest. Cached item details,
 * per-item download state and the subscribed ids are kept under mCacheLock. Each request method
 * creates a responder in one of three lists, starts it, and through ChainCallback turns its
 * internal result into a public record while updating the cache. Finished downloads and queries
 * arrive through DoAuthenticatedMessage, which copies the responder's results, folds them into the
 * cache and removes the responder. PostInit creates the update responder and loads the manifest;
 * PreShutdown waits out a sync, flushes the manifest and releases all responders.
 */
#include "RemoteStorage/CVodirNetRemoteStorage.h"

#include "Core/CVodirNetCore.h"
#include "RemoteStorage/CRemoteStorageSubscriptionResponder.h"
#include "RemoteStorage/CRemoteStorageVoteResponder.h"
#include "RemoteStorage/CVodirNetCloudSyncLog.h"
#include "User/VodirNetUser.h"

#include <algorithm>

namespace
{
// Binds `onResult` to a request's internal callback; it makes the public record, which fires on a new
// trigger of the service. Gives the public callback, or null when the request did not start.
template <typename TPublic, typename TInternal, typename F>
CVodirNetCallback<TPublic>* ChainCallback(CVodirNetService& service, CVodirNetCallback<TInternal>* internal,
                                          F onResult)
{
    if (internal == nullptr)
        return nullptr;
    // The trigger is copied into the lambda, so the public callback fires when the internal
    // request completes, long after this function has returned.
    CVodirNetTrigger trigger = service.CreateTrigger<TPublic>();
    CVodirNetCallback<TPublic>* callback = trigger.GetCallback<TPublic>();
    CVodirNetCallbackRef<TInternal> ref;
    ref.SetCallback(internal);
    ref.Bind([trigger, onResult](const TInternal& result) {
        const TPublic record = onResult(result);
        CVodirNetService::TriggerCallback<TPublic>(trigger, record);
    });
    return callback;
}

// The request the dictionary's "self_key" names, if it is still in the list; `visit` runs under the list's lock.
template <typename T, typename F> bool VisitListed(CResponderList<T>& list, const NDictionary& request, F visit)
{
    // The dictionary carries the responder's own address under "self_key". That address is only
    // compared, never dereferenced, so a responder that is already gone is simply not found.
    const NVariant self = request.GetValue("self_key");
    const auto* pointer = self.GetValue<CVodirNetHttpResponder_Base*>();
    if (pointer == nullptr)
        return false;
    bool found = false;
    list.ForEach([&](T& candidate) {
        // `found` stops a second visit if the walk continues past the match.
        if (!found && static_cast<CVodirNetHttpResponder_Base*>(&candidate) == *pointer)
        {
            found = true;
            visit(candidate);
        }
    });
    return found;
}
} // namespace

CVodirNetRemoteStorage::CVodirNetRemoteStorage() = default;

CVodirNetRemoteStorage::~CVodirNetRemoteStorage()
{
    mUpdate.reset();
    mDownloads.DeleteAll();
    mQueries.DeleteAll();
    mSimple.DeleteAll();
}

NFile CVodirNetRemoteStorage::GetCacheFile(const char* name)
{
    const CVodirNetCore* core = CVodirNetService::Get<CVodirNetCore>();
    if (core == nullptr)
        return NFile();
    const NFile& folder = core->GetCacheFolder(kVodirNetCacheDefault);
    return folder.IsValid() ? folder.GetChild(name) : NFile();
}

void CVodirNetRemoteStorage::PostInit()
{
    mUpdate = std::make_unique<CRemoteStorageUpdateResponder>();
    mUpdate->Init("storage/update.txt");
    mDownloads.SetName("storage/download");
    mQueries.SetName("storage/query");
    mSimple.SetName("storage/simple");

    // The save folder is set before the manifest loads, because ReadManifestV1 checks each name
    // against it once a base path exists.
    if (const CVodirNetCore* core = CVodirNetService::Get<CVodirNetCore>())
        CVodirNetSaveFile::SetSaveFolder(core->GetCacheFolder(kVodirNetCacheSaves));

    std::lock_guard hold(mCloudSaveLock);
    NFile file = GetCacheFile("save_manifest");
    if (mManifest.LoadManifest(file))
    {
        CloudSyncLog("Manifest \"%s\" loaded successfully", file.GetPathUTF8().c_str());
        return;
    }
    // A manifest that fails to load is kept as "save_manifest.old". After the rename, the second
    // LoadManifest finds no file and starts an empty manifest.
    NFile moved = file;
    moved.RenameTo(GetCacheFile("save_manifest.old"));
    CloudSyncLog("Manifest \"%s\" failed to load. Creating new one", moved.GetPathUTF8().c_str());
    mManifest.LoadManifest(file);
}

void CVodirNetRemoteStorage::PreShutdown()
{
    mShuttingDown.store(true);
    // exchange returns the old flag. While a sync already holds it, taking mCloudSaveLock waits
    // for that sync, and then the flag is tried again. The loop ends with the flag set by this
    // thread.
    while (mSyncInProgress.exchange(true))
    {
        // A sync runs: wait for it to end.
        std::lock_guard wait(mCloudSaveLock);
    }
    {
        std::lock_guard hold(mCloudSaveLock);
        const NFile file = GetCacheFile("save_manifest");
        if (file.IsValid())
        {
            // The folder may not exist yet, and FlushChanges writes its temporary file there.
            file.GetParent().CreateDirectory();
            mManifest.FlushChanges(file);
        }
    }
    mUpdate.reset();
    mDownloads.DeleteAll();
    mQueries.DeleteAll();
    mSimple.DeleteAll();
}

void CVodirNetRemoteStorage::OnLogin(const VodirNetLogin_t& login)
{
    StNMutex hold(mCacheLock);
    // Replaces the cached subscription list with the one from login, under the same lock its
    // readers take.
    mSubscribed = login.mSubscribedFileIDs;
}

void CVodirNetRemoteStorage::DoAuthenticatedMessage(unsigned int code, const NVariant& payload,
                                                    const NDictionary& request)
{
    if (code == kVodirNetMsgInternal)
    {
        if (payload.GetValue<DownloadRemoteItemInternal_t>() != nullptr)
        {
            std::vector<DownloadedItemResult> results;
            // The results are copied inside the list's lock and handled after it is released, so
            // mCacheLock is not taken while the list lock is held here.
            if (VisitListed(mDownloads, request,
                            [&](CRemoteStorageDownloadResponder& done) { results = done.GetResults(); }))
            {
                OnDownloadFinished(results);
                mDownloads.Remove(request);
            }
        }
        else if (payload.GetValue<QueryRemoteItemsInternal_t>() != nullptr)
        {
            std::vector<VodirNetRemoteItemDetails> records;
            if (VisitListed(mQueries, request,
                            [&](CRemoteStorageQueryResponder& done) { records = done.GetRecords(); }))
            {
                OnQueryFinished(records);
                mQueries.Remove(request);
            }
        }
        return;
    }
    if (code == kVodirNetMsgCallSucceeded)
        mSimple.Remove(request);
}

// The caller holds mCacheLock. Replaces the cached details with the same fileId, or appends them,
// so mItems keeps one entry per id.
void CVodirNetRemoteStorage::StoreItem(const VodirNetRemoteItemDetails& record)
{
    for (VodirNetRemoteItemDetails& known : mItems)
    {
        if (known.fileId == record.fileId)
        {
            known = record;
            return;
        }
    }
    mItems.push_back(record);
}

void CVodirNetRemoteStorage::OnDownloadFinished(const std::vector<DownloadedItemResult>& results)
{
    StNMutex hold(mCacheLock);
    for (const DownloadedItemResult& result : results)
    {
        // Details are stored even when no file came back; only a valid file creates or updates the
        // download state.
        StoreItem(result.details);
        if (!result.file.IsValid())
            continue;
        auto state = std::find_if(mStates.begin(), mStates.end(), [&](const VodirNetRemoteItemState& known) {
            return known.fileId == result.details.fileId;
        });
        if (state != mStates.end())
        {
            state->localPath = result.file.GetPath();
            state->downloading = false;
            state->downloaded = true;
        }
        else
            mStates.push_back({result.details.fileId, false, false, true, result.file.GetPath()});
    }
}

void CVodirNetRemoteStorage::OnQueryFinished(const std::vector<VodirNetRemoteItemDetails>& records)
{
    StNMutex hold(mCacheLock);
    for (const VodirNetRemoteItemDetails& record : records)
        StoreItem(record);
}

VodirNetErr CVodirNetRemoteStorage::GetItemDetails(uint64_t fileId, VodirNetRemoteItemDetails& record) const
{
    StNMutex hold(mCacheLock);
    for (const VodirNetRemoteItemDetails& known : mItems)
    {
        if (known.fileId == fileId)
        {
            record = known;
            return kKNetErr_None;
        }
    }
    return kKNetErr_NotFoundError;
}

VodirNetErr CVodirNetRemoteStorage::GetItemState(uint64_t fileId, VodirNetRemoteItemState& state) const
{
    StNMutex hold(mCacheLock);
    for (const VodirNetRemoteItemState& known : mStates)
    {
        if (known.fileId == fileId)
        {
            state = known;
            return kKNetErr_None;
        }
    }
    // An id with no stored state still succeeds: it gets a default state whose subscribed flag
    // comes from the login list.
    state = VodirNetRemoteItemState();
    state.fileId = fileId;
    state.subscribed = std::find(mSubscribed.begin(), mSubscribed.end(), fileId) != mSubscribed.end();
    return kKNetErr_None;
}

std::vector<uint64_t> CVodirNetRemoteStorage::GetSubscribedFileIds() const
{
    StNMutex hold(mCacheLock);
    // Returns a copy, so callers can use it after the lock is released.
    return mSubscribed;
}

CVodirNetCallback<VodirNetRemoteStorageItemUpdate_t>* CVodirNetRemoteStorage::UpdateRemoteItem(
    const VodirNetRemoteItemDetails& record, const NFile& file)
{
    // Null until PostInit has created the update responder.
    if (mUpdate == nullptr)
        return nullptr;
    return ChainCallback<VodirNetRemoteStorageItemUpdate_t>(
        *this, mUpdate->UpdateItem(this, record, file), [this](const UpdateRemoteItemInternal_t& result) {
            // Only details already in the cache are refreshed; a successful update of an unknown
            // id adds nothing.
            if (result.mError == kKNetErr_None)
            {
                StNMutex hold(mCacheLock);
                for (VodirNetRemoteItemDetails& known : mItems)
                    if (known.fileId == result.mDetails.fileId)
                        known = result.mDetails;
            }
            VodirNetRemoteStorageItemUpdate_t record;
            record.mError = result.mError;
            record.mFileId = result.mDetails.fileId;
            return record;
        });
}

CVodirNetCallback<VodirNetRemoteStorageItemSubscriptionAdded_t>* CVodirNetRemoteStorage::AddSubscription(
    uint64_t fileId)
{
    // Each call adds a new responder to mSimple. If it does not start, the responder is removed
    // again through its request dictionary, so the list does not keep idle requests.
    const auto position = mSimple.PushBack<CRemoteStorageSubscriptionResponder>(NString());
    auto* request = static_cast<CRemoteStorageSubscriptionResponder*>(*position);
    CVodirNetCallback<VodirNetCallSucceeded_t>* internal = request->SetSubscription(this, fileId, true);
    if (internal == nullptr)
    {
        const NDictionary dictionary = request->GetRequest();
        mSimple.Remove(dictionary);
        return nullptr;
    }
    return ChainCallback<VodirNetRemoteStorageItemSubscriptionAdded_t>(
        *this, internal, [this, fileId](const VodirNetCallSucceeded_t& result) {
            if (result.mError == kKNetErr_None)
            {
                StNMutex hold(mCacheLock);
                for (VodirNetRemoteItemDetails& known : mItems)
                    if (known.fileId == fileId)
                        known.isUserSubscribed = true;
                // The id is appended only once, so repeated successes do not duplicate it.
                if (std::find(mSubscribed.begin(), mSubscribed.end(), fileId) == mSubscribed.end())
                    mSubscribed.push_back(fileId);
                VodirNetRemoteStorageItemSubscriptionAdded_t event;
                event.mFileId = fileId;
                // Besides the callback, success queues an external event so other listeners learn
                // of the new subscription.
                QueueExternalEvent(kVodirNetMsgRemoteStorageSubscriptionAdded, NVariant(event));
            }
            // The record is returned for failures too, carrying the error and the id.
            VodirNetRemoteStorageItemSubscriptionAdded_t record;
            record.mError = result.mError;
            record.mFileId = fileId;
            return record;
        });
}

CVodirNetCallback<VodirNetRemoteStorageItemSubscriptionRemoved_t>* CVodirNetRemoteStorage::RemoveSubscription(
    uint64_t fileId)
{
    const auto position = mSimple.PushBack<CRemoteStorageSubscriptionResponder>(NString());
    auto* request = static_cast<CRemoteStorageSubscriptionResponder*>(*position);
    CVodirNetCallback<VodirNetCallSucceeded_t>* internal = request->SetSubscription(this, fileId, false);
    if (internal == nullptr)
    {
        const NDictionary dictionary = request->GetRequest();
        mSimple.Remove(dictionary);
        return nullptr;
    }
    return ChainCallback<VodirNetRemoteStorageItemSubscriptionRemoved_t>(
        *this, internal, [this, fileId](const VodirNetCallSucceeded_t& result) {
            if (result.mError == kKNetErr_None)
            {
                StNMutex hold(mCacheLock);
                for (VodirNetRemoteItemDetails& known : mItems)
                    if (known.fileId == fileId)
                        known.isUserSubscribed = false;
                // The id is erased only if listed; removing an id that is not subscribed still
                // queues the event.
                const auto listed = std::find(mSubscribed.begin(), mSubscribed.end(), fileId);
                if (listed != mSubscribed.end())
                    mSubscribed.erase(listed);
                VodirNetRemoteStorageItemSubscriptionRemoved_t event;
                event.mFileId = fileId;
                QueueExternalEvent(kVodirNetMsgRemoteStorageSubscriptionRemoved, NVariant(event));
            }
            VodirNetRemoteStorageItemSubscriptionRemoved_t record;
            record.mError = result.mError;
            record.mFileId = fileId;
            return record;
        });
}

CVodirNetCallback<VodirNetRemoteStorageItemVoteSet_t>* CVodirNetRemoteStorage::SetVote(uint64_t fileId,
                                                                                     VodirNetVote vote)
{
    const auto position = mSimple.PushBack<CRemoteStorageVoteResponder>(NString());
    auto* request = static_cast<CRemoteStorageVoteResponder*>(*position);
    CVodirNetCallback<VodirNetCallSucceeded_t>* internal = request->SetVote(this, fileId, vote);
    if (internal == nullptr)
    {
        const NDictionary dictionary = request->GetRequest();
        mSimple.Remove(dictionary);
        return nullptr;
    }
    return ChainCallback<VodirNetRemoteStorageItemVoteSet_t>(
        *this, internal, [this, fileId, vote](const VodirNetCallSucceeded_t& result) {
            if (result.mError == kKNetErr_None)
            {
                StNMutex hold(mCacheLock);
                // Only cached details record the vote; unknown ids are not added.
                for (VodirNetRemoteItemDetails& known : mItems)
                    if (known.fileId == fileId)
                        known.userVote = vote;
            }
            VodirNetRemoteStorageItemVoteSet_t record;
            record.mError = result.mError;
            record.mFileId = fileId;
            return record;
        });
}

CVodirNetCallback<VodirNetRemoteStorageQueryItemsComplete_t>* CVodirNetRemoteStorage::QueryItems(
    const std::vector<uint64_t>& fileIds)
{
    // An empty id list starts nothing and gives null.
    if (fileIds.empty())
        return nullptr;
    const auto position = mDownloads.PushBack(NString());
    CRemoteStorageDownloadResponder* request = *position;
    CVodirNetCallback<DownloadRemoteItemInternal_t>* internal =
        request->DownloadItems(this, fileIds, true, VodirNetUser::GetID());
    if (internal == nullptr)
    {
        const NDictionary dictionary = request->GetRequest();
        mDownloads.Remove(dictionary);
        return nullptr;
    }
    return ChainCallback<VodirNetRemoteStorageQueryItemsComplete_t>(
        *this, internal, [fileIds](const DownloadRemoteItemInternal_t& result) {
            VodirNetRemoteStorageQueryItemsComplete_t record;
            record.mError = result.mError;
            // The record lists the ids that were asked for, while mTotalItems is the count the
            // download reported.
            record.mFileIds = fileIds;
            record.mTotalItems = result.mItemCount;
            return record;
        });
}

CVodirNetCallback<VodirNetRemoteStorageQueryItemsComplete_t>* CVodirNetRemoteStorage::QueryGameItems(
    uint64_t limit, uint64_t offset, int32_t sortBy, int32_t sortOrder)
{
    const CVodirNetCore* core = CVodirNetService::Get<CVodirNetCore>();
    // Without a core there is no game code to query by.
    if (core == nullptr)
        return nullptr;
    const auto position = mQueries.PushBack(NString());
    CRemoteStorageQueryResponder* request = *position;
    CVodirNetCallback<QueryRemoteItemsInternal_t>* internal =
        request->QueryItemsByGame(this, core->GetGameCode(), limit, offset, sortBy, sortOrder);
    if (internal == nullptr)
    {
        const NDictionary dictionary = request->GetRequest();
        mQueries.Remove(dictionary);
        return nullptr;
    }
    return ChainCallback<VodirNetRemoteStorageQueryItemsComplete_t>(
        *this, internal, [](const QueryRemoteItemsInternal_t& result) {
            VodirNetRemoteStorageQueryItemsComplete_t record;
            record.mError = result.mError;
            // Unlike QueryItems, the ids here come from the query's result.
            record.mFileIds = result.mFileIds;
            record.mTotalItems = result.mTotalItems;
            return record;
        });
}
