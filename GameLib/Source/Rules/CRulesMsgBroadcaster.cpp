/*
 * Keeps one process-wide broadcaster, made on first use, and sends every alert action through it.
 */
#include "Rules/CRulesMsgBroadcaster.h"

#include "Rules/CActionMsgData.h"

namespace Rules
{
NBroadcaster* CRulesMsgBroadcaster::GetMsgBroadcaster()
{
    static NBroadcaster sBroadcaster;
    return &sBroadcaster;
}

void CRulesMsgBroadcaster::SendAction(const CActionMsgData& action)
{
    GetMsgBroadcaster()->BroadcastMessage(kRulesMsgAction, &action);
}
} // namespace Rules
