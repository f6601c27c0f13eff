#pragma once

#include "Matchmaking/VodirNetMatchmakingMessages.h"
#include "Service/CVodirNetCallback.h"

#include "NListener.h"

// The public face of the lobbies module, safe to call from any thread.
namespace VodirNetMatchmaking
{
// kKNetErr_Unknown without the service; kKNetErr_Busy when the invite did not start.
VodirNetErr InviteUserToLobby(CVodirNetCallbackRef<VodirNetCallSucceeded_t>* ref, CVodirNetLobbyID lobby,
                              CVodirNetUserID user);
void AcceptLobbyInvite(const VodirNetLobbyInviteReceived_t& invite);
void RejectLobbyInvite(const VodirNetLobbyInviteReceived_t& invite);
// The listener hears the lobby messages and the service's own (invites and join requests).
void AddLobbyListener(NListener* listener);
void RemoveLobbyListener(NListener* listener);
} // namespace VodirNetMatchmaking
