#pragma once

#include "Http/CVodirNetHttpResponder.h"
#include "Types/CVodirNetIDBase.h"

inline constexpr uint32_t kVodirNetMsgGameServerLogOn = 0x4B4E0025;

// Game-server ids are of kind 3.
using CVodirNetGameServerID = CVodirNetIDBase<VodirNetIDType_t(3)>;

struct VodirNetGameServerLogOnResult_t
{
    static constexpr uint32_t kMessageCode = kVodirNetMsgGameServerLogOn;
    CVodirNetGameServerID mGameServerID;
    VodirNetErr mError = kKNetErr_None;
};

// Registers a game server; the reply names its id.
class CCreateGameServerResponder : public CVodirNetHttpResponder<VodirNetGameServerLogOnResult_t>
{
  public:
    CCreateGameServerResponder();
    ~CCreateGameServerResponder() override;

    // Null while busy.
    CVodirNetCallback<VodirNetGameServerLogOnResult_t>* LogOn(CVodirNetService* service);
    // The id under "game-server-id"; kKNetErr_HTTPInvalidResponse when it is missing, 0 or not JSON.
    static VodirNetErr ReadReply(const NData& body, CVodirNetGameServerID& id);

  protected:
    void OnSuccess(const MsgHTTPComplete& reply, VodirNetGameServerLogOnResult_t& result) override;
};

// Takes a game server off the service.
class CShutdownGameServerResponder : public CVodirNetSimpleHttpResponder
{
  public:
    CShutdownGameServerResponder();
    ~CShutdownGameServerResponder() override;

    // Null while busy or for id 0.
    CVodirNetCallback<VodirNetCallSucceeded_t>* LogOff(CVodirNetService* service, CVodirNetGameServerID id);
};
