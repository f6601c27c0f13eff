#pragma once

#include "System/CHObject.h"

#include <windows.h>
#include <winhttp.h>

#include "Network/CClientHTTP.h"

#include <NData.h>
#include <NListener.h>
#include <NString.h>

#include <atomic>
#include <deque>
#include <memory>
#include <mutex>
#include <vector>

// Which family of exported functions made a session: it picks the status numbering and the callback filter.
enum BrixInternetAPI : uint32_t
{
    kBrixInternetWinHTTP = 0,
    kBrixInternetWinINet = 1,
};

using BrixInternetStatusCallback = void (*)(HINTERNET handle, DWORD_PTR context, DWORD status, LPVOID info,
                                            DWORD length);

// The object behind every WinINet and WinHTTP handle: a session, a connection or a request. A request drives
// one framework HTTP client, synchronously when no status callback is in effect, otherwise asynchronously
// with the client's messages turned into status callbacks.
class CHInternet : public CHObject
{
  public:
    static constexpr uint32_t kServiceHTTP = 3;
    static constexpr uint32_t kFlagSecure = 0x00800000;

    struct SessionRecord
    {
        NString agent;
        NString proxy;
        NString proxyBypass;
        uint32_t flags = 0;
        uint32_t accessType = 0;
        uint32_t timeouts[4] = {0, 60000, 30000, 30000}; // resolve, connect, send, receive (ms)
    };

    struct ConnectionRecord
    {
        NString server;
        NString user;
        NString password;
        uint32_t port = 0;
        uint32_t flags = 0;
        uint32_t service = kServiceHTTP;
    };

    class CAsyncListener : public NListener
    {
      public:
        explicit CAsyncListener(CHInternet* owner) : mOwner(owner) {}
        ~CAsyncListener() override { RemoveFromBroadcasters(); }
        void DoMessage(NBroadcastMsg message, const void* param) override;

      private:
        CHInternet* mOwner;
    };

    struct HTTPRequestState
    {
        NData outgoing;
        NData received;
        std::shared_ptr<CClientHTTP> client;
        CClientHTTP::Cancellable cancellable;
        MsgHTTPComplete complete;
        NString verb;
        NString object;
        NString version;
        NString referrer;
        std::vector<NString> acceptTypes;
        uint32_t flags = 0;
        uint32_t readOffset = 0;
        uint32_t failure = 0;        // the last transport failure kind of a synchronous send
        bool failed = false;         // the last synchronous send ended without a reply
    };

    // A new session with the default time-outs.
    static CHInternet* Create(const NString& agent, uint32_t accessType, const NString& proxy,
                              const NString& proxyBypass, uint32_t flags, BrixInternetAPI api);
    // The handle's object when the value is a live internet handle, else null.
    static CHInternet* FromHandle(const void* handle);

    // A connection of this session; null when this is not a session.
    CHInternet* CreateConnection(const NString& server, const NString& user, const NString& password,
                                 uint32_t port, uint32_t service, uint32_t flags);
    // A request of this HTTP connection; null on any other handle or when it cannot be opened.
    CHInternet* CreateHTTPRequest(const NString& verb, const NString& object, const NString& version,
                                  const NString& referrer, const std::vector<NString>& acceptTypes,
                                  uint32_t flags);

    bool IsSession() const { return mSession != nullptr; }
    bool IsConnection() const { return mConnection != nullptr; }
    bool IsRequest() const { return mRequest != nullptr; }
    BrixInternetAPI GetAPI() const { return mAPI; }
    HINTERNET AsHINTERNET() { return static_cast<HINTERNET>(AsHandle()); }

    // Headers and body.
    bool AddRequestHeaders(const NString& text, uint32_t modifiers);
    static KHTTPHeaderList GetHeaders(const NString& text);
    NString GetRequestHeader(const NString& name) const;
    bool SetHTTPBody(const NData& bytes);
    bool BeginRequest(uint32_t totalBytes);
    bool WriteRequest(const void* bytes, size_t size);
    bool EndRequest();
    bool SetCertificatePassword(const NString& password);
    bool SetCertificateData(const NData& data);
    bool DisableCertValidation(bool disable);
    bool SetTimeouts(uint32_t resolve, uint32_t connect, uint32_t send, uint32_t receive);
    const SessionRecord* GetSessionRecord() const { return mSession.get(); }
    bool WasSent();

    // Sending and receiving. A synchronous send that got no reply returns false with the thread's last error
    // set from the transport failure.
    bool SendHTTPRequest();
    bool QueryHTTPResponse(uint32_t level, const NString& name, void* buffer, DWORD* length, DWORD* index);
    static bool GetValueWCHAR(const NString& text, void* buffer, DWORD* length);
    bool QueryDataAvailable(DWORD* out);
    bool ReadHTTPRequest(void* buffer, uint32_t size, DWORD* out);
    // The server certificate as a context made by the certificate layer, when the reply carried one.
    bool GetCertificateContext(const void** out);
    // The certificate layer's maker of a context from certificate text; set by whoever links that layer.
    using CertificateContextMaker = const void* (*)(const NString& certificate);
    static void SetCertificateContextMaker(CertificateContextMaker maker);

    // Status callbacks.
    void SetStatusCallback(BrixInternetStatusCallback callback, uint32_t mask);
    BrixInternetStatusCallback GetStatusCallback() const { return mCallback; }
    DWORD_PTR GetStatusContext() const { return mContext; }
    void SetStatusContext(DWORD_PTR context) { mContext = context; }
    void QueueCallback(uint32_t status, void* info, uint32_t length, bool last);
    template <typename T> void QueueCallbackWithData(uint32_t status, const T& value)
    {
        QueueCallbackBytes(status, &value, sizeof(T));
    }
    void DispatchCallback(uint32_t status) { QueueCallback(status, nullptr, 0, false); }
    void DispatchCallback(uint32_t status, uint32_t value) { QueueCallbackWithData(status, value); }

    // The handle-closing callback (WinHTTP), then the caller's reference goes.
    void CloseHandle();

    // The error a transport failure kind stands for.
    static DWORD GetErrorForFailure(uint32_t failure);

  protected:
    ~CHInternet() override;

  private:
    struct PendingCall
    {
        BrixInternetStatusCallback callback = nullptr;
        DWORD_PTR context = 0;
        uint32_t status = 0;
        void* info = nullptr;
        uint32_t length = 0;
        std::vector<uint8_t> data; // when not empty, info points here
    };

    CHInternet();

    bool OpenHTTPRequest(const NString& verb, const NString& object, const NString& version,
                         const NString& referrer, const std::vector<NString>& acceptTypes, uint32_t flags);
    void QueueCallbackBytes(uint32_t status, const void* bytes, size_t size);
    void Enqueue(PendingCall&& call, bool last);
    void RequestSent();
    void OnComplete(const MsgHTTPComplete& complete);
    void OnStatus(const MsgHTTPStatus& status);
    HTTPMethod GetMethod() const;
    NString GetURL() const;

    std::unique_ptr<SessionRecord> mSession;
    CHInternet* mParentSession = nullptr;
    std::unique_ptr<ConnectionRecord> mConnection;
    CHInternet* mParentConnection = nullptr;
    std::unique_ptr<HTTPRequestState> mRequest;
    mutable std::mutex mStateLock; // guards the request's buffers and completion record

    BrixInternetStatusCallback mCallback = nullptr;
    uint32_t mMask = 0;
    DWORD_PTR mContext = 0;
    CAsyncListener* mListener = nullptr;
    BrixInternetAPI mAPI = kBrixInternetWinINet;

    std::mutex mSentLock;
    bool mSent = false;
    std::atomic<int32_t> mBusy{0};

    std::mutex mQueueLock;
    std::deque<PendingCall> mQueue;
    bool mDispatching = false;
    std::atomic<bool> mClosed{false};
};
