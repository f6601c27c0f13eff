#pragma once

#include "Types/CVodirNetIDBase.h"

#include "NString.h"

#include <cstdint>
#include <map>

// Who may see a lobby.
enum VodirNetLobbyVisibility : uint32_t
{
    kVodirNetLobbyPublic = 0,
    kVodirNetLobbyFriendsOnly = 1,
    kVodirNetLobbyPrivate = 2,
    kVodirNetLobbyInvisible = 3,
};

using VodirNetLobbyProperties = std::map<NString, NString>;
// Member user id in decimal to that member's properties.
using VodirNetLobbyUserProperties = std::map<NString, VodirNetLobbyProperties>;

// One lobby as the service describes it.
struct VodirNetLobbyInfo_t
{
    CVodirNetLobbyID lobby_id;
    CVodirNetUserID host_user_id;
    uint64_t number_of_players = 0;
    uint64_t max_players = 0;
    bool has_chat = false;
    VodirNetLobbyProperties properties; // an empty value means the key is absent
    VodirNetLobbyUserProperties user_properties;
    uint32_t visibility = kVodirNetLobbyPublic;
    bool has_password = false;
    NString lobby_name;
    bool is_joinable = true;

    bool operator==(const VodirNetLobbyInfo_t&) const = default;
};
