/*
 * Runs the service's side of lobbies. Finished requests arrive in DoAuthenticatedMessage, which
 * routes each one by type: create and search results go into the lobby map, invite batches go to
 * friend profiles, external events and acknowledgements, and lobby event batches go to
 * DispatchEvent. DispatchEvent advances the matching lobby records under mLobbyLock, and the batch
 * is then queued in mPendingEvents. DoEventsBroadcasting later swaps that queue out under the lock
 * and turns each event into a listener message once the lock is released. Update drives every
 * lobby's state machine and the invite poll. Public calls look the lobby up by id under the same
 * lock and return null or false for an unknown one.
 */
#include "Matchmaking/CVodirNetMatchmaking.h"

#include "Chat/CVodirNetChat.h"
#include "Friends/CVodirNetFriends.h"
#include "User/VodirNetUser.h"

namespace
{
// Gives a fire-and-forget callback an empty handler so its result is discarded; a null callback is
// skipped.
template <typename T> void BindEmpty(CVodirNetCallback<T>* callback)
{
    if (callback != nullptr)
        CVodirNetCallback_base::BindEmpty(callback);
}

// The request of `list` that the finished request's dictionary names; null when it left the list.
template <typename T> T* FindRequest(CResponderList<T>& list, const NDictionary& request)
{
    // The finished request's dictionary carries its responder's address under "self_key". The list
    // is scanned for an entry at that address instead of following the pointer, so a responder
    // that has already left the list yields null rather than a dangling object.
    const NVariant self = request.GetValue("self_key");
    const auto* named = self.GetValue<CVodirNetHttpResponder_Base*>();
    if (named == nullptr)
        return nullptr;
    T* found = nullptr;
    list.ForEach([&](T& candidate) {
        if (static_cast<CVodirNetHttpResponder_Base*>(&candidate) == *named)
            found = &candidate;
    });
    return found;
}
} // namespace

CVodirNetMatchmaking::CVodirNetMatchmaking() = default;

CVodirNetMatchmaking::~CVodirNetMatchmaking()
{
    // Lobbies are destroyed under the lobby lock, the same lock that Update and the public lobby
    // calls take.
    StNMutex hold(mLobbyLock);
    mLobbies.clear();
    mPoll.reset();
}

void CVodirNetMatchmaking::PostInit()
{
    // The invite poll exists only from PostInit until PreShutdown; Update skips it while it is
    // null.
    mPoll = std::make_unique<CPollLobbyInvitesResponder>();
    mPoll->Init("matchmaking/pollinvites.txt");
    mCreateRequests.SetName("matchmaking/create");
    mJoinAccepts.SetName("matchmaking/joinaccept");
    mSearchRequests.SetName("matchmaking/search");
}

void CVodirNetMatchmaking::PreShutdown()
{
    mPoll.reset();
    // Once these lists are emptied, a create or search result that still arrives finds no
    // responder in FindRequest, so OnCreate and OnSearch add no lobby for it.
    mCreateRequests.DeleteAll();
    mJoinAccepts.DeleteAll();
    mSearchRequests.DeleteAll();
}

void CVodirNetMatchmaking::Shutdown()
{
    StNMutex hold(mLobbyLock);
    mLobbies.clear();
}

void CVodirNetMatchmaking::UpdateBegin()
{
    // The lobby lock is held from UpdateBegin until UpdateEnd, so JoinLobby, SetLobbyInfo and the
    // other locking calls from other threads wait for the whole cycle.
    mLobbyLock.Lock();
}

void CVodirNetMatchmaking::UpdateEnd()
{
    mLobbyLock.Unlock();
}

void CVodirNetMatchmaking::Update()
{
    StNMutex hold(mLobbyLock);
    // Each lobby advances its own state machine with this service as its context.
    for (auto& [id, lobby] : mLobbies)
        lobby->Update(this);
    if (mPoll)
        mPoll->Update(this);
}

void CVodirNetMatchmaking::DoEventsBroadcasting()
{
    std::vector<ReceivedLobbyEvents_t> pending;
    {
        StNMutex hold(mLobbyLock);
        // Swapping empties the shared queue in one step under the lock. The broadcast below runs
        // after the lock is released, so listener code does not run while this method holds the
        // lobby lock.
        pending.swap(mPendingEvents);
    }
    for (const ReceivedLobbyEvents_t& record : pending)
        BroadcastReceivedEvents(record);
    CVodirNetService::DoEventsBroadcasting();
}

// Results.

void CVodirNetMatchmaking::DoAuthenticatedMessage(unsigned int code, const NVariant& payload,
                                                  const NDictionary& request)
{
    // Routes by message code; for the internal code, the type of the payload decides which record
    // arrived.
    switch (code)
    {
        case kVodirNetMsgMatchSearch:
            OnSearch(request);
            break;
        case kVodirNetMsgLobbyCreated:
            // A payload of any other type is ignored, and the create request then stays in
            // mCreateRequests.
            if (const auto* created = payload.GetValue<VodirNetLobbyCreated_t>())
                OnCreate(*created, request);
            break;
        case kVodirNetMsgInternal:
            if (const auto* invites = payload.GetValue<LobbyInvitesReceived_t>())
                OnLobbyInvitesReceived(*invites);
            else if (const auto* events = payload.GetValue<ReceivedLobbyEvents_t>())
                OnReceivedLobbyEvents(*events);
            else if (payload.GetValue<AcceptClientJoin_t>() != nullptr)
                mJoinAccepts.Remove(request);
            break;
        default:
            // Any other code counts as a simple request's result only when it carries
            // VodirNetCallSucceeded_t; only then is the request removed from mSimpleRequests.
            if (payload.GetValue<VodirNetCallSucceeded_t>() != nullptr)
                mSimpleRequests.Remove(request);
            break;
    }
}

void CVodirNetMatchmaking::OnLobbyInvitesReceived(const LobbyInvitesReceived_t& record)
{
    CVodirNetFriends* friends = CVodirNetService::Get<CVodirNetFriends>();
    for (const NVariant& element : record.mInvites)
    {
        const auto* invite = element.GetValue<VodirNetLobbyInviteReceived_t>();
        if (invite == nullptr)
            continue;
        // The nickname carried in the invite refreshes the friend profile before the invite is
        // announced.
        if (friends != nullptr)
            friends->UpdateProfile(invite->mSenderID, invite->mSenderNickname);
        QueueExternalEvent(kVodirNetMsgLobbyInviteReceived, NVariant(*invite));
        // Each invite that is read is acknowledged at once through a new simple request.
        AcknowledgeLobbyInvite(*invite);
    }
}

void CVodirNetMatchmaking::OnReceivedLobbyEvents(const ReceivedLobbyEvents_t& record)
{
    // Aborted batches are handled like successful ones: their events are dispatched now and queued
    // for broadcast.
    if (record.mError == kKNetErr_None || record.mError == kKNetErr_Aborted)
    {
        for (const NVariant& event : record.mEvents)
            DispatchEvent(record.mLobbyID, event);
        // Lobby records change now, while listeners hear of the batch on the next
        // DoEventsBroadcasting.
        StNMutex hold(mLobbyLock);
        mPendingEvents.push_back(record);
    }
    else if (record.mError == kKNetErr_HTTPInvalidRequest)
    {
        // An invalid-request error on the event stream is treated as the local user leaving. A
        // left-lobby event with an empty event id and the reason "Connection problems" is
        // dispatched and queued as a successful batch. A batch with any other error is dropped.
        const LobbyEvent_LeftLobby left{CVodirNetLobbyEventID(), VodirNetUser::GetID(), NString("Connection problems")};
        DispatchEvent(record.mLobbyID, NVariant(left));
        ReceivedLobbyEvents_t announced;
        announced.mError = kKNetErr_None;
        announced.mLobbyID = record.mLobbyID;
        announced.mEvents.emplace_back(left);
        StNMutex hold(mLobbyLock);
        mPendingEvents.push_back(announced);
    }
}

CVodirNetLobby* CVodirNetMatchmaking::FindLobby(CVodirNetLobbyID lobby)
{
    // Lobbies are keyed by their numeric id; every caller here holds the lobby lock.
    const auto it = mLobbies.find(lobby.GetID());
    return it != mLobbies.end() ? it->second.get() : nullptr;
}

void CVodirNetMatchmaking::DispatchEvent(CVodirNetLobbyID lobbyID, const NVariant& event)
{
    StNMutex hold(mLobbyLock);
    const CVodirNetUserID self = VodirNetUser::GetID();
    CVodirNetLobby* lobby = FindLobby(lobbyID);
    // Another user's join request is accepted on the server at once through NotifyServer, and the
    // requester's nickname is downloaded when no profile is known. A request naming the local user
    // is ignored. Unlike the other event types, this branch does not need a lobby record.
    if (const auto* requested = event.GetValue<LobbyEvent_JoinRequested>())
    {
        if (requested->mUserID == self)
            return;
        NotifyServer(lobbyID, requested->mEventID, requested->mUserID);
        CVodirNetFriends* friends = CVodirNetService::Get<CVodirNetFriends>();
        if (friends != nullptr && !friends->GetProfile(requested->mUserID).has_value())
            BindEmpty(friends->DownloadNicknames({requested->mUserID}));
    }
    else if (const auto* complete = event.GetValue<LobbyEvent_JoinComplete>())
    {
        if (lobby != nullptr)
            lobby->OnPlayerJoined(complete->mUserID, complete->mEventID);
    }
    else if (const auto* failed = event.GetValue<LobbyEvent_JoinFailed>())
    {
        // Only the local user's own failed join reaches the lobby record; other users' failures
        // are left to the broadcast.
        if (failed->mUserID == self && lobby != nullptr)
            lobby->JoinFailed(failed->mEventID);
    }
    else if (const auto* left = event.GetValue<LobbyEvent_LeftLobby>())
    {
        if (lobby != nullptr)
            lobby->OnPlayerLeft(left->mUserID, left->mEventID);
    }
    else if (const auto* updated = event.GetValue<LobbyEvent_LobbyUpdated>())
    {
        if (lobby != nullptr)
            lobby->OnLobbyUpdated(updated->mEventID);
    }
    else if (event.GetValue<LobbyEvent_ChatInitiated>() != nullptr)
    {
        // A chat-initiated event joins the lobby chat whether or not a record for the lobby exists
        // here.
        if (CVodirNetChat* chat = CVodirNetService::Get<CVodirNetChat>())
            BindEmpty(chat->JoinLobbyChat(lobbyID, true));
    }
}

void CVodirNetMatchmaking::SendLobbyMessage(uint32_t code, const NVariant& payload)
{
    // Listeners are called under the broadcaster lock, which is separate from the lobby lock, so
    // AddLobbyListener and RemoveLobbyListener wait while a message is being delivered.
    StNMutex hold(mBroadcasterLock);
    mLobbyBroadcaster.BroadcastMessage(code, &payload);
}

void CVodirNetMatchmaking::BroadcastReceivedEvents(const ReceivedLobbyEvents_t& record)
{
    for (const NVariant& event : record.mEvents)
    {
        // Only join-complete, join-failed and left events become listener messages. A failed join
        // is sent as a join message carrying kKNetErr_Unknown. Join requests, updates and chat
        // events are not broadcast here.
        if (const auto* complete = event.GetValue<LobbyEvent_JoinComplete>())
            SendLobbyMessage(kVodirNetMsgLobbyEventJoin,
                             NVariant(VodirNetLobbyEventJoin_t{kKNetErr_None, record.mLobbyID, complete->mUserID}));
        else if (const auto* failed = event.GetValue<LobbyEvent_JoinFailed>())
            SendLobbyMessage(kVodirNetMsgLobbyEventJoin,
                             NVariant(VodirNetLobbyEventJoin_t{kKNetErr_Unknown, record.mLobbyID, failed->mUserID}));
        else if (const auto* left = event.GetValue<LobbyEvent_LeftLobby>())
            SendLobbyMessage(kVodirNetMsgLobbyEventLeft, NVariant(VodirNetLobbyEventLeft_t{
                                                             kKNetErr_None, record.mLobbyID, left->mUserID,
                                                             left->mReason}));
    }
}

void CVodirNetMatchmaking::OnCreate(const VodirNetLobbyCreated_t& created, const NDictionary& request)
{
    // The create result is matched to its responder. A result whose request is no longer listed
    // adds no lobby, but the request is still removed below.
    if (CCreateLobbyResponder* finished = FindRequest(mCreateRequests, request))
    {
        const VodirNetLobbyInfo_t info = finished->GetInfo();
        // A lobby is stored only when the server reported no error, a non-zero id, and the same id
        // the request was made for.
        if (created.mError == kKNetErr_None && created.mLobbyID.GetID() != 0 && created.mLobbyID == info.lobby_id)
        {
            StNMutex hold(mLobbyLock);
            // Any old record under the id is dropped, and the new host-side lobby takes one Update
            // step before it is stored in the map.
            mLobbies.erase(info.lobby_id.GetID());
            auto lobby = std::make_unique<CVodirNetLobby>(info, true);
            lobby->Update(this);
            mLobbies[info.lobby_id.GetID()] = std::move(lobby);
        }
    }
    mCreateRequests.Remove(request);
}

void CVodirNetMatchmaking::OnSearch(const NDictionary& request)
{
    StNMutex hold(mLobbyLock);
    if (CSearchLobbyResponder* finished = FindRequest(mSearchRequests, request))
    {
        // Before search results are added, records that are outside the lobby and have no pending
        // work flags are pruned, so stale search results do not pile up.
        for (auto it = mLobbies.begin(); it != mLobbies.end();)
        {
            if (it->second->GetJoinPhase() == CVodirNetLobby::kPhaseOutside && it->second->GetFlags() == 0)
                it = mLobbies.erase(it);
            else
                ++it;
        }
        // Zero ids are skipped and existing records are kept, so a search does not replace a lobby
        // being joined or edited.
        for (const VodirNetLobbyInfo_t& info : finished->GetFound())
            if (info.lobby_id.GetID() != 0 && mLobbies.count(info.lobby_id.GetID()) == 0)
                mLobbies[info.lobby_id.GetID()] = std::make_unique<CVodirNetLobby>(info, false);
    }
    mSearchRequests.Remove(request);
}

// Invites.

CVodirNetCallback<VodirNetCallSucceeded_t>* CVodirNetMatchmaking::InviteUserToLobby(CVodirNetLobbyID lobby,
                                                                                   CVodirNetUserID user)
{
    // PushBack returns a position holding the base responder type, which is cast to the concrete
    // responder just created.
    const auto position = mSimpleRequests.PushBack<CPostLobbyInviteResponder>("matchmaking/inviteuser");
    auto* request = static_cast<CPostLobbyInviteResponder*>(*position);
    return request->Invite(this, lobby, user);
}

void CVodirNetMatchmaking::AcceptLobbyInvite(const VodirNetLobbyInviteReceived_t& invite)
{
    // Accepting only queues a join-requested event for the caller; no request is sent here.
    QueueExternalEvent(kVodirNetMsgLobbyJoinRequested,
                       NVariant(VodirNetLobbyJoinRequested_t{kKNetErr_None, invite.mLobbyID, invite.mSenderID}));
}

void CVodirNetMatchmaking::RejectLobbyInvite(const VodirNetLobbyInviteReceived_t& invite)
{
    const auto position = mSimpleRequests.PushBack<CUpdateLobbyInviteResponder>("matchmaking/rejectinvite");
    auto* request = static_cast<CUpdateLobbyInviteResponder*>(*position);
    BindEmpty(request->Reject(this, invite));
}

void CVodirNetMatchmaking::AcknowledgeLobbyInvite(const VodirNetLobbyInviteReceived_t& invite)
{
    const auto position = mSimpleRequests.PushBack<CUpdateLobbyInviteResponder>("matchmaking/ackinvite");
    auto* request = static_cast<CUpdateLobbyInviteResponder*>(*position);
    BindEmpty(request->Acknowledge(this, invite));
}

void CVodirNetMatchmaking::NotifyServer(CVodirNetLobbyID lobby, CVodirNetLobbyEventID event, CVodirNetUserID user)
{
    // Join accepts are kept in mJoinAccepts and are removed in DoAuthenticatedMessage when their
    // AcceptClientJoin_t result arrives.
    const auto position = mJoinAccepts.PushBack(NString());
    CJoinAcceptResponder* request = *position;
    BindEmpty(request->Accept(this, lobby, event, user, CJoinAcceptResponder::kConnected));
}

// Listeners.

void CVodirNetMatchmaking::AddLobbyListener(NListener* listener)
{
    // A null listener is ignored.
    if (listener == nullptr)
        return;
    StNMutex hold(mBroadcasterLock);
    mLobbyBroadcaster.AddListener(listener);
}

void CVodirNetMatchmaking::RemoveLobbyListener(NListener* listener)
{
    if (listener == nullptr)
        return;
    StNMutex hold(mBroadcasterLock);
    mLobbyBroadcaster.RemoveListener(listener);
}

void CVodirNetMatchmaking::OnLobbyInfoChanged(const VodirNetLobbyEventUpdated_t& record)
{
    SendLobbyMessage(kVodirNetMsgLobbyEventUpdated,
                     NVariant(VodirNetLobbyEventUpdated_t{record.mError, record.mLobbyID}));
}

// Create and search hand-over.

void CVodirNetMatchmaking::DeliverCreateResult(const VodirNetLobbyInfo_t& info, VodirNetErr result)
{
    // The result goes to a fresh create responder, so it comes back through DoAuthenticatedMessage
    // and OnCreate like a network reply.
    const auto position = mCreateRequests.PushBack(NString());
    CCreateLobbyResponder* request = *position;
    BindEmpty(request->Deliver(this, info, result));
}

void CVodirNetMatchmaking::DeliverSearchResult(const std::vector<VodirNetLobbyInfo_t>& found)
{
    // Search results take the same route, coming back through mSearchRequests and OnSearch.
    const auto position = mSearchRequests.PushBack(NString());
    CSearchLobbyResponder* request = *position;
    BindEmpty(request->Deliver(this, found));
}

// Lobbies.

CVodirNetCallback<VodirNetLobbyJoined_t>* CVodirNetMatchmaking::JoinLobby(CVodirNetLobbyID lobbyID,
                                                                          const NString& password,
                                                                          double timeoutSeconds)
{
    StNMutex hold(mLobbyLock);
    CVodirNetLobby* lobby = FindLobby(lobbyID);
    if (lobby == nullptr)
        return nullptr;
    // The returned callback belongs to the trigger the lobby keeps, so it fires when the lobby
    // ends the join.
    const CVodirNetTrigger trigger = CreateTrigger<VodirNetLobbyJoined_t>();
    lobby->RequestJoin(password, timeoutSeconds, trigger);
    return trigger.GetCallback<VodirNetLobbyJoined_t>();
}

bool CVodirNetMatchmaking::LeaveLobby(CVodirNetLobbyID lobbyID)
{
    StNMutex hold(mLobbyLock);
    CVodirNetLobby* lobby = FindLobby(lobbyID);
    if (lobby == nullptr)
        return false;
    // True means an existing lobby took the request, not that the leave has completed.
    lobby->RequestLeave();
    return true;
}

bool CVodirNetMatchmaking::SetLobbyInfo(const VodirNetLobbyInfo_t& info)
{
    StNMutex hold(mLobbyLock);
    CVodirNetLobby* lobby = FindLobby(info.lobby_id);
    if (lobby == nullptr)
        return false;
    lobby->EditLocalInfo(info);
    return true;
}

bool CVodirNetMatchmaking::SetOwnMemberProperties(CVodirNetLobbyID lobbyID, const VodirNetLobbyProperties& properties)
{
    StNMutex hold(mLobbyLock);
    CVodirNetLobby* lobby = FindLobby(lobbyID);
    if (lobby == nullptr)
        return false;
    lobby->EditOwnProperties(properties);
    return true;
}

bool CVodirNetMatchmaking::VisitLobby(CVodirNetLobbyID lobbyID, const std::function<void(const CVodirNetLobby&)>& visit)
{
    StNMutex hold(mLobbyLock);
    const CVodirNetLobby* lobby = FindLobby(lobbyID);
    if (lobby == nullptr)
        return false;
    // The reference is valid only during visit; the lobby lock is held until visit returns.
    visit(*lobby);
    return true;
}

size_t CVodirNetMatchmaking::GetLobbyCount() const
{
    StNMutex hold(mLobbyLock);
    // The count includes search results the player has not joined.
    return mLobbies.size();
}
