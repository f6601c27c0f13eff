#pragma once

#include "Network/HTTPTypes.h"
#include "Network/KHTTPHeaderList.h"

#include "NBroadcaster.h"
#include "NData.h"
#include "NFile.h"
#include "NMutex.h"
#include "NSemaphore.h"
#include "NString.h"

#include <atomic>
#include <cstdint>
#include <map>
#include <memory>
#include <mutex>
#include <set>
#include <thread>
#include <vector>

class CClientHTTP_curl;
struct curl_httppost;
struct curl_slist;
struct CURLMsg;

// The process's one HTTP transfer thread, "CClientHTTPCurl", over a libcurl multi handle. Callers reach it
// through four queues, each behind its own lock, never two at once: the clients, additions, removals and
// operations. Everything else (entries, easy handles, the callbacks) belongs to the thread, which starts
// with the first request.
class CClientHTTPThread_curl : public NBroadcaster
{
  public:
    static CClientHTTPThread_curl* Get();

    ~CClientHTTPThread_curl() override;

    int32_t ObtainClient(const std::shared_ptr<CClientHTTP_curl>& client);
    void ReleaseClient(int32_t id);
    // Queues a request; false when the id is not registered or still has a request under way. The request
    // owns `form` only when accepted.
    bool RequestURL(int32_t id, const NString& url, HTTPMethod method, const KHTTPHeaderList& headers,
                    const NData& body, uint64_t connectTimeout, uint64_t transferTimeout,
                    const NString& certificatePassword, const NData& certificateData, bool verifyPeer,
                    bool acceptCompressed, curl_httppost* form, bool downloadBody, bool saveData,
                    bool saveCertificate);
    void CancelRequest(int32_t id);
    bool IsBusy(int32_t id);
    int32_t GetPendingCount(int32_t id);

    bool IsThreadStarted() const { return mThreadStarted.load(); }

    // Certificates trusted besides the system's store (a PEM file); an invalid file trusts the store only.
    static void SetTrustedCertificateFile(const NFile& file);

    // libcurl's connect and total time-outs (seconds, 0 for none) for a request's two time-out ranges.
    static void GetCurlTimeouts(uint64_t connectTimeout, uint64_t transferTimeout, long& connectSeconds,
                                long& totalSeconds);
    // The failure kind of a transfer that ended without a reply.
    static uint32_t TranslateFailure(int curlResult, double totalTime, double nameLookupTime,
                                     double connectTime, long verifyResult);
    // Header lines of a transfer as a list; a name seen twice keeps its first form and its last value.
    static KHTTPHeaderList ParseHeaderBytes(const NData& bytes);

  private:
    struct ClientInfoEntry
    {
        std::weak_ptr<CClientHTTP_curl> client;
        int32_t pendingCount = 0;
    };

    struct ClientEntry
    {
        bool active = false;
        void* easyHandle = nullptr;
        curl_slist* headerList = nullptr;
        NData postBody;
        NData headerBytes;
        NData bodyBytes;
        curl_httppost* form = nullptr;
        bool saveCertificate = false;
        bool saveData = true;
        int sends = 0; // times the request of the current transfer was about to go out
    };

    struct OperationEntry
    {
        int32_t clientID = 0;
        int32_t kind = 0; // 0 request, 1 cancel
        NString url;
        HTTPMethod method = kHTTPMethodGET;
        KHTTPHeaderList headers;
        NData body;
        uint64_t connectTimeout = 0;
        uint64_t transferTimeout = 0;
        NString certificatePassword;
        NData certificateData;
        curl_httppost* form = nullptr;
        bool verifyPeer = true;
        bool acceptCompressed = true;
        bool downloadBody = true;
        bool saveData = true;
        bool saveCertificate = false;
    };

    CClientHTTPThread_curl();

    void ThreadEntry();
    bool ApplyRemovals();
    bool ApplyAdditions();
    void ApplyOperations();
    void SetUpTransfer(int32_t id, ClientEntry& entry, OperationEntry& operation);
    void DriveTransfers();
    void ReleaseTransfer(ClientEntry& entry);
    void ReleaseEntry(std::unique_ptr<ClientEntry>& entry);
    void FinishTransfer(int32_t id, ClientEntry& entry, const CURLMsg& message);
    std::shared_ptr<CClientHTTP_curl> FetchClient(int32_t id);
    ClientEntry* FindActiveEntry(int32_t id);
    bool HasTransferSetUp() const;
    void Shutdown();

    static size_t HeaderCallback(char* bytes, size_t size, size_t count, void* user);
    static size_t BodyCallback(char* bytes, size_t size, size_t count, void* user);
    static size_t SinkCallback(char* bytes, size_t size, size_t count, void* user);
    static int ProgressCallback(void* user, int64_t downloadTotal, int64_t downloadNow, int64_t uploadTotal,
                                int64_t uploadNow);
    static int SendOnceCallback(void* user, char* primaryIP, char* localIP, int primaryPort, int localPort);

    void* mMulti = nullptr;
    std::atomic<int32_t> mLastClientID{0};

    NMutex mClientsLock;
    std::map<int32_t, ClientInfoEntry> mClients;

    std::map<int32_t, std::unique_ptr<ClientEntry>> mActive; // transfer thread only

    NMutex mAdditionsLock;
    std::map<int32_t, std::unique_ptr<ClientEntry>> mAdditions;

    NMutex mRemovalsLock;
    std::set<int32_t> mRemovals;

    NMutex mOperationsLock;
    std::vector<OperationEntry> mOperations;

    NSemaphore mWake{0};
    std::thread mThread;
    std::once_flag mThreadOnce;
    std::atomic<bool> mThreadStarted{false};
    std::atomic<bool> mStop{false};
};
