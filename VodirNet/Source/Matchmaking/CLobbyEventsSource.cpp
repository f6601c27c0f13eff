/*
 * Listens on one lobby's event stream and turns each message, or each stream failure, into a
 * ReceivedLobbyEvents_t. That record is fired through a new trigger created on the owning service.
 * BeginListening must run first: it sets the owner, lobby and address, and until then Deliver
 * drops every record because mOwner is null.
 */
#include "Matchmaking/CLobbyEventsSource.h"

#include "Matchmaking/LobbyJSON.h"
#include "Service/CVodirNetService.h"

#include <string>

CLobbyEventsSource::CLobbyEventsSource()
    : CVodirNetHttpEventSource("/games/{game}/lobbies/{lobby}/events", kModuleURLMatchmaking)
{
    SetMediaType("application/json");
}

CLobbyEventsSource::~CLobbyEventsSource()
{
    Shutdown();
}

void CLobbyEventsSource::BeginListening(CVodirNetService* service, CVodirNetLobbyID lobby,
                                        CVodirNetLobbyEventID lastEvent)
{
    mOwner = service;
    Init(service, NString("matchmaking/lobbyevents" + lobby.ToString().GetStdString()));
    // An event ID of 0 means no resume point, so the stream starts without a last-event ID.
    if (lastEvent.GetID() != 0)
        SetLastEventId(lastEvent.ToString());
    mLobby = lobby;
    mAddress.SetUInt64("lobby", lobby.GetID());
    // The request body is cleared before the stream opens.
    if (mClient != nullptr)
        mClient->SetMessageBodyBuffer(NData());
    mLogger.WriteLine("Requesting polling of events for lobbyID %u", lobby.GetID());
    Open();
}

void CLobbyEventsSource::OnMessage(const NString&, const NString&, const NData& data)
{
    ReceivedLobbyEvents_t record;
    const VodirNetErr read = LobbyJSON::ReadLobbyEvent(data, record.mEvents, &mLogger, mLobby.GetID());
    if (read == kKNetErr_HTTPInvalidResponse)
    {
        // The outcome is decided as follows. A parse failure with no events gives an invalid
        // response, and a parse failure after some events gives Aborted. A clean parse with no
        // events gives Again, and a clean parse with events gives None.
        record.mError = record.mEvents.empty() ? kKNetErr_HTTPInvalidResponse : kKNetErr_Aborted;
        if (!record.mEvents.empty())
            mLogger.WriteLine("Error when parsing events for lobbyID %u", mLobby.GetID());
    }
    else
        record.mError = record.mEvents.empty() ? kKNetErr_Again : kKNetErr_None;
    // The lobby ID is stamped on every record, including failures, so handlers can tell which
    // stream the record came from.
    record.mLobbyID = mLobby;
    Deliver(record);
}

void CLobbyEventsSource::OnError(VodirNetErr error)
{
    ReceivedLobbyEvents_t record;
    record.mError = error;
    record.mLobbyID = mLobby;
    Deliver(record);
}

void CLobbyEventsSource::Deliver(const ReceivedLobbyEvents_t& record)
{
    // Records that arrive before BeginListening has set an owner are dropped.
    if (mOwner == nullptr)
        return;
    CVodirNetTrigger trigger = mOwner->CreateTrigger<ReceivedLobbyEvents_t>();
    if (CVodirNetCallback<ReceivedLobbyEvents_t>* callback = trigger.GetCallback<ReceivedLobbyEvents_t>())
        CVodirNetCallback_base::BindEmpty(callback);
    CVodirNetService::TriggerCallback(trigger, record);
}
