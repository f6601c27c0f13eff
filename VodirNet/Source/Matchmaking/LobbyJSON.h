#pragma once

#include "Matchmaking/VodirNetMatchmakingMessages.h"

#include "NData.h"
#include "NDate.h"
#include "NString.h"
#include "NVariant.h"

#include <vector>

class CHTTPLogger;

// Readers and writers of the matchmaking module's JSON.
namespace LobbyJSON
{
// Fills the word of a value (when `word` is empty) or the value of a word; false for an unknown one.
bool TranslateVisibilitySetting(uint32_t& value, NString& word);

// One lobby stream message: kKNetErr_None (an event appended), kKNetErr_Again (an empty "lobby-event") or
// kKNetErr_HTTPInvalidResponse.
VodirNetErr ReadLobbyEvent(const NData& data, std::vector<NVariant>& events, CHTTPLogger* log, uint32_t lobby);

// A poll reply: appends the invites of `gameCode` in key order and moves `pollDate` to the newest "created".
// kKNetErr_None, or kKNetErr_HTTPInvalidResponse when anything failed (the invites read stay).
VodirNetErr ReadInvites(const NData& body, const NString& gameCode, NDate& pollDate, std::vector<NVariant>& invites);

// A fetch reply: kKNetErr_None with the info, kKNetErr_Unknown for a missing or empty "lobby",
// kKNetErr_HTTPInvalidResponse for a missing or unreadable key. `info` changes only on success.
VodirNetErr ReadLobbyFetch(const NData& body, VodirNetLobbyInfo_t& info);

// A members reply: the members in key order.
void ReadMembers(const NData& body, std::vector<CVodirNetUserID>& members);

// A join reply: the event id, 0 when missing. A client error: the "vodir-account-error" word, empty when none.
uint32_t ReadJoinEventID(const NData& body);
NString ReadAccountError(const NData& body, bool* present);

// Bodies.
NString BuildLobbyUpdate(const VodirNetLobbyInfo_t& info, const NString* password);
NString BuildJoinRequest(CVodirNetUserID user, int32_t timeout, const NString* password);
NString BuildLeaveRequest(CVodirNetUserID user);
NString BuildInvite(CVodirNetUserID sender, CVodirNetUserID receiver);
NString BuildMemberProperties(const VodirNetLobbyProperties& properties);
} // namespace LobbyJSON
