/*
 * Runs one process-wide libcurl multi handle on a transfer thread started by the first request.
 * Client threads only queue work: ObtainClient, RequestURL, CancelRequest and ReleaseClient fill
 * mAdditions, mOperations and mRemovals under their own locks, and keep a per-client pendingCount
 * in mClients. On each pass, the thread applies removals, then additions, then operations, and
 * then drives the transfers. Per-client ClientEntry records with their easy handles live in
 * mActive. The libcurl callbacks receive the client id as their user pointer, look the entry up
 * again, and broadcast to the client, which they fetch as a weak reference.
 */
#include "Network/CClientHTTPThread_curl.h"

#include "Network/CClientHTTP_curl.h"

#include "Analytics/CVodirAnalyticsEvent.h"

#include "NThread.h"

#include <curl/curl.h>

#include <chrono>
#include <cstring>
#include <sched.h>

namespace
{
// A wait this long means the transfer thread itself was held up.
constexpr double kLongWaitSeconds = 5.0;

// Read by every later SetUpTransfer as the CA file.
std::mutex gTrustLock;
std::string gTrustedCertificateFile; // guarded by gTrustLock

// The user pointer carries an id, not an address, so a callback whose entry is gone finds nothing
// instead of a dangling pointer.
void* IDToUser(int32_t id)
{
    return reinterpret_cast<void*>(intptr_t(id));
}

int32_t UserToID(void* user)
{
    return int32_t(reinterpret_cast<intptr_t>(user));
}

// A name of token characters and a value without control characters but the tab.
bool IsHeaderLineSafe(const KHTTPHeader& header)
{
    const std::string& name = header.name.GetStdString();
    if (name.empty())
        return false;
    for (const char c : name)
    {
        const unsigned char byte = static_cast<unsigned char>(c);
        // Bytes up to 0x20 cover the controls and the space; a colon would end the name early.
        if (byte <= 0x20 || byte >= 0x7F || c == ':')
            return false;
    }
    for (const char c : header.value.GetStdString())
    {
        const unsigned char byte = static_cast<unsigned char>(c);
        // The tab is the only control character allowed in a value, so CR and LF are refused.
        if ((byte < 0x20 && c != '\t') || byte == 0x7F)
            return false;
    }
    return true;
}

NString GetServerCertificate(CURL* easy)
{
    curl_certinfo* info = nullptr;
    // Only the first certificate of the chain is searched; the text after the "Cert:" prefix is
    // returned, or an empty string when certificate info is unavailable.
    if (curl_easy_getinfo(easy, CURLINFO_CERTINFO, &info) != CURLE_OK || info == nullptr ||
        info->num_of_certs < 1 || info->certinfo == nullptr)
        return NString();
    for (curl_slist* item = info->certinfo[0]; item != nullptr; item = item->next)
        if (item->data != nullptr && std::strncmp(item->data, "Cert:", 5) == 0)
            return NString(item->data + 5);
    return NString();
}
} // namespace

CClientHTTPThread_curl* CClientHTTPThread_curl::Get()
{
    // Function-local static: built on the first Get and destroyed at process exit.
    static CClientHTTPThread_curl sThread;
    return &sThread;
}

CClientHTTPThread_curl::CClientHTTPThread_curl()
{
    curl_global_init(CURL_GLOBAL_ALL);
    mMulti = curl_multi_init();
}

CClientHTTPThread_curl::~CClientHTTPThread_curl()
{
    // With a running thread, the stop flag and a wake make the thread leave its loop and run
    // Shutdown itself; otherwise Shutdown runs here.
    if (mThreadStarted.load())
    {
        mStop.store(true);
        mWake.Signal();
        if (mThread.joinable())
            mThread.join();
    }
    else
    {
        Shutdown();
    }
    curl_multi_cleanup(mMulti);
    curl_global_cleanup();
}

void CClientHTTPThread_curl::SetTrustedCertificateFile(const NFile& file)
{
    std::lock_guard hold(gTrustLock);
    gTrustedCertificateFile = file.GetPathUTF8();
}

int32_t CClientHTTPThread_curl::ObtainClient(const std::shared_ptr<CClientHTTP_curl>& client)
{
    const int32_t id = ++mLastClientID;
    {
        StNMutex hold(mClientsLock);
        // A new client starts with no pending request.
        mClients[id] = ClientInfoEntry{client, 0};
    }
    {
        StNMutex hold(mAdditionsLock);
        // The thread moves this entry into mActive on its next pass; it has no easy handle yet.
        mAdditions[id] = std::make_unique<ClientEntry>();
    }
    return id;
}

void CClientHTTPThread_curl::ReleaseClient(int32_t id)
{
    {
        StNMutex hold(mClientsLock);
        mClients.erase(id);
    }
    {
        // An entry the thread has not taken yet simply goes.
        StNMutex hold(mAdditionsLock);
        if (mAdditions.erase(id) != 0)
            return;
    }
    {
        // The thread already holds the entry; it releases the entry's handle at its next
        // ApplyRemovals.
        StNMutex hold(mRemovalsLock);
        mRemovals.insert(id);
    }
}

bool CClientHTTPThread_curl::RequestURL(int32_t id, const NString& url, HTTPMethod method,
                                        const KHTTPHeaderList& headers, const NData& body, uint64_t connectTimeout,
                                        uint64_t transferTimeout, const NString& certificatePassword,
                                        const NData& certificateData, bool verifyPeer, bool acceptCompressed,
                                        curl_httppost* form, bool downloadBody, bool saveData,
                                        bool saveCertificate)
{
    // The thread starts only with the first request; mThreadStarted tells the destructor to join
    // it.
    std::call_once(mThreadOnce,
                   [this]
                   {
                       mThread = std::thread([this] { ThreadEntry(); });
                       mThreadStarted.store(true);
                   });

    {
        StNMutex hold(mClientsLock);
        auto found = mClients.find(id);
        // One request at a time per client: the thread would drop a second one and leave the client busy.
        if (found == mClients.end() || found->second.pendingCount > 0)
            return false;
        // Counted before queuing, so IsBusy is true at once; FinishTransfer or CancelRequest
        // lowers the count again.
        ++found->second.pendingCount;
    }

    OperationEntry operation;
    operation.clientID = id;
    // Kind 0 is a request and kind 1 is a cancel.
    operation.kind = 0;
    operation.url = url;
    operation.method = method;
    operation.headers = headers;
    operation.body = body;
    operation.connectTimeout = connectTimeout;
    operation.transferTimeout = transferTimeout;
    operation.certificatePassword = certificatePassword;
    operation.certificateData = certificateData;
    // The form travels with the operation; on the thread it is either handed to the entry or
    // freed.
    operation.form = form;
    operation.verifyPeer = verifyPeer;
    operation.acceptCompressed = acceptCompressed;
    operation.downloadBody = downloadBody;
    operation.saveData = saveData;
    operation.saveCertificate = saveCertificate;
    {
        StNMutex hold(mOperationsLock);
        mOperations.push_back(std::move(operation));
    }
    mWake.Signal();
    return true;
}

void CClientHTTPThread_curl::CancelRequest(int32_t id)
{
    {
        StNMutex hold(mOperationsLock);
        OperationEntry operation;
        operation.clientID = id;
        // The count drops now, so the client reads as idle before the thread has handled the
        // cancel.
        operation.kind = 1;
        mOperations.push_back(std::move(operation));
    }
    StNMutex hold(mClientsLock);
    auto found = mClients.find(id);
    if (found != mClients.end() && found->second.pendingCount > 0)
        --found->second.pendingCount;
}

bool CClientHTTPThread_curl::IsBusy(int32_t id)
{
    return GetPendingCount(id) > 0;
}

int32_t CClientHTTPThread_curl::GetPendingCount(int32_t id)
{
    StNMutex hold(mClientsLock);
    auto found = mClients.find(id);
    return found == mClients.end() ? 0 : found->second.pendingCount;
}

void CClientHTTPThread_curl::ThreadEntry()
{
    NThread::SetName("CClientHTTPCurl");
    for (;;)
    {
        // Blocks until RequestURL or the destructor signals.
        mWake.Wait();
        if (mStop.load())
            break;

        bool additionsNote;
        {
            StNMutex hold(mAdditionsLock);
            // Pending additions keep the loop going even with no active entries.
            additionsNote = !mAdditions.empty();
        }

        for (;;)
        {
            bool sleep = false;
            for (;;)
            {
                // Removals are applied repeatedly while they find something; the thread sleeps
                // when stopping or when there is nothing left to do.
                if (mStop.load() || (!additionsNote && mActive.empty()))
                {
                    sleep = true;
                    break;
                }
                if (!ApplyRemovals())
                    break;
            }
            if (sleep)
                break;

            // Additions come before operations, so a request finds its entry, and operations come
            // before the transfers are driven.
            const bool added = ApplyAdditions();
            ApplyOperations();
            DriveTransfers();

            // The loop keeps running while a transfer is set up or operations are queued;
            // otherwise it goes back to waiting.
            bool busy = HasTransferSetUp();
            if (!busy)
            {
                StNMutex hold(mOperationsLock);
                busy = !mOperations.empty();
            }
            if (!busy)
                break;
            // Besides this yield, curl_multi_wait in DriveTransfers waits up to 100 ms per pass.
            sched_yield();
            if (added)
                additionsNote = false;
        }
    }
    Shutdown();
}

bool CClientHTTPThread_curl::ApplyRemovals()
{
    StNMutex hold(mRemovalsLock);
    bool found = false;
    // Every id leaves the set; an id with no active entry has nothing to release.
    for (int32_t id : mRemovals)
    {
        auto entry = mActive.find(id);
        if (entry == mActive.end())
            continue;
        found = true;
        ReleaseEntry(entry->second);
        mActive.erase(entry);
    }
    mRemovals.clear();
    return found;
}

bool CClientHTTPThread_curl::ApplyAdditions()
{
    std::map<int32_t, std::unique_ptr<ClientEntry>> additions;
    {
        StNMutex hold(mAdditionsLock);
        // The swap keeps the lock only for the hand-over.
        additions.swap(mAdditions);
    }
    if (additions.empty())
        return false;

    // A client released before its entry arrived needs none.
    {
        StNMutex hold(mRemovalsLock);
        for (auto entry = additions.begin(); entry != additions.end();)
        {
            if (mRemovals.erase(entry->first) != 0)
                entry = additions.erase(entry);
            else
                ++entry;
        }
    }
    // Each surviving entry moves into mActive.
    for (auto& [id, entry] : additions)
        mActive[id] = std::move(entry);
    return true;
}

void CClientHTTPThread_curl::ApplyOperations()
{
    std::vector<OperationEntry> operations;
    {
        StNMutex hold(mOperationsLock);
        operations.swap(mOperations);
    }
    // A client obtained after the last additions were taken may already have a request here: its entry is
    // queued before its request, so taking the additions now finds it.
    ApplyAdditions();
    for (OperationEntry& operation : operations)
    {
        ClientEntry* entry = FindActiveEntry(operation.clientID);
        // The client was released, so nothing else owns the form.
        if (entry == nullptr)
        {
            if (operation.form != nullptr)
                curl_formfree(operation.form);
            continue;
        }
        if (operation.kind == 1)
        {
            // A cancel for a client with no transfer does nothing.
            if (!entry->active)
                continue;
            if (std::shared_ptr<CClientHTTP_curl> client = FetchClient(operation.clientID))
                client->BroadcastStatus(kHTTPStatusCancelled);
            // The broadcast may have released the client and so the entry.
            if (ClientEntry* still = FindActiveEntry(operation.clientID))
                ReleaseTransfer(*still);
        }
        else if (!entry->active)
        {
            // A request that arrives while the entry still has a transfer is dropped, and its form
            // is freed below.
            SetUpTransfer(operation.clientID, *entry, operation);
        }
        else if (operation.form != nullptr)
        {
            curl_formfree(operation.form);
        }
    }
}

void CClientHTTPThread_curl::GetCurlTimeouts(uint64_t connectTimeout, uint64_t transferTimeout,
                                             long& connectSeconds, long& totalSeconds)
{
    // The masks strip the carried bit. For example, transfer 30 and connect 10 with the top bit
    // set give connect 40 and total 30. Any value at or past kHTTPTimeoutNone becomes 0, which
    // libcurl reads as no limit.
    const uint64_t none = uint64_t(kHTTPTimeoutNone);
    const uint64_t transfer = transferTimeout & 0x7FFFFFFFu;
    totalSeconds = transfer >= none ? 0 : long(transfer);

    uint64_t connect;
    if ((connectTimeout & 0x80000000u) != 0)
        connect = (connectTimeout & 0x7FFFFFFFu) + transfer;
    else
        connect = connectTimeout;
    // A range carried into a phase without a limit has no limit either.
    connectSeconds = connect >= none ? 0 : long(connect);
}

void CClientHTTPThread_curl::SetUpTransfer(int32_t id, ClientEntry& entry, OperationEntry& operation)
{
    entry.active = true;
    // The count that SendOnceCallback checks restarts for this transfer.
    entry.sends = 0;
    entry.postBody.Clear();
    entry.headerBytes.Clear();
    entry.bodyBytes.Clear();
    if (entry.easyHandle != nullptr)
        curl_easy_reset(entry.easyHandle);
    else
        entry.easyHandle = curl_easy_init();
    CURL* easy = entry.easyHandle;
    if (easy == nullptr)
    {
        entry.active = false;
        if (operation.form != nullptr)
            curl_formfree(operation.form);
        return;
    }

    // Keeps libcurl from using signals, which it needs when run outside the main thread.
    curl_easy_setopt(easy, CURLOPT_NOSIGNAL, 1L);
    // This is an HTTP client: no other scheme may reach local files or other services.
    curl_easy_setopt(easy, CURLOPT_PROTOCOLS_STR, "http,https");
    // 0 turns the progress callback on.
    curl_easy_setopt(easy, CURLOPT_NOPROGRESS, 0L);
    curl_easy_setopt(easy, CURLOPT_HEADERFUNCTION, &CClientHTTPThread_curl::HeaderCallback);
    curl_easy_setopt(easy, CURLOPT_WRITEFUNCTION, &CClientHTTPThread_curl::BodyCallback);
    curl_easy_setopt(easy, CURLOPT_XFERINFOFUNCTION, &CClientHTTPThread_curl::ProgressCallback);
    // All three callbacks receive the client id.
    curl_easy_setopt(easy, CURLOPT_HEADERDATA, IDToUser(id));
    curl_easy_setopt(easy, CURLOPT_WRITEDATA, IDToUser(id));
    curl_easy_setopt(easy, CURLOPT_XFERINFODATA, IDToUser(id));

    curl_easy_setopt(easy, CURLOPT_SSL_VERIFYPEER, operation.verifyPeer ? 1L : 0L);
    // Off clears both the chain check and the host name check (2 checks the name).
    curl_easy_setopt(easy, CURLOPT_SSL_VERIFYHOST, operation.verifyPeer ? 2L : 0L);
    {
        std::lock_guard hold(gTrustLock);
        if (!gTrustedCertificateFile.empty())
            curl_easy_setopt(easy, CURLOPT_CAINFO, gTrustedCertificateFile.c_str());
    }
    if (operation.acceptCompressed)
        curl_easy_setopt(easy, CURLOPT_ACCEPT_ENCODING, "");

    if (entry.headerList != nullptr)
    {
        // The previous request's list is freed.
        curl_slist_free_all(entry.headerList);
        entry.headerList = nullptr;
    }
    for (const KHTTPHeader& header : operation.headers)
    {
        // A CR or LF would end the line and start another header of the value's choosing.
        if (!IsHeaderLineSafe(header))
            continue;
        const std::string line = header.name.GetStdString() + ":" + header.value.GetStdString();
        // A failed append returns null; the list built so far is kept.
        if (curl_slist* list = curl_slist_append(entry.headerList, line.c_str()))
            entry.headerList = list;
    }

    const bool sendsBody = operation.method == kHTTPMethodPOST || operation.method == kHTTPMethodPUT ||
                           operation.method == kHTTPMethodDELETE;
    if (operation.method == kHTTPMethodGET)
    {
        curl_easy_setopt(easy, CURLOPT_HTTPGET, 1L);
    }
    else if (operation.method == kHTTPMethodHEAD)
    {
        curl_easy_setopt(easy, CURLOPT_NOBODY, 1L);
    }
    else if (sendsBody)
    {
        if (operation.form != nullptr)
        {
            entry.form = operation.form;
            operation.form = nullptr;
            // The entry takes the form; ReleaseTransfer frees it.
            curl_easy_setopt(easy, CURLOPT_HTTPPOST, entry.form);
        }
        else
        {
            entry.postBody = operation.body;
            // An empty body still needs a pointer: null would make libcurl read the body from stdin.
            static const char kNothing[1] = {0};
            const void* bytes = entry.postBody.IsEmpty() ? static_cast<const void*>(kNothing) : entry.postBody.GetData();
            // The size is set explicitly so libcurl does not measure the bytes as a string.
            // libcurl does not copy them, so postBody must outlive the transfer in the entry.
            curl_easy_setopt(easy, CURLOPT_POSTFIELDSIZE, long(entry.postBody.GetSize()));
            curl_easy_setopt(easy, CURLOPT_POSTFIELDS, bytes);
        }
        // PUT and DELETE keep the POST body set-up and only change the method word.
        if (operation.method == kHTTPMethodPUT)
            curl_easy_setopt(easy, CURLOPT_CUSTOMREQUEST, "PUT");
        else if (operation.method == kHTTPMethodDELETE)
            curl_easy_setopt(easy, CURLOPT_CUSTOMREQUEST, "DELETE");
    }
    // A form given to any other method is freed unused.
    if (operation.form != nullptr)
    {
        curl_formfree(operation.form);
        operation.form = nullptr;
    }
    // After the method: asking for GET would switch a headers-only request back on.
    if (operation.method != kHTTPMethodHEAD)
        curl_easy_setopt(easy, CURLOPT_NOBODY, operation.downloadBody ? 0L : 1L);

    // libcurl does not copy the list; the entry owns it until the next set-up or release.
    curl_easy_setopt(easy, CURLOPT_HTTPHEADER, entry.headerList);
    // libcurl sends a request again, up to five times, when a kept-alive connection it reused turns out
    // closed without a reply; the server may well have acted on it. A POST is not safe to repeat: it goes out
    // once, on a kept connection like any other request, and fails instead of going out again; a caller that
    // wants a retry sends it again.
    if (operation.method == kHTTPMethodPOST)
    {
        curl_easy_setopt(easy, CURLOPT_PREREQFUNCTION, &CClientHTTPThread_curl::SendOnceCallback);
        curl_easy_setopt(easy, CURLOPT_PREREQDATA, IDToUser(id));
    }

    long connectSeconds = 0;
    long totalSeconds = 0;
    GetCurlTimeouts(operation.connectTimeout, operation.transferTimeout, connectSeconds, totalSeconds);
    // 0 means no limit for either value.
    curl_easy_setopt(easy, CURLOPT_TIMEOUT, totalSeconds);
    curl_easy_setopt(easy, CURLOPT_CONNECTTIMEOUT, connectSeconds);

    curl_easy_setopt(easy, CURLOPT_URL, operation.url.GetUTF8());

    entry.saveData = operation.saveData;
    entry.saveCertificate = operation.saveCertificate;
    // A fresh connection forces a handshake, so the chain is there to collect.
    if (entry.saveCertificate)
    {
        curl_easy_setopt(easy, CURLOPT_CERTINFO, 1L);
        curl_easy_setopt(easy, CURLOPT_FRESH_CONNECT, 1L);
    }

    // The next DriveTransfers performs it.
    curl_multi_add_handle(mMulti, easy);
    if (std::shared_ptr<CClientHTTP_curl> client = FetchClient(id))
        client->BroadcastStatus(kHTTPStatusOpeningConnection);
}

void CClientHTTPThread_curl::DriveTransfers()
{
    int descriptors = 0;
    const auto waitStart = std::chrono::steady_clock::now();
    // Waits up to 100 ms for socket activity.
    const CURLMcode waited = curl_multi_wait(mMulti, nullptr, 0, 100, &descriptors);
    const double waitedSeconds =
        std::chrono::duration<double>(std::chrono::steady_clock::now() - waitStart).count();
    if (waitedSeconds > kLongWaitSeconds)
    {
        CVodirAnalyticsEvent event("Vodir.VodirLib.LongCurlWait");
        event.SetValue("time", waitedSeconds);
        event.Submit();
    }
    // Transfers are performed only when the wait succeeded.
    if (waited == CURLM_OK)
    {
        int running = 0;
        curl_multi_perform(mMulti, &running);
    }

    int left = 0;
    while (CURLMsg* read = curl_multi_info_read(mMulti, &left))
    {
        // The message lives in the multi handle only until its easy handle leaves it.
        const CURLMsg message = *read;
        int32_t id = 0;
        ClientEntry* entry = nullptr;
        // The finished handle is matched to its client by a linear search.
        for (auto& [entryID, candidate] : mActive)
        {
            if (candidate->easyHandle != nullptr && candidate->easyHandle == message.easy_handle)
            {
                id = entryID;
                entry = candidate.get();
                break;
            }
        }
        if (entry == nullptr)
            continue;
        // An entry that is no longer active only has its handle released.
        if (!entry->active)
        {
            ReleaseTransfer(*entry);
            continue;
        }
        FinishTransfer(id, *entry, message);
    }
}

uint32_t CClientHTTPThread_curl::TranslateFailure(int curlResult, double totalTime, double nameLookupTime,
                                                  double connectTime, long verifyResult)
{
    // Explicit libcurl codes are mapped first; otherwise the failure is inferred from the timings.
    switch (curlResult)
    {
    case CURLE_COULDNT_RESOLVE_HOST:
        return kHTTPFailureHostNotFound;
    case CURLE_COULDNT_CONNECT:
        return kHTTPFailureCannotConnect;
    case CURLE_OPERATION_TIMEDOUT:
        return kHTTPFailureTimeout;
    case CURLE_SSL_CONNECT_ERROR:
        return kHTTPFailureSecureChannel;
    default:
        break;
    }
    // For example, a send error with lookup 0.01, connect 0.05 and verify result 0 gives
    // kHTTPFailureSecureChannel.
    if (totalTime == 0.0)
        return kHTTPFailureUnknown;
    if (nameLookupTime == 0.0)
        return kHTTPFailureHostNotFound;
    if (connectTime == 0.0)
        return kHTTPFailureCannotConnect;
    if (verifyResult != 0)
        return kHTTPFailureUnknown;
    return kHTTPFailureSecureChannel;
}

KHTTPHeaderList CClientHTTPThread_curl::ParseHeaderBytes(const NData& bytes)
{
    KHTTPHeaderList headers;
    // Lines end at LF; lines without a colon, such as status lines and blank lines, are skipped.
    const char* text = reinterpret_cast<const char*>(bytes.begin());
    const size_t size = bytes.GetSize();
    size_t start = 0;
    while (start < size)
    {
        const void* newline = std::memchr(text + start, '\n', size - start);
        if (newline == nullptr)
            break; // a last piece without its line end
        const size_t end = size_t(static_cast<const char*>(newline) - text);
        const std::string_view line(text + start, end - start);
        start = end + 1;

        const size_t colon = line.find(':');
        if (line.empty() || colon == std::string_view::npos)
            continue;
        // For example, "Content-Type: text/html" gives the name "Content-Type" and the value
        // "text/html" after Trim.
        NString value(line.substr(colon + 1));
        value.Trim();
        headers.SetValue(NString(line.substr(0, colon)), std::move(value));
    }
    return headers;
}

void CClientHTTPThread_curl::FinishTransfer(int32_t id, ClientEntry& entry, const CURLMsg& message)
{
    CURL* easy = entry.easyHandle;
    std::unique_ptr<MsgHTTPBase> record;
    NBroadcastMsg code = kMsgHTTPStatus;

    // Anything other than a done message for this handle reports a disconnect.
    if (message.msg != CURLMSG_DONE || message.easy_handle != easy)
    {
        auto status = std::make_unique<MsgHTTPStatus>();
        status->status = kHTTPStatusUnexpectedDisconnect;
        status->failure = kHTTPFailureUnknown;
        record = std::move(status);
    }
    else
    {
        long responseCode = 0;
        curl_easy_getinfo(easy, CURLINFO_RESPONSE_CODE, &responseCode);
        const CURLcode result = message.data.result;
        // A response code of 0 after success means no HTTP reply arrived.
        if (result != CURLE_OK || responseCode == 0)
        {
            double totalTime = 0.0;
            double lookupTime = 0.0;
            double connectTime = 0.0;
            long verifyResult = 0;
            curl_easy_getinfo(easy, CURLINFO_TOTAL_TIME, &totalTime);
            curl_easy_getinfo(easy, CURLINFO_NAMELOOKUP_TIME, &lookupTime);
            curl_easy_getinfo(easy, CURLINFO_CONNECT_TIME, &connectTime);
            curl_easy_getinfo(easy, CURLINFO_SSL_VERIFYRESULT, &verifyResult);
            auto status = std::make_unique<MsgHTTPStatus>();
            status->status = kHTTPStatusUnexpectedDisconnect;
            status->failure = TranslateFailure(int(result), totalTime, lookupTime, connectTime, verifyResult);
            record = std::move(status);
        }
        else
        {
            auto complete = std::make_unique<MsgHTTPComplete>();
            complete->statusCode = uint32_t(responseCode);
            char* effective = nullptr;
            if (curl_easy_getinfo(easy, CURLINFO_EFFECTIVE_URL, &effective) == CURLE_OK && effective != nullptr)
                complete->url = NString(effective);
            complete->headers = ParseHeaderBytes(entry.headerBytes);
            // The body moves into the record; the clears leave the entry empty for its next use.
            complete->body = std::move(entry.bodyBytes);
            entry.headerBytes.Clear();
            entry.bodyBytes.Clear();
            double lookupTime = 0.0;
            double connectTime = 0.0;
            if (curl_easy_getinfo(easy, CURLINFO_NAMELOOKUP_TIME, &lookupTime) == CURLE_OK &&
                curl_easy_getinfo(easy, CURLINFO_CONNECT_TIME, &connectTime) == CURLE_OK)
            {
                complete->nameLookupTime = lookupTime;
                complete->connectTime = connectTime;
            }
            else
            {
                // -1 marks times that could not be read.
                complete->nameLookupTime = -1.0;
                complete->connectTime = -1.0;
            }
            if (entry.saveCertificate)
                complete->certificate = GetServerCertificate(easy);
            record = std::move(complete);
            code = kMsgHTTPComplete;
        }
    }

    // The handle is released before the broadcast, so a listener may start a new request.
    ReleaseTransfer(entry);

    std::shared_ptr<CClientHTTP_curl> client;
    {
        StNMutex hold(mClientsLock);
        auto found = mClients.find(id);
        if (found != mClients.end())
        {
            client = found->second.client.lock();
            // The guard is needed because CancelRequest may already have lowered the count.
            if (found->second.pendingCount > 0)
                --found->second.pendingCount;
        }
    }
    if (client)
    {
        record->client = client.get();
        // Broadcast outside mClientsLock.
        client->BroadcastMessage(code, record.get());
    }
}

std::shared_ptr<CClientHTTP_curl> CClientHTTPThread_curl::FetchClient(int32_t id)
{
    StNMutex hold(mClientsLock);
    auto found = mClients.find(id);
    if (found == mClients.end())
        return nullptr;
    // Null once the client has been destroyed.
    return found->second.client.lock();
}

CClientHTTPThread_curl::ClientEntry* CClientHTTPThread_curl::FindActiveEntry(int32_t id)
{
    auto found = mActive.find(id);
    return found == mActive.end() ? nullptr : found->second.get();
}

bool CClientHTTPThread_curl::HasTransferSetUp() const
{
    for (const auto& [id, entry] : mActive)
        if (entry->active && entry->easyHandle != nullptr)
            return true;
    return false;
}

void CClientHTTPThread_curl::ReleaseTransfer(ClientEntry& entry)
{
    if (entry.easyHandle != nullptr)
    {
        // With no header function, libcurl hands header bytes to the write function; SinkCallback
        // discards whatever still arrives.
        curl_easy_setopt(entry.easyHandle, CURLOPT_HEADERFUNCTION, nullptr);
        curl_easy_setopt(entry.easyHandle, CURLOPT_WRITEFUNCTION, &CClientHTTPThread_curl::SinkCallback);
        curl_multi_remove_handle(mMulti, entry.easyHandle);
        curl_easy_cleanup(entry.easyHandle);
        entry.easyHandle = nullptr;
    }
    if (entry.headerList != nullptr)
    {
        curl_slist_free_all(entry.headerList);
        entry.headerList = nullptr;
    }
    if (entry.form != nullptr)
    {
        curl_formfree(entry.form);
        entry.form = nullptr;
    }
    entry.active = false;
}

void CClientHTTPThread_curl::ReleaseEntry(std::unique_ptr<ClientEntry>& entry)
{
    if (entry)
        ReleaseTransfer(*entry);
    entry.reset();
}

void CClientHTTPThread_curl::Shutdown()
{
    // Entries are released first, then the client table, additions and queued operations.
    for (auto& [id, entry] : mActive)
        ReleaseEntry(entry);
    mActive.clear();

    std::vector<std::shared_ptr<CClientHTTP_curl>> alive;
    {
        StNMutex hold(mClientsLock);
        for (auto& [id, info] : mClients)
            if (std::shared_ptr<CClientHTTP_curl> client = info.client.lock())
                alive.push_back(std::move(client));
        mClients.clear();
    }
    // Outside the lock: dropping the last reference runs a client's destructor.
    for (const std::shared_ptr<CClientHTTP_curl>& client : alive)
        client->mThread.store(nullptr);
    alive.clear();

    {
        StNMutex hold(mAdditionsLock);
        mAdditions.clear();
    }
    {
        StNMutex hold(mOperationsLock);
        for (OperationEntry& operation : mOperations)
            if (operation.form != nullptr)
                curl_formfree(operation.form);
        mOperations.clear();
    }
}

size_t CClientHTTPThread_curl::HeaderCallback(char* bytes, size_t size, size_t count, void* user)
{
    // The callbacks are static and reach the singleton through Get.
    CClientHTTPThread_curl* self = Get();
    const int32_t id = UserToID(user);
    ClientEntry* entry = self->FindActiveEntry(id);
    // Returning 0, less than the length, makes libcurl fail the transfer.
    if (entry == nullptr || !entry->active)
        return 0;

    const size_t length = size * count;
    // The first header bytes mark the connection as made.
    if (length != 0 && entry->headerBytes.IsEmpty())
    {
        if (std::shared_ptr<CClientHTTP_curl> client = self->FetchClient(id))
            client->BroadcastStatus(kHTTPStatusConnected);
        // A listener may have released the client meanwhile.
        entry = self->FindActiveEntry(id);
        if (entry == nullptr || !entry->active)
            return 0;
    }
    entry->headerBytes.AppendData(length, bytes);

    // A blank line ends a header block; the headers gathered so far are broadcast with it.
    if (length >= 2 && bytes[0] == '\r' && bytes[1] == '\n')
    {
        if (std::shared_ptr<CClientHTTP_curl> client = self->FetchClient(id))
        {
            long responseCode = 0;
            char* effective = nullptr;
            curl_easy_getinfo(entry->easyHandle, CURLINFO_RESPONSE_CODE, &responseCode);
            curl_easy_getinfo(entry->easyHandle, CURLINFO_EFFECTIVE_URL, &effective);
            client->BroadcastHeadersReceived(uint32_t(responseCode), effective ? NString(effective) : NString(),
                                             ParseHeaderBytes(entry->headerBytes));
        }
    }
    return length;
}

// The largest announced body length reserved for ahead of the bytes.
constexpr curl_off_t kReserveAnnouncedLimit = curl_off_t(256) << 20;

size_t CClientHTTPThread_curl::BodyCallback(char* bytes, size_t size, size_t count, void* user)
{
    CClientHTTPThread_curl* self = Get();
    const int32_t id = UserToID(user);
    ClientEntry* entry = self->FindActiveEntry(id);
    if (entry == nullptr || !entry->active)
        return 0;

    const size_t length = size * count;
    if (entry->saveData)
    {
        // Room for the announced length at the first bytes, so a large body is not copied as it grows; the
        // length is the server's word, so only a plausible one is taken.
        curl_off_t announced = 0;
        // The reserve happens only at the first bytes, and only when the announced length exceeds
        // this piece and stays within the limit. For example, 10 MB announced with a first piece
        // of 16 KB reserves 10 MB.
        if (entry->bodyBytes.IsEmpty() &&
            curl_easy_getinfo(entry->easyHandle, CURLINFO_CONTENT_LENGTH_DOWNLOAD_T, &announced) == CURLE_OK &&
            announced > curl_off_t(length) && announced <= kReserveAnnouncedLimit)
            entry->bodyBytes.Reserve(size_t(announced));
        entry->bodyBytes.AppendData(length, bytes);
    }
    // Each piece is broadcast, whether it is saved or not.
    if (std::shared_ptr<CClientHTTP_curl> client = self->FetchClient(id))
        client->BroadcastDataReceived(NData(length, bytes));
    return length;
}

size_t CClientHTTPThread_curl::SinkCallback(char*, size_t size, size_t count, void*)
{
    // Accepts and drops everything.
    return size * count;
}

int CClientHTTPThread_curl::SendOnceCallback(void* user, char*, char*, int, int)
{
    // Called each time the request is about to go out, on the first connection and on every retry.
    ClientEntry* entry = Get()->FindActiveEntry(UserToID(user));
    if (entry == nullptr || !entry->active)
        return CURL_PREREQFUNC_ABORT;
    // For example, the first call makes sends 1 and proceeds; a retry makes it 2 and aborts, so
    // the request fails instead of going out twice.
    return ++entry->sends == 1 ? CURL_PREREQFUNC_OK : CURL_PREREQFUNC_ABORT;
}

int CClientHTTPThread_curl::ProgressCallback(void* user, int64_t downloadTotal, int64_t downloadNow,
                                             int64_t uploadTotal, int64_t uploadNow)
{
    CClientHTTPThread_curl* self = Get();
    const int32_t id = UserToID(user);
    ClientEntry* entry = self->FindActiveEntry(id);
    if (entry == nullptr || !entry->active)
        return 0;
    std::shared_ptr<CClientHTTP_curl> client = self->FetchClient(id);
    if (!client)
        return 0;
    // Download figures are used when their total is known; otherwise upload figures, with a
    // negative total shown as 0 and the current as 0 unless the total is positive. Returning 0
    // lets the transfer go on.
    if (downloadTotal > 0)
        client->BroadcastProgress(downloadTotal, downloadNow);
    else
        client->BroadcastProgress(uploadTotal < 0 ? 0 : uploadTotal, uploadTotal > 0 ? uploadNow : 0);
    return 0;
}
