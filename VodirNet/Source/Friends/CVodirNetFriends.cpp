/*
 * The friends service. It owns the downloaders and lists of in-flight requests, and keeps the
 * friend set, blocked set, profile cache, pending friend requests, game names and linked accounts.
 * All of these sit under mLock except the linked accounts, which use mLinkedAccountsLock. PostInit
 * must create the single responders before a login. OnLogin starts the downloads and the event
 * stream. Finished requests come back as messages whose dictionary names the responder;
 * HandleAuthenticatedMessage applies each result, removes the request from its list, and forwards
 * it with QueueExternalEvent. Stream events take a separate path into OnFriendEvent, and
 * peer-connection actions are queued per user and started one at a time by Update.
 */
#include "Friends/CVodirNetFriends.h"

#include "Chat/CVodirNetChat.h"
#include "Core/CVodirNetCore.h"
#include "Friends/CBlockResponder.h"
#include "Friends/CDownloadFriendRequestsResponder.h"
#include "Friends/CFriendEventsSource.h"
#include "Friends/CFriendRequestResponders.h"
#include "Friends/CFriendshipsResponder.h"
#include "Friends/CGameResponder.h"
#include "Friends/CNicknamesResponder.h"
#include "Friends/CVodirNetFactory.h"
#include "Sockets/CVodirNetSockets.h"
#include "User/CUserAvatarResponder.h"
#include "User/CVodirNetUser.h"
#include "User/VodirNetUser.h"
#include "Util/CVodirNetLanguageUtils.h"

#include <algorithm>

namespace
{
// The request of `list` that the finished request's dictionary names; null when it left the list.
template <typename T> T* FindRequest(CResponderList<T>& list, const NDictionary& request)
{
    // The finished request's dictionary holds its responder's address under self_key; matching is
    // by that address, so a responder already removed from the list is never found.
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

bool HasModule(ModuleURL_t module)
{
    // A module counts as present only when the core service exists and holds a non-empty address
    // for it.
    const CVodirNetCore* core = CVodirNetService::Get<CVodirNetCore>();
    return core != nullptr && !core->GetURL(module).IsEmpty();
}

template <typename T> void BindEmpty(CVodirNetCallback<T>* callback)
{
    // A null callback means the request never started, so there is nothing to bind.
    if (callback != nullptr)
        CVodirNetCallback_base::BindEmpty(callback);
}
} // namespace

// Peer connections.

CVodirNetFriends::P2PConnection::P2PConnection(CVodirNetUserID user) : mUser(user)
{
    // The responder is named after the peer's ID, so each peer's log is kept apart.
    Init(NString("friends/P2P" + user.ToString().GetStdString()));
}

CVodirNetCallback<VodirNetFriendConnectionResponse_t>* CVodirNetFriends::P2PConnection::EnqueueRequest(
    CVodirNetService* service, P2PConnectionRequestType type, VodirNetErr error, const NString& text)
{
    Request request;
    request.service = service;
    request.type = type;
    request.error = error;
    request.text = text;
    // The trigger is made now so the caller gets a callback at once, even though the HTTP request
    // may start only in a later Update.
    request.trigger = service->CreateTrigger<VodirNetFriendConnectionResponse_t>();
    CVodirNetCallback<VodirNetFriendConnectionResponse_t>* callback =
        request.trigger.GetCallback<VodirNetFriendConnectionResponse_t>();
    // The lock guards only the queue; the trigger was made outside it.
    StNMutex hold(mQueueLock);
    mQueue.push_back(std::move(request));
    return callback;
}

size_t CVodirNetFriends::P2PConnection::GetQueueSize() const
{
    StNMutex hold(mQueueLock);
    return mQueue.size();
}

void CVodirNetFriends::P2PConnection::RunNextRequest()
{
    Request front;
    {
        StNMutex hold(mQueueLock);
        if (mQueue.empty())
            return;
        // The front is copied, not popped: if the responder refuses to start, the request stays
        // queued for the next Update.
        front = mQueue.front();
    }
    CVodirNetCallback<VodirNetFriendConnectionResponse_t>* exchange = nullptr;
    switch (front.type)
    {
        case kP2PConnectionConnect:
            exchange = Connect(front.service, mUser);
            break;
        case kP2PConnectionReject:
            exchange = Reject(front.service, mUser);
            break;
        case kP2PConnectionUpdate:
            exchange = Update(front.service, mUser, front.error, front.text);
            break;
        case kP2PConnectionClosed:
            exchange = Closed(front.service, mUser);
            break;
    }
    if (exchange == nullptr)
        return;
    CVodirNetCallbackRef<VodirNetFriendConnectionResponse_t> ref;
    ref.SetCallback(exchange);
    const CVodirNetTrigger trigger = front.trigger;
    // The trigger is captured by value, so it outlives the copied request; the responder's answer
    // is forwarded to the callback handed out by EnqueueRequest.
    ref.Bind([trigger](const VodirNetFriendConnectionResponse_t& response) {
        CVodirNetService::TriggerCallback(trigger, response);
    });
    StNMutex hold(mQueueLock);
    // Popped only once the request has started.
    mQueue.pop_front();
}

// The service.

CVodirNetFriends::CVodirNetFriends() = default;

CVodirNetFriends::~CVodirNetFriends()
{
    StNMutex hold(mLock);
    mP2PConnections.clear();
    mEvents.reset();
}

void CVodirNetFriends::PostInit()
{
    // Each single responder gets its own name; the request lists only get names here, and create
    // their responders on each PushBack.
    StNMutex hold(mLock);
    mFriendRequestsDownload = std::make_unique<CDownloadFriendRequestsResponder>();
    mFriendRequestsDownload->Init("friends/requests.txt");
    mGameNamesDownload = std::make_unique<CGameResponder>();
    mGameNamesDownload->Init("friends/gamenames.txt");
    mBlocksDownload = std::make_unique<CBlocksResponder>();
    mBlocksDownload->Init("friends/blocks.txt");
    mLinkedAccountsDownload = std::make_unique<CLinkedAccountsResponder>();
    mLinkedAccountsDownload->Init("friends/linked_accounts.txt");
    mAvatarRequests.SetName("friends/downloadavatars");
    mBlockRequests.SetName("friends/blocks");
    mFriendshipRequests.SetName("friends/friendships");
    mNicknameRequests.SetName("friends/downloadnicknames");
}

void CVodirNetFriends::PreShutdown()
{
    StNMutex hold(mLock);
    mP2PConnections.clear();
    // Clear runs while the single responders still exist, so it can cancel their busy transfers
    // before they are reset.
    Clear();
    mFriendRequestsDownload.reset();
    mGameNamesDownload.reset();
    mBlocksDownload.reset();
    mLinkedAccountsDownload.reset();
    mAvatarRequests.DeleteAll();
    mBlockRequests.DeleteAll();
    mFriendshipRequests.DeleteAll();
    mNicknameRequests.DeleteAll();
}

void CVodirNetFriends::Clear()
{
    // Only the four single responders can be cancelled here; the requests in the lists are deleted
    // further down instead.
    for (CVodirNetHttpResponder_Base* single :
         std::initializer_list<CVodirNetHttpResponder_Base*>{mFriendRequestsDownload.get(), mGameNamesDownload.get(),
                                                            mBlocksDownload.get(), mLinkedAccountsDownload.get()})
    {
        if (single != nullptr && single->GetClient() != nullptr && single->GetClient()->IsBusy())
            single->GetClient()->Cancel(false);
    }
    if (mBlocksDownload)
        mBlocksDownload->ClearBlockedIDs();
    mEvents.reset();
    mAvatarRequests.DeleteAll();
    mBlockRequests.DeleteAll();
    mFriendshipRequests.DeleteAll();
    mNicknameRequests.DeleteAll();
    // mFriendsComplete drops with the lists, so GetFriendsDownloaded reports false until a new
    // download succeeds.
    mPending.clear();
    mFriendsComplete = false;
    mFriends.clear();
    mProfiles.clear();
}

void CVodirNetFriends::Update()
{
    StNMutex hold(mLock);
    if (mEvents)
        mEvents->Update();
    // Only an idle responder takes its next request, so each peer starts at most one action per
    // Update, in queue order.
    for (auto& [user, connection] : mP2PConnections)
        if (!connection->IsBusy() && connection->GetQueueSize() != 0)
            connection->RunNextRequest();
}

void CVodirNetFriends::OnLogin(const VodirNetLogin_t& login)
{
    // A failed login changes nothing, not even the event stream.
    if (login.mError != kKNetErr_None)
        return;
    StNMutex hold(mLock);
    // With offline in the scope, only the user's own avatar can still be downloaded, and only if
    // the user-accounts module is present.
    const bool offline = std::find(login.mScope.begin(), login.mScope.end(), NString("offline")) != login.mScope.end();
    // Without a user or the module's address nothing can be asked for (a request would only fail).
    const bool friendship = login.mUserID.GetID() != 0 && HasModule(kModuleURLFriendship);
    if (!offline && friendship)
    {
        if (mFriendRequestsDownload)
            BindEmpty(mFriendRequestsDownload->Download(this));
        BindEmpty(DownloadFriendships());
    }
    if (!offline && mGameNamesDownload && HasModule(kModuleURLUserAccounts))
        BindEmpty(mGameNamesDownload->DownloadGameNames(this));
    if (!offline && friendship)
    {
        if (mBlocksDownload)
            BindEmpty(mBlocksDownload->GetBlocks(this, login.mUserID));
        // The stream is created once and kept across later logins until a revoked token, Clear or
        // destruction resets it.
        if (!mEvents)
        {
            mEvents = std::make_unique<CFriendEventsSource>();
            mEvents->BeginListening(this);
        }
    }
    if (HasModule(kModuleURLUserAccounts))
        BindEmpty(DownloadAvatar(login.mUserID));
}

void CVodirNetFriends::DoMessage(unsigned int code, const NVariant& payload, const NDictionary& request)
{
    // A revoked token also leaves the user offline; the stream must go all the same.
    if (code == kVodirNetMsgTokenRevoked)
    {
        StNMutex hold(mLock);
        mEvents.reset();
        return;
    }
    CVodirNetAuthenticatedService::DoMessage(code, payload, request);
}

void CVodirNetFriends::DoAuthenticatedMessage(unsigned int code, const NVariant& payload, const NDictionary& request)
{
    // Stream events are handled outside mLock: OnFriendEvent takes the lock itself after it has
    // split off chat requests. A stream message with no event list is dropped.
    const auto* events = code == kVodirNetMsgInternal ? payload.GetValue<FriendEventsReceived_t>() : nullptr;
    if (events == nullptr)
    {
        StNMutex hold(mLock);
        HandleAuthenticatedMessage(code, payload, request);
    }
    else if (events->mEvents)
    {
        for (const NVariant& event : *events->mEvents)
            OnFriendEvent(event);
    }
}

void CVodirNetFriends::HandleAuthenticatedMessage(unsigned int code, const NVariant& payload,
                                                  const NDictionary& request)
{
    // Each case checks the payload type first; a payload of another type is ignored, with no
    // request removed and no event queued.
    switch (code)
    {
        case kVodirNetMsgCallSucceeded:
            mSimpleRequests.Remove(request);
            break;
        case kVodirNetMsgFriendshipsDownloaded:
            if (const auto* result = payload.GetValue<VodirNetFriendshipsDownloaded_t>())
            {
                ApplyFriendships(*result, request);
                QueueExternalEvent(code, payload);
            }
            break;
        case kVodirNetMsgGetBlocks:
            if (const auto* result = payload.GetValue<VodirNetGetBlocks_t>())
            {
                // A failed download keeps the blocks known so far.
                if (result->mError == kKNetErr_None && mBlocksDownload)
                {
                    // A successful download replaces the blocked set whole, dropping users
                    // unblocked elsewhere.
                    const std::vector<CVodirNetUserID> blocked = mBlocksDownload->GetBlockedIDs();
                    mBlocked = VodirNetUserIDSet(blocked.begin(), blocked.end());
                }
                QueueExternalEvent(code, payload);
            }
            break;
        case kVodirNetMsgSetBlock:
            if (const auto* result = payload.GetValue<VodirNetSetBlock_t>())
            {
                // Only a request that went through changes the block.
                if (result->mError == kKNetErr_None)
                {
                    if (result->mBlocked)
                        mBlocked.insert(result->mUserID);
                    else
                        mBlocked.erase(result->mUserID);
                }
                mBlockRequests.Remove(request);
                QueueExternalEvent(code, payload);
            }
            break;
        case kVodirNetMsgNicknamesDownloaded:
            if (payload.GetValue<VodirNetNicknamesDownloaded_t>() != nullptr)
            {
                // A result whose request already left the list applies no nicknames but is still
                // forwarded.
                if (CNicknamesResponder* finished = FindRequest(mNicknameRequests, request))
                {
                    // An empty nickname adds nothing and would only ask for it again.
                    for (const auto& [user, nickname] : finished->GetPairs())
                        if (!nickname.IsEmpty())
                            UpdateProfile(user, nickname);
                    mNicknameRequests.Remove(request);
                }
                QueueExternalEvent(code, payload);
            }
            break;
        case kVodirNetMsgAvatarDownloaded:
            if (const auto* result = payload.GetValue<VodirNetAvatarDownloaded_t>())
            {
                mAvatarRequests.Remove(request);
                // The profile changes only when the avatar arrived; the request leaves the list in
                // either case.
                if (result->mError == kKNetErr_None)
                    QueueProfileChange(result->mUserID, kVodirNetProfileAvatar);
                QueueExternalEvent(code, payload);
            }
            break;
        case kVodirNetMsgInternal:
            OnInternalEventReceived(payload);
            break;
        default:
            break;
    }
}

void CVodirNetFriends::ApplyFriendships(const VodirNetFriendshipsDownloaded_t& result, const NDictionary& request)
{
    // A result whose request is no longer listed, for example after Clear, is ignored, and
    // mFriendsComplete stays as it was.
    CFriendshipsResponder* finished = FindRequest(mFriendshipRequests, request);
    if (finished == nullptr)
        return;
    // A failed download keeps the friends known so far, but the list is no longer complete.
    mFriendsComplete = false;
    if (result.mError == kKNetErr_None)
    {
        const CVodirNetUserID self = VodirNetUser::GetID();
        // The profiles are copied out before the request leaves the list at the end, since
        // finished points into that list.
        const std::vector<CVodirNetUserProfile> profiles = finished->GetProfiles();
        // The friend set is rebuilt from the reply, the user's own ID included if listed; only
        // profiles skip the user's own entry.
        mFriends.clear();
        for (const CVodirNetUserProfile& profile : profiles)
            mFriends.insert(profile.mUserID);
        for (const CVodirNetUserProfile& profile : profiles)
        {
            if (profile.mUserID == self)
                continue;
            UpdateProfile(profile.mUserID, profile.mNickname, profile.mAvailability, profile.mGame,
                          profile.mChatEnabled, profile.mLobbyInvites, profile.mLobby);
        }
        mFriendsComplete = true;
    }
    // The friends' avatars are asked for once, with the first list the service applies.
    if (!mFriendAvatarsRequested)
    {
        // Set even after a failed download, so the avatars are asked for once, for the friends
        // known at that moment.
        mFriendAvatarsRequested = true;
        const VodirNetUserIDSet friends = mFriends;
        for (const CVodirNetUserID& user : friends)
            BindEmpty(DownloadAvatar(user));
    }
    mFriendshipRequests.Remove(request);
}

void CVodirNetFriends::OnInternalEventReceived(const NVariant& payload)
{
    if (const auto* requests = payload.GetValue<FriendRequestsDownloaded_t>())
    {
        // A failed download adds nothing and queues no events.
        if (requests->mError != kKNetErr_None)
            return;
        for (const NVariant& entry : requests->mRequests)
        {
            if (const auto* request = entry.GetValue<VodirNetFriendRequestReceived_t>())
            {
                OnFriendRequestReceived(*request);
                QueueExternalEvent(kVodirNetMsgFriendRequestReceived, NVariant(*request));
            }
        }
    }
    else if (const auto* games = payload.GetValue<GameNamesDownloaded_t>())
    {
        // A successful reply replaces the game names whole.
        if (games->mError == kKNetErr_None)
            mGameNames = games->mNames;
    }
    else if (const auto* linked = payload.GetValue<LinkedAccounts_t>())
    {
        if (linked->mError != kKNetErr_None)
            return;
        StNMutex holdLinked(mLinkedAccountsLock);
        // New entries take precedence, and earlier users missing from the new reply are kept.
        // Example: earlier A and B, new B' and C give B', C, A.
        std::vector<VodirNetLinkedUserAccounts> merged = linked->mAccounts;
        for (const VodirNetLinkedUserAccounts& earlier : mLinkedAccounts)
        {
            const bool present = std::any_of(merged.begin(), merged.end(), [&](const VodirNetLinkedUserAccounts& entry) {
                return entry.mUserID == earlier.mUserID;
            });
            if (!present)
                merged.push_back(earlier);
        }
        mLinkedAccounts = std::move(merged);
    }
}

void CVodirNetFriends::OnFriendEvent(const NVariant& event)
{
    // The chat service calls back into this service: it hears of a chat request with the state lock released.
    if (const auto* chatRequest = event.GetValue<VodirNetChatRequest_t>())
    {
        OnChatRequest(*chatRequest);
        return;
    }
    StNMutex hold(mLock);
    if (const auto* request = event.GetValue<VodirNetFriendRequestReceived_t>())
    {
        OnFriendRequestReceived(*request);
        QueueExternalEvent(kVodirNetMsgFriendRequestReceived, event);
    }
    else if (const auto* rejected = event.GetValue<FriendRequestRejected_t>())
    {
        RemovePendingRequest(rejected->mUserID);
    }
    else if (const auto* added = event.GetValue<VodirNetFriendAdded_t>())
    {
        if (added->mError == kKNetErr_None)
        {
            // A new friend also makes the whole friend list download again, so its profile arrives
            // with the friendship fields.
            mFriends.insert(added->mUserID);
            UpdateProfile(added->mUserID, added->mNickname);
            QueueProfileChange(added->mUserID, kVodirNetProfileFriendship);
            RemovePendingRequest(added->mUserID);
            BindEmpty(DownloadFriendships());
        }
        QueueExternalEvent(kVodirNetMsgFriendAdded, event);
    }
    else if (const auto* removed = event.GetValue<VodirNetFriendRemoved_t>())
    {
        if (removed->mError == kKNetErr_None)
        {
            mFriends.erase(removed->mUserID);
            QueueProfileChange(removed->mUserID, kVodirNetProfileFriendship);
        }
        QueueExternalEvent(kVodirNetMsgFriendRemoved, event);
    }
    else if (const auto* online = event.GetValue<VodirNetFriendLoggedIn_t>())
    {
        // Logging in sets only the nickname here; availability comes from the friendships download
        // that follows.
        UpdateProfile(online->mUserID, online->mNickname);
        BindEmpty(DownloadFriendships());
        QueueExternalEvent(kVodirNetMsgFriendLoggedIn, event);
    }
    else if (const auto* offline = event.GetValue<VodirNetFriendLoggedOut_t>())
    {
        UpdateProfile(offline->mUserID, offline->mNickname, kVodirNetAvailabilityOffline);
        QueueExternalEvent(kVodirNetMsgFriendLoggedOut, event);
    }
    else if (const auto* availability = event.GetValue<VodirNetFriendAvailabilityUpdate_t>())
    {
        // The empty nickname keeps the known one; only availability changes.
        UpdateProfile(availability->mUserID, NString(), availability->mAvailability);
        QueueExternalEvent(kVodirNetMsgFriendAvailability, event);
    }
    else if (const auto* connection = event.GetValue<VodirNetFriendConnectionRequest_t>())
    {
        // A request from user 0 goes neither to the profile nor to the sockets service; it is only
        // forwarded outward.
        if (connection->mUserID.GetID() != 0)
        {
            if (!connection->mNickname.IsEmpty())
                UpdateProfile(connection->mUserID, connection->mNickname);
            if (CVodirNetSockets* sockets = CVodirNetService::Get<CVodirNetSockets>())
                sockets->DoMessage(kVodirNetMsgFriendConnectionRequest, NVariant(*connection), NDictionary());
        }
        QueueExternalEvent(kVodirNetMsgFriendConnectionRequest, event);
    }
    else if (const auto* renamed = event.GetValue<NicknameUpdated_t>())
    {
        UpdateProfile(renamed->mUserID, renamed->mNickname);
        // A change to the user's own nickname is passed on to the user service as well.
        if (renamed->mUserID == VodirNetUser::GetID())
        {
            if (CVodirNetUser* user = CVodirNetService::Get<CVodirNetUser>())
                user->DoMessage(kVodirNetMsgInternal, NVariant(*renamed), NDictionary());
        }
        QueueProfileChange(renamed->mUserID, kVodirNetProfileNickname);
    }
    else if (const auto* avatar = event.GetValue<AvatarUpdated_t>())
    {
        CVodirNetCallbackRef<VodirNetAvatarDownloaded_t> ref;
        ref.SetCallback(DownloadAvatar(avatar->mUserID));
        // A profile change is queued only if the new avatar arrived; nothing is forwarded outward
        // for this event.
        ref.Bind([this](const VodirNetAvatarDownloaded_t& result) {
            if (result.mError == kKNetErr_None)
                QueueProfileChange(result.mUserID, kVodirNetProfileAvatar);
        });
    }
    else if (const auto* lobby = event.GetValue<FriendLobbyUpdated_t>())
    {
        // Every other argument means keep the known value, so only the lobby changes.
        UpdateProfile(lobby->mUserID, NString(), std::nullopt, NString(), std::nullopt, kVodirNetLobbyInvitesUnset,
                      lobby->mLobbyID);
    }
}

void CVodirNetFriends::OnChatRequest(const VodirNetChatRequest_t& request)
{
    // Without the chat service nobody hears of it.
    CVodirNetChat* chat = CVodirNetService::Get<CVodirNetChat>();
    if (chat == nullptr)
        return;
    chat->OnChatRequestReceived(request);
    // An auto-accepted request is answered here and never reaches the listeners.
    if (chat->ShouldAutoAccept(request))
        BindEmpty(chat->AcceptChatRequest(request.mChannelID, false));
    else
        QueueExternalEvent(kVodirNetMsgChatRequest, NVariant(request));
}

void CVodirNetFriends::OnFriendRequestReceived(const VodirNetFriendRequestReceived_t& request)
{
    // At most one pending request per sender: a repeat keeps the first, but its nickname still
    // updates the profile.
    const bool known = std::any_of(mPending.begin(), mPending.end(), [&](const VodirNetFriendRequestReceived_t& entry) {
        return entry.mSenderID == request.mSenderID;
    });
    if (!known)
        mPending.push_back(request);
    UpdateProfile(request.mSenderID, request.mNickname);
}

void CVodirNetFriends::RemovePendingRequest(CVodirNetUserID sender)
{
    // Only the first match is erased; OnFriendRequestReceived allows no more than one per sender.
    const auto it = std::find_if(mPending.begin(), mPending.end(),
                                 [&](const VodirNetFriendRequestReceived_t& entry) { return entry.mSenderID == sender; });
    if (it != mPending.end())
        mPending.erase(it);
}

void CVodirNetFriends::QueueProfileChange(CVodirNetUserID user, int32_t kind)
{
    VodirNetProfileStateChange_t change;
    change.mError = kKNetErr_None;
    change.mUserID = user;
    change.mKind = kind;
    QueueExternalEvent(kVodirNetMsgProfileStateChange, NVariant(change));
}

// Empty text, nullopt and kVodirNetLobbyInvitesUnset each mean keep the known value, and an
// unknown user starts from a default profile. Example: a known offline friend updated to online
// queues CameOnline and then Availability.
void CVodirNetFriends::UpdateProfile(CVodirNetUserID user, const NString& nickname,
                                     std::optional<EVodirNetAvailability> availability, const NString& game,
                                     std::optional<bool> chatEnabled, VodirNetLobbyInvites lobbyInvites,
                                     std::optional<CVodirNetLobbyID> lobby)
{
    // User 0 is never cached.
    if (user.GetID() == 0)
        return;
    StNMutex hold(mLock);
    CVodirNetUserProfile old;
    if (const auto it = mProfiles.find(user); it != mProfiles.end())
        old = it->second;
    const CVodirNetUserProfile now = CVodirNetFactory::MakeProfile(
        user, nickname.IsEmpty() ? old.mNickname : nickname, availability.value_or(old.mAvailability),
        game.IsEmpty() ? old.mGame : game, chatEnabled.value_or(old.mChatEnabled),
        lobbyInvites == kVodirNetLobbyInvitesUnset ? old.mLobbyInvites : lobbyInvites, lobby.value_or(old.mLobby));
    mProfiles[user] = now;

    if (now.mAvailability != old.mAvailability)
    {
        if (old.mAvailability == kVodirNetAvailabilityOffline)
            QueueProfileChange(user, kVodirNetProfileCameOnline);
        else if (now.mAvailability == kVodirNetAvailabilityOffline)
            QueueProfileChange(user, kVodirNetProfileWentOffline);
        QueueProfileChange(user, kVodirNetProfileAvailability);
    }
    if (now.mNickname != old.mNickname)
        QueueProfileChange(user, kVodirNetProfileNickname);
    if (now.mChatEnabled != old.mChatEnabled)
        QueueProfileChange(user, kVodirNetProfileChat);
    if (now.mLobbyInvites != old.mLobbyInvites)
        QueueProfileChange(user, kVodirNetProfileLobbyInvites);

    // Checked after every update, so a user whose nickname is still empty, or whose avatar file is
    // missing, is asked for again on each call.
    if (now.mNickname.IsEmpty())
        BindEmpty(DownloadNicknames({user}));
    const NFile avatar = now.GetAvatarFile();
    if (!avatar.IsValid() || !avatar.Exists())
        BindEmpty(DownloadAvatar(user));
}

void CVodirNetFriends::RequestProfileDownload(CVodirNetUserID user)
{
    // Unlike UpdateProfile, this always asks for both, even when the nickname and avatar are
    // known.
    if (user.GetID() == 0)
        return;
    StNMutex hold(mLock);
    BindEmpty(DownloadNicknames({user}));
    BindEmpty(DownloadAvatar(user));
}

// Requests.

CVodirNetCallback<VodirNetFriendshipsDownloaded_t>* CVodirNetFriends::DownloadFriendships()
{
    const CVodirNetUserID self = VodirNetUser::GetID();
    // Without a logged-in user ID there is no one to ask for, so nothing is queued.
    if (self.GetID() == 0)
        return nullptr;
    StNMutex hold(mLock);
    // Each PushBack creates a new responder, so several friendship downloads can run at once.
    const auto position = mFriendshipRequests.PushBack(NString());
    CFriendshipsResponder* request = *position;
    CVodirNetCallback<VodirNetFriendshipsDownloaded_t>* callback = request->GetFriends(this, self);
    // A request that did not start would never finish: it leaves the list at once.
    if (callback == nullptr)
        mFriendshipRequests.Remove(request->GetRequest());
    return callback;
}

CVodirNetCallback<VodirNetAvatarDownloaded_t>* CVodirNetFriends::DownloadAvatar(CVodirNetUserID user)
{
    // Unlike the friendships download, this checks the login state and not only the ID.
    if (!VodirNetUser::IsLoggedIn() || user.GetID() == 0)
        return nullptr;
    StNMutex hold(mLock);
    const auto position = mAvatarRequests.PushBack(NString());
    CUserAvatarResponder* request = *position;
    CVodirNetCallback<VodirNetAvatarDownloaded_t>* callback = request->Download(this, user);
    if (callback == nullptr)
        mAvatarRequests.Remove(request->GetRequest());
    return callback;
}

CVodirNetCallback<VodirNetNicknamesDownloaded_t>* CVodirNetFriends::DownloadNicknames(
    const std::vector<CVodirNetUserID>& users)
{
    if (!VodirNetUser::IsLoggedIn())
        return nullptr;
    StNMutex hold(mLock);
    const auto position = mNicknameRequests.PushBack(NString());
    CNicknamesResponder* request = *position;
    // An empty user list still succeeds at once; CNicknamesResponder sends nothing for it.
    CVodirNetCallback<VodirNetNicknamesDownloaded_t>* callback = request->GetNicknames(this, users);
    if (callback == nullptr)
        mNicknameRequests.Remove(request->GetRequest());
    return callback;
}

CVodirNetCallback<VodirNetCallSucceeded_t>* CVodirNetFriends::SendFriendRequest(CVodirNetUserID user)
{
    if (user.GetID() == 0)
        return nullptr;
    StNMutex hold(mLock);
    const auto position = mSimpleRequests.PushBack<CSendFriendRequestResponder>("friends/sendfriendrequest");
    auto* request = static_cast<CSendFriendRequestResponder*>(*position);
    CVodirNetCallback<VodirNetCallSucceeded_t>* callback = request->SendFriendRequest(this, user);
    if (callback == nullptr)
        mSimpleRequests.Remove(request->GetRequest());
    return callback;
}

CVodirNetCallback<VodirNetCallSucceeded_t>* CVodirNetFriends::SendFriendRequest(const NString& text)
{
    // Text that converts to an ID takes the ID route; any other non-empty text is sent to the
    // responder as it stands.
    const uint32_t id = VodirNetIDConvertFromIDString(text);
    if (id != 0)
        return SendFriendRequest(CVodirNetUserID(id));
    if (text.IsEmpty())
        return nullptr;
    StNMutex hold(mLock);
    const auto position = mSimpleRequests.PushBack<CSendFriendRequestResponder>("friends/sendfriendrequest");
    auto* request = static_cast<CSendFriendRequestResponder*>(*position);
    CVodirNetCallback<VodirNetCallSucceeded_t>* callback = request->SendFriendRequest(this, text);
    if (callback == nullptr)
        mSimpleRequests.Remove(request->GetRequest());
    return callback;
}

CVodirNetCallback<VodirNetCallSucceeded_t>* CVodirNetFriends::RemoveFriend(CVodirNetUserID user)
{
    if (user.GetID() == 0)
        return nullptr;
    StNMutex hold(mLock);
    const auto position = mSimpleRequests.PushBack<CRemoveFriendResponder>("friends/removefriend");
    auto* request = static_cast<CRemoveFriendResponder*>(*position);
    CVodirNetCallback<VodirNetCallSucceeded_t>* callback = request->RemoveFriend(this, user);
    if (callback == nullptr)
        mSimpleRequests.Remove(request->GetRequest());
    return callback;
}

VodirNetErr CVodirNetFriends::AcceptFriendRequest(CVodirNetUserID sender)
{
    return AnswerFriendRequest(sender, true, 0);
}

VodirNetErr CVodirNetFriends::RejectFriendRequest(CVodirNetUserID sender)
{
    return AnswerFriendRequest(sender, false, 0);
}

VodirNetErr CVodirNetFriends::AnswerFriendRequest(CVodirNetUserID sender, bool accept, int repeats)
{
    // User 0 and a refused start both return kKNetErr_Busy.
    if (sender.GetID() == 0)
        return kKNetErr_Busy;
    StNMutex hold(mLock);
    const auto position = mSimpleRequests.PushBack<CFriendRequestResponder>("friends/friendrequest");
    auto* request = static_cast<CFriendRequestResponder*>(*position);
    CVodirNetCallback<VodirNetCallSucceeded_t>* callback =
        accept ? request->Accept(this, sender) : request->Reject(this, sender);
    if (callback == nullptr)
    {
        mSimpleRequests.Remove(request->GetRequest());
        return kKNetErr_Busy;
    }
    // A server error (a 404 or 5xx answer) is sent again a few times; any other answer ends it.
    CVodirNetCallbackRef<VodirNetCallSucceeded_t> ref;
    ref.SetCallback(callback);
    // The answer is sent again only for a server error. repeats starts at 0, so the first answer
    // plus up to kMaxAnswerRepeats resends can go out, each through a new responder.
    ref.Bind([this, sender, accept, repeats](const VodirNetCallSucceeded_t& result) {
        if (result.mError == kKNetErr_HTTPServerError && repeats < kMaxAnswerRepeats)
            AnswerFriendRequest(sender, accept, repeats + 1);
    });
    return kKNetErr_None;
}

void CVodirNetFriends::SetBlock(CVodirNetUserID user, bool block)
{
    if (user.GetID() == 0)
        return;
    StNMutex hold(mLock);
    const auto position = mBlockRequests.PushBack(NString());
    CBlockResponder* request = *position;
    // mBlocked changes only when the result message arrives, and only if the request went through.
    CVodirNetCallback<VodirNetSetBlock_t>* callback = request->SetBlock(this, user, block);
    if (callback == nullptr)
        mBlockRequests.Remove(request->GetRequest());
    BindEmpty(callback);
}

// Queries.

VodirNetUserIDSet CVodirNetFriends::GetFriends() const
{
    StNMutex hold(mLock);
    return mFriends;
}

VodirNetUserIDSet CVodirNetFriends::GetBlocks() const
{
    StNMutex hold(mLock);
    return mBlocked;
}

bool CVodirNetFriends::GetFriendsDownloaded() const
{
    StNMutex hold(mLock);
    // True only after the latest applied friendships download succeeded.
    return mFriendsComplete;
}

bool CVodirNetFriends::IsFriend(CVodirNetUserID user) const
{
    StNMutex hold(mLock);
    return mFriends.count(user) != 0;
}

std::optional<CVodirNetUserProfile> CVodirNetFriends::GetProfile(CVodirNetUserID user) const
{
    StNMutex hold(mLock);
    const auto it = mProfiles.find(user);
    if (it == mProfiles.end())
        return std::nullopt;
    return it->second;
}

bool CVodirNetFriends::GetLocalizedGameName(const NString& game, ISOLanguage language, NString& name) const
{
    // The language is first reduced to its closest supported one; a game without a name in that
    // language gives false, with no fallback to another language.
    const ISOLanguage closest = CVodirNetLanguageUtils::GetClosestLanguage(language);
    StNMutex hold(mLock);
    const auto names = mGameNames.find(game);
    if (names == mGameNames.end())
        return false;
    const auto found = names->second.find(closest);
    if (found == names->second.end())
        return false;
    name = found->second;
    return true;
}

std::vector<VodirNetFriendRequestReceived_t> CVodirNetFriends::GetPendingFriendRequests() const
{
    StNMutex hold(mLock);
    return mPending;
}

std::vector<VodirNetLinkedUserAccounts> CVodirNetFriends::GetLinkedAccounts() const
{
    // Linked accounts have their own lock, so this never waits on mLock.
    StNMutex hold(mLinkedAccountsLock);
    return mLinkedAccounts;
}

bool CVodirNetFriends::HasEventStream() const
{
    StNMutex hold(mLock);
    return mEvents != nullptr;
}

// Peer connections.

CVodirNetFriends::P2PConnection* CVodirNetFriends::GetP2PConnection(CVodirNetUserID user)
{
    StNMutex hold(mLock);
    // A peer's connection is made on first use and kept until PreShutdown or the destructor clears
    // the map; the pointer stays valid until then.
    std::unique_ptr<P2PConnection>& connection = mP2PConnections[user];
    if (!connection)
        connection = std::make_unique<P2PConnection>(user);
    return connection.get();
}

CVodirNetCallback<VodirNetFriendConnectionResponse_t>* CVodirNetFriends::P2PConnectionRequest(CVodirNetUserID user)
{
    StNMutex hold(mLock);
    // The callback is returned at once; the request itself starts in a later Update, once the
    // peer's responder is idle.
    return GetP2PConnection(user)->EnqueueRequest(this, kP2PConnectionConnect, kKNetErr_None, NString());
}

CVodirNetCallback<VodirNetFriendConnectionResponse_t>* CVodirNetFriends::P2PConnectionReject(CVodirNetUserID user)
{
    StNMutex hold(mLock);
    return GetP2PConnection(user)->EnqueueRequest(this, kP2PConnectionReject, kKNetErr_None, NString());
}

CVodirNetCallback<VodirNetFriendConnectionResponse_t>* CVodirNetFriends::P2PConnectionUpdate(CVodirNetUserID user,
                                                                                            VodirNetErr error,
                                                                                            const NString& text)
{
    StNMutex hold(mLock);
    return GetP2PConnection(user)->EnqueueRequest(this, kP2PConnectionUpdate, error, text);
}

CVodirNetCallback<VodirNetFriendConnectionResponse_t>* CVodirNetFriends::P2PConnectionClosed(CVodirNetUserID user)
{
    StNMutex hold(mLock);
    return GetP2PConnection(user)->EnqueueRequest(this, kP2PConnectionClosed, kKNetErr_None, NString());
}
