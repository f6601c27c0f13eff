#pragma once

#include "Types/CVodirNetIDBase.h"

#include "NFile.h"
#include "NString.h"

#include <cstdint>

enum EVodirNetAvailability : int32_t
{
    kVodirNetAvailabilityOffline = 0, // or unknown
    kVodirNetAvailabilityOnline = 1,
    kVodirNetAvailabilityBusy = 2,
    kVodirNetAvailabilityAway = 3,
};

// Who may invite a user to lobbies.
enum VodirNetLobbyInvites : int32_t
{
    kVodirNetLobbyInvitesUnset = 0,
    kVodirNetLobbyInvitesNobody = 1,
    kVodirNetLobbyInvitesCurrentGame = 2,
    kVodirNetLobbyInvitesCrossGame = 3,
};

// How the online client describes a user: the own one, friends, lobby members and chat partners.
class CVodirNetUserProfile
{
  public:
    CVodirNetUserProfile() = default;

    NFile GetAvatarFile() const;

    NString mNickname;
    NString mGame;
    CVodirNetUserID mUserID;
    CVodirNetLobbyID mLobby;
    EVodirNetAvailability mAvailability = kVodirNetAvailabilityOffline;
    VodirNetLobbyInvites mLobbyInvites = kVodirNetLobbyInvitesUnset;
    bool mChatEnabled = false;
};
