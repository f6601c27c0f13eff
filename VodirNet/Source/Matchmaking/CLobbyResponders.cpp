/*
 * Five single-request lobby responders: the member list, lobby info, a lobby update sent with PUT,
 * a member's properties, and the answer to a join request. Each start refuses while busy or
 * without a client; all but the join accept also wait for the back-off. Each start then records
 * the IDs it works on, fills the address placeholders, sets the body, runs and returns its
 * callback. OnSuccess and OnGenericError copy those recorded IDs into the result. Members and
 * fetched lobby info are also kept for reading under the state lock.
 */
#include "Matchmaking/CLobbyResponders.h"

#include "Matchmaking/LobbyInternal.h"
#include "Matchmaking/LobbyJSON.h"
#include "User/VodirNetUser.h"

// Members.

CLobbyUsersResponder::CLobbyUsersResponder()
    : CVodirNetHttpResponder<VodirNetLobbyUsers_t>("/games/{game}/lobbies/{lobby}/members.json",
                                                   kModuleURLMatchmaking, kHTTPMethodGET, true)
{
}

CLobbyUsersResponder::~CLobbyUsersResponder()
{
    Shutdown();
}

CVodirNetCallback<VodirNetLobbyUsers_t>* CLobbyUsersResponder::Fetch(CVodirNetService* service,
                                                                     CVodirNetLobbyID lobby)
{
    if (IsBusy() || mClient == nullptr || !ShouldReconnect(false))
        return nullptr;
    {
        // Members are cleared under the lock as the fetch starts, so GetMembers returns an empty
        // list while the fetch runs and after it fails.
        StNMutex hold(mStateLock);
        mMembers.clear();
    }
    mLobby = lobby;
    mAddress.SetUInt64("lobby", lobby.GetID());
    // A GET carries no body, so any body left from a previous call is cleared.
    mClient->SetMessageBodyBuffer(NData());
    mLogger.WriteLine("Requesting all user metadata for lobby %u", lobby.GetID());
    Run(service);
    return GetCallback();
}

std::vector<CVodirNetUserID> CLobbyUsersResponder::GetMembers() const
{
    // A copy is returned, so callers never share the vector with the responder.
    StNMutex hold(mStateLock);
    return mMembers;
}

void CLobbyUsersResponder::OnSuccess(const MsgHTTPComplete& reply, VodirNetLobbyUsers_t& result)
{
    // mError is set to None before parsing, whatever ReadMembers finds in the body.
    result.mError = kKNetErr_None;
    result.mLobbyID = mLobby;
    // The ID list is cleared first so the result holds only this reply's members.
    result.mUserIDs.clear();
    LobbyJSON::ReadMembers(reply.body, result.mUserIDs);
    // A copy is kept for GetMembers.
    mMembers = result.mUserIDs;
    mLogger.WriteLine("Success requesting user metadata for lobby %u", mLobby.GetID());
}

void CLobbyUsersResponder::OnGenericError(VodirNetLobbyUsers_t& result)
{
    result.mLobbyID = mLobby;
}

// Fetch.

CFetchLobbyResponder::CFetchLobbyResponder()
    : CVodirNetHttpResponder<VodirNetLobbyFetch_t>("/games/{game}/lobbies/{lobby}.json", kModuleURLMatchmaking,
                                                   kHTTPMethodGET, true)
{
}

CFetchLobbyResponder::~CFetchLobbyResponder()
{
    Shutdown();
}

CVodirNetCallback<VodirNetLobbyFetch_t>* CFetchLobbyResponder::Fetch(CVodirNetService* service,
                                                                     CVodirNetLobbyID lobby)
{
    // Lobby 0 is refused here, and also in Leave, but not in the member list or update starts.
    if (IsBusy() || mClient == nullptr || lobby.GetID() == 0 || !ShouldReconnect(false))
        return nullptr;
    mLobby = lobby;
    mAddress.SetUInt64("lobby", lobby.GetID());
    mClient->SetMessageBodyBuffer(NData());
    Run(service);
    return GetCallback();
}

VodirNetLobbyInfo_t CFetchLobbyResponder::GetFetchedInfo() const
{
    StNMutex hold(mStateLock);
    // The info is returned as a copy taken under the lock.
    return mFetched;
}

void CFetchLobbyResponder::OnSuccess(const MsgHTTPComplete& reply, VodirNetLobbyFetch_t& result)
{
    // The parser's own error becomes the result's error, and it writes straight into mFetched.
    result.mError = LobbyJSON::ReadLobbyFetch(reply.body, mFetched);
    result.mLobbyID = mLobby;
}

void CFetchLobbyResponder::OnGenericError(VodirNetLobbyFetch_t& result)
{
    // Only the lobby ID is filled in on failure.
    result.mLobbyID = mLobby;
}

// Update.

CUpdateLobbyResponder::CUpdateLobbyResponder()
    : CVodirNetHttpResponder<VodirNetLobbyEventUpdated_t>("/games/{game}/lobbies/{lobby}.json",
                                                          kModuleURLMatchmaking, kHTTPMethodPUT, true)
{
}

CUpdateLobbyResponder::~CUpdateLobbyResponder()
{
    Shutdown();
}

CVodirNetCallback<VodirNetLobbyEventUpdated_t>* CUpdateLobbyResponder::Update(CVodirNetService* service,
                                                                              const VodirNetLobbyInfo_t& info,
                                                                              const NString* password)
{
    if (IsBusy() || mClient == nullptr || !ShouldReconnect(false))
        return nullptr;
    // The lobby is taken from the info being sent rather than from a separate argument.
    mLobby = info.lobby_id;
    mAddress.SetUInt64("lobby", info.lobby_id.GetID());
    // The password pointer is handed to the body builder as given.
    mClient->SetMessageBodyBuffer(UTF8(LobbyJSON::BuildLobbyUpdate(info, password)));
    SetContentKind(1);
    Run(service);
    return GetCallback();
}

void CUpdateLobbyResponder::OnSuccess(const MsgHTTPComplete&, VodirNetLobbyEventUpdated_t& result)
{
    result.mError = kKNetErr_None;
    result.mLobbyID = mLobby;
}

void CUpdateLobbyResponder::OnGenericError(VodirNetLobbyEventUpdated_t& result)
{
    result.mLobbyID = mLobby;
}

// Member properties.

CLobbyUserPropsResponder::CLobbyUserPropsResponder()
    : CVodirNetHttpResponder<VodirNetLobbyEventUpdated_t>("/games/{game}/lobbies/{lobby}/properties/{user_id}.json",
                                                          kModuleURLMatchmaking, kHTTPMethodPOST, true)
{
}

CLobbyUserPropsResponder::~CLobbyUserPropsResponder()
{
    Shutdown();
}

CVodirNetCallback<VodirNetLobbyEventUpdated_t>* CLobbyUserPropsResponder::Set(CVodirNetService* service,
                                                                              CVodirNetLobbyID lobby,
                                                                              CVodirNetUserID user,
                                                                              const VodirNetLobbyProperties& properties)
{
    // User 0 is refused, but the lobby ID is not checked.
    if (IsBusy() || mClient == nullptr || user.GetID() == 0 || !ShouldReconnect(false))
        return nullptr;
    mLobby = lobby;
    mUser = user;
    mAddress.SetUInt64("lobby", lobby.GetID());
    // Both the {lobby} and {user_id} placeholders must be filled for this address.
    mAddress.SetUInt64("user_id", user.GetID());
    // The properties are sent as a JSON body.
    mClient->SetMessageBodyBuffer(UTF8(LobbyJSON::BuildMemberProperties(properties)));
    SetContentKind(1);
    Run(service);
    return GetCallback();
}

void CLobbyUserPropsResponder::OnSuccess(const MsgHTTPComplete&, VodirNetLobbyEventUpdated_t& result)
{
    result.mError = kKNetErr_None;
    result.mLobbyID = mLobby;
}

void CLobbyUserPropsResponder::OnGenericError(VodirNetLobbyEventUpdated_t& result)
{
    result.mLobbyID = mLobby;
}

// Join accept.

CJoinAcceptResponder::CJoinAcceptResponder()
    : CVodirNetHttpResponder<AcceptClientJoin_t>("/games/{game}/lobbies/{lobby}/join-requests/{event_id}",
                                                 kModuleURLMatchmaking, kHTTPMethodPOST, true)
{
}

CJoinAcceptResponder::~CJoinAcceptResponder()
{
    Shutdown();
}

NString CJoinAcceptResponder::StatusText(int32_t status)
{
    // Only kConnected and kFailed have texts; any other status gives an empty string.
    if (status == kConnected)
        return "connected";
    if (status == kFailed)
        return "failed";
    return NString();
}

CVodirNetCallback<AcceptClientJoin_t>* CJoinAcceptResponder::Accept(CVodirNetService* service,
                                                                    CVodirNetLobbyID lobby,
                                                                    CVodirNetLobbyEventID event,
                                                                    CVodirNetUserID user, Status_t status)
{
    // Unlike the other starts here, this one does not wait for the back-off.
    if (IsBusy() || mClient == nullptr)
        return nullptr;
    mLobby = lobby;
    mEvent = event;
    mUser = user;
    mAddress.SetUInt64("lobby", lobby.GetID());
    mAddress.SetUInt64("event_id", event.GetID());
    NDictionary form;
    // The form's user_id is the player's own ID, not `user`; `user` only goes to the log and the
    // result.
    form.SetValue("user_id", NVariant(VodirNetUser::GetID().ToString()));
    form.SetValue("status", NVariant(StatusText(status)));
    mClient->SetMessageBodyBuffer(CClientHTTP::GetPostDataForDictionary(form));
    // Content kind 0 goes with this form-encoded body.
    SetContentKind(0);
    Run(service);
    mLogger.WriteLine("Accepting join-request from user %u to lobbyID %u", user.GetID(), lobby.GetID());
    return GetCallback();
}

void CJoinAcceptResponder::OnSuccess(const MsgHTTPComplete&, AcceptClientJoin_t& result)
{
    result.mError = kKNetErr_None;
    // OnGenericError is reused to stamp the lobby, event and user IDs onto a success too.
    OnGenericError(result);
}

void CJoinAcceptResponder::OnClientError(const MsgHTTPComplete& reply, AcceptClientJoin_t& result)
{
    // GetError gives the first guess, and the checks below may override it. A
    // "lobby_join_reported" app error counts as success, and that check wins even on a 410.
    // Otherwise a 410 becomes P2PNotConnected, and any other status keeps GetError's value.
    result.mError = CVodirNetHTTPUtil::GetError(reply);
    mLogger.WriteLine("Request failed (%u): invalid request", reply.statusCode);
    OnGenericError(result);
    NString message;
    if (CheckAppLevelError(reply, &message) && message == "lobby_join_reported")
        result.mError = kKNetErr_None;
    else if (reply.statusCode == 410)
        result.mError = kKNetErr_P2PNotConnected;
}

void CJoinAcceptResponder::OnGenericError(AcceptClientJoin_t& result)
{
    // All three recorded IDs are copied, so every result names the join request it answers.
    result.mLobbyID = mLobby;
    result.mEventID = mEvent;
    result.mUserID = mUser;
}
