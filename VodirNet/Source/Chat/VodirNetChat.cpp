/*
 * Forwards the public chat calls to the CVodirNetChat service. Requests go through
 * VodirNetCallFacade, which ties the service's returned callback to the caller's ref. The listener
 * calls do nothing when the service does not exist.
 */
#include "Chat/VodirNetChat.h"

#include "Chat/CVodirNetChat.h"
#include "Core/VodirNetCore.h"

namespace VodirNetChat
{
VodirNetErr SendMessageToUser(CVodirNetCallbackRef<VodirNetCallSucceeded_t>* ref, CVodirNetUserID user,
                              const NString& text)
{
    return VodirNetCallFacade<CVodirNetChat, VodirNetCallSucceeded_t>(
        ref, [&](CVodirNetChat& chat) { return chat.SendMessageToUser(user, text); });
}

VodirNetErr AcceptChatRequest(CVodirNetCallbackRef<VodirNetChatJoined_t>* ref, CVodirNetChatChannelID channel)
{
    // The public accept always passes false for keepOffAutoAccept.
    return VodirNetCallFacade<CVodirNetChat, VodirNetChatJoined_t>(
        ref, [&](CVodirNetChat& chat) { return chat.AcceptChatRequest(channel, false); });
}

void AddChatListener(NListener* listener)
{
    // Without the service the listener is neither added nor reported as rejected.
    if (CVodirNetChat* chat = CVodirNetService::Get<CVodirNetChat>())
        chat->AddListener(listener);
}

void RemoveChatListener(NListener* listener)
{
    if (CVodirNetChat* chat = CVodirNetService::Get<CVodirNetChat>())
        chat->RemoveListener(listener);
}
} // namespace VodirNetChat
