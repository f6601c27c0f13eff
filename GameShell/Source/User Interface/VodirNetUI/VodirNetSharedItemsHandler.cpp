/*
 * Serves the overlay's shared-items pages from remote storage. The page asks for a sorted, paged
 * list or a single item's details, and it changes subscriptions, votes, and an item's title,
 * description and visibility. Each request starts an asynchronous remote-storage call. Its bound
 * callback reaches the handler through a weak copy of mSelf, updates the list ids, the total or
 * the single item under mLock, and pushes a property so the page reads it back. GetValue builds
 * entries from the item details each time it is read, using the same thirteen-field layout for
 * list rows and for the single item.
 */
#include "User Interface/VodirNetUI/VodirNetSharedItemsHandler.h"

#include "User Interface/VodirNetUI/VodirNetUIProperties.h"

#include "Files/CFileUtilities.h"
#include "Online/CVodirNetManager.h"
#include "WebView/JSPropertyManager.h"

#include "RemoteStorage/VodirNetRemoteStorage.h"
#include "User/VodirNetUser.h"

namespace
{
template <typename T> using Weak = std::weak_ptr<T*>;

// Returns the handler only while the shared pointer still exists and the destructor has not nulled
// it. Otherwise it returns nullptr.
template <typename T> T* Alive(const Weak<T>& self)
{
    const auto alive = self.lock();
    return alive != nullptr ? *alive : nullptr;
}

const char* AccessText(EVodirNetRemoteItemAccess access)
{
    // Any access other than private or invisible is reported to the page as "public".
    switch (access)
    {
    case kVodirNetRemoteItemAccessPrivate: return "private";
    case kVodirNetRemoteItemAccessInvisible: return "invisible";
    default: return "public";
    }
}
} // namespace

VodirNetSharedItemsHandler::VodirNetSharedItemsHandler() : mSelf(std::make_shared<VodirNetSharedItemsHandler*>(this))
{
}

VodirNetSharedItemsHandler::~VodirNetSharedItemsHandler()
{
    // Nulls the shared pointer after leaving the broadcasters, so callbacks still in flight see no
    // handler.
    RemoveFromBroadcasters();
    *mSelf = nullptr;
}

void VodirNetSharedItemsHandler::Register(JSInterface::PropertyManager* manager)
{
    PropertyHandler::Register(manager);
    using namespace JSInterface;
    PropertyRegistry& registry = manager->GetRegistry();
    registry.RegisterHandlerForProperty(kPropertyUpdateSharedItems, kSharedItemsListPropertyType, this);
    registry.RegisterHandlerForProperty(kPropertyVodirOverlaySharedItems, kBoolPropertyType, this);
    registry.RegisterHandlerForProperty(kPropertyRequestSharedItems, kIntIntStringPropertyType, this);
    registry.RegisterHandlerForProperty(kPropertySetSharedItemSubscription, kIntBoolPropertyType, this);
    registry.RegisterHandlerForProperty(kPropertySetSharedItemVote, kIntIntPropertyType, this);
    registry.RegisterHandlerForProperty(kPropertySaveSharedItem, kSaveSharedItemPropertyType, this);
    registry.RegisterHandlerForProperty(kPropertyUpdateSingleItem, kSharedItemPropertyType, this);
    registry.RegisterHandlerForProperty(kPropertyShowOverlaySharedItems, kEventPropertyType, this);
}

void VodirNetSharedItemsHandler::LoadSettings()
{
    // Listens only when a login manager exists, and SaveSettings undoes this under the same check.
    if (CVodirNetManager::sVodirNetLoginManager != nullptr)
        CVodirNetManager::sVodirNetLoginManager->AddListener(this);
}

void VodirNetSharedItemsHandler::SaveSettings()
{
    if (CVodirNetManager::sVodirNetLoginManager != nullptr)
        CVodirNetManager::sVodirNetLoginManager->RemoveListener(this);
}

void VodirNetSharedItemsHandler::Push(const NString& name)
{
    if (mManager != nullptr)
        mManager->PushPropertyToJS(name);
}

float VodirNetSharedItemsHandler::Rating(uint32_t up, uint32_t down)
{
    // An item with no up votes rates 0 no matter how many down votes it has.
    if (up == 0)
        return 0.0f;
    const uint32_t votes = up + down;
    // The score is pulled toward one half by 50 virtual up votes out of 100; for example, 10 up
    // and 0 down gives 60 / 110 ≈ 0.545.
    return float((double(up) + 50.0) / (double(votes) + 100.0));
}

int32_t VodirNetSharedItemsHandler::VoteFromPage(int64_t value)
{
    // Only 1 and -1 pass through, and any other value from the page becomes 0; for example, 5
    // gives 0.
    return value == 1 || value == -1 ? int32_t(value) : 0;
}

NString VodirNetSharedItemsHandler::PreviewPath(const NFile& dataRoot, const NString& preview)
{
    // A preview is refused when it is empty, when the root is not an existing directory, or when
    // it contains NUL, backslashes or ".." segments.
    if (preview.IsEmpty() || !dataRoot.IsValid() || !dataRoot.IsDirectory())
        return NString();
    const std::string text = preview.GetStdString();
    if (text.find('\0') != std::string::npos || text.find('\\') != std::string::npos)
        return NString();
    for (const NString& part : preview.Split("/"))
        if (part == "..")
            return NString();
    // The value follows the root's path directly ("/Previews/a.png"); one that would name a sibling of the
    // root instead of a file in it is refused.
    const NString root = dataRoot.GetPath();
    const NString path = root + preview;
    // With root "/data", the preview "/Previews/a.png" gives "/data/Previews/a.png". The preview
    // "x.png" would give "/datax.png", which does not start with "/data/", so it is refused.
    if (!path.StartsWith(root.EndsWith("/") ? root : root + "/"))
        return NString();
    return path;
}

NArray VodirNetSharedItemsHandler::MakeEmptyItem()
{
    // Zero and empty values in the same thirteen-field order as MakeItemFromDetails, returned when
    // the single item's details cannot be read.
    return NArray{int64_t(0), NString(), NString(), 0.0, int64_t(0), int64_t(0), false, false, NArray(),
                  int64_t(0), int64_t(0), NString(), NString()};
}

void VodirNetSharedItemsHandler::MakeItemFromDetails(NArray& entry, const VodirNetRemoteItemDetails& details)
{
    NArray tags;
    for (const NString& tag : details.tags)
        tags.AppendValue(tag);
    NString preview;
    // The preview path comes only from the "vodir_preview" key. It stays empty when the key is
    // missing or when PreviewPath refuses the value.
    const auto found = details.dictionary.find("vodir_preview");
    if (found != details.dictionary.end())
        preview = PreviewPath(CFileUtilities::GetDataRoot(), found->second);
    entry.AppendValue(details.fileId);
    entry.AppendValue(details.title);
    entry.AppendValue(details.description);
    entry.AppendValue(double(Rating(details.votesUp, details.votesDown)));
    entry.AppendValue(int64_t(details.userVote));
    entry.AppendValue(int64_t(details.numSubscribers));
    entry.AppendValue(details.isUserSubscribed);
    // The owner flag compares the owner's raw id with the logged-in user's id.
    entry.AppendValue(details.ownerId.GetID() == VodirNetUser::GetID().GetID());
    entry.AppendValue(tags);
    entry.AppendValue(details.createdTime);
    entry.AppendValue(details.updatedTime);
    entry.AppendValue(preview);
    entry.AppendValue(NString(AccessText(details.access)));
}

NArray VodirNetSharedItemsHandler::GetValue(NString name)
{
    using namespace JSInterface;
    // The lock is held for the whole read, including the remote-storage detail lookups.
    std::lock_guard hold(mLock);
    if (name == kPropertyUpdateSharedItems)
    {
        NArray entries;
        for (uint64_t id : mItemIds)
        {
            VodirNetRemoteItemDetails details;
            // Ids whose details fail to load are skipped, so the page can receive fewer entries
            // than mItemIds holds while mTotal is unchanged.
            if (VodirNetRemoteStorage::GetItemDetails(id, details) != kKNetErr_None)
                continue;
            NArray entry;
            MakeItemFromDetails(entry, details);
            entries.AppendValue(entry);
        }
        // The list reply holds the offset, the total, the entries, and a flag that is false after
        // a change has made the list stale.
        return NArray{mOffset, mTotal, entries, mListCurrent};
    }
    if (name == kPropertyUpdateSingleItem)
    {
        VodirNetRemoteItemDetails details;
        if (VodirNetRemoteStorage::GetItemDetails(mSingleItem, details) != kKNetErr_None)
            return MakeEmptyItem();
        NArray entry;
        MakeItemFromDetails(entry, details);
        return entry;
    }
    if (name == kPropertyVodirOverlaySharedItems)
        return NArray{VodirNetUI::GetGameNumber("fosi") != 0};
    // These properties are commands sent from the page, so reading them always gives zero values
    // in their expected shape.
    if (name == kPropertyRequestSharedItems)
        return NArray{int64_t(0), int64_t(0), NString()};
    if (name == kPropertySetSharedItemSubscription)
        return NArray{int64_t(0), false};
    if (name == kPropertySetSharedItemVote)
        return NArray{int64_t(0), int64_t(0)};
    if (name == kPropertySaveSharedItem)
        return NArray{int64_t(0), NString(), NString(), false};
    return NArray();
}

void VodirNetSharedItemsHandler::MarkStale(bool succeeded)
{
    // A failed change leaves the list flag unchanged and pushes nothing.
    if (!succeeded)
        return;
    {
        std::lock_guard hold(mLock);
        mListCurrent = false;
    }
    Push(kPropertyUpdateSharedItems);
}

void VodirNetSharedItemsHandler::SetValue(NString name, NArray value)
{
    // A single weak copy is taken here and captured by every callback bound below.
    const Weak<VodirNetSharedItemsHandler> self = mSelf;
    if (name == kPropertyRequestSharedItems)
    {
        const NString sort = value.GetValueString(2);
        EVodirNetRemoteItemSortBy key = kVodirNetRemoteItemSortByTitle;
        EVodirNetRemoteItemSortOrder order = kVodirNetRemoteItemSortDescending;
        // Rating, creation date and subscriber count sort in descending order. Any other string,
        // including "title", sorts by title in ascending order.
        if (sort == "highestRated")
            key = kVodirNetRemoteItemSortByScore;
        else if (sort == "createdDateMostRecent")
            key = kVodirNetRemoteItemSortByCreatedDate;
        else if (sort == "mostSubscribed")
            key = kVodirNetRemoteItemSortByNumSubscribers;
        else
            order = kVodirNetRemoteItemSortAscending;
        // The page sends the limit at index 0, the offset at index 1 and the sort name at index 2.
        const int64_t limit = value.GetValueInt32(0);
        const int64_t offset = value.GetValueInt32(1);
        CVodirNetCallbackRef<VodirNetRemoteStorageQueryItemsComplete_t> ref(kVodirNetCallbackAfterUpdate);
        VodirNetRemoteStorage::QueryGameItems(&ref, uint64_t(limit), uint64_t(offset), key, order);
        ref.Bind(
            [self, offset](const VodirNetRemoteStorageQueryItemsComplete_t& result)
            {
                VodirNetSharedItemsHandler* handler = Alive(self);
                if (handler == nullptr)
                    return;
                {
                    std::lock_guard hold(handler->mLock);
                    handler->mItemIds = result.mFileIds;
                    handler->mTotal = result.mTotalItems;
                    // The offset from the request is stored with its result, so the reported
                    // window matches the ids that arrived.
                    handler->mOffset = uint64_t(offset);
                    handler->mListCurrent = true;
                }
                handler->Push(kPropertyUpdateSharedItems);
            });
    }
    else if (name == kPropertySetSharedItemSubscription)
    {
        const uint64_t item = value.GetValueUInt64(0);
        // A true flag subscribes and a false flag unsubscribes. Either one marks the list stale
        // only on success.
        if (value.GetValueBool(1))
        {
            CVodirNetCallbackRef<VodirNetRemoteStorageItemSubscriptionAdded_t> ref(kVodirNetCallbackAfterUpdate);
            VodirNetRemoteStorage::AddSubscription(&ref, item);
            ref.Bind([self](const VodirNetRemoteStorageItemSubscriptionAdded_t& result) {
                if (VodirNetSharedItemsHandler* handler = Alive(self))
                    handler->MarkStale(result.mError == kKNetErr_None);
            });
        }
        else
        {
            CVodirNetCallbackRef<VodirNetRemoteStorageItemSubscriptionRemoved_t> ref(kVodirNetCallbackAfterUpdate);
            VodirNetRemoteStorage::RemoveSubscription(&ref, item);
            ref.Bind([self](const VodirNetRemoteStorageItemSubscriptionRemoved_t& result) {
                if (VodirNetSharedItemsHandler* handler = Alive(self))
                    handler->MarkStale(result.mError == kKNetErr_None);
            });
        }
    }
    else if (name == kPropertySetSharedItemVote)
    {
        CVodirNetCallbackRef<VodirNetRemoteStorageItemVoteSet_t> ref(kVodirNetCallbackAfterUpdate);
        VodirNetRemoteStorage::SetVote(&ref, value.GetValueUInt64(0), VoteFromPage(value.GetValueInt64(1)));
        ref.Bind([self](const VodirNetRemoteStorageItemVoteSet_t& result) {
            if (VodirNetSharedItemsHandler* handler = Alive(self))
                handler->MarkStale(result.mError == kKNetErr_None);
        });
    }
    else if (name == kPropertySaveSharedItem)
    {
        const uint64_t item = value.GetValueUInt64(0);
        VodirNetRemoteItemDetails details;
        // When the current details cannot be read, the update starts from default details. The
        // page's title, description and access then replace those fields.
        if (VodirNetRemoteStorage::GetItemDetails(item, details) != kKNetErr_None)
            details = VodirNetRemoteItemDetails();
        details.title = value.GetValueString(1);
        details.description = value.GetValueString(2);
        // True makes the item public and false makes it private. The invisible access is never set
        // here.
        details.access = value.GetValueBool(3) ? kVodirNetRemoteItemAccessPublic : kVodirNetRemoteItemAccessPrivate;
        CVodirNetCallbackRef<VodirNetRemoteStorageItemUpdate_t> ref(kVodirNetCallbackAfterUpdate);
        VodirNetRemoteStorage::UpdateRemoteItem(&ref, item, details, NFile());
        ref.Bind(
            [self, item](const VodirNetRemoteStorageItemUpdate_t& result)
            {
                VodirNetSharedItemsHandler* handler = Alive(self);
                if (handler == nullptr || result.mError != kKNetErr_None)
                    return;
                {
                    std::lock_guard hold(handler->mLock);
                    // On success, the edited item becomes the single item and the list is marked
                    // stale. Both properties are then pushed, so the page rereads each one.
                    handler->mSingleItem = item;
                    handler->mListCurrent = false;
                }
                handler->Push(kPropertyUpdateSharedItems);
                handler->Push(kPropertyUpdateSingleItem);
            });
    }
}

void VodirNetSharedItemsHandler::OpenSingleItemDetails(unsigned long long itemId)
{
    {
        std::lock_guard hold(mLock);
        // The item is set before the query starts, so that once the push arrives, GetValue reads
        // details for this item.
        mSingleItem = itemId;
    }
    const Weak<VodirNetSharedItemsHandler> self = mSelf;
    CVodirNetCallbackRef<VodirNetRemoteStorageQueryItemsComplete_t> ref(kVodirNetCallbackAfterUpdate);
    // The query only loads the item's details. When it fails, nothing is pushed and the page keeps
    // its previous view.
    VodirNetRemoteStorage::QueryItems(&ref, {uint64_t(itemId)});
    ref.Bind([self](const VodirNetRemoteStorageQueryItemsComplete_t& result) {
        VodirNetSharedItemsHandler* handler = Alive(self);
        if (handler != nullptr && result.mError == kKNetErr_None)
            handler->Push(kPropertyUpdateSingleItem);
    });
}
