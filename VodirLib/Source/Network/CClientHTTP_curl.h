#pragma once

#include "Network/CClientHTTP.h"

#include <atomic>
#include <cstdint>
#include <memory>

struct curl_httppost;
class CClientHTTPThread_curl;

// The client over libcurl: each request is handed to the transfer thread, which runs it and broadcasts
// the client's messages.
class CClientHTTP_curl : public CClientHTTP
{
  public:
    ~CClientHTTP_curl() override;

    int GetURLAsync(const NString& url, HTTPMethod method) override;
    bool IsBusy() override;
    void Cancel(bool ignored) override;
    void SetDownloadBody(bool download) override { mDownloadBody = download; }
    void SetShouldSaveData(bool save) override { mSaveData = save; }
    void SetShouldSaveCert(bool save) override { mSaveCertificate = save; }
    bool AddMultipartData(const char* name, const char* contentType, const NData& data) override;
    bool AddMultipartFile(const char* name, const char* path) override;

    int32_t GetClientID() const { return mClientID; }

  private:
    friend class CClientHTTP;
    friend class CClientHTTPThread_curl;

    explicit CClientHTTP_curl(const NString& userAgent);
    void FinishCreate(const std::shared_ptr<CClientHTTP_curl>& self);

    int32_t mClientID = 0;
    bool mAcceptCompressed = true;
    // Set to null by the thread when it shuts down.
    std::atomic<CClientHTTPThread_curl*> mThread;
    curl_httppost* mFormFirst = nullptr;
    curl_httppost* mFormLast = nullptr;
    bool mSaveData = true;
    bool mDownloadBody = true;
    bool mSaveCertificate = false;
};
