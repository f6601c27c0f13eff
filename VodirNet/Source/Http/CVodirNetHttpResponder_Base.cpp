/*
 * Drives one request at a time. Run builds the URL from mAddress, sets the headers that belong to
 * this run, and starts the transfer. The client's broadcasts come back through DoMessage, which
 * routes them to the subclass's _Base hooks, and a run is closed by OnEnd. Each complete reply
 * also records a service status, its time and any Retry-After delay, which ShouldReconnect uses to
 * space out reconnections. Init must create the client before Run; after Shutdown, Run ends at
 * once.
 */
#include "Http/CVodirNetHttpResponder_Base.h"

#include "Core/CVodirNetCore.h"
#include "Service/CVodirNetService.h"
#include "User/CVodirNetUser.h"

#include "NTimeUtilities.h"

#include <atomic>
#include <cstdlib>
#include <cxxabi.h>
#include <typeinfo>

namespace
{
// A function pointer that Now uses in place of the system time; null means the system time.
std::atomic<CVodirNetHttpResponder_Base::Clock> sResponderClock{nullptr};

NString GetTypeName(const std::type_info& type)
{
    int status = 0;
    char* readable = abi::__cxa_demangle(type.name(), nullptr, nullptr, &status);
    NString name(status == 0 && readable != nullptr ? readable : type.name());
    std::free(readable);
    return name;
}

// The header's value as seconds; 0 when absent or not a number.
double ReadRetryAfter(const KHTTPHeaderList& headers)
{
    if (!headers.HasValue("Retry-After"))
        return 0.0;
    const std::string text = headers.GetValue("Retry-After").GetStdString();
    char* end = nullptr;
    const double seconds = std::strtod(text.c_str(), &end);
    // !(seconds >= 0.0) also rejects NaN. Example: "120" gives 120 s, while text beginning with
    // letters, a negative value or one above 1e9 gives 0, which ShouldReconnect treats as no
    // header.
    if (end == text.c_str() || !(seconds >= 0.0) || seconds > 1.0e9)
        return 0.0;
    return seconds;
}
} // namespace

CVodirNetHttpResponder_Base::CVodirNetHttpResponder_Base(const NString& pathTemplate, ModuleURL_t module,
                                                         HTTPMethod method, bool useCache)
    : mAddress(pathTemplate, module, method), mUseCache(useCache)
{
}

CVodirNetHttpResponder_Base::~CVodirNetHttpResponder_Base()
{
    RemoveFromBroadcasters();
}

void CVodirNetHttpResponder_Base::SetClock(Clock clock)
{
    sResponderClock.store(clock);
}

NTime CVodirNetHttpResponder_Base::Now()
{
    const Clock clock = sResponderClock.load();
    return clock != nullptr ? clock() : NTimeUtilities::GetTime();
}

NString CVodirNetHttpResponder_Base::GetContentType(int32_t kind)
{
    switch (kind)
    {
        case 1:
            return "application/json";
        case 2:
            return "text/plain";
        case 3:
            return NString();
        default:
            // Kinds other than 1, 2 and 3, such as 0, send a form body.
            return "application/x-www-form-urlencoded";
    }
}

void CVodirNetHttpResponder_Base::Init(const NString& name)
{
    mClient = CClientHTTP::Create(NString());
    mClient->AddListener(this);
    mLogger.SetClient(mClient.get());
    mLogger.SetName(name);
    mLogger.SetLogFile();
    // The login code goes into the address only for a responder that asks for it, and only when
    // the core service exists.
    if (mUseLoginCode)
    {
        if (const CVodirNetCore* core = CVodirNetService::Get<CVodirNetCore>())
            mAddress.SetGameCode(core->GetLoginCode());
    }
}

bool CVodirNetHttpResponder_Base::IsBusy() const
{
    return mClient != nullptr && mClient->IsBusy();
}

void CVodirNetHttpResponder_Base::Run(CVodirNetService* service)
{
    // OnStart comes before any check so that the early returns below can close the run with OnEnd
    // and the caller still gets a result.
    OnStart(service);
    if (mClient == nullptr || mShutDown)
    {
        OnEnd();
        return;
    }

    // Headers of an earlier run must not leak into this one.
    mClient->RemoveHeader("Content-Type");
    mClient->RemoveHeader("Authorization");
    mClient->RemoveHeader("If-None-Match");

    // Content-Type goes out only with a body, and Authorization only when this responder sends the
    // token and the user service exists.
    if (!mClient->GetMessageBodyBuffer().IsEmpty())
        mClient->SetHeader("Content-Type", GetContentType(mContentKind));
    if (const CVodirNetUser* user = CVodirNetService::Get<CVodirNetUser>(); user != nullptr && mSendToken)
        mClient->SetHeader("Authorization", NString("Bearer " + user->GetToken().GetStdString()));

    const NString url = mAddress.BuildFullURI();
    // This comes after If-None-Match was removed above, so only the stored tag for this URL is
    // sent.
    if (mUseCache)
        mCache.ApplyCacheHeaders(url, *mClient, mAddress.GetMethod());
    // A timeout of 0 is sent as 2147483647 seconds, the largest signed 32-bit value.
    mClient->SetTimeoutSeconds(mTimeout == 0 ? 2147483647u : mTimeout, kHTTPTimeoutResolve, kHTTPTimeoutEnd);

    if (mClient->GetURLAsync(url, mAddress.GetMethod()) != 0)
    {
        // Never started: the caller still gets its one result.
        mLogger.WriteLine("Request could not be started: %s", url.GetUTF8());
        OnEnd();
    }
}

void CVodirNetHttpResponder_Base::UpdateServiceStatus(const MsgHTTPComplete& reply)
{
    const uint32_t status = reply.statusCode;
    // Example: 503 gives service unavailable, 500 a server error, 200 or 304 none, and 404 or any
    // status outside 200-599 Unknown.
    if (status == 503)
        mServiceStatus = kKNetErr_HTTPServiceUnavialable;
    else if (status >= 500 && status <= 599)
        mServiceStatus = kKNetErr_HTTPServerError;
    else if (status >= 200 && status <= 399)
        mServiceStatus = kKNetErr_None;
    else
        mServiceStatus = kKNetErr_Unknown;
    mLastStatusTime = Now();
    mRetryAfter = ReadRetryAfter(reply.headers);
}

void CVodirNetHttpResponder_Base::HandleComplete(const MsgHTTPComplete& received)
{
    // The cache turns a 304 into a reply carrying the stored body before anything reads the
    // status. That reply still reads 304, so it counts as a success below.
    const MsgHTTPComplete& reply = mUseCache ? mCache.GetHTTPComplete(received) : received;
    UpdateServiceStatus(reply);

    const uint32_t status = reply.statusCode;
    // Only a request that carried the session's token learns anything about it from a 401: a refused revoke
    // of a token, or a refused login, says nothing about the session's own.
    if (status == 401 && mSendToken)
    {
        CVodirNetUser* user = CVodirNetService::Get<CVodirNetUser>();
        if (user != nullptr && user->IsLoggedIn())
            user->MarkTokenAsInvalid();
    }

    if (status >= 200 && status <= 399)
        OnSuccess_Base(reply);
    else if (status >= 400 && status <= 499)
        OnClientError_Base(reply);
    else if (status >= 500 && status <= 599)
        OnServerError_Base(reply);
    else
        OnUnknownError_Base(reply);
    OnEnd();
}

void CVodirNetHttpResponder_Base::DoMessage(NBroadcastMsg code, const void* message)
{
    if (message == nullptr)
        return;
    if (code == kMsgHTTPComplete)
    {
        HandleComplete(*static_cast<const MsgHTTPComplete*>(message));
    }
    else if (code == kMsgHTTPReceiveData)
    {
        // Every received chunk calls NotifyReconnect on the user service before the subclass sees
        // the data.
        if (CVodirNetUser* user = CVodirNetService::Get<CVodirNetUser>())
            user->NotifyReconnect(false);
        OnReceiveData_Base(*static_cast<const MsgHTTPReceiveData*>(message));
    }
    else if (code == kMsgHTTPReceiveHeader)
    {
        OnReceiveHeaders_Base(*static_cast<const MsgHTTPReceiveHeader*>(message));
    }
    else if (code == kMsgHTTPStatus)
    {
        const auto& status = *static_cast<const MsgHTTPStatus*>(message);
        // Only a cancel or an unexpected disconnect ends the run here; any other status leaves it
        // running until its completion.
        if (status.status == kHTTPStatusCancelled)
        {
            OnCancelled_Base(status);
            OnEnd();
        }
        else if (status.status == kHTTPStatusUnexpectedDisconnect)
        {
            CVodirNetUser* user = CVodirNetService::Get<CVodirNetUser>();
            if (user != nullptr && user->IsLoggedIn())
                user->NotifyDisconnect(NString("Disconnected: " + GetTypeName(typeid(*this)).GetStdString()));
            OnDisconnect_Base(status);
            OnEnd();
        }
    }
}

bool CVodirNetHttpResponder_Base::ShouldReconnect(bool requireLogin) const
{
    double wait = 0.0;
    const VodirNetErr status = mServiceStatus.load();
    const double retryAfter = mRetryAfter.load();
    // Example: after a 503 with Retry-After 30 the wait is 30 s, or 5 s without the header. After
    // a success it is 0, and after a 4xx (status Unknown) it is mRetryDelay seconds. The wait
    // counts from the last complete reply.
    if (status == kKNetErr_None)
        wait = 0.0;
    else if (status == kKNetErr_HTTPServerError || status == kKNetErr_HTTPServiceUnavialable ||
             status == kKNetErr_HTTPInvalidResponse)
        wait = retryAfter != 0.0 ? retryAfter : 5.0;
    else
        wait = double(mRetryDelay);

    const CVodirNetUser* user = CVodirNetService::Get<CVodirNetUser>();
    if (user == nullptr)
        return false;
    const bool waited = Now() - mLastStatusTime > wait;
    // With requireLogin the user must be logged in; otherwise it is enough that the user service
    // does not report a disconnect.
    if (requireLogin)
        return waited && user->IsLoggedIn();
    return waited && !user->IsDisconnected();
}

bool CVodirNetHttpResponder_Base::CheckAppLevelError(const MsgHTTPComplete& reply, NString* text)
{
    if (reply.body.IsEmpty())
        return false;
    const std::string body(reinterpret_cast<const char*>(reply.body.GetData()), reply.body.GetSize());
    static const std::string kPrefix = "[error:";
    if (body.compare(0, kPrefix.size(), kPrefix) != 0)
        return false;
    // Example: the body "[error:quota]more" yields "quota" and true, while "[error:quota" with no
    // ']' yields false.
    const size_t close = body.find(']');
    if (close == std::string::npos)
        return false;
    if (text != nullptr)
        *text = NString(body.substr(kPrefix.size(), close - kPrefix.size()));
    return true;
}

void CVodirNetHttpResponder_Base::Shutdown()
{
    if (IsBusy() && mClient != nullptr)
        mClient->Cancel(false);
    // Waits for a reply being delivered on the transfer thread: the subclass's handlers must not run once
    // its destructor has finished.
    if (mClient != nullptr)
        RemoveFromBroadcasters();
    // Muted once detached, so nothing more is logged for this responder while it shuts down.
    mLogger.SetMute(true);
    if (mClient != nullptr)
    {
        // A run still pending after the cancel gets its result here, while the client still exists
        // for IsBusy to ask.
        if (IsBusy())
            OnEnd();
        mClient.reset();
    }
    // Later Run calls end at once through OnEnd.
    mShutDown = true;
}
