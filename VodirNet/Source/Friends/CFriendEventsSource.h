#pragma once

#include "Friends/VodirNetFriendsMessages.h"
#include "Http/CVodirNetHttpEventSource.h"

#include <vector>

class NXMLNode;

// The logged-in user's friend event stream: each message holds "friendship-event" elements, which become
// one FriendEventsReceived_t for the owning service.
class CFriendEventsSource : public CVodirNetHttpEventSource
{
  public:
    CFriendEventsSource();
    ~CFriendEventsSource() override;

    // Binds the stream to the service and opens it for the logged-in user.
    void BeginListening(CVodirNetService* service);

    // Fills `events` from a message's data; false when the data is no XML.
    bool ParseXML(const NData& data, std::vector<NVariant>& events);

  protected:
    void OnMessage(const NString& eventType, const NString& lastEventId, const NData& data) override;
    void OnError(VodirNetErr error) override;

  private:
    void Deliver(const FriendEventsReceived_t& record);
    void Parse_connect_request2(const NXMLNode& event, CVodirNetUserID user, const NString& nickname,
                                std::vector<NVariant>& events);

    CVodirNetService* mOwner = nullptr;
};
