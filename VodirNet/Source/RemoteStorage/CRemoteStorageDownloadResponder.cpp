/*
 * Requests the details of listed items, and optionally their data, then turns the reply into
 * records and temporary files. DownloadItems fills the query parameters and starts the request.
 * OnSuccess finds the reply's Content-Type and hands the body to ReadReply. ReadReply parses the
 * first multipart section as the XML list and matches each later section to an item by the name in
 * its Content-Disposition. Records stay in mResults until GetResults copies them out under
 * mStateLock; mMetadataOnly carries the caller's choice from the call through to the reply.
 */
#include "RemoteStorage/CRemoteStorageDownloadResponder.h"

#include "NFileUtilities.h"
#include "NXMLEncoder.h"

#include <cctype>
#include <map>
#include <string>

namespace
{
// Compares ASCII case-insensitively; the unsigned char cast keeps tolower defined for bytes above
// 127. For example "content-disposition" equals "Content-Disposition", while strings of different
// length fail at once.
bool SameNoCase(const std::string& a, const std::string& b)
{
    if (a.size() != b.size())
        return false;
    for (size_t index = 0; index < a.size(); ++index)
        if (std::tolower(static_cast<unsigned char>(a[index])) != std::tolower(static_cast<unsigned char>(b[index])))
            return false;
    return true;
}

// The part's name: the quoted text after `name`, optional spaces, '=', optional spaces in its
// Content-Disposition; empty without one.
std::string GetPartName(const CVodirNetHTTPUtil::MultipartSection& part)
{
    std::string disposition;
    bool found = false;
    for (const auto& [name, value] : part.headers)
        if (SameNoCase(name.GetStdString(), "Content-Disposition"))
        {
            disposition = value.GetStdString();
            found = true;
            break;
        }
    if (!found)
        return std::string();
    // Tries every offset, comparing four characters against "name" in any case; a match not
    // followed by '=' and then a quote just moves on. For `form-data; name = "part2"` it returns
    // "part2", and an unclosed quote yields an empty name.
    size_t at = 0;
    while (at + 4 <= disposition.size())
    {
        if (SameNoCase(disposition.substr(at, 4), "name"))
        {
            size_t cursor = at + 4;
            while (cursor < disposition.size() && disposition[cursor] == ' ')
                ++cursor;
            if (cursor < disposition.size() && disposition[cursor] == '=')
            {
                ++cursor;
                while (cursor < disposition.size() && disposition[cursor] == ' ')
                    ++cursor;
                if (cursor < disposition.size() && disposition[cursor] == '"')
                {
                    const size_t close = disposition.find('"', cursor + 1);
                    if (close != std::string::npos)
                        return disposition.substr(cursor + 1, close - cursor - 1);
                    return std::string();
                }
            }
        }
        ++at;
    }
    return std::string();
}
} // namespace

CRemoteStorageDownloadResponder::CRemoteStorageDownloadResponder()
    : CVodirNetHttpResponder<DownloadRemoteItemInternal_t>("/files", kModuleURLStorage, kHTTPMethodGET, true)
{
}

CRemoteStorageDownloadResponder::~CRemoteStorageDownloadResponder()
{
    Shutdown();
}

bool CRemoteStorageDownloadResponder::ParseFile(const NXMLNode& element, VodirNetRemoteItemDetails& record,
                                                NString* manifestName)
{
    return VodirNetRemoteItemXML::Read(element, record, manifestName);
}

CVodirNetCallback<DownloadRemoteItemInternal_t>* CRemoteStorageDownloadResponder::DownloadItems(
    CVodirNetService* service, const std::vector<uint64_t>& fileIds, bool metadataOnly, CVodirNetUserID user)
{
    // An empty id list is refused before anything else, so no request starts and null comes back.
    if (fileIds.empty() || mClient == nullptr || IsBusy() || !ShouldReconnect(false))
        return nullptr;
    {
        // The reset is done under mStateLock because GetResults reads mResults under the same
        // lock.
        StNMutex hold(mStateLock);
        mMetadataOnly = metadataOnly;
        mResults.clear();
    }
    // Each id is passed as decimal text, e.g. ids 7 and 42 give the values "7" and "42".
    std::vector<NString> ids;
    for (uint64_t id : fileIds)
        ids.emplace_back(std::to_string(id));
    mAddress.AddParam("file_id", ids);
    // metadata_only carries "true" or an empty value, never "false".
    mAddress.AddParam("metadata_only", metadataOnly ? NString("true") : NString());
    mAddress.AddParam("user_id", user);
    mAddress.AddParam("mediatype", "application/xml");
    // A GET carries no body, so any buffer left from an earlier request is replaced by empty data.
    mClient->SetMessageBodyBuffer(NData());
    SetContentKind(3);
    Run(service);
    return GetCallback();
}

DownloadRemoteItemInternal_t CRemoteStorageDownloadResponder::ReadReply(const NString& contentType,
                                                                        const NData& body, bool metadataOnly,
                                                                        std::vector<DownloadedItemResult>& results)
{
    // The result starts as an invalid-response error, so each early return reports that unless it
    // is changed later.
    DownloadRemoteItemInternal_t result;
    result.mError = kKNetErr_HTTPInvalidResponse;
    const std::vector<CVodirNetHTTPUtil::MultipartSection> parts =
        CVodirNetHTTPUtil::ParseMultipartResponseData(contentType, body);

    // Maps each manifest-name to the index of its record in `results`, so that data sections can
    // be matched to records by name.
    std::map<std::string, size_t> named;
    if (!parts.empty())
    {
        const std::unique_ptr<NXMLNode> document =
            NXMLEncoder::Decode(parts.front().body, nullptr, kNXMLSkipWhitespace);
        if (const NXMLNode* list = VodirNetRemoteItemXML::FindList(document.get()))
        {
            for (const NXMLNode* element : VodirNetRemoteItemXML::GetItems(*list))
            {
                DownloadedItemResult item;
                NString manifestName;
                // One unreadable element ends the whole reply with the invalid-response error;
                // records already pushed stay in `results`.
                if (!ParseFile(*element, item.details, &manifestName))
                    return result;
                results.push_back(item);
                if (!manifestName.IsEmpty())
                    named[manifestName.GetStdString()] = results.size() - 1;
            }
        }
    }

    // With data, the reply must hold exactly one section per named item plus the XML section; e.g.
    // three named items need four sections. Duplicate manifest names share one map entry and count
    // once.
    if (!metadataOnly && parts.size() != named.size() + 1)
        return result;
    result.mError = kKNetErr_None;
    result.mItemCount = results.size();
    // Metadata only: the count is set and no section beyond the XML one is looked at.
    if (metadataOnly)
        return result;

    // Section 0 is the XML list. Each later section must name a listed item and be written to a
    // new temporary file, or the whole reply fails with a local file error and a count of zero.
    for (size_t index = 1; index < parts.size(); ++index)
    {
        const auto target = named.find(GetPartName(parts[index]));
        bool written = false;
        if (target != named.end())
        {
            NFile file = NFileUtilities::GetTemporaryFile("storage");
            if (file.IsValid())
            {
                // Writing counts as done only when SetData returns kNoErr; a file that could not
                // be written is deleted, so no partial temporary file is left.
                written = file.SetData(parts[index].body) == kNoErr;
                if (written)
                    results[target->second].file = file;
                else
                    file.Delete();
            }
        }
        if (!written)
        {
            result.mError = kKNetErr_LocalFileError;
            result.mItemCount = 0;
            return result;
        }
    }
    return result;
}

void CRemoteStorageDownloadResponder::OnSuccess(const MsgHTTPComplete& reply, DownloadRemoteItemInternal_t& result)
{
    NString contentType;
    // If several Content-Type headers arrive, the last one wins; names are compared through
    // KHTTPHeaderList::IsSameName.
    for (const KHTTPHeader& header : reply.headers)
        if (KHTTPHeaderList::IsSameName(header.name, "Content-Type"))
            contentType = header.value;
    // mResults is emptied first, so a reply never adds to the records of an earlier one.
    mResults.clear();
    result = ReadReply(contentType, reply.body, mMetadataOnly, mResults);
    if (result.mError == kKNetErr_None)
        mLogger.WriteLine("Success: %llu items", static_cast<unsigned long long>(result.mItemCount));
    else if (result.mError == kKNetErr_LocalFileError)
        mLogger.WriteLine("Data part without a listed name, or its file could not be written");
    else
        mLogger.WriteLine("Invalid download reply");
}

void CRemoteStorageDownloadResponder::OnClientError(const MsgHTTPComplete& reply,
                                                    DownloadRemoteItemInternal_t& result)
{
    CVodirNetHttpResponder<DownloadRemoteItemInternal_t>::OnClientError(reply, result);
    // A 413 status is reported as a too-large error instead of whatever the base class set.
    if (reply.statusCode == 413)
        result.mError = kKNetErr_StorageFileTooLargeError;
}

std::vector<DownloadedItemResult> CRemoteStorageDownloadResponder::GetResults() const
{
    // Returns a copy taken under mStateLock, so the caller's vector is not affected by later
    // requests.
    StNMutex hold(mStateLock);
    return mResults;
}
