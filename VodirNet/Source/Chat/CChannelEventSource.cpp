/*
 * Turns each message of one chat channel's event stream into a ChatEvent_t for the owning service,
 * and does the same for any error that ends a request. InitChannel must run before the stream
 * opens. It sets the owner, names the stream, fills the {channel_id} slot of the address and sets
 * the resume point. Each message refreshes an activity time, which IsInactive compares with
 * kInactiveSeconds.
 */
#include "Chat/CChannelEventSource.h"

#include "Chat/ChatXML.h"
#include "Service/CVodirNetService.h"

#include <cmath>
#include <string>

CChannelEventSource::CChannelEventSource()
    : CVodirNetHttpEventSource("/channels/{channel_id}/events", kModuleURLChat)
{
}

CChannelEventSource::~CChannelEventSource()
{
    Shutdown();
}

NString CChannelEventSource::DateToEventId(NTime date)
{
    // Adding kVodirNetDateOffset turns a date counted from 2001 into one counted from 1970, and
    // the factor of 1000 turns seconds into milliseconds.
    const double milliseconds = (date + kVodirNetDateOffset) * 1000.0;
    // Dates before 1970 or beyond the counter's range give 0 rather than an undefined conversion.
    const uint64_t value = std::isfinite(milliseconds) && milliseconds >= 0.0 && milliseconds < 1.8e19
                               ? static_cast<uint64_t>(milliseconds)
                               : 0;
    return NString(std::to_string(value));
}

void CChannelEventSource::InitChannel(CVodirNetService* service, CVodirNetChatChannelID channel, NTime lastEventDate)
{
    // Stamped at start so that a fresh channel does not count as inactive straight away.
    mLastActivity = Now();
    mOwner = service;
    Init(service, NString("chat/channelevents" + channel.ToString().GetStdString()));
    mChannel = channel;
    mAddress.SetUInt64("channel_id", channel.GetID());
    SetLastEventId(DateToEventId(lastEventDate));
}

bool CChannelEventSource::IsInactive() const
{
    return Now() - mLastActivity.load() > kInactiveSeconds;
}

void CChannelEventSource::OnMessage(const NString&, const NString&, const NData& data)
{
    ChatEvent_t event;
    event.mDate = Now();
    if (ChatXML::ParseEventData(data, event, &mLogger))
    {
        event.mChannelID = mChannel;
        Deliver(event);
    }
    // Stamped even when parsing fails, so a message that can't be read still keeps the channel
    // active.
    mLastActivity = Now();
}

void CChannelEventSource::OnError(VodirNetErr error)
{
    ChatEvent_t event;
    event.mError = error;
    event.mDate = Now();
    event.mChannelID = mChannel;
    Deliver(event);
}

void CChannelEventSource::Deliver(const ChatEvent_t& event)
{
    if (mOwner == nullptr)
        return;
    // The callback is bound empty so that no caller handler runs; the service picks the result up
    // as an internal message.
    CVodirNetTrigger trigger = mOwner->CreateTrigger<ChatEvent_t>();
    if (CVodirNetCallback<ChatEvent_t>* callback = trigger.GetCallback<ChatEvent_t>())
        CVodirNetCallback_base::BindEmpty(callback);
    CVodirNetService::TriggerCallback(trigger, event);
}
