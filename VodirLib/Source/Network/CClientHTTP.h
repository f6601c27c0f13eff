#pragma once

#include "Network/HTTPTypes.h"
#include "Network/KHTTPHeaderList.h"

#include "NBroadcaster.h"
#include "NData.h"
#include "NDictionary.h"
#include "NFile.h"
#include "NListener.h"
#include "NMutex.h"
#include "NString.h"

#include <condition_variable>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <vector>

// The HTTP client. Requests run on the one transfer thread of the process; listeners hear about them
// there, as 'htst', 'htrh', 'htrd', 'htpr' and finally 'htcm' (see HTTPTypes.h). One request at a time per
// client. Made only by Create.
class CClientHTTP : public NBroadcaster
{
  public:
    // Lets another thread cancel a GetURLSync: the owner sets the flag (Cancel does it) and the installed
    // function, if any, runs.
    struct Cancellable
    {
        std::mutex mutex;
        std::function<void()> function;
        bool cancelled = false;

        // Replaces the function; runs it at once, under the lock, when the flag is already set.
        void SetFunction(std::function<void()>&& newFunction);
        // Sets the flag and runs the installed function, under the lock.
        void Cancel();
    };

    // The listener a GetURLSync waits with.
    class CSynchronousWait : public NListener
    {
      public:
        CSynchronousWait();
        ~CSynchronousWait() override;

        void DoMessage(NBroadcastMsg message, const void* param) override;
        void WaitUntilDone();

        std::mutex mutex;
        std::condition_variable condition;
        bool done = false;
        MsgHTTPComplete complete; // its body is the received body

      private:
        void Finish();
    };

    static std::shared_ptr<CClientHTTP> Create(const NString& userAgent);

    ~CClientHTTP() override;

    // Starts the request and waits for its end. 0 once it ended (the record's statusCode is 0 when it was
    // cancelled, failed or the client went away); otherwise what GetURLAsync refused it with, without
    // touching `body` or `complete`. The received body is appended to `body`.
    virtual int GetURLSync(const NString& url, NData* body, MsgHTTPComplete* complete,
                           HTTPMethod method = kHTTPMethodGET, Cancellable* cancellable = nullptr);
    // Queues the request: 0, or -8 when it cannot be queued (no transfer thread, or a request of this
    // client is still under way).
    virtual int GetURLAsync(const NString& url, HTTPMethod method) = 0;
    virtual bool IsBusy() = 0;
    // Cancels the request under way; listeners then hear 'htst' kHTTPStatusCancelled instead of 'htcm'.
    virtual void Cancel(bool ignored) = 0;
    virtual void SetDownloadBody(bool download);
    // Off turns the server certificate and host name checks off for later requests.
    virtual void SetCertificateSecurity(bool secure);
    virtual void SetShouldSaveData(bool save);
    virtual void SetShouldSaveCert(bool save);
    // Parts of the form sent with the next POST, PUT or DELETE instead of the message body.
    virtual bool AddMultipartData(const char* name, const char* contentType, const NData& data);
    virtual bool AddMultipartFile(const char* name, const char* path);

    // Request headers.
    KHTTPHeaderList GetHeaders() const { return mHeaders; }
    NString GetHeader(const NString& name) const { return mHeaders.GetValue(name); }
    void SetHeader(const NString& name, const NString& value) { mHeaders.SetValue(name, value); }
    void AddHeaders(const KHTTPHeaderList& headers);
    void RemoveHeader(const NString& name) { mHeaders.RemoveValues(name); }
    void RemoveHeaders() { mHeaders.clear(); }

    const NData& GetMessageBodyBuffer() const { return mBody; }
    void SetMessageBodyBuffer(const NData& body) { mBody = body; }

    // Kept and handed to the transfer; no client certificate is presented.
    void SetCertificatePassword(const NString& password) { mCertificatePassword = password; }
    NString GetCertificatePassword() const { return mCertificatePassword; }
    void SetCertificateData(const NData& data) { mCertificateData = data; }
    NData GetCertificateData() const { return mCertificateData; }

    // Redirects are never followed; a 3xx reply completes the request.
    void SetRedirectLimit(uint32_t limit) { mRedirectLimit = limit; }
    uint32_t GetRedirectLimit() const { return mRedirectLimit; }

    // One value for the phases [from, to): the earlier phases are marked as carried into phase to - 1.
    void SetTimeoutSeconds(uint32_t seconds, HTTPTimeoutMarker from, HTTPTimeoutMarker to);
    // The sum over [from, to); 0x7FFFFFFF when a phase has no limit; the top bit set when the range's
    // time continues into later phases.
    int32_t GetTimeoutSeconds(HTTPTimeoutMarker from, HTTPTimeoutMarker to) const;

    void AppendDebugInfo(const NString& text);
    void SetDebugFile(const NFile& file, bool startFresh);
    NString GetDebugInfo() const;

    // application/x-www-form-urlencoded bodies.
    static NData GetPostDataForDictionary(const NDictionary& fields);
    static NData GetPostDataForStringList(const NString& key, const std::vector<NString>& values,
                                          bool continuing);

    // Called on the transfer thread.
    void BroadcastStatus(HTTPStatus status);
    void BroadcastProgress(int64_t total, int64_t current);
    void BroadcastDataReceived(const NData& data);
    void BroadcastHeadersReceived(uint32_t statusCode, const NString& url, const KHTTPHeaderList& headers);

  protected:
    explicit CClientHTTP(const NString& userAgent);

    bool mCertificateChecksOff = false;
    KHTTPHeaderList mHeaders;
    NData mBody;
    uint32_t mRedirectLimit = 5;
    int32_t mTimeouts[kHTTPTimeoutEnd];
    mutable NMutex mDebugLock;
    NString mDebugText;                 // guarded by mDebugLock
    std::unique_ptr<NFile> mDebugFile; // guarded by mDebugLock
    NString mCertificatePassword;
    NData mCertificateData;
    std::weak_ptr<CClientHTTP> mSelf;
};
