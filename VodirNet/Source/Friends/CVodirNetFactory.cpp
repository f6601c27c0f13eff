/*
 * Turns presence text into availability values and builds user profiles from their parts.
 */
#include "Friends/CVodirNetFactory.h"

// Any text other than the three words, including the empty string, counts as offline.
EVodirNetAvailability CVodirNetFactory::ParseAvailability(const NString& text)
{
    if (text == "online")
        return kVodirNetAvailabilityOnline;
    if (text == "busy")
        return kVodirNetAvailabilityBusy;
    if (text == "away")
        return kVodirNetAvailabilityAway;
    return kVodirNetAvailabilityOffline;
}

// Copies each argument into a default-constructed profile; fields without a parameter keep their
// defaults.
CVodirNetUserProfile CVodirNetFactory::MakeProfile(CVodirNetUserID user, const NString& nickname,
                                                   EVodirNetAvailability availability, const NString& game,
                                                   bool chatEnabled, VodirNetLobbyInvites lobbyInvites,
                                                   CVodirNetLobbyID lobby)
{
    CVodirNetUserProfile profile;
    profile.mUserID = user;
    profile.mNickname = nickname;
    profile.mAvailability = availability;
    profile.mGame = game;
    profile.mChatEnabled = chatEnabled;
    profile.mLobbyInvites = lobbyInvites;
    profile.mLobby = lobby;
    return profile;
}
