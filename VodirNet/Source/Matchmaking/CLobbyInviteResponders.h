#pragma once

#include "Http/CVodirNetHttpResponder.h"
#include "Matchmaking/VodirNetMatchmakingMessages.h"

#include "NDate.h"

// Sends a lobby invite.
class CPostLobbyInviteResponder : public CVodirNetSimpleHttpResponder
{
  public:
    CPostLobbyInviteResponder();
    ~CPostLobbyInviteResponder() override;
    // Null while busy or logged out.
    CVodirNetCallback<VodirNetCallSucceeded_t>* Invite(CVodirNetService* service, CVodirNetLobbyID lobby,
                                                       CVodirNetUserID user);
};

// Acknowledges or rejects a received invite.
class CUpdateLobbyInviteResponder : public CVodirNetSimpleHttpResponder
{
  public:
    CUpdateLobbyInviteResponder();
    ~CUpdateLobbyInviteResponder() override;
    CVodirNetCallback<VodirNetCallSucceeded_t>* Acknowledge(CVodirNetService* service,
                                                            const VodirNetLobbyInviteReceived_t& invite);
    CVodirNetCallback<VodirNetCallSucceeded_t>* Reject(CVodirNetService* service,
                                                       const VodirNetLobbyInviteReceived_t& invite);

  private:
    bool Prepare(HTTPMethod method, const VodirNetLobbyInviteReceived_t& invite);
};

// The long poll for invites addressed to the player; asks only for invites newer than the newest one read.
class CPollLobbyInvitesResponder : public CVodirNetHttpResponder<LobbyInvitesReceived_t>
{
  public:
    static constexpr uint32_t kPollTimeout = 75;

    CPollLobbyInvitesResponder();
    ~CPollLobbyInvitesResponder() override;

    // Starts the next poll when none runs, the user is logged in and the back-off allows.
    void Update(CVodirNetService* service);
    NDate GetPollDate() const;

  protected:
    void OnSuccess(const MsgHTTPComplete& reply, LobbyInvitesReceived_t& result) override;

  private:
    NDate mPollDate{0.0}; // guarded by the state lock
};
