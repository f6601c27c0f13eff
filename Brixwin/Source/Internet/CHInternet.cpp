/*
 * Implements session, connection and request handles for an HTTP client API modelled on WinINet
 * and WinHTTP, and carries out each request through a CClientHTTP passed to CWFakeInternet. Create
 * makes a session that holds the agent, proxy and timeouts. CreateConnection and CreateHTTPRequest
 * build child handles that retain their parents and copy the callback, mask and context. A request
 * collects headers and a body; SendHTTPRequest then runs it either synchronously or, once a status
 * callback is set, asynchronously, with replies arriving through CAsyncListener into OnComplete
 * and OnStatus. Reply bytes and headers are kept under mStateLock and read back with
 * ReadHTTPRequest and QueryHTTPResponse, while Enqueue runs the status callbacks for each handle
 * one at a time.
 */
#include "Internet/CHInternet.h"

#include "Crypto/CHCertStore.h"
#include "Internet/CWFakeInternet.h"

#include <wininet.h>

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <unistd.h>

namespace
{
// Status values passed to the callback. For WinHTTP handles the bit values are tested against
// mMask, while the kWinINet values are always delivered because Enqueue skips the mask for WinINet
// handles.
constexpr uint32_t kStatusSendingRequest = 0x10;
constexpr uint32_t kStatusHandleCreated = 0x400;
constexpr uint32_t kStatusHandleClosing = 0x800;
constexpr uint32_t kStatusReadComplete = 0x80000;
constexpr uint32_t kStatusRequestError = 0x200000;
constexpr uint32_t kStatusSendRequestComplete = 0x400000;
constexpr uint32_t kWinINetConnecting = 20;
constexpr uint32_t kWinINetConnected = 21;
constexpr uint32_t kWinINetConnectionClosed = 51;
constexpr uint32_t kWinINetRequestComplete = 100;
constexpr uint32_t kWinINetStateChange = 200;
constexpr uint32_t kWinINetStateDisconnected = 2;

// Query levels accepted by QueryHTTPResponse. The bits under kQueryLevelMask pick the level, and
// the bits above it are modifiers; kQueryFlagNumber among them asks for a 4-byte number instead of
// UTF-16 text.
constexpr uint32_t kQueryContentLength = 5;
constexpr uint32_t kQueryStatusCode = 19;
constexpr uint32_t kQueryContentMD5 = 52;
constexpr uint32_t kQueryTransferEncoding = 63;
constexpr uint32_t kQueryCustom = 0xFFFF;
constexpr uint32_t kQueryLevelMask = 0x03FFFFFF;
constexpr uint32_t kQueryFlagNumber = 0x20000000;

// The status code is stored in the reply headers under this name, so the status-code query can
// reuse the custom-header path.
const char kStatusCodeHeader[] = "Vodir-HTTP-Status-Code";

// Turns a saved server certificate into a context for GetCertificateContext.
// SetCertificateContextMaker can replace it, and while it is null no context is produced.
CHInternet::CertificateContextMaker gCertificateContextMaker = &CHCertStore::MakeServerCertificateContext;

// Whole seconds for a phase, rounded up; 0 and 0xFFFFFFFF mean no limit.
uint32_t GetTimeoutSecondsFromMilliseconds(uint32_t milliseconds)
{
    if (milliseconds == 0 || milliseconds == 0xFFFFFFFFu)
        return uint32_t(kHTTPTimeoutNone);
    // Example: 1500 ms gives 1 + 1 = 2 seconds, 2000 ms gives exactly 2, and 1 ms gives 1, so a
    // positive limit never rounds down to 0.
    return milliseconds / 1000 + (milliseconds % 1000 != 0 ? 1 : 0);
}

// Puts the separator between the two values only when both are non-empty; "a" and "b" with ","
// give "a,b", and "" with "b" gives "b".
NString JoinHeaderValues(const NString& existing, const NString& added, const char* separator)
{
    if (existing.IsEmpty())
        return added;
    if (added.IsEmpty())
        return existing;
    return existing + separator + added;
}

// Copies the reply field by field. It stores a reply, and when given a default MsgHTTPComplete it
// resets one.
void CopyComplete(MsgHTTPComplete& to, const MsgHTTPComplete& from)
{
    to.client = from.client;
    to.statusCode = from.statusCode;
    to.connectTime = from.connectTime;
    to.nameLookupTime = from.nameLookupTime;
    to.url = from.url;
    to.body = from.body;
    to.headers = from.headers;
    to.certificate = from.certificate;
}

// Watches a synchronous transfer for the reason it failed, and for a reply broadcast by a registered fake.
class CSynchronousTransferWatch : public NListener
{
  public:
    // The watch lives on the stack of SendHTTPRequest, so it must detach from any broadcaster
    // before it goes away.
    ~CSynchronousTransferWatch() override { RemoveFromBroadcasters(); }

    // Runs on whichever thread broadcasts. mLock guards the fields because SendHTTPRequest reads
    // them after the transfer. Only an unexpected disconnect counts as a failure, and a completion
    // copies the whole reply, body included.
    void DoMessage(NBroadcastMsg message, const void* param) override
    {
        std::lock_guard hold(mLock);
        if (message == kMsgHTTPStatus)
        {
            const auto* status = static_cast<const MsgHTTPStatus*>(param);
            if (status->status == kHTTPStatusUnexpectedDisconnect)
            {
                mFailed = true;
                mFailure = status->failure;
            }
        }
        else if (message == kMsgHTTPComplete)
        {
            mCompleted = true;
            CopyComplete(mComplete, *static_cast<const MsgHTTPComplete*>(param));
        }
    }

    std::mutex mLock;
    bool mFailed = false;
    uint32_t mFailure = 0;
    bool mCompleted = false;
    MsgHTTPComplete mComplete;
};
} // namespace

// A new handle has no session, connection or request record; the factory methods below fill one of
// them.
CHInternet::CHInternet() : CHObject(kHandleTypeInternet, NString()) {}

CHInternet::~CHInternet()
{
    // The listener is deleted first so that no more broadcasts reach this object while it is torn
    // down.
    delete mListener;
    mListener = nullptr;
    // Releases this handle's reference to the client.
    if (mRequest)
        mRequest->client.reset();
    // A callback still running uses the object: wait for it, sleeping a little longer each round.
    for (useconds_t pause = 50; mBusy.load() != 0; pause = std::min<useconds_t>(pause * 2, 5000))
        usleep(pause);
    // Releases the parent references taken in CreateConnection and CreateHTTPRequest.
    if (mParentConnection != nullptr)
        mParentConnection->Release();
    if (mParentSession != nullptr)
        mParentSession->Release();
    // Callbacks still queued are discarded under the queue lock and never run.
    std::lock_guard hold(mQueueLock);
    mQueue.clear();
}

CHInternet* CHInternet::Create(const NString& agent, uint32_t accessType, const NString& proxy,
                               const NString& proxyBypass, uint32_t flags, BrixInternetAPI api)
{
    // Stores only settings; no network work happens until a request is sent.
    auto* session = new CHInternet();
    session->mSession = std::make_unique<SessionRecord>();
    session->mSession->agent = agent;
    session->mSession->proxy = proxy;
    session->mSession->proxyBypass = proxyBypass;
    session->mSession->flags = flags;
    session->mSession->accessType = accessType;
    session->mAPI = api;
    return session;
}

CHInternet* CHInternet::FromHandle(const void* handle)
{
    return CHObject::FromHandle<CHInternet>(handle, kHandleTypeInternet);
}

CHInternet* CHInternet::CreateConnection(const NString& server, const NString& user, const NString& password,
                                         uint32_t port, uint32_t service, uint32_t flags)
{
    // Only a session can create a connection; any other kind of handle gets null.
    if (!IsSession())
        return nullptr;
    auto* connection = new CHInternet();
    connection->mConnection = std::make_unique<ConnectionRecord>();
    connection->mConnection->server = server;
    connection->mConnection->user = user;
    connection->mConnection->password = password;
    connection->mConnection->port = port;
    connection->mConnection->flags = flags;
    connection->mConnection->service = service;
    // The connection keeps its session alive, and the destructor gives this reference back.
    Retain();
    connection->mParentSession = this;
    connection->mAPI = mAPI;
    // The callback, mask and context are copied at creation, so a later SetStatusCallback on the
    // session does not reach children that already exist.
    connection->mCallback = mCallback;
    connection->mMask = mMask;
    connection->mContext = mContext;
    // Under WinHTTP the parent's callback is told about the new child handle; WinINet gets no such
    // call.
    if (mAPI == kBrixInternetWinHTTP)
        QueueCallback(kStatusHandleCreated, connection->AsHINTERNET(), 0, false);
    return connection;
}

CHInternet* CHInternet::CreateHTTPRequest(const NString& verb, const NString& object, const NString& version,
                                          const NString& referrer, const std::vector<NString>& acceptTypes,
                                          uint32_t flags)
{
    // Needs an HTTP connection that still has its session, because the request reads the agent and
    // the timeouts from that session.
    if (!IsConnection() || mConnection->service != kServiceHTTP || mParentSession == nullptr)
        return nullptr;
    auto* request = new CHInternet();
    request->mRequest = std::make_unique<HTTPRequestState>();
    // The request holds both its session and its connection; GetURL later reads the server and
    // port from the connection.
    mParentSession->Retain();
    request->mParentSession = mParentSession;
    Retain();
    request->mParentConnection = this;
    request->mAPI = mParentSession->mAPI;
    request->mCallback = mCallback;
    request->mMask = mMask;
    request->mContext = mContext;
    // A listener is made only when a callback is already set, and its presence later sends
    // SendHTTPRequest down the asynchronous path.
    if (mCallback != nullptr)
        request->mListener = new CAsyncListener(request);
    if (!request->OpenHTTPRequest(verb, object, version, referrer, acceptTypes, flags))
    {
        // Releasing the new object also lets its destructor drop the parent references just taken.
        request->Release();
        return nullptr;
    }
    if (mAPI == kBrixInternetWinHTTP)
        QueueCallback(kStatusHandleCreated, request->AsHINTERNET(), 0, false);
    return request;
}

bool CHInternet::OpenHTTPRequest(const NString& verb, const NString& object, const NString& version,
                                 const NString& referrer, const std::vector<NString>& acceptTypes, uint32_t flags)
{
    if (!IsRequest() || mParentSession == nullptr)
        return false;
    const SessionRecord& session = *mParentSession->mSession;
    // The client is made with the session's agent. Redirects are turned off, and the server
    // certificate is saved so GetCertificateContext can use it later.
    std::shared_ptr<CClientHTTP> client = CClientHTTP::Create(session.agent);
    if (!client)
        return false;
    client->SetRedirectLimit(0);
    client->SetShouldSaveCert(true);
    mRequest->client = client;
    mRequest->verb = verb;
    mRequest->object = object;
    mRequest->version = version;
    mRequest->referrer = referrer;
    mRequest->acceptTypes = acceptTypes;
    mRequest->flags = flags;
    if (mListener != nullptr)
        client->AddListener(mListener);
    // Each phase from kHTTPTimeoutResolve up to, but not including, kHTTPTimeoutEnd covers the
    // span from its marker to the next one. The session stores milliseconds, which are converted
    // to seconds here.
    for (uint32_t phase = kHTTPTimeoutResolve; phase < kHTTPTimeoutEnd; ++phase)
        client->SetTimeoutSeconds(GetTimeoutSecondsFromMilliseconds(session.timeouts[phase]),
                                  HTTPTimeoutMarker(phase), HTTPTimeoutMarker(phase + 1));
    return true;
}

KHTTPHeaderList CHInternet::GetHeaders(const NString& text)
{
    KHTTPHeaderList headers;
    // Splits on CRLF and keeps only lines with a colon, cutting at the first colon so a value may
    // contain more. For example, "Host: h:80" gives the name Host and the value h:80, while a
    // blank line is dropped.
    for (const NString& line : text.Split("\r\n"))
    {
        const std::string& bytes = line.GetStdString();
        const size_t colon = bytes.find(':');
        if (colon == std::string::npos)
            continue;
        NString name(bytes.substr(0, colon));
        NString value(bytes.substr(colon + 1));
        headers.AddValue(name.Trim(), value.Trim());
    }
    return headers;
}

bool CHInternet::AddRequestHeaders(const NString& text, uint32_t modifiers)
{
    if (!IsRequest() || !mRequest->client)
        return false;
    CClientHTTP& client = *mRequest->client;
    const KHTTPHeaderList headers = GetHeaders(text);
    // Modifiers are matched exactly, so any other combination, including zero, leaves the headers
    // unchanged and still returns true.
    switch (modifiers)
    {
    // Both cases merge into an existing value of the same name, the first with a semicolon and the
    // second with a comma.
    case 0x01000000:
    case 0x40000000:
        for (const KHTTPHeader& header : headers)
            client.SetHeader(header.name, JoinHeaderValues(client.GetHeader(header.name), header.value,
                                                           modifiers == 0x01000000 ? ";" : ","));
        break;
    // Sets only headers that are not yet present; an existing header with an empty value counts as
    // absent.
    case 0x10000000:
        for (const KHTTPHeader& header : headers)
            if (client.GetHeader(header.name).IsEmpty())
                client.SetHeader(header.name, header.value);
        break;
    // Adds the parsed list without looking at the headers already set.
    case 0x20000000:
        client.AddHeaders(headers);
        break;
    // Replaces each named header, and an empty value removes the header instead.
    case 0x80000000:
    case 0xA0000000:
        for (const KHTTPHeader& header : headers)
        {
            if (header.value.IsEmpty())
                client.RemoveHeader(header.name);
            else
                client.SetHeader(header.name, header.value);
        }
        break;
    default:
        break;
    }
    return true;
}

NString CHInternet::GetRequestHeader(const NString& name) const
{
    if (!IsRequest() || !mRequest->client)
        return NString();
    return mRequest->client->GetHeader(name);
}

bool CHInternet::SetHTTPBody(const NData& bytes)
{
    if (!IsRequest() || !mRequest->client)
        return false;
    mRequest->client->SetMessageBodyBuffer(bytes);
    return true;
}

bool CHInternet::BeginRequest(uint32_t totalBytes)
{
    if (!IsRequest())
        return false;
    {
        // Starts a body written in pieces: the buffer is emptied and sized for totalBytes, and the
        // send is reported at once, before any bytes arrive.
        std::lock_guard hold(mStateLock);
        mRequest->outgoing.Clear();
        mRequest->outgoing.Reserve(totalBytes);
    }
    {
        std::lock_guard hold(mSentLock);
        // Clearing mSent lets RequestSent fire its two callbacks again for this send.
        mSent = false;
    }
    RequestSent();
    return true;
}

bool CHInternet::WriteRequest(const void* bytes, size_t size)
{
    if (!IsRequest())
        return false;
    std::lock_guard hold(mStateLock);
    // Appends to the body gathered since BeginRequest; nothing goes out until EndRequest.
    mRequest->outgoing.AppendData(size, bytes);
    return true;
}

bool CHInternet::EndRequest()
{
    if (!IsRequest() || !mRequest->client)
        return false;
    {
        std::lock_guard hold(mStateLock);
        // Hands the gathered body to the client; SendHTTPRequest then clears mSent again.
        mRequest->client->SetMessageBodyBuffer(mRequest->outgoing);
    }
    return SendHTTPRequest();
}

bool CHInternet::SetCertificatePassword(const NString& password)
{
    if (!IsRequest() || !mRequest->client)
        return false;
    mRequest->client->SetCertificatePassword(password);
    return true;
}

bool CHInternet::SetCertificateData(const NData& data)
{
    if (!IsRequest() || !mRequest->client)
        return false;
    mRequest->client->SetCertificateData(data);
    return true;
}

bool CHInternet::DisableCertValidation(bool disable)
{
    if (!IsRequest() || !mRequest->client)
        return false;
    mRequest->client->SetCertificateSecurity(!disable);
    return true;
}

bool CHInternet::SetTimeouts(uint32_t resolve, uint32_t connect, uint32_t send, uint32_t receive)
{
    if (!IsSession())
        return false;
    // Milliseconds, in the order resolve, connect, send, receive. Only requests opened afterwards
    // use them, because OpenHTTPRequest copies them at open time.
    mSession->timeouts[0] = resolve;
    mSession->timeouts[1] = connect;
    mSession->timeouts[2] = send;
    mSession->timeouts[3] = receive;
    return true;
}

bool CHInternet::WasSent()
{
    std::lock_guard hold(mSentLock);
    return mSent;
}

void CHInternet::RequestSent()
{
    {
        std::lock_guard hold(mSentLock);
        // The sending and send-complete statuses fire once per send. mSent makes later calls do
        // nothing until BeginRequest or SendHTTPRequest clears it, and the callbacks run outside
        // mSentLock.
        if (mSent)
            return;
        mSent = true;
    }
    DispatchCallback(kStatusSendingRequest);
    DispatchCallback(kStatusSendRequestComplete);
}

HTTPMethod CHInternet::GetMethod() const
{
    const NString& verb = mRequest->verb;
    // The verb is compared without case; any other verb, including an empty one, is sent as GET.
    if (verb.EqualTo("POST", kNStringNoCase))
        return kHTTPMethodPOST;
    if (verb.EqualTo("PUT", kNStringNoCase))
        return kHTTPMethodPUT;
    if (verb.EqualTo("HEAD", kNStringNoCase))
        return kHTTPMethodHEAD;
    if (verb.EqualTo("DELETE", kNStringNoCase))
        return kHTTPMethodDELETE;
    return kHTTPMethodGET;
}

NString CHInternet::GetURL() const
{
    const ConnectionRecord& connection = *mParentConnection->mConnection;
    NString url((mRequest->flags & kFlagSecure) != 0 ? "https://" : "http://");
    url += connection.server;
    if (connection.port != 0)
        url += NString::Format(":%u", uint32_t(uint16_t(connection.port)));
    url += mRequest->object;
    return url;
}

DWORD CHInternet::GetErrorForFailure(uint32_t failure)
{
    // Maps a client failure code to the number passed to SetLastError. Codes 1 and 3 share a
    // value, and any other code gets the same default that SendHTTPRequest starts from.
    switch (failure)
    {
    case 1:
    case 3:
        return 12029;
    case 2:
        return 12007;
    case 4:
        return 12175;
    case 5:
        return 12002;
    default:
        return 12004;
    }
}

bool CHInternet::SendHTTPRequest()
{
    if (!IsRequest() || mParentConnection == nullptr)
        return false;
    {
        std::lock_guard hold(mSentLock);
        mSent = false;
    }
    const NString url = GetURL();
    const HTTPMethod method = GetMethod();
    std::shared_ptr<CClientHTTP> client = mRequest->client;
    if (!client)
        return false;

    // A new send starts from an empty reply.
    {
        // Received bytes, read position, stored reply and failure state are all cleared before any
        // transfer begins.
        std::lock_guard hold(mStateLock);
        mRequest->received.Clear();
        mRequest->readOffset = 0;
        CopyComplete(mRequest->complete, MsgHTTPComplete());
        mRequest->failed = false;
        mRequest->failure = 0;
    }

    // With a listener the transfer runs in the background and true only means it started; the
    // reply arrives through CAsyncListener.
    if (mListener != nullptr)
    {
        CWFakeInternet::GetURLAsync(client, url, method);
        return true;
    }

    // While mBusy is non-zero the destructor waits, so the object stays alive during this
    // synchronous transfer.
    ++mBusy;
    // Catches the failure reason, and a reply that a fake broadcasts instead of returning it
    // through the out parameters.
    CSynchronousTransferWatch watch;
    client->AddListener(&watch);
    NData body;
    MsgHTTPComplete complete;
    const int started = CWFakeInternet::GetURLSync(client, url, &body, &complete, method, &mRequest->cancellable);
    client->RemoveListener(&watch);
    bool succeeded = false;
    DWORD error = 12004;
    {
        std::lock_guard watchHold(watch.mLock);
        if (started == 0 && complete.statusCode == 0 && body.IsEmpty() && watch.mCompleted)
        {
            // A registered fake broadcast its reply itself.
            CopyComplete(complete, watch.mComplete);
            body = watch.mComplete.body;
        }
        // Success needs the call to have started and a non-zero status code, so an HTTP error
        // status still counts as success. Without a recorded failure, the error stays at its
        // default.
        succeeded = started == 0 && complete.statusCode != 0;
        if (!succeeded && watch.mFailed)
            error = GetErrorForFailure(watch.mFailure);
        // mStateLock is taken while the watch lock is still held, so the lock order here is watch
        // first, then state.
        std::lock_guard hold(mStateLock);
        mRequest->received.AppendData(body);
        CopyComplete(mRequest->complete, complete);
        mRequest->failed = !succeeded;
        mRequest->failure = watch.mFailure;
    }
    --mBusy;
    if (!succeeded)
        SetLastError(error);
    return succeeded;
}

bool CHInternet::GetValueWCHAR(const NString& text, void* buffer, DWORD* length)
{
    const std::u16string wide = text.GetUTF16();
    // Example: "200" needs (3 + 1) * 2 = 8 bytes. A short buffer gets 8 back as the needed size,
    // and a successful copy reports 6, leaving out the terminator.
    const size_t needed = (wide.size() + 1) * sizeof(char16_t);
    if (length == nullptr)
    {
        SetLastError(ERROR_INVALID_PARAMETER);
        return false;
    }
    if (buffer == nullptr || *length < needed)
    {
        *length = DWORD(needed);
        SetLastError(ERROR_INSUFFICIENT_BUFFER);
        return false;
    }
    std::memcpy(buffer, wide.c_str(), needed);
    *length = DWORD(wide.size() * sizeof(char16_t));
    return true;
}

bool CHInternet::QueryHTTPResponse(uint32_t level, const NString& name, void* buffer, DWORD* length, DWORD* index)
{
    if (!IsRequest())
        return false;
    // The index picks among repeated headers with the same name and defaults to the first; it is
    // never advanced.
    const DWORD at = index != nullptr ? *index : 0;
    const uint32_t modifiers = level & ~kQueryLevelMask;
    const uint32_t kind = level & kQueryLevelMask;
    switch (kind)
    {
    // Known levels become custom lookups by header name, keeping the modifier bits.
    case kQueryContentLength:
        return QueryHTTPResponse(kQueryCustom | modifiers, "Content-Length", buffer, length, index);
    case kQueryContentMD5:
        return QueryHTTPResponse(kQueryCustom | modifiers, "Content-MD5", buffer, length, index);
    case kQueryTransferEncoding:
        return QueryHTTPResponse(kQueryCustom | modifiers, "Transfer-Encoding", buffer, length, index);
    case kQueryStatusCode:
    {
        {
            // The status code is written into the headers first, so the custom path can read it
            // like any other header.
            std::lock_guard hold(mStateLock);
            mRequest->complete.headers.SetValue(kStatusCodeHeader,
                                                NString::Format("%u", mRequest->complete.statusCode));
        }
        return QueryHTTPResponse(kQueryCustom | modifiers, kStatusCodeHeader, buffer, length, index);
    }
    case kQueryCustom:
        break;
    default:
        SetLastError(ERROR_HTTP_HEADER_NOT_FOUND);
        return false;
    }

    NString value;
    {
        std::lock_guard hold(mStateLock);
        const std::vector<NString> values = mRequest->complete.headers.GetValues(name);
        if (at >= values.size())
        {
            SetLastError(ERROR_HTTP_HEADER_NOT_FOUND);
            return false;
        }
        value = values[at];
    }
    // The number form needs 4 bytes and parses the value as decimal; text that is not a number
    // gives 0.
    if ((modifiers & kQueryFlagNumber) != 0)
    {
        if (length == nullptr)
        {
            SetLastError(ERROR_INVALID_PARAMETER);
            return false;
        }
        if (buffer == nullptr || *length < 4)
        {
            *length = 4;
            SetLastError(ERROR_INSUFFICIENT_BUFFER);
            return false;
        }
        const uint32_t number = uint32_t(std::strtoul(value.GetUTF8(), nullptr, 10));
        std::memcpy(buffer, &number, 4);
        *length = 4;
        return true;
    }
    return GetValueWCHAR(value, buffer, length);
}

bool CHInternet::QueryDataAvailable(DWORD* out)
{
    if (!IsRequest())
        return false;
    std::lock_guard hold(mStateLock);
    if (out != nullptr)
        *out = DWORD(std::min<size_t>(mRequest->received.GetSize(), 0xFFFFFFFFu));
    return true;
}

bool CHInternet::ReadHTTPRequest(void* buffer, uint32_t size, DWORD* out)
{
    if (!IsRequest())
    {
        if (out != nullptr)
            *out = 0;
        return false;
    }
    uint32_t count = 0;
    {
        std::lock_guard hold(mStateLock);
        const size_t total = mRequest->received.GetSize();
        // Gives 0 when the offset is at or past the end; 10 bytes received with 6 already read
        // leave 4.
        const size_t unread = mRequest->readOffset < total ? total - mRequest->readOffset : 0;
        count = uint32_t(std::min<size_t>(size, unread));
        // A null buffer copies nothing and leaves the offset where it was.
        if (count != 0 && buffer != nullptr)
            std::memcpy(buffer, mRequest->received.GetData(mRequest->readOffset), count);
        else
            count = 0;
        mRequest->readOffset += count;
    }
    if (out != nullptr)
        *out = count;
    // Every successful call is followed by a read-complete callback, with null info when nothing
    // was copied.
    QueueCallback(kStatusReadComplete, count != 0 ? buffer : nullptr, count, false);
    return true;
}

void CHInternet::SetCertificateContextMaker(CertificateContextMaker maker)
{
    gCertificateContextMaker = maker;
}

bool CHInternet::GetCertificateContext(const void** out)
{
    // out is cleared first, so every failure leaves it null.
    if (out != nullptr)
        *out = nullptr;
    if (!IsRequest())
        return false;
    NString certificate;
    {
        std::lock_guard hold(mStateLock);
        certificate = mRequest->complete.certificate;
    }
    // Without a saved certificate or a maker there is no context to return.
    if (certificate.IsEmpty() || gCertificateContextMaker == nullptr)
        return false;
    const void* context = gCertificateContextMaker(certificate);
    if (out != nullptr)
        *out = context;
    return context != nullptr;
}

void CHInternet::SetStatusCallback(BrixInternetStatusCallback callback, uint32_t mask)
{
    mCallback = callback;
    mMask = mask;
    // Setting a callback on a request switches it to asynchronous mode by creating a listener
    // once; clearing the callback later keeps that listener.
    if (callback != nullptr && IsRequest() && mListener == nullptr)
    {
        mListener = new CAsyncListener(this);
        if (mRequest->client)
            mRequest->client->AddListener(mListener);
    }
}

void CHInternet::QueueCallback(uint32_t status, void* info, uint32_t length, bool last)
{
    PendingCall call;
    call.callback = mCallback;
    call.context = mContext;
    call.status = status;
    // info is stored as a pointer, so it must stay valid until the call runs, which can be later
    // if another dispatch is in progress.
    call.info = info;
    call.length = length;
    Enqueue(std::move(call), last);
}

void CHInternet::QueueCallbackBytes(uint32_t status, const void* bytes, size_t size)
{
    PendingCall call;
    call.callback = mCallback;
    call.context = mContext;
    call.status = status;
    // The bytes are copied into the call, so the caller's buffer need not outlive it.
    call.data.assign(static_cast<const uint8_t*>(bytes), static_cast<const uint8_t*>(bytes) + size);
    call.length = uint32_t(size);
    Enqueue(std::move(call), false);
}

void CHInternet::Enqueue(PendingCall&& call, bool last)
{
    // WinINet handles receive every status; WinHTTP handles receive only statuses whose bit is set
    // in mMask.
    const bool wanted = call.callback != nullptr && (mAPI == kBrixInternetWinINet || (call.status & mMask) != 0);
    // Once a call marked last has passed, nothing more is queued; the last call itself still runs
    // if it is wanted.
    if (mClosed.load())
        return;
    if (last)
        mClosed.store(true);
    if (!wanted)
        return;

    const HINTERNET handle = AsHINTERNET();
    auto run = [handle](PendingCall& pending) {
        void* info = pending.data.empty() ? pending.info : pending.data.data();
        pending.callback(handle, pending.context, pending.status, info, pending.length);
    };
    {
        // Only one thread runs callbacks for a handle. A call that arrives during dispatch,
        // including one made from inside a callback, is queued and run by the dispatching thread,
        // so callbacks never nest or overlap.
        std::unique_lock hold(mQueueLock);
        if (mDispatching)
        {
            mQueue.push_back(std::move(call));
            return;
        }
        mDispatching = true;
    }
    run(call);
    // Runs queued calls in arrival order. mDispatching is cleared under the same lock that finds
    // the queue empty, so no call is left behind.
    for (;;)
    {
        PendingCall next;
        {
            std::lock_guard hold(mQueueLock);
            if (mQueue.empty())
            {
                mDispatching = false;
                return;
            }
            next = std::move(mQueue.front());
            mQueue.pop_front();
        }
        run(next);
    }
}

void CHInternet::CloseHandle()
{
    // For WinHTTP the closing status carries the handle value as copied data and is marked last,
    // so nothing is reported after it.
    if (mAPI == kBrixInternetWinHTTP)
    {
        const HINTERNET handle = AsHINTERNET();
        PendingCall call;
        call.callback = mCallback;
        call.context = mContext;
        call.status = kStatusHandleClosing;
        call.data.resize(sizeof(handle));
        std::memcpy(call.data.data(), &handle, sizeof(handle));
        call.length = sizeof(handle);
        Enqueue(std::move(call), true);
    }
    // The listener is detached before the release, so later broadcasts no longer reach this
    // handle.
    if (mListener != nullptr)
    {
        CAsyncListener* listener = mListener;
        mListener = nullptr;
        delete listener;
    }
    // Drops the caller's reference; the object may be destroyed here.
    Release();
}

void CHInternet::OnComplete(const MsgHTTPComplete& complete)
{
    {
        // Appends the reply body to the receive buffer and stores the status, headers and
        // certificate for later queries.
        std::lock_guard hold(mStateLock);
        mRequest->received.AppendData(complete.body);
        CopyComplete(mRequest->complete, complete);
    }
    // WinINet callers get a request-complete status, while WinHTTP callers get the send statuses,
    // once per send.
    if (mAPI == kBrixInternetWinINet)
        DispatchCallback(kWinINetRequestComplete);
    else
        RequestSent();
}

void CHInternet::OnStatus(const MsgHTTPStatus& status)
{
    if (mAPI == kBrixInternetWinINet)
    {
        // Maps client progress to WinINet statuses; any other status is dropped.
        switch (status.status)
        {
        case kHTTPStatusOpeningConnection:
            DispatchCallback(kWinINetConnecting);
            break;
        case kHTTPStatusConnected:
            DispatchCallback(kWinINetConnected);
            break;
        case kHTTPStatusCancelled:
            DispatchCallback(kWinINetConnectionClosed);
            break;
        case kHTTPStatusUnexpectedDisconnect:
            DispatchCallback(kWinINetStateChange, kWinINetStateDisconnected);
            break;
        default:
            break;
        }
        return;
    }
    // WinHTTP hears only about unexpected disconnects, which are reported as a request error
    // carrying the mapped error number.
    if (status.status != kHTTPStatusUnexpectedDisconnect)
        return;
    const DWORD error = GetErrorForFailure(status.failure);
    SetLastError(error);
    WINHTTP_ASYNC_RESULT result{};
    result.dwResult = 5;
    result.dwError = error;
    QueueCallbackWithData(kStatusRequestError, result);
}

void CHInternet::CAsyncListener::DoMessage(NBroadcastMsg message, const void* param)
{
    CHInternet* owner = mOwner;
    if (message != kMsgHTTPComplete && message != kMsgHTTPStatus)
        return;
    // TryRetain fails once the owner is being destroyed, so late broadcasts are ignored; the
    // reference keeps the owner alive through the handler.
    if (!owner->TryRetain())
        return;
    // The owner may delete this listener from inside a callback: only the owner is used from here on.
    if (message == kMsgHTTPComplete)
        owner->OnComplete(*static_cast<const MsgHTTPComplete*>(param));
    else
        owner->OnStatus(*static_cast<const MsgHTTPStatus*>(param));
    owner->Release();
}
