/*
 * Three responders handle lobby invites. CPostLobbyInviteResponder posts a JSON invite naming the
 * player and the invited user. CUpdateLobbyInviteResponder reuses one invite URL: it acknowledges
 * with a form POST or rejects with a DELETE. CPollLobbyInvitesResponder long-polls for the
 * player's NEW invites, sending mPollDate as the timestamp once it is non-zero. The reply parser
 * receives mPollDate, and the next Update sends whatever it then holds.
 */
#include "Matchmaking/CLobbyInviteResponders.h"

#include "Core/CVodirNetCore.h"
#include "Matchmaking/LobbyInternal.h"
#include "Matchmaking/LobbyJSON.h"
#include "User/VodirNetUser.h"

CPostLobbyInviteResponder::CPostLobbyInviteResponder()
    : CVodirNetSimpleHttpResponder("/games/{game}/lobbies/{lobby}/invites.json", kModuleURLMatchmaking,
                                   kHTTPMethodPOST)
{
}

CPostLobbyInviteResponder::~CPostLobbyInviteResponder()
{
    Shutdown();
}

CVodirNetCallback<VodirNetCallSucceeded_t>* CPostLobbyInviteResponder::Invite(CVodirNetService* service,
                                                                              CVodirNetLobbyID lobby,
                                                                              CVodirNetUserID user)
{
    const CVodirNetUserID self = VodirNetUser::GetID();
    // A player ID of 0 means nobody is logged in, so no invite is sent.
    if (IsBusy() || mClient == nullptr || self.GetID() == 0)
        return nullptr;
    mAddress.SetUInt64("lobby", lobby.GetID());
    // Content kind 1 goes with the JSON bodies in these responders, and 0 goes with form-encoded
    // bodies.
    SetContentKind(1);
    mClient->SetMessageBodyBuffer(UTF8(LobbyJSON::BuildInvite(self, user)));
    Run(service);
    mLogger.WriteLine("Inviting user %u to lobby %u", user.GetID(), lobby.GetID());
    return GetCallback();
}

CUpdateLobbyInviteResponder::CUpdateLobbyInviteResponder()
    : CVodirNetSimpleHttpResponder("/games/{game}/lobbies/{lobby}/invites/{invite}.json", kModuleURLMatchmaking,
                                   kHTTPMethodPOST)
{
}

CUpdateLobbyInviteResponder::~CUpdateLobbyInviteResponder()
{
    Shutdown();
}

bool CUpdateLobbyInviteResponder::Prepare(HTTPMethod method, const VodirNetLobbyInviteReceived_t& invite)
{
    if (IsBusy() || mClient == nullptr)
        return false;
    // The method is set on every call because this one responder sends POST for Acknowledge and
    // DELETE for Reject.
    mAddress.SetMethod(method);
    mAddress.SetUInt64("lobby", invite.mLobbyID.GetID());
    // The invite's lobby and invite IDs fill the {lobby} and {invite} parts of the address.
    mAddress.SetUInt64("invite", invite.mInviteID);
    return true;
}

CVodirNetCallback<VodirNetCallSucceeded_t>* CUpdateLobbyInviteResponder::Acknowledge(
    CVodirNetService* service, const VodirNetLobbyInviteReceived_t& invite)
{
    if (!Prepare(kHTTPMethodPOST, invite))
        return nullptr;
    NDictionary form;
    form.SetValue("status", NVariant(NString("ACKNOWLEDGED")));
    SetContentKind(0);
    mClient->SetMessageBodyBuffer(CClientHTTP::GetPostDataForDictionary(form));
    Run(service);
    mLogger.WriteLine("Invite ack for lobby %u", invite.mLobbyID.GetID());
    return GetCallback();
}

CVodirNetCallback<VodirNetCallSucceeded_t>* CUpdateLobbyInviteResponder::Reject(
    CVodirNetService* service, const VodirNetLobbyInviteReceived_t& invite)
{
    if (!Prepare(kHTTPMethodDELETE, invite))
        return nullptr;
    // Reject sends an empty body, clearing whatever a previous call left.
    mClient->SetMessageBodyBuffer(NData());
    Run(service);
    mLogger.WriteLine("Invite reject for lobby %u", invite.mLobbyID.GetID());
    return GetCallback();
}

CPollLobbyInvitesResponder::CPollLobbyInvitesResponder()
    : CVodirNetHttpResponder<LobbyInvitesReceived_t>("/users/{user_id}/invites/received.json",
                                                     kModuleURLMatchmaking, kHTTPMethodGET, true)
{
    SetTimeout(kPollTimeout);
}

CPollLobbyInvitesResponder::~CPollLobbyInvitesResponder()
{
    Shutdown();
}

NDate CPollLobbyInvitesResponder::GetPollDate() const
{
    StNMutex hold(mStateLock);
    return mPollDate;
}

void CPollLobbyInvitesResponder::Update(CVodirNetService* service)
{
    // Each unmet condition returns silently; the caller calls Update again to try later.
    if (IsBusy() || mClient == nullptr || !VodirNetUser::IsLoggedIn() || !ShouldReconnect(false))
        return;
    // Without the player's id or the module's address a poll could only fail.
    const CVodirNetCore* core = CVodirNetService::Get<CVodirNetCore>();
    if (VodirNetUser::GetID().GetID() == 0 || core == nullptr || core->GetURL(kModuleURLMatchmaking).IsEmpty())
        return;
    // The parameters are set again on every poll, so each poll carries the current values.
    mAddress.AddParam("longpolling", NString("true"));
    mAddress.AddParam("status", NString("NEW"));
    const NDate date = GetPollDate();
    // A zero date means no invite has been read yet, so the timestamp parameter is removed and the
    // poll asks for every NEW invite.
    if (date.GetTime() != 0.0)
        mAddress.AddParam("timestamp", date);
    else
        mAddress.RemoveParam("timestamp");
    mAddress.SetUInt64("user_id", VodirNetUser::GetID().GetID());
    mClient->SetMessageBodyBuffer(NData());
    Run(service);
    // The poll's callback is bound empty.
    if (CVodirNetCallback<LobbyInvitesReceived_t>* callback = GetCallback())
        CVodirNetCallback_base::BindEmpty(callback);
}

void CPollLobbyInvitesResponder::OnSuccess(const MsgHTTPComplete& reply, LobbyInvitesReceived_t& result)
{
    const CVodirNetCore* core = CVodirNetService::Get<CVodirNetCore>();
    // Without the core, the game code passed to the parser is an empty string.
    const NString game = core != nullptr ? core->GetGameCode() : NString();
    // Called under the state lock.
    result.mError = LobbyJSON::ReadInvites(reply.body, game, mPollDate, result.mInvites);
    // A parse failure is logged, and its error travels in the result.
    if (result.mError != kKNetErr_None)
        mLogger.WriteLine("Failed to parse lobby invites");
}
