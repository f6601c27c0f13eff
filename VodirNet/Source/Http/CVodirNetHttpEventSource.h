#pragma once

#include "Http/CVodirNetHttpResponder_Base.h"
#include "Types/VodirNetErr.h"

#include "NData.h"
#include "NString.h"

#include <atomic>
#include <cstddef>
#include <cstdint>

// A long-running GET on one of the service's event streams (text/event-stream): turns the body into events,
// notices a stalled stream and reconnects after the stream ended, resending the last event id. Subclasses
// call Shutdown in their destructor, so that no event reaches a half-destroyed object.
class CVodirNetHttpEventSource : public CVodirNetHttpResponder_Base
{
  public:
    // A line longer than this without a line end closes the stream, which then reconnects.
    static constexpr size_t kMaxLineSize = 64 * 1024;

    CVodirNetHttpEventSource(const NString& pathTemplate, ModuleURL_t module);
    ~CVodirNetHttpEventSource() override;

    void Init(CVodirNetService* service, const NString& name);
    void Open();
    // For good: nothing reconnects afterwards.
    void Close();
    // Stall detection and reconnection; the owning service calls it every cycle.
    void Update();
    void Shutdown();
    void Run(CVodirNetService* service) override;
    // Until the ended connection's outcome was handled: the client alone is idle a moment before that.
    bool IsBusy() const override;

    const NString& GetLastEventId() const { return mLastEventId; }
    double GetPingTimeout() const { return mPingTimeout.load(); }
    void SetMediaType(const NString& type) { mMediaType = type; }
    bool IsOpened() const { return mOpened; }
    // "text/event-stream", with any parameters, in any case.
    static bool IsEventStreamType(const NString& contentType);
    bool IsClosed() const { return mClosed; }

  protected:
    virtual void OnMessage(const NString& eventType, const NString& lastEventId, const NData& data) = 0;
    virtual void OnError(VodirNetErr error) = 0;

    void OnStart(CVodirNetService*) override { mRunning = true; }
    void OnEnd() override { mRunning = false; }
    void OnSuccess_Base(const MsgHTTPComplete& reply) override;
    void OnReceiveData_Base(const MsgHTTPReceiveData& data) override;
    void OnReceiveHeaders_Base(const MsgHTTPReceiveHeader& headers) override;
    void OnClientError_Base(const MsgHTTPComplete& reply) override;
    void OnServerError_Base(const MsgHTTPComplete& reply) override;
    void OnUnknownError_Base(const MsgHTTPComplete& reply) override;
    void OnDisconnect_Base(const MsgHTTPStatus& status) override;
    void OnCancelled_Base(const MsgHTTPStatus& status) override;

    // Appends received bytes and handles every complete line.
    void Receive(const uint8_t* bytes, size_t size);
    // The id the next connection resumes after, until a message carries one of its own.
    void SetLastEventId(const NString& id) { mLastEventId = id; }
    // Sets the ping timeout from the reply's headers.
    void ReadPingTime(const KHTTPHeaderList& headers);

  private:
    void HandleLine(const uint8_t* line, size_t size, size_t colon);
    // Forgets a line or event that the ended connection left unfinished.
    void ResetParser();

    NData mReceiveBuffer;
    NData mEventData;
    NString mPendingId;
    NString mLastEventId;
    NString mEventType;
    NString mMediaType;
    CVodirNetService* mService = nullptr;
    std::atomic<double> mLastReceiveTime{0.0};
    std::atomic<double> mPingTimeout{0.0};
    bool mAfterCR = false;
    // The current connection's reply is an event stream; another body is not read.
    bool mStreamReply = true;
    bool mOpened = false;
    bool mClosed = false;
    std::atomic<bool> mOverflow{false};
    std::atomic<bool> mRunning{false};
};
