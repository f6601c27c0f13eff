// The matchmaking module's JSON readers on hostile stream messages and replies: the first byte picks the reader.
#include "Matchmaking/LobbyJSON.h"

#include <cstddef>
#include <cstdint>
#include <vector>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    if (size < 1)
        return 0;
    const NData body(size - 1, data + 1);
    // Selector values 4, 9, 14 and so on fall to the default account-error case.
    switch (data[0] % 5)
    {
        case 0:
        {
            std::vector<NVariant> events;
            const VodirNetErr result = LobbyJSON::ReadLobbyEvent(body, events, nullptr, 1);
            // A read must succeed exactly when it yields one event, and it may never yield more.
            // An error with no events passes; a success with none traps.
            if ((result == kKNetErr_None) != (events.size() == 1) || events.size() > 1)
                __builtin_trap();
            break;
        }
        case 1:
        {
            // The poll date starts at 0.0, and a fixed game text is passed alongside it.
            NDate pollDate(0.0);
            std::vector<NVariant> invites;
            LobbyJSON::ReadInvites(body, "vodir-game", pollDate, invites);
            for (const NVariant& invite : invites)
            {
                const auto* read = invite.GetValue<VodirNetLobbyInviteReceived_t>();
                // Every invite must really hold the invite record type and carry non-zero sender
                // and lobby ids.
                if (read == nullptr || read->mSenderID.GetID() == 0 || read->mLobbyID.GetID() == 0)
                    __builtin_trap();
            }
            break;
        }
        case 2:
        {
            VodirNetLobbyInfo_t info;
            if (LobbyJSON::ReadLobbyFetch(body, info) == kKNetErr_None &&
                (info.lobby_id.GetID() == 0 || info.host_user_id.GetID() == 0 || info.visibility > 3))
                __builtin_trap();
            break;
        }
        case 3:
        {
            std::vector<CVodirNetUserID> members;
            LobbyJSON::ReadMembers(body, members);
            for (const CVodirNetUserID& member : members)
                if (member.GetID() == 0)
                    __builtin_trap();
            break;
        }
        default:
        {
            bool present = false;
            // Both return values are ignored here; only a crash or an overrun fails the run.
            LobbyJSON::ReadAccountError(body, &present);
            LobbyJSON::ReadJoinEventID(body);
            break;
        }
    }
    return 0;
}
