#pragma once

#include "Http/CVodirNetHttpResponder.h"
#include "Types/CVodirNetIDBase.h"

// The friendship changes that only report success: sending a friend request, answering one, removing a
// friend. Each object runs one request; the friends service makes one per call.

// Sends a friend request to a user id, or to a user name or e-mail address as typed.
class CSendFriendRequestResponder : public CVodirNetSimpleHttpResponder
{
  public:
    CSendFriendRequestResponder();
    ~CSendFriendRequestResponder() override;

    CVodirNetCallback<VodirNetCallSucceeded_t>* SendFriendRequest(CVodirNetService* service, CVodirNetUserID user);
    CVodirNetCallback<VodirNetCallSucceeded_t>* SendFriendRequest(CVodirNetService* service, const NString& text);

    // The result of a 4xx reply: the status's code, or the error word's of a "vodir-account-error" body.
    static VodirNetErr ReadErrorReply(const NData& body, VodirNetErr statusError);

  protected:
    void OnClientError(const MsgHTTPComplete& reply, VodirNetCallSucceeded_t& result) override;

  private:
    CVodirNetCallback<VodirNetCallSucceeded_t>* Start(CVodirNetService* service, const NString& receiver);
};

// Accepts or rejects the friend request of a sender.
class CFriendRequestResponder : public CVodirNetSimpleHttpResponder
{
  public:
    CFriendRequestResponder();
    ~CFriendRequestResponder() override;

    CVodirNetCallback<VodirNetCallSucceeded_t>* Accept(CVodirNetService* service, CVodirNetUserID requester);
    CVodirNetCallback<VodirNetCallSucceeded_t>* Reject(CVodirNetService* service, CVodirNetUserID requester);

  private:
    void SetUpFriendRequestResponse(bool accept, CVodirNetUserID requester);
};

class CRemoveFriendResponder : public CVodirNetSimpleHttpResponder
{
  public:
    CRemoveFriendResponder();
    ~CRemoveFriendResponder() override;

    CVodirNetCallback<VodirNetCallSucceeded_t>* RemoveFriend(CVodirNetService* service, CVodirNetUserID friendID);
};
