#pragma once

#include "Http/CHTTPLogger.h"
#include "Http/CVodirNetHttpCache.h"
#include "Http/CVodirNetURI.h"
#include "Types/VodirNetErr.h"

#include "Network/CClientHTTP.h"
#include "Network/HTTPTypes.h"

#include "NListener.h"
#include "NString.h"
#include "NanoTypes.h"

#include <atomic>
#include <cstdint>
#include <memory>

class CVodirNetService;

// One request to the online service: builds its address, sends itself with the session's bearer token,
// revalidates its cached reply, logs its traffic, maps the HTTP outcome to a result code and remembers how
// long to wait before a retry. Handlers run on the HTTP client's transfer thread.
class CVodirNetHttpResponder_Base : public NListener
{
  public:
    using Clock = NTime (*)();

    CVodirNetHttpResponder_Base(const NString& pathTemplate, ModuleURL_t module, HTTPMethod method, bool useCache);
    ~CVodirNetHttpResponder_Base() override;

    void DoMessage(NBroadcastMsg code, const void* message) override;
    virtual void Init(const NString& name);
    virtual bool IsBusy() const;
    virtual void Run(CVodirNetService* service);

    // Ends the request for good; a pending result is delivered once.
    void Shutdown();
    bool IsShutDown() const { return mShutDown; }
    // Whether the request may be sent again now: at once after a usable reply, after "Retry-After" or 5 seconds
    // after a server error or an unreadable reply, after the retry delay after any other failure.
    bool ShouldReconnect(bool requireLogin) const;
    // A body "[error:text]": true with the text.
    static bool CheckAppLevelError(const MsgHTTPComplete& reply, NString* text);

    CVodirNetURI& GetAddress() { return mAddress; }
    CVodirNetHttpCache& GetCache() { return mCache; }
    CHTTPLogger& GetLogger() { return mLogger; }
    CClientHTTP* GetClient() const { return mClient.get(); }

    void SetTimeout(uint32_t seconds) { mTimeout = seconds; }
    void SetRetryDelay(uint32_t seconds) { mRetryDelay = seconds; }
    void SetContentKind(int32_t kind) { mContentKind = kind; }
    void SetSendToken(bool send) { mSendToken = send; }
    void SetUseLoginCode(bool use) { mUseLoginCode = use; }
    double GetRetryAfter() const { return mRetryAfter; }
    VodirNetErr GetServiceStatus() const { return mServiceStatus; }

    // The clock of the retry timing (tests advance their own).
    static void SetClock(Clock clock);
    static NString GetContentType(int32_t kind);
    // Seconds on that clock.
    static NTime Now();

  protected:
    virtual void OnStart(CVodirNetService* service) = 0;
    virtual void OnEnd() = 0;
    virtual void OnReceiveData_Base(const MsgHTTPReceiveData& data) = 0;
    virtual void OnReceiveHeaders_Base(const MsgHTTPReceiveHeader& headers) = 0;
    virtual void OnSuccess_Base(const MsgHTTPComplete& reply) = 0;
    virtual void OnClientError_Base(const MsgHTTPComplete& reply) = 0;
    virtual void OnServerError_Base(const MsgHTTPComplete& reply) = 0;
    virtual void OnUnknownError_Base(const MsgHTTPComplete& reply) = 0;
    virtual void OnDisconnect_Base(const MsgHTTPStatus& status) = 0;
    virtual void OnCancelled_Base(const MsgHTTPStatus& status) = 0;

    // The reply just handled was a success by its status but its body could not be read (a portal's or proxy's
    // page, a damaged body): the next attempt waits as after a server error.
    void MarkReplyUnreadable() { mServiceStatus = kKNetErr_HTTPInvalidResponse; }

    CVodirNetHttpCache mCache;
    CVodirNetURI mAddress;
    CHTTPLogger mLogger;
    std::shared_ptr<CClientHTTP> mClient;
    // Written by the transfer thread, read by the owner's retry checks.
    std::atomic<NTime> mLastStatusTime{0.0};
    std::atomic<double> mRetryAfter{0.0};
    std::atomic<VodirNetErr> mServiceStatus{kKNetErr_None};
    uint32_t mTimeout = 10;
    uint32_t mRetryDelay = 1;
    int32_t mContentKind = 0;
    bool mSendToken = true;
    bool mUseCache;
    bool mUseLoginCode = false;
    bool mShutDown = false;

  private:
    void HandleComplete(const MsgHTTPComplete& reply);
    void UpdateServiceStatus(const MsgHTTPComplete& reply);
};
