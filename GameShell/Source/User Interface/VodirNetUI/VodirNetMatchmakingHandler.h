#pragma once

#include "WebView/JSPropertyHandler.h"

#include "Matchmaking/VodirNetMatchmakingMessages.h"

#include "NListener.h"

#include <map>
#include <memory>
#include <mutex>

// The overlay's lobby invites: the dialog that invites friends into the game's lobby, and the invites other
// players send, kept under keys 1, 2, ... until answered.
class VodirNetMatchmakingHandler : public JSInterface::PropertyHandler, public NListener
{
  public:
    VodirNetMatchmakingHandler();
    ~VodirNetMatchmakingHandler() override;

    void Register(JSInterface::PropertyManager* manager) override;
    void LoadSettings() override;
    void SaveSettings() override;
    NArray GetValue(NString name) override;
    void SetValue(NString name, NArray value) override;
    void DoMessage(NBroadcastMsg code, const void* value) override;

    void InviteToLobbyCallback(const VodirNetCallSucceeded_t& result);
    size_t GetInviteCount();

  private:
    void Push(const NString& name);

    std::mutex mLock;
    CVodirNetLobbyID mInviteLobby;
    std::map<uint64_t, VodirNetLobbyInviteReceived_t> mInvites;
    uint64_t mInviteCount = 0;
    int32_t mDialogState = 4;
    std::shared_ptr<VodirNetMatchmakingHandler*> mSelf;
};
