/*
 * The chat service. It joins lobby chats, one-to-one user chats and accepted chat requests, keeps
 * one event stream per joined channel, and turns stream events into messages for the game. Its
 * state is guarded by mLock: channel maps per user, group and lobby, participant lists per
 * channel, pending joins, queued outgoing messages, recent send times and the streams. Requests
 * are pushed onto named request lists. Their results return through DoAuthenticatedMessage, which
 * updates the maps and removes the finished request. Update must run regularly: it ends inactive
 * user chats, erases closed streams, fires deferred results and times out queued messages.
 */
#include "Chat/CVodirNetChat.h"

#include "Chat/ChatXML.h"
#include "Core/CVodirNetCore.h"
#include "Friends/CVodirNetFriends.h"
#include "User/VodirNetUser.h"

#include <algorithm>

namespace
{
// Lets the possibly null callback of a leave call be bound to nothing, so its result is dropped.
template <typename T> void BindEmpty(CVodirNetCallback<T>* callback)
{
    if (callback != nullptr)
        CVodirNetCallback_base::BindEmpty(callback);
}

// Binds `handler` to a request's callback; the handler runs on the service thread.
template <typename T, typename F> void BindHandler(CVodirNetCallback<T>* callback, F&& handler)
{
    CVodirNetCallbackRef<T> ref;
    ref.SetCallback(callback);
    ref.Bind(std::forward<F>(handler));
}

// Linear search by user id. It returns end() when the user isn't listed.
std::vector<ChatParticipant_t>::iterator FindParticipant(std::vector<ChatParticipant_t>& list, CVodirNetUserID user)
{
    return std::find_if(list.begin(), list.end(),
                        [&](const ChatParticipant_t& entry) { return entry.mUserID == user; });
}

CVodirNetFriends* Friends()
{
    return CVodirNetService::Get<CVodirNetFriends>();
}

// Does nothing when no friends service is registered.
void MarkOnline(CVodirNetUserID user, const NString& nickname)
{
    if (CVodirNetFriends* friends = Friends())
        friends->UpdateProfile(user, nickname, kVodirNetAvailabilityOnline);
}
} // namespace

CVodirNetChat::CVodirNetChat() = default;

CVodirNetChat::~CVodirNetChat()
{
    // The streams deliver into this service, so they are destroyed under the lock.
    StNMutex hold(mLock);
    mStreams.clear();
}

void CVodirNetChat::PostInit()
{
    mGroupRequests.SetName("chat/getgroups");
    mParticipantRequests.SetName("chat/downloadparticipants");
    mJoinRequests.SetName("chat/joinchannel");
    mLeaveRequests.SetName("chat/leavechannel");
    mSendRequests.SetName("chat/sendmessage");
}

void CVodirNetChat::PreShutdown()
{
    StNMutex hold(mLock);
    mGroupRequests.DeleteAll();
    mParticipantRequests.DeleteAll();
    mJoinRequests.DeleteAll();
    mLeaveRequests.DeleteAll();
    mSendRequests.DeleteAll();
    // The streams deliver to this service: they stop before it goes.
    mStreams.clear();
}

// Called from handlers that capture only the trigger, so it needs no instance.
void CVodirNetChat::Fire(const CVodirNetTrigger& trigger, VodirNetErr error)
{
    VodirNetCallSucceeded_t result;
    result.mError = error;
    CVodirNetService::TriggerCallback(trigger, result);
}

void CVodirNetChat::Defer(const CVodirNetTrigger& trigger, VodirNetErr error)
{
    // Fired in order by the next Update, after the caller already holds the callback returned for
    // this trigger.
    mDeferred.emplace_back(trigger, error);
}

// The cycle.

void CVodirNetChat::Update()
{
    StNMutex hold(mLock);
    for (auto it = mStreams.begin(); it != mStreams.end();)
    {
        CChannelEventSource& stream = *it->second;
        const CVodirNetChatChannelID channel = it->first;
        // Inactivity ends only user chats; an inactive lobby or group stream keeps running.
        if (stream.IsInactive())
        {
            const auto user = std::find_if(mUserChannels.begin(), mUserChannels.end(),
                                           [&](const auto& entry) { return entry.second == channel; });
            // LeaveUserChat takes mLock again while Update holds it, so the mutex must allow the
            // same thread to lock it twice.
            if (user != mUserChannels.end())
            {
                // Leaving drops the user's entry; the same stream is looked at again.
                BindEmpty(LeaveUserChat(user->first));
                continue;
            }
        }
        // A closed stream is kept until its last request ends; erasing it then destroys it.
        if (stream.IsClosed() && !stream.IsBusy())
        {
            it = mStreams.erase(it);
            continue;
        }
        stream.Update();
        ++it;
    }

    while (!mDeferred.empty())
    {
        // Copied before the pop, so the entry is gone from the queue when Fire runs.
        const auto [trigger, error] = mDeferred.front();
        mDeferred.pop_front();
        Fire(trigger, error);
    }

    const NTime now = CVodirNetHttpResponder_Base::Now();
    // Queued messages carry their queue time and are appended in time order, so expiry stops at
    // the first young one. For example, if kQueueTimeout were 30, at now 100 entries from 60 and
    // 69 time out and one from 71 stays.
    const auto expire = [&](auto& queues) {
        for (auto it = queues.begin(); it != queues.end();)
        {
            std::deque<QueuedMessage>& queue = it->second;
            while (!queue.empty() && queue.front().queuedTime < now - kQueueTimeout)
            {
                Fire(queue.front().trigger, kKNetErr_TimeOut);
                queue.pop_front();
            }
            // Emptied queues are erased, so a user or lobby with nothing waiting has no entry.
            it = queue.empty() ? queues.erase(it) : std::next(it);
        }
    };
    expire(mUserQueues);
    expire(mLobbyQueues);
}

// Sending.

CVodirNetCallback<VodirNetCallSucceeded_t>* CVodirNetChat::SendMessageToUser(CVodirNetUserID user, const NString& text)
{
    // An empty text gets null and no result at all.
    if (text.IsEmpty())
        return nullptr;
    StNMutex hold(mLock);
    const CVodirNetTrigger trigger = CreateTrigger<VodirNetCallSucceeded_t>();
    const auto channel = mUserChannels.find(user);
    // With a known channel or a pending join, the message goes to SendOrQueueMessage, which queues
    // it until the channel is usable. An offline friend fails at the next Update.
    if ((channel != mUserChannels.end() && channel->second.GetID() != 0) || mPendingUserChats.count(user) != 0)
        SendOrQueueMessage(user, text, trigger);
    else if (IsFriendOffline(user))
        Defer(trigger, kKNetErr_UserOffline);
    else
    {
        // Otherwise a new one-to-one chat is requested, and the message is handled when the join
        // finishes.
        const auto position = mJoinRequests.PushBack(NString());
        CJoinChannelResponder* request = *position;
        CVodirNetCallback<ChannelJoined_t>* joined = request->RequestUserChat(this, {user});
        if (joined == nullptr)
        {
            // A join that could not start is removed again and reported as kKNetErr_Unknown on the
            // next Update.
            mJoinRequests.Remove(request->GetRequest());
            Defer(trigger, kKNetErr_Unknown);
        }
        else
        {
            // Runs on the service thread outside this method's lock, so it takes mLock itself
            // before touching the maps.
            BindHandler(joined, [this, user, text, trigger](const ChannelJoined_t& result) {
                if (result.mError != kKNetErr_None)
                    Fire(trigger, kKNetErr_Unknown);
                else
                {
                    StNMutex hold(mLock);
                    SendOrQueueMessage(user, text, trigger);
                }
            });
            // While marked pending, further messages to this user queue instead of starting
            // another join. OnChannelJoined clears the mark.
            mPendingUserChats.insert(user);
        }
    }
    return trigger.GetCallback<VodirNetCallSucceeded_t>();
}

void CVodirNetChat::IncrementMessageRate()
{
    mSendTimes.push_back(CVodirNetHttpResponder_Base::Now());
}

void CVodirNetChat::SendOrQueueMessage(CVodirNetUserID user, const NString& text, const CVodirNetTrigger& trigger)
{
    // The attempt is counted before the limit check, so refused sends count too. For example, if
    // kMaxMessagesPerWindow were 5, a sixth send inside kRateWindow leaves 6 entries and is
    // refused with kKNetErr_TooManyMessages.
    IncrementMessageRate();
    const NTime now = CVodirNetHttpResponder_Base::Now();
    while (!mSendTimes.empty() && mSendTimes.front() < now - kRateWindow)
        mSendTimes.pop_front();
    if (mSendTimes.size() > kMaxMessagesPerWindow)
    {
        Defer(trigger, kKNetErr_TooManyMessages);
        return;
    }
    if (IsFriendOffline(user))
    {
        Defer(trigger, kKNetErr_UserOffline);
        return;
    }
    const auto channel = mUserChannels.find(user);
    if (channel != mUserChannels.end() && channel->second.GetID() != 0)
    {
        // A message goes out at once only when the user is an online participant of the channel.
        // Otherwise it waits for a join or status event that shows them online. operator[] creates
        // an empty list for an unlisted channel.
        std::vector<ChatParticipant_t>& list = mParticipants[channel->second];
        const auto entry = FindParticipant(list, user);
        if (entry != list.end() && entry->mStatus == kChatStatusOnline)
        {
            SendOnChannel(channel->second, text, trigger);
            return;
        }
    }
    // Stamped with the current time so that Update can expire it.
    mUserQueues[user].push_back(QueuedMessage{now, text, trigger});
}

bool CVodirNetChat::IsFriendOffline(CVodirNetUserID user) const
{
    const CVodirNetFriends* friends = Friends();
    // Only a friend can be known to be offline; for anyone else, or without the friends service,
    // the answer is false.
    if (friends == nullptr || !friends->IsFriend(user))
        return false;
    const std::optional<CVodirNetUserProfile> profile = friends->GetProfile(user);
    // A friend with no profile does not count as offline.
    return profile.has_value() && profile->mAvailability == kVodirNetAvailabilityOffline;
}

void CVodirNetChat::SendOnChannel(CVodirNetChatChannelID channel, const NString& text, const CVodirNetTrigger& trigger)
{
    const auto position = mSendRequests.PushBack(NString());
    CSendMessageResponder* request = *position;
    CVodirNetCallback<VodirNetCallSucceeded_t>* sent = request->SendMessage(this, channel, text);
    if (sent == nullptr)
    {
        // Never started: the caller still hears of it once.
        mSendRequests.Remove(request->GetRequest());
        // The caller still gets a result, kKNetErr_Busy, at the next Update.
        Defer(trigger, kKNetErr_Busy);
        return;
    }
    // The caller's result carries the send request's own error.
    BindHandler(sent, [trigger](const VodirNetCallSucceeded_t& result) { Fire(trigger, result.mError); });
}

void CVodirNetChat::FlushQueue(std::deque<QueuedMessage>& queue, CVodirNetChatChannelID channel)
{
    while (!queue.empty())
    {
        const QueuedMessage message = queue.front();
        queue.pop_front();
        // The queue is emptied either way: with no channel (id 0) every message fails with
        // kKNetErr_Unknown, otherwise each one is sent.
        if (channel.GetID() == 0)
            Fire(message.trigger, kKNetErr_Unknown);
        else
            SendOnChannel(channel, message.message, message.trigger);
    }
}

void CVodirNetChat::SendQueuedMessages(CVodirNetUserID user)
{
    const auto channel = mUserChannels.find(user);
    // mUserQueues[user] creates an empty queue when none exists; the next Update erases it.
    FlushQueue(mUserQueues[user], channel != mUserChannels.end() ? channel->second : CVodirNetChatChannelID());
}

void CVodirNetChat::SendQueuedLobbyMessages(CVodirNetLobbyID lobby)
{
    const auto channel = mLobbyChannels.find(lobby);
    FlushQueue(mLobbyQueues[lobby], channel != mLobbyChannels.end() ? channel->second : CVodirNetChatChannelID());
}

// Joining.

CVodirNetCallback<VodirNetCallSucceeded_t>* CVodirNetChat::JoinLobbyChat(CVodirNetLobbyID lobby, bool listenFromStart)
{
    StNMutex hold(mLock);
    const auto known = mLobbyChannels.find(lobby);
    // Null when the lobby is joined or a join is pending, so a lobby never has two joins in
    // flight.
    if ((known != mLobbyChannels.end() && known->second.GetID() != 0) || mPendingLobbyJoins.count(lobby) != 0)
        return nullptr;
    const CVodirNetCore* core = CVodirNetService::Get<CVodirNetCore>();
    // The game code is empty when no core service is registered.
    const NString game = core != nullptr ? core->GetGameCode() : NString();
    const auto position = mJoinRequests.PushBack(NString());
    CJoinChannelResponder* request = *position;
    // Set on this fresh responder only, before its request starts.
    request->ListenFromStart(listenFromStart);
    CVodirNetCallback<ChannelJoined_t>* joined = request->JoinLobbyChat(this, lobby, game);
    if (joined == nullptr)
    {
        mJoinRequests.Remove(request->GetRequest());
        return nullptr;
    }
    const CVodirNetTrigger trigger = CreateTrigger<VodirNetCallSucceeded_t>();
    // The caller learns only the join's error. The channel itself is recorded by OnChannelJoined.
    BindHandler(joined, [trigger](const ChannelJoined_t& result) { Fire(trigger, result.mError); });
    mPendingLobbyJoins.insert(lobby);
    return trigger.GetCallback<VodirNetCallSucceeded_t>();
}

void CVodirNetChat::UpdateChannelParticipants(CVodirNetChatChannelID channel,
                                              const std::vector<ChatParticipant_t>& participants)
{
    // Replaces the channel's whole list.
    mParticipants[channel] = participants;
}

void CVodirNetChat::MarkParticipantsOnline(const std::vector<ChatParticipant_t>& participants)
{
    // Every listed participant is marked online with the friends service, whatever status the list
    // gives them.
    for (const ChatParticipant_t& participant : participants)
        MarkOnline(participant.mUserID, participant.mNickname);
}

void CVodirNetChat::OnChannelJoined(const ChannelJoined_t& joined)
{
    if (joined.mError == kKNetErr_None)
    {
        const CVodirNetChatChannelID channel = joined.mChannelID;
        UpdateChannelParticipants(channel, joined.mParticipants);
        if (joined.mUserID.GetID() != 0)
        {
            mUserChannels[joined.mUserID] = channel;
            std::vector<ChatParticipant_t>& list = mParticipants[channel];
            const auto entry = FindParticipant(list, joined.mUserID);
            // Queued messages go out here only in a two-person chat whose other user is already
            // online. In other cases they wait for a status or join event.
            if (list.size() == 2 && entry != list.end() && entry->mStatus == kChatStatusOnline)
                SendQueuedMessages(joined.mUserID);
        }
        else if (joined.mGroupID.GetID() != 0)
            mGroupChannels[joined.mGroupID] = channel;
        else if (joined.mLobbyID.GetID() != 0)
        {
            mLobbyChannels[joined.mLobbyID] = channel;
            // Lobby queues have no online check and are flushed as soon as the channel is known.
            SendQueuedLobbyMessages(joined.mLobbyID);
        }
        // One stream per channel. A repeated join keeps the open stream and does not mark
        // participants again.
        if (mStreams.count(channel) == 0)
        {
            auto stream = std::make_unique<CChannelEventSource>();
            // The resume date is the join time, or 1.0 when the lobby join asked to listen from
            // the start.
            stream->InitChannel(this, channel, joined.mLastEvent.mDate);
            stream->Open();
            mStreams[channel] = std::move(stream);
            MarkParticipantsOnline(joined.mParticipants);
        }
    }
    // The pending mark is cleared on failure too, using the id that CopyIDs put into the result.
    if (joined.mUserID.GetID() != 0)
        mPendingUserChats.erase(joined.mUserID);
    else if (joined.mLobbyID.GetID() != 0)
        mPendingLobbyJoins.erase(joined.mLobbyID);
}

void CVodirNetChat::OnChatParticipantsReceived(const ChatParticipantsReceived_t& received)
{
    UpdateChannelParticipants(received.mChannelID, received.mParticipants);
    MarkParticipantsOnline(received.mParticipants);
}

// Channel events.

CVodirNetChat::ChannelOwner CVodirNetChat::FindOwner(CVodirNetChatChannelID channel) const
{
    // User, group and lobby maps are searched in that order, and the first match wins. With no
    // match, the owner is returned as built, and OnChatEvent ignores it.
    ChannelOwner owner;
    for (const auto& [user, known] : mUserChannels)
        if (known == channel)
        {
            owner.kind = ChannelKind::User;
            owner.user = user;
            return owner;
        }
    for (const auto& [group, known] : mGroupChannels)
        if (known == channel)
        {
            owner.kind = ChannelKind::Group;
            owner.group = group;
            return owner;
        }
    for (const auto& [lobby, known] : mLobbyChannels)
        if (known == channel)
        {
            owner.kind = ChannelKind::Lobby;
            owner.lobby = lobby;
            return owner;
        }
    return owner;
}

bool CVodirNetChat::IsUserChannel(CVodirNetChatChannelID channel) const
{
    return std::any_of(mUserChannels.begin(), mUserChannels.end(),
                       [&](const auto& entry) { return entry.second == channel; });
}

void CVodirNetChat::OnChatEvent(const ChatEvent_t& event)
{
    const ChannelOwner owner = FindOwner(event.mChannelID);
    // A server error on a stream ends the chat of its owner, and nothing more is processed for
    // that event.
    if (event.mError == kKNetErr_HTTPServerError)
    {
        switch (owner.kind)
        {
            case ChannelKind::User:
                BindEmpty(LeaveUserChat(owner.user));
                break;
            case ChannelKind::Group:
                BindEmpty(LeaveGroupChat(owner.group));
                break;
            case ChannelKind::Lobby:
                BindEmpty(LeaveLobbyChat(owner.lobby));
                break;
            case ChannelKind::None:
                break;
        }
        return;
    }
    // Other errors, and event types outside the range from message to status, are dropped.
    if (event.mError != kKNetErr_None || event.mType < kChatEventMessage || event.mType > kChatEventStatus)
        return;

    switch (event.mType)
    {
        case kChatEventMessage:
            // Each kind of owner gets its own message type, carrying the channel, group or lobby
            // id.
            if (owner.kind == ChannelKind::User)
                QueueExternalEvent(kVodirNetMsgChatMessage,
                                   NVariant(VodirNetChatMessageReceived_t{kKNetErr_None, event.mUserID, event.mNickname,
                                                                          event.mValue, event.mDate, event.mChannelID}));
            else if (owner.kind == ChannelKind::Group)
                QueueExternalEvent(kVodirNetMsgGroupChatMessage,
                                   NVariant(VodirNetGroupChatMessageReceived_t{kKNetErr_None, event.mUserID,
                                                                               event.mNickname, event.mValue,
                                                                               owner.group, event.mDate}));
            else if (owner.kind == ChannelKind::Lobby)
                QueueExternalEvent(kVodirNetMsgLobbyChatMessage,
                                   NVariant(VodirNetLobbyChatMessageReceived_t{kKNetErr_None, event.mUserID,
                                                                               event.mNickname, event.mValue,
                                                                               owner.lobby, event.mDate}));
            break;
        case kChatEventJoin:
        {
            MarkOnline(event.mUserID, event.mNickname);
            if (owner.kind == ChannelKind::User)
            {
                // The count is taken before OnUserJoined adds the newcomer. For example, with two
                // listed, the third user's join is not announced, but a fourth user's join is.
                if (mParticipants[event.mChannelID].size() >= 3)
                {
                    VodirNetChatUserJoined_t joined;
                    joined.mUserID = event.mUserID;
                    joined.mNickname = event.mNickname;
                    joined.mDate = event.mDate;
                    joined.mChannelID = event.mChannelID;
                    QueueExternalEvent(kVodirNetMsgChatUserJoined, NVariant(joined));
                }
            }
            else if (owner.kind == ChannelKind::Group)
            {
                VodirNetGroupChatUserJoined_t joined;
                joined.mUserID = event.mUserID;
                joined.mNickname = event.mNickname;
                joined.mGroupID = owner.group;
                joined.mDate = event.mDate;
                QueueExternalEvent(kVodirNetMsgGroupChatUserJoined, NVariant(joined));
            }
            else if (owner.kind == ChannelKind::Lobby)
            {
                VodirNetLobbyChatUserJoined_t joined;
                joined.mUserID = event.mUserID;
                joined.mNickname = event.mNickname;
                joined.mLobbyID = owner.lobby;
                joined.mDate = event.mDate;
                QueueExternalEvent(kVodirNetMsgLobbyChatUserJoined, NVariant(joined));
            }
            // The list is updated after the announcement, including for group and lobby channels.
            OnUserJoined(event);
            break;
        }
        case kChatEventLeave:
        {
            if (owner.kind == ChannelKind::User)
            {
                std::vector<ChatParticipant_t>& list = mParticipants[event.mChannelID];
                const auto entry = FindParticipant(list, event.mUserID);
                // Only a leave by an online participant counts. With three or more listed it is
                // announced. In a two-person chat, the other user leaving makes this client leave
                // too.
                if (entry != list.end() && entry->mStatus == kChatStatusOnline)
                {
                    if (list.size() >= 3)
                    {
                        VodirNetChatUserLeft_t left;
                        left.mUserID = event.mUserID;
                        left.mNickname = event.mNickname;
                        left.mDate = event.mDate;
                        left.mChannelID = event.mChannelID;
                        QueueExternalEvent(kVodirNetMsgChatUserLeft, NVariant(left));
                    }
                    else if (event.mUserID != VodirNetUser::GetID())
                        BindEmpty(LeaveUserChat(event.mUserID));
                }
            }
            else if (owner.kind == ChannelKind::Group)
            {
                VodirNetGroupChatUserLeft_t left;
                left.mUserID = event.mUserID;
                left.mNickname = event.mNickname;
                left.mGroupID = owner.group;
                left.mDate = event.mDate;
                QueueExternalEvent(kVodirNetMsgGroupChatUserLeft, NVariant(left));
            }
            else if (owner.kind == ChannelKind::Lobby)
            {
                VodirNetLobbyChatUserLeft_t left;
                left.mUserID = event.mUserID;
                left.mNickname = event.mNickname;
                left.mLobbyID = owner.lobby;
                left.mDate = event.mDate;
                QueueExternalEvent(kVodirNetMsgLobbyChatUserLeft, NVariant(left));
            }
            OnUserLeft(event);
            break;
        }
        case kChatEventStatus:
        {
            // Status changes apply only to listed users of known channels; other values of the
            // event leave the status as it is.
            const auto list = mParticipants.find(event.mChannelID);
            if (list == mParticipants.end())
                return;
            const auto entry = FindParticipant(list->second, event.mUserID);
            if (entry == list->second.end())
                return;
            if (event.mValue == "invited")
                entry->mStatus = kChatStatusInvited;
            else if (event.mValue == "busy")
                entry->mStatus = kChatStatusBusy;
            else if (event.mValue == "away")
                entry->mStatus = kChatStatusAway;
            else if (event.mValue == "online")
            {
                // Captured before the change: only an invited user in a two-person chat who comes
                // online releases the queue.
                const bool flush = entry->mStatus == kChatStatusInvited && list->second.size() == 2;
                entry->mStatus = kChatStatusOnline;
                if (flush)
                    SendQueuedMessages(event.mUserID);
            }
            break;
        }
        default:
            break;
    }
}

void CVodirNetChat::OnUserJoined(const ChatEvent_t& event)
{
    const auto list = mParticipants.find(event.mChannelID);
    // Ignored for channels without a list and for users already listed, so a repeated join adds no
    // duplicate.
    if (list == mParticipants.end() || FindParticipant(list->second, event.mUserID) != list->second.end())
        return;
    // The event value gives the newcomer's status.
    const ChatParticipant_t participant{event.mUserID, event.mNickname, false, ChatXML::ParseStatus(event.mValue)};
    list->second.push_back(participant);
    // A newcomer who joins a user channel already online releases the messages waiting for them.
    if (event.mValue == "online" && IsUserChannel(event.mChannelID))
        SendQueuedMessages(event.mUserID);
}

void CVodirNetChat::OnUserLeft(const ChatEvent_t& event)
{
    const auto list = mParticipants.find(event.mChannelID);
    if (list == mParticipants.end())
        return;
    const auto entry = FindParticipant(list->second, event.mUserID);
    if (entry != list->second.end())
        list->second.erase(entry);
}

// Chat requests.

void CVodirNetChat::OnChatRequestReceived(const VodirNetChatRequest_t& request)
{
    StNMutex hold(mLock);
    mChatRequests.emplace(request.mChannelID, request);
}

bool CVodirNetChat::ShouldAutoAccept(const VodirNetChatRequest_t& request) const
{
    const CVodirNetFriends* friends = Friends();
    // Friends are always accepted. Anyone else is accepted only after an earlier AcceptChatRequest
    // without keepOffAutoAccept.
    if (friends != nullptr && friends->IsFriend(request.mUserID))
        return true;
    StNMutex hold(mLock);
    return mAutoAccept.count(request.mUserID) != 0;
}

CVodirNetCallback<VodirNetChatJoined_t>* CVodirNetChat::AcceptChatRequest(CVodirNetChatChannelID channel,
                                                                           bool keepOffAutoAccept)
{
    StNMutex hold(mLock);
    const auto stored = mChatRequests.find(channel);
    if (stored == mChatRequests.end())
        return nullptr;
    const CVodirNetUserID requester = stored->second.mUserID;
    // Remembered so that ShouldAutoAccept accepts this user's later requests.
    if (!keepOffAutoAccept)
        mAutoAccept.insert(requester);
    const auto position = mJoinRequests.PushBack(NString());
    CJoinChannelResponder* request = *position;
    CVodirNetCallback<ChannelJoined_t>* joined = request->JoinUserChat(this, channel, requester);
    if (joined == nullptr)
    {
        mJoinRequests.Remove(request->GetRequest());
        return nullptr;
    }
    const CVodirNetTrigger trigger = CreateTrigger<VodirNetChatJoined_t>();
    // The caller's result lists the id of every participant in the join reply, and it is sent on
    // failure too.
    BindHandler(joined, [trigger, channel](const ChannelJoined_t& result) {
        VodirNetChatJoined_t accepted;
        accepted.mError = result.mError;
        accepted.mChannelID = channel;
        for (const ChatParticipant_t& participant : result.mParticipants)
            accepted.mUserIDs.push_back(participant.mUserID);
        CVodirNetService::TriggerCallback(trigger, accepted);
    });
    return trigger.GetCallback<VodirNetChatJoined_t>();
}

// Leaving.

CVodirNetCallback<VodirNetCallSucceeded_t>* CVodirNetChat::StartLeave(CVodirNetChatChannelID channel)
{
    const auto position = mLeaveRequests.PushBack(NString());
    CLeaveChannelResponder* request = *position;
    CVodirNetCallback<VodirNetCallSucceeded_t>* left = request->LeaveChannel(this, channel);
    // A leave that could not start is removed at once, and the caller gets null.
    if (left == nullptr)
        mLeaveRequests.Remove(request->GetRequest());
    return left;
}

void CVodirNetChat::CloseStream(CVodirNetChatChannelID channel)
{
    const auto stream = mStreams.find(channel);
    // Only closes the stream; Update erases it once its requests end.
    if (stream != mStreams.end())
        stream->second->Close();
}

CVodirNetCallback<VodirNetCallSucceeded_t>* CVodirNetChat::LeaveUserChat(CVodirNetUserID user)
{
    StNMutex hold(mLock);
    const auto channel = mUserChannels.find(user);
    if (channel == mUserChannels.end() || channel->second.GetID() == 0)
        return nullptr;
    const CVodirNetChatChannelID left = channel->second;
    // Local state is dropped before the server request, so the chat is gone here even when the
    // leave can't start.
    OnUserChannelLeft(left, user);
    return StartLeave(left);
}

CVodirNetCallback<VodirNetCallSucceeded_t>* CVodirNetChat::LeaveLobbyChat(CVodirNetLobbyID lobby)
{
    StNMutex hold(mLock);
    const auto channel = mLobbyChannels.find(lobby);
    if (channel == mLobbyChannels.end() || channel->second.GetID() == 0)
        return nullptr;
    const CVodirNetChatChannelID left = channel->second;
    OnLobbyChannelLeft(left, lobby);
    return StartLeave(left);
}

CVodirNetCallback<VodirNetCallSucceeded_t>* CVodirNetChat::LeaveGroupChat(CVodirNetChatGroupID group)
{
    StNMutex hold(mLock);
    const auto channel = mGroupChannels.find(group);
    if (channel == mGroupChannels.end() || channel->second.GetID() == 0)
        return nullptr;
    const CVodirNetChatChannelID left = channel->second;
    OnGroupChannelLeft(left, group);
    return StartLeave(left);
}

CVodirNetCallback<VodirNetCallSucceeded_t>* CVodirNetChat::LeaveChat(CVodirNetChatChannelID channel)
{
    StNMutex hold(mLock);
    // Leaving by channel closes the stream but leaves the user, lobby and group maps untouched.
    CloseStream(channel);
    return StartLeave(channel);
}

void CVodirNetChat::OnUserChannelLeft(CVodirNetChatChannelID channel, CVodirNetUserID user)
{
    mUserChannels.erase(user);
    if (const auto queue = mUserQueues.find(user); queue != mUserQueues.end())
    {
        for (const QueuedMessage& message : queue->second)
            Fire(message.trigger, kKNetErr_HTTPServerCommunicationError);
        mUserQueues.erase(queue);
    }
    CloseStream(channel);
}

void CVodirNetChat::OnLobbyChannelLeft(CVodirNetChatChannelID channel, CVodirNetLobbyID lobby)
{
    mLobbyChannels.erase(lobby);
    if (const auto queue = mLobbyQueues.find(lobby); queue != mLobbyQueues.end())
    {
        for (const QueuedMessage& message : queue->second)
            Fire(message.trigger, kKNetErr_HTTPServerCommunicationError);
        mLobbyQueues.erase(queue);
    }
    CloseStream(channel);
}

void CVodirNetChat::OnGroupChannelLeft(CVodirNetChatChannelID channel, CVodirNetChatGroupID group)
{
    mGroupChannels.erase(group);
    // Group chats have no message queue, so only the map entry and the stream go.
    CloseStream(channel);
}

void CVodirNetChat::OnLogoutStarted()
{
    StNMutex hold(mLock);
    while (!mStreams.empty())
    {
        const CVodirNetChatChannelID channel = mStreams.begin()->first;
        BindEmpty(LeaveChat(channel));
        // Erased right after its leave starts: closing alone does not remove a stream, so without
        // this the loop would not advance.
        mStreams.erase(channel);
    }
}

// Finished requests and stream events.

void CVodirNetChat::DoAuthenticatedMessage(unsigned int code, const NVariant& payload, const NDictionary& request)
{
    StNMutex hold(mLock);
    if (code == kVodirNetMsgCallSucceeded)
    {
        // Finished leave and send requests are told apart by the keys their starters put into the
        // request dictionary.
        if (request.HasKey("ChannelLeft"))
            mLeaveRequests.Remove(request);
        else if (request.HasKey("MessageSent"))
            mSendRequests.Remove(request);
    }
    else if (code == kVodirNetMsgInternal)
    {
        // Internal results are participants, joins and stream events. Stream events have no
        // request to remove.
        if (const auto* received = payload.GetValue<ChatParticipantsReceived_t>())
        {
            OnChatParticipantsReceived(*received);
            mParticipantRequests.Remove(request);
        }
        else if (const auto* joined = payload.GetValue<ChannelJoined_t>())
        {
            OnChannelJoined(*joined);
            mJoinRequests.Remove(request);
        }
        else if (const auto* event = payload.GetValue<ChatEvent_t>())
            OnChatEvent(*event);
    }
}

// Queries.

CVodirNetChatChannelID CVodirNetChat::GetUserChannel(CVodirNetUserID user) const
{
    StNMutex hold(mLock);
    const auto it = mUserChannels.find(user);
    // An unknown user gives an empty channel id.
    return it != mUserChannels.end() ? it->second : CVodirNetChatChannelID();
}

CVodirNetChatChannelID CVodirNetChat::GetLobbyChannel(CVodirNetLobbyID lobby) const
{
    StNMutex hold(mLock);
    const auto it = mLobbyChannels.find(lobby);
    return it != mLobbyChannels.end() ? it->second : CVodirNetChatChannelID();
}

std::vector<ChatParticipant_t> CVodirNetChat::GetParticipants(CVodirNetChatChannelID channel) const
{
    StNMutex hold(mLock);
    const auto it = mParticipants.find(channel);
    return it != mParticipants.end() ? it->second : std::vector<ChatParticipant_t>();
}

size_t CVodirNetChat::GetQueuedMessageCount(CVodirNetUserID user) const
{
    StNMutex hold(mLock);
    const auto it = mUserQueues.find(user);
    return it != mUserQueues.end() ? it->second.size() : 0;
}

bool CVodirNetChat::HasStream(CVodirNetChatChannelID channel) const
{
    StNMutex hold(mLock);
    const auto it = mStreams.find(channel);
    // A closed stream that Update hasn't erased yet counts as absent.
    return it != mStreams.end() && !it->second->IsClosed();
}
