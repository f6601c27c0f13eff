#pragma once

#include "Chat/VodirNetChatMessages.h"
#include "Http/CVodirNetHttpEventSource.h"

#include <atomic>

// The event stream of one joined chat channel: every "chat-event" becomes a ChatEvent_t for the chat service,
// and so does the error that ends a request.
class CChannelEventSource : public CVodirNetHttpEventSource
{
  public:
    // A channel with no event for longer than this is inactive.
    static constexpr double kInactiveSeconds = 180.0;

    CChannelEventSource();
    ~CChannelEventSource() override;

    // Names the stream after the channel and resumes after `lastEventDate` (seconds since 2001).
    void InitChannel(CVodirNetService* service, CVodirNetChatChannelID channel, NTime lastEventDate);
    CVodirNetChatChannelID GetChannelID() const { return mChannel; }
    bool IsInactive() const;

    // The "Last-Event-ID" of a date: milliseconds since 1970.
    static NString DateToEventId(NTime date);

  protected:
    void OnMessage(const NString& eventType, const NString& lastEventId, const NData& data) override;
    void OnError(VodirNetErr error) override;

  private:
    void Deliver(const ChatEvent_t& event);

    CVodirNetService* mOwner = nullptr;
    CVodirNetChatChannelID mChannel;
    std::atomic<double> mLastActivity{0.0};
};
