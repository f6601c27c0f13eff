/*
 * Runs one lobby's client-side state machine and keeps its local and server copies of the lobby
 * information. Update is called repeatedly and advances a join through several stages: join
 * request, member download, nickname download, event stream, waiting to see itself listed, and
 * waiting for lobby information. Completions arrive through callbacks that Bind ties to a weak
 * reference. mFlags also tracks dirty, in-flight, wanted and notice bits for property sends, lobby
 * updates and fetches. A fetched copy is merged three ways into mLocal, using mServer as the base.
 */
#include "Matchmaking/CVodirNetLobby.h"

#include "Chat/CVodirNetChat.h"
#include "Friends/CVodirNetFriends.h"
#include "Http/CVodirNetHttpResponder_Base.h"
#include "Matchmaking/CLobbyEventsSource.h"
#include "Matchmaking/CLobbyJoinResponders.h"
#include "Matchmaking/CLobbyResponders.h"
#include "Matchmaking/CVodirNetMatchmaking.h"
#include "Matchmaking/LobbyJSON.h"
#include "User/VodirNetUser.h"

#include <algorithm>
#include <set>
#include <string>

namespace
{
// Uses the HTTP responder clock, so join timeouts and join timestamps are measured on the same
// clock as requests.
double Now()
{
    return CVodirNetHttpResponder_Base::Now();
}

// The keys of both, each once, in ascending order.
template <typename Map> std::set<NString> KeyUnion(const Map& remote, const Map& local)
{
    std::set<NString> keys;
    for (const auto& entry : remote)
        keys.insert(entry.first);
    for (const auto& entry : local)
        keys.insert(entry.first);
    return keys;
}

// A missing key gives a default-constructed value, so an absent key and an empty value look the
// same to MergeState.
template <typename Map> typename Map::mapped_type ValueOf(const Map& map, const NString& key)
{
    const auto it = map.find(key);
    return it != map.end() ? it->second : typename Map::mapped_type();
}
} // namespace

// mAlive is the shared owner of a pointer back to this lobby; Bind gives out only weak references
// to it.
CVodirNetLobby::CVodirNetLobby(CVodirNetLobbyID lobby) : mAlive(std::make_shared<CVodirNetLobby*>(this))
{
    mLocal.lobby_id = lobby;
    mServer.lobby_id = lobby;
}

// A host counts only itself as a member and starts in kStateCreated, so the next Update opens the
// event stream without sending a join request.
CVodirNetLobby::CVodirNetLobby(const VodirNetLobbyInfo_t& info, bool host) : CVodirNetLobby(info.lobby_id)
{
    mLocal = info;
    mServer = mLocal;
    if (host)
    {
        mJoinPhase = kPhaseInside;
        mJoinedAt = Now();
        mState = kStateCreated;
        mLocal.number_of_players = 1;
        mMembers.push_back(VodirNetUser::GetID());
    }
}

CVodirNetLobby::~CVodirNetLobby()
{
    // Releasing mAlive first expires every weak reference from Bind, so a completion that arrives
    // from here on skips its handler.
    mAlive.reset();
    mEvents.reset();
    mUsersRequest.reset();
    mJoinRequest.reset();
    mUpdateRequest.reset();
    mUserPropsRequest.reset();
    mFetchRequest.reset();
    mLeaveRequest.reset();
}

NString CVodirNetLobby::LogName(const char* prefix) const
{
    // The prefix and the lobby ID text are joined with no separator between them.
    return NString(std::string(prefix) + GetLobbyID().ToString().GetStdString());
}

// The handler takes the lobby as a parameter and does not capture it. It runs only if the weak
// reference still locks, which stops working once the destructor resets mAlive.
template <typename R, typename F> void CVodirNetLobby::Bind(CVodirNetCallback<R>* callback, F handler)
{
    CVodirNetCallbackRef<R> ref;
    ref.SetCallback(callback);
    std::weak_ptr<CVodirNetLobby*> alive = mAlive;
    ref.Bind([alive, handler](const R& result) {
        if (const std::shared_ptr<CVodirNetLobby*> lobby = alive.lock())
            handler(**lobby, result);
    });
}

bool CVodirNetLobby::TimedOut() const
{
    // This is true only while entering. For example, with mJoinStart 100 and mJoinTimeout 5, it
    // becomes true once Now passes 105; at exactly 105 it is still false.
    return mJoinPhase == kPhaseEntering && Now() > mJoinStart + mJoinTimeout;
}

bool CVodirNetLobby::AbortIfTimedOut()
{
    // Callers use a true return to skip their retry: the lobby is already idle and
    // kKNetErr_Aborted has been sent to the join trigger.
    if (!TimedOut())
        return false;
    mState = kStateIdle;
    FireJoin(kKNetErr_Aborted);
    return true;
}

void CVodirNetLobby::FireJoin(VodirNetErr error)
{
    VodirNetLobbyJoined_t joined;
    joined.mError = error;
    joined.mLobbyID = GetLobbyID();
    CVodirNetService::TriggerCallback(mJoinTrigger, joined);
}

bool CVodirNetLobby::IsSelfMember() const
{
    const CVodirNetUserID self = VodirNetUser::GetID();
    return std::find(mMembers.begin(), mMembers.end(), self) != mMembers.end();
}

void CVodirNetLobby::StartStream(CVodirNetMatchmaking* service)
{
    if (!mEvents)
        mEvents = std::make_unique<CLobbyEventsSource>();
    // Listening resumes from mLastEvent, which holds the last event ID taken from the join reply
    // or from lobby events.
    mEvents->BeginListening(service, GetLobbyID(), mLastEvent);
}

// Each call performs at most one state step, then handles notices, and then sends at most one
// pending update or fetch.
void CVodirNetLobby::Update(CVodirNetMatchmaking* service)
{
    const CVodirNetLobbyID lobby = GetLobbyID();
    switch (mState)
    {
        case kStateJoinRequested:
        {
            if (!mJoinRequest)
            {
                mJoinRequest = std::make_unique<CJoinLobbyResponder>();
                mJoinRequest->Init(LogName("matchmaking/joining"));
            }
            CVodirNetCallback<RequestLobbyJoin_t>* started =
                mJoinRequest->Join(service, lobby, mJoinPassword.IsEmpty() ? nullptr : &mJoinPassword);
            // If the join did not start, the state stays kStateJoinRequested and the request is
            // tried again on the next Update.
            if (started != nullptr)
            {
                // Entering this phase turns on TimedOut. The clock started in RequestJoin, so time
                // spent waiting to send counts toward the timeout.
                mJoinPhase = kPhaseEntering;
                mState = kStateJoinSent;
                Bind(started, [](CVodirNetLobby& self, const RequestLobbyJoin_t& reply) {
                    self.OnRequestJoinResponse(reply);
                });
            }
            break;
        }
        case kStateMembersWanted:
        {
            if (!mUsersRequest)
            {
                mUsersRequest = std::make_unique<CLobbyUsersResponder>();
                mUsersRequest->Init(LogName("matchmaking/lobbyusers"));
            }
            if (CVodirNetCallback<VodirNetLobbyUsers_t>* started = mUsersRequest->Fetch(service, lobby))
            {
                mState = kStateMembersSent;
                Bind(started, [](CVodirNetLobby& self, const VodirNetLobbyUsers_t& result) {
                    self.OnUsersDownloaded(result);
                });
            }
            break;
        }
        case kStateNicknameCheck:
        {
            const std::vector<CVodirNetUserID> missing = GetMissingNicknames();
            // When no nicknames are missing, this step is skipped and the stream starts on the
            // next Update.
            if (missing.empty())
            {
                mState = kStateStreamStart;
                break;
            }
            CVodirNetFriends* friends = CVodirNetService::Get<CVodirNetFriends>();
            CVodirNetCallback<VodirNetNicknamesDownloaded_t>* started =
                friends != nullptr ? friends->DownloadNicknames(missing) : nullptr;
            // With no friends service, or a download that did not start, the state stays
            // kStateNicknameCheck and is checked again next time.
            if (started != nullptr)
            {
                mState = kStateNicknamesSent;
                Bind(started, [](CVodirNetLobby& self, const VodirNetNicknamesDownloaded_t& result) {
                    self.OnNicknamesDownloaded(result.mError);
                });
            }
            break;
        }
        // This is reached by a host or after kKNetErr_AlreadyLoggedIn. Neither path fires a join
        // result here: a host never fires one, and AlreadyLoggedIn has already fired success.
        case kStateCreated:
            StartStream(service);
            mState = kStateJoined;
            mJoinedAt = Now();
            mJoinPhase = kPhaseInside;
            break;
        case kStateStreamStart:
        case kStateMembershipWait:
        case kStateInfoWait:
        {
            // All three states share one block, so a single Update can go from starting the stream
            // through to joined when every condition already holds.
            if (mState == kStateStreamStart)
            {
                StartStream(service);
                mState = kStateMembershipWait;
            }
            if (mState == kStateMembershipWait)
            {
                // mMembers is filled by the member download and by player-joined events.
                if (IsSelfMember())
                    mState = kStateInfoWait;
                else if (AbortIfTimedOut())
                    break;
            }
            if (mState == kStateInfoWait)
            {
                // mInfoReceived is set by the notice handling near the end of a previous Update,
                // after a fetch or send succeeds.
                if (mInfoReceived)
                {
                    // The chat join result is ignored, and the lobby join completes whether or not
                    // the chat join starts.
                    if (mLocal.has_chat)
                        if (CVodirNetChat* chat = CVodirNetService::Get<CVodirNetChat>())
                            if (CVodirNetCallback<VodirNetCallSucceeded_t>* joined = chat->JoinLobbyChat(lobby, false))
                                CVodirNetCallback_base::BindEmpty(joined);
                    mState = kStateJoined;
                    mJoinedAt = Now();
                    mJoinPhase = kPhaseInside;
                    FireJoin(kKNetErr_None);
                }
                else if (!AbortIfTimedOut() && (mFlags & kFetchInFlight) == 0)
                    mFlags |= kFetchWanted;
            }
            break;
        }
        case kStateJoined:
            if (mEvents)
                mEvents->Update();
            break;
        case kStateLeaveRequested:
        {
            // Leaving drops the event stream and clears every flag, so any unsent edits and
            // in-flight markers are discarded.
            mEvents.reset();
            mFlags = 0;
            if (!mLeaveRequest)
            {
                mLeaveRequest = std::make_unique<CLeaveLobbyResponder>();
                mLeaveRequest->Init(LogName("matchmaking/leave"));
            }
            if (CVodirNetCallback<VodirNetLobbyLeft_t>* started = mLeaveRequest->Leave(service, lobby))
            {
                mState = kStateLeaveSent;
                Bind(started, [](CVodirNetLobby& self, const VodirNetLobbyLeft_t& result) { self.OnLeft(result); });
            }
            break;
        }
        default:
            break;
    }

    // Notices: one announcement covers all three.
    constexpr uint32_t kNotices = kFetchedNotice | kMemberPropertiesNotice | kLobbyUpdateNotice;
    // Notices also mark the information as received, which is what kStateInfoWait waits for. For
    // example, a fetch notice and an update notice in the same tick produce one OnLobbyInfoChanged
    // call.
    if ((mFlags & kNotices) != 0)
    {
        mFlags &= ~kNotices;
        mInfoReceived = true;
        if (service != nullptr)
            service->OnLobbyInfoChanged(VodirNetLobbyEventUpdated_t{kKNetErr_None, lobby});
    }

    // While any fetch or send is in flight, nothing new is started, so at most one of the three is
    // outstanding.
    if ((mFlags & (kFetchInFlight | kMemberPropertiesInFlight | kLobbyUpdateInFlight)) != 0)
        return;

    // Sends happen only when joined, and one per Update; member properties go before lobby
    // information. Returning here makes a wanted fetch wait until the sends are done.
    if (mState == kStateJoined && (mFlags & (kMemberPropertiesDirty | kLobbyInfoDirty)) != 0)
    {
        if ((mFlags & kMemberPropertiesDirty) != 0)
        {
            if (!mUserPropsRequest)
            {
                mUserPropsRequest = std::make_unique<CLobbyUserPropsResponder>();
                mUserPropsRequest->Init(LogName("matchmaking/userprops"));
            }
            const CVodirNetUserID self = VodirNetUser::GetID();
            // Your own entry is looked up by your ID string; if there is none, empty properties
            // are sent.
            const VodirNetLobbyProperties own = ValueOf(mLocal.user_properties, self.ToString());
            if (CVodirNetCallback<VodirNetLobbyEventUpdated_t>* started =
                    mUserPropsRequest->Set(service, lobby, self, own))
            {
                // The dirty bit becomes in-flight only when the request actually started;
                // otherwise it stays dirty and is tried again.
                mFlags = (mFlags & ~kMemberPropertiesDirty) | kMemberPropertiesInFlight;
                Bind(started, [](CVodirNetLobby& self, const VodirNetLobbyEventUpdated_t& result) {
                    self.OnUpdateSent(result);
                });
            }
        }
        else
        {
            if (!mUpdateRequest)
            {
                mUpdateRequest = std::make_unique<CUpdateLobbyResponder>();
                mUpdateRequest->Init(LogName("matchmaking/updating"));
            }
            if (CVodirNetCallback<VodirNetLobbyEventUpdated_t>* started = mUpdateRequest->Update(
                    service, mLocal, mJoinPassword.IsEmpty() ? nullptr : &mJoinPassword))
            {
                mFlags = (mFlags & ~kLobbyInfoDirty) | kLobbyUpdateInFlight;
                Bind(started, [](CVodirNetLobby& self, const VodirNetLobbyEventUpdated_t& result) {
                    self.OnUpdateSent(result);
                });
            }
        }
        return;
    }

    // Fetches are not limited to kStateJoined, which is how kStateInfoWait gets its first copy of
    // the information.
    if ((mFlags & kFetchWanted) != 0)
    {
        if (!mFetchRequest)
        {
            mFetchRequest = std::make_unique<CFetchLobbyResponder>();
            mFetchRequest->Init(LogName("matchmaking/fetch"));
        }
        if (CVodirNetCallback<VodirNetLobbyFetch_t>* started = mFetchRequest->Fetch(service, lobby))
        {
            mFlags = (mFlags & ~kFetchWanted) | kFetchInFlight;
            Bind(started, [](CVodirNetLobby& self, const VodirNetLobbyFetch_t& result) {
                self.OnUpdateFetched(result);
            });
        }
    }
}

// Completions.

void CVodirNetLobby::OnRequestJoinResponse(const RequestLobbyJoin_t& reply)
{
    // On success, the reply's event ID becomes the point from which the event stream later
    // resumes.
    if (reply.mError == kKNetErr_None)
    {
        mState = kStateMembersWanted;
        mLastEvent = reply.mEventID;
        return;
    }
    if (AbortIfTimedOut())
        return;
    // Retryable errors send the join again; kKNetErr_AlreadyLoggedIn counts as already inside, and
    // any other error ends the join with that error.
    if (reply.mError == kKNetErr_Again || reply.mError == kKNetErr_HTTPServerError)
        mState = kStateJoinRequested;
    else if (reply.mError == kKNetErr_AlreadyLoggedIn)
    {
        mState = kStateCreated;
        FireJoin(kKNetErr_None);
    }
    else
    {
        mState = kStateIdle;
        FireJoin(reply.mError);
    }
}

void CVodirNetLobby::OnUsersDownloaded(const VodirNetLobbyUsers_t& result)
{
    // A failed download is retried unless the join has timed out.
    if (result.mError != kKNetErr_None)
    {
        if (!AbortIfTimedOut())
            mState = kStateMembersWanted;
        return;
    }
    mState = kStateNicknameCheck;
    mFlags |= kFetchWanted;
    // Clearing mInfoReceived makes kStateInfoWait wait for a fresh fetch rather than information
    // from before this join.
    mInfoReceived = false;
    mLocal.number_of_players = result.mUserIDs.size();
    mMembers = result.mUserIDs;
}

std::vector<CVodirNetUserID> CVodirNetLobby::GetMissingNicknames() const
{
    std::vector<CVodirNetUserID> missing;
    // The list comes from the users responder's last download rather than from mMembers, and it is
    // empty before any download.
    if (!mUsersRequest)
        return missing;
    const CVodirNetFriends* friends = CVodirNetService::Get<CVodirNetFriends>();
    for (const CVodirNetUserID& user : mUsersRequest->GetMembers())
        if (user.GetID() != 0 && (friends == nullptr || !friends->GetProfile(user).has_value()))
            missing.push_back(user);
    return missing;
}

void CVodirNetLobby::OnNicknamesDownloaded(VodirNetErr result)
{
    if (result == kKNetErr_None)
        mState = kStateStreamStart;
    else if (!AbortIfTimedOut())
        mState = kStateNicknameCheck;
}

void CVodirNetLobby::OnUpdateSent(const VodirNetLobbyEventUpdated_t& result)
{
    const bool ok = result.mError == kKNetErr_None;
    // Lobby updates and property sends share this handler, and the in-flight bit shows which one
    // finished. Success becomes a notice; failure sets the dirty bit again, so the next Update
    // resends it.
    if ((mFlags & kMemberPropertiesInFlight) != 0)
        mFlags = (mFlags & ~kMemberPropertiesInFlight) | (ok ? kMemberPropertiesNotice : kMemberPropertiesDirty);
    else if ((mFlags & kLobbyUpdateInFlight) != 0)
        mFlags = (mFlags & ~kLobbyUpdateInFlight) | (ok ? kLobbyUpdateNotice : kLobbyInfoDirty);
}

void CVodirNetLobby::OnUpdateFetched(const VodirNetLobbyFetch_t& result)
{
    if (result.mError == kKNetErr_None)
    {
        mFlags = (mFlags & ~kFetchInFlight) | kFetchedNotice;
        const VodirNetLobbyInfo_t fetched = mFetchRequest ? mFetchRequest->GetFetchedInfo() : VodirNetLobbyInfo_t();
        // A fetched copy for another lobby, including the default copy used when there is no
        // responder, is ignored, but the notice is still raised.
        if (fetched.lobby_id == GetLobbyID())
        {
            // The merge has to use the old mServer as its base before mServer is replaced by the
            // fetched copy.
            MergeState(mServer, fetched, mLocal);
            mServer = fetched;
        }
    }
    else if (result.mError == kKNetErr_HTTPInvalidRequest)
        mFlags |= kFetchedNotice; // fetch in flight stays: this lobby sends and fetches nothing more
    else
        mFlags = (mFlags & ~kFetchInFlight) | kFetchWanted;
}

void CVodirNetLobby::OnLeft(const VodirNetLobbyLeft_t& result)
{
    // kKNetErr_HTTPInvalidRequest is treated like a completed leave; any other error sends the
    // leave again on the next Update.
    if (result.mError == kKNetErr_None || result.mError == kKNetErr_HTTPInvalidRequest)
    {
        mJoinPhase = kPhaseOutside;
        mState = kStateIdle;
    }
    else
        mState = kStateLeaveRequested;
}

// Lobby events.

void CVodirNetLobby::OnPlayerJoined(CVodirNetUserID user, CVodirNetLobbyEventID event)
{
    // Duplicate joins are ignored, and the player count is always recomputed from the list.
    if (std::find(mMembers.begin(), mMembers.end(), user) == mMembers.end())
        mMembers.push_back(user);
    mLocal.number_of_players = mMembers.size();
    mLastEvent = event;
}

void CVodirNetLobby::OnPlayerLeft(CVodirNetUserID user, CVodirNetLobbyEventID event)
{
    const auto it = std::find(mMembers.begin(), mMembers.end(), user);
    if (it != mMembers.end())
        mMembers.erase(it);
    mLocal.number_of_players = mMembers.size();
    // When your own user leaves, the membership ends and the event stream is dropped.
    if (user == VodirNetUser::GetID())
    {
        mJoinPhase = kPhaseOutside;
        mState = kStateIdle;
        mEvents.reset();
    }
    mLastEvent = event;
}

void CVodirNetLobby::OnLobbyUpdated(CVodirNetLobbyEventID event)
{
    // An update event carries no data here; it only asks for a fetch.
    mFlags |= kFetchWanted;
    mLastEvent = event;
}

void CVodirNetLobby::JoinFailed(CVodirNetLobbyEventID)
{
    // The event ID is ignored, and the join is reported as kKNetErr_Unknown.
    mJoinPhase = kPhaseOutside;
    mState = kStateIdle;
    FireJoin(kKNetErr_Unknown);
}

// Callers.

void CVodirNetLobby::RequestJoin(const NString& password, double timeoutSeconds, const CVodirNetTrigger& trigger)
{
    // Only the request is recorded here; the next Update in kStateJoinRequested sends it. The
    // timeout is counted from this call.
    mJoinPassword = password;
    mJoinTimeout = timeoutSeconds;
    mJoinStart = Now();
    mJoinTrigger = trigger;
    mState = kStateJoinRequested;
}

void CVodirNetLobby::RequestLeave()
{
    mState = kStateLeaveRequested;
}

void CVodirNetLobby::EditLocalInfo(const VodirNetLobbyInfo_t& info)
{
    const CVodirNetLobbyID lobby = GetLobbyID();
    mLocal = info;
    // The lobby ID is put back after the copy, so an edit can never move this object to another
    // lobby.
    mLocal.lobby_id = lobby;
    mFlags |= kLobbyInfoDirty;
}

void CVodirNetLobby::EditOwnProperties(const VodirNetLobbyProperties& properties)
{
    // Only your own entry is edited; other members' entries come from the server through
    // MergeState.
    mLocal.user_properties[VodirNetUser::GetID().ToString()] = properties;
    mFlags |= kMemberPropertiesDirty;
}

// Merge.

void CVodirNetLobby::MergeState(const VodirNetLobbyInfo_t& base, const VodirNetLobbyInfo_t& remote,
                                VodirNetLobbyInfo_t& local)
{
    // Nothing is merged unless all three copies belong to the same lobby.
    if (base.lobby_id.GetID() != remote.lobby_id.GetID() || base.lobby_id.GetID() != local.lobby_id.GetID())
        return;
    // A remote value is taken only where the local value is still the base value. For example,
    // with base max_players 4 and remote 8, a local 4 becomes 8, but a local 6 stays 6.
    const auto merge = [](const auto& b, const auto& r, auto& l) {
        if (l != r && l == b)
            l = r;
    };
    merge(base.host_user_id, remote.host_user_id, local.host_user_id);
    merge(base.number_of_players, remote.number_of_players, local.number_of_players);
    merge(base.max_players, remote.max_players, local.max_players);
    merge(base.has_chat, remote.has_chat, local.has_chat);
    merge(base.visibility, remote.visibility, local.visibility);
    merge(base.has_password, remote.has_password, local.has_password);
    merge(base.lobby_name, remote.lobby_name, local.lobby_name);
    merge(base.is_joinable, remote.is_joinable, local.is_joinable);

    VodirNetLobbyProperties properties;
    // An absent key counts as an empty string, and empty results are dropped. For example, if base
    // has "a" = "x", local still has "x" and remote lacks "a", the key is removed.
    for (const NString& key : KeyUnion(remote.properties, local.properties))
    {
        const NString b = ValueOf(base.properties, key);
        const NString r = ValueOf(remote.properties, key);
        NString l = ValueOf(local.properties, key);
        if (l != r && b == l)
            l = r;
        if (!l.IsEmpty())
            properties[key] = l;
    }
    local.properties = std::move(properties);

    const NString self = VodirNetUser::GetID().ToString();
    VodirNetLobbyUserProperties members;
    // Other members' entries always come from the remote copy and yours always from the local
    // copy, with no base comparison; empty entries are dropped.
    for (const NString& key : KeyUnion(remote.user_properties, local.user_properties))
    {
        const VodirNetLobbyProperties entry =
            key == self ? ValueOf(local.user_properties, key) : ValueOf(remote.user_properties, key);
        if (!entry.empty())
            members[key] = entry;
    }
    local.user_properties = std::move(members);
}

bool CVodirNetLobby::TranslateVisibilitySetting(VodirNetLobbyVisibility& value, NString& word)
{
    // value is converted to uint32_t for LobbyJSON and overwritten only when LobbyJSON reports the
    // setting as known.
    uint32_t number = value;
    const bool known = LobbyJSON::TranslateVisibilitySetting(number, word);
    if (known)
        value = static_cast<VodirNetLobbyVisibility>(number);
    return known;
}
