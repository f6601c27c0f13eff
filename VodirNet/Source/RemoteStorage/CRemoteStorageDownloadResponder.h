#pragma once

#include "Http/CVodirNetHttpResponder.h"
#include "RemoteStorage/VodirNetRemoteStorageTypes.h"

#include <vector>

// Reads listed items: their details only, or their details with their data as a multipart reply (an XML part
// then one part per data file, named by the items' "manifest-name").
class CRemoteStorageDownloadResponder : public CVodirNetHttpResponder<DownloadRemoteItemInternal_t>
{
  public:
    CRemoteStorageDownloadResponder();
    ~CRemoteStorageDownloadResponder() override;

    // Null for an empty list, or while the request is busy or waiting out its retry delay.
    CVodirNetCallback<DownloadRemoteItemInternal_t>* DownloadItems(CVodirNetService* service,
                                                                   const std::vector<uint64_t>& fileIds,
                                                                   bool metadataOnly, CVodirNetUserID user);

    // One "storage-file" element; true when every required element was there.
    static bool ParseFile(const NXMLNode& element, VodirNetRemoteItemDetails& record, NString* manifestName);

    // Maps a reply to its items and data files (each data part written to a new temporary file). Results read
    // before a failure stay in `results`.
    static DownloadRemoteItemInternal_t ReadReply(const NString& contentType, const NData& body, bool metadataOnly,
                                                  std::vector<DownloadedItemResult>& results);

    std::vector<DownloadedItemResult> GetResults() const;

  protected:
    void OnSuccess(const MsgHTTPComplete& reply, DownloadRemoteItemInternal_t& result) override;
    void OnClientError(const MsgHTTPComplete& reply, DownloadRemoteItemInternal_t& result) override;

  private:
    bool mMetadataOnly = false;
    std::vector<DownloadedItemResult> mResults; // guarded by mStateLock
};
