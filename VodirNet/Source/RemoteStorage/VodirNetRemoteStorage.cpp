/*
 * Facade functions of the remote-storage module, each looking up the registered
 * CVodirNetRemoteStorage service and forwarding to it. Request calls go through StorageCall. When
 * no service is registered, StorageCall clears the caller's ref and answers busy; otherwise it
 * passes the start lambda to VodirNetCallFacade. GetItemDetails and SyncWithCloud call the service
 * directly and answer kKNetErr_Unknown when it is missing.
 */
#include "RemoteStorage/VodirNetRemoteStorage.h"

#include "Core/VodirNetCore.h"

#include <functional>

namespace
{
// A storage call that finds no service answers as one that could not start its request: busy, no callback.
template <typename TResult>
VodirNetErr StorageCall(CVodirNetCallbackRef<TResult>* ref,
                        const std::function<CVodirNetCallback<TResult>*(CVodirNetRemoteStorage&)>& start)
{
    // The lookup happens before VodirNetCallFacade is reached, so a missing service never reaches
    // the start lambda.
    if (CVodirNetService::Get<CVodirNetRemoteStorage>() == nullptr)
    {
        // Clearing matters: the ref's destructor binds the empty handler to whatever callback it
        // still holds.
        if (ref != nullptr)
            ref->SetCallback(nullptr);
        return kKNetErr_Busy;
    }
    return VodirNetCallFacade<CVodirNetRemoteStorage, TResult>(ref, start);
}
} // namespace

namespace VodirNetRemoteStorage
{
VodirNetErr UpdateRemoteItem(CVodirNetCallbackRef<VodirNetRemoteStorageItemUpdate_t>* ref, uint64_t,
                             const VodirNetRemoteItemDetails& record, const NFile& file)
{
    // Each lambda captures the arguments by reference and returns the callback that the service
    // method hands back.
    return StorageCall<VodirNetRemoteStorageItemUpdate_t>(
        ref, [&](CVodirNetRemoteStorage& service) { return service.UpdateRemoteItem(record, file); });
}

VodirNetErr AddSubscription(CVodirNetCallbackRef<VodirNetRemoteStorageItemSubscriptionAdded_t>* ref, uint64_t fileId)
{
    return StorageCall<VodirNetRemoteStorageItemSubscriptionAdded_t>(
        ref, [&](CVodirNetRemoteStorage& service) { return service.AddSubscription(fileId); });
}

VodirNetErr RemoveSubscription(CVodirNetCallbackRef<VodirNetRemoteStorageItemSubscriptionRemoved_t>* ref,
                               uint64_t fileId)
{
    return StorageCall<VodirNetRemoteStorageItemSubscriptionRemoved_t>(
        ref, [&](CVodirNetRemoteStorage& service) { return service.RemoveSubscription(fileId); });
}

VodirNetErr SetVote(CVodirNetCallbackRef<VodirNetRemoteStorageItemVoteSet_t>* ref, uint64_t fileId, VodirNetVote vote)
{
    return StorageCall<VodirNetRemoteStorageItemVoteSet_t>(
        ref, [&](CVodirNetRemoteStorage& service) { return service.SetVote(fileId, vote); });
}

VodirNetErr QueryItems(CVodirNetCallbackRef<VodirNetRemoteStorageQueryItemsComplete_t>* ref,
                       const std::vector<uint64_t>& fileIds)
{
    return StorageCall<VodirNetRemoteStorageQueryItemsComplete_t>(
        ref, [&](CVodirNetRemoteStorage& service) { return service.QueryItems(fileIds); });
}

VodirNetErr QueryGameItems(CVodirNetCallbackRef<VodirNetRemoteStorageQueryItemsComplete_t>* ref, uint64_t limit,
                           uint64_t offset, EVodirNetRemoteItemSortBy sortBy, EVodirNetRemoteItemSortOrder sortOrder)
{
    // Limit, offset and both sort options go to the service unchanged; no range check happens
    // here.
    return StorageCall<VodirNetRemoteStorageQueryItemsComplete_t>(
        ref, [&](CVodirNetRemoteStorage& service) { return service.QueryGameItems(limit, offset, sortBy, sortOrder); });
}

// This lookup uses a const pointer, and the status returned is whatever the service reports,
// filling the caller's record.
VodirNetErr GetItemDetails(uint64_t fileId, VodirNetRemoteItemDetails& record)
{
    const CVodirNetRemoteStorage* service = CVodirNetService::Get<CVodirNetRemoteStorage>();
    return service != nullptr ? service->GetItemDetails(fileId, record) : kKNetErr_Unknown;
}

namespace CloudSaves
{
VodirNetErr SyncWithCloud(const VodirNetCloudSaveConflictCallback& callback)
{
    CVodirNetRemoteStorage* service = CVodirNetService::Get<CVodirNetRemoteStorage>();
    // The conflict callback is passed to the service as given; the answer is the service's own
    // status.
    return service != nullptr ? service->SyncWithCloud(callback) : kKNetErr_Unknown;
}
} // namespace CloudSaves
} // namespace VodirNetRemoteStorage
