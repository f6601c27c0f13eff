/*
 * Join posts a JSON join request carrying the player's ID, mJoinTimeout and an optional password.
 * A reply counts as success only when it names a non-zero join event. Client errors are mapped
 * from the reply's error word to specific error codes. Leave posts a JSON leave request for the
 * player. Both responders remember the lobby in mLobby, so every result they fill, errors
 * included, names it.
 */
#include "Matchmaking/CLobbyJoinResponders.h"

#include "Matchmaking/LobbyInternal.h"
#include "Matchmaking/LobbyJSON.h"
#include "User/VodirNetUser.h"

CJoinLobbyResponder::CJoinLobbyResponder()
    : CVodirNetHttpResponder<RequestLobbyJoin_t>("/games/{game}/lobbies/{lobby}/join-requests.json",
                                                 kModuleURLMatchmaking, kHTTPMethodPOST, true)
{
}

CJoinLobbyResponder::~CJoinLobbyResponder()
{
    Shutdown();
}

CVodirNetCallback<RequestLobbyJoin_t>* CJoinLobbyResponder::Join(CVodirNetService* service, CVodirNetLobbyID lobby,
                                                                 const NString* password)
{
    // The lobby ID is not checked here, unlike in Leave.
    if (IsBusy() || mClient == nullptr || !ShouldReconnect(false))
        return nullptr;
    mLobby = lobby;
    mAddress.SetUInt64("lobby", lobby.GetID());
    mClient->SetMessageBodyBuffer(UTF8(LobbyJSON::BuildJoinRequest(VodirNetUser::GetID(), mJoinTimeout, password)));
    SetContentKind(1);
    Run(service);
    mLogger.WriteLine("Requesting join to lobbyID %u", lobby.GetID());
    return GetCallback();
}

void CJoinLobbyResponder::OnSuccess(const MsgHTTPComplete& reply, RequestLobbyJoin_t& result)
{
    // Event 0 is read as no event, so a reply without a usable event ID fails with an invalid
    // response even though the HTTP request succeeded.
    const uint32_t event = LobbyJSON::ReadJoinEventID(reply.body);
    result.mLobbyID = mLobby;
    if (event != 0)
    {
        result.mError = kKNetErr_None;
        result.mEventID = CVodirNetLobbyEventID(event);
        mLogger.WriteLine("Success joining lobbyID %u", mLobby.GetID());
    }
    else
    {
        result.mError = kKNetErr_HTTPInvalidResponse;
        // On failure the event ID is reset to its default, so no stale ID from an earlier join is
        // reported.
        result.mEventID = CVodirNetLobbyEventID();
        mLogger.WriteLine("Error joining lobbyID %u", mLobby.GetID());
    }
}

void CJoinLobbyResponder::OnClientError(const MsgHTTPComplete& reply, RequestLobbyJoin_t& result)
{
    bool present = false;
    const NString word = LobbyJSON::ReadAccountError(reply.body, &present);
    // The error word selects the code. For example, "lobby_full" gives Unavailable and
    // "lobby_closed" gives InvalidDescriptor. An unknown or absent word falls through to
    // HTTPInvalidRequest.
    if (word == "lobby_already_joined")
        result.mError = kKNetErr_AlreadyLoggedIn;
    else if (word == "lobby_already_joining")
        result.mError = kKNetErr_Busy;
    else if (word == "lobby_other_joining")
        result.mError = kKNetErr_Again;
    else if (word == "lobby_full")
        result.mError = kKNetErr_Unavailable;
    else if (word == "lobby_closed")
        result.mError = kKNetErr_InvalidDescriptor;
    else if (word == "lobby_invite_invalid" || word == "lobby_unjoinable")
        result.mError = kKNetErr_InvalidArgument;
    else
        result.mError = kKNetErr_HTTPInvalidRequest;
    result.mEventID = CVodirNetLobbyEventID();
    result.mLobbyID = mLobby;
    // Joining a lobby already joined is not logged as a join error.
    if (word != "lobby_already_joined")
        mLogger.WriteLine("Error joining lobbyID %u", mLobby.GetID());
    // The word itself is logged only when the reply carried one.
    if (present)
        mLogger.WriteLine("Error joining lobbyID %u: %s", mLobby.GetID(), word.GetUTF8());
}

void CJoinLobbyResponder::OnGenericError(RequestLobbyJoin_t& result)
{
    // Only the lobby ID is filled in here.
    result.mLobbyID = mLobby;
}

CLeaveLobbyResponder::CLeaveLobbyResponder()
    : CVodirNetHttpResponder<VodirNetLobbyLeft_t>("/games/{game}/lobbies/{lobby}.json", kModuleURLMatchmaking,
                                                  kHTTPMethodPOST, true)
{
}

CLeaveLobbyResponder::~CLeaveLobbyResponder()
{
    Shutdown();
}

CVodirNetCallback<VodirNetLobbyLeft_t>* CLeaveLobbyResponder::Leave(CVodirNetService* service, CVodirNetLobbyID lobby)
{
    // Lobby 0 is refused before any request is built.
    if (IsBusy() || mClient == nullptr || lobby.GetID() == 0 || !ShouldReconnect(false))
        return nullptr;
    mLobby = lobby;
    mAddress.SetUInt64("lobby", lobby.GetID());
    // The body names only the player leaving.
    mClient->SetMessageBodyBuffer(UTF8(LobbyJSON::BuildLeaveRequest(VodirNetUser::GetID())));
    SetContentKind(1);
    Run(service);
    return GetCallback();
}

void CLeaveLobbyResponder::OnSuccess(const MsgHTTPComplete&, VodirNetLobbyLeft_t& result)
{
    result.mError = kKNetErr_None;
    result.mLobbyID = mLobby;
}

void CLeaveLobbyResponder::OnGenericError(VodirNetLobbyLeft_t& result)
{
    result.mLobbyID = mLobby;
}
