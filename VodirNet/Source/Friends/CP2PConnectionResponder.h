#pragma once

#include "Friends/VodirNetFriendsMessages.h"
#include "Http/CVodirNetHttpResponder.h"

// Carries one peer-connection action at a time to the online service: ask for or accept a connection,
// refuse one, report how an attempt ended, announce a closed connection.
class CP2PConnectionResponder : public CVodirNetHttpResponder<VodirNetFriendConnectionResponse_t>
{
  public:
    enum Action : uint32_t
    {
        kActionNone = 0,
        kActionConnect = 1,
        kActionReject = 2,
        kActionUpdate = 3,
        kActionClosed = 4,
    };

    CP2PConnectionResponder();
    ~CP2PConnectionResponder() override;

    // Each is null while an action runs.
    CVodirNetCallback<VodirNetFriendConnectionResponse_t>* Connect(CVodirNetService* service, CVodirNetUserID peer);
    CVodirNetCallback<VodirNetFriendConnectionResponse_t>* Reject(CVodirNetService* service, CVodirNetUserID peer);
    CVodirNetCallback<VodirNetFriendConnectionResponse_t>* Update(CVodirNetService* service, CVodirNetUserID peer,
                                                                  VodirNetErr error, const NString& text);
    CVodirNetCallback<VodirNetFriendConnectionResponse_t>* Closed(CVodirNetService* service, CVodirNetUserID peer);

    // The form body of an update.
    static NData MakeUpdateBody(VodirNetErr error, const NString& text);

  protected:
    void OnSuccess(const MsgHTTPComplete& reply, VodirNetFriendConnectionResponse_t& result) override;
    void OnClientError(const MsgHTTPComplete& reply, VodirNetFriendConnectionResponse_t& result) override;
    void OnGenericError(VodirNetFriendConnectionResponse_t& result) override;

  private:
    CVodirNetCallback<VodirNetFriendConnectionResponse_t>* Start(CVodirNetService* service, HTTPMethod method,
                                                                 CVodirNetUserID fromID, CVodirNetUserID userID,
                                                                 const NData& body, CVodirNetUserID peer,
                                                                 Action action);
    void SetupConnectionRequest(HTTPMethod method, CVodirNetUserID fromID, CVodirNetUserID userID, const NData& body);

    uint32_t mPeer = 0;
    uint32_t mAction = kActionNone;
};
