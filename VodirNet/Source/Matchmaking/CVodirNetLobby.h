#pragma once

#include "Matchmaking/VodirNetMatchmakingMessages.h"
#include "Service/CVodirNetTrigger.h"

#include "NString.h"

#include <cstdint>
#include <memory>
#include <vector>

class CFetchLobbyResponder;
class CJoinLobbyResponder;
class CLeaveLobbyResponder;
class CLobbyEventsSource;
class CLobbyUserPropsResponder;
class CLobbyUsersResponder;
class CUpdateLobbyResponder;
class CVodirNetMatchmaking;

// One lobby as this client sees it: the local and the last fetched information, the members, and the join
// and leave state machine that the matchmaking service advances on every cycle. Runs on the service thread
// under the matchmaking service's lobby lock.
class CVodirNetLobby
{
  public:
    enum WorkFlags : uint32_t
    {
        kFetchWanted = 0x001,
        kMemberPropertiesDirty = 0x002,
        kLobbyInfoDirty = 0x004,
        kFetchInFlight = 0x008,
        kMemberPropertiesInFlight = 0x010,
        kLobbyUpdateInFlight = 0x020,
        kFetchedNotice = 0x040,
        kMemberPropertiesNotice = 0x080,
        kLobbyUpdateNotice = 0x100,
    };

    enum JoinPhase : uint32_t
    {
        kPhaseOutside = 0,
        kPhaseEntering = 1,
        kPhaseInside = 2,
    };

    enum LobbyState : uint32_t
    {
        kStateIdle = 0,
        kStateJoinRequested = 1,
        kStateJoinSent = 2,
        kStateMembersWanted = 3,
        kStateMembersSent = 4,
        kStateNicknameCheck = 5,
        kStateNicknamesSent = 6,
        kStateStreamStart = 7,
        kStateMembershipWait = 8,
        kStateInfoWait = 9,
        kStateJoined = 10,
        kStateCreated = 11,
        kStateLeaveRequested = 12,
        kStateLeaveSent = 13,
    };

    explicit CVodirNetLobby(CVodirNetLobbyID lobby);
    CVodirNetLobby(const VodirNetLobbyInfo_t& info, bool host);
    ~CVodirNetLobby();
    CVodirNetLobby(const CVodirNetLobby&) = delete;
    CVodirNetLobby& operator=(const CVodirNetLobby&) = delete;

    void Update(CVodirNetMatchmaking* service);

    // Lobby events.
    void OnPlayerJoined(CVodirNetUserID user, CVodirNetLobbyEventID event);
    void OnPlayerLeft(CVodirNetUserID user, CVodirNetLobbyEventID event);
    void OnLobbyUpdated(CVodirNetLobbyEventID event);
    void JoinFailed(CVodirNetLobbyEventID event);

    // Callers' side: a join ends by firing `trigger` with a VodirNetLobbyJoined_t (it may be empty).
    void RequestJoin(const NString& password, double timeoutSeconds, const CVodirNetTrigger& trigger);
    void RequestLeave();
    // Replaces the local information and marks it for sending.
    void EditLocalInfo(const VodirNetLobbyInfo_t& info);
    // Replaces the own member's properties and marks them for sending.
    void EditOwnProperties(const VodirNetLobbyProperties& properties);

    std::vector<CVodirNetUserID> GetMissingNicknames() const;

    // Three-way merge of fetched information: local edits since `base` win over `remote` changes.
    static void MergeState(const VodirNetLobbyInfo_t& base, const VodirNetLobbyInfo_t& remote,
                           VodirNetLobbyInfo_t& local);
    static bool TranslateVisibilitySetting(VodirNetLobbyVisibility& value, NString& word);

    CVodirNetLobbyID GetLobbyID() const { return mLocal.lobby_id; }
    const VodirNetLobbyInfo_t& GetLocalInfo() const { return mLocal; }
    const VodirNetLobbyInfo_t& GetServerInfo() const { return mServer; }
    const std::vector<CVodirNetUserID>& GetMembers() const { return mMembers; }
    uint32_t GetFlags() const { return mFlags; }
    uint32_t GetJoinPhase() const { return mJoinPhase; }
    uint32_t GetLobbyState() const { return mState; }
    CVodirNetLobbyEventID GetLastEventID() const { return mLastEvent; }
    bool HasEventStream() const { return mEvents != nullptr; }

  private:
    void OnRequestJoinResponse(const RequestLobbyJoin_t& reply);
    void OnUsersDownloaded(const VodirNetLobbyUsers_t& result);
    void OnNicknamesDownloaded(VodirNetErr result);
    void OnUpdateSent(const VodirNetLobbyEventUpdated_t& result);
    void OnUpdateFetched(const VodirNetLobbyFetch_t& result);
    void OnLeft(const VodirNetLobbyLeft_t& result);
    bool TimedOut() const;
    // When the join timed out: idle and the join trigger fired with kKNetErr_Aborted.
    bool AbortIfTimedOut();
    void FireJoin(VodirNetErr error);
    void StartStream(CVodirNetMatchmaking* service);
    bool IsSelfMember() const;
    NString LogName(const char* prefix) const;
    template <typename R, typename F> void Bind(CVodirNetCallback<R>* callback, F handler);

    VodirNetLobbyInfo_t mLocal;
    VodirNetLobbyInfo_t mServer;
    std::vector<CVodirNetUserID> mMembers;
    uint32_t mFlags = 0;
    double mJoinStart = 0.0;
    double mJoinTimeout = 0.0;
    bool mInfoReceived = false;
    NString mJoinPassword;
    double mJoinedAt = 0.0;
    CVodirNetLobbyEventID mLastEvent;
    uint32_t mJoinPhase = kPhaseOutside;
    uint32_t mState = kStateIdle;
    CVodirNetTrigger mJoinTrigger;
    std::unique_ptr<CLobbyEventsSource> mEvents;
    std::unique_ptr<CLobbyUsersResponder> mUsersRequest;
    std::unique_ptr<CJoinLobbyResponder> mJoinRequest;
    std::unique_ptr<CUpdateLobbyResponder> mUpdateRequest;
    std::unique_ptr<CLobbyUserPropsResponder> mUserPropsRequest;
    std::unique_ptr<CFetchLobbyResponder> mFetchRequest;
    std::unique_ptr<CLeaveLobbyResponder> mLeaveRequest;
    // Completions hold it weakly: a deleted lobby never hears of its requests again.
    std::shared_ptr<CVodirNetLobby*> mAlive;
};
