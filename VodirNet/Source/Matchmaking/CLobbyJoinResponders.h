#pragma once

#include "Http/CVodirNetHttpResponder.h"
#include "Matchmaking/VodirNetMatchmakingMessages.h"

// Asks to join a lobby; the reply names the join's lobby event.
class CJoinLobbyResponder : public CVodirNetHttpResponder<RequestLobbyJoin_t>
{
  public:
    CJoinLobbyResponder();
    ~CJoinLobbyResponder() override;
    // Null while busy or before the back-off allows. `password` may be null.
    CVodirNetCallback<RequestLobbyJoin_t>* Join(CVodirNetService* service, CVodirNetLobbyID lobby,
                                                const NString* password);

  protected:
    void OnSuccess(const MsgHTTPComplete& reply, RequestLobbyJoin_t& result) override;
    void OnClientError(const MsgHTTPComplete& reply, RequestLobbyJoin_t& result) override;
    void OnGenericError(RequestLobbyJoin_t& result) override;

  private:
    int32_t mJoinTimeout = 5;
    CVodirNetLobbyID mLobby;
};

// Leaves a lobby.
class CLeaveLobbyResponder : public CVodirNetHttpResponder<VodirNetLobbyLeft_t>
{
  public:
    CLeaveLobbyResponder();
    ~CLeaveLobbyResponder() override;
    CVodirNetCallback<VodirNetLobbyLeft_t>* Leave(CVodirNetService* service, CVodirNetLobbyID lobby);

  protected:
    void OnSuccess(const MsgHTTPComplete& reply, VodirNetLobbyLeft_t& result) override;
    void OnGenericError(VodirNetLobbyLeft_t& result) override;

  private:
    CVodirNetLobbyID mLobby;
};
