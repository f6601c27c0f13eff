/*
 * Base HTTP client: helpers that percent-encode form bodies, a Cancellable that lets another
 * thread stop a synchronous request, a per-phase timeout table, a debug log that can be mirrored
 * to a file, and broadcast helpers the transfer thread calls. GetURLSync starts an asynchronous
 * request and blocks on a CSynchronousWait listener until the client broadcasts completion,
 * cancellation, disconnect or its own destruction. Each Broadcast helper takes a strong reference
 * through mSelf first, which Create sets once the curl subclass is built.
 */
#include "Network/CClientHTTP.h"

#include "Network/CClientHTTP_curl.h"

#include "NFileUtilities.h"
#include "NNetworkManager.h"

#include <algorithm>

namespace
{
// Percent-encoding of form keys and values: the unreserved characters stay, every other UTF-8 byte
// becomes "%XX".
void AppendFormEncoded(std::string& out, const NString& text)
{
    // Both nibble indexes fall in 0..15. For example, a space (0x20) becomes "%20", and the UTF-8
    // bytes 0xC3 0xA9 become "%C3%A9".
    static const char kHex[] = "0123456789ABCDEF";
    for (unsigned char c : text.GetStdString())
    {
        // Only the unreserved set is kept; a space becomes "%20", never "+".
        const bool keep = (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '-' ||
                          c == '.' || c == '_' || c == '~';
        if (keep)
        {
            out.push_back(char(c));
        }
        else
        {
            out.push_back('%');
            out.push_back(kHex[c >> 4]);
            out.push_back(kHex[c & 0x0F]);
        }
    }
}

NData MakeData(const std::string& text)
{
    return NData(text.size(), text.data());
}

// Used only for the debug text; each line carries its own tab and line end.
const char* GetStatusDebugLine(HTTPStatus status)
{
    switch (status)
    {
    case kHTTPStatusOpeningConnection:
        return "\tStatusOpeningConnection\n";
    case kHTTPStatusConnected:
        return "\tStatusConnected\n";
    case kHTTPStatusCancelled:
        return "\tkStatusCancelled\n";
    case kHTTPStatusUnexpectedDisconnect:
        return "\tStatusUnexpectedDisconnect\n";
    }
    return "\tUnknown Status\n";
}
} // namespace

void CClientHTTP::Cancellable::SetFunction(std::function<void()>&& newFunction)
{
    // When Cancel came before the function was installed, the new function runs at once, so an
    // early cancel still stops the request.
    std::lock_guard hold(mutex);
    function = nullptr;
    function = std::move(newFunction);
    if (cancelled && function)
        function();
}

void CClientHTTP::Cancellable::Cancel()
{
    std::lock_guard hold(mutex);
    // The flag is never cleared, so any function installed later also runs at once.
    cancelled = true;
    if (function)
        function();
}

CClientHTTP::CSynchronousWait::CSynchronousWait()
{
    // A wait that ends by cancel, failure or destruction leaves these zeros in the record.
    complete.statusCode = 0;
    complete.connectTime = 0.0;
    complete.nameLookupTime = 0.0;
}

CClientHTTP::CSynchronousWait::~CSynchronousWait()
{
    RemoveFromBroadcasters();
}

void CClientHTTP::CSynchronousWait::Finish()
{
    std::lock_guard hold(mutex);
    // done is set under the mutex, so WaitUntilDone's predicate cannot miss this notify.
    done = true;
    condition.notify_all();
}

void CClientHTTP::CSynchronousWait::DoMessage(NBroadcastMsg message, const void* param)
{
    if (message == kMsgHTTPComplete)
    {
        // Copied under the mutex that GetURLSync reads the record under.
        const auto* reply = static_cast<const MsgHTTPComplete*>(param);
        {
            std::lock_guard hold(mutex);
            complete.client = reply->client;
            complete.statusCode = reply->statusCode;
            complete.connectTime = reply->connectTime;
            complete.nameLookupTime = reply->nameLookupTime;
            complete.url = reply->url;
            complete.body = reply->body;
            complete.headers = reply->headers;
            complete.certificate = reply->certificate;
        }
        Finish();
    }
    else if (message == kMsgHTTPStatus)
    {
        const auto* status = static_cast<const MsgHTTPStatus*>(param);
        // Opening-connection and connected statuses are progress only and do not end the wait.
        if (status->status != kHTTPStatusCancelled && status->status != kHTTPStatusUnexpectedDisconnect)
            return;
        {
            std::lock_guard hold(mutex);
            complete.statusCode = 0;
        }
        Finish();
    }
    else if (message == kNMsgBroadcasterDestroyed)
    {
        {
            // Sent by ~CClientHTTP, so a waiter wakes instead of blocking forever on a client that
            // is gone.
            std::lock_guard hold(mutex);
            complete.statusCode = 0;
        }
        Finish();
    }
}

void CClientHTTP::CSynchronousWait::WaitUntilDone()
{
    std::unique_lock hold(mutex);
    // The predicate covers a Finish that came before the wait and also spurious wakeups.
    condition.wait(hold, [this] { return done; });
}

std::shared_ptr<CClientHTTP> CClientHTTP::Create(const NString& userAgent)
{
    std::shared_ptr<CClientHTTP_curl> client(new CClientHTTP_curl(userAgent));
    client->FinishCreate(client);
    // Weak, so the client does not keep itself alive; the Broadcast helpers lock it.
    client->mSelf = client;
    return client;
}

CClientHTTP::CClientHTTP(const NString& userAgent)
{
    mHeaders.SetValue("User-Agent", userAgent.IsEmpty() ? NNetworkManager::GetDefaultUserAgent() : userAgent);
    // Every phase starts with no limit.
    std::fill(std::begin(mTimeouts), std::end(mTimeouts), kHTTPTimeoutNone);
}

CClientHTTP::~CClientHTTP()
{
    BroadcastMessage(kNMsgBroadcasterDestroyed, this);
}

int CClientHTTP::GetURLSync(const NString& url, NData* body, MsgHTTPComplete* complete, HTTPMethod method,
                            Cancellable* cancellable)
{
    CSynchronousWait wait;
    // The listener is added before the request starts, so no message is missed; it is removed on
    // both return paths before the stack object goes.
    AddListener(&wait);

    const int result = GetURLAsync(url, method);
    if (result != 0)
    {
        RemoveListener(&wait);
        return result;
    }

    // Installed after the start; if the Cancellable was already cancelled, SetFunction calls
    // Cancel immediately.
    if (cancellable != nullptr)
        cancellable->SetFunction([this] { Cancel(false); });

    wait.WaitUntilDone();

    {
        std::lock_guard hold(wait.mutex);
        // The body is copied only when both the caller's block and the record want it.
        if (body != nullptr)
        {
            // With no record wanted and an empty caller block, the body is moved in; otherwise it
            // is appended, and the record then takes the moved body.
            if (complete == nullptr && body->IsEmpty())
                *body = std::move(wait.complete.body);
            else
                body->AppendData(wait.complete.body);
        }
        if (complete != nullptr)
        {
            complete->client = wait.complete.client;
            complete->statusCode = wait.complete.statusCode;
            complete->connectTime = wait.complete.connectTime;
            complete->nameLookupTime = wait.complete.nameLookupTime;
            complete->url = wait.complete.url;
            complete->body = std::move(wait.complete.body);
            complete->headers = wait.complete.headers;
            complete->certificate = wait.complete.certificate;
        }
    }

    // Cleared so that a later Cancel on this Cancellable no longer calls into this client.
    if (cancellable != nullptr)
    {
        std::lock_guard hold(cancellable->mutex);
        cancellable->function = nullptr;
    }

    RemoveListener(&wait);
    return 0;
}

// The base class ignores these settings; the multipart adders always refuse.
void CClientHTTP::SetDownloadBody(bool) {}

void CClientHTTP::SetCertificateSecurity(bool secure)
{
    mCertificateChecksOff = !secure;
}

void CClientHTTP::SetShouldSaveData(bool) {}

void CClientHTTP::SetShouldSaveCert(bool) {}

bool CClientHTTP::AddMultipartData(const char*, const char*, const NData&)
{
    return false;
}

bool CClientHTTP::AddMultipartFile(const char*, const char*)
{
    return false;
}

void CClientHTTP::AddHeaders(const KHTTPHeaderList& headers)
{
    mHeaders.insert(mHeaders.end(), headers.begin(), headers.end());
}

void CClientHTTP::SetTimeoutSeconds(uint32_t seconds, HTTPTimeoutMarker from, HTTPTimeoutMarker to)
{
    // A range outside the phases, or an empty one, names no phase to hold the value.
    if (to > kHTTPTimeoutEnd || from >= to)
        return;
    // For example, from 1 and to 4 marks phases 1 and 2 as carried and stores the seconds in phase
    // 3. The value is clamped to kHTTPTimeoutNone, so a huge value reads as no limit.
    for (uint32_t phase = from; phase + 2 <= to; ++phase)
        mTimeouts[phase] = kHTTPTimeoutCarry;
    mTimeouts[to - 1] = int32_t(std::min<uint32_t>(seconds, uint32_t(kHTTPTimeoutNone)));
}

int32_t CClientHTTP::GetTimeoutSeconds(HTTPTimeoutMarker from, HTTPTimeoutMarker to) const
{
    if (to > kHTTPTimeoutEnd || from >= to)
        return 0;
    // Negative entries add nothing. For example, [5, 10] over [0, 2) gives 15; if the last entry
    // of the range is negative, the top bit is set on the result.
    int64_t sum = 0;
    for (uint32_t phase = from; phase < to; ++phase)
    {
        const int32_t value = mTimeouts[phase];
        if (value == kHTTPTimeoutNone)
        {
            sum = kHTTPTimeoutNone;
            break;
        }
        if (value >= 0)
            sum = std::min<int64_t>(sum + value, kHTTPTimeoutNone);
    }
    uint32_t result = uint32_t(sum);
    if (mTimeouts[to - 1] < 0)
        result |= 0x80000000u;
    return int32_t(result);
}

void CClientHTTP::AppendDebugInfo(const NString& text)
{
    StNMutex hold(mDebugLock);
    mDebugText.Append(text);
    // The whole accumulated text is rewritten to the file on each append.
    if (mDebugFile)
        NFileUtilities::SetFileText(*mDebugFile, mDebugText);
}

void CClientHTTP::SetDebugFile(const NFile& file, bool startFresh)
{
    StNMutex hold(mDebugLock);
    mDebugText.Clear();
    mDebugFile = std::make_unique<NFile>(file);
    // The file's text is loaded as the starting log only when it exists and startFresh is false.
    if (!startFresh && file.IsFile())
        mDebugText = NFileUtilities::GetFileText(file, NStringEncoding::UTF8);
}

NString CClientHTTP::GetDebugInfo() const
{
    StNMutex hold(mDebugLock);
    return mDebugText;
}

NData CClientHTTP::GetPostDataForDictionary(const NDictionary& fields)
{
    std::string out;
    const std::vector<NString> keys = fields.GetKeys();
    for (size_t index = 0; index < keys.size(); ++index)
    {
        const NString value = fields.GetValueString(keys[index]);
        // Pairs with empty values are left out; the separator depends on the key's position in the
        // key list.
        if (value.IsEmpty())
            continue;
        AppendFormEncoded(out, keys[index]);
        out.push_back('=');
        AppendFormEncoded(out, value);
        if (index + 1 < keys.size())
            out.push_back('&');
    }
    return MakeData(out);
}

NData CClientHTTP::GetPostDataForStringList(const NString& key, const std::vector<NString>& values,
                                            bool continuing)
{
    std::string out;
    bool first = true;
    for (const NString& value : values)
    {
        if (value.IsEmpty())
            continue;
        // continuing adds a leading "&" so the result can follow an earlier body. For example, key
        // "t" with values {"a", "", "b"} and continuing false gives "t=a&t=b".
        if (!first || continuing)
            out.push_back('&');
        first = false;
        AppendFormEncoded(out, key);
        out.push_back('=');
        AppendFormEncoded(out, value);
    }
    return MakeData(out);
}

void CClientHTTP::BroadcastStatus(HTTPStatus status)
{
    AppendDebugInfo(NString("\nMsgHTTPStatus\n") + GetStatusDebugLine(status));
    // Keeps the client alive while listeners run, since a listener may drop the last other
    // reference.
    const std::shared_ptr<CClientHTTP> hold = mSelf.lock();
    MsgHTTPStatus message;
    message.client = this;
    message.status = status;
    message.failure = kHTTPFailureUnknown;
    BroadcastMessage(kMsgHTTPStatus, &message);
}

void CClientHTTP::BroadcastProgress(int64_t total, int64_t current)
{
    const std::shared_ptr<CClientHTTP> hold = mSelf.lock();
    MsgHTTPProgress message;
    message.client = this;
    message.total = total;
    message.current = current;
    // With a total of 0 or less, percent keeps its default. For example, current 50 of total 200
    // gives 25.
    if (total >= 1)
    {
        // Truncated toward zero; a negative or runaway ratio is held to the range of the field.
        const double percent = double(current) / double(total) * 100.0;
        message.percent = percent <= 0.0 ? 0u : percent >= 4294967295.0 ? 0xFFFFFFFFu : uint32_t(percent);
    }
    BroadcastMessage(kMsgHTTPProgress, &message);
}

void CClientHTTP::BroadcastDataReceived(const NData& data)
{
    const std::shared_ptr<CClientHTTP> hold = mSelf.lock();
    MsgHTTPReceiveData message;
    message.client = this;
    message.data = data;
    BroadcastMessage(kMsgHTTPReceiveData, &message);
}

void CClientHTTP::BroadcastHeadersReceived(uint32_t statusCode, const NString& url,
                                           const KHTTPHeaderList& headers)
{
    const std::shared_ptr<CClientHTTP> hold = mSelf.lock();
    MsgHTTPReceiveHeader message;
    message.client = this;
    message.statusCode = statusCode;
    message.url = url;
    message.headers = headers;
    BroadcastMessage(kMsgHTTPReceiveHeader, &message);
}
