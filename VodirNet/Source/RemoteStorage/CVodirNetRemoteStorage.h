#pragma once

#include "Http/CResponderList.h"
#include "RemoteStorage/CRemoteStorageDownloadResponder.h"
#include "RemoteStorage/CRemoteStorageQueryResponder.h"
#include "RemoteStorage/CRemoteStorageUpdateResponder.h"
#include "RemoteStorage/CVodirNetCloudSaveManifest.h"
#include "RemoteStorage/VodirNetRemoteStorageTypes.h"
#include "Service/CVodirNetAuthenticatedService.h"

#include "NMutex.h"

#include <atomic>
#include <functional>
#include <memory>
#include <mutex>
#include <vector>

// The timestamps of a cloud-save conflict, seconds since 1970.
struct VodirNetCloudSaveConflictInfo
{
    uint64_t localTimestamp = 0;
    uint64_t cloudTimestamp = 0;
};

// The answer to a conflict; any other value cancels.
enum EVodirNetConflictResolution : int32_t
{
    kKNetConflict_Cancel = 0,
    kKNetConflict_UseLocal = 1,
    kKNetConflict_UseCloud = 2,
};

using VodirNetCloudSaveConflictCallback = std::function<EVodirNetConflictResolution(const VodirNetCloudSaveConflictInfo&)>;

// The storage module: shared items (update, subscribe, vote, details, browsing) with a cache of what is known
// of them, and the cloud-save synchronisation over the manifest "save_manifest".
class CVodirNetRemoteStorage : public CVodirNetAuthenticatedService
{
  public:
    CVodirNetRemoteStorage();
    ~CVodirNetRemoteStorage() override;

    void Init() override {}
    void PostInit() override;
    void PreShutdown() override;
    void Shutdown() override {}
    void DoAuthenticatedMessage(unsigned int code, const NVariant& payload, const NDictionary& request) override;
    void OnLogin(const VodirNetLogin_t& login) override;
    void OnLogout(const VodirNetLogout_t&) override {}

    // Each gives the public callback, or null when the request did not start.
    CVodirNetCallback<VodirNetRemoteStorageItemUpdate_t>* UpdateRemoteItem(const VodirNetRemoteItemDetails& record,
                                                                           const NFile& file);
    CVodirNetCallback<VodirNetRemoteStorageItemSubscriptionAdded_t>* AddSubscription(uint64_t fileId);
    CVodirNetCallback<VodirNetRemoteStorageItemSubscriptionRemoved_t>* RemoveSubscription(uint64_t fileId);
    CVodirNetCallback<VodirNetRemoteStorageItemVoteSet_t>* SetVote(uint64_t fileId, VodirNetVote vote);
    CVodirNetCallback<VodirNetRemoteStorageQueryItemsComplete_t>* QueryItems(const std::vector<uint64_t>& fileIds);
    CVodirNetCallback<VodirNetRemoteStorageQueryItemsComplete_t>* QueryGameItems(uint64_t limit, uint64_t offset,
                                                                                 int32_t sortBy, int32_t sortOrder);

    // kKNetErr_NotFoundError, `record` untouched, for an unknown item.
    VodirNetErr GetItemDetails(uint64_t fileId, VodirNetRemoteItemDetails& record) const;
    VodirNetErr GetItemState(uint64_t fileId, VodirNetRemoteItemState& state) const;
    std::vector<uint64_t> GetSubscribedFileIds() const;

    // One whole synchronisation on the calling thread (never the service thread, which delivers the answers it
    // waits for).
    VodirNetErr SyncWithCloud(const VodirNetCloudSaveConflictCallback& callback);

    // "save_manifest" (kind 0 cache folder) and the other files of the synchronisation.
    static NFile GetCacheFile(const char* name);

  private:
    void OnDownloadFinished(const std::vector<DownloadedItemResult>& results);
    void OnQueryFinished(const std::vector<VodirNetRemoteItemDetails>& records);
    void StoreItem(const VodirNetRemoteItemDetails& record); // cache lock held

    VodirNetErr PerformCloudSync(const VodirNetCloudSaveConflictCallback& callback);
    bool DownloadManifest(CVodirNetCloudSaveManifest& manifest, bool& found);
    bool DownloadRemoteManifestID();
    bool DownloadRemoteSaveGameIDs(std::vector<uint64_t>& ids);
    VodirNetErr UpdateRemoteSaves();
    VodirNetErr UpdateLocalSaves();
    VodirNetErr PruneCloudSaves(std::vector<uint64_t>& ids);
    bool QueryOwnItems(int32_t category, uint64_t limit, QueryRemoteItemsInternal_t& answer);
    bool DownloadWithData(const std::vector<uint64_t>& ids, DownloadRemoteItemInternal_t& answer);
    // Copies `source` beside `target` under a staging name, which is given back; false (nothing left behind)
    // when it could not.
    static bool StageCopy(const NFile& source, const NFile& target, NFile& staged);

    std::unique_ptr<CRemoteStorageUpdateResponder> mUpdate;
    CResponderList<CRemoteStorageDownloadResponder> mDownloads;
    CResponderList<CRemoteStorageQueryResponder> mQueries;
    CResponderList<CVodirNetSimpleHttpResponder> mSimple;

    mutable NMutex mCacheLock{kLockSpinCount};
    std::vector<uint64_t> mSubscribed;
    std::vector<VodirNetRemoteItemDetails> mItems;
    std::vector<VodirNetRemoteItemState> mStates;

    std::mutex mCloudSaveLock;
    CVodirNetCloudSaveManifest mManifest;
    uint64_t mCloudManifestId = 0;
    // Taken for the length of a sync; taken for good by PreShutdown.
    std::atomic<bool> mSyncInProgress{false};
    // Set by PreShutdown: a sync waiting for an answer gives up, since the service thread has stopped.
    std::atomic<bool> mShuttingDown{false};
};
