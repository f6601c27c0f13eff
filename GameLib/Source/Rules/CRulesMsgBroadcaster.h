#pragma once

#include "NBroadcaster.h"

namespace Rules
{
class CActionMsgData;

// 'ssai': an alert action for the game; the data is a const CActionMsgData*, valid during delivery only.
inline constexpr NBroadcastMsg kRulesMsgAction = NMakeBroadcastMsg("ssai");

// The process-wide broadcaster of the rules' alert actions.
class CRulesMsgBroadcaster
{
  public:
    static NBroadcaster* GetMsgBroadcaster();
    // Delivers the action to every listener before returning.
    static void SendAction(const CActionMsgData& action);
};
} // namespace Rules
