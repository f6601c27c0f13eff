/*
 * Declares the message codes, sort options and result structs of the remote-storage requests. Each
 * result struct names its code in kMessageCode next to an error field that defaults to
 * kKNetErr_None. The public results carry file ids, while the ones tagged kVodirNetMsgInternal
 * carry records or counts. VodirNetRemoteItemState and DownloadedItemResult hold what the client
 * keeps locally about items.
 */
#pragma once

#include "RemoteStorage/VodirNetRemoteItemDetails.h"
#include "Types/VodirNetErr.h"
#include "Types/VodirNetMessages.h"

#include "NFile.h"

#include <cstdint>
#include <map>
#include <vector>

// Each public result struct below takes one of these as its kMessageCode, one code per struct.
inline constexpr uint32_t kVodirNetMsgRemoteStorageItemUpdate = 0x4B4E003C;
inline constexpr uint32_t kVodirNetMsgRemoteStorageSubscriptionAdded = 0x4B4E003D;
inline constexpr uint32_t kVodirNetMsgRemoteStorageSubscriptionRemoved = 0x4B4E003E;
inline constexpr uint32_t kVodirNetMsgRemoteStorageVoteSet = 0x4B4E003F;
inline constexpr uint32_t kVodirNetMsgRemoteStorageQueryItemsComplete = 0x4B4E0041;

// Sort keys of an item search.
enum EVodirNetRemoteItemSortBy : int32_t
{
    // Passed through QueryGameItems to the service unchanged.
    kVodirNetRemoteItemSortByScore = 0,
    kVodirNetRemoteItemSortByTitle = 1,
    kVodirNetRemoteItemSortByCreatedDate = 2,
    kVodirNetRemoteItemSortByModifiedDate = 3,
    kVodirNetRemoteItemSortBySubscriptionDate = 4,
    kVodirNetRemoteItemSortByNumSubscribers = 5,
};

// 0 ascending, anything else descending.
enum EVodirNetRemoteItemSortOrder : int32_t
{
    kVodirNetRemoteItemSortAscending = 0,
    kVodirNetRemoteItemSortDescending = 1,
};

// mFileId names the item the result is about; mError is kKNetErr_None unless set otherwise.
struct VodirNetRemoteStorageItemUpdate_t
{
    static constexpr uint32_t kMessageCode = kVodirNetMsgRemoteStorageItemUpdate;
    VodirNetErr mError = kKNetErr_None;
    uint64_t mFileId = 0;
};

struct VodirNetRemoteStorageItemSubscriptionAdded_t
{
    static constexpr uint32_t kMessageCode = kVodirNetMsgRemoteStorageSubscriptionAdded;
    VodirNetErr mError = kKNetErr_None;
    uint64_t mFileId = 0;
};

struct VodirNetRemoteStorageItemSubscriptionRemoved_t
{
    static constexpr uint32_t kMessageCode = kVodirNetMsgRemoteStorageSubscriptionRemoved;
    VodirNetErr mError = kKNetErr_None;
    uint64_t mFileId = 0;
};

struct VodirNetRemoteStorageItemVoteSet_t
{
    static constexpr uint32_t kMessageCode = kVodirNetMsgRemoteStorageVoteSet;
    VodirNetErr mError = kKNetErr_None;
    uint64_t mFileId = 0;
};

struct VodirNetRemoteStorageQueryItemsComplete_t
{
    static constexpr uint32_t kMessageCode = kVodirNetMsgRemoteStorageQueryItemsComplete;
    VodirNetErr mError = kKNetErr_None;
    // mFileIds and mTotalItems are separate fields, so the total is not derived from the vector's
    // size.
    std::vector<uint64_t> mFileIds;
    uint64_t mTotalItems = 0;
};

// Internal results of the storage requests.
struct UpdateRemoteItemInternal_t
{
    // All internal results share kVodirNetMsgInternal, so the code alone does not tell them apart.
    static constexpr uint32_t kMessageCode = kVodirNetMsgInternal;
    VodirNetErr mError = kKNetErr_None;
    VodirNetRemoteItemDetails mDetails;
};

struct TransactionResponseInternal_t
{
    static constexpr uint32_t kMessageCode = kVodirNetMsgInternal;
    VodirNetErr mError = kKNetErr_None;
    // Records keyed by a uint32_t change number; std::map keeps them in ascending key order.
    std::map<uint32_t, VodirNetRemoteItemDetails> mItemsByChange;
};

struct DownloadRemoteItemInternal_t
{
    static constexpr uint32_t kMessageCode = kVodirNetMsgInternal;
    VodirNetErr mError = kKNetErr_None;
    uint64_t mItemCount = 0;
};

struct QueryRemoteItemsInternal_t
{
    static constexpr uint32_t kMessageCode = kVodirNetMsgInternal;
    VodirNetErr mError = kKNetErr_None;
    uint64_t mTotalItems = 0;
    std::vector<uint64_t> mFileIds;
};

// What this client knows locally of one item.
struct VodirNetRemoteItemState
{
    uint64_t fileId = 0;
    // Each state is held in independent flags; none of them implies another here.
    bool subscribed = false;
    bool downloading = false;
    bool downloaded = false;
    NString localPath;
};

// One downloaded item: its record and, when data came with it, the file holding the data.
struct DownloadedItemResult
{
    VodirNetRemoteItemDetails details;
    NFile file;
};
