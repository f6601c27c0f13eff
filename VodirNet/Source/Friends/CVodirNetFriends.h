#pragma once

#include "Friends/CP2PConnectionResponder.h"
#include "Friends/VodirNetFriendsMessages.h"
#include "Http/CResponderList.h"
#include "Http/CVodirNetHttpResponder.h"
#include "Service/CVodirNetAuthenticatedService.h"

#include "NMutex.h"

#include <deque>
#include <map>
#include <memory>
#include <optional>
#include <vector>

class CBlockResponder;
class CBlocksResponder;
class CDownloadFriendRequestsResponder;
class CFriendEventsSource;
class CFriendshipsResponder;
class CGameResponder;
class CLinkedAccountsResponder;
class CNicknamesResponder;
class CUserAvatarResponder;

// The friends module: the friend list, a profile per user heard of, the friend requests waiting for the
// player, blocked users, game names, linked accounts and one queue of peer-connection actions per user.
// After login it downloads them and follows the friend event stream. Its state changes on the service thread;
// the facade reads it from other threads, so every operation holds the service's state lock and queries
// answer copies.
class CVodirNetFriends : public CVodirNetAuthenticatedService
{
  public:
    // One remote user's peer-connection actions, sent to the online service one after the other.
    class P2PConnection : public CP2PConnectionResponder
    {
      public:
        struct Request
        {
            CVodirNetService* service = nullptr;
            P2PConnectionRequestType type = kP2PConnectionConnect;
            VodirNetErr error = kKNetErr_None;
            NString text;
            CVodirNetTrigger trigger;
        };

        explicit P2PConnection(CVodirNetUserID user);

        // Appends an action; its callback fires with the exchange's response.
        CVodirNetCallback<VodirNetFriendConnectionResponse_t>* EnqueueRequest(CVodirNetService* service,
                                                                              P2PConnectionRequestType type,
                                                                              VodirNetErr error, const NString& text);
        // Starts the front action; it stays first when it cannot start.
        void RunNextRequest();
        size_t GetQueueSize() const;
        CVodirNetUserID GetUser() const { return mUser; }

      private:
        std::deque<Request> mQueue;
        mutable NMutex mQueueLock{kLockSpinCount};
        CVodirNetUserID mUser;
    };

    // Accept and reject answered by a server error are sent again at most this often.
    static constexpr int kMaxAnswerRepeats = 3;

    CVodirNetFriends();
    ~CVodirNetFriends() override;

    void Init() override {}
    void PostInit() override;
    void PreShutdown() override;
    void Shutdown() override {}
    void Update() override;
    void DoMessage(unsigned int code, const NVariant& payload, const NDictionary& request) override;
    void DoAuthenticatedMessage(unsigned int code, const NVariant& payload, const NDictionary& request) override;
    void OnLogin(const VodirNetLogin_t& login) override;
    void OnLogout(const VodirNetLogout_t&) override {}

    // Requests; null when nothing started. The caller binds the callback.
    CVodirNetCallback<VodirNetFriendshipsDownloaded_t>* DownloadFriendships();
    CVodirNetCallback<VodirNetAvatarDownloaded_t>* DownloadAvatar(CVodirNetUserID user);
    CVodirNetCallback<VodirNetNicknamesDownloaded_t>* DownloadNicknames(const std::vector<CVodirNetUserID>& users);
    CVodirNetCallback<VodirNetCallSucceeded_t>* SendFriendRequest(CVodirNetUserID user);
    // A text that is a user id goes as the id; otherwise as typed (a user name or an e-mail address).
    CVodirNetCallback<VodirNetCallSucceeded_t>* SendFriendRequest(const NString& text);
    CVodirNetCallback<VodirNetCallSucceeded_t>* RemoveFriend(CVodirNetUserID user);
    // kKNetErr_None when started, kKNetErr_Busy when not.
    VodirNetErr AcceptFriendRequest(CVodirNetUserID sender);
    VodirNetErr RejectFriendRequest(CVodirNetUserID sender);
    void SetBlock(CVodirNetUserID user, bool block);

    // Merges the given values into the user's profile and announces what changed. An empty nickname or
    // game and lobby invites 0 count as not given.
    void UpdateProfile(CVodirNetUserID user, const NString& nickname,
                       std::optional<EVodirNetAvailability> availability = std::nullopt,
                       const NString& game = NString(), std::optional<bool> chatEnabled = std::nullopt,
                       VodirNetLobbyInvites lobbyInvites = kVodirNetLobbyInvitesUnset,
                       std::optional<CVodirNetLobbyID> lobby = std::nullopt);
    void RequestProfileDownload(CVodirNetUserID user);

    VodirNetUserIDSet GetFriends() const;
    VodirNetUserIDSet GetBlocks() const;
    bool GetFriendsDownloaded() const;
    bool IsFriend(CVodirNetUserID user) const;
    std::optional<CVodirNetUserProfile> GetProfile(CVodirNetUserID user) const;
    bool GetLocalizedGameName(const NString& game, ISOLanguage language, NString& name) const;
    std::vector<VodirNetFriendRequestReceived_t> GetPendingFriendRequests() const;
    std::vector<VodirNetLinkedUserAccounts> GetLinkedAccounts() const;
    bool HasEventStream() const;

    // Peer-connection actions for a user, run in the order queued.
    CVodirNetCallback<VodirNetFriendConnectionResponse_t>* P2PConnectionRequest(CVodirNetUserID user);
    CVodirNetCallback<VodirNetFriendConnectionResponse_t>* P2PConnectionReject(CVodirNetUserID user);
    CVodirNetCallback<VodirNetFriendConnectionResponse_t>* P2PConnectionUpdate(CVodirNetUserID user,
                                                                               VodirNetErr error,
                                                                               const NString& text);
    CVodirNetCallback<VodirNetFriendConnectionResponse_t>* P2PConnectionClosed(CVodirNetUserID user);
    P2PConnection* GetP2PConnection(CVodirNetUserID user);

  private:
    VodirNetErr AnswerFriendRequest(CVodirNetUserID sender, bool accept, int repeats);
    void HandleAuthenticatedMessage(unsigned int code, const NVariant& payload, const NDictionary& request);
    void OnInternalEventReceived(const NVariant& payload);
    // One event of the friend stream; the events of a record are handled in their order.
    void OnFriendEvent(const NVariant& event);
    void OnChatRequest(const VodirNetChatRequest_t& request);
    void OnFriendRequestReceived(const VodirNetFriendRequestReceived_t& request);
    void RemovePendingRequest(CVodirNetUserID sender);
    void ApplyFriendships(const VodirNetFriendshipsDownloaded_t& result, const NDictionary& request);
    void QueueProfileChange(CVodirNetUserID user, int32_t kind);
    void Clear();

    // Guards every member below but the lists' contents, which have their own locks.
    mutable NMutex mLock{kLockSpinCount};

    std::map<CVodirNetUserID, std::unique_ptr<P2PConnection>> mP2PConnections;
    CResponderList<CNicknamesResponder> mNicknameRequests;
    CResponderList<CUserAvatarResponder> mAvatarRequests;
    CResponderList<CBlockResponder> mBlockRequests;
    CResponderList<CFriendshipsResponder> mFriendshipRequests;
    std::unique_ptr<CFriendEventsSource> mEvents;
    std::unique_ptr<CDownloadFriendRequestsResponder> mFriendRequestsDownload;
    CResponderList<CVodirNetSimpleHttpResponder> mSimpleRequests;
    std::unique_ptr<CGameResponder> mGameNamesDownload;
    std::unique_ptr<CBlocksResponder> mBlocksDownload;
    std::unique_ptr<CLinkedAccountsResponder> mLinkedAccountsDownload;
    bool mFriendsComplete = false;
    bool mFriendAvatarsRequested = false;
    VodirNetUserIDSet mFriends;
    VodirNetUserIDSet mBlocked;
    std::map<CVodirNetUserID, CVodirNetUserProfile> mProfiles;
    std::vector<VodirNetFriendRequestReceived_t> mPending;
    VodirNetGameNames mGameNames;
    mutable NMutex mLinkedAccountsLock{kLockSpinCount};
    std::vector<VodirNetLinkedUserAccounts> mLinkedAccounts;
};
