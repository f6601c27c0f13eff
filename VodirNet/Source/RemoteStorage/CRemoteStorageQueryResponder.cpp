/*
 * Builds a form-encoded search for one page of items and reads back the XML list it returns.
 * QueryItemsByGame and QueryItemsByUser fill the form fields, and both go through Start. Start
 * clears old records, posts the form with a user_id parameter and runs the request. OnSuccess
 * parses the reply with ReadReply into mRecords and the result's file ids, and GetRecords copies
 * the records out under mStateLock.
 */
#include "RemoteStorage/CRemoteStorageQueryResponder.h"

#include "User/VodirNetUser.h"

#include "NXMLEncoder.h"

#include <string>

namespace
{
// Numbers are sent as decimal text, e.g. 25 becomes "25".
NVariant Decimal(uint64_t value)
{
    return NVariant(NString(std::to_string(value)));
}
} // namespace

CRemoteStorageQueryResponder::CRemoteStorageQueryResponder()
    : CVodirNetHttpResponder<QueryRemoteItemsInternal_t>("/search.xml", kModuleURLStorage, kHTTPMethodPOST, true)
{
}

CRemoteStorageQueryResponder::~CRemoteStorageQueryResponder()
{
    Shutdown();
}

const char* CRemoteStorageQueryResponder::SortByWord(int32_t sortBy)
{
    // Any value not listed here, including out-of-range ones, falls back to sorting by title.
    switch (sortBy)
    {
        case kVodirNetRemoteItemSortByScore:
            return "score";
        case kVodirNetRemoteItemSortByCreatedDate:
            return "created_date";
        case kVodirNetRemoteItemSortByModifiedDate:
            return "modified_date";
        case kVodirNetRemoteItemSortBySubscriptionDate:
            return "subscription_date";
        case kVodirNetRemoteItemSortByNumSubscribers:
            return "num_subscribers";
        default:
            return "title";
    }
}

CVodirNetCallback<QueryRemoteItemsInternal_t>* CRemoteStorageQueryResponder::QueryItemsByGame(
    CVodirNetService* service, const NString& gameCode, uint64_t limit, uint64_t offset, int32_t sortBy,
    int32_t sortOrder)
{
    NDictionary form;
    form.SetValue("game", NVariant(gameCode));
    form.SetValue("limit", Decimal(limit));
    form.SetValue("offset", Decimal(offset));
    form.SetValue("sort-by", NVariant(NString(SortByWord(sortBy))));
    // Zero means ascending; any other value means descending.
    form.SetValue("sort-order", NVariant(NString(sortOrder == 0 ? "ascending" : "descending")));
    // Game searches always ask for public items.
    form.SetValue("access", NVariant(NString("public")));
    // The search is sent under the current player's id from VodirNetUser::GetID.
    return Start(service, form, VodirNetUser::GetID());
}

CVodirNetCallback<QueryRemoteItemsInternal_t>* CRemoteStorageQueryResponder::QueryItemsByUser(
    CVodirNetService* service, const NString& gameCode, CVodirNetUserID owner, int32_t access, int32_t category,
    uint64_t limit, uint64_t offset, int32_t sortBy, int32_t sortOrder)
{
    NDictionary form;
    form.SetValue("game", NVariant(gameCode));
    form.SetValue("limit", Decimal(limit));
    form.SetValue("offset", Decimal(offset));
    form.SetValue("sort-by", NVariant(NString(SortByWord(sortBy))));
    form.SetValue("sort-order", NVariant(NString(sortOrder == 0 ? "ascending" : "descending")));
    form.SetValue("access", NVariant(NString(VodirNetRemoteItemWords::AccessWord(access))));
    // The owner's numeric id goes into the form, and the owner is also passed on as the user_id
    // parameter.
    form.SetValue("owner-id", Decimal(owner.GetID()));
    form.SetValue("category", NVariant(NString(VodirNetRemoteItemWords::CategoryWord(category))));
    return Start(service, form, owner);
}

CVodirNetCallback<QueryRemoteItemsInternal_t>* CRemoteStorageQueryResponder::Start(CVodirNetService* service,
                                                                                   NDictionary& form,
                                                                                   CVodirNetUserID user)
{
    // Refused, with nothing changed, when there is no client, a request is in flight, or
    // ShouldReconnect(false) says not to start now.
    if (mClient == nullptr || IsBusy() || !ShouldReconnect(false))
        return nullptr;
    {
        StNMutex hold(mStateLock);
        mRecords.clear();
    }
    // The form dictionary becomes the POST body before the request runs.
    mClient->SetMessageBodyBuffer(CClientHTTP::GetPostDataForDictionary(form));
    mAddress.AddParam("user_id", user);
    SetContentKind(0);
    Run(service);
    return GetCallback();
}

QueryRemoteItemsInternal_t CRemoteStorageQueryResponder::ReadReply(const NData& body,
                                                                   std::vector<VodirNetRemoteItemDetails>& records)
{
    QueryRemoteItemsInternal_t result;
    const std::unique_ptr<NXMLNode> document = NXMLEncoder::Decode(body, nullptr, kNXMLSkipWhitespace);
    const NXMLNode* list = VodirNetRemoteItemXML::FindList(document.get());
    // A body that does not decode or holds no item list fails with the invalid-response error.
    bool ok = list != nullptr;
    if (ok)
    {
        for (const NXMLNode* element : VodirNetRemoteItemXML::GetItems(*list))
        {
            VodirNetRemoteItemDetails record;
            // One unreadable element stops the loop. Records read so far stay in `records`, while
            // the result's ids are cleared below.
            if (!VodirNetRemoteItemXML::Read(*element, record, nullptr))
            {
                ok = false;
                break;
            }
            records.push_back(record);
            result.mFileIds.push_back(record.fileId);
        }
    }
    if (!ok)
    {
        result.mError = kKNetErr_HTTPInvalidResponse;
        result.mFileIds.clear();
        result.mTotalItems = 0;
        return result;
    }
    result.mError = kKNetErr_None;
    // total-files, when present, gives the count across all pages; otherwise the count of this
    // page is used, e.g. 10 records and no attribute give 10.
    result.mTotalItems = list->HasElementAttribute("total-files")
                             ? VodirNetRemoteItemWords::ReadUInt64(list->GetElementAttribute("total-files"))
                             : uint64_t(records.size());
    return result;
}

void CRemoteStorageQueryResponder::OnSuccess(const MsgHTTPComplete& reply, QueryRemoteItemsInternal_t& result)
{
    // Cleared before reading, so only this reply's records remain.
    mRecords.clear();
    result = ReadReply(reply.body, mRecords);
    if (result.mError == kKNetErr_None)
        mLogger.WriteLine("Success: %zu items", result.mFileIds.size());
    else
        mLogger.WriteLine("Invalid search reply");
}

std::vector<VodirNetRemoteItemDetails> CRemoteStorageQueryResponder::GetRecords() const
{
    StNMutex hold(mStateLock);
    return mRecords;
}
