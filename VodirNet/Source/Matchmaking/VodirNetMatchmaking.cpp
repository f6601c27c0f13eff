/*
 * Forwards the public lobby calls to the matchmaking service, which is looked up again on each
 * call. When no service is running, accept, reject and the listener calls do nothing. Invites go
 * through VodirNetCallFacade together with the caller's callback ref.
 */
#include "Matchmaking/VodirNetMatchmaking.h"

#include "Core/VodirNetCore.h"
#include "Matchmaking/CVodirNetMatchmaking.h"

namespace VodirNetMatchmaking
{
VodirNetErr InviteUserToLobby(CVodirNetCallbackRef<VodirNetCallSucceeded_t>* ref, CVodirNetLobbyID lobby,
                              CVodirNetUserID user)
{
    return VodirNetCallFacade<CVodirNetMatchmaking, VodirNetCallSucceeded_t>(
        ref, [&](CVodirNetMatchmaking& service) { return service.InviteUserToLobby(lobby, user); });
}

void AcceptLobbyInvite(const VodirNetLobbyInviteReceived_t& invite)
{
    if (CVodirNetMatchmaking* service = CVodirNetService::Get<CVodirNetMatchmaking>())
        service->AcceptLobbyInvite(invite);
}

void RejectLobbyInvite(const VodirNetLobbyInviteReceived_t& invite)
{
    if (CVodirNetMatchmaking* service = CVodirNetService::Get<CVodirNetMatchmaking>())
        service->RejectLobbyInvite(invite);
}

void AddLobbyListener(NListener* listener)
{
    if (CVodirNetMatchmaking* service = CVodirNetService::Get<CVodirNetMatchmaking>())
    {
        service->AddLobbyListener(listener);
        // A listener joins both the lobby list and the service's own list, so it also hears the
        // service's messages. A null pointer still reaches AddLobbyListener but is kept out of the
        // service's list.
        if (listener != nullptr)
            service->AddListener(listener);
    }
}

void RemoveLobbyListener(NListener* listener)
{
    if (CVodirNetMatchmaking* service = CVodirNetService::Get<CVodirNetMatchmaking>())
    {
        service->RemoveLobbyListener(listener);
        // Mirrors AddLobbyListener so the listener leaves both lists, with the same null rule.
        if (listener != nullptr)
            service->RemoveListener(listener);
    }
}
} // namespace VodirNetMatchmaking
