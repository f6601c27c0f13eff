#pragma once

#include "Http/CResponderList.h"
#include "Http/CVodirNetHttpResponder.h"
#include "Matchmaking/CLobbyInviteResponders.h"
#include "Matchmaking/CLobbyResponders.h"
#include "Matchmaking/CLobbyResultResponders.h"
#include "Matchmaking/CVodirNetLobby.h"
#include "Matchmaking/VodirNetMatchmakingMessages.h"
#include "Service/CVodirNetAuthenticatedService.h"

#include "NBroadcaster.h"
#include "NMutex.h"

#include <functional>
#include <map>
#include <memory>
#include <vector>

// The lobbies module: polls, announces and acknowledges lobby invites, sends and rejects them, keeps the
// lobby records the player takes part in and applies their event streams, and tells the lobby listeners
// who joined, failed to join or left and when a lobby's information changed.
class CVodirNetMatchmaking : public CVodirNetAuthenticatedService
{
  public:
    CVodirNetMatchmaking();
    ~CVodirNetMatchmaking() override;

    void Init() override {}
    void PostInit() override;
    void PreShutdown() override;
    void Shutdown() override;
    void UpdateBegin() override;
    void Update() override;
    void UpdateEnd() override;
    void DoEventsBroadcasting() override;
    void DoAuthenticatedMessage(unsigned int code, const NVariant& payload, const NDictionary& request) override;
    void OnLogin(const VodirNetLogin_t&) override {}
    void OnLogout(const VodirNetLogout_t&) override {}

    CVodirNetCallback<VodirNetCallSucceeded_t>* InviteUserToLobby(CVodirNetLobbyID lobby, CVodirNetUserID user);
    void AcceptLobbyInvite(const VodirNetLobbyInviteReceived_t& invite);
    void RejectLobbyInvite(const VodirNetLobbyInviteReceived_t& invite);
    void AcknowledgeLobbyInvite(const VodirNetLobbyInviteReceived_t& invite);
    void AddLobbyListener(NListener* listener);
    void RemoveLobbyListener(NListener* listener);
    void OnLobbyInfoChanged(const VodirNetLobbyEventUpdated_t& record);
    void NotifyServer(CVodirNetLobbyID lobby, CVodirNetLobbyEventID event, CVodirNetUserID user);

    // Hand-over points of the lobby-create and lobby-search exchanges: the result reaches the service on
    // its next cycle like any finished request.
    void DeliverCreateResult(const VodirNetLobbyInfo_t& info, VodirNetErr result);
    void DeliverSearchResult(const std::vector<VodirNetLobbyInfo_t>& found);

    // Starts joining a known lobby; the callback gets the join's outcome. Null for an unknown lobby.
    CVodirNetCallback<VodirNetLobbyJoined_t>* JoinLobby(CVodirNetLobbyID lobby, const NString& password,
                                                        double timeoutSeconds);
    bool LeaveLobby(CVodirNetLobbyID lobby);
    bool SetLobbyInfo(const VodirNetLobbyInfo_t& info);
    bool SetOwnMemberProperties(CVodirNetLobbyID lobby, const VodirNetLobbyProperties& properties);
    // Runs `visit` on the lobby under the lobby lock; false when unknown.
    bool VisitLobby(CVodirNetLobbyID lobby, const std::function<void(const CVodirNetLobby&)>& visit);
    size_t GetLobbyCount() const;
    CPollLobbyInvitesResponder* GetInvitePoll() const { return mPoll.get(); }

  private:
    void OnLobbyInvitesReceived(const LobbyInvitesReceived_t& record);
    void OnReceivedLobbyEvents(const ReceivedLobbyEvents_t& record);
    void DispatchEvent(CVodirNetLobbyID lobby, const NVariant& event);
    void BroadcastReceivedEvents(const ReceivedLobbyEvents_t& record);
    void OnCreate(const VodirNetLobbyCreated_t& created, const NDictionary& request);
    void OnSearch(const NDictionary& request);
    CVodirNetLobby* FindLobby(CVodirNetLobbyID lobby);
    void SendLobbyMessage(uint32_t code, const NVariant& payload);

    std::map<uint32_t, std::unique_ptr<CVodirNetLobby>> mLobbies;
    mutable NMutex mLobbyLock{kLockSpinCount};
    CResponderList<CCreateLobbyResponder> mCreateRequests;
    CResponderList<CSearchLobbyResponder> mSearchRequests;
    CResponderList<CVodirNetSimpleHttpResponder> mSimpleRequests;
    std::unique_ptr<CPollLobbyInvitesResponder> mPoll;
    CResponderList<CJoinAcceptResponder> mJoinAccepts;
    std::vector<ReceivedLobbyEvents_t> mPendingEvents; // guarded by the lobby lock
    NBroadcaster mLobbyBroadcaster;
    NMutex mBroadcasterLock{kLockSpinCount};
};
