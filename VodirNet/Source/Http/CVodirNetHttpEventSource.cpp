/*
 * Reads a server-sent event stream over a long-running GET and turns it into OnMessage calls. Open
 * and every reconnection go through Run, which sends Accept, Cache-Control and the last known
 * Last-Event-ID before the base starts the transfer. When headers arrive, the parser is reset, the
 * reply is judged a stream or not, and a ping timeout is set. Received bytes are split into lines
 * by Receive, and HandleLine gathers fields until a blank line dispatches the event. Update,
 * called each cycle, cancels an overflowed stream, reports a stall, and reconnects once the
 * transfer and its outcome are done.
 */
#include "Http/CVodirNetHttpEventSource.h"

#include "Http/CVodirNetHTTPUtil.h"
#include "Service/CVodirNetService.h"
#include "User/CVodirNetUser.h"

#include <cctype>
#include <cstdlib>
#include <cstring>
#include <cxxabi.h>
#include <string>
#include <typeinfo>
#include <vector>

namespace
{
NString TypeName(const std::type_info& type)
{
    int status = 0;
    char* readable = abi::__cxa_demangle(type.name(), nullptr, nullptr, &status);
    NString name(status == 0 && readable != nullptr ? readable : type.name());
    std::free(readable);
    return name;
}
} // namespace

CVodirNetHttpEventSource::CVodirNetHttpEventSource(const NString& pathTemplate, ModuleURL_t module)
    : CVodirNetHttpResponder_Base(pathTemplate, module, kHTTPMethodGET, true)
{
    SetTimeout(0);
}

CVodirNetHttpEventSource::~CVodirNetHttpEventSource()
{
    Shutdown();
}

void CVodirNetHttpEventSource::Init(CVodirNetService* service, const NString& name)
{
    mService = service;
    CVodirNetHttpResponder_Base::Init(name);
}

void CVodirNetHttpEventSource::Open()
{
    Run(mService);
    mOpened = true;
}

void CVodirNetHttpEventSource::Close()
{
    // Set first so that Update never reconnects, even when no connection is running to cancel.
    mClosed = true;
    if (mOpened && IsBusy() && mClient != nullptr)
        mClient->Cancel(false);
}

void CVodirNetHttpEventSource::Shutdown()
{
    if (IsShutDown())
        return;
    mClosed = true;
    if (mOpened && IsBusy() && mClient != nullptr)
        mClient->Cancel(false);
    CVodirNetHttpResponder_Base::Shutdown();
}

void CVodirNetHttpEventSource::Run(CVodirNetService* service)
{
    if (mClient != nullptr)
    {
        mClient->SetHeader("Accept", "text/event-stream");
        mClient->SetHeader("Cache-Control", "no-cache");
        // Removed before every run so that a connection sends only the current mLastEventId and
        // never one left from an earlier header list.
        mClient->RemoveHeader("Last-Event-ID");
        if (mLastEventId.IsNotEmpty())
            mClient->SetHeader("Last-Event-ID", mLastEventId);
    }
    if (mMediaType.IsNotEmpty())
        mAddress.AddParam("mediatype", mMediaType);
    CVodirNetHttpResponder_Base::Run(service);
}

bool CVodirNetHttpEventSource::IsBusy() const
{
    // mRunning spans from OnStart to OnEnd, so this stays true after the client went idle until
    // the outcome handlers have run. Update must not reconnect in that gap.
    return CVodirNetHttpResponder_Base::IsBusy() || mRunning.load();
}

void CVodirNetHttpEventSource::Update()
{
    if (!mOpened || mClosed)
        return;
    if (IsBusy())
    {
        // exchange clears the flag, so one overflow cancels the stream once. Receive keeps
        // dropping bytes until the reconnection below clears the flag again.
        if (mOverflow.exchange(false) && mClient != nullptr)
        {
            // A line without end: drop the stream; the next cycle reconnects.
            mClient->Cancel(false);
            return;
        }
        const double timeout = mPingTimeout.load();
        // Example: with a ping timeout of 37.5 s, 40 s without bytes reports a disconnect.
        // Resetting the receive time makes the report repeat at most once per timeout while the
        // stall lasts.
        if (timeout > 0.0 && Now() - mLastReceiveTime.load() > timeout)
        {
            CVodirNetUser* user = CVodirNetService::Get<CVodirNetUser>();
            if (user != nullptr && user->IsLoggedIn())
                user->NotifyDisconnect(NString("Disconnected: " + TypeName(typeid(*this)).GetStdString()));
            mLastReceiveTime = Now();
        }
        return;
    }
    if (ShouldReconnect(false))
    {
        mOverflow = false;
        Run(mService);
        mOpened = true;
        // Stall detection stays off until the new connection's headers set a timeout through
        // ReadPingTime.
        mPingTimeout = 0.0;
    }
}

void CVodirNetHttpEventSource::ReadPingTime(const KHTTPHeaderList& headers)
{
    mLastReceiveTime = Now();
    // Without a usable header the timeout is 30 s. Example: "Ping-Time-Seconds: 20" gives (20 + 5)
    // * 1.5 = 37.5 s. Text that is not a number, zero, a negative value, or 1e9 and above keeps 30
    // s.
    double timeout = 30.0;
    if (headers.HasValue("Ping-Time-Seconds"))
    {
        const std::string text = headers.GetValue("Ping-Time-Seconds").GetStdString();
        char* end = nullptr;
        const double seconds = std::strtod(text.c_str(), &end);
        if (end != text.c_str() && seconds > 0.0 && seconds < 1.0e9)
            timeout = (seconds + 5.0) * 1.5;
    }
    mPingTimeout = timeout;
}

void CVodirNetHttpEventSource::ResetParser()
{
    mReceiveBuffer = NData();
    mEventData = NData();
    mEventType.Clear();
    mPendingId.Clear();
    mAfterCR = false;
}

void CVodirNetHttpEventSource::OnReceiveHeaders_Base(const MsgHTTPReceiveHeader& headers)
{
    // A fresh connection starts with fresh line and event state: an event cut off by the end of the last
    // one is never dispatched, nor joined to this one's first.
    ResetParser();
    // Only a successful reply that is an event stream (or names no type) is read as one.
    const std::vector<NString> types = headers.headers.GetValues("Content-Type");
    // With several Content-Type values the last one decides, and a non-2xx status is never read as
    // a stream.
    mStreamReply = headers.statusCode >= 200 && headers.statusCode <= 299 &&
                   (types.empty() || IsEventStreamType(types.back()));
    ReadPingTime(headers.headers);
}

bool CVodirNetHttpEventSource::IsEventStreamType(const NString& contentType)
{
    std::string type = contentType.GetStdString();
    // Example: " Text/Event-Stream ; charset=utf-8" is cut at the semicolon, trimmed of spaces and
    // tabs, and compared lower-cased, so it matches.
    type = type.substr(0, type.find(';'));
    while (!type.empty() && (type.back() == ' ' || type.back() == '\t'))
        type.pop_back();
    size_t start = 0;
    while (start < type.size() && (type[start] == ' ' || type[start] == '\t'))
        ++start;
    type = type.substr(start);
    static const std::string kType = "text/event-stream";
    if (type.size() != kType.size())
        return false;
    for (size_t index = 0; index < type.size(); ++index)
        if (std::tolower(static_cast<unsigned char>(type[index])) != kType[index])
            return false;
    return true;
}

void CVodirNetHttpEventSource::OnSuccess_Base(const MsgHTTPComplete&)
{
    // The server ended the stream: a half-received event is dropped rather than kept for the next
    // connection.
    ResetParser();
    if (!mStreamReply)
    {
        // A portal or proxy page in place of the stream: reconnecting at once would only fetch it again.
        mLogger.WriteLine("Reply is not an event stream");
        MarkReplyUnreadable();
    }
}

void CVodirNetHttpEventSource::OnReceiveData_Base(const MsgHTTPReceiveData& data)
{
    mLastReceiveTime = Now();
    Receive(data.data.GetData(), data.data.GetSize());
}

void CVodirNetHttpEventSource::Receive(const uint8_t* bytes, size_t size)
{
    // After an overflow, or on a reply that is not a stream, bytes are dropped until the next
    // connection resets this state.
    if (mOverflow.load() || !mStreamReply)
        return;
    if (size != 0)
        mReceiveBuffer.AppendData(size, bytes);
    const uint8_t* buffer = mReceiveBuffer.GetData();
    const size_t total = mReceiveBuffer.GetSize();
    size_t position = 0;
    while (position < total)
    {
        // A CR ended the previous line, so a LF right after it belongs to the same line end and is
        // skipped, even when it arrives in the next chunk.
        if (mAfterCR)
        {
            mAfterCR = false;
            if (buffer[position] == '\n')
            {
                ++position;
                continue;
            }
        }
        size_t end = position;
        // colon becomes the offset of the first ':' within the line, or stays SIZE_MAX when the
        // line has none.
        size_t colon = SIZE_MAX;
        while (end < total && buffer[end] != '\n' && buffer[end] != '\r')
        {
            if (colon == SIZE_MAX && buffer[end] == ':')
                colon = end - position;
            ++end;
        }
        if (end == total)
            break;
        mAfterCR = buffer[end] == '\r';
        HandleLine(buffer + position, end - position, colon);
        position = end + 1;
    }

    // Example: of "data: a\nda" (10 bytes) the line ends at offset 7, position becomes 8, and the
    // 2 bytes "da" are kept for the next chunk.
    if (position >= total)
        mReceiveBuffer = NData();
    else if (position > 0)
        mReceiveBuffer = NData(total - position, buffer + position);

    // Only the unfinished tail is measured: more than 64 KiB without a line end drops the whole
    // event and marks the stream for Update to cancel.
    if (mReceiveBuffer.GetSize() > kMaxLineSize)
    {
        mReceiveBuffer = NData();
        mEventData = NData();
        mPendingId.Clear();
        mEventType.Clear();
        mAfterCR = false;
        mOverflow = true;
        mLogger.WriteLine("Event stream line too long: closing the stream");
    }
}

void CVodirNetHttpEventSource::HandleLine(const uint8_t* line, size_t size, size_t colon)
{
    if (size == 0)
    {
        // Example: the lines "data: a", "data: b" and a blank one dispatch "a\nb". Each data line
        // appended its value and a LF, and the last LF is cut off.
        if (mEventData.GetSize() != 0)
        {
            NData data(mEventData.GetSize() - 1, mEventData.GetData());
            // An id takes effect only when an event is dispatched, and then stays for later events
            // that carry none.
            if (mPendingId.IsNotEmpty())
            {
                mLastEventId = mPendingId;
                mPendingId.Clear();
            }
            OnMessage(mEventType, mLastEventId, data);
            mEventData = NData();
        }
        // The type lasts for one event; a blank line clears it even when no data came.
        mEventType.Clear();
        return;
    }
    if (colon == 0)
        return; // a comment

    // A line without a colon is a field name with an empty value, and one space after the colon is
    // not part of the value.
    const size_t nameSize = colon == SIZE_MAX ? size : colon;
    const std::string name(reinterpret_cast<const char*>(line), nameSize);
    size_t valueStart = colon == SIZE_MAX ? size : colon + 1;
    if (valueStart < size && line[valueStart] == ' ')
        ++valueStart;
    const uint8_t* value = line + valueStart;
    const size_t valueSize = size - valueStart;

    // Field names other than data, event and id are ignored.
    if (name == "data")
    {
        if (valueSize != 0)
            mEventData.AppendData(valueSize, value);
        const uint8_t lineFeed = '\n';
        mEventData.AppendData(1, &lineFeed);
    }
    else if (name == "event")
        mEventType = NString(std::string(reinterpret_cast<const char*>(value), valueSize));
    else if (name == "id")
    {
        // The id goes back in the Last-Event-ID header: one with a control character is ignored.
        const std::string raw(reinterpret_cast<const char*>(value), valueSize);
        NString id(raw);
        if (raw.find('\0') == std::string::npos && CVodirNetHTTPUtil::IsHeaderSafe(id))
            mPendingId = std::move(id);
    }
}

// Each failure that ends the connection drops a half-read event and reports the mapped error
// through OnError; reconnecting is left to Update.
void CVodirNetHttpEventSource::OnClientError_Base(const MsgHTTPComplete& reply)
{
    ResetParser();
    mLogger.WriteLine("Request failed (%u): invalid request", reply.statusCode);
    OnError(CVodirNetHTTPUtil::GetError(reply));
}

void CVodirNetHttpEventSource::OnServerError_Base(const MsgHTTPComplete& reply)
{
    ResetParser();
    mLogger.WriteLine("Request failed (%u): server error", reply.statusCode);
    OnError(CVodirNetHTTPUtil::GetError(reply));
}

void CVodirNetHttpEventSource::OnUnknownError_Base(const MsgHTTPComplete& reply)
{
    ResetParser();
    mLogger.WriteLine("Request failed (%u): unknown status code", reply.statusCode);
    OnError(CVodirNetHTTPUtil::GetError(reply));
}

void CVodirNetHttpEventSource::OnDisconnect_Base(const MsgHTTPStatus& status)
{
    ResetParser();
    mLogger.WriteLine("Communication error with the server: %u - %u", status.status, status.failure);
    OnError(CVodirNetHTTPUtil::GetError(status));
}

void CVodirNetHttpEventSource::OnCancelled_Base(const MsgHTTPStatus& status)
{
    ResetParser();
    mLogger.WriteLine("Request cancelled");
    OnError(CVodirNetHTTPUtil::GetError(status));
}
