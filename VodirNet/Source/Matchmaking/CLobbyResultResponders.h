#pragma once

#include "Http/CVodirNetHttpResponder.h"
#include "Matchmaking/VodirNetMatchmakingMessages.h"

#include <vector>

// A lobby-create result: the created lobby's information and the online service's answer. The create
// exchange itself is not part of this client; whoever makes a lobby hands its result over with Deliver.
class CCreateLobbyResponder : public CVodirNetHttpResponder<VodirNetLobbyCreated_t>
{
  public:
    CCreateLobbyResponder();
    ~CCreateLobbyResponder() override;
    // Keeps the information and fires the result on the service.
    CVodirNetCallback<VodirNetLobbyCreated_t>* Deliver(CVodirNetService* service, const VodirNetLobbyInfo_t& info,
                                                       VodirNetErr result);
    const VodirNetLobbyInfo_t& GetInfo() const { return mInfo; }

  protected:
    void OnSuccess(const MsgHTTPComplete&, VodirNetLobbyCreated_t& result) override;

  private:
    VodirNetLobbyInfo_t mInfo;
};

// A lobby-search result: the lobbies found. Handed over like a create result.
class CSearchLobbyResponder : public CVodirNetHttpResponder<VodirNetMatchSearch_t>
{
  public:
    CSearchLobbyResponder();
    ~CSearchLobbyResponder() override;
    CVodirNetCallback<VodirNetMatchSearch_t>* Deliver(CVodirNetService* service,
                                                      const std::vector<VodirNetLobbyInfo_t>& found);
    const std::vector<VodirNetLobbyInfo_t>& GetFound() const { return mFound; }

  protected:
    void OnSuccess(const MsgHTTPComplete&, VodirNetMatchSearch_t& result) override;

  private:
    std::vector<VodirNetLobbyInfo_t> mFound;
};
