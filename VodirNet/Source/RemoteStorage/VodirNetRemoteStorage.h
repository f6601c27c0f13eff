#pragma once

#include "RemoteStorage/CVodirNetRemoteStorage.h"
#include "Service/CVodirNetCallback.h"

#include <vector>

// The storage module's face. Request calls answer kKNetErr_Unknown without the service, kKNetErr_Busy when the
// request did not start; a ref receives the callback (null when nothing started), without one the request runs
// unobserved.
namespace VodirNetRemoteStorage
{
VodirNetErr UpdateRemoteItem(CVodirNetCallbackRef<VodirNetRemoteStorageItemUpdate_t>* ref, uint64_t fileId,
                             const VodirNetRemoteItemDetails& record, const NFile& file);
VodirNetErr AddSubscription(CVodirNetCallbackRef<VodirNetRemoteStorageItemSubscriptionAdded_t>* ref, uint64_t fileId);
VodirNetErr RemoveSubscription(CVodirNetCallbackRef<VodirNetRemoteStorageItemSubscriptionRemoved_t>* ref,
                               uint64_t fileId);
VodirNetErr SetVote(CVodirNetCallbackRef<VodirNetRemoteStorageItemVoteSet_t>* ref, uint64_t fileId, VodirNetVote vote);
VodirNetErr QueryItems(CVodirNetCallbackRef<VodirNetRemoteStorageQueryItemsComplete_t>* ref,
                       const std::vector<uint64_t>& fileIds);
VodirNetErr QueryGameItems(CVodirNetCallbackRef<VodirNetRemoteStorageQueryItemsComplete_t>* ref, uint64_t limit,
                           uint64_t offset, EVodirNetRemoteItemSortBy sortBy, EVodirNetRemoteItemSortOrder sortOrder);
// kKNetErr_NotFoundError for an unknown item; kKNetErr_Unknown without the service.
VodirNetErr GetItemDetails(uint64_t fileId, VodirNetRemoteItemDetails& record);

namespace CloudSaves
{
// kKNetErr_Unknown without the service.
VodirNetErr SyncWithCloud(const VodirNetCloudSaveConflictCallback& callback);
} // namespace CloudSaves
} // namespace VodirNetRemoteStorage
