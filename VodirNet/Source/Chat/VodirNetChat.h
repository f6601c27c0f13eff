#pragma once

#include "Chat/VodirNetChatMessages.h"
#include "Service/CVodirNetCallback.h"

#include "NListener.h"
#include "NString.h"

// The public face of the chat module, safe to call from any thread. Without the service the requests answer
// kKNetErr_Unknown; one that starts nothing answers kKNetErr_Busy.
namespace VodirNetChat
{
VodirNetErr SendMessageToUser(CVodirNetCallbackRef<VodirNetCallSucceeded_t>* ref, CVodirNetUserID user,
                              const NString& text);
VodirNetErr AcceptChatRequest(CVodirNetCallbackRef<VodirNetChatJoined_t>* ref, CVodirNetChatChannelID channel);
void AddChatListener(NListener* listener);
void RemoveChatListener(NListener* listener);
} // namespace VodirNetChat
