/*
 * Updates one item's details, optionally with new data, through the same upload path as a
 * transaction. UpdateItem sends a manifest XML list holding one update entry and, when the file
 * exists, a file section named "filedata". OnSuccess reads the first storage-file element of the
 * reply back into the result's details.
 */
#include "RemoteStorage/CRemoteStorageUpdateResponder.h"

#include "NXMLEncoder.h"

CRemoteStorageUpdateResponder::CRemoteStorageUpdateResponder()
    : CVodirNetHttpResponder<UpdateRemoteItemInternal_t>("/files/upload.xml", kModuleURLStorage, kHTTPMethodPOST,
                                                         true)
{
}

CRemoteStorageUpdateResponder::~CRemoteStorageUpdateResponder()
{
    Shutdown();
}

CVodirNetCallback<UpdateRemoteItemInternal_t>* CRemoteStorageUpdateResponder::UpdateItem(
    CVodirNetService* service, const VodirNetRemoteItemDetails& record, const NFile& file)
{
    if (mClient == nullptr || IsBusy() || !ShouldReconnect(false))
        return nullptr;
    // Only a valid regular file is attached; otherwise the manifest entry gets an empty part name
    // and only the details are sent.
    const bool withFile = file.IsValid() && file.IsFile();

    std::unique_ptr<NXMLNode> list = VodirNetRemoteItemXML::MakeList();
    VodirNetRemoteItemXML::AppendUpdate(*list, record, withFile ? NString("filedata") : NString());
    const std::string document = NXMLEncoder::Encode(*list).GetStdString();

    mClient->SetMessageBodyBuffer(NData());
    mClient->AddMultipartData("manifest", "application/xml", NData(document.size(), document.data()));
    if (withFile)
        mClient->AddMultipartFile("filedata", file.GetPathUTF8().c_str());
    SetContentKind(3);
    Run(service);
    return GetCallback();
}

void CRemoteStorageUpdateResponder::OnSuccess(const MsgHTTPComplete& reply, UpdateRemoteItemInternal_t& result)
{
    const std::unique_ptr<NXMLNode> document = NXMLEncoder::Decode(reply.body, nullptr, kNXMLSkipWhitespace);
    const NXMLNode* list = VodirNetRemoteItemXML::FindList(document.get());
    const NXMLNode* item = list != nullptr ? list->GetChildElement("storage-file") : nullptr;
    // A missing list, a missing element or an unreadable record counts as an invalid reply, and
    // fileId is then set to 0.
    if (item != nullptr && VodirNetRemoteItemXML::Read(*item, result.mDetails, nullptr))
    {
        result.mError = kKNetErr_None;
        mLogger.WriteLine("Success");
        return;
    }
    mLogger.WriteLine("Invalid item update reply");
    result.mError = kKNetErr_HTTPInvalidResponse;
    result.mDetails.fileId = 0;
}

void CRemoteStorageUpdateResponder::OnClientError(const MsgHTTPComplete& reply, UpdateRemoteItemInternal_t& result)
{
    CVodirNetHttpResponder<UpdateRemoteItemInternal_t>::OnClientError(reply, result);
    // A 413 status is reported as a too-large error instead of whatever the base class set.
    if (reply.statusCode == 413)
        result.mError = kKNetErr_StorageFileTooLargeError;
}

void CRemoteStorageUpdateResponder::OnGenericError(UpdateRemoteItemInternal_t& result)
{
    // Other failures also set fileId to 0.
    result.mDetails.fileId = 0;
}
