/*
 * Collects create and update changes, then sends them together as one multipart upload: an
 * optional file section per change and a final "manifest" XML list describing each change. Each
 * change gets an id from mNextChangeId. PerformTransaction records the ids it sends in mSentIds in
 * manifest order, and ReadReply pairs the reply's items with those ids by position. Changes must
 * be added before PerformTransaction, since it sends whatever mChanges holds at that moment.
 */
#include "RemoteStorage/CRemoteStorageTransactionResponder.h"

#include "NXMLEncoder.h"

#include <string>

CRemoteStorageTransactionResponder::CRemoteStorageTransactionResponder()
    : CVodirNetHttpResponder<TransactionResponseInternal_t>("/files/upload.xml", kModuleURLStorage, kHTTPMethodPOST,
                                                            true)
{
}

CRemoteStorageTransactionResponder::~CRemoteStorageTransactionResponder()
{
    Shutdown();
}

// Gives a path only for a valid object that is a regular file; otherwise it is empty and the
// change is sent without data.
NString CRemoteStorageTransactionResponder::ExistingFile(const NFile& file)
{
    return file.IsValid() && file.IsFile() ? file.GetPath() : NString();
}

uint32_t CRemoteStorageTransactionResponder::AddCreateRequest(EVodirNetRemoteItemAccess access,
                                                              EVodirNetRemoteStorageCategory category,
                                                              const NFile& file, const NString& filename)
{
    TransactionChange change;
    // Post-increment hands out 1, 2, 3, ... because mNextChangeId starts at 1.
    change.changeId = mNextChangeId++;
    // Kind 0 marks a create; only the access, category and filename of its details are filled.
    change.kind = 0;
    change.details.access = access;
    change.details.category = category;
    change.details.filename = filename;
    change.filePath = ExistingFile(file);
    mChanges.push_back(change);
    return change.changeId;
}

uint32_t CRemoteStorageTransactionResponder::AddUpdateRequest(const VodirNetRemoteItemDetails& record,
                                                              const NFile& file)
{
    TransactionChange change;
    change.changeId = mNextChangeId++;
    change.kind = 1;
    // An update carries the whole record as given.
    change.details = record;
    change.filePath = ExistingFile(file);
    mChanges.push_back(change);
    return change.changeId;
}

CVodirNetCallback<TransactionResponseInternal_t>* CRemoteStorageTransactionResponder::PerformTransaction(
    CVodirNetService* service, CVodirNetUserID owner, const NString& gameCode)
{
    if (mClient == nullptr || IsBusy() || !ShouldReconnect(false))
        return nullptr;

    {
        StNMutex hold(mStateLock);
        // mSentIds is rebuilt from scratch; the reply is matched against this list, so it follows
        // mChanges' order.
        mSentIds.clear();
        mSentIds.reserve(mChanges.size());
    }
    // Clears any earlier body before the multipart sections are added.
    mClient->SetMessageBodyBuffer(NData());
    std::unique_ptr<NXMLNode> list = VodirNetRemoteItemXML::MakeList();
    for (const TransactionChange& change : mChanges)
    {
        NString partName;
        if (!change.filePath.IsEmpty())
        {
            // Each file section is named after its change id, e.g. change 3 becomes "filedata_3",
            // and the same name is written into that change's manifest entry.
            partName = NString("filedata_" + std::to_string(change.changeId));
            mClient->AddMultipartFile(partName.GetUTF8(), change.filePath.GetUTF8());
        }
        if (change.kind == 0)
            VodirNetRemoteItemXML::AppendCreate(*list, owner, gameCode, change.details.access,
                                                change.details.category, change.details.filename, partName);
        else
            VodirNetRemoteItemXML::AppendUpdate(*list, change.details, partName);
        StNMutex hold(mStateLock);
        mSentIds.push_back(change.changeId);
    }
    const std::string document = NXMLEncoder::Encode(*list).GetStdString();
    // The manifest section is added after all file sections.
    mClient->AddMultipartData("manifest", "application/xml", NData(document.size(), document.data()));
    SetContentKind(3);
    Run(service);
    return GetCallback();
}

bool CRemoteStorageTransactionResponder::ReadReply(const NData& body, const std::vector<uint32_t>& sentIds,
                                                   std::map<uint32_t, VodirNetRemoteItemDetails>& items)
{
    // Emptied first, so a failure never leaves entries from an earlier reply.
    items.clear();
    const std::unique_ptr<NXMLNode> document = NXMLEncoder::Decode(body, nullptr, kNXMLSkipWhitespace);
    const NXMLNode* list = VodirNetRemoteItemXML::FindList(document.get());
    if (list == nullptr)
        return false;
    const std::vector<const NXMLNode*> elements = VodirNetRemoteItemXML::GetItems(*list);
    // The reply must list exactly one item per sent change, and an empty list fails too; e.g. two
    // sent ids need two elements.
    if (elements.empty() || elements.size() != sentIds.size())
        return false;
    for (size_t index = 0; index < elements.size(); ++index)
    {
        VodirNetRemoteItemDetails record;
        if (!VodirNetRemoteItemXML::Read(*elements[index], record, nullptr))
        {
            items.clear();
            return false;
        }
        // The n-th element is stored under the n-th sent id, so the reply's order is taken as the
        // manifest's order.
        items.emplace(sentIds[index], record);
    }
    return true;
}

void CRemoteStorageTransactionResponder::OnSuccess(const MsgHTTPComplete& reply,
                                                   TransactionResponseInternal_t& result)
{
    if (ReadReply(reply.body, mSentIds, result.mItemsByChange))
    {
        result.mError = kKNetErr_None;
        mLogger.WriteLine("Success");
        return;
    }
    mLogger.WriteLine("Invalid transaction reply");
    result.mError = kKNetErr_HTTPInvalidResponse;
    result.mItemsByChange.clear();
}

void CRemoteStorageTransactionResponder::OnClientError(const MsgHTTPComplete& reply,
                                                       TransactionResponseInternal_t& result)
{
    CVodirNetHttpResponder<TransactionResponseInternal_t>::OnClientError(reply, result);
    // A 413 status is reported as a too-large error instead of whatever the base class set.
    if (reply.statusCode == 413)
        result.mError = kKNetErr_StorageFileTooLargeError;
}

void CRemoteStorageTransactionResponder::OnGenericError(TransactionResponseInternal_t& result)
{
    // Any other failure leaves no items in the result.
    result.mItemsByChange.clear();
}
