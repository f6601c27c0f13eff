#pragma once

#include "Chat/CChannelEventSource.h"
#include "Chat/CChatResponders.h"
#include "Chat/VodirNetChatMessages.h"
#include "Http/CResponderList.h"
#include "Service/CVodirNetAuthenticatedService.h"

#include "NMutex.h"

#include <deque>
#include <map>
#include <memory>
#include <set>
#include <utility>
#include <vector>

// The chat module: joins user, lobby and group channels, follows each joined channel's event stream, keeps
// the channels' participants, sends messages within a rate limit (queuing them for recipients not yet
// present) and handles chat requests. The facade calls it from other threads, so every operation holds the
// service's state lock. It calls the friends service, never the other way round while holding that lock.
class CVodirNetChat : public CVodirNetAuthenticatedService
{
  public:
    // At most this many send attempts in any window of kRateWindow seconds.
    static constexpr size_t kMaxMessagesPerWindow = 10;
    static constexpr double kRateWindow = 5.0;
    // A queued message fails after waiting this long.
    static constexpr double kQueueTimeout = 30.0;

    struct QueuedMessage
    {
        NTime queuedTime = 0.0;
        NString message;
        CVodirNetTrigger trigger;
    };

    CVodirNetChat();
    ~CVodirNetChat() override;

    void Init() override {}
    void PostInit() override;
    void PreShutdown() override;
    void Shutdown() override {}
    void Update() override;
    void DoAuthenticatedMessage(unsigned int code, const NVariant& payload, const NDictionary& request) override;
    void OnLogin(const VodirNetLogin_t&) override {}
    void OnLogout(const VodirNetLogout_t&) override {}

    // Null when the lobby's channel is known or being joined, or the join did not start.
    CVodirNetCallback<VodirNetCallSucceeded_t>* JoinLobbyChat(CVodirNetLobbyID lobby, bool listenFromStart);
    // Null for an empty text.
    CVodirNetCallback<VodirNetCallSucceeded_t>* SendMessageToUser(CVodirNetUserID user, const NString& text);
    void OnChatRequestReceived(const VodirNetChatRequest_t& request);
    bool ShouldAutoAccept(const VodirNetChatRequest_t& request) const;
    // Null without a stored request for the channel.
    CVodirNetCallback<VodirNetChatJoined_t>* AcceptChatRequest(CVodirNetChatChannelID channel, bool keepOffAutoAccept);
    // Leaves every channel whose stream is open, while the user is still logged in.
    void OnLogoutStarted();

    CVodirNetCallback<VodirNetCallSucceeded_t>* LeaveUserChat(CVodirNetUserID user);
    CVodirNetCallback<VodirNetCallSucceeded_t>* LeaveLobbyChat(CVodirNetLobbyID lobby);
    CVodirNetCallback<VodirNetCallSucceeded_t>* LeaveGroupChat(CVodirNetChatGroupID group);
    CVodirNetCallback<VodirNetCallSucceeded_t>* LeaveChat(CVodirNetChatChannelID channel);

    // Queries (copies), for the overlay and tests.
    CVodirNetChatChannelID GetUserChannel(CVodirNetUserID user) const;
    CVodirNetChatChannelID GetLobbyChannel(CVodirNetLobbyID lobby) const;
    std::vector<ChatParticipant_t> GetParticipants(CVodirNetChatChannelID channel) const;
    size_t GetQueuedMessageCount(CVodirNetUserID user) const;
    bool HasStream(CVodirNetChatChannelID channel) const;

  private:
    enum class ChannelKind
    {
        None,
        User,
        Group,
        Lobby,
    };
    struct ChannelOwner
    {
        ChannelKind kind = ChannelKind::None;
        CVodirNetUserID user;
        CVodirNetChatGroupID group;
        CVodirNetLobbyID lobby;
    };

    void SendOrQueueMessage(CVodirNetUserID user, const NString& text, const CVodirNetTrigger& trigger);
    bool IsFriendOffline(CVodirNetUserID user) const;
    void IncrementMessageRate();
    void SendQueuedMessages(CVodirNetUserID user);
    void SendQueuedLobbyMessages(CVodirNetLobbyID lobby);
    void FlushQueue(std::deque<QueuedMessage>& queue, CVodirNetChatChannelID channel);
    void SendOnChannel(CVodirNetChatChannelID channel, const NString& text, const CVodirNetTrigger& trigger);
    CVodirNetCallback<VodirNetCallSucceeded_t>* StartLeave(CVodirNetChatChannelID channel);
    void OnUserChannelLeft(CVodirNetChatChannelID channel, CVodirNetUserID user);
    void OnLobbyChannelLeft(CVodirNetChatChannelID channel, CVodirNetLobbyID lobby);
    void OnGroupChannelLeft(CVodirNetChatChannelID channel, CVodirNetChatGroupID group);
    void CloseStream(CVodirNetChatChannelID channel);
    void OnChannelJoined(const ChannelJoined_t& joined);
    void OnChatParticipantsReceived(const ChatParticipantsReceived_t& received);
    void UpdateChannelParticipants(CVodirNetChatChannelID channel, const std::vector<ChatParticipant_t>& participants);
    void MarkParticipantsOnline(const std::vector<ChatParticipant_t>& participants);
    void OnChatEvent(const ChatEvent_t& event);
    void OnUserJoined(const ChatEvent_t& event);
    void OnUserLeft(const ChatEvent_t& event);
    ChannelOwner FindOwner(CVodirNetChatChannelID channel) const;
    bool IsUserChannel(CVodirNetChatChannelID channel) const;
    void Defer(const CVodirNetTrigger& trigger, VodirNetErr error);
    static void Fire(const CVodirNetTrigger& trigger, VodirNetErr error);

    mutable NMutex mLock{kLockSpinCount};

    CResponderList<CGetGroupsResponder> mGroupRequests;
    CResponderList<CDownloadParticipantsResponder> mParticipantRequests;
    CResponderList<CJoinChannelResponder> mJoinRequests;
    CResponderList<CLeaveChannelResponder> mLeaveRequests;
    CResponderList<CSendMessageResponder> mSendRequests;
    std::map<CVodirNetChatChannelID, std::unique_ptr<CChannelEventSource>> mStreams;
    std::set<CVodirNetUserID> mAutoAccept;
    std::map<CVodirNetChatChannelID, std::vector<ChatParticipant_t>> mParticipants;
    std::map<CVodirNetChatGroupID, CVodirNetChatChannelID> mGroupChannels;
    std::map<CVodirNetUserID, CVodirNetChatChannelID> mUserChannels;
    std::map<CVodirNetLobbyID, CVodirNetChatChannelID> mLobbyChannels;
    std::map<CVodirNetUserID, std::deque<QueuedMessage>> mUserQueues;
    std::map<CVodirNetLobbyID, std::deque<QueuedMessage>> mLobbyQueues;
    std::map<CVodirNetChatChannelID, VodirNetChatRequest_t> mChatRequests;
    std::deque<std::pair<CVodirNetTrigger, VodirNetErr>> mDeferred;
    std::deque<NTime> mSendTimes;
    std::set<CVodirNetUserID> mPendingUserChats;
    std::set<CVodirNetLobbyID> mPendingLobbyJoins;
};
