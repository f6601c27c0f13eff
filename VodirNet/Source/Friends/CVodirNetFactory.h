#pragma once

#include "Types/CVodirNetIDBase.h"
#include "User/CVodirNetUserProfile.h"

#include "NString.h"

// Makes the online client's value records from their parts.
class CVodirNetFactory
{
  public:
    // "online" 1, "busy" 2, "away" 3, anything else 0; exact and case-sensitive.
    static EVodirNetAvailability ParseAvailability(const NString& text);
    static CVodirNetUserProfile MakeProfile(CVodirNetUserID user, const NString& nickname,
                                            EVodirNetAvailability availability, const NString& game, bool chatEnabled,
                                            VodirNetLobbyInvites lobbyInvites, CVodirNetLobbyID lobby);
};
