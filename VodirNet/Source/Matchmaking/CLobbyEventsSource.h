#pragma once

#include "Http/CVodirNetHttpEventSource.h"
#include "Matchmaking/VodirNetMatchmakingMessages.h"

// The event stream of one lobby: each message's event, or the stream's failure, reaches the matchmaking
// service as a ReceivedLobbyEvents_t.
class CLobbyEventsSource : public CVodirNetHttpEventSource
{
  public:
    CLobbyEventsSource();
    ~CLobbyEventsSource() override;

    // Opens the stream, resuming after `lastEvent` when it is not 0.
    void BeginListening(CVodirNetService* service, CVodirNetLobbyID lobby, CVodirNetLobbyEventID lastEvent);
    CVodirNetLobbyID GetLobbyID() const { return mLobby; }

  protected:
    void OnMessage(const NString& eventType, const NString& lastEventId, const NData& data) override;
    void OnError(VodirNetErr error) override;

  private:
    void Deliver(const ReceivedLobbyEvents_t& record);

    CVodirNetService* mOwner = nullptr;
    CVodirNetLobbyID mLobby;
};
